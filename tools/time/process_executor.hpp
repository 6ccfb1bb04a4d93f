// The executor of real processes: each command's run and its helpers
// (--prepare, --setup, --cleanup) prepared once, so that a run costs the
// spawn and the wait alone.  It needs an Interrupts alive to wake its waits.
#pragma once

#include "instructions.hpp"
#include "report.hpp"
#include "runner.hpp"
#include "scheduler.hpp"

#include <velk/clock.hpp>

#include <memory>
#include <vector>

namespace velk_cli {

class Process_executor final : public Executor {
 public:
  // `output`: where each group of words' output goes.  The helpers' goes
  // to velk's terminal with the commands', and to /dev/null otherwise.
  // With `instructions`, each measured run is counted by it (and, with
  // valgrind, run under it).
  // `input`: each measured run's standard input (--input), "" for velk's.
  Process_executor(const std::vector<Measured>& commands, const std::vector<Output_policy>& output,
                   Instruction_counter* instructions = nullptr, const std::string& input = "");

  Outcome run(std::size_t command, Role role, std::optional<std::uint64_t> limit, bool limit_is_deadline) override;
  std::uint64_t elapsed() override;
  int interrupted() override { return Interrupts::caught(); }

 private:
  struct Runnable {
    std::unique_ptr<Command> command, prepare, conclude, setup, cleanup;
  };
  velk_clock::Counter start_;
  std::vector<Runnable> runnables_;
  std::unique_ptr<Command> bare_shell_;
  Instruction_counter* instructions_;
};

}  // namespace velk_cli
