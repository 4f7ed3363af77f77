// The vector searches of the processor the tests are built for against the plain ones: each
// marker at every offset of buffers of every length near the vector widths, with near misses
// around it, alone and looked for together with the other marker.
#include "marker_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// A search made while the program's statics are being made, before main, as a static
// initialiser in any file may: the search is ready then too.
const std::size_t foundBeforeMain = [] {
  const std::uint8_t bytes[] = {'x', 0x89, 'P', 'N', 'G', 'E', 'N', 'D', 0xae};
  return extract::findMarker(bytes, 0, sizeof bytes, extract::kStartMarker) * 10 +
         extract::findEitherMarker(bytes, 2, sizeof bytes, extract::kStartMarker,
                                   extract::kEndMarker);
}();

TEST(MarkerSearch, ReadyForStaticInitialisers) { EXPECT_EQ(foundBeforeMain, 15u); }

// Every fast search this build holds and this processor runs, and the one findMarker uses.
std::vector<extract::VectorSearch> searches() {
  const auto vector = extract::vectorSearches();
  std::vector<extract::VectorSearch> all(vector.begin(), vector.end());
  all.push_back({"dispatch", extract::findMarker, extract::findEitherMarker});
  return all;
}

// findEither against the plain search for the start and end markers together, both ways round.
void expectEitherAsPlain(const std::vector<std::uint8_t>& data, std::size_t from,
                         const std::string& label) {
  using extract::kEndMarker;
  using extract::kStartMarker;
  for (const auto& [a, b] :
       {std::pair{kStartMarker, kEndMarker}, std::pair{kEndMarker, kStartMarker}}) {
    const auto expected = extract::findEitherMarkerPlain(data.data(), from, data.size(), a, b);
    for (const auto& search : searches()) {
      ASSERT_EQ(search.findEither(data.data(), from, data.size(), a, b), expected)
          << search.name << " " << label << " from " << from;
    }
  }
}

TEST(MarkerSearch, PlantedMarkersAtEveryOffset) {
  for (const auto& marker : {extract::kStartMarker, extract::kEndMarker}) {
    for (std::size_t length = 0; length < 140; ++length) {
      for (std::size_t at = 0; at + 4 <= length + 4; ++at) {
        // Near misses: the first and last bytes everywhere, the marker itself at `at`.
        std::vector<std::uint8_t> data(length, marker[0]);
        for (std::size_t i = 3; i < length; i += 2) data[i] = marker[3];
        if (at + 4 <= length) std::copy(marker.begin(), marker.end(), data.begin() + at);
        for (std::size_t from : {std::size_t{0}, std::size_t{1}, at}) {
          if (from > length) continue;
          const auto expected = extract::findMarkerPlain(data.data(), from, length, marker);
          for (const auto& search : searches()) {
            ASSERT_EQ(search.find(data.data(), from, length, marker), expected)
                << search.name << " length " << length << " at " << at << " from " << from;
          }
          expectEitherAsPlain(data, from,
                              "length " + std::to_string(length) + " at " + std::to_string(at));
        }
      }
    }
  }
}

TEST(MarkerSearch, RandomBuffers) {
  std::mt19937 random(7);
  const std::uint8_t alphabet[] = {0x89, 'P', 'N', 'G', 'E', 'D', 0xAE, 0};
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::uint8_t> data(random() % 300);
    for (auto& b : data) b = alphabet[random() % sizeof alphabet];
    const std::size_t from = data.empty() ? 0 : random() % data.size();
    for (const auto& marker : {extract::kStartMarker, extract::kEndMarker}) {
      const auto expected = extract::findMarkerPlain(data.data(), from, data.size(), marker);
      for (const auto& search : searches()) {
        ASSERT_EQ(search.find(data.data(), from, data.size(), marker), expected) << search.name;
      }
    }
    expectEitherAsPlain(data, from, "round " + std::to_string(round));
  }
}

TEST(MarkerSearch, ReadsNothingOutsideTheRange) {
  // The range [2, 9) of a larger buffer holds a marker only if bytes outside it are read.
  const std::uint8_t data[] = {0x89, 'P', 'N', 'G', 0, 0, 0, 0, 0x89, 'P', 'N', 'G'};
  const auto& start = extract::kStartMarker;
  const auto& end = extract::kEndMarker;
  for (const auto& [name, find, findEither] : searches()) {
    EXPECT_EQ(find(data, 1, 11, start), extract::kNotFound) << name;
    EXPECT_EQ(find(data, 0, 12, start), 0u) << name;
    EXPECT_EQ(find(data, 1, 12, start), 8u) << name;
    EXPECT_EQ(findEither(data, 1, 11, end, start), extract::kNotFound) << name;
    EXPECT_EQ(findEither(data, 1, 12, end, start), 8u) << name;
  }
}

// Every 64-bit processor the program is built for (x86-64, ARM64) has a vector search in
// this build that runs here, so the cases above hold a fast search and not only the plain one
// against itself; each search has a name to report it by.
TEST(MarkerSearch, VectorProcessorsHaveAFastSearch) {
#if defined(__x86_64__) || defined(_M_X64) || defined(__aarch64__) || defined(_M_ARM64)
  EXPECT_FALSE(extract::vectorSearches().empty());
#endif
  for (const auto& [name, find, findEither] : extract::vectorSearches()) {
    EXPECT_NE(std::string(name), "") << "a search without a name";
    EXPECT_NE(find, nullptr) << name;
    EXPECT_NE(findEither, nullptr) << name;
  }
}

}  // namespace
