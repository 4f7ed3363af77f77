// libFuzzer target: looking inside compressed data (--inflate). The first byte picks the
// case, and whether the carve walks the chunks (--whole-images). Even: the rest is the bytes
// of a zlib stream (or a gzip member, or a zlib stream in one) that zlib makes here, and the
// images carved from it must be exactly those of the reference walk (or the reference
// chunk-walking carve) over those bytes, counting those stored as they are, which the raw
// scan finds and names the stream for. Odd: the rest is the input itself, anything at all,
// and the run must end without a fault, leave no file open, and find what it finds without
// looking inside too (a whole image from a stream standing where the raw scan found a piece
// of it), also where bit 0x20 of the first byte asks for raw deflate as well. Memory stays bounded
// under libFuzzer's limit either way.
#include <zlib.h>

#include <algorithm>
#include <cstdlib>

#include "extract/failure.h"
#include "extract/scanner.h"
#include "fake_file_layer.h"
#include "record_collector.h"
#include "reference_png.h"
#include "reference_scan.h"

namespace {

using testing_support::Bytes;

Bytes compressed(const Bytes& data, int bits) {
  z_stream stream{};
  if (deflateInit2(&stream, 6, Z_DEFLATED, bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  Bytes out(deflateBound(&stream, data.size()) + 64);
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

struct Run {
  std::map<std::string, Bytes> files;
  std::vector<extract::StreamRecord> records;
};

Run run(const Bytes& input, const extract::ScanOptions& options) {
  testing_support::FakeFileLayer files;
  files.files["in"] = input;
  testing_support::RecordCollector host;
  try {
    extract::scan(files, "in", "", host, options);
  } catch (const extract::Failure& failure) {
    // Only the raw scan's read past the end of an input cut inside an end's CRC may fail.
    if (failure.text() != "Read beyond end of file") std::abort();
  }
  if (files.filesOpen != 0) std::abort();
  files.files.erase("in");
  return {files.files, host.records};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  extract::ScanOptions options;
  options.lookInside = true;
  options.wholeImages = (data[0] & 0x40) != 0;
  options.sizes = {4 + data[1] % 64u, 1 + data[1] / 64u};
  const Bytes rest(data + 2, data + size);
  if (data[0] % 2 == 1) {
    // Raw deflate too (--inflate-raw), where a bit of the first byte asks for it.
    options.inflateRaw = (data[0] & 0x20) != 0;
    const Run inside = run(rest, options);
    options.lookInside = false;
    const Run plain = run(rest, options);
    std::vector<std::pair<std::int64_t, std::int64_t>> raw;
    for (const auto& record : inside.records) {
      if (record.foundIn.empty()) raw.emplace_back(record.offset, record.length);
      // A whole image from a stream in the place of a broken piece of it the raw scan found.
      if (record.pieceOffset >= 0) raw.emplace_back(record.pieceOffset, record.pieceLength);
    }
    if (raw.size() != plain.records.size()) std::abort();
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != std::make_pair(plain.records[i].offset, plain.records[i].length)) std::abort();
    }
    return 0;
  }
  const int wrap = (data[0] & 0x3f) / 2 % 3;  // zlib, gzip, zlib in gzip
  Bytes input = compressed(rest, wrap == 1 ? 31 : 15);
  if (wrap == 2) input = compressed(input, 31);
  options.lookInsideLimit = 1 << 30;
  const std::string where = wrap == 0   ? "zlib at 0x0"
                            : wrap == 1 ? "gzip at 0x0"
                                        : "zlib at 0x0 > gzip at 0x0";
  const Run inside = run(input, options);
  std::vector<Bytes> expected;
  if (options.wholeImages) {
    for (const auto& [offset, length] : testing_support::referenceWholeImages(rest)) {
      expected.emplace_back(rest.begin() + offset, rest.begin() + offset + length);
    }
  } else {
    const auto reference = testing_support::referenceScan(rest, {1 << 20, 1 << 20});
    if (!reference.failure.empty()) return 0;  // the reference ends at a cut end's CRC
    for (const auto& [name, bytes] : reference.outputs) expected.push_back(bytes);
  }
  // An image that zlib stored lies in the input as it is: the raw scan's, naming the stream
  // as well, and numbered before the stream's own.
  std::vector<Bytes> found;
  for (const auto& record : inside.records) {
    const bool also =
        std::find(record.alsoIn.begin(), record.alsoIn.end(), where) != record.alsoIn.end();
    if (record.foundIn == where || also) found.push_back(inside.files.at(record.name));
  }
  std::sort(found.begin(), found.end());
  std::sort(expected.begin(), expected.end());
  if (found != expected) std::abort();
  return 0;
}
