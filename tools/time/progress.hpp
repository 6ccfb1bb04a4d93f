// velk time's progress line: "run 12/50, 1.24s left" on standard error,
// rewritten in place, while a series that takes more than about a second
// runs on a terminal; never on a pipe or a file.
#pragma once

#include <velk/clock.hpp>

#include <cstddef>
#include <cstdint>

namespace velk_cli {

class Progress {
 public:
  Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  ~Progress() { clear(); }

  // After `done` of `total` runs, the first `warmup` of them unmeasured.  A
  // total of 0 is not known yet: nothing is drawn.
  void update(std::uint64_t done, std::uint64_t total, std::uint64_t warmup);

  // Takes the line away, so that other text can be written.
  void clear();

 private:
  bool on_;
  velk_clock::Counter start_;
  bool drawn_ = false;
  std::uint64_t last_draw_ = 0;
  std::size_t width_ = 0;
};

}  // namespace velk_cli
