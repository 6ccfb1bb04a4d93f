// %timeit and %time without the compiler: what they are asked, how many
// loops a repeat runs, and the lines they print.  The session compiles the
// loop and hands over something that runs it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <velk/velk.hpp>

namespace velk_repl {

struct Timeit_request {
  std::uint64_t loops = 0;     // loops in a repeat; 0: chosen by time
  std::uint64_t repeats = 7;
  int optimisation = 2;         // the loop compiled at -O0, -O1 or -O2
  std::string_view expression;  // what is left after the options
  // With "EXPRESSION %% OTHER": the other expression, timed in turns with
  // the first and compared with it; empty otherwise.
  std::string_view other;
};

// The argument of %timeit: "[-n N] [-r R] [-O0|-O1|-O2] EXPRESSION [%%
// OTHER]", as "-n 100 -r 3 f(x)", "-n100 -O0 f(x)" or "f(x) %% g(x)".  N
// and R are at least 1.  Answers the message to report when an option is
// wrong, no expression is left, or an expression's brackets, comments or
// literals do not close within it.
[[nodiscard]] std::variant<Timeit_request, std::string> parse_timeit(std::string_view argument);

// The definition that %timeit compiles: an extern "C" function `name` of
// a loop count, which evaluates `expression` that many times in a loop,
// each value kept from the optimiser, and returns early once
// velk_repl_stop_loops is set (Ctrl-C).  Text that ends with ';' is run as
// statements.  The compiler's diagnostics place the expression at `line`
// of `file`; the rest is in `own_file`, which the loop's reports leave out.
[[nodiscard]] std::string timeit_source(std::string_view name, std::string_view expression, std::string_view file,
                                        std::size_t line, std::string_view own_file);

// Runs `loops` passes of the expression and answers how long they took,
// or nullopt when they were stopped (Ctrl-C, an exception).
using Loop_runner = std::function<std::optional<velk::Span>(std::uint64_t loops)>;

struct Timeit_result {
  std::uint64_t loops = 0;       // in each repeat
  std::vector<velk::Span> runs;  // each repeat's whole time, in order
};

// Times the expression: without a loop count, tries 1, 2, 5, 10, 20, 50 ...
// loops (at most 10^10) until one repeat takes at least `least` (the
// repeat that reached it is not one of the results), then runs the
// repeats.  Answers nullopt as soon as `run` does.
[[nodiscard]] std::optional<Timeit_result> time_loops(const Timeit_request& request, const Loop_runner& run,
                                                      velk::Span least = velk::Span{200'000'000});

// Times two expressions for "%timeit A %% B": each repeat runs the first's
// loop, then the second's, both with the same loop count (the smaller of
// the two that time would choose, unless asked).  Answers nullopt as soon
// as either runner does.
[[nodiscard]] std::optional<std::pair<Timeit_result, Timeit_result>> time_two(
    const Timeit_request& request, const Loop_runner& first, const Loop_runner& second,
    velk::Span least = velk::Span{200'000'000});

// A time per loop: `total` over `loops` (0 read as 1), exactly, written
// with at most three significant digits and rounded up, so that it never
// reads less than the loops took: "0ns", "0.342ns" and "0.001ns" (the
// least above zero) below 1 ns, "1.01ns", "3.85ns", "12.4ns" and "99.9ns"
// below 100 ns, and velk's printer from there on ("100ns", "1.25μs").
//   per_loop_text(velk::Span{1999}, 1000) == "2ns"   (1.999 ns)
[[nodiscard]] std::string per_loop_text(velk::Span total, std::uint64_t loops);

// The line %timeit prints, each figure per loop as per_loop_text writes
// it: "1.25μs ± 31ns per loop (-O2, mean ± std. dev. of 7 runs, 100000
// loops each; best 1.21μs)", then, when the slowest run per loop took more
// than 4 times the fastest and over 1 μs, a line that says so (a first run
// that fills a cache, say).  The figures are velk::summarize's of the
// runs' whole times, the deviation the runs' population one, each then
// divided by the loops.
[[nodiscard]] std::string describe(const Timeit_result& result, int optimisation);

// The line that compares two expressions' runs (velk::compare_series):
// "'f(x)' takes 1.52 times as long as 'g(x)' (95% interval 1.48 to 1.57;
// rank test p = 0.0006): they differ.", "... they cannot be told apart.",
// or that the runs are too few to tell.
[[nodiscard]] std::string describe_comparison(const Timeit_result& first, const Timeit_result& second,
                                              std::string_view first_text, std::string_view second_text);

struct Cpu_time {
  velk::Span user;
  velk::Span system;
};

// What %time prints: "CPU times: user 1.2ms, sys 0ns, total 1.2ms" and
// "Wall time: 1.31ms (running its -O0 code, not compiling it)", a line each:
// the input's run as the session compiles it.
[[nodiscard]] std::string describe_time(velk::Span wall, Cpu_time cpu);

}  // namespace velk_repl
