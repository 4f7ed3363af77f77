// Where a run writes its files: beside the input, as always, unless that cannot be: the input
// is a block device (a disk, a card), or its folder takes no new file (a read-only medium, a system
// folder, a mounted image). Then a folder dialog asks for a folder, starting in the user's
// Pictures folder, and cancelling it means no run.
#pragma once

#include <QString>
#include <optional>
#include <string>

#include "extract/file_layer.h"

class Dialogs;
class QWidget;

// Whether a new file can be made in `folder`: tried by making one through `files` (it is
// gone again at once), so that a read-only medium counts as one even to root.
bool canWriteInto(extract::FileLayer& files, const std::string& folder);

// The folder a run of `input` writes into, in the engine's UTF-8; nothing when the person
// cancels the folder dialog. An input that does not exist runs beside itself, to fail there
// as it always has. The dialog goes through `dialogs` (Dialogs::openFile) over `parent`.
std::optional<std::string> outputFolderFor(const QString& input, extract::FileLayer& files,
                                           Dialogs& dialogs, QWidget* parent);

// The name of the folder of its own that `input`'s files go into, beside it, when several
// files of one folder run together: its name without the last extension ("game" for
// "game.pak"), since the name itself is taken by the file; a name that has none, or nothing
// before it, gets " images" after it ("data images").
QString ownFolderName(const QString& input);
