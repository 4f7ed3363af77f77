/*
 * Turns readings of time and bytes done into a smoothed speed, a time left and short texts for
 * both. add() takes the readings; bytesPerSecond() and secondsLeft() answer from the smoothed
 * speed and give nothing until it has enough behind it. The text functions keep no state.
 */
#include "progress_rate.h"

#include <cmath>
#include <cstdio>
#include <iterator>

namespace extract {
namespace {

constexpr double kMinimumGap = 0.2;      // seconds between samples kept
constexpr double kSteadyAfter = 1.0;     // seconds of samples before a speed is given
constexpr double kSmoothing = 3.0;       // seconds: the time constant of the average
constexpr double kLongest = 100 * 3600;  // seconds: a time left beyond this is a guess

}  // namespace

void ProgressRate::add(double seconds, std::int64_t done) {
  if (!started_) {
    started_ = true;
    first_ = last_ = seconds;
    lastDone_ = done;
    return;
  }
  const double gap = seconds - last_;
  // A reading too soon is dropped whole; last_ and lastDone_ stay, so its bytes count in the next
  // sample kept.
  if (gap < kMinimumGap) return;
  const double rate = static_cast<double>(done - lastDone_) / gap;
  // An average over time: each sample weighs by the time it covers.
  if (smoothed_ < 0) {
    smoothed_ = rate;
  } else {
    // A gap of 3 s weighs about 0.63, one of 0.2 s about 0.06.
    const double weight = 1 - std::exp(-gap / kSmoothing);
    smoothed_ += weight * (rate - smoothed_);
  }
  last_ = seconds;
  lastDone_ = done;
}

std::optional<double> ProgressRate::bytesPerSecond() const {
  // Refusing speeds below 1 also keeps secondsLeft() from dividing by zero.
  if (smoothed_ < 1 || last_ - first_ < kSteadyAfter) return std::nullopt;
  return smoothed_;
}

std::optional<double> ProgressRate::secondsLeft(std::int64_t total) const {
  const std::optional<double> rate = bytesPerSecond();
  if (!rate) return std::nullopt;
  // A total already reached or passed gives 0 seconds, not a negative time.
  const double left = static_cast<double>(total > lastDone_ ? total - lastDone_ : 0) / *rate;
  if (left > kLongest) return std::nullopt;
  return left;
}

std::string sizeText(std::int64_t bytes) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB"};
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  // Bytes are shown whole, larger units with one decimal: 1536 gives "1.5 KiB".
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", value, kUnits[unit]);
  return text;
}

std::string rateText(double bytesPerSecond) {
  return sizeText(static_cast<std::int64_t>(std::llround(bytesPerSecond))) + "/s";
}

std::string timeLeftText(double seconds) {
  const auto whole = static_cast<long long>(std::llround(seconds));
  char text[48];
  if (whole < 10) {
    std::snprintf(text, sizeof text, "about %lld s left", whole);
  } else if (whole < 60) {
    // To the nearest ten: 44 gives 40, 45 gives 50.
    std::snprintf(text, sizeof text, "about %lld s left", (whole + 5) / 10 * 10);
  } else if (whole < 3600) {
    std::snprintf(text, sizeof text, "about %lld min left", (whole + 30) / 60);
  } else {
    // Rounded before the split, so the minutes never read 60: 7190 s gives 2 h 0 min.
    const long long minutes = (whole + 30) / 60;
    std::snprintf(text, sizeof text, "about %lld h %lld min left", minutes / 60, minutes % 60);
  }
  return text;
}

std::string shortTimeLeftText(double seconds) {
  const auto whole = static_cast<long long>(std::llround(seconds));
  char text[48];
  if (whole < 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld left", whole / 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld left", whole / 3600, whole / 60 % 60,
                  whole % 60);
  }
  return text;
}

}  // namespace extract
