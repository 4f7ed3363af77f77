// Looking inside compressed data (ScanOptions::lookInside): finding the streams that may be
// compressed in a run of bytes, decompressing them through their libraries (zlib, libzstd,
// liblzma, liblz4, libbz2: bzip2_stream.h, lzma_alone.h; WOFF2 fonts and Unity bundles
// through libbrotlidec, liblz4 and liblzma, as container_stream.h reads them), and carving the
// PNGs in what comes out, as it comes out.
//
// A candidate is a position whose bytes begin a stream of one of the kinds below, by its
// header or magic number alone (candidateAt). Opening it decompresses from there; a stream
// that fails to decompress is passed over and what it gave before the failure is carved
// still, as is what a stream cut by the end of its bytes gave. A stream also fails when it
// takes more than any of its kind's blocks holds without giving a byte, and a gzip member
// whose name or comment passes 4 KiB is none: so a candidate that fails costs time bounded by
// its kind, and a run of false headers costs time in proportion to the input.
//
// The decompressed bytes of a stream go, a block of kChunk bytes at a time, to the carve of
// that stream: the default carve (a start marker through three bytes past the end marker,
// a start without an end at the stream's end dropped) or the whole-image carve (chains
// walked from each full signature; a chain that breaks is dropped, a whole one kept, and a
// start inside a kept image passed over), the rules of the raw scan (scanner.h). An image
// is written while its bytes are decompressed and named only once whole. The whole-image
// carve follows up to kMostWalks overlapping starts at once: when that many are open, those
// open go up to the next start first, so that chains one after another are all followed
// whatever their number; a start that still finds no room is passed over, and counted in a
// notice.
//
// Streams one after another join where an image runs across them, as Unreal's .pak files
// and others compress an entry as a run of separate zlib streams of 64 KiB: when a stream
// ends whole while its carve still has an image open (or its bytes end with the first bytes
// of a start marker or signature), and another stream of its kind begins
// right after it, or after up to 15 zero bytes that pad it to a multiple of 16 (from the
// start of the bytes it lies in, or from its own start), that stream's decompressed bytes go
// to the same carve, as if the stream went on. An image open there is whole when its chain
// is, or when its end marker comes, by the carve's own rules; "found in" names the streams
// it runs through ("zlib at 0x1000 + zlib at 0x11000", "zlib at 0x1000 to 0x21000 (3
// streams)"), an image that begins in a joined stream is found in that stream, at its offset
// there. The streams joined count as one: none of them is opened again on its own, and a
// joined one that fails ends the chain (its open image dropped, its bytes its own). Zip
// entries are separate files and never join; zlib streams, gzip members (as `gzip -d` reads
// a file of several), zstd and LZ4 frames and xz streams do. Memory stays that of one
// stream, and the chain's decompressed bytes count toward the one limit below.
//
// The decompressed bytes are searched for candidates in turn, down to kMostDepth streams
// deep, except where a PNG is being carved: a stream that begins inside a PNG is not
// opened. Each stream follows up to kMostChildren streams inside it at once, likewise: when
// that many are open, they go up to the next candidate first (streams one after another, a
// zip's entries, all are followed), and a candidate that still finds no room is passed over
// and counted in a notice. When a stream inside ends whole, the candidates that began inside
// its compressed bytes are dropped (they were no streams). Memory is the decoders' (zstd
// windows and xz and LZMA-alone dictionaries up to a bound, 64 MiB unless asked, bzip2's
// blocks within it, and so WOFF2 fonts' brotli and Unity bundles' LZMA: a stream that needs
// more is passed over with a notice; the containers' tables and LZ4 blocks as
// container_stream.h bounds them) and a block of
// kChunk bytes for each stream open.
//
// The decompressed bytes of all streams count toward one limit; the first block past it
// ends every stream open (their unfinished images dropped), and nothing more is opened.
// The carve asks the keeper whether to stop after every block it takes, and the decoders
// and the carve after every MiB or so of work, also while a stream gives nothing.
#pragma once

#ifndef RD_ENGINE_INTERNALS
#error "The engine's own header: only extract/ and its tests (extract_internal) include it"
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "extract/file_layer.h"
#include "extract/png_check.h"
#include "stream_digest.h"

namespace extract {

// kDeflate is raw deflate without a header, found only by its probe (raw_deflate.h), never
// by candidateAt. kBase64: base64 text of a PNG (base64_text.h), a stream decoded as the
// others are decompressed, found where the run looks for such text (LookInside::lookFor).
enum class StreamKind {
  kZlib,
  kGzip,
  kZip,
  kZstd,
  kXz,
  kLz4,
  kDeflate,
  kBase64,
  kBzip2,
  kLzma,
  kWoff2,
  kUnity
};

// "zlib", "gzip", "zip entry", "zstd", "xz", "lz4", "deflate", "base64", "bzip2", "lzma",
// "WOFF2", "Unity bundle".
const char* kindName(StreamKind kind);

// The container that a file beginning with `bytes` is, by its signature: "Debian package",
// "zip", "gzip", "xz", "zstd", "LZ4", "bzip2", "LZMA", "WOFF2 font" or "Unity bundle";
// nullptr for any other start. Reads at most `size` bytes.
const char* containerAt(const std::uint8_t* bytes, std::size_t size);

// candidateAt reads this many bytes.
inline constexpr std::size_t kCandidateBytes = 10;

// Whether the kCandidateBytes bytes at `p` begin a stream worth opening, and of what kind:
// a zlib header (method 8, a window of at most 32 KiB, the check bits right, no preset
// dictionary), a gzip member (1F 8B 08, no reserved flag), a zip local file header of an
// entry deflated and not encrypted, the magic number of a zstd frame, an xz stream or an
// LZ4 frame, a bzip2 stream's first ten bytes (bzip2_stream.h), the properties and
// dictionary of an LZMA-alone header (lzma_alone.h), or the signature of a WOFF2 font or a
// Unity bundle (container_stream.h).
bool candidateAt(const std::uint8_t* p, StreamKind& kind);

// The smallest i with from <= i < to whose bytes begin a candidate (kind set), or `to`.
// Reads data[from .. to + kCandidateBytes - 1).
std::size_t findCandidate(const std::uint8_t* data, std::size_t from, std::size_t to,
                          StreamKind& kind);

// Where the deflate data of the zlib stream, gzip member or zip entry whose candidate's
// `count` bytes are at `data` begins, from its start: after its header, which must lie
// whole in them; 0 for any other kind or a header not whole.
std::size_t deflateBegins(StreamKind kind, const std::uint8_t* data, std::size_t count);

// A quick look at the first bytes of a candidate: whether they already fail to decompress.
// Only zlib, gzip, zip entries, LZ4 and zstd frames and LZMA-alone headers are looked at (the
// others' magic numbers are long enough); the deflated ones' first bytes go through zlib, and
// a stream that fails in a few bytes fails in the bytes after them too, so a look at fewer
// bytes than there are never passes over a stream that decompresses.
class StreamProbe {
 public:
  StreamProbe();
  ~StreamProbe();
  StreamProbe(const StreamProbe&) = delete;
  StreamProbe& operator=(const StreamProbe&) = delete;

  // False when the `count` bytes at `data`, a candidate of `kind`, fail to decompress
  // within their first bytes, or when its first block cannot end within the `left` bytes
  // from `data` to the end of what holds it (where known). A gzip member's header must end
  // within its bounds (a name and a comment of 4 KiB at most); an LZ4 frame's first block
  // must be of its frame's sizes and, where its bytes are there, of sequences that reach
  // back no further than what they gave; a zstd frame's header must read and its first
  // block's header fit it; an LZMA-alone header's uncompressed size must be plausible, the
  // range coder's first byte 0 and its first code not (lzma_alone.h); a WOFF2 or Unity header
  // must read as container_stream.h says. Never throws: where zlib has no memory for the
  // look, the candidate looks worth opening.
  bool plausible(StreamKind kind, const std::uint8_t* data, std::size_t count,
                 std::uint64_t left = UINT64_MAX);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The candidates of a window, found by the lanes that fill it (read_ahead.h) as each piece
// arrives, while its bytes are in the lane's cache and beside the other lanes' reading.
// Each lane finds the candidates whose header lies wholly inside a piece it read, passes
// over those whose bytes up to the piece's end already fail to decompress (StreamProbe),
// and notes where its pieces end; collect() adds the few across those ends, unprobed. A
// lane holds at most `capacity` positions per window; past them collect() searches the
// window itself.
//
// Threads: reset() and collect() belong to the scan, while the window is not being filled
// and once all of it has arrived; add() for a lane to that lane's thread.
class CandidateIndex {
 public:
  explicit CandidateIndex(std::size_t capacity = 1 << 15, std::size_t lanes = 2);
  // Empties the index for a new window (the first call allocates it).
  void reset();
  // Indexes the piece window[before, loaded) that `lane` (below `lanes`) has just read.
  void add(const std::uint8_t* window, std::size_t lane, std::size_t before, std::size_t loaded);
  // The candidates at positions p < length - kCandidateBytes + 1 of the window that holds
  // `length` bytes, in order, with their kinds: every one, less those a lane's probe passed
  // over.
  void collect(const std::uint8_t* window, std::size_t length,
               std::vector<std::pair<std::size_t, StreamKind>>& out) const;

 private:
  struct Lane {
    std::vector<std::pair<std::size_t, StreamKind>> found;
    std::vector<std::size_t> pieceEnds;
    bool full = false;
    StreamProbe probe;
  };
  const std::size_t capacity_;
  const std::size_t laneCount_;
  std::vector<Lane> lanes_;
};

// An image found in decompressed bytes, being written. The keeper creates its file and
// keeps or drops it; the carve feeds it.
struct InnerImage {
  std::int64_t offset = 0;  // in the decompressed bytes of its stream
  std::string foundIn;      // "zlib at 0x1F3A0 > gzip at 0x20"
  // In streams joined one after another (see LookInside): where, among the decompressed
  // bytes of the chain, those of the stream the image begins in begin (its offset as told
  // is offset - partStart), that stream's offset, and how many streams its bytes run into.
  std::int64_t partStart = 0;
  std::int64_t firstStream = 0;
  std::int64_t streams = 1;
  std::int64_t source = 0;        // the input offset of the outermost stream it lies in
  std::unique_ptr<NewFile> file;  // null when no file is written
  std::string name;               // the name the file was created for
  // Set when it is kept: the name of the entry whose bytes are exactly this image (a zip
  // entry, a tar member, a gzip member that stores a name), innermost, else "".
  std::string entry;
  PngChecker checker;
  std::optional<StreamDigest> digest;
  std::int64_t length = 0;  // bytes taken so far
  bool whole = false;       // whole-image carve: its chain reached the end of IEND
  PngChecker walker;        // whole-image carve: the chain's walk
  // Counts the images open; the keeper names a new one by it.
  std::int64_t* openCount = nullptr;
  // The image's first bytes, up to `holdUpTo` of them, kept where the keeper asks for them.
  std::vector<std::uint8_t> held;
  std::size_t holdUpTo = 0;

  InnerImage() = default;
  InnerImage(const InnerImage&) = delete;
  InnerImage& operator=(const InnerImage&) = delete;
  ~InnerImage() {
    if (openCount != nullptr) --*openCount;
  }

  // Takes the image's next bytes: checked, digested and written.
  void add(const std::uint8_t* data, std::size_t count) {
    checker.feed(data, count);
    if (digest) digest->add(data, count);
    if (file) file->write(data, count);
    if (held.size() < holdUpTo) {
      held.insert(held.end(), data, data + std::min(count, holdUpTo - held.size()));
    }
    length += static_cast<std::int64_t>(count);
  }
};

// What the carve of decompressed bytes asks of its run.
class ImageKeeper {
 public:
  virtual ~ImageKeeper() = default;
  // An image begins at image.offset: create its file (when files are written) and begin
  // its check and digest.
  virtual void open(InnerImage& image) = 0;
  // The image is whole: number it, name its file, report it (or drop it by a filter). An
  // image at the start of a named entry is kept only once the entry is known to end with it
  // or not (its stream gives more bytes, or ends), so that image.entry can say so.
  // Dropping an InnerImage without keeping it removes its file.
  virtual void keep(InnerImage& image) = 0;
  // Raises the run's stop when the host asks for one.
  virtual void checkStop() = 0;
  // The limit of decompressed bytes was reached.
  virtual void limitReached(std::int64_t limit) = 0;
  // A line for the user about looking inside (a stream passed over, and why).
  virtual void notice(const std::string& text) = 0;
  // The streams have given `total` decompressed bytes so far, at every depth.
  virtual void decompressed(std::int64_t total) = 0;
};

// The bytes of a stream at the outermost level: each call gives the next piece (pointer and
// length, 0 at the end of the input).
class StreamSource {
 public:
  virtual ~StreamSource() = default;
  virtual std::size_t next(const std::uint8_t*& data) = 0;
};

class Decoder;

class LookInside {
 public:
  static constexpr std::size_t kChunk = 64 * 1024;
  static constexpr int kMostDepth = 3;
  static constexpr std::size_t kMostChildren = 4;
  static constexpr std::size_t kMostWalks = 8;

  // The bound of memory for one stream's window or dictionary by default: what `xz -9` and
  // `zstd --ultra -22` make.
  static constexpr std::uint64_t kMemory = 64 << 20;

  // `limit` is the most decompressed bytes of the whole run; `memory` the largest zstd
  // window and xz dictionary opened (the decoder's own state comes beside it).
  LookInside(ImageKeeper& keeper, bool wholeImages, std::int64_t limit,
             std::uint64_t memory = kMemory);
  ~LookInside();

  // StreamProbe::plausible, with the probe of the scan.
  bool plausible(StreamKind kind, const std::uint8_t* data, std::size_t count,
                 std::uint64_t left = UINT64_MAX) {
    spend(256);
    return probe_.plausible(kind, data, count, left);
  }

  // Decompresses and carves the stream of `kind` at input offset `offset`, whose bytes
  // `source` gives from there on, and those joined to it. Returns how many of them the
  // stream and those joined took when it ended whole, else -1. Nothing is opened once the
  // limit was reached (exhausted()).
  std::int64_t open(StreamKind kind, std::int64_t offset, StreamSource& source);

  bool exhausted() const { return exhausted_; }

  // What is looked for inside the bytes that streams give: compressed streams (so unless
  // told), base64 text of PNGs (not unless told). Called before the first open().
  void lookFor(bool compressed, bool base64) {
    compressed_ = compressed;
    base64_ = base64;
  }
  bool findsCompressed() const { return compressed_; }
  bool findsBase64() const { return base64_; }
  // While open() runs: how many of its stream's compressed bytes the stream has taken, all of
  // them its own (a decoder takes nothing past its stream's end); 0 otherwise. An image that
  // comes out of the stream and lies in the input as it is lies among these bytes.
  std::int64_t takenSoFar() const;

  // The run's end: tells the keeper how many notices were left unsaid.
  void finish();

  // For the decoders: counts `count` decompressed bytes toward the limit.
  void produced(std::size_t count);
  // For the decoders and the carve: counts `work` (bytes taken, given or searched) and asks
  // the keeper whether to stop after every few MiB of it, so that a stop is heard within
  // moments whatever a stream does, also while one gives nothing.
  void spend(std::size_t work) {
    spent_ += work;
    if (spent_ >= kWorkBetweenStops) {
      spent_ = 0;
      keeper_.checkStop();
    }
  }
  // For the decoders: the stream of `kind` at `offset` (in the bytes of `outer`, "" for the
  // input) is passed over, as it needs `needed` bytes (0: unknown) of memory, more than the
  // bound. Told to the keeper for the first few streams, counted for the rest.
  void passedOver(const char* kind, std::int64_t offset, const std::string& outer,
                  std::uint64_t needed);
  // For the decoders: the stream of `kind` at `offset` is passed over for the reason `why`
  // ("its block table lies at its end"); told as passedOver tells.
  void unopened(const char* kind, std::int64_t offset, const std::string& outer,
                const std::string& why);
  // For the carve: `count` streams or images (`what`) that begin inside the stream `foundIn`
  // were passed over, as `most` were open there at once.
  void crowded(const std::string& foundIn, const char* what, std::int64_t count, std::size_t most);
  std::uint64_t memory() const { return memory_; }
  // The libraries' states that streams ended with, given to the next streams of their kinds:
  // a state takes its buffers (a zstd window, an LZ4 block) once, not at each of thousands of
  // candidates.
  struct Contexts;
  Contexts& contexts() { return *contexts_; }
  ImageKeeper& keeper() { return keeper_; }
  bool wholeImages() const { return wholeImages_; }

 private:
  static constexpr std::size_t kWorkBetweenStops = 1 << 20;
  static constexpr int kMostNotices = 20;
  void say(const std::string& text);

  ImageKeeper& keeper_;
  const bool wholeImages_;
  const std::int64_t limit_;
  const std::uint64_t memory_;
  std::int64_t total_ = 0;
  bool exhausted_ = false;
  std::size_t spent_ = 0;
  int said_ = 0;
  std::int64_t unsaid_ = 0;
  StreamProbe probe_;
  std::unique_ptr<Contexts> contexts_;
  const Decoder* outermost_ = nullptr;  // the stream open() decompresses
  bool compressed_ = true;
  bool base64_ = false;
};

}  // namespace extract
