// The speed of a run and the time it has left, from how many of its bytes it has read, for a
// display that shows them beside its bar ("12.3 MiB/s, about 1 min left"). It knows no clock:
// the display hands it the time of each reading, so a test can feed it a run of known speed.
//
// The speed is smoothed over the last few seconds (an exponential mean of the speeds of
// intervals of at least a quarter of a second, weighted by their length, with a time
// constant of three seconds), so that one slow piece does not swing it. It says nothing
// rather than a wild guess: nothing until a second of the run has been seen, nothing while
// no byte is read (a stall), and nothing once the run is at its end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace extract {

class RateEstimate {
 public:
  // Forgets every reading, for a new run.
  void reset();
  // Notes that `done` of `total` bytes had been read at `seconds`, by any clock that only
  // goes forward (the same for every call since the last reset). A reading earlier than
  // the one before, or with fewer bytes, starts the estimate again from it.
  void add(std::int64_t done, std::int64_t total, double seconds);

  // The smoothed speed in bytes a second, once steady; nothing before, or in a stall.
  std::optional<double> bytesPerSecond() const;
  // The seconds left at that speed for the bytes not yet read; nothing where there is no
  // speed, or nothing left.
  std::optional<double> secondsLeft() const;

 private:
  static constexpr double kInterval = 0.25;  // s: the shortest interval measured
  static constexpr double kSteady = 1.0;     // s: seen before anything is said
  static constexpr double kTimeConstant = 3.0;

  bool started_ = false;
  double firstSeconds_ = 0;
  double lastSeconds_ = 0;  // of the interval under way
  std::int64_t lastDone_ = 0;
  std::int64_t done_ = 0;
  std::int64_t total_ = 0;
  double mean_ = 0;  // bytes a second
  bool measured_ = false;
  bool stalled_ = false;  // the last interval read nothing
};

// "12.3 MiB/s", "850 KiB/s", "1.2 GiB/s": a speed in binary units, three digits at most.
std::string rateText(double bytesPerSecond);
// "about 45 s left", "about 1 min left", "about 2 h 5 min left": the time rounded as a
// person would say it (to 5 s under a minute, to the minute under an hour).
std::string timeLeftText(double seconds);

}  // namespace extract
