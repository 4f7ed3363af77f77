// The window's marker index against the plain search: windows thick with markers, read in
// pieces of several sizes by two lanes that take pieces and add them in a random order,
// asked about every range that has arrived, with the index large enough and so small that it
// fills up part way; then filled by the real lanes, the reading thread and the one asking.
#include "extract/marker_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "extract/read_ahead.h"
#include "extract/repaired_headers.h"

namespace {

TEST(MarkerIndex, AnswersAsThePlainSearchWhileTheWindowFills) {
  std::mt19937 random(20261217);
  const std::uint8_t alphabet[] = {0x89, 'P', 'N', 'G', 'E', 'D', 0xAE, 'I', 'H', 'R', 'M', 0};
  // The scan's markers, the first alone, and two others (those of repaired headers).
  for (const int markers : {0, 1, 2}) {
    const bool withEnds = markers != 1;
    const extract::Marker& first = markers == 2 ? extract::kIhdrMarker : extract::kStartMarker;
    const extract::Marker& second = markers == 2 ? extract::kRpgmvMarker : extract::kEndMarker;
    for (const std::size_t piece : {1, 3, 4, 7, 50}) {
      for (const std::size_t capacity : {1, 2, 5, 8192}) {
        extract::MarkerIndex index = markers == 2
                                         ? extract::MarkerIndex(first, second, piece, capacity)
                                         : extract::MarkerIndex(withEnds, piece, capacity);
        for (int round = 0; round < 100; ++round) {
          // Whole markers, and bytes of them that make runs which almost are one.
          std::vector<std::uint8_t> window;
          for (std::size_t size = random() % 400; window.size() < size;) {
            const auto kind = random() % 3;
            if (kind == 2) {
              window.push_back(alphabet[random() % sizeof alphabet]);
            } else {
              const auto& marker = kind == 0 ? first : second;
              window.insert(window.end(), marker.begin(), marker.end());
            }
          }
          const std::size_t pieces = (window.size() + piece - 1) / piece;
          index.reset();
          // Each lane takes the next piece, then adds it; at most one is under way on each.
          constexpr std::size_t kNone = ~std::size_t{0};
          std::size_t underWay[2] = {kNone, kNone};
          std::size_t next = 0;
          std::size_t loaded = 0;  // bytes before the first piece not yet in
          while (loaded < window.size()) {
            const std::size_t lane = random() % 2;
            if (underWay[lane] != kNone) {
              const std::size_t at = underWay[lane];
              index.add(window.data(), lane, at * piece, std::min(window.size(), (at + 1) * piece));
              underWay[lane] = kNone;
            } else if (next < pieces) {
              underWay[lane] = next++;
            }
            loaded = std::min(window.size(), std::min({underWay[0], underWay[1], next}) * piece);
            for (int ask = 0; ask < 20; ++ask) {
              const std::size_t to = random() % (loaded + 1);
              const std::size_t from = random() % (to + 1);
              for (const auto& marker : {first, second}) {
                ASSERT_EQ(index.find(window.data(), from, to, marker),
                          extract::findMarkerPlain(window.data(), from, to, marker))
                    << "ends " << withEnds << ", piece " << piece << ", capacity " << capacity
                    << ", round " << round << ", loaded " << loaded << ", from " << from << ", to "
                    << to;
              }
            }
          }
        }
      }
    }
  }
}

// A file in memory, read as the window's lanes read the input.
class MemoryFile final : public extract::File {
 public:
  explicit MemoryFile(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  std::int64_t size() override { return static_cast<std::int64_t>(bytes_.size()); }
  std::size_t readAt(std::int64_t offset, void* buffer, std::size_t count) override {
    const auto at = static_cast<std::size_t>(offset);
    const std::size_t got = at >= bytes_.size() ? 0 : std::min(count, bytes_.size() - at);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at), got,
                static_cast<std::uint8_t*>(buffer));
    return got;
  }
  void write(const void*, std::size_t) override {}
  void close() override {}
  extract::FileId id() override { return {}; }

 private:
  const std::vector<std::uint8_t>& bytes_;
};

// The same questions while two or four threads fill the window and index what each reads:
// every answer about the bytes that have arrived is the plain search's, whichever lane read
// them.
TEST(MarkerIndex, AnswersAsThePlainSearchWhileSeveralThreadsFillTheWindow) {
  std::mt19937 random(17);
  for (const std::size_t capacity : {3, 8192}) {
    for (int round = 0; round < 40; ++round) {
      const std::size_t readers = round % 2 == 0 ? 1 : 3;
      std::vector<std::uint8_t> bytes;
      while (bytes.size() < 64 * 1024) {
        if (random() % 40 == 0) {
          const auto& marker = random() % 2 ? extract::kStartMarker : extract::kEndMarker;
          bytes.insert(bytes.end(), marker.begin(), marker.end());
        } else {
          bytes.push_back(static_cast<std::uint8_t>(random()));
        }
      }
      const std::size_t piece = 1000 + random() % 3000;
      extract::MarkerIndex index(true, piece, capacity, readers + 1);
      index.reset();
      MemoryFile file(bytes);
      extract::ReadAhead reader(
          file, piece, {},
          [&](const std::uint8_t* window, std::size_t lane, std::size_t before,
              std::size_t loaded) { index.add(window, lane, before, loaded); },
          readers);
      std::vector<std::uint8_t> window(bytes.size());
      reader.fill(0, window.data(), window.size());
      for (std::size_t asked = 0; asked < window.size();) {
        asked = std::min(window.size(), asked + 1 + random() % (2 * piece));
        const std::size_t loaded = reader.awaitLoaded(asked);
        ASSERT_GE(loaded, asked);
        for (int ask = 0; ask < 10; ++ask) {
          const std::size_t to = random() % (loaded + 1);
          const std::size_t from = random() % (to + 1);
          for (const auto& marker : {extract::kStartMarker, extract::kEndMarker}) {
            ASSERT_EQ(index.find(window.data(), from, to, marker),
                      extract::findMarkerPlain(bytes.data(), from, to, marker))
                << readers << " readers, capacity " << capacity << ", piece " << piece << ", from "
                << from << ", to " << to;
          }
        }
      }
    }
  }
}

}  // namespace
