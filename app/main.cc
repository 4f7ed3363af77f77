// resource-delver: the desktop program. It takes no command-line option of its own.
#include <QApplication>

#include "dialogs.h"
#include "main_window.h"
#include "program_windows.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  SystemDialogs dialogs;
  ProgramWindows windows(application, dialogs);
  windows.mainWindow().show();
  return application.exec();
}
