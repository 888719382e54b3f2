#pragma once
// CPU time of the calling thread, for figures that other builds on the machine must not inflate.

#include <ctime>
#include <functional>

namespace krt::bench {

inline double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Average CPU seconds of one call, over at least `minimumSeconds`, after a
// few calls that warm caches and the allocator.
inline double AverageCpuSeconds(const std::function<void()>& once, double minimumSeconds, int warmups = 10) {
  for (int i = 0; i < warmups; ++i) once();
  long calls = 0;
  const double start = ThreadCpuSeconds();
  double used = 0;
  do {
    once();
    ++calls;
    used = ThreadCpuSeconds() - start;
  } while (used < minimumSeconds);
  return used / static_cast<double>(calls);
}

}  // namespace krt::bench
