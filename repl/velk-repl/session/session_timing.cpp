// %time and %timeit: the session's side of them, which compiles the code
// and runs it; input/timeit.hpp holds what needs no compiler.
#include <algorithm>
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <clang/Interpreter/Interpreter.h>
#include <llvm/ExecutionEngine/Orc/LLJIT.h>
#include <llvm/Support/Error.h>

#include <velk/clock.hpp>
#include <velk/velk.hpp>

#include "clang_fixes/value_printing.hpp"
#include "input/timeit.hpp"
#include "session/diagnostics.hpp"
#include "session/session_impl.hpp"
#include "session/signals.hpp"

namespace velk_repl {

// Times code by running it through the session's own run_code. A single timing hands run_code a
// place for the wall and CPU time, which it fills only when the code ran to its end, so nothing is
// printed after a failure. Repeated timing first compiles each expression into a function taking a
// loop count, then passes callable runners to the timing code, which decides how often to call
// them. A stop travels back through a variable shared by the runners and the final report.
bool Session::Impl::time_once(std::string_view code, Origin where, velk::Formatter& reports) {
  Execute_time took{};
  if (!run_code(code_piece(std::string{code}, where.line), where, reports, &took)) return false;
  std::cout << describe_time(took.wall, took.cpu);
  flush_output();
  return true;
}

bool Session::Impl::time_loops(const Timeit_request& request, Origin where, velk::Formatter& reports) {
  // Each expression compiled once, as a function of the loop count, at the
  // level asked; each repeat is one call of it.
  using Loop = void (*)(unsigned long long);
  const auto compile = [&](std::string_view expression) -> std::optional<Loop> {
    // The counter rises even when compiling fails, so no two loops in a session share a symbol:
    // the first is velk_repl_timeit_1, the next velk_repl_timeit_2.
    const std::string name = "velk_repl_timeit_" + std::to_string(++timeit_count);
    const std::string file = where.file.empty() ? std::string{"%timeit"} : std::string{where.file};
    const Piece piece =
        code_piece(timeit_source(name, expression, file, std::max<std::size_t>(where.line, 1), own_code_file), 1);
    // The empty origin keeps run_code from prepending a line directive; the file and line went
    // into the generated source instead.
    if (!run_code(piece, Origin{}, reports, nullptr, request.optimisation)) return std::nullopt;
    llvm::Expected<llvm::orc::ExecutorAddr> address = interpreter->getSymbolAddress(name);
    if (!address) {
      report(reports, where, "cannot time the expression: " + llvm::toString(address.takeError()));
      return std::nullopt;
    }
    return address->toPtr<Loop>();
  };
  const std::optional<Loop> first = compile(request.expression);
  if (!first) return false;
  std::optional<Loop> second;
  // Both loops are compiled before either is timed, so an error in the second expression costs no
  // measuring.
  if (!request.other.empty() && !(second = compile(request.other))) return false;

  std::optional<Stop> stop;
  const auto runner = [&](Loop loop) -> Loop_runner {
    return [&stop, loop](std::uint64_t loops) -> std::optional<velk::Span> {
      std::optional<velk::Span> took;
      // A flag still set by an earlier Ctrl-C would end this loop after its first pass.
      reset_loop_stop();
      stop = run_stoppable([&] {
        const velk_clock::Fast_counter counter = velk_clock::fast_counter();
        loop(loops);
        took = velk_clock::count(counter);
      });
      // A loop that saw the flag returns normally, with too few passes behind its time, so that
      // time is dropped and recorded as an interruption.
      if (stop || loop_stop_requested() || interrupt_pending()) {
        if (!stop) stop = Stop{Stop::Kind::interrupted, {}};
        return std::nullopt;
      }
      return took;
    };
  };
  const auto stopped = [&] {
    if (stop && stop->kind == Stop::Kind::crashed) return said_stopped(*stop, reports);
    if (stop) {
      flush_output();
      reports.write("velk-repl: interrupted: the timing stopped; the session goes on\n");
    }
    return false;
  };
  // An exception from the timed expression passes through run_stoppable, which clears its stop
  // point and rethrows, and is reported here.
  return reporting_exceptions(where, reports, [&] {
    std::string text;
    if (second) {
      const auto results = time_two(request, runner(*first), runner(*second));
      if (!results) return stopped();
      text = describe(results->first, request.optimisation) + describe(results->second, request.optimisation) +
             describe_comparison(results->first, results->second, request.expression, request.other);
    } else {
      // Qualified because the member function of the same name hides the free one.
      const std::optional<Timeit_result> result = velk_repl::time_loops(request, runner(*first));
      if (!result) return stopped();
      text = describe(*result, request.optimisation);
    }
    flush_output();
    std::cout << text;
    flush_output();
    return true;
  });
}

}  // namespace velk_repl
