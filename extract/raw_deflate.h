// Raw deflate without a header (ScanOptions::inflateRaw): the positions of the input where
// a deflate stream that begins with a PNG could start, found by the lanes that read the
// window (read_ahead.h) as each piece arrives, as the candidates of the other kinds are
// (look_inside.h CandidateIndex).
//
// Deflate streams start on a byte boundary in every format that stores them, so each byte
// position is probed once. A probe first rejects by hand what zlib would refuse at the first
// block's header or first codes: the reserved block type (11), a stored block whose LEN is
// not the complement of NLEN, a dynamic header whose counts (HLIT, HDIST) are out of range or
// whose code-length code, literal/length code or distance code zlib would not build, and a
// fixed block whose first codes are invalid or reach back before the stream's start. A fixed
// block is decoded by hand; what passes the rest goes through zlib (inflateInit2 with -15
// window bits). A position is kept only when its output holds the PNG signature (89 50 4E 47
// 0D 0A 1A 0A) beginning at one of its first kRawSignatureWithin bytes, decoded from at most
// kRawProbeBytes bytes of input.
#pragma once

#ifndef RD_ENGINE_INTERNALS
#error "The engine's own header: only extract/ and its tests (extract_internal) include it"
#endif

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace extract {

// The most input bytes a probe reads from its position.
inline constexpr std::size_t kRawProbeBytes = 1024;
// The signature must begin at one of the output's first this many bytes.
inline constexpr std::size_t kRawSignatureWithin = 64;

enum class RawStart {
  kNone,   // no deflate stream that gives a PNG signature where it must begins here
  kPng,    // one does
  kShort,  // the bytes given end before the answer, and are fewer than kRawProbeBytes
};

// The probe of one thread: a zlib stream reset for each position that passes the checks by
// hand.
class RawDeflateProbe {
 public:
  RawDeflateProbe();
  ~RawDeflateProbe();
  RawDeflateProbe(const RawDeflateProbe&) = delete;
  RawDeflateProbe& operator=(const RawDeflateProbe&) = delete;

  // Whether the `count` bytes at `data` begin a raw deflate stream whose output holds the
  // signature as above, and where (`signature`, when given: its offset in the output).
  // Reads at most kRawProbeBytes of them. Never throws: where zlib has no memory, a position
  // that passed the checks by hand is kept (kPng), to be opened.
  RawStart probe(const std::uint8_t* data, std::size_t count, std::size_t* signature = nullptr);

  // The checks by hand alone: kNone where they reject, kPng where zlib is to decide.
  static RawStart byHand(const std::uint8_t* data, std::size_t count);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The positions of a window where a raw deflate stream that gives a PNG may start. Each lane
// probes the positions of the pieces it read whose kRawProbeBytes bytes lie inside the
// piece, and notes where its pieces end; collect() probes the positions close before those
// ends, with the whole window and the bytes after it.
//
// A false start a few bytes before a stream often decodes into the stream's own codes after
// a few symbols (fixed Huffman codes, and those of a dynamic block once a table is read, fall
// back into step), giving the same image after some bytes of its own. So of two positions
// within kFalseStartReach bytes of each other, the earlier is dropped when the later gives
// the signature sooner in its output.
//
// A lane keeps at most `capacity`
// positions per window, and notes at most 64 piece ends; past either, collect() probes the
// whole window itself.
//
// `stopAsked` is asked after every MiB of a lane's probing (on that lane's thread: it must
// answer from an atomic); a yes ends the lane's probing of the window.
//
// Threads: reset() and collect() belong to the scan, while the window is not being filled
// and once all of it has arrived; add() for a lane to that lane's thread.
class RawDeflateIndex {
 public:
  RawDeflateIndex(std::size_t lanes, std::function<bool()> stopAsked,
                  std::size_t capacity = 1 << 14);
  ~RawDeflateIndex();
  // Empties the index for a new window (the first call makes the lanes).
  void reset();
  // Probes the piece window[before, loaded) that `lane` (below `lanes`) has just read.
  void add(const std::uint8_t* window, std::size_t lane, std::size_t before, std::size_t loaded);
  // Every position p < length of the window that holds `length` bytes where a stream
  // begins (kPng), less the false starts (above), in order. `after` holds the `afterCount` bytes of
  // the input that follow the window (at most kRawProbeBytes are read; fewer only at the end of the
  // input). `spend` is called after every MiB of the probing done here, and where a lane's probing
  // was stopped (it may throw: nothing is left half done).
  void collect(const std::uint8_t* window, std::size_t length, const std::uint8_t* after,
               std::size_t afterCount, std::vector<std::size_t>& out,
               const std::function<void()>& spend);

 private:
  static constexpr std::size_t kMostEnds = 64;
  static constexpr std::size_t kFalseStartReach = 64;
  struct Found {
    std::size_t at;
    std::size_t signature;  // its offset in the output
  };
  struct Lane;
  // The positions of `found` (in order) less the false starts, into `out`.
  static void keepFirstSignatures(const std::vector<Found>& found, std::vector<std::size_t>& out);
  const std::size_t laneCount_;
  const std::function<bool()> stopAsked_;
  const std::size_t capacity_;
  std::vector<std::unique_ptr<Lane>> lanes_;
  RawDeflateProbe probe_;  // the scan's own, for collect()
};

}  // namespace extract
