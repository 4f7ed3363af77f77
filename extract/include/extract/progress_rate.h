// The speed of a run and the time it has left, from the bytes it has done at known moments,
// for a display of its progress (the command line's bar, the window's). The speed is
// smoothed over a few seconds, so that a burst of the disk's cache or a pause does not throw
// it about, and is given only once the run is steady (a second or more of samples); a time
// left is given only where it is no wild guess. No clock is read here: the caller gives the
// moments, so that a test can give its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace extract {

class ProgressRate {
 public:
  // Notes that `done` bytes were done at `seconds` (on any clock that does not go back).
  // Samples closer than a fifth of a second to the last one kept are passed over.
  void add(double seconds, std::int64_t done);

  // Bytes a second, smoothed; nothing until a second has passed since the first sample, or
  // while nothing moves.
  std::optional<double> bytesPerSecond() const;
  // The seconds left until `total` bytes are done at that speed; nothing when there is no
  // speed yet, or when the answer would be more than 100 hours.
  std::optional<double> secondsLeft(std::int64_t total) const;

 private:
  bool started_ = false;
  double first_ = 0;
  double last_ = 0;
  std::int64_t lastDone_ = 0;
  double smoothed_ = -1;  // bytes a second; -1 before the second sample
};

// `bytes` in the largest binary unit that keeps it at least 1, with one decimal: "512 B",
// "1.5 KiB", "3.0 GiB".
std::string sizeText(std::int64_t bytes);
// A speed as sizeText gives its bytes, a second: "12.3 MiB/s".
std::string rateText(double bytesPerSecond);
// A time left in words, rounded as a person would say it: "about 5 s left", "about 40 s
// left", "about 12 min left", "about 2 h 5 min left".
std::string timeLeftText(double seconds);
// The same, short, for a line of a terminal: "0:05 left", "12:30 left", "2:05:00 left".
std::string shortTimeLeftText(double seconds);

}  // namespace extract
