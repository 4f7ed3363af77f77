/*
 * Draws the progress line and keeps the terminal tidy around it. Progress reports reach changed(),
 * which feeds the rate, limits redrawing and prints what progressLine() lays out. Stops, finishes
 * and notices go through clearBar(), so that other text does not land on a half-drawn bar.
 */
#include "progress_bar.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "console.h"
#include "messages.h"

namespace cli {

std::string progressLine(const BarFigures& figures, int columns) {
  const std::int64_t size = std::max<std::int64_t>(figures.size, 0);
  const std::int64_t count = std::max<std::int64_t>(figures.count, 0);
  // An empty input counts as complete, which avoids dividing by zero.
  const double part =
      size > 0 ? std::min(1.0, static_cast<double>(figures.done) / static_cast<double>(size)) : 1;
  // A size below 1 KiB in bytes, any other in at most "1023.9 KiB"; at most one stream in
  // every 11 bytes.
  const int doneWidth = size < 1024 ? static_cast<int>(extract::sizeText(size).size()) : 10;
  // For 1100 bytes the count can reach 100, so it gets three columns.
  const int countWidth = static_cast<int>(std::to_string(size / 11).size());
  char figuresText[128];
  std::snprintf(figuresText, sizeof figuresText, " %*s / %s %3d%%  %*lld %s", doneWidth,
                extract::sizeText(figures.done).c_str(), extract::sizeText(size).c_str(),
                static_cast<int>(part * 100), countWidth, static_cast<long long>(count),
                count == 1 ? "image " : "images");
  std::string text = figuresText;
  if (figures.decompressed) {
    char decompressedText[64];
    std::snprintf(decompressedText, sizeof decompressedText, "  %10s decompressed",
                  extract::sizeText(*figures.decompressed).c_str());
    text += decompressedText;
  }
  // The speed as "1023.9 KiB/s" at its widest; the time left as "99:59:59 left".
  const std::string rate = figures.bytesPerSecond ? extract::rateText(*figures.bytesPerSecond) : "";
  const std::string left =
      figures.secondsLeft ? extract::shortTimeLeftText(*figures.secondsLeft) : "";
  char rateText[64];
  // Unknown figures are empty strings padded to the same widths, so this part takes 29 columns at
  // the least, known or not.
  std::snprintf(rateText, sizeof rateText, "  %12s  %13s", rate.c_str(), left.c_str());
  // The line stays one column short of the width, so the terminal never wraps it.
  const int room = columns - 1;
  constexpr int kLeastBar = 5;
  // The 2 is for the brackets. At 80 columns room is 79: a 40-character text leaves 79 - 69 - 2 =
  // 8 for the bar, so the rate is added; a 45-character text leaves 3, so it is dropped and the
  // bar gets 32.
  if (room - static_cast<int>(text.size() + std::strlen(rateText)) - 2 >= kLeastBar) {
    text += rateText;
  }
  const int barWidth = std::min(40, room - static_cast<int>(text.size()) - 2);
  std::string line;
  if (barWidth >= kLeastBar) {
    const int filled = static_cast<int>(part * barWidth);
    line = "[" + std::string(filled, '#') + std::string(barWidth - filled, '.') + "]";
  }
  // On a narrow terminal the text is cut; the max keeps a negative room from becoming a huge
  // length.
  return (line + text).substr(0, static_cast<std::size_t>(std::max(room, 0)));
}

bool ProgressBarHost::stopRequested() { return console::stopSignal() != 0; }

bool ProgressBarHost::stopRequestedOnReader() { return console::stopSignal() != 0; }

// Any count from 0 up makes wasStopped() true, since written_ starts at -1.
void ProgressBarHost::stopped(std::int64_t written) {
  written_ = written;
  clearBar();
}

void ProgressBarHost::finished(std::int64_t count) {
  ProgressHost::finished(count);
  clearBar();
}

void ProgressBarHost::notice(const std::string& text) {
  clearBar();
  std::fprintf(stderr, "%s: %s%s\n", kProgram, label.c_str(), text.c_str());
}

void ProgressBarHost::changed(bool always) {
  if (!showBar_) return;
  const auto time = std::chrono::steady_clock::now();
  // Fed before the redraw limit, so the rate also learns from reports that are not drawn.
  rate_.add(std::chrono::duration<double>(time - start_).count(), done());
  if (!always && time - lastDraw_ < std::chrono::milliseconds(200)) return;
  lastDraw_ = time;
  const BarFigures figures{size(),
                           done(),
                           count(),
                           rate_.bytesPerSecond(),
                           rate_.secondsLeft(size()),
                           lookInside_ ? std::optional(decompressed()) : std::nullopt};
  const std::string line = progressLine(figures, console::columns());
  console::lineOnErrors(true);
  // "\r" returns to the line's start and "\033[K" erases what a longer earlier line left behind.
  std::fprintf(stderr, "\r%s\033[K", line.c_str());
  drawn_ = true;
}

void ProgressBarHost::clearBar() {
  // Writes the escape only over a drawn bar, so repeated calls, such as the destructor's after
  // finished(), print nothing more.
  if (drawn_) std::fputs("\r\033[K", stderr);
  drawn_ = false;
  console::lineOnErrors(false);
}

}  // namespace cli
