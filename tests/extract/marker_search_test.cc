// The vector searches of the processor the tests are built for against the plain ones: each
// marker at every offset of buffers of every length near the vector widths, with near misses
// around it, alone and looked for together with the other marker.
#include "extract/marker_search.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstring>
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
  // The ranges [1, 11) and [1, 12) hold a marker at 0 or 8 only where bytes before or after
  // them are read.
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

// Pages that may be read, between two that may not: a search that reads a byte before or
// after its range at either edge faults.
class GuardedPages {
 public:
  explicit GuardedPages(std::size_t pages) {
#ifdef _WIN32
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    page_ = info.dwPageSize;
    base_ = static_cast<std::uint8_t*>(
        VirtualAlloc(nullptr, (pages + 2) * page_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old;
    VirtualProtect(base_, page_, PAGE_NOACCESS, &old);
    VirtualProtect(base_ + (pages + 1) * page_, page_, PAGE_NOACCESS, &old);
#else
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* map = mmap(nullptr, (pages + 2) * page_, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = map == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(map);
    if (base_ != nullptr) {
      mprotect(base_, page_, PROT_NONE);
      mprotect(base_ + (pages + 1) * page_, page_, PROT_NONE);
    }
#endif
    size_ = pages * page_;
  }
  ~GuardedPages() {
#ifdef _WIN32
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    if (base_ != nullptr) munmap(base_, size_ + 2 * page_);
#endif
  }
  std::uint8_t* begin() const { return base_ == nullptr ? nullptr : base_ + page_; }
  std::uint8_t* end() const { return begin() + size_; }
  std::size_t size() const { return size_; }

 private:
  std::uint8_t* base_ = nullptr;
  std::size_t page_ = 0;
  std::size_t size_ = 0;
};

// Ranges of every length up to several of the widest vector blocks, and some far longer, laid
// against the unreadable page before and the one after, each search called with `from` at the
// range's first byte: every block loop and every tail runs at both edges, and each answer is
// the plain search's.
TEST(MarkerSearch, ReadsNothingBeforeOrAfterTheRangeAtAPageEdge) {
  GuardedPages pages(4);
  ASSERT_NE(pages.begin(), nullptr);
  std::mt19937 random(11);
  const std::uint8_t alphabet[] = {0x89, 'P', 'N', 'G', 'E', 'D', 0xAE, 0};
  std::vector<std::size_t> lengths;
  for (std::size_t length = 0; length <= 520; ++length) lengths.push_back(length);
  for (const std::size_t length : {1000, 4093, 4096, 8191, 12000}) lengths.push_back(length);
  for (const std::size_t length : lengths) {
    for (const bool atEnd : {false, true}) {
      std::uint8_t* range = atEnd ? pages.end() - length : pages.begin();
      for (std::size_t i = 0; i < length; ++i) range[i] = alphabet[random() % sizeof alphabet];
      // A marker at the range's last place, or none, so the searches run to its far edge.
      const bool planted = length >= 4 && random() % 2 == 0;
      if (planted) {
        std::memcpy(range + length - 4, extract::kEndMarker.data(), 4);
      }
      for (const std::size_t from : {std::size_t{0}, std::size_t{5}}) {
        if (from > length) continue;
        // The search is handed the range's start minus `from`, which it never reads.
        const std::uint8_t* data = range - from;
        const std::size_t to = from + length;
        for (const auto& marker : {extract::kStartMarker, extract::kEndMarker}) {
          const auto expected = extract::findMarkerPlain(range, 0, length, marker);
          const auto shifted = expected == extract::kNotFound ? expected : expected + from;
          for (const auto& search : searches()) {
            ASSERT_EQ(search.find(data, from, to, marker), shifted)
                << search.name << " length " << length << " at the " << (atEnd ? "end" : "start");
            ASSERT_EQ(search.findEither(data, from, to, marker, extract::kStartMarker),
                      [&] {
                        const auto e = extract::findEitherMarkerPlain(range, 0, length, marker,
                                                                      extract::kStartMarker);
                        return e == extract::kNotFound ? e : e + from;
                      }())
                << search.name << " either, length " << length;
          }
        }
      }
    }
  }
}

// The fastest search this processor runs is the one findMarker takes (the first of
// vectorSearches()): AVX-512 where the processor has its byte instructions, else AVX2, else
// SSE2, which every x86-64 processor has; NEON on every ARM64 one. And each vector search
// answers a table of cases as the plain search does: markers at the edges of its blocks
// (16, 32 and 64 bytes), across them, and near misses that share a marker's first and last
// bytes.
TEST(MarkerSearch, VectorProcessorsHaveAFastSearch) {
  const auto vector = extract::vectorSearches();
#if defined(__x86_64__) || defined(_M_X64)
  ASSERT_FALSE(vector.empty());
  const char* best = __builtin_cpu_supports("avx2")
                         ? (__builtin_cpu_supports("avx512bw") ? "avx512" : "avx2")
                         : "sse2";
  EXPECT_EQ(std::string(vector.front().name), best);
#elif defined(__aarch64__) || defined(_M_ARM64)
  ASSERT_FALSE(vector.empty());
  EXPECT_EQ(std::string(vector.front().name), "neon");
#endif
  struct Case {
    std::size_t length;
    std::size_t markerAt;  // where the whole marker lies; kNotFound for none
    std::size_t missAt;    // where a near miss (first and last byte only) lies
  };
  constexpr std::size_t kNone = extract::kNotFound;
  const Case cases[] = {
      {4, 0, kNone},    {15, 11, 3},   {16, 12, 0},     {17, 13, 5},      {31, 27, 20},
      {32, 28, 12},     {33, 29, 1},   {63, 59, 30},    {64, 60, 2},      {65, 61, 57},
      {100, 14, 10},    {100, 30, 26}, {100, 62, 58},   {100, 63, 0},     {128, 95, 91},
      {128, kNone, 60}, {200, 127, 3}, {200, 128, 124}, {300, kNone, 31},
  };
  for (const auto& marker : {extract::kStartMarker, extract::kEndMarker}) {
    for (const Case& c : cases) {
      std::vector<std::uint8_t> data(c.length, 0x20);
      if (c.missAt != kNone) {
        data[c.missAt] = marker[0];
        data[c.missAt + 3] = marker[3];
      }
      if (c.markerAt != kNone) std::copy(marker.begin(), marker.end(), data.begin() + c.markerAt);
      const std::size_t expected = c.markerAt;
      ASSERT_EQ(extract::findMarkerPlain(data.data(), 0, data.size(), marker), expected);
      for (const auto& search : vector) {
        EXPECT_EQ(search.find(data.data(), 0, data.size(), marker), expected)
            << search.name << " length " << c.length << " marker at " << c.markerAt;
        EXPECT_EQ(search.findEither(data.data(), 0, data.size(), extract::kStartMarker,
                                    extract::kEndMarker),
                  expected)
            << search.name << " either, length " << c.length << " marker at " << c.markerAt;
      }
    }
  }
}

}  // namespace
