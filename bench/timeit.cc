// timeit RUNS PREP -- COMMAND...: runs COMMAND RUNS times, each after the shell command PREP
// (for example emptying an output folder; "" for none), and prints the fastest wall time in
// seconds and the largest peak resident memory in KiB: "0.123456 10240". The command's
// standard output is discarded.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc < 5 || std::string(argv[3]) != "--") {
    std::fprintf(stderr, "usage: timeit RUNS PREP -- COMMAND...\n");
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  const std::string prep = argv[2];
  double best = 1e30;
  long peak = 0;
  for (int i = 0; i < runs; ++i) {
    if (!prep.empty() && std::system(prep.c_str()) != 0) return 1;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
      // What the command prints is not part of the measurement.
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      execvp(argv[4], argv + 4);
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "timeit: %s failed\n", argv[4]);
      return 1;
    }
    best = std::min(best, seconds);
    peak = std::max(peak, usage.ru_maxrss);
  }
  std::printf("%.6f %ld\n", best, peak);
}
