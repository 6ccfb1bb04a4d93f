// velk's set-up script for velk-repl, which runs it when libvelk_top.so is
// loaded.  It is a velk-repl script, not a translation unit: lines that
// start with '%' are the loop's commands, and each step runs before the next
// is compiled, so the libraries are loaded before code that uses them.
//
// Afterwards the session has velk's spans and timestamps, the clock, their
// literals (1500_us, 250_ms, 90_min) and std::chrono's (5ms), std::cout,
// std::string and std::vector, and prints them with velk's printers:
//
//   velk> auto c = velk_clock::counter();
//   velk> std::cout << velk_clock::count(c) << '\n';
//   2.31s
//   velk> 1_h + 30_min
//   (velk::Span) 1h30min
//   velk> show(velk::add_span(velk_clock::now(), velk::Span::second));
//   1084212093441ns
%lib libvelk.so
%lib libvelk_clock.so

// Precompiled (see velk-repl's --make-pch): so are <charconv> and <cstdio>,
// which velk-repl's value printer includes, so that the first value prints
// without parsing any header.

#include <charconv>
#include <chrono>
#include <concepts>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <velk/velk.hpp>
#include <velk/clock.hpp>

using namespace velk::literals;
using namespace std::chrono_literals;

// Writes a span ("1.24ms") or a timestamp ("1234ns") with velk's printer,
// then a line break, to standard output.
inline void show(velk::Span s) { std::cout << s << '\n'; }
inline void show(velk::Timestamp t) { std::cout << t << '\n'; }

// The same for the optional results of velk's checked operations, with
// "none" for none.
template <class T>
  requires std::same_as<T, velk::Span> || std::same_as<T, velk::Timestamp>
void show(const std::optional<T>& o) {
  if (o) {
    show(*o);
  } else {
    std::cout << "none\n";
  }
}

// velk-repl prints a deadline by this, read against the clock: the span
// left ("in 20ms") or how long ago it passed.  In velk's namespace, where
// the printer finds it by the deadline's type.
namespace velk {
inline std::string __velk_repl_deadline_text(Deadline d) {
  const Timestamp now = velk_clock::now();
  if (d.expired(now)) return "passed " + to_string(now - d.at()) + " ago";
  return "in " + to_string(d.remaining(now));
}
}  // namespace velk
