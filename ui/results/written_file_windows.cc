/*
 * Opens a file through Win32 from a UTF-8 path, checks it through the handle it got, and reads by
 * explicit offset; handle_ holds the HANDLE as an integer, -1 meaning none, until close().
 */
#include <windows.h>

#include <algorithm>
#include <string>

#include "ui/results/written_file.h"

namespace {

// Converts in two calls, the first only to learn the length in UTF-16 units. Empty or invalid
// UTF-8 gives an empty string, which open() turns into false.
std::wstring wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                       static_cast<int>(utf8.size()), nullptr, 0);
  if (size <= 0) return {};
  std::wstring text(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                      text.data(), size);
  return text;
}

HANDLE handleOf(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

WrittenFile::~WrittenFile() { close(); }

bool WrittenFile::open(const std::string& path, std::int64_t length) {
  close();
  const std::wstring name = wide(path);
  if (name.empty()) return false;
  // FILE_FLAG_OPEN_REPARSE_POINT opens a symbolic link or junction itself, which is then
  // refused below, instead of what it points to. Others may go on writing or removing it.
  const HANDLE file = CreateFileW(name.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // Stored before the checks, so that close() releases it on a refusal.
  handle_ = reinterpret_cast<std::intptr_t>(file);
  BY_HANDLE_FILE_INFORMATION info{};
  LARGE_INTEGER size{};
  // A disk file only: a named pipe, a console or a device is not one.
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
      !GetFileSizeEx(file, &size) || size.QuadPart != length) {
    close();
    return false;
  }
  return true;
}

std::size_t WrittenFile::readAt(std::int64_t offset, void* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    // ReadFile takes its offset from here as two 32-bit halves: 5 GiB, 0x140000000, gives
    // OffsetHigh 1 and Offset 0x40000000.
    OVERLAPPED at{};
    const std::uint64_t from = static_cast<std::uint64_t>(offset) + done;
    at.Offset = static_cast<DWORD>(from);
    at.OffsetHigh = static_cast<DWORD>(from >> 32);
    // ReadFile counts in a 32-bit DWORD, so a larger request goes in pieces of at most 1 GiB.
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(count - done, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(handleOf(handle_), static_cast<char*>(buffer) + done, piece, &got, &at) ||
        got == 0) {
      // With an offset given, a read at the file's end fails instead of returning zero bytes;
      // either way, what arrived before still counts.
      break;
    }
    done += got;
  }
  return done;
}

void WrittenFile::close() {
  if (handle_ != -1) CloseHandle(handleOf(handle_));
  handle_ = -1;
}
