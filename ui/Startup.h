// Start-up and shut-down of the desktop program: the application title, then the main
// window, the About window and the Preferences window, created in that order; only the main
// window is shown. Closing the main window by any means ends the program.
#pragma once

#include "file_layer.h"

class QApplication;
class Dialogs;

// Sets the title and creates Form1, about and options (hidden); runs go through `files`.
void createForms(QApplication& application, Dialogs& dialogs,
                 extract::FileLayer& files = extract::systemFileLayer());
// Destroys the three windows, last created first.
void destroyForms();
