#include "input/timeit.hpp"

#include "input/input.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <system_error>
#include <utility>

#include <velk/statistics.hpp>

namespace velk_repl {

namespace {

// Bounds that keep repeats * loops, and each run's time in nanoseconds
// times the repeats, well inside 64 bits.
constexpr std::uint64_t most_loops = 1'000'000'000'000;
constexpr std::uint64_t most_repeats = 1000;
// Where the loop count chosen by time stops growing.
constexpr std::uint64_t most_chosen_loops = 10'000'000'000;
// Up to this many loops, a time below 100 ns a loop is worked out in
// picoseconds without passing 64 bits (under 10^5 ps a loop, times this).
constexpr std::uint64_t most_loops_in_picoseconds = 100'000'000'000'000;

// a / b rounded up.
constexpr std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) noexcept { return a / b + (a % b != 0 ? 1 : 0); }

std::string plural(std::uint64_t n, std::string_view word) {
  return std::to_string(n) + " " + std::string{word} + (n == 1 ? "" : "s");
}

}  // namespace

std::variant<Timeit_request, std::string> parse_timeit(std::string_view argument) {
  Timeit_request request;
  std::string_view rest = trim(argument);
  while (rest.size() >= 2 && rest[0] == '-' && (rest[1] == 'n' || rest[1] == 'r' || rest[1] == 'O' || rest[1] == '-')) {
    if (rest[1] == 'O') {
      // -O0, -O1, -O2; "-Other" is an expression.
      if (rest.size() < 3 || rest[2] < '0' || rest[2] > '9') break;
      const std::size_t end = std::min(rest.find_first_of(blanks), rest.size());
      if (end != 3 || rest[2] > '2') {
        return "%timeit -O takes 0, 1 or 2, not " + std::string{rest.substr(2, end - 2)};
      }
      request.optimisation = rest[2] - '0';
      rest = trim_front(rest.substr(3));
      continue;
    }
    if (rest[1] == '-') {
      // "--" ends the options, so that an expression may start with "-n".
      if (rest.size() > 2 && rest.find_first_of(blanks) != 2) break;
      rest = trim_front(rest.substr(2));
      break;
    }
    const bool loops = rest[1] == 'n';
    const std::string_view option = loops ? "-n" : "-r";
    const std::string_view what = loops ? "a number of loops" : "a number of repeats";
    std::string_view value = rest.substr(2);
    if (!value.empty() && value.find_first_of(blanks) != 0 && (value[0] < '0' || value[0] > '9')) break;  // "-x"
    value = trim_front(value);
    const std::size_t end = std::min(value.find_first_of(blanks), value.size());
    std::uint64_t n = 0;
    const auto [stop, error] = std::from_chars(value.data(), value.data() + end, n);
    const std::uint64_t most = loops ? most_loops : most_repeats;
    if (end == 0 || error != std::errc{} || stop != value.data() + end || n == 0 || n > most) {
      return "%timeit " + std::string{option} + " takes " + std::string{what} + " from 1 to " + std::to_string(most) +
             (end == 0 ? std::string{} : ", not " + std::string{value.substr(0, end)});
    }
    (loops ? request.loops : request.repeats) = n;
    rest = trim_front(value.substr(end));
  }
  if (rest.empty()) return std::string{"%timeit needs an expression to time"};
  // "%%" outside brackets, comments and literals, where C++ has none,
  // parts two expressions to compare.
  for (std::size_t at = rest.find("%%"); at != std::string_view::npos; at = rest.find("%%", at + 1)) {
    Scanner before;
    before.read(rest.substr(0, at));
    if (!before.at_top()) continue;
    request.other = trim(rest.substr(at + 2));
    rest = trim(rest.substr(0, at));
    if (rest.empty() || request.other.empty()) return std::string{"%timeit needs an expression on each side of %%"};
    break;
  }
  // Each expression goes inside a function of the loop's own: one that
  // closes more brackets than it opens, or leaves one open, would reach
  // into that function's text, and the compiler's errors would be about it.
  for (const std::string_view expression : {rest, request.other}) {
    Scanner scanner;
    scanner.read(expression);
    if (scanner.open() || scanner.unmatched() > 0) {
      return "%timeit takes an expression whose brackets, comments and literals close within it, not " +
             std::string{expression};
    }
  }
  request.expression = rest;
  return request;
}

namespace {

// 1, 2, 5, 10, 20, 50 ... loops until one repeat takes `least`: a repeat
// then takes from `least` to 2.5 times it, where powers of ten alone would
// take up to ten times.
std::optional<std::uint64_t> choose_loops(const Loop_runner& run, velk::Span least) {
  for (std::uint64_t decade = 1;; decade *= 10) {
    for (const std::uint64_t step : {std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{5}}) {
      const std::uint64_t loops = decade * step;
      const std::optional<velk::Span> took = run(loops);
      if (!took) return std::nullopt;
      if (*took >= least || loops >= most_chosen_loops) return loops;
    }
  }
}

}  // namespace

std::string timeit_source(std::string_view name, std::string_view expression, std::string_view file,
                          std::size_t line, std::string_view own_file) {
  const std::string_view trimmed = trim(expression);
  const bool statements = trimmed.ends_with(';');
  std::string text = "extern \"C\" bool velk_repl_stop_loops;\n";
  text += "extern \"C\" void " + std::string{name} + "(unsigned long long velk_repl_loops) {\n";
  // The lambda keeps the user's text apart; the loop is a generic lambda so
  // that a void expression's branch that keeps a value is never compiled.
  text += statements ? "  auto velk_repl_pass = [&]() {\n" : "  auto velk_repl_pass = [&]() -> decltype(auto) { return\n";
  text += line_directive(line, file);
  text += trimmed;
  text += '\n';
  text += line_directive(1, own_file);
  text += statements ? "  };\n" : "  ;};\n";
  text +=
      "  [&](auto& velk_repl_run) {\n"
      "    for (unsigned long long velk_repl_i = 0; velk_repl_i < velk_repl_loops; ++velk_repl_i) {\n"
      "      if constexpr (__is_same(decltype(velk_repl_run()), void)) {\n"
      "        velk_repl_run();\n"
      "      } else {\n"
      "        auto&& velk_repl_value = velk_repl_run();\n"
      "        asm volatile(\"\" : : \"r,m\"(velk_repl_value) : \"memory\");\n"
      "      }\n"
      "      if (__atomic_load_n(&velk_repl_stop_loops, __ATOMIC_RELAXED)) return;\n"
      "    }\n"
      "  }(velk_repl_pass);\n"
      "}\n;";
  return text;
}

std::optional<Timeit_result> time_loops(const Timeit_request& request, const Loop_runner& run, velk::Span least) {
  Timeit_result result;
  if (request.loops != 0) {
    result.loops = request.loops;
  } else if (const std::optional<std::uint64_t> chosen = choose_loops(run, least)) {
    result.loops = *chosen;
  } else {
    return std::nullopt;
  }
  for (std::uint64_t i = 0; i < request.repeats; ++i) {
    const std::optional<velk::Span> took = run(result.loops);
    if (!took) return std::nullopt;
    result.runs.push_back(*took);
  }
  return result;
}

std::optional<std::pair<Timeit_result, Timeit_result>> time_two(const Timeit_request& request, const Loop_runner& first,
                                                                 const Loop_runner& second, velk::Span least) {
  // One loop count for both, so that their runs compare as they are: the
  // smaller of the two that time would choose (the slower's).
  std::uint64_t loops = request.loops;
  if (loops == 0) {
    const std::optional<std::uint64_t> a = choose_loops(first, least);
    if (!a) return std::nullopt;
    const std::optional<std::uint64_t> b = choose_loops(second, least);
    if (!b) return std::nullopt;
    loops = std::min(*a, *b);
  }
  std::pair<Timeit_result, Timeit_result> results{{loops, {}}, {loops, {}}};
  // In turns, so that what the machine does meanwhile falls on both.
  for (std::uint64_t i = 0; i < request.repeats; ++i) {
    for (auto [run, into] : {std::pair{&first, &results.first}, std::pair{&second, &results.second}}) {
      const std::optional<velk::Span> took = (*run)(loops);
      if (!took) return std::nullopt;
      into->runs.push_back(*took);
    }
  }
  return results;
}

std::string per_loop_text(velk::Span total, std::uint64_t loops) {
  loops = std::max<std::uint64_t>(loops, 1);
  const std::uint64_t ns = velk::to_uint64_ns(total);
  // From 100 ns a loop, whole nanoseconds hold three digits: the printer's.
  if (ns / loops >= 100 || loops > most_loops_in_picoseconds) return velk::to_string(velk::Span{ceil_div(ns, loops)});
  // Below it, the picoseconds a loop, rounded up to three significant
  // digits; then the library writes them, as though nanoseconds, in
  // microseconds: its digits are ours in nanoseconds.
  std::uint64_t step = 1;
  int decimals = 3;
  const std::uint64_t ps = ceil_div(ns * 1000, loops);
  while (ceil_div(ps, step) >= 1000) {
    step *= 10;
    --decimals;
  }
  const std::uint64_t rounded = ceil_div(ps, step) * step;
  if (rounded >= 100'000) return velk::to_string(velk::Span{ceil_div(ns, loops)});  // 99.95 ns and up: "100ns"
  std::string text{velk::render_in(velk::Span{rounded}, velk::Unit::us, decimals, velk::Style::raw).view()};
  // The printer's way with a fraction: no trailing zeros ("1ns", "2.5ns").
  if (text.find('.') != std::string::npos) {
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
  }
  return text + "ns";
}

std::string describe(const Timeit_result& result, int optimisation) {
  const std::uint64_t loops = std::max<std::uint64_t>(result.loops, 1);
  const std::uint64_t repeats = result.runs.size();
  if (repeats == 0) return "no runs\n";
  // The figures of the runs' whole times, each then divided by the loops
  // exactly: a run's time is whole nanoseconds, a loop's only a fraction
  // of one when it is fast.  The mean and the deviation are rounded up
  // already, so divided they still never read less than the loops took.
  const velk::Summary runs = velk::summarize(
      result.runs, velk::Conventions{velk::Quantile_rule::nearest_rank, velk::Deviation::population}, {});

  std::string text = per_loop_text(runs.mean, loops) + " \xc2\xb1 " + per_loop_text(runs.stddev, loops) +
                     " per loop (-O" + std::to_string(optimisation) + ", mean \xc2\xb1 std. dev. of " +
                     plural(repeats, "run") + ", " + plural(loops, "loop") + " each; best " +
                     per_loop_text(runs.min, loops) + ")\n";
  const std::uint64_t fastest = velk::to_uint64_ns(runs.min);
  const std::uint64_t slowest = velk::to_uint64_ns(runs.max);
  const long double ratio =
      fastest == 0 ? 0.0L : static_cast<long double>(slowest) / static_cast<long double>(fastest);
  if (ratio > 4 && slowest > 1000 * loops) {
    char times[32];
    std::snprintf(times, sizeof times, "%.2Lf", ratio);
    text += "The slowest run took " + std::string{times} +
            " times as long as the fastest: an intermediate result may be cached, or the machine was busy.\n";
  }
  return text;
}

std::string describe_comparison(const Timeit_result& first, const Timeit_result& second, std::string_view first_text,
                                std::string_view second_text) {
  const velk::Series_comparison c = velk::compare_series(first.runs, second.runs);
  const auto quoted = [](std::string_view text) { return "'" + std::string{text} + "'"; };
  const std::string percent = std::to_string(static_cast<int>(c.confidence * 100 + 0.5)) + "%";
  if (!c.decidable) {
    return "Too few runs to tell " + quoted(first_text) + " and " + quoted(second_text) + " apart: at least " +
           std::to_string(velk::least_runs_each(c.confidence)) + " each (-r).\n";
  }
  char figures[160];
  std::snprintf(figures, sizeof figures, "%.3g times as long as %s (%s interval %.3g to %.3g; rank test p = %.2g)",
                c.ratio.estimate, quoted(second_text).c_str(), percent.c_str(), c.ratio.low, c.ratio.high, c.test.p);
  return quoted(first_text) + " takes " + figures +
         (c.differ() ? ": they differ.\n" : ": they cannot be told apart.\n");
}

std::string describe_time(velk::Span wall, Cpu_time cpu) {
  return "CPU times: user " + velk::to_string(cpu.user) + ", sys " + velk::to_string(cpu.system) + ", total " +
         velk::to_string(cpu.user + cpu.system) + "\nWall time: " + velk::to_string(wall) +
         " (running its -O0 code, not compiling it)\n";
}

}  // namespace velk_repl
