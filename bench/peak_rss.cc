// Runs a program and reports its wall time, processor time and peak
// resident memory.
//
// usage: peak_rss REPORT_FILE PROGRAM [ARG...]
// The program inherits standard input and output. REPORT_FILE gets one line,
// "<wall seconds> <user and system seconds> <peak RSS in KiB>"; the exit
// status is the program's. The
// clock runs from just before the fork to the moment the program has ended,
// so it holds the program's own work and none of the reader's (the reader is
// another process that only drains the pipe). The program is forked from
// this small process, not from the caller, because the peak a process
// reports includes the memory of whatever it was forked from.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace {

double seconds_of(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
}

double seconds_now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: peak_rss REPORT_FILE PROGRAM [ARG...]\n", stderr);
    return 2;
  }
  const double started = seconds_now();
  const pid_t child = fork();
  if (child == 0) {
    execv(argv[2], argv + 2);
    _exit(127);
  }
  if (child < 0) {
    std::perror("peak_rss: fork");
    return 2;
  }
  int status = 0;
  rusage usage{};
  pid_t waited;
  while ((waited = wait4(child, &status, 0, &usage)) < 0 && errno == EINTR) {
  }
  const double ended = seconds_now();
  if (waited != child) {
    std::perror("peak_rss: wait4");
    return 2;
  }
  std::FILE* report = std::fopen(argv[1], "w");
  if (report == nullptr) {
    std::perror("peak_rss: report file");
    return 2;
  }
  std::fprintf(report, "%.6f %.6f %ld\n", ended - started,
               seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime), usage.ru_maxrss);
  if (std::fclose(report) != 0) {
    std::perror("peak_rss: report file");
    return 2;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
