// One extraction run: find every PNG stream in a file and copy each into a file of its own.
//
// A stream starts at any 0x89 "PNG" and ends three bytes after the 0xAE of the first
// "END" 0xAE behind it, so the copy holds the whole IEND CRC; nothing else of PNG is checked.
// While a stream is followed no new start is looked for; after a stream whose 0xAE lies at
// offset k, the search goes on with the four bytes ending at k + 2. A start with no end
// before the end of the input is dropped.
//
// The input is read in windows of `window` bytes (one block, allocated once per run). Each
// window is filled in pieces by a second thread (or several: ScanSizes::readers) and by the
// scan's own thread while it waits, each taking the next piece and finding the markers in it
// as it arrives (read_ahead.h, marker_index.h); the scan takes a piece's markers once every
// piece before it is in. A stream that lies in what the window holds is written straight
// from it; any other is copied through one block of `piece` bytes, so a run holds about a
// window and a piece whatever the streams' lengths. Each stream is written into a new file beside
// its name (a NewFile, file_layer.h) that takes the name only once whole: a file under that name is
// replaced only by a whole new one, a link there is replaced and not followed, and a failed or
// stopped copy leaves the name as it was.
//
// With `wholeImages` the carve walks the chunks instead (png_check.h): a start is the whole
// 8-byte signature, and from it the chunk chain is walked, reading only the chunks' lengths,
// types and IHDR. A chain that reaches IEND is an image, written through the end of IEND's
// CRC, and the search goes on right after it; a start whose chain breaks is passed over and
// the search goes on one byte after it. A length that points past the end of the input
// breaks the chain without anything past it being read, and the walk reads through the
// window or the copy block, so a run holds as much as in the default carve, and about 2 MiB
// more for what earlier walks found: a walk that comes to a chunk an earlier one passed ends
// as that one did, so chains that meet are walked once and the carve's time is in
// proportion to the input's size. A long walk reports how far it has come (walked) and asks
// for a stop every few thousand chunks.
//
// Every stream's bytes are checked as PNG as they are copied, and the host gets a record of
// it (stream_record.h). Filters and `skipDuplicates` drop streams after their check: a
// dropped stream's new file is removed, it takes no number, and its record says why.
//
// The run reports to its host and never prints or draws. It stops at the first Failure
// (failure.h), which it lets through: no `finished` follows, files already written stay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "file_layer.h"
#include "naming.h"
#include "paths.h"
#include "stream_record.h"

namespace extract {

struct ScanSizes {
  std::size_t window = 10'000'000;  // at least 4
  std::size_t piece = 1 << 20;      // at least 1; no more than the window is used
  // The threads that fill the window beside the scan's own. 0 picks: one; with lookInside,
  // whose lanes also look for candidates in what they read, one for each processor beyond
  // the first, up to three (up to 15 with inflateRaw, whose lanes probe every position). At
  // most 64 are used.
  std::size_t readers = 0;
};

// How one run names its files and reads its input; fixed when the run starts.
struct ScanOptions {
  NamingOptions naming;
  ScanSizes sizes;
  // False: no file is written or named (a listing); the records give the names as they would
  // be and the count is what would be written.
  bool writeFiles = true;
  // The chunk-walking carve, described above.
  bool wholeImages = false;
  // Streams narrower, lower (by their IHDR; a stream without one is 0 by 0) or shorter than
  // these are dropped.
  std::uint32_t minWidth = 0;
  std::uint32_t minHeight = 0;
  std::int64_t minBytes = 0;
  // A stream whose bytes equal an earlier kept stream's is dropped ("same as NAME"): equal
  // by length and by a BLAKE2b digest of the bytes as they were copied (stream_digest.h), so
  // the input is not read again. The first KeptStreams::kMost kept streams are remembered,
  // in 32 bytes each at most; past them the host gets a notice and no more are dropped.
  bool skipDuplicates = false;
  // Where not empty, only the streams whose numbers lie in one of these ranges (first and
  // last, both included) are written and recorded. The others are numbered as without it
  // (so the numbers are a listing's with the same options) and pass unseen: the host hears
  // neither streamFound nor streamRecorded of them, nor of streams a filter drops, and the
  // count at the end is of those kept.
  std::vector<std::pair<std::int64_t, std::int64_t>> only;
  // Looking inside compressed data (look_inside.h): after each window is scanned, the
  // candidates of compressed streams in it are opened in order, except those that begin
  // inside a PNG stream the scan found (or, for a start whose end is not yet found, once its
  // end is known never to come), and those inside the compressed bytes of a stream opened
  // before that ended whole. The PNGs carved from what they give take the next numbers, as
  // they are found; their records say where they came from (StreamRecord::foundIn). The
  // raw scan is the same with it as without. A PNG that comes out of a stream with the same
  // bytes as one the raw scan kept in the window scanned, among the stream's compressed bytes
  // (a compressor stored it as it was), is that one: it takes no number of its own, and the
  // raw one's record names the stream (StreamRecord::alsoIn); a whole PNG whose bytes a
  // broken stream the raw scan kept there holds with the compressor's block headers between
  // them takes that stream's number, name and file (StreamRecord::pieceOffset). Only what
  // the raw scan kept in the window that holds the stream's start counts: an image that lies
  // in a later window is found twice. So the records of a window,
  // and the notices said while it is scanned and its candidates opened, reach the host once
  // its candidates have been opened (or the run ends), in order.
  bool lookInside = false;
  // The most bytes decompressed in one run; below 0, 64 times the input's size. Reaching it
  // ends every stream open and what is opened, with a notice to the host; the scan goes on.
  std::int64_t lookInsideLimit = -1;
  // The largest zstd window and xz dictionary opened; 0 for 64 MiB (what `xz -9` and
  // `zstd --ultra -22` make). A stream that needs more is passed over with a notice.
  std::uint64_t lookInsideMemory = 0;
  // With lookInside: an image whose bytes are exactly those of an entry (a zip entry, a tar
  // member, a gzip member that stores a name; the innermost one) is written under the
  // entry's name as EntryNames (naming.h) makes it safe and unique, with `reservedNames`,
  // inside the output folder; the folders of that name are made, each inside the last,
  // through the file layer (Folder::makeFolder), never through a link. It still takes its
  // number; every other image keeps its numbered name. The record's name is the one written.
  bool entryNames = false;
  // Names inside the output folder that no entry's image may take (the report's).
  std::vector<std::string> reservedNames;
  // Files that no output may replace, beside the input (the other inputs of one call): a name
  // taken by one fails as the input's does.
  std::vector<FileId> keepFiles;
  // With lookInside: also a raw deflate stream without a header (raw_deflate.h) wherever
  // one may begin on a byte of the input (not inside decompressed bytes) and gives the PNG
  // signature within its first 64 bytes; its images' records say "deflate at 0x...". The
  // probing of every position is shared by the lanes that read the window, one for each
  // processor (ScanSizes::readers picks up to 15 beside the scan). A position where the
  // deflate data of a zlib stream, gzip member or zip entry that was opened begins is not
  // opened again as raw deflate.
  bool inflateRaw = false;
  // Also the PNGs whose first 16 bytes are not the signature and IHDR's length and type
  // (damaged, or scrambled as RPG Maker MV and MZ store their images) where IHDR's data and
  // CRC lie intact 16 bytes after the start (repaired_headers.h) and the chain from there
  // reaches IEND: each is a start of its own, taken before a start marker at the same
  // offset, and kept as the whole-image carve keeps an image (the search goes on after it;
  // in the default carve, not while a stream is followed). Its file holds the standard 16
  // bytes, then the rest as it lies; its record's check says `repaired`. Only the input's
  // own bytes are searched, not what looking inside decompresses.
  bool repairHeaders = false;
  // Base64 text of PNGs (base64_text.h): text that begins "iVBORw0KGgo" (with or without
  // "data:image/png;base64," before it) is decoded, passing over line breaks, spaces, tabs
  // and JSON's \/, \n, \r and \t, to its first byte that is no part of it or its padding,
  // and what it gives is carved as the decompressed bytes of lookInside are, as the same
  // kind of candidate, in the same order, under the same limit (lookInsideLimit), with the
  // same holding of a window's records; "found in" says "base64 at 0x..." (the offset of the
  // text's first character). Text is not looked for inside a PNG the scan found nor inside
  // text decoded before. With lookInside too, text inside decompressed bytes is found, and
  // compressed streams inside decoded bytes. The raw scan is the same with it as without.
  bool base64 = false;
};

// What a run tells its host, in this order: sizeKnown, countReset, then for each stream
// streamFound, streamWritten and streamRecorded, after each window scanned, walked during
// long chunk walks, and at the end finished (or stopped). Each returns before the run goes on; all
// come on the thread that runs scan().
class ScanHost {
 public:
  virtual ~ScanHost() = default;

  // Right after the input is opened.
  virtual void sizeKnown(std::int64_t size) = 0;
  // Right after sizeKnown: the count starts at 0.
  virtual void countReset() = 0;
  // A stream's end was found and it takes number `count`, even if its copy then fails. With
  // a filter or skipDuplicates on, this comes once the stream is known to be kept, after its
  // new file is written.
  virtual void streamFound(std::int64_t count) = 0;
  // A stream's file is written, closed and under its name; `endMarker` is the offset of its
  // 0xAE byte.
  virtual void streamWritten(std::int64_t endMarker) = 0;
  // The record of a stream, once per stream found: after its streamWritten, or in its place
  // when no file is written for it (a listing, or a stream dropped by a filter).
  virtual void streamRecorded(const StreamRecord& /*record*/) {}
  // Every byte before `offset` has been searched: the end of the window just scanned.
  virtual void scanned(std::int64_t /*offset*/) {}
  // A chunk walk of the whole-image carve (which may read far ahead of the search) has come
  // to `offset`; said every few thousand chunks, each time before stopRequested() is asked,
  // so that a long walk shows and can be stopped. Also said as a compressed stream looked
  // inside takes the input's bytes beyond the window, up to `offset`.
  virtual void walked(std::int64_t /*offset*/) {}
  // A run that looks inside compressed data has decompressed `total` bytes so far, at every
  // depth; said as the streams give them.
  virtual void decompressed(std::int64_t /*total*/) {}
  // A line for the user about the run, which goes on (duplicates no longer looked for).
  virtual void notice(const std::string& /*text*/) {}
  // The input begins with the signature of a container whose images a run that looks
  // inside compressed data finds: `kind` is "zip", "gzip", "xz", "zstd", "LZ4" or "Debian
  // package". Said once, after the first window, and only by a run that does not look inside.
  virtual void compressedInput(const std::string& /*kind*/) {}
  // The scan is done and its window released; the input is closed after this returns.
  virtual void finished(std::int64_t count) = 0;

  // Asked between the pieces of each window, after each stream and between the pieces of a
  // long copy; true ends the run as soon as the file being written is removed.
  virtual bool stopRequested() { return false; }
  // The same question asked before each piece of a window is read and before each read of a
  // stream's bytes, so that a stop ends the reading after the piece under way instead of at
  // the window's end. It comes on the thread that fills the window ahead of the scan as well
  // as on the scan's: a host answers as stopRequested() would only where that is safe (a
  // flag in an atomic); the default leaves the stop to stopRequested().
  virtual bool stopRequestedOnReader() { return false; }
  // The run ended because the host asked it to; `written` files are whole. No `finished`
  // comes, and the input is closed after this returns.
  virtual void stopped(std::int64_t /*written*/) {}
};

// Runs one extraction of `inputPath`, writing into `outputFolder` ("" for the current one),
// naming stream number N's file nameFor(options.naming, N) (naming.h) inside it, and returns
// the number of streams found (of files written, when stopped). Raises Failure
// on the first failing call, and "Out of memory" when a block cannot be allocated; an output
// name that is the input file itself (or one of options.keepFiles) fails with "Output would
// replace the input file" before anything under that name changes.
std::int64_t scan(FileLayer& files, const std::string& inputPath, const std::string& outputFolder,
                  ScanHost& host, const ScanOptions& options = {});

}  // namespace extract
