/*
 * Makes and destroys the program's three windows, held in globals; each pointer is nulled after
 * its delete, so a second destroyForms does nothing.
 */
#include "Startup.h"

#include <QApplication>

#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"

void createForms(QApplication& application, Dialogs& dialogs, extract::FileLayer& files) {
  application.setApplicationName(kApplicationTitle);
  application.setWindowIcon(QIcon(":/icon.png"));
  Form1 = new TForm1(dialogs, files);
  about = new Tabout();
  options = new Toptions();
}

void destroyForms() {
  delete options;
  options = nullptr;
  delete about;
  about = nullptr;
  delete Form1;
  Form1 = nullptr;
}
