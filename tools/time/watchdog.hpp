// What outlives velk when velk itself is killed (SIGKILL, the OOM killer):
// a small process forked once, before the first run, that waits for
// velk's end and then ends the run left running (its whole process group)
// and removes the temporary files velk left.  velk tells it what to do
// through a page of shared memory, so that a run costs one store.
#pragma once

#include <cstddef>
#include <string>

#include <sys/types.h>

namespace velk_cli {

class Watchdog {
 public:
  // Forks the watchdog, once for the process; false (nothing watched
  // then) when the system refuses it.
  static bool start() noexcept;
  // The process group of the run now under way, or 0 when none is.
  static void running(pid_t group) noexcept;
  // A temporary file to remove should velk die: its slot, or -1 when every
  // slot is taken or the path is too long (the file then is only removed
  // by a later run, see remove_stale_temporaries).
  static int keep(const std::string& path) noexcept;
  // The file of that slot is gone (renamed into place or removed).
  static void forget(int slot) noexcept;

  // How long the watchdog gives a run between SIGTERM and SIGKILL.
  static constexpr long grace_ms = 500;
  static constexpr std::size_t slots = 16;
  static constexpr std::size_t longest_path = 4095;
};

}  // namespace velk_cli
