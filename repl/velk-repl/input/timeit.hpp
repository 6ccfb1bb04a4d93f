// %timeit and %time without the compiler: what they are asked, how many
// loops a repeat runs, and the lines they print.  The session compiles the
// loop and hands over something that runs it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <velk/velk.hpp>

namespace velk_repl {

struct Timeit_request {
  std::uint64_t loops = 0;     // loops in a repeat; 0: chosen by time
  std::uint64_t repeats = 7;
  std::string_view expression;  // what is left after the options
};

// The argument of %timeit: "[-n N] [-r R] EXPRESSION", as "-n 100 -r 3
// f(x)" or "-n100 f(x)".  N and R are at least 1.  Answers the message to
// report when an option is wrong, no expression is left, or the
// expression's brackets, comments or literals do not close within it.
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

// The line %timeit prints, each time per loop rounded up to the
// nanosecond: "1.25μs ± 31ns per loop (mean ± std. dev. of 7 runs, 100000
// loops each; best 1.21μs)", then, when the slowest run per loop took more
// than 4 times the fastest and over 1 μs, a line that says so (a first run
// that fills a cache, say).  The deviation is the runs' population one.
[[nodiscard]] std::string describe(const Timeit_result& result);

struct Cpu_time {
  velk::Span user;
  velk::Span system;
};

// What %time prints: "CPU times: user 1.2ms, sys 0ns, total 1.2ms" and
// "Wall time: 1.31ms", a line each.
[[nodiscard]] std::string describe_time(velk::Span wall, Cpu_time cpu);

}  // namespace velk_repl
