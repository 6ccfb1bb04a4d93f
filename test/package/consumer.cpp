// Uses what velk offers a program: the value types, the printer and the
// parser from libvelk, the clock from libvelk_clock.  Exits 0 when all holds.
#include <velk/velk.hpp>
#include <velk/clock.hpp>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

int main() {
  // The clock takes its start reading as the program loads (shared) or
  // starts (static), not at its first call: elapsed time covers this sleep.
  std::this_thread::sleep_for(std::chrono::milliseconds{20});
  const bool started_at_load = velk_clock::elapsed() >= velk::Span{20000000};

  int failures = 0;
  const auto check = [&failures](bool ok, const char* what) {
    if (!ok) {
      std::fprintf(stderr, "consumer: %s\n", what);
      ++failures;
    }
  };

  const velk::Span span{1234567};
  check(velk::to_string(span) == "1.24ms", "to_string");
  check(velk::Span::of_string("1h30min") == std::optional{velk::Span{5400000000000}}, "of_string");

  check(started_at_load, "start reading taken at load");
  const velk_clock::Counter counter = velk_clock::counter();
  const velk::Timestamp before = velk_clock::now();
  const velk::Timestamp after = velk_clock::now();
  check(!velk::is_earlier(after, before), "now goes forward");
  check(velk_clock::period().has_value(), "period");
  const velk::Span taken = velk_clock::count(counter);

  std::printf("velk from the package: %s, counted %s\n", velk::to_string(span).c_str(), velk::to_string(taken).c_str());
  return failures == 0 ? 0 : 1;
}
