// velk's set-up script for velk-repl, which runs it when libvelk_top.so is
// loaded.  It is a velk-repl script, not a translation unit: lines that
// start with '%' are the loop's commands, and each step runs before the next
// is compiled, so the libraries are loaded before code that uses them.
//
// Afterwards the session has velk's spans and timestamps, the clock, and
// std::cout, and prints them with velk's printers:
//
//   velk> auto c = velk_clock::counter();
//   velk> std::cout << velk_clock::count(c) << '\n';
//   2.31s
//   velk> show(velk::add_span(velk_clock::now(), velk::Span::second));
//   1084212093441ns
%lib libvelk.so
%lib libvelk_clock.so

#include <concepts>
#include <iostream>
#include <optional>
#include <velk/velk.hpp>
#include <velk/clock.hpp>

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
