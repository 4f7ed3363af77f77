// The window's marker index against the plain search: windows thick with markers, read in
// pieces of several sizes by two lanes that take pieces and add them in a random order,
// asked about every range that has arrived, with the index large enough and so small that it
// fills up part way.
#include "marker_index.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

TEST(MarkerIndex, AnswersAsThePlainSearchWhileTheWindowFills) {
  std::mt19937 random(20261217);
  const std::uint8_t alphabet[] = {0x89, 'P', 'N', 'G', 'E', 'D', 0xAE, 0};
  for (const bool withEnds : {true, false}) {
    for (const std::size_t piece : {1, 3, 4, 7, 50}) {
      for (const std::size_t capacity : {1, 2, 5, 8192}) {
        extract::MarkerIndex index(withEnds, piece, capacity);
        for (int round = 0; round < 100; ++round) {
          // Whole markers, and bytes of them that make runs which almost are one.
          std::vector<std::uint8_t> window;
          for (std::size_t size = random() % 400; window.size() < size;) {
            const auto kind = random() % 3;
            if (kind == 2) {
              window.push_back(alphabet[random() % sizeof alphabet]);
            } else {
              const auto& marker = kind == 0 ? extract::kStartMarker : extract::kEndMarker;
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
              for (const auto& marker : {extract::kStartMarker, extract::kEndMarker}) {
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

}  // namespace
