// The command line's progress host: the engine's reports of a run (extract/progress_host.h)
// drawn as one line with a bar on a terminal, redrawn in place at most five times a second
// and cleared at the end; the stop signals (console.h) as the run's stop; the run's notices
// on standard error.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "extract/progress_host.h"
#include "extract/progress_rate.h"

namespace cli {

// What the bar shows.
struct BarFigures {
  std::int64_t size = 0;
  std::int64_t done = 0;
  std::int64_t count = 0;
  std::optional<double> bytesPerSecond;  // once steady (extract::ProgressRate)
  std::optional<double> secondsLeft;
  // The bytes decompressed, in a run that looks inside compressed data.
  std::optional<std::int64_t> decompressed;
};

// The bar's line for `figures` on a terminal `columns` wide: "[####....] 1.5 MiB / 3.0 MiB
// 50%  12 images  1.2 MiB/s  0:02 left", with "  4.1 MiB decompressed" after the images
// in a run that looks inside, one column short of the width. Each figure is
// padded to the widest it can grow to in a run of that size, so the line keeps its width
// from the first drawing to the last; the speed and time left have their room (blank until
// known) only where the bar still fits beside them.
std::string progressLine(const BarFigures& figures, int columns);

class ProgressBarHost : public extract::ProgressHost {
 public:
  // Draws the bar on standard error when `showBar`, with the bytes decompressed when
  // `lookInside`.
  explicit ProgressBarHost(bool showBar, bool lookInside = false)
      : showBar_(showBar), lookInside_(lookInside) {}
  ~ProgressBarHost() override { clearBar(); }

  bool stopRequested() override;
  bool stopRequestedOnReader() override;
  void stopped(std::int64_t written) override;
  void finished(std::int64_t count) override;
  // Prints "PROGRAM: LABEL TEXT" on standard error, the bar cleared first.
  void notice(const std::string& text) override;

  bool wasStopped() const { return written_ >= 0; }

  std::string label;  // put before a notice: the input's name and ": " when there are several

 protected:
  void changed(bool always) override;

 private:
  void clearBar();

  bool showBar_;
  bool lookInside_;
  bool drawn_ = false;
  std::int64_t written_ = -1;  // set when the run stopped
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point lastDraw_{};
  extract::ProgressRate rate_;
};

}  // namespace cli
