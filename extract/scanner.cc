#include "scanner.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base64_text.h"
#include "failure.h"
#include "huge_pages.h"
#include "look_inside.h"
#include "marker_index.h"
#include "marker_search.h"
#include "naming.h"
#include "png_check.h"
#include "raw_deflate.h"
#include "read_ahead.h"
#include "repaired_headers.h"
#include "stream_digest.h"

namespace extract {
namespace {

// A block of memory from the general allocator, freed when dropped unless released before.
// It starts on a page boundary: the system copies a read into a buffer that starts off a
// cache line about a tenth more slowly, which a scan at the speed of a read cannot afford. A
// block as large as a huge page or larger (the window) starts on a huge page and asks for
// them.
class Block {
 public:
  std::uint8_t* data() const { return data_.get(); }
  // Raises std::bad_alloc when the allocator has no block of `count` bytes (without asking
  // the allocator to throw, which a sanitizer's allocator would not do).
  void allocate(std::size_t count) {
    const bool huge = count >= kHugePage;
    const std::size_t alignment = huge ? kHugePage : kPage;
    // Rounded up to whole pages, which must not wrap around.
    if (count > std::numeric_limits<std::size_t>::max() - alignment) throw std::bad_alloc();
    const std::size_t size = (count + alignment - 1) / alignment * alignment;
    data_ = Owned(static_cast<std::uint8_t*>(
                      ::operator new (size, std::align_val_t{alignment}, std::nothrow)),
                  Free{alignment});
    if (!data_) throw std::bad_alloc();
    if (huge) adviseHugePages(data_.get(), size);
  }
  void release() { data_.reset(); }

 private:
  static constexpr std::size_t kPage = 4096;
  struct Free {
    std::size_t alignment;
    void operator()(std::uint8_t* block) const {
      ::operator delete (block, std::align_val_t{alignment});
    }
  };
  using Owned = std::unique_ptr<std::uint8_t, Free>;
  Owned data_{nullptr, Free{kPage}};
};

// What earlier walks of the whole-image carve found out. Past IHDR, where a chain from a
// chunk ends (the end of IEND's CRC) or that it breaks depends only on that chunk's offset,
// so a walk that comes to a chunk whose outcome is known stops there: chains that share a
// tail walk it once, and the carve costs time in proportion to the input, not to the number
// of starts times the length of the chains.
//
// Only landmarks are remembered: the chunks that reach over a multiple of `block_` bytes
// (each chain has one for each such multiple it passes, and chains that meet share them). A
// walk that joins a known chain comes to one of its landmarks within a block, at most
// block_ / 12 chunks later. At most kMost landmarks are kept, and as many for the walk under
// way (about 2 MiB in all): when there are more, those behind the walk's start (which no
// later walk can reach) go first, then the blocks double until half the room is free.
class ChainMemo {
 public:
  static constexpr std::int64_t kUnknown = -2;

  // A walk from the start at `start` begins.
  void begin(std::int64_t start) {
    start_ = start;
    pending_.clear();
  }
  // The walk passed the chunk at `chunk`, whose next chunk lies at `next`: where the chain
  // from there ends (-1: it breaks), or kUnknown.
  std::int64_t passed(std::int64_t chunk, std::int64_t next) {
    if (!landmark(chunk, next)) return kUnknown;
    if (const auto known = known_.find(chunk); known != known_.end()) return known->second.end;
    if (pending_.size() >= kMost) makeRoom();
    if (landmark(chunk, next)) pending_.push_back({chunk, next});
    return kUnknown;
  }
  // The walk ended at `end` (-1: it broke): so does the chain from each landmark it passed.
  void settle(std::int64_t end) {
    if (known_.size() + pending_.size() > kMost) makeRoom();
    for (const Pending& p : pending_) known_.emplace(p.chunk, Known{p.next, end});
    pending_.clear();
  }

 private:
  static constexpr std::size_t kMost = 1 << 15;
  struct Known {
    std::int64_t next;
    std::int64_t end;
  };
  struct Pending {
    std::int64_t chunk;
    std::int64_t next;
  };

  bool landmark(std::int64_t chunk, std::int64_t next) const {
    return chunk / block_ != next / block_;
  }

  void makeRoom() {
    std::erase_if(known_, [this](const auto& entry) { return entry.first < start_; });
    while (known_.size() + pending_.size() > kMost / 2) {
      block_ *= 2;
      std::erase_if(known_, [this](const auto& e) { return !landmark(e.first, e.second.next); });
      std::erase_if(pending_, [this](const Pending& p) { return !landmark(p.chunk, p.next); });
    }
  }

  std::int64_t block_ = 1024;
  std::int64_t start_ = 0;
  std::unordered_map<std::int64_t, Known> known_;  // by the landmark's offset
  std::vector<Pending> pending_;                   // passed by the walk under way
};

// Whether `piece` holds the `length` bytes of `image` in order with short runs of other bytes
// between them: what a compressor that stored the image in blocks left in its output, the
// blocks' headers between the image's bytes (5 bytes for deflate, 3 for xz and zstd, 4 for
// LZ4, more where the compressor's bookkeeping lies between). A run is passed over where
// the image's next bytes come again within kMostBetween bytes. Adds the bytes compared to
// `work`.
bool storedInBlocks(const std::uint8_t* piece, std::size_t pieceLength, const std::uint8_t* image,
                    std::size_t length, std::uint64_t& work) {
  constexpr std::size_t kMostBetween = 4096;
  constexpr std::size_t kAgreeing = 32;  // the bytes that must agree after a run passed over
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < length) {
    if (j < pieceLength && piece[j] == image[i]) {
      ++i;
      ++j;
      continue;
    }
    const std::size_t agree = std::min(kAgreeing, length - i);
    std::size_t skip = 1;
    while (skip <= kMostBetween && j + skip + agree <= pieceLength &&
           std::memcmp(piece + j + skip, image + i, agree) != 0) {
      ++skip;
    }
    work += skip * agree;
    if (skip > kMostBetween || j + skip + agree > pieceLength) return false;
    j += skip;
  }
  work += length;
  return j == pieceLength;
}

// Unwinds a run whose host asked it to stop.
struct StopRequested {};

class Run final : public ImageKeeper {
 public:
  // A long walk reports and asks for a stop this often (a few milliseconds of walking).
  static constexpr std::int64_t kChunksBetweenStops = 4096;

  // `folder` is null when no file is written.
  Run(File& input, const std::string& inputPath, Folder* folder, const std::string& outputFolder,
      ScanHost& host, const ScanOptions& options)
      : input_(input),
        folder_(folder),
        inputPath_(inputPath),
        inputId_(input.id()),
        outputFolder_(outputFolder),
        host_(host),
        options_(options),
        window_(std::max<std::size_t>(options.sizes.window, 4)),
        piece_(std::clamp<std::size_t>(options.sizes.piece, 1, window_)),
        readers_(readersFor(options)),
        index_(!options.wholeImages, piece_, kMarkersPerLane, readers_ + 1) {
    if (options.skipDuplicates) digest_.emplace();
    if (options.lookInside) candidates_.emplace(kCandidatesPerLane, readers_ + 1);
    if (options.lookInside && options.inflateRaw) {
      raw_.emplace(readers_ + 1, [this] { return host_.stopRequestedOnReader(); });
    }
    if (options.repairHeaders) {
      headers_.emplace(kIhdrMarker, kRpgmvMarker, piece_, kMarkersPerLane, readers_ + 1);
    }
    if (options.base64) texts_.emplace(kTextsPerLane, readers_ + 1);
    if (options.lookInside && options.entryNames) {
      entryNames_.emplace(options.naming, options.reservedNames);
    }
  }

  // Walks the input window by window.
  void walk(std::int64_t size) {
    size_ = size;
    if (options_.lookInside || options_.base64) {
      const std::int64_t most = std::numeric_limits<std::int64_t>::max() / 64;
      const std::int64_t limit = options_.lookInsideLimit >= 0 ? options_.lookInsideLimit
                                 : size > most                 ? most * 64
                                                               : size * 64;
      inside_.emplace(
          *this, options_.wholeImages, limit,
          options_.lookInsideMemory > 0 ? options_.lookInsideMemory : LookInside::kMemory);
      inside_->lookFor(options_.lookInside, options_.base64);
    }
    windowBlock_.allocate(window_);
    {
      // Ends before the blocks it reads into are released.
      ReadAhead reader(
          input_, piece_, [this] { return host_.stopRequestedOnReader(); },
          [this](const std::uint8_t* window, std::size_t lane, std::size_t before,
                 std::size_t loaded) {
            index_.add(window, lane, before, loaded);
            if (candidates_) candidates_->add(window, lane, before, loaded);
            if (raw_) raw_->add(window, lane, before, loaded);
            if (headers_) headers_->add(window, lane, before, loaded);
            if (texts_) texts_->add(window, lane, before, loaded);
          },
          readers_);
      reader_ = &reader;
      for (base_ = 0;;) {
        length_ = static_cast<std::size_t>(std::min<std::int64_t>(size - base_, window_));
        scanWindow();
        if (inside_) lookInWindow();
        if (base_ == 0 && !options_.lookInside) tellContainer();
        const std::int64_t end = base_ + static_cast<std::int64_t>(length_);
        host_.scanned(end);
        if (end >= size) break;
        keepTail();
        base_ = end;
      }
      // A start whose end never came holds no stream: what began after it is opened now.
      if (inside_ && following_) {
        for (const Pending& pending : pending_) consider(pending.offset, pending.kind, false);
      }
      if (inside_) inside_->finish();
      tellHeld();
      reader_ = nullptr;
    }
    releaseBlocks();
  }

  // A run that does not look inside tells its host when the input is a container whose
  // images it would find only so.
  void tellContainer() {
    if (const char* kind = containerAt(windowBlock_.data(), length_)) host_.compressedInput(kind);
  }

  void releaseBlocks() {
    inBlock_.release();
    digestBlock_.release();
    copyBlock_.release();
    windowBlock_.release();
  }

  // The streams kept: every one numbered, or those of them asked for (options_.only).
  std::int64_t count() const { return options_.only.empty() ? count_ : chosen_; }
  std::int64_t written() const { return written_; }

 private:
  // A candidate waiting for the end of the stream being followed.
  struct Pending {
    std::int64_t offset;
    StreamKind kind;
  };
  struct Told {
    StreamRecord record;
    std::string notice;
    bool isRecord;
  };
  static constexpr std::size_t kNotTold = static_cast<std::size_t>(-1);
  struct RawKept {
    std::int64_t offset;
    std::int64_t length;
    std::int64_t number;
    std::size_t told;  // its record in held_, or kNotTold
    bool broken;
    bool replaced;  // by the whole image a stream gave
    std::optional<Digest> digest;
    std::vector<std::string> alsoIn;  // the streams that gave it
  };
  static constexpr std::size_t kMostPending = 1 << 16;
  static constexpr std::size_t kMarkersPerLane = 8192;
  static constexpr std::size_t kCandidatesPerLane = 1 << 15;
  static constexpr std::size_t kTextsPerLane = 1 << 14;

  static std::size_t readersFor(const ScanOptions& options) {
    if (options.sizes.readers > 0) return std::min<std::size_t>(options.sizes.readers, 64);
    if (!options.lookInside) return 1;
    const unsigned processors = std::thread::hardware_concurrency();
    return std::clamp<std::size_t>(processors > 1 ? processors - 1 : 1, 1,
                                   options.inflateRaw ? 15 : 3);
  }
  static constexpr std::size_t kInPiece = 256 * 1024;

  // The input's bytes from a candidate on: what the window holds, then pieces read.
  class InputSource final : public StreamSource {
   public:
    InputSource(Run& run, std::int64_t at) : run_(run), at_(at) {}
    std::size_t next(const std::uint8_t*& data) override {
      const std::int64_t windowEnd = run_.base_ + static_cast<std::int64_t>(run_.length_);
      if (at_ >= run_.base_ && at_ < windowEnd) {
        data = run_.windowBlock_.data() + (at_ - run_.base_);
        const auto count = static_cast<std::size_t>(windowEnd - at_);
        at_ = windowEnd;
        return count;
      }
      if (at_ >= run_.size_) return 0;
      if (run_.inBlock_.data() == nullptr) run_.inBlock_.allocate(kInPiece);
      const auto wanted =
          static_cast<std::size_t>(std::min<std::int64_t>(run_.size_ - at_, kInPiece));
      const std::size_t count = run_.reader_->readNow(at_, run_.inBlock_.data(), wanted);
      if (count < wanted && run_.reader_->stopped()) throw StopRequested{};
      data = run_.inBlock_.data();
      at_ += static_cast<std::int64_t>(count);
      // A stream read past the window moves the run's progress with it.
      run_.host_.walked(at_);
      return count;
    }

   private:
    Run& run_;
    std::int64_t at_;
  };

  // Opens the candidates of compressed streams and base64 text that begin in the window, in
  // order; those whose first bytes reach into the next window are tested with it (testedTo_
  // on).
  void lookInWindow() {
    const std::int64_t end = base_ + static_cast<std::int64_t>(length_);
    const std::int64_t reach = static_cast<std::int64_t>(candidateReach()) - 1;
    if (testedTo_ < base_) {
      // The positions before the window whose first bytes reach into it.
      std::array<std::uint8_t, 2 * kBase64Bytes> seam{};
      const std::int64_t from = testedTo_;
      const std::size_t got = reader_->readNow(from, seam.data(), seam.size());
      if (got < seam.size() && reader_->stopped()) throw StopRequested{};
      const auto have = from + static_cast<std::int64_t>(got);
      // Of each kind, those the window before did not hold whole (collect()).
      const auto crosses = [&](std::int64_t at, std::size_t bytes) {
        const auto length = static_cast<std::int64_t>(bytes);
        return at > base_ - length && at + length <= have;
      };
      for (std::int64_t at = from; at < base_; ++at) {
        const std::uint8_t* p = seam.data() + (at - from);
        StreamKind kind{};
        if (candidates_ && crosses(at, kCandidateBytes) && candidateAt(p, kind)) {
          consider(at, kind, true);
        } else if (texts_ && crosses(at, kBase64Bytes) &&
                   std::memcmp(p, kBase64Png, kBase64Bytes) == 0) {
          consider(at, StreamKind::kBase64, true);
        }
      }
    }
    windowCandidates_.clear();
    if (candidates_) candidates_->collect(windowBlock_.data(), length_, windowCandidates_);
    if (texts_) {
      // In order among the others.
      texts_->collect(windowBlock_.data(), length_, windowTexts_);
      const auto middle = static_cast<std::ptrdiff_t>(windowCandidates_.size());
      for (const std::size_t at : windowTexts_)
        windowCandidates_.emplace_back(at, StreamKind::kBase64);
      std::inplace_merge(windowCandidates_.begin(), windowCandidates_.begin() + middle,
                         windowCandidates_.end());
    }
    if (raw_) addRawCandidates();
    for (const auto& [at, kind] : windowCandidates_) {
      if (inside_->exhausted()) break;
      consider(base_ + static_cast<std::int64_t>(at), kind, true);
    }
    testedTo_ = std::max(base_, end - reach);
    tellHeld();
  }

  // Adds to the window's candidates the positions where a raw deflate stream that gives a
  // PNG may begin, in order, probing with the bytes after the window those close to its end.
  void addRawCandidates() {
    std::array<std::uint8_t, kRawProbeBytes> after{};
    const std::int64_t end = base_ + static_cast<std::int64_t>(length_);
    const auto wanted =
        static_cast<std::size_t>(std::min<std::int64_t>(size_ - end, kRawProbeBytes));
    const std::size_t got = wanted > 0 ? reader_->readNow(end, after.data(), wanted) : 0;
    if (got < wanted && reader_->stopped()) throw StopRequested{};
    raw_->collect(windowBlock_.data(), length_, after.data(), got, rawCandidates_,
                  [this] { stopIfAsked(); });
    const auto before = static_cast<std::ptrdiff_t>(windowCandidates_.size());
    for (const std::size_t at : rawCandidates_)
      windowCandidates_.emplace_back(at, StreamKind::kDeflate);
    std::inplace_merge(windowCandidates_.begin(), windowCandidates_.begin() + before,
                       windowCandidates_.end());
  }

  // Whether the candidate of `kind` at `at` is raw deflate that is the deflate data of a
  // zlib stream, gzip member or zip entry opened before: the same bytes, whose images that
  // one gave. Notes where the deflate data of one of those kinds begins, and forgets the
  // starts before `at`, which the candidates, taken in order, have passed: those held lie
  // within a header's length (64 KiB and a little) ahead.
  bool deflateOpened(StreamKind kind, std::int64_t at, const std::uint8_t* data,
                     std::size_t count) {
    deflateStarts_.erase(deflateStarts_.begin(), deflateStarts_.lower_bound(at));
    if (kind == StreamKind::kDeflate) return deflateStarts_.count(at) > 0;
    if (const std::size_t from = deflateBegins(kind, data, count); from > 0) {
      deflateStarts_.insert(at + static_cast<std::int64_t>(from));
    }
    return false;
  }

  // The bytes a candidate is told by: the most of the kinds looked for.
  std::size_t candidateReach() const {
    return texts_ ? std::max(kCandidateBytes, kBase64Bytes) : kCandidateBytes;
  }

  // The candidate of `kind` at input offset `at`: opened unless it lies inside a PNG stream
  // found or inside a stream that ended whole; kept for later (`deferrable`) while it lies
  // inside a stream being followed.
  void consider(std::int64_t at, StreamKind kind, bool deferrable) {
    if (inside_->exhausted() || at < skipUntil_) return;
    while (!found_.empty() && found_.front().second <= at) found_.pop_front();
    if (!found_.empty() && found_.front().first <= at) return;
    if (deferrable && following_ && at >= start_) {
      if (pending_.size() < kMostPending) pending_.push_back({at, kind});
      return;
    }
    // A look at its first bytes, from the window or read.
    std::array<std::uint8_t, 512> head{};
    const std::uint8_t* data = head.data();
    std::size_t count = 0;
    const std::int64_t windowEnd = base_ + static_cast<std::int64_t>(length_);
    if (at >= base_ && at + static_cast<std::int64_t>(head.size()) <= windowEnd) {
      data = windowBlock_.data() + (at - base_);
      count = static_cast<std::size_t>(windowEnd - at);
    } else {
      count = reader_->readNow(at, head.data(), head.size());
      if (count < head.size() && reader_->stopped()) throw StopRequested{};
    }
    if (!inside_->plausible(kind, data, count, static_cast<std::uint64_t>(size_ - at))) return;
    if (raw_ && deflateOpened(kind, at, data, count)) return;
    InputSource source(*this, at);
    const std::int64_t taken = inside_->open(kind, at, source);
    if (taken > 0) skipUntil_ = at + taken;
  }

 public:
  // ImageKeeper: the images carved from decompressed bytes.
  void open(InnerImage& image) override {
    image.openCount = &openInner_;
    ++openInner_;
    image.name = nameFor(options_.naming, count_ + openInner_);
    if (folder_ != nullptr) image.file = folder_->createTemporary(image.name);
    // Its offsets as told are in the stream it begins in, among streams joined.
    image.checker.begin(image.offset - image.partStart);
    // Its bytes, to be compared with the broken pieces the raw scan found.
    if (longestBroken_ > 0) {
      image.holdUpTo = static_cast<std::size_t>(std::min(longestBroken_ - 1, kMostHeld));
    }
    if (options_.skipDuplicates || !rawKept_.empty()) {
      image.digest.emplace();
      image.digest->begin();
    }
  }
  void keep(InnerImage& image) override {
    StreamRecord record;
    record.offset = image.offset - image.partStart;
    record.length = image.length;
    record.foundIn = image.foundIn;
    record.check = image.checker.finish();
    const Digest digest = image.digest ? image.digest->finish() : Digest{};
    // The same bytes as a stream the raw scan kept where they lay in the input: one image,
    // and dropping `image` removes its file.
    if (image.digest && keptInFile(image, digest)) return;
    // A piece of it that the raw scan found broken: the image takes its place.
    if (RawKept* piece = brokenPieceOf(image, record.check)) {
      if (dropReason(record, digest).empty()) {
        takePlace(*piece, record, std::move(image.file));
        return;
      }
    }
    record.name = nameFor(options_.naming, count_ + 1);  // cleared when a filter drops it
    std::unique_ptr<NewFile> output = std::move(image.file);
    if (output && image.name != record.name) output->retarget(record.name);
    // The folders an entry's name leads through, open until the file is named.
    std::vector<std::unique_ptr<Folder>> folders;
    Folder* into = folder_;
    std::string last = record.name;
    if (entryNames_ && !image.entry.empty() && selected(count_ + 1) &&
        dropReason(record, digest).empty()) {
      if (std::string name = entryNames_->claim(image.entry); !name.empty()) {
        record.name = std::move(name);
        last = record.name;
        for (std::size_t slash; into != nullptr && (slash = last.find('/')) != std::string::npos;) {
          folders.push_back(into->makeFolder(last.substr(0, slash)));
          into = folders.back().get();
          last.erase(0, slash + 1);
        }
        if (output) output->moveInto(*into, last);
      }
    }
    settle(record, std::move(output), digest, true, image.source, into, last);
  }
  void checkStop() override { stopIfAsked(); }
  void notice(const std::string& text) override { say(text); }
  void decompressed(std::int64_t total) override { host_.decompressed(total); }
  void limitReached(std::int64_t limit) override {
    say("Looking inside compressed data stopped: " + std::to_string(limit) +
        " decompressed bytes, the limit, were reached.");
  }

 private:
  // Has the window filled with the length_ bytes at base_ and tests them a piece at a time,
  // each as soon as it is in.
  void scanWindow() {
    const std::uint8_t* window = windowBlock_.data();
    index_.reset();
    if (candidates_) candidates_->reset();
    if (raw_) raw_->reset();
    if (headers_) headers_->reset();
    if (texts_) texts_->reset();
    if (length_ > 0) reader_->fill(base_, windowBlock_.data(), length_);
    for (std::size_t tested = 0; tested < length_;) {
      std::size_t next = std::min(tested + piece_, length_);
      // The runs across the seam take up to three bytes of this window.
      const bool seam = tested == 0 && base_ > 0;
      if (seam) next = std::max(next, std::min<std::size_t>(length_, 3));
      awaitLoaded(next);
      if (seam) testSeam(window, next);
      test(window, base_, base_ + static_cast<std::int64_t>(next), true);
      tested = next;
      stopIfAsked();
    }
  }

  // The four-byte runs ending in the first three bytes of a window begin in the bytes
  // before it, kept in `tail_`.
  void testSeam(const std::uint8_t* window, std::size_t loaded) {
    std::array<std::uint8_t, 6> seam{tail_[0], tail_[1], tail_[2]};
    const std::size_t head = std::min<std::size_t>(loaded, 3);
    std::memcpy(seam.data() + 3, window, head);
    test(seam.data(), base_ - 3, base_ + static_cast<std::int64_t>(head), false);
  }

  // Tests every four-byte run ending at a position in [position_, limit); `data` holds the
  // input's bytes from offset `dataBase` up to `limit`, and is the window when `inWindow`,
  // whose markers the lanes that read it have indexed.
  void test(const std::uint8_t* data, std::int64_t dataBase, std::int64_t limit, bool inWindow) {
    while (position_ < limit) {
      const auto from = static_cast<std::size_t>(position_ - 3 - dataBase);
      const auto to = static_cast<std::size_t>(limit - dataBase);
      const Marker& marker = following_ ? kEndMarker : kStartMarker;
      const std::size_t found =
          inWindow ? index_.find(data, from, to, marker) : findMarker(data, from, to, marker);
      if (options_.repairHeaders && !following_) {
        // A repaired start before the start marker, or at it, comes first.
        const std::int64_t before =
            found == kNotFound ? limit - 3 : dataBase + static_cast<std::int64_t>(found) + 1;
        if (const std::int64_t start = repairedStart(position_ - 3, before); start >= 0) {
          repairFrom(start);
          continue;
        }
      }
      if (found == kNotFound) {
        position_ = limit;
        return;
      }
      const std::int64_t at = dataBase + static_cast<std::int64_t>(found);
      if (following_) {
        write(at + 3);
        following_ = false;
        position_ = at + 5;
      } else if (options_.wholeImages) {
        walkFrom(at);
      } else {
        start_ = at;
        following_ = true;
        position_ = at + 4;
      }
    }
  }

  // The first repaired start at or after `from` and before `before`, or -1; every start
  // before `before` has then been looked for.
  std::int64_t repairedStart(std::int64_t from, std::int64_t before) {
    while (!repairs_.empty() && repairs_.front() < from) repairs_.pop_front();
    if (before + kIhdrAfterStart > repairMarkedTo_) searchRepairs(from, before);
    return !repairs_.empty() && repairs_.front() < before ? repairs_.front() : -1;
  }

  // Finds the repaired starts from `from` on, before `before` at least, by their markers
  // (repaired_headers.h): in the window where it holds them, from the lanes' index of them,
  // else read a few at a time.
  void searchRepairs(std::int64_t from, std::int64_t before) {
    std::int64_t at = std::max({repairMarkedTo_, from - kRpgmvBeforeStart, std::int64_t{0}});
    const std::int64_t end = before + kIhdrAfterStart;  // markers that begin before it
    const std::int64_t stop = std::min(end + 3, size_);
    while (at + 4 <= stop) {
      const std::int64_t windowEnd = base_ + static_cast<std::int64_t>(length_);
      if (at >= base_ && at + 4 <= windowEnd) {
        const std::int64_t upTo = std::min(stop, windowEnd);
        awaitLoaded(static_cast<std::size_t>(upTo - base_));
        const std::uint8_t* window = windowBlock_.data();
        const auto to = static_cast<std::size_t>(upTo - base_);
        for (auto i = static_cast<std::size_t>(at - base_);;) {
          const std::size_t ihdr = headers_->find(window, i, to, kIhdrMarker);
          const std::size_t found = std::min(ihdr, headers_->find(window, i, to, kRpgmvMarker));
          if (found == kNotFound) break;
          repairCandidate(base_ + static_cast<std::int64_t>(found), found == ihdr, from);
          i = found + 1;
        }
        at = upTo - 3;
        continue;
      }
      std::array<std::uint8_t, 64> bytes{};
      const auto wanted = static_cast<std::size_t>(
          std::min<std::int64_t>(stop - at, static_cast<std::int64_t>(bytes.size())));
      const std::size_t got = reader_->readNow(at, bytes.data(), wanted);
      if (got < wanted && reader_->stopped()) throw StopRequested{};
      if (got < 4) break;
      for (std::size_t i = 0; i + 4 <= got; ++i) {
        const bool ihdr = holdsMarker(bytes.data() + i, kIhdrMarker);
        if (ihdr || holdsMarker(bytes.data() + i, kRpgmvMarker)) {
          repairCandidate(at + static_cast<std::int64_t>(i), ihdr, from);
        }
      }
      at += static_cast<std::int64_t>(got) - 3;
    }
    repairMarkedTo_ = std::max(repairMarkedTo_, end);
  }

  // The marker at `at` ("IHDR" when `ihdr`, else "RPGM"): its start, when at or after
  // `from` and one to repair, joins repairs_ in order.
  void repairCandidate(std::int64_t at, bool ihdr, std::int64_t from) {
    const std::int64_t start = ihdr ? at - kIhdrAfterStart : at + kRpgmvBeforeStart;
    if (start < from || start + static_cast<std::int64_t>(kRepairAfter) > size_) return;
    std::array<std::uint8_t, kRepairContext> context{};
    const std::int64_t first = start - static_cast<std::int64_t>(kRepairBefore);
    const std::int64_t skipped = first < 0 ? -first : 0;  // zeros before the input
    const std::int64_t windowEnd = base_ + static_cast<std::int64_t>(length_);
    const std::int64_t last = start + static_cast<std::int64_t>(kRepairAfter);
    const auto count = static_cast<std::size_t>(last - (first + skipped));
    if (first + skipped >= base_ && last <= windowEnd) {
      awaitLoaded(static_cast<std::size_t>(last - base_));
      std::memcpy(context.data() + skipped, windowBlock_.data() + (first + skipped - base_), count);
    } else if (reader_->readNow(first + skipped, context.data() + skipped, count) != count) {
      endEarly();
    }
    if (!repairedStartAt(context.data())) return;
    const auto place = std::lower_bound(repairs_.begin(), repairs_.end(), start);
    if (place == repairs_.end() || *place != start) repairs_.insert(place, start);
  }

  // The repaired start at `start` (the first of repairs_): an image whose chain reaches IEND
  // is kept and the search goes on after it, as the whole-image carve's.
  void repairFrom(std::int64_t start) {
    repairs_.pop_front();
    const std::int64_t end = chainEnd(start, true);
    if (end < 0) return;
    keep(start, end - 1, true);
    position_ = end + 3;
  }

  // Keeps the stream from start_ through three bytes past the 0xAE at `endMarker`.
  void write(std::int64_t endMarker) { keep(start_, endMarker + 3); }

  // The whole-image carve at a start marker at `at`: an image whose chain reaches IEND is
  // kept and the search goes on after it, any other start is passed over by one byte.
  void walkFrom(std::int64_t at) {
    const std::int64_t end = chainEnd(at);
    if (end < 0) {
      position_ = at + 4;
      return;
    }
    keep(at, end - 1);
    position_ = end + 3;
  }

  // The end of the chain whose signature starts at `first` when it reaches IEND, else -1;
  // when `repaired`, with the standard 16 bytes in place of the input's first 16.
  // Reads what the chain's shape needs from the window or through the copy block, and ends
  // early where an earlier walk went on from (memo_). Every kChunksBetweenStops chunks of
  // the run's walks it tells the host how far the walk has come and asks whether to stop.
  std::int64_t chainEnd(std::int64_t first, bool repaired = false) {
    checker_.begin(first, true);
    memo_.begin(first);
    std::int64_t at = first;
    if (repaired) {
      checker_.feed(kStandardHead.data(), kStandardHead.size());
      at += static_cast<std::int64_t>(kStandardHead.size());
    }
    const std::uint8_t* data = nullptr;  // holds the input's bytes [dataAt, dataEnd)
    std::int64_t dataAt = 0;
    std::int64_t dataEnd = 0;
    std::int64_t chunk = -1;  // the last chunk past IHDR the walk came to
    while (!checker_.settled()) {
      if (const std::int64_t next = checker_.chunkAhead(); next >= 0) {
        if (chunk >= 0) {
          if (const std::int64_t end = memo_.passed(chunk, next); end != ChainMemo::kUnknown) {
            memo_.settle(end);
            return end;
          }
        }
        chunk = next;
        if (++walkedChunks_ % kChunksBetweenStops == 0) {
          host_.walked(chunk);
          stopIfAsked();
        }
      }
      if (const std::uint64_t skip = checker_.skippable()) {
        if (skip > static_cast<std::uint64_t>(size_ - at)) break;
        checker_.skip(skip);
        at += static_cast<std::int64_t>(skip);
        continue;
      }
      if (at >= size_) break;
      if (at < dataAt || at >= dataEnd) {
        // What the window holds from `at`, else what the copy block holds from an earlier
        // read of a walk, else a piece read from the input.
        const std::int64_t windowEnd = base_ + static_cast<std::int64_t>(length_);
        if (at >= base_ && at < windowEnd) {
          dataAt = at;
          dataEnd = std::min<std::int64_t>(windowEnd, at + static_cast<std::int64_t>(piece_));
          data = bytesAt(at, static_cast<std::size_t>(dataEnd - at), copyBlock_);
        } else {
          if (at < copyHeldAt_ || at >= copyHeldEnd_) {
            const auto count = static_cast<std::size_t>(std::min<std::int64_t>(size_ - at, piece_));
            bytesAt(at, count, copyBlock_);
            copyHeldAt_ = at;
            copyHeldEnd_ = at + static_cast<std::int64_t>(count);
          }
          dataAt = copyHeldAt_;
          dataEnd = copyHeldEnd_;
          data = copyBlock_.data();
        }
      }
      at += static_cast<std::int64_t>(
          checker_.feed(data + (at - dataAt), static_cast<std::size_t>(dataEnd - at)));
    }
    const std::int64_t end =
        checker_.finish().status == PngCheck::Status::kWhole ? checker_.end() : -1;
    memo_.settle(end);
    return end;
  }

  // The `count` input bytes at `offset`: in the window when it holds them (waiting for them
  // to arrive), else read into `block` (taken when first needed).
  const std::uint8_t* bytesAt(std::int64_t offset, std::size_t count, Block& block) {
    const auto end = offset + static_cast<std::int64_t>(count);
    if (offset >= base_ && end <= base_ + static_cast<std::int64_t>(length_)) {
      awaitLoaded(static_cast<std::size_t>(end - base_));
      return windowBlock_.data() + (offset - base_);
    }
    if (block.data() == nullptr) block.allocate(piece_);
    if (reader_->readNow(offset, block.data(), count) != count) endEarly();
    return block.data();
  }

  // Copies the stream [first, last] into a new file, which gets its name once whole, checks
  // its bytes on the way, and reports it. A stream a filter drops loses its file and number.
  // Should anything fail, the file is dropped. A `repaired` stream's file begins with the
  // standard 16 bytes in place of the input's.
  void keep(std::int64_t first, std::int64_t last, bool repaired = false) {
    StreamRecord record;
    record.offset = first;
    record.length = last - first + 1;
    // Without filters the number is known at once, and reported before the copy as always.
    const bool filtered = options_.minWidth > 0 || options_.minHeight > 0 ||
                          options_.minBytes > 0 || options_.skipDuplicates;
    if (!filtered && selected(count_ + 1)) host_.streamFound(count_ + 1);
    record.name = nameFor(options_.naming, count_ + 1);
    std::unique_ptr<NewFile> output;
    if (folder_ != nullptr && (filtered || selected(count_ + 1))) {
      output = folder_->createTemporary(record.name);
    }
    copyHeldAt_ = copyHeldEnd_ = 0;  // the copy may read into the copy block
    checker_.begin(first);
    if (digest_) digest_->begin();
    std::int64_t from = first;
    if (repaired) {
      pass(kStandardHead.data(), kStandardHead.size(), output.get());
      from += static_cast<std::int64_t>(kStandardHead.size());
    }
    if (from >= base_ && last < base_ + static_cast<std::int64_t>(length_)) {
      const auto count = static_cast<std::size_t>(last + 1 - from);
      pass(bytesAt(from, count, copyBlock_), count, output.get());
    } else {
      for (std::int64_t at = from; at <= last;) {
        const auto count = static_cast<std::size_t>(std::min<std::int64_t>(last + 1 - at, piece_));
        if (copyBlock_.data() == nullptr) copyBlock_.allocate(piece_);
        if (reader_->readNow(at, copyBlock_.data(), count) != count) endEarly();
        pass(copyBlock_.data(), count, output.get());
        at += static_cast<std::int64_t>(count);
        if (at <= last) stopIfAsked();
      }
    }
    record.check = checker_.finish();
    record.check.repaired = repaired;
    const Digest digest = digest_ ? digest_->finish() : Digest{};
    if (inside_) {
      found_.emplace_back(first, last + 1);
      pending_.clear();  // what began inside it is no stream of its own
    }
    settle(record, std::move(output), digest, filtered, last - 3);
    // A repaired stream's bytes are not the input's: no image inside compressed data is it.
    if (inside_ && record.number > 0 && !repaired) {
      const bool told =
          !held_.empty() && held_.back().isRecord && held_.back().record.number == record.number;
      const bool broken = record.check.status == PngCheck::Status::kBroken;
      rawKept_.push_back({first,
                          record.length,
                          record.number,
                          told ? held_.size() - 1 : kNotTold,
                          broken,
                          false,
                          {},
                          {}});
      rawByLength_[record.length].push_back(rawKept_.size() - 1);
      if (broken && first >= base_ && last < base_ + static_cast<std::int64_t>(length_)) {
        brokenKept_.push_back(rawKept_.size() - 1);
        longestBroken_ = std::max(longestBroken_, record.length);
      }
    }
  }

  // What the host hears of a stream or the run, or, looking inside, holds until the window's
  // candidates have been opened (tellHeld).
  void tell(const StreamRecord& record) {
    if (inside_) {
      held_.push_back({record, {}, true});
    } else {
      host_.streamRecorded(record);
    }
  }
  void say(const std::string& text) {
    if (inside_) {
      held_.push_back({{}, text, false});
    } else {
      host_.notice(text);
    }
  }

  // Whether the inner `image`, whose bytes have `digest`, is a stream the raw scan kept in
  // this window that lies inside the compressed bytes its outermost stream has taken so far:
  // those bytes then hold it as it is, so it is that stream, whose record names `image`'s
  // stream as well. Of several such, the first that this stream has not given yet.
  bool keptInFile(const InnerImage& image, const Digest& digest) {
    const auto same = rawByLength_.find(image.length);
    if (same == rawByLength_.end()) return false;
    const std::int64_t end = image.source + inside_->takenSoFar();
    for (const std::size_t index : same->second) {
      RawKept& raw = rawKept_[index];
      if (raw.replaced || raw.offset < image.source || raw.offset + raw.length > end) continue;
      if (std::find(raw.alsoIn.begin(), raw.alsoIn.end(), image.foundIn) != raw.alsoIn.end()) {
        continue;
      }
      if (!raw.digest) raw.digest = inputDigest(raw.offset, raw.length);
      if (*raw.digest != digest) continue;
      raw.alsoIn.push_back(image.foundIn);
      if (raw.told != kNotTold) held_[raw.told].record.alsoIn = raw.alsoIn;
      return true;
    }
    return false;
  }

  // The broken stream the raw scan kept in the window, inside the compressed bytes the
  // outermost stream of the whole `image` has taken so far, that holds its bytes stored in
  // blocks (storedInBlocks), or null.
  RawKept* brokenPieceOf(const InnerImage& image, const PngCheck& check) {
    if (check.status != PngCheck::Status::kWhole ||
        static_cast<std::int64_t>(image.held.size()) != image.length) {
      return nullptr;
    }
    const std::int64_t end = image.source + inside_->takenSoFar();
    for (const std::size_t index : brokenKept_) {
      RawKept& raw = rawKept_[index];
      if (raw.replaced || raw.offset < image.source || raw.offset + raw.length > end ||
          raw.length <= image.length) {
        continue;
      }
      // The comparisons a window may take, in proportion to it whatever its bytes.
      if (pieceWork_ > kPieceWorkPerByte * (length_ + static_cast<std::uint64_t>(kMostHeld))) {
        if (!piecesTold_) {
          piecesTold_ = true;
          say("Some broken pieces of stored images, the first in the " + std::to_string(length_) +
              " bytes from offset " + std::to_string(base_) +
              ", were not compared with the images of the streams they lie in: too many meet "
              "there. Those images are found twice.");
        }
        return nullptr;
      }
      if (storedInBlocks(windowBlock_.data() + (raw.offset - base_),
                         static_cast<std::size_t>(raw.length), image.held.data(), image.held.size(),
                         pieceWork_)) {
        return &raw;
      }
    }
    return nullptr;
  }

  // The inner image of `record`, written into `output` (null when no file is written),
  // takes the number, name and record of the broken `piece`, whose file it replaces.
  void takePlace(RawKept& piece, StreamRecord& record, std::unique_ptr<NewFile> output) {
    piece.replaced = true;
    record.number = piece.number;
    record.name = nameFor(options_.naming, piece.number);
    record.pieceOffset = piece.offset;
    record.pieceLength = piece.length;
    if (piece.told == kNotTold) return;  // not asked for: no file, no record
    if (output) {
      output->retarget(record.name);
      output->nameReplacing();  // the piece's own file, just written
    }
    held_[piece.told].record = record;
  }

  // The digest of the input's `length` bytes at `offset`, from the window or read.
  Digest inputDigest(std::int64_t offset, std::int64_t length) {
    if (!inputDigest_) inputDigest_.emplace();
    inputDigest_->begin();
    const std::int64_t windowEnd = base_ + static_cast<std::int64_t>(length_);
    if (offset >= base_ && offset + length <= windowEnd) {
      inputDigest_->add(windowBlock_.data() + (offset - base_), static_cast<std::size_t>(length));
      return inputDigest_->finish();
    }
    // Not into inBlock_, which may hold the bytes the stream is being given.
    if (digestBlock_.data() == nullptr) digestBlock_.allocate(kInPiece);
    for (std::int64_t at = offset; at < offset + length;) {
      const auto wanted =
          static_cast<std::size_t>(std::min<std::int64_t>(offset + length - at, kInPiece));
      if (reader_->readNow(at, digestBlock_.data(), wanted) != wanted) endEarly();
      inputDigest_->add(digestBlock_.data(), wanted);
      at += static_cast<std::int64_t>(wanted);
    }
    return inputDigest_->finish();
  }

 public:
  // Gives the host what was held, in order, and forgets the window's streams.
  void tellHeld() {
    std::vector<Told> held;
    held.swap(held_);
    rawKept_.clear();
    rawByLength_.clear();
    brokenKept_.clear();
    longestBroken_ = 0;
    pieceWork_ = 0;
    for (const Told& told : held) {
      if (told.isRecord) {
        host_.streamRecorded(told.record);
      } else {
        host_.notice(told.notice);
      }
    }
  }

 private:
  // Keeps the stream of `record`, written into `output` (null when no file is written), or
  // drops it by a filter; the host learns of it (streamFound unless `found` was said
  // already, streamWritten with `endMarker`, streamRecorded).
  // The file goes into `into` (null: the output folder) as `last` ("": the record's name).
  void settle(StreamRecord& record, std::unique_ptr<NewFile> output, const Digest& digest,
              bool filtered, std::int64_t endMarker, Folder* into = nullptr,
              const std::string& last = "") {
    record.skipped = dropReason(record, digest);
    if (!record.skipped.empty()) {
      output.reset();  // removes the new file
      record.number = 0;
      record.name.clear();
      if (options_.only.empty()) tell(record);
      stopIfAsked();
      return;
    }
    record.number = ++count_;
    const bool chosen = selected(count_);
    if (!chosen) output.reset();
    if (chosen) ++chosen_;
    if (filtered && chosen) host_.streamFound(count_);
    if (output) {
      // Only a name already taken can be the input's, in any spelling that the file system
      // folds together with it.
      if (!output->nameIfFree()) {
        const std::optional<FileId> taken =
            (into != nullptr ? into : folder_)->idOf(last.empty() ? record.name : last);
        if (taken && (sameFile(*taken, inputId_) ||
                      std::any_of(options_.keepFiles.begin(), options_.keepFiles.end(),
                                  [&](const FileId& id) { return sameFile(*taken, id); }))) {
          throw Failure::outputIsInput(pathIn(outputFolder_, record.name));
        }
        output->nameReplacing();
      }
      ++written_;
      host_.streamWritten(endMarker);
    }
    if (options_.skipDuplicates && !keptFull_ && !kept_.add(digest, record.length, count_)) {
      keptFull_ = true;
      say("Duplicates are no longer looked for: " + std::to_string(KeptStreams::kMost) +
          " images are remembered at most.");
    }
    if (chosen) tell(record);
    stopIfAsked();
  }

  // Whether the stream numbered `number` is one of those asked for (options_.only).
  bool selected(std::int64_t number) const {
    if (options_.only.empty()) return true;
    return std::any_of(options_.only.begin(), options_.only.end(), [number](const auto& range) {
      return number >= range.first && number <= range.second;
    });
  }

  // The stream's next `count` bytes: checked, digested when duplicates are looked for, and
  // written.
  void pass(const std::uint8_t* data, std::size_t count, File* output) {
    checker_.feed(data, count);
    if (digest_) digest_->add(data, count);
    if (output != nullptr) output->write(data, count);
  }

  // Why a filter drops the stream, or "" when it is kept; `digest` is that of its bytes when
  // duplicates are looked for.
  std::string dropReason(const StreamRecord& record, const Digest& digest) {
    if (record.check.width < options_.minWidth) {
      return "narrower than " + std::to_string(options_.minWidth) + " pixels";
    }
    if (record.check.height < options_.minHeight) {
      return "lower than " + std::to_string(options_.minHeight) + " pixels";
    }
    if (record.length < options_.minBytes) {
      return "shorter than " + std::to_string(options_.minBytes) + " bytes";
    }
    if (options_.skipDuplicates && !keptFull_) {
      if (const std::int64_t same = kept_.find(digest, record.length)) {
        return "same as " + nameFor(options_.naming, same);
      }
    }
    return "";
  }

  // Waits until the window holds its first `count` bytes.
  void awaitLoaded(std::size_t count) {
    if (reader_->awaitLoaded(count) < count) endEarly();
  }

  // Ends the run whose read came short: stopped, when a stop ended the reading, else
  // because the input ended first.
  [[noreturn]] void endEarly() {
    if (reader_->stopped()) throw StopRequested{};
    throw Failure::readBeyondEnd(inputPath_);
  }

  void stopIfAsked() {
    if (host_.stopRequested()) throw StopRequested{};
  }

  void keepTail() {
    const std::uint8_t* data = windowBlock_.data();
    for (std::size_t i = length_ > 3 ? length_ - 3 : 0; i < length_; ++i) {
      tail_ = {tail_[1], tail_[2], data[i]};
    }
  }

  File& input_;
  Folder* const folder_;
  const std::string& inputPath_;
  const FileId inputId_;
  const std::string& outputFolder_;
  ScanHost& host_;
  const ScanOptions& options_;
  const std::size_t window_;
  const std::size_t piece_;
  const std::size_t readers_;  // threads that fill the window beside the scan
  Block windowBlock_;
  Block copyBlock_;    // taken for the first stream that cannot be written from the window
  Block inBlock_;      // the compressed bytes read past the window
  Block digestBlock_;  // the bytes of a kept stream read again for their digest
  PngChecker checker_;
  ChainMemo memo_;                 // of the whole-image carve's walks
  std::int64_t walkedChunks_ = 0;  // by all walks, so that many short ones ask for a stop too
  // The input's bytes [copyHeldAt_, copyHeldEnd_) that walks read into the copy block, kept
  // for later walks, which read the same bytes where chains meet.
  std::int64_t copyHeldAt_ = 0;
  std::int64_t copyHeldEnd_ = 0;
  MarkerIndex index_;  // of the window, filled by the lanes that read it
  // When duplicates are looked for: the digest of the stream being copied, and the streams
  // kept so far, until the table is full.
  std::optional<StreamDigest> digest_;
  KeptStreams kept_;
  bool keptFull_ = false;
  std::int64_t size_ = 0;  // of the input
  ReadAhead* reader_ = nullptr;
  std::int64_t base_ = 0;      // offset of the window's first byte
  std::size_t length_ = 0;     // bytes of the input the window holds
  std::int64_t position_ = 3;  // offset of the last byte of the next four-byte run to test
  std::int64_t start_ = -1;    // offset of the 0x89 of the stream being followed
  bool following_ = false;
  std::int64_t count_ = 0;
  std::int64_t written_ = 0;
  std::int64_t chosen_ = 0;             // numbered and asked for
  std::array<std::uint8_t, 3> tail_{};  // the last three bytes before the current window
  // Looking inside: the streams the scan found [first, end), those still ahead of the
  // candidates; the candidates inside the stream being followed; where the compressed bytes
  // of the last stream that ended whole end; how many images are open in decompressed bytes.
  std::optional<LookInside> inside_;
  std::optional<CandidateIndex> candidates_;  // of the window, filled by the lanes that read it
  std::vector<std::pair<std::size_t, StreamKind>> windowCandidates_;
  // With inflateRaw: the positions of the window where a raw deflate stream may begin, and
  // where the deflate data of the streams opened begin (those not yet passed).
  std::optional<RawDeflateIndex> raw_;
  std::vector<std::size_t> rawCandidates_;
  std::set<std::int64_t> deflateStarts_;
  std::optional<Base64Index> texts_;  // with options_.base64: where base64 text of PNGs begins
  std::vector<std::size_t> windowTexts_;
  std::deque<std::pair<std::int64_t, std::int64_t>> found_;
  std::vector<Pending> pending_;
  std::int64_t skipUntil_ = 0;
  std::int64_t testedTo_ = 0;  // every position before it has been tested as a candidate
  std::int64_t openInner_ = 0;
  // Looking inside, what the host is to hear of a window (its records and notices, in
  // order), held until its candidates have been opened; the streams the raw scan kept among
  // them, by their length too, each with its bytes' digest once taken.
  std::vector<Told> held_;
  std::vector<RawKept> rawKept_;
  std::unordered_map<std::int64_t, std::vector<std::size_t>> rawByLength_;  // in rawKept_
  // The broken ones that lie in the window (in rawKept_), and the longest one's length.
  std::vector<std::size_t> brokenKept_;
  std::int64_t longestBroken_ = 0;
  // The most bytes of an inner image held to compare with them, and the bytes compared so
  // far in the window, at most kPieceWorkPerByte for each of its bytes (and kMostHeld).
  static constexpr std::int64_t kMostHeld = 16 << 20;
  static constexpr std::uint64_t kPieceWorkPerByte = 64;
  std::uint64_t pieceWork_ = 0;
  bool piecesTold_ = false;  // that the comparisons stopped
  std::optional<StreamDigest> inputDigest_;
  std::optional<EntryNames> entryNames_;  // with options_.entryNames
  // With options_.repairHeaders: the repaired starts found ahead, in order, and where the
  // markers that lead to them have been looked for (every one beginning before it).
  std::deque<std::int64_t> repairs_;
  std::int64_t repairMarkedTo_ = 0;
  std::optional<MarkerIndex> headers_;  // of the window: its markers, by the lanes that read it
};

}  // namespace

std::int64_t scan(FileLayer& files, const std::string& inputPath, const std::string& outputFolder,
                  ScanHost& host, const ScanOptions& options) {
  // Names are made relative to the open folder: none may lead out of it.
  checkNaming(options.naming);
  auto input = files.openRead(inputPath);
  // Opened once: every file goes into this folder, whatever becomes of its path meanwhile.
  // A listing writes nothing and opens none.
  std::unique_ptr<Folder> folder;
  if (options.writeFiles) {
    folder = files.openFolder(outputFolder);
    // A device scanned into a file system on itself would read its own outputs.
    if (folder->liesOn(*input)) {
      throw Failure::of(Failure::kOutputOnInputDevice, outputFolder.empty() ? "." : outputFolder);
    }
  }
  const std::int64_t size = input->size();
  host.sizeKnown(size);
  host.countReset();
  Run run(*input, inputPath, folder.get(), outputFolder, host, options);
  try {
    try {
      run.walk(size);
    } catch (...) {
      run.tellHeld();  // the records of the files already written
      throw;
    }
  } catch (const StopRequested&) {
    run.releaseBlocks();
    host.stopped(run.written());
    input->close();
    return run.written();
  } catch (const std::bad_alloc&) {
    throw Failure::outOfMemory(inputPath);
  } catch (const std::system_error& error) {
    // The reading thread could not start: what the system lacks is memory.
    if (error.code() == std::errc::resource_unavailable_try_again) {
      throw Failure::outOfMemory(inputPath);
    }
    throw;
  }
  host.finished(run.count());
  input->close();
  return run.count();
}

}  // namespace extract
