// The speed and time left that a run's bar shows (extract/progress_rate.h), from bytes reported
// at known moments: nothing until steady, then the rate itself, smoothed across a change.
#include "extract/progress_rate.h"

#include <gtest/gtest.h>

namespace {

constexpr double kMiB = 1024 * 1024;

// Reports `rate` bytes a second every tenth of a second from `from` to `to` seconds, after
// `done` bytes at `from`; returns the bytes done at `to`.
double feed(extract::ProgressRate& rate, double from, double to, double bytesPerSecond,
            double done) {
  for (double t = from; t <= to + 1e-9; t += 0.1) {
    rate.add(t, static_cast<std::int64_t>(done + (t - from) * bytesPerSecond));
  }
  return done + (to - from) * bytesPerSecond;
}

TEST(ProgressRate, NothingUntilASecondHasPassed) {
  extract::ProgressRate rate;
  EXPECT_FALSE(rate.bytesPerSecond());
  feed(rate, 0, 0.8, 5 * kMiB, 0);
  EXPECT_FALSE(rate.bytesPerSecond());
  EXPECT_FALSE(rate.secondsLeft(100 * kMiB));
}

TEST(ProgressRate, AKnownRateOnceSteady) {
  extract::ProgressRate rate;
  feed(rate, 0, 3, 5 * kMiB, 0);
  ASSERT_TRUE(rate.bytesPerSecond());
  EXPECT_NEAR(*rate.bytesPerSecond(), 5 * kMiB, 0.01 * kMiB);
  // 15 MiB done of 100: 17 seconds left.
  ASSERT_TRUE(rate.secondsLeft(static_cast<std::int64_t>(100 * kMiB)));
  EXPECT_NEAR(*rate.secondsLeft(static_cast<std::int64_t>(100 * kMiB)), 17, 0.1);
  EXPECT_EQ(extract::rateText(*rate.bytesPerSecond()), "5.0 MiB/s");
}

TEST(ProgressRate, ASuddenChangeMovesItGradually) {
  extract::ProgressRate rate;
  const double done = feed(rate, 0, 5, 10 * kMiB, 0);
  feed(rate, 5, 6, 40 * kMiB, done);
  const double after = *rate.bytesPerSecond();
  EXPECT_GT(after, 12 * kMiB);
  EXPECT_LT(after, 30 * kMiB);
}

TEST(ProgressRate, NoWildGuesses) {
  // A stall: nothing moves, so there is no speed to give.
  extract::ProgressRate stalled;
  feed(stalled, 0, 3, 0, 1000);
  EXPECT_FALSE(stalled.bytesPerSecond());
  // A time left of years is no estimate.
  extract::ProgressRate slow;
  feed(slow, 0, 3, 10, 0);
  EXPECT_TRUE(slow.bytesPerSecond());
  EXPECT_FALSE(slow.secondsLeft(std::int64_t{1} << 40));
  // Reports closer together than a fifth of a second are one sample.
  extract::ProgressRate close;
  for (int i = 0; i < 100; ++i) close.add(i * 0.01, i * 1000);
  EXPECT_FALSE(close.bytesPerSecond());
}

TEST(ProgressRate, Texts) {
  EXPECT_EQ(extract::sizeText(512), "512 B");
  EXPECT_EQ(extract::rateText(12.3 * kMiB), "12.3 MiB/s");
  EXPECT_EQ(extract::timeLeftText(4), "about 4 s left");
  EXPECT_EQ(extract::timeLeftText(42), "about 40 s left");
  EXPECT_EQ(extract::timeLeftText(65), "about 1 min left");
  EXPECT_EQ(extract::timeLeftText(7265), "about 2 h 1 min left");
  EXPECT_EQ(extract::shortTimeLeftText(65), "1:05 left");
  EXPECT_EQ(extract::shortTimeLeftText(7265), "2:01:05 left");
}

}  // namespace
