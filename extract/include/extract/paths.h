// Joining and splitting the paths that a run writes to: UTF-8 text, "/" between names (and
// also "\" on Windows).
#pragma once

#include <string>

namespace extract {

// Where `name` lands in `folder` ("" for the current folder).
std::string pathIn(const std::string& folder, const std::string& name);
// The folder holding `path`, with its trailing separator, or "" (the current folder) for a
// bare name: where a run's files go by default.
std::string folderOf(const std::string& path);
// Whether `text` holds a path separator, so that as part of a name it would leave its folder.
bool holdsSeparator(const std::string& text);
// A name for a temporary file in the folder of `target`, ".resource-delver-XXXXXX.part" with
// six random letters and digits, mostly different on every call: the file layers create it
// exclusively and draw again while the name is taken.
std::string temporaryPathBeside(const std::string& target);

}  // namespace extract
