// resource-delver-cli: the extraction engine for scripts and headless machines.
//
// Exit codes: 0 after a complete run ("N PNG Files extracted." on stdout), 1 when the run
// failed (the error on stderr), 2 on bad usage.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

#include "failure.h"
#include "naming.h"
#include "scanner.h"

namespace {

constexpr const char* kProgram = "resource-delver-cli";

// Reports a run on a terminal: a bar with bytes done, percent and images found, redrawn at
// most five times a second and cleared at the end.
class CliHost final : public extract::ScanHost {
 public:
  CliHost(extract::NamingOptions naming, bool showBar)
      : naming_(std::move(naming)), showBar_(showBar) {}
  ~CliHost() override { clearBar(); }

  void sizeKnown(std::int64_t size) override { size_ = size; }
  void countReset() override {
    count_ = 0;
    draw(true);
  }
  void streamFound(std::int64_t count) override { count_ = count; }
  std::string nameFor(std::int64_t count) override { return extract::nameFor(naming_, count); }
  void streamWritten(std::int64_t endMarker) override {
    done_ = endMarker;
    draw(false);
  }
  void finished(std::int64_t count) override {
    count_ = count;
    done_ = size_;
    draw(true);
    clearBar();
  }

 private:
  void draw(bool now) {
    if (!showBar_) return;
    const auto time = std::chrono::steady_clock::now();
    if (!now && time - lastDraw_ < std::chrono::milliseconds(200)) return;
    lastDraw_ = time;
    constexpr int kWidth = 30;
    const double part = size_ > 0 ? static_cast<double>(done_) / static_cast<double>(size_) : 1;
    const int filled = static_cast<int>(part * kWidth);
    std::fprintf(stderr, "\r[%s%s] %lld/%lld bytes %3d%%  %lld images",
                 std::string(filled, '#').c_str(), std::string(kWidth - filled, '.').c_str(),
                 static_cast<long long>(done_), static_cast<long long>(size_),
                 static_cast<int>(part * 100), static_cast<long long>(count_));
    drawn_ = true;
  }

  void clearBar() {
    if (drawn_) std::fputs("\r\033[K", stderr);
    drawn_ = false;
  }

  extract::NamingOptions naming_;
  bool showBar_;
  bool drawn_ = false;
  std::int64_t size_ = 0;
  std::int64_t done_ = 0;
  std::int64_t count_ = 0;
  std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Copies every PNG stream embedded in FILE, byte for byte, into numbered files.",
               kProgram};
  std::string input;
  std::string outputFolder;
  std::string prefix;
  int digits = 6;
  bool quiet = false;
  app.add_option("FILE", input, "The file to search")->required();
  app.add_option("-o", outputFolder, "Write the files into DIR (default: beside FILE)")
      ->option_text("DIR")
      ->check(CLI::ExistingDirectory);
  auto* prefixOption =
      app.add_option("--prefix", prefix, "Put TEXT in front of every name")->option_text("TEXT");
  auto* digitsOption = app.add_option("--digits", digits, "Zero-pad numbers to N digits (6)")
                           ->option_text("N")
                           ->check(CLI::Range(1, 8));
  bool noFixedLength = false;
  app.add_flag("--no-fixed-length", noFixedLength, "Do not pad numbers")->excludes(digitsOption);
  app.add_flag("-q", quiet, "Show no progress bar");
  app.set_version_flag("--version", "0.95");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << kProgram << ": " << e.what() << "\n" << app.help();
    return 2;
  }

  extract::NamingOptions naming;
  naming.prefixEnabled = prefixOption->count() > 0;
  naming.prefix = prefix;
  naming.fixedLength = !noFixedLength;
  naming.digits = digits;
  if (!app.get_option("-o")->count()) outputFolder = extract::folderOf(input);

  try {
    std::int64_t count = 0;
    {
      CliHost host(naming, !quiet && ::isatty(STDERR_FILENO));
      count = extract::scan(extract::posixFileLayer(), input, outputFolder, host);
    }
    std::cout << count << " PNG Files extracted." << std::endl;
    return 0;
  } catch (const extract::Failure& failure) {
    std::cerr << kProgram << ": " << extract::withFullStop(failure.text()) << std::endl;
    return 1;
  }
}
