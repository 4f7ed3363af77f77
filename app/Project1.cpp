// resource-delver: the desktop program. It takes no command-line option of its own.
#include <QApplication>

#include "Dialogs.h"
#include "Startup.h"
#include "Unit1.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  SystemDialogs dialogs;
  createForms(application, dialogs);
  Form1->show();
  const int status = application.exec();
  destroyForms();
  return status;
}
