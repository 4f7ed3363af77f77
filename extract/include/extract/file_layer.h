// The engine's only door to the operating system's files.
//
// FileLayer is abstract so tests can put a fake behind it that fails any single call; the
// system layer (POSIX calls on Linux, Win32 file calls on Windows) is what the programs use.
// Every call is checked as it returns and raises a Failure (failure.h) carrying the code;
// nothing is retried. Paths are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace extract {

// Which file a name or an open file is: device and inode on POSIX, volume serial number and
// file index on Windows, with the file's size and times beside them.
struct FileId {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  std::int64_t size = 0;
  // Last change of the contents and of the file's entry (its creation on Windows), in the
  // system's own units.
  std::int64_t modified = 0;
  std::int64_t changed = 0;
};

// Whether two ids are one file: the same volume and the same index, or, since a file system
// that folds case (a FUSE vfat driver) may give each spelling of one name its own index, the
// same size and times. Two files of one volume that share size and both times to the
// system's resolution count as one: a refusal too many, never a file written over.
bool sameFile(const FileId& a, const FileId& b);

class Folder;

// An open file. Dropping a File that was not closed closes it without checking, which is
// only for unwinding after a Failure; a run closes every file explicitly.
class File {
 public:
  virtual ~File() = default;

  // The file's length in bytes; a block device's whole size.
  virtual std::int64_t size() = 0;
  // Reads up to `count` bytes from `offset` bytes after the start and returns how many
  // arrived: fewer than `count` only when the file ended first. It moves no position, so two
  // threads may read one file at once.
  virtual std::size_t readAt(std::int64_t offset, void* buffer, std::size_t count) = 0;
  // Writes all `count` bytes after those written before; a short write is continued until
  // every byte is written or the system reports its error.
  virtual void write(const void* buffer, std::size_t count) = 0;
  virtual void close() = 0;
  // Which file this is.
  virtual FileId id() = 0;
};

// A file being written that gets its name only once it is whole. Until then no output's name
// leads to it: it has no name at all where the file system allows, else a fresh one of the
// form ".resource-delver-XXXXXX.part" (never a name that ends in ".png"). Dropped before it
// is named, it is removed, and the name it was meant for is as it was.
class NewFile : public File {
 public:
  // Closes the file and gives it its name when no file or link has that name. Returns false,
  // leaving the name as it is and the file unnamed, when one has.
  virtual bool nameIfFree() = 0;
  // Closes the file and gives it its name in one step, replacing the file or link under it
  // as a name (a link's target is never opened). A file without a name gets a temporary one
  // first, since no call replaces a name with an unnamed file: the one moment in which a
  // killed program leaves a ".part" file where unnamed files exist.
  virtual void nameReplacing() = 0;
  // From now on the file is to take `name` (in the same folder) in place of the name it was
  // created for; failures of its writes still name that one.
  virtual void retarget(const std::string& name) = 0;
  // From now on the file is to take `name` in `folder`, a folder of the same file system
  // opened from the one the file was created in (Folder::makeFolder), which stays open until
  // the file is named. Layers that give no sub-folders fail with "I/O error 38".
  virtual void moveInto(Folder& folder, const std::string& name);
};

// A folder opened once for a run, into which every file of the run is created, named and
// renamed by name relative to the open folder: renaming or swapping the folder's path while
// the run goes on does not move where the files go. Failures name the folder's path joined
// with the name. The NewFiles it creates are used only while it is open. openWritten() may
// be called from several threads at once, and while the folder's other calls run on another.
class Folder {
 public:
  virtual ~Folder() = default;

  // Creates a new, empty file for writing in this folder, to be given the name `name` (no
  // separator) once whole. It is created exclusively, with the mode a plain create would
  // give (0666 less the umask).
  virtual std::unique_ptr<NewFile> createTemporary(const std::string& name) = 0;
  // The id of the file named `name` in this folder itself (a link is not followed), or
  // nothing when no file has that name; "." is the folder itself.
  virtual std::optional<FileId> idOf(const std::string& name) = 0;
  // Whether this folder's file system lies on the block device that `input` (a file opened
  // by the same layer) is, or on a partition of it; false for an input that is no block
  // device, or where the system cannot tell.
  virtual bool liesOn(File& input) = 0;
  // Opens the file `name` in this folder for reading, as a run wrote it (a name with "/" in
  // it, an entry's, through the folders it names, none of them a link on POSIX):
  // only a regular file of exactly `length` bytes opens, so that what a name holds now is
  // read back only where it is still what was written there. A link under the name is not
  // followed and fails as the system refuses it ("I/O error 40" on Linux, "I/O error 1920" on
  // Windows); a file that is no regular one, or of another length, fails with "Not a regular file
  // or block device". The open does not wait: a FIFO under the name opens at once and is refused.
  // The File may be read from any thread, and outlive the folder.
  virtual std::unique_ptr<File> openWritten(const std::string& name, std::int64_t length) = 0;
  // Makes the folder `name` (no separator) in this folder unless a folder has that name, and
  // opens it. A link (or a junction) under the name is never followed: it fails as the system
  // refuses it, as does a file that is no folder. Without sub-folders, "I/O error 38".
  virtual std::unique_ptr<Folder> makeFolder(const std::string& name);
};

// What a name leads to once links are followed.
enum class FileKind {
  kMissing,  // nothing, or a link that leads nowhere
  kRegular,
  kFolder,
  kBlockDevice,
  kCharacterDevice,  // a terminal too, and Windows' NUL and CON
  kFifo,             // a named pipe (on Windows \\.\pipe\NAME)
  kOther,            // a socket, or what the system cannot tell
};

class FileLayer {
 public:
  virtual ~FileLayer() = default;

  // Opens an existing file for reading only; others may go on reading and writing it. Only
  // a regular file or a block device opens: what the name is gets looked up before it is
  // opened, so a folder fails with "File access denied" and anything else (a pipe, a
  // socket, a character device) with "Not a regular file or block device" without being
  // opened at all; the opened file is checked again. "File not found" when the folder named
  // on the path exists but holds no such file, "Invalid filename" when the folder does not.
  virtual std::unique_ptr<File> openRead(const std::string& path) = 0;
  // Opens the folder `path` ("" for the current one) for a run's files: "Invalid filename"
  // when it is not there or not a folder.
  virtual std::unique_ptr<Folder> openFolder(const std::string& path) = 0;
  // Whether `path` names a block device (a link is followed), found out without opening it;
  // false when it names anything else or nothing.
  virtual bool isBlockDevice(const std::string& path) = 0;

  // The calls below serve the command line's planning and its report. Each has a default
  // over the calls above (or one that fails with "I/O error 38", no such call), so that a
  // layer written for a run alone need not give them.

  // What `path` ("" for the current folder) names, a link followed, found out without
  // opening it. Raises the Failure of the lookup when it fails for another reason than a
  // name that is missing (a folder on the way that is not one counts as missing).
  virtual FileKind kindOf(const std::string& path);
  // Where `path` is a link (on POSIX /dev/stdin or /proc/self/fd/N are such), the path of the
  // file at its end, made whole by the system; else, or where that cannot be told, `path`.
  virtual std::string followLinks(const std::string& path) { return path; }
  // Makes the folder `path`: true when it made it, false when a folder of that name was there
  // already (a link to one counts). Raises the Failure of the call otherwise ("I/O error 17"
  // for a file of that name that is no folder).
  virtual bool makeFolder(const std::string& path);
  // Removes the folder `path` if it holds nothing and is no link; false when it was not
  // removed, for whatever reason.
  virtual bool removeEmptyFolder(const std::string& path);
  // Opens the existing file that `path` leads to for writing as a stream, as tee does: nothing
  // is created or truncated, and what is written goes after what the file holds (into a
  // pipe's reader, onto a terminal or a device, in order). Opening a named pipe waits for its
  // reader. Raises the Failure of the open.
  virtual std::unique_ptr<File> openStream(const std::string& path);
  // The program's standard output as a file of its own, written byte for byte (no line ends
  // are changed); closing it leaves the standard output open.
  virtual std::unique_ptr<File> standardOutput();
};

// The layer over the system's own file calls.
FileLayer& systemFileLayer();

// Whether the folders `a` and `b` ("" for the current one) are one, by the volume and index
// of their ids as `files` opens them, so that a link to a folder, or another spelling of its
// path, counts as the folder itself: the check that keeps two inputs of one call from writing
// into one folder, where their numbered names would collide. This, not sameFile, is the test
// for folders: folders made together share their size and times to the system's tick. Where
// a file system that folds case gives each spelling its own index (a FUSE vfat driver), two
// folders of one volume with the same size and times are one when their last names differ
// only in (ASCII) case and the folders holding them are one: a refusal too many at worst. A
// folder not yet there is the same as another when their last names are the same text and
// the folders that hold them are one by this same rule; where neither that nor the ids can
// tell, their paths are compared as text, without trailing separators.
bool sameFolder(FileLayer& files, const std::string& a, const std::string& b);

// Whether the folder `folder` is `top` or lies anywhere beneath it, as the file system sees
// it (by the folders' ids, climbing ".." from `folder`); false when either does not open.
bool liesWithin(FileLayer& files, const std::string& folder, const std::string& top);

}  // namespace extract
