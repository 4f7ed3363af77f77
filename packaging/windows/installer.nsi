; The Windows installer: installs both programs for the current user only, without
; administrator rights, under %LOCALAPPDATA%\Programs, with a Start menu entry, an "Open with"
; entry for any file, and an uninstaller that takes away every file and registry key it added.
; Its pages: the licence, the folder, the files, and a Finish page that offers to start the
; program. A copy of either program running from the folder is asked to close first: the
; interactive installer and uninstaller ask, and stop if told to; with /S they wait up to 30
; seconds and then end with exit code 32 (ERROR_SHARING_VIOLATION), installing or removing
; nothing. (The uninstaller's own exit code reaches its caller when it runs in place:
; uninstall.exe /S _?=FOLDER.)
; scripts/package-windows builds it with makensis, giving VERSION (the program's), STAGE (the
; folder of what is installed) and OUTFILE.
Unicode true
; A 64-bit installer, as the programs are: it runs where they run (and under wine64 alone).
Target amd64-unicode
; Drawn at the screen's density, not scaled up blurred.
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh

!define NAME "Kestro Resource Delver"
!define PROGRAM "resource-delver.exe"
!define CLI "resource-delver-cli.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KestroResourceDelver"
!define APPLICATION_KEY "Software\Classes\Applications\${PROGRAM}"
!define OPEN_WITH_KEY "Software\Classes\*\OpenWithList\${PROGRAM}"

Name "${NAME} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${NAME}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
!define MUI_ICON "${STAGE}\icon.ico"
!define MUI_UNICON "${STAGE}\icon.ico"
VIProductVersion "${VERSION}.0.0"
VIAddVersionKey "ProductName" "${NAME}"
VIAddVersionKey "FileDescription" "${NAME} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "2026 The Kestro Resource Delver authors"

!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
; Checked unless the user unticks it; a silent install shows no pages and starts nothing.
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PROGRAM}"
!define MUI_FINISHPAGE_RUN_TEXT "Run ${NAME}"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; IN_USE FILE: sets $R0 to FILE where it is a program running now: Windows (and Wine) refuse
; to open a running program's file for writing.
!macro IN_USE FILE
  ${If} ${FileExists} "${FILE}"
    ClearErrors
    FileOpen $0 "${FILE}" a
    ${If} ${Errors}
      StrCpy $R0 "${FILE}"
    ${Else}
      FileClose $0
    ${EndIf}
  ${EndIf}
!macroend

; CloseRunning (and un.CloseRunning): returns once neither program in $INSTDIR runs. Until then
; it asks the user to close it (Cancel ends the installer), or, silent, waits up to 30 seconds
; and ends with exit code 32.
!macro CLOSE_RUNNING_FUNCTION PREFIX
Function ${PREFIX}CloseRunning
  StrCpy $R1 0
  ${Do}
    StrCpy $R0 ""
    !insertmacro IN_USE "$INSTDIR\${PROGRAM}"
    !insertmacro IN_USE "$INSTDIR\${CLI}"
    ${If} $R0 == ""
      Return
    ${EndIf}
    ${If} ${Silent}
      ${If} $R1 >= 30
        SetErrorLevel 32
        Quit
      ${EndIf}
      Sleep 1000
      IntOp $R1 $R1 + 1
    ${Else}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
        "${NAME} is running ($R0).$\r$\n$\r$\nClose it, then press Retry." IDRETRY retry
      SetErrorLevel 32
      Quit
      retry:
    ${EndIf}
  ${Loop}
FunctionEnd
!macroend
!insertmacro CLOSE_RUNNING_FUNCTION ""
!insertmacro CLOSE_RUNNING_FUNCTION "un."

Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Install"
  ; A copy running from the folder (an update over an install) would keep its files.
  Call CloseRunning
  SetOutPath "$INSTDIR"
  File "${STAGE}\${PROGRAM}"
  File "${STAGE}\${CLI}"
  File "${STAGE}\README.txt"
  File "${STAGE}\LICENSE.txt"
  File "${STAGE}\icon.ico"
  SetOutPath "$INSTDIR\licences"
  File "${STAGE}\licences\*.*"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\${PROGRAM}" "" "$INSTDIR\${PROGRAM}" 0

  ; "Open with" for any file: the program as an application, offered for every type.
  ; Explorer starts the command once for each file picked; each start hands its file to the
  ; program already running, which runs them all in turn as a drop of several files. As a
  ; Player, the entry is offered for up to 100 files at once, not 15.
  WriteRegStr HKCU "${APPLICATION_KEY}" "FriendlyAppName" "${NAME}"
  WriteRegStr HKCU "${APPLICATION_KEY}\shell\open" "MultiSelectModel" "Player"
  WriteRegStr HKCU "${APPLICATION_KEY}\shell\open\command" "" '"$INSTDIR\${PROGRAM}" "%1"'
  WriteRegStr HKCU "${OPEN_WITH_KEY}" "" ""

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "The Kestro Resource Delver authors"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ; What Settings, Apps shows as its size: the folder's, in KiB.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  Call un.CloseRunning
  Delete "$SMPROGRAMS\${NAME}.lnk"
  DeleteRegKey HKCU "${OPEN_WITH_KEY}"
  DeleteRegKey HKCU "${APPLICATION_KEY}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; Their parents too, where the install made them (a new profile has none).
  DeleteRegKey /ifempty HKCU "Software\Classes\*\OpenWithList"
  DeleteRegKey /ifempty HKCU "Software\Classes\*"
  DeleteRegKey /ifempty HKCU "Software\Classes\Applications"
  DeleteRegKey /ifempty HKCU "Software\Microsoft\Windows\CurrentVersion\Uninstall"
  ; Only what was installed: a file the user put beside the programs stays, with its folder.
  Delete "$INSTDIR\${PROGRAM}"
  Delete "$INSTDIR\${CLI}"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\icon.ico"
  Delete "$INSTDIR\licences\*.*"
  RMDir "$INSTDIR\licences"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  RMDir "$LOCALAPPDATA\Programs"  ; only if empty, as where the install made it
SectionEnd
