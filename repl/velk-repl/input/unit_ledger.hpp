// The count of a session's units of compiled code, kept as clang's
// interpreter keeps its own (which it does not show): what %undo needs to
// know how many units to take back for the inputs it is asked to.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace velk_repl {

// The interpreter makes a unit for every input it parses, whether it
// compiles or not, and takes back the last ones when asked (Undo).  The
// ledger is told each of those, and where each input typed at the prompt
// began.  Units before keep_so_far() are the session's own (the value
// printer, compiled with the first input that prints a value but no part
// of it): no %undo takes them back.
class Unit_ledger {
 public:
  // A unit parsed, whether it compiled or not.
  void parsed() noexcept { ++units_; }
  // The last unit taken back.
  void taken_back() noexcept;
  [[nodiscard]] std::size_t units() const noexcept { return units_; }

  // The units so far are the session's own.
  void keep_so_far() noexcept { kept_ = units_; }

  // An input typed at the prompt: begin_typed() before it runs, and
  // end_typed() with what begin_typed() answered and whether it ran.  An
  // input that failed compiled nothing of use: it is no input to take back
  // by itself, and its units go with the next input that ran (or with the
  // one before, when that is taken back).
  [[nodiscard]] std::size_t begin_typed() const noexcept { return units_; }
  void end_typed(std::size_t begun, bool ran);

  // Inputs typed that %undo may take back: the last ones, after the
  // session's own units (those before would take them back too).
  [[nodiscard]] std::size_t typed() const noexcept;
  // How many units taking back the last `count` typed inputs takes back:
  // nullopt when fewer were typed.
  [[nodiscard]] std::optional<std::size_t> units_to_undo(std::size_t count) const noexcept;
  // The last `count` typed inputs were taken back (units_to_undo(count)
  // units).
  void undone(std::size_t count) noexcept;

 private:
  std::size_t units_ = 0;
  std::size_t kept_ = 0;
  std::vector<std::size_t> typed_;  // where each typed input's units begin
};

}  // namespace velk_repl
