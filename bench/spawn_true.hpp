// The work that velk time and its peers add their own to: spawn `true` and
// wait for it, with its resource usage, as they do.  The benchmarks run it
// beside the commands to give their overhead.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace velk_bench {

// Spawns `true` and waits for it `times` times; false when it cannot be
// spawned.
inline bool spawn_and_wait_true(std::int64_t times) {
  char name[] = "true";
  char* argv[] = {name, nullptr};
  for (std::int64_t i = 0; i < times; ++i) {
    pid_t pid = 0;
    if (posix_spawnp(&pid, "true", nullptr, nullptr, argv, environ) != 0) return false;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    benchmark::DoNotOptimize(usage.ru_maxrss);
  }
  return true;
}

}  // namespace velk_bench
