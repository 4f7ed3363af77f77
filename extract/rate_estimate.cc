/*
 * Estimates a run's speed and time left from readings stamped by the caller, and words both as
 * short texts. add() measures speed only over long enough intervals and folds each into a running
 * mean. bytesPerSecond() and secondsLeft() read that mean, and give nothing while it is unsettled
 * or the last interval stood still.
 */
#include "rate_estimate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace extract {

void RateEstimate::reset() { *this = RateEstimate(); }

void RateEstimate::add(std::int64_t done, std::int64_t total, double seconds) {
  if (started_ && (seconds < lastSeconds_ || done < lastDone_)) started_ = false;
  // Kept even when the interval is too short to measure, so secondsLeft() counts from the newest
  // reading.
  total_ = total;
  done_ = done;
  if (!started_) {
    *this = RateEstimate();
    started_ = true;
    firstSeconds_ = lastSeconds_ = seconds;
    lastDone_ = done_ = done;
    total_ = total;
    return;
  }
  const double interval = seconds - lastSeconds_;
  if (interval < kInterval) return;
  const double speed = static_cast<double>(done - lastDone_) / interval;
  // A stalled interval still enters the mean, as a speed of 0.
  stalled_ = done == lastDone_;
  if (!measured_) {
    mean_ = speed;
    measured_ = true;
  } else {
    const double weight = 1 - std::exp(-interval / kTimeConstant);
    mean_ += weight * (speed - mean_);
  }
  lastSeconds_ = seconds;
  lastDone_ = done;
}

std::optional<double> RateEstimate::bytesPerSecond() const {
  if (!measured_ || stalled_ || lastSeconds_ - firstSeconds_ < kSteady || mean_ <= 0) {
    return std::nullopt;
  }
  return mean_;
}

std::optional<double> RateEstimate::secondsLeft() const {
  const std::optional<double> speed = bytesPerSecond();
  if (!speed || done_ >= total_) return std::nullopt;
  return static_cast<double>(total_ - done_) / *speed;
}

std::string rateText(double bytesPerSecond) {
  static const char* const kUnits[] = {"B/s", "KiB/s", "MiB/s", "GiB/s", "TiB/s"};
  double value = bytesPerSecond;
  std::size_t unit = 0;
  // Changes unit at 1000, not 1024, to keep to three digits: 1000 gives "1.0 KiB/s".
  while (value >= 1000 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  if (unit == 0 || value >= 100) {
    std::snprintf(text, sizeof text, "%.0f %s", value, kUnits[unit]);
  } else {
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  }
  return text;
}

std::string timeLeftText(double seconds) {
  const auto whole = static_cast<std::int64_t>(std::llround(seconds));
  char text[48];
  if (whole < 60) {
    // 52 gives 50 and 53 gives 55; 58 and 59 give 60 and fall through to "about 1 min left".
    const std::int64_t rounded = std::max<std::int64_t>(5, (whole + 2) / 5 * 5);
    if (rounded < 60) {
      std::snprintf(text, sizeof text, "about %lld s left", static_cast<long long>(rounded));
      return text;
    }
  }
  // Rounding comes before the choice of unit, so 3580 s reads 1 h 0 min, not 60 min.
  const std::int64_t minutes = std::max<std::int64_t>(1, (whole + 30) / 60);
  if (minutes < 60) {
    std::snprintf(text, sizeof text, "about %lld min left", static_cast<long long>(minutes));
  } else {
    std::snprintf(text, sizeof text, "about %lld h %lld min left",
                  static_cast<long long>(minutes / 60), static_cast<long long>(minutes % 60));
  }
  return text;
}

}  // namespace extract
