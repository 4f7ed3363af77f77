// pairs PAIRS PREP_A PREP_B -- A... -- B...: runs command A and command B one after the other
// PAIRS times, each after its shell command PREP (for example emptying an output folder or
// dropping the page cache; "" for none), and prints the median of the pairs' ratios A / B,
// the median wall times of A and of B in seconds, and A's largest peak resident memory in
// KiB: "1.043 0.181234 0.173712 10240". Alternating the two puts both under the same load
// of the machine, which a best time of each measured apart does not. The commands' standard
// output is discarded; either failing ends the measurement with status 1. Every other pair
// runs B first.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Timed {
  double seconds;
  long peakKiB;
};

// Runs `prep`, then times `command`; false when either fails.
bool run(const std::string& prep, char** command, Timed& timed) {
  if (!prep.empty() && std::system(prep.c_str()) != 0) return false;
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    execvp(command[0], command);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  timed.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  timed.peakKiB = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "pairs: %s failed\n", command[0]);
    return false;
  }
  return true;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> a;
  std::vector<char*> b;
  int separators = 0;
  for (int i = 5; i < argc; ++i) {
    if (std::string(argv[i]) == "--" && separators == 0) {
      ++separators;
      continue;
    }
    (separators == 0 ? a : b).push_back(argv[i]);
  }
  const int pairs = argc > 1 ? std::atoi(argv[1]) : 0;
  if (argc < 5 || std::string(argv[4]) != "--" || separators != 1 || a.empty() || b.empty() ||
      pairs < 1) {
    std::fprintf(stderr, "usage: pairs PAIRS PREP_A PREP_B -- A... -- B...\n");
    return 2;
  }
  a.push_back(nullptr);
  b.push_back(nullptr);
  std::vector<double> ratios;
  std::vector<double> timesA;
  std::vector<double> timesB;
  long peak = 0;
  for (int i = 0; i < pairs; ++i) {
    Timed ta{};
    Timed tb{};
    // Every other pair runs B first, so that neither command always comes after the other.
    const bool ok = i % 2 == 0 ? run(argv[2], a.data(), ta) && run(argv[3], b.data(), tb)
                               : run(argv[3], b.data(), tb) && run(argv[2], a.data(), ta);
    if (!ok) return 1;
    ratios.push_back(ta.seconds / tb.seconds);
    timesA.push_back(ta.seconds);
    timesB.push_back(tb.seconds);
    peak = std::max(peak, ta.peakKiB);
  }
  std::printf("%.3f %.6f %.6f %ld\n", median(ratios), median(timesA), median(timesB), peak);
}
