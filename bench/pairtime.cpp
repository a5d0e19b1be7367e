// Times two commands side by side, A B A B ..., after a warm-up of each, and prints the median
// wall time of each, the median of the pairwise ratios A/B and each one's peak resident memory.
// Usage: pairtime [-n RUNS] COMMAND_A... --vs COMMAND_B...
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Sample {
  double seconds = 0;
  long peakKiB = 0;
  // The exit code, or -1 when the command did not exit by itself (a signal ended it); main counts
  // anything but 0 as a failure.
  int status = 0;
};

// Forks and executes argv with its output discarded, then waits for it. The time runs from before
// the fork until the child is reaped, so process start-up counts too. argv must end with a null
// pointer, as execvp requires.
Sample RunOnce(const std::vector<char*>& argv) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::execvp(argv[0], argv.data());
    // Reached only when execvp fails; _Exit ends the child without running the exit handlers it
    // shares with the parent.
    std::_Exit(127);
  }
  int status = 0;
  // wait4 fills in this one child's usage; RUSAGE_CHILDREN would give the largest peak of all
  // children so far, mixing A with B.
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  const auto end = std::chrono::steady_clock::now();
  return {std::chrono::duration<double>(end - start).count(), usage.ru_maxrss,
          WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Sorts its own copy, so the caller's order stays. Needs at least one value; of four, it averages
// values[1] and values[2].
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 11;
  int first = 1;
  if (argc > 2 && std::strcmp(argv[1], "-n") == 0) {
    // atoi gives 0 for text that is no number; the minimum of 1 keeps Median from getting an empty
    // vector.
    runs = std::max(1, std::atoi(argv[2]));
    first = 3;
  }
  std::vector<char*> a, b;
  bool inB = false;
  for (int i = first; i < argc; ++i) {
    if (std::strcmp(argv[i], "--vs") == 0) {
      inB = true;
      continue;
    }
    (inB ? b : a).push_back(argv[i]);
  }
  if (a.empty() || b.empty()) {
    std::fprintf(stderr, "usage: pairtime [-n RUNS] COMMAND_A... --vs COMMAND_B...\n");
    return 1;
  }
  // Added after the check for empty commands, which the terminator would otherwise defeat.
  a.push_back(nullptr);
  b.push_back(nullptr);
  RunOnce(a);
  RunOnce(b);
  std::vector<double> timesA, timesB, ratios;
  long peakA = 0, peakB = 0;
  int failures = 0;
  for (int i = 0; i < runs; ++i) {
    const Sample sa = RunOnce(a);
    const Sample sb = RunOnce(b);
    failures += (sa.status != 0) + (sb.status != 0);
    timesA.push_back(sa.seconds);
    timesB.push_back(sb.seconds);
    // Dividing within a pair cancels slow drift of the machine: 2 s / 1 s and later 4 s / 2 s both
    // give 2.
    ratios.push_back(sa.seconds / sb.seconds);
    peakA = std::max(peakA, sa.peakKiB);
    peakB = std::max(peakB, sb.peakKiB);
  }
  std::printf("%.4f\t%.4f\t%.3f\t%.1f\t%.1f%s\n", Median(timesA), Median(timesB), Median(ratios),
              peakA / 1024.0, peakB / 1024.0, failures ? "\t(a command failed)" : "");
  return failures ? 2 : 0;
}
