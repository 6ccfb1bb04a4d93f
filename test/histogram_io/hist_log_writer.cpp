// Writes the log that hist_test.sh reads with velk hist: two intervals of
// 1000 values, 1..1000 μs and 2..2000 μs, as velk's codec writes them.
#include <velk/histogram_io.hpp>

#include <iostream>

int main() {
  using velk::Span;
  std::string log;
  velk::histogram_io::write_log_header(log, 1700000000.0);
  for (std::uint64_t k = 1; k <= 2; ++k) {
    velk::Histogram h{Span{1}, Span::hour, 3};
    for (std::uint64_t v = 1; v <= 1000; ++v) h.record(Span{v * 1000 * k});
    velk::histogram_io::write_log_interval(log, static_cast<double>(k - 1), 1.0, h);
  }
  std::cout << log;
}
