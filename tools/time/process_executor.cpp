/*
 * Turns each planned command and its helper scripts into Command objects once, at construction,
 * and then runs the one that a command index and a role select. A measured run may be wrapped by
 * an instruction counter, whose count is put into the outcome. The elapsed time is counted from
 * construction.
 */
#include "process_executor.hpp"

#include "plan.hpp"

#include <velk/velk.hpp>

namespace velk_cli {

Process_executor::Process_executor(const std::vector<Measured>& commands, const std::vector<Output_policy>& output,
                                   Instruction_counter* instructions, const std::string& input)
    : start_{velk_clock::counter()}, instructions_{instructions} {
  for (const Measured& m : commands) {
    const Output_policy& policy = output.at(m.command.group);
    const Output_policy helpers = policy.where == Output_policy::Where::inherit ? policy : Output_policy{};
    // An empty script gives a null pointer, and run() does not test for one, so a role must be
    // asked for only where the command has that script.
    const auto shell = [&](const std::string& script) {
      return script.empty() ? nullptr
                            : std::make_unique<Command>(std::vector<std::string>{shell_path, "-c", script}, helpers);
    };
    Runnable x;
    x.command = std::make_unique<Command>(instructions ? instructions->words(m.command.words) : m.command.words, policy,
                                          input);
    x.prepare = shell(m.command.prepare);
    x.conclude = shell(m.command.conclude);
    x.setup = shell(m.command.setup);
    x.cleanup = shell(m.command.cleanup);
    runnables_.push_back(std::move(x));
  }
}

Outcome Process_executor::run(std::size_t command, Role role, std::optional<std::uint64_t> limit,
                              bool limit_is_deadline) {
  Runnable& x = runnables_.at(command);
  switch (role) {
    case Role::measured: {
      if (!instructions_) return x.command->run(limit, limit_is_deadline);
      instructions_->start();
      Outcome o = x.command->run(limit, limit_is_deadline);
      // Stopped before the outcome is looked at, so the counter does not stay started after a run
      // that did not end normally. A count that could not be had is recorded as 0.
      const auto n = instructions_->stop();
      if (o.kind == Outcome::Kind::ended) o.run.instructions = n.value_or(0);
      return o;
    }
    case Role::prepare:
      return x.prepare->run(limit, limit_is_deadline);
    case Role::conclude:
      return x.conclude->run(limit, limit_is_deadline);
    case Role::setup:
      return x.setup->run(limit, limit_is_deadline);
    case Role::cleanup:
      return x.cleanup->run(limit, limit_is_deadline, true);
    case Role::shell:
      break;
  }
  // Made at the first request and then kept: a shell with an empty script, shared by all commands
  // and not counted by instructions_.
  if (!bare_shell_) {
    bare_shell_ = std::make_unique<Command>(std::vector<std::string>{shell_path, "-c", ""}, Output_policy{});
  }
  return bare_shell_->run(limit, limit_is_deadline);
}

std::uint64_t Process_executor::elapsed() { return velk::Span::to_uint64_ns(velk_clock::count(start_)); }

}  // namespace velk_cli
