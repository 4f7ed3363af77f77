#include "report.h"

#include "extract/paths.h"

namespace cli {
namespace {

constexpr std::size_t kBlock = 64 << 10;
#if defined(_WIN32)
constexpr const char* kLineEnd = "\r\n";
#else
constexpr const char* kLineEnd = "\n";
#endif

}  // namespace

Report::Report(extract::FileLayer& files, const std::string& path, ReportForm form, bool bom) {
  switch (form) {
    case ReportForm::kFile:
      folder_ = files.openFolder(extract::folderOf(path));
      newFile_ = folder_->createTemporary(path.substr(extract::folderOf(path).size()));
      break;
    case ReportForm::kStandardOutput:
      stream_ = files.standardOutput();
      onStandardOutput_ = true;
      break;
    case ReportForm::kStream:
    case ReportForm::kNone:
      stream_ = files.openStream(path);
      // /dev/stdout and its kin: the table is all that standard output gets.
      try {
        // By the volume and index alone: pipes made together share their size and times.
        const extract::FileId id = stream_->id();
        const extract::FileId out = files.standardOutput()->id();
        onStandardOutput_ = id.volume == out.volume && id.index == out.index;
      } catch (const extract::Failure&) {
        // A standard output that is closed, or a stream without an id, is another file.
      }
      break;
  }
  if (bom) lines_ = "\xef\xbb\xbf";
}

void Report::add(const std::string& line) {
  lines_ += line;
  lines_ += kLineEnd;
  if (stream_ || lines_.size() >= kBlock ||
      Clock::now() - lastWrite_ >= std::chrono::milliseconds(500)) {
    write();
  }
}

void Report::finish() {
  write();
  try {
    if (newFile_) newFile_->nameReplacing();
    if (stream_) stream_->close();
  } catch (const extract::Failure& failure) {
    failure_ = failure;
    throw;
  }
}

void Report::write() {
  if (failure_) throw *failure_;
  try {
    extract::File& file = newFile_ ? static_cast<extract::File&>(*newFile_) : *stream_;
    file.write(lines_.data(), lines_.size());
  } catch (const extract::Failure& failure) {
    failure_ = failure;
    throw;
  }
  lines_.clear();
  lastWrite_ = Clock::now();
}

}  // namespace cli
