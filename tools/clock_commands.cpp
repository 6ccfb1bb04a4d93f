#include "clock_commands.hpp"

#include "messages.hpp"

#include <CLI/CLI.hpp>

#include <velk/clock.hpp>
#include <velk/velk.hpp>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace velk_cli {
namespace {


int print_count(std::uint64_t n, bool raw) {
  char buf[32];
  char* end = std::to_chars(buf, buf + sizeof buf, n).ptr;
  if (!raw) end = std::copy_n("ns", 2, end);
  *end++ = '\n';
  write_out({buf, static_cast<std::size_t>(end - buf)});
  return finish_output(0);
}

int run_now(bool raw) { return print_count(velk::to_uint64_ns(velk_clock::now()), raw); }

int run_period(bool raw) {
  const std::optional<velk::Span> period = velk_clock::period();
  if (!period) {
    error("the system gives no resolution for its monotonic clock");
    return exit_bad_input;
  }
  if (raw) return print_count(velk::Span::to_uint64_ns(*period), true);
  write_out(velk::to_string(*period) + "\n");
  return finish_output(0);
}

}  // namespace

Subcommand now_command(CLI::App& app) {
  auto raw = std::make_shared<bool>(false);
  CLI::App* now = app.add_subcommand("now", "Print the current monotonic timestamp in nanoseconds");
  now->add_flag("--raw", *raw, "Print the digits alone");
  return {now, [raw] { return run_now(*raw); }, {}};
}

Subcommand period_command(CLI::App& app) {
  auto raw = std::make_shared<bool>(false);
  CLI::App* period = app.add_subcommand("period", "Print the resolution of the monotonic clock");
  period->add_flag("--raw", *raw, "Print the count of nanoseconds alone");
  return {period, [raw] { return run_period(*raw); }, {}};
}

}  // namespace velk_cli
