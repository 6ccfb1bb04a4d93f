// What the C++ blocks of the README and the guides in docs/ take for granted: velk's headers, the names
// that a block uses without defining (the work being timed, a timeout), and
// the checks that the generated test calls.
#pragma once

#include <velk/clock.hpp>
#include <velk/histogram.hpp>
#include <velk/velk.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <iomanip>
#include <iostream>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_set>

namespace velk_readme {

// The tour says these once, in its first block, for all that follow.
using velk::Span;
using namespace velk::literals;

// Names the README uses as a reader would supply them.
inline void do_the_work() {}
inline bool done() {
  static int calls = 0;
  return ++calls % 3 == 0;
}
inline void timed_out() {}
inline void wait_for_work(velk::Span) {}
inline void work() {}
inline void step(int) {}
inline const velk::Span s{5400000000000};
inline const velk::Span timeout{1000000};
inline const velk::Span total{12000000};
inline const int n = 4;

inline int failures = 0;

inline std::ostringstream& output() {
  static std::ostringstream out;
  return out;
}

// Spans written in a text, as "<span>": a clock reading changes the numbers
// and the unit, not the shape.
inline std::string shape(const std::string& text) {
  static const std::regex span{"([0-9]+([.][0-9]+)?(ns|μs|us|ms|s|min|h|d|a))+"};
  return std::regex_replace(text, span, "<span>");
}

inline void expect_output(std::string_view want, bool reads_clock, std::string_view page, int line) {
  std::string got = output().str();
  output().str({});
  while (!got.empty() && got.back() == '\n') got.pop_back();
  const bool same = reads_clock ? shape(got) == shape(std::string{want}) : got == want;
  if (!same) {
    ++failures;
    std::cerr << page << ':' << line << ": prints '" << got << "', the page says '" << want << "'\n";
  }
}

inline void expect(bool holds, std::string_view claim, std::string_view page, int line) {
  if (!holds) {
    ++failures;
    std::cerr << page << ':' << line << ": does not hold: " << claim << '\n';
  }
}

inline void expect_text(const std::string& got, std::string_view want) {
  if (got != want) {
    ++failures;
    std::cerr << "README.md: the to_string table says '" << want << "', velk writes '" << got << "'\n";
  }
}

inline int finish() {
  if (failures == 0) std::cout << "every C++ block of the README and the guides compiles, runs and prints what it says\n";
  return failures == 0 ? 0 : 1;
}

}  // namespace velk_readme
