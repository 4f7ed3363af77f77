// The window's marker index against the plain search: windows thick with markers, filled in
// pieces of random sizes, asked about every range that has arrived, with the index large
// enough and so small that it fills up part way.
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
    for (const std::size_t capacity : {1, 2, 5, 16384}) {
      extract::MarkerIndex index(withEnds, capacity);
      for (int round = 0; round < 200; ++round) {
        std::vector<std::uint8_t> window(random() % 400);
        for (auto& b : window) b = alphabet[random() % sizeof alphabet];
        index.reset();
        for (std::size_t loaded = 0; loaded < window.size();) {
          const std::size_t before = loaded;
          loaded = std::min(window.size(), loaded + 1 + random() % 50);
          index.add(window.data(), before, loaded);
          for (int ask = 0; ask < 20; ++ask) {
            const std::size_t to = random() % (loaded + 1);
            const std::size_t from = random() % (to + 1);
            for (const auto& marker : {extract::kStartMarker, extract::kEndMarker}) {
              ASSERT_EQ(index.find(window.data(), from, to, marker),
                        extract::findMarkerPlain(window.data(), from, to, marker))
                  << "ends " << withEnds << ", capacity " << capacity << ", round " << round
                  << ", loaded " << loaded << ", from " << from << ", to " << to;
            }
          }
        }
      }
    }
  }
}

}  // namespace
