// The speed and the time left of a run, from a host that reads at a known speed: nothing
// until it is steady or while it stalls, the speed once it is, and the time left that
// follows from it; and how both read.
#include "extract/rate_estimate.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using extract::RateEstimate;

constexpr double kMiB = 1024.0 * 1024.0;

// Reads `total` bytes at `speed` bytes a second from `from` seconds, reporting every
// `every` seconds until `until`, into `estimate`.
void readAt(RateEstimate& estimate, double speed, double from, double until, double every,
            std::int64_t total, std::int64_t& done) {
  for (double t = from; t <= until + 1e-9; t += every) {
    estimate.add(done, total, t);
    done += static_cast<std::int64_t>(speed * every);
  }
}

TEST(RateEstimate, SaysNothingUntilASecondOfTheRunIsSeen) {
  RateEstimate estimate;
  EXPECT_EQ(estimate.bytesPerSecond(), std::nullopt);
  std::int64_t done = 0;
  readAt(estimate, 10 * kMiB, 0, 0.9, 1.0 / 60, 1LL << 40, done);
  EXPECT_EQ(estimate.bytesPerSecond(), std::nullopt);
  EXPECT_EQ(estimate.secondsLeft(), std::nullopt);
  readAt(estimate, 10 * kMiB, 0.9 + 1.0 / 60, 1.5, 1.0 / 60, 1LL << 40, done);
  ASSERT_TRUE(estimate.bytesPerSecond());
  EXPECT_NEAR(*estimate.bytesPerSecond() / kMiB, 10, 0.2);
}

// A run at 12 MiB/s through a file of 1.2 GiB (about 102 s), reported once a frame: after
// two seconds the speed is 12 MiB/s and the time left what remains at it.
TEST(RateEstimate, SpeedAndTimeLeftOfARunAtAKnownSpeed) {
  RateEstimate estimate;
  const std::int64_t total = static_cast<std::int64_t>(1.2 * 1024 * kMiB);
  std::int64_t done = 0;
  readAt(estimate, 12 * kMiB, 0, 2, 1.0 / 60, total, done);
  ASSERT_TRUE(estimate.bytesPerSecond());
  EXPECT_NEAR(*estimate.bytesPerSecond() / kMiB, 12, 0.2);
  ASSERT_TRUE(estimate.secondsLeft());
  EXPECT_NEAR(*estimate.secondsLeft(), (total - done) / (12 * kMiB), 2.0);
  // At the end, nothing is left to say.
  estimate.add(total, total, 110);
  EXPECT_EQ(estimate.secondsLeft(), std::nullopt);
}

// One slow piece does not swing the speed; a lasting change of speed is followed within a
// few seconds; a stall says nothing until bytes come again.
TEST(RateEstimate, SmoothsAPieceFollowsAChangeAndSaysNothingInAStall) {
  RateEstimate estimate;
  const std::int64_t total = 1LL << 40;
  std::int64_t done = 0;
  readAt(estimate, 100 * kMiB, 0, 5, 0.1, total, done);
  readAt(estimate, 10 * kMiB, 5.1, 5.4, 0.1, total, done);  // a quarter of a second, slow
  ASSERT_TRUE(estimate.bytesPerSecond());
  EXPECT_GT(*estimate.bytesPerSecond() / kMiB, 85);
  readAt(estimate, 10 * kMiB, 5.5, 20, 0.1, total, done);
  ASSERT_TRUE(estimate.bytesPerSecond());
  EXPECT_NEAR(*estimate.bytesPerSecond() / kMiB, 10, 1);
  readAt(estimate, 0, 20.1, 21, 0.1, total, done);
  EXPECT_EQ(estimate.bytesPerSecond(), std::nullopt);
  EXPECT_EQ(estimate.secondsLeft(), std::nullopt);
  readAt(estimate, 10 * kMiB, 21.1, 22, 0.1, total, done);
  EXPECT_TRUE(estimate.bytesPerSecond());
}

// A new run (fewer bytes than before, or an earlier time) starts again, and so does reset.
TEST(RateEstimate, ANewRunStartsAgain) {
  RateEstimate estimate;
  std::int64_t done = 0;
  readAt(estimate, 10 * kMiB, 0, 3, 0.1, 1LL << 40, done);
  ASSERT_TRUE(estimate.bytesPerSecond());
  done = 0;
  readAt(estimate, 10 * kMiB, 3.1, 3.5, 0.1, 1LL << 40, done);
  EXPECT_EQ(estimate.bytesPerSecond(), std::nullopt);
  estimate.reset();
  EXPECT_EQ(estimate.bytesPerSecond(), std::nullopt);
}

TEST(RateEstimate, Texts) {
  const std::pair<double, const char*> rates[] = {
      {0, "0 B/s"},          {999, "999 B/s"},           {1000, "1.0 KiB/s"},
      {850 * 1024.0, "850 KiB/s"}, {12.3 * kMiB, "12.3 MiB/s"}, {1.2 * 1024 * kMiB, "1.2 GiB/s"},
  };
  for (const auto& [rate, text] : rates) EXPECT_EQ(extract::rateText(rate), text);
  const std::pair<double, const char*> times[] = {
      {0.4, "about 5 s left"},     {12, "about 10 s left"},  {44, "about 45 s left"},
      {58, "about 1 min left"},    {89, "about 1 min left"}, {91, "about 2 min left"},
      {3599, "about 1 h 0 min left"}, {7500, "about 2 h 5 min left"},
  };
  for (const auto& [seconds, text] : times) EXPECT_EQ(extract::timeLeftText(seconds), text);
}

}  // namespace
