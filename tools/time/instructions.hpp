// Counting the user-space instructions a run's process tree retires, for
// --metric instructions: with the kernel's hardware counter where it offers
// one (perf_event_open on velk, inherited by the runs it starts), else by
// running each command under valgrind's callgrind, which counts every
// instruction of every process it traces (slower, and the same from run to
// run within a few hundredths of a percent).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velk_cli {

class Instruction_counter {
 public:
  // The best way this machine offers, or none with `why` saying why not.
  static std::optional<Instruction_counter> open(std::string& why);
  Instruction_counter(Instruction_counter&& other) noexcept;
  Instruction_counter& operator=(Instruction_counter&&) = delete;
  Instruction_counter(const Instruction_counter&) = delete;
  ~Instruction_counter();

  // "perf_event_open (the kernel's counter, inherited by the run's
  // processes)" or "valgrind --tool=callgrind (…)": the method, as a report
  // and a baseline name it.
  [[nodiscard]] const std::string& method() const noexcept { return method_; }
  // "perf_event_open" or "valgrind-callgrind": what a baseline records, and
  // compares.
  [[nodiscard]] const char* id() const noexcept { return perf_fd_ >= 0 ? "perf_event_open" : "valgrind-callgrind"; }
  // The words to start in place of a command's own.
  [[nodiscard]] std::vector<std::string> words(const std::vector<std::string>& command) const;
  // Before a run, and after it: its count (none when it cannot be read).
  void start() noexcept;
  [[nodiscard]] std::optional<std::uint64_t> stop();

 private:
  Instruction_counter() = default;
  std::string method_;
  int perf_fd_ = -1;
  std::string valgrind_;  // its path, with the callgrind method
  std::string dir_;       // where callgrind's files of a run go
};

}  // namespace velk_cli
