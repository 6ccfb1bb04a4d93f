// velk hist on any input file, in each of its ways of printing and
// exposing, with and without a selection of intervals: it prints or refuses
// the input with exit status 1 (2 for options that cannot go together),
// never a crash, whatever the log, the base64 lines or the counts in them.
// The first two bytes choose the options; the rest is the input, or, when
// the second byte's top bit is set, values that the target records and
// writes as a log itself (8 bytes a value, a new interval after each value
// whose lowest byte is 0), so that velk hist meets every shape of
// histogram, not only those a mutated encoding happens to decode to.
#include "exit_status.hpp"
#include "hist/hist_command.hpp"

#include <velk/histogram.hpp>
#include <velk/histogram_io.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "fuzz_input.hpp"
#include "temp_dir.hpp"

using velk_fuzz::check;

namespace {

// The input, as a file: velk hist reads its files (and standard input) by
// their descriptors, not through the C++ streams.
const velk_test::Temp_dir* scratch = nullptr;

std::string log_of_values(const std::uint8_t* data, std::size_t size) {
  std::string log;
  velk::histogram_io::write_log_header(log);
  velk::Histogram h{velk::Span{1}, velk::Span{(std::uint64_t{1} << 63) - 1}, 2};
  double start = 0;
  const auto flush = [&] {
    velk::histogram_io::write_log_interval(log, start, 1, h, static_cast<int>(start) % 2 == 0 ? "a" : "");
    h.reset();
    start += 1;
  };
  for (; size >= 8; data += 8, size -= 8) {
    std::uint64_t ns = 0;
    std::memcpy(&ns, data, sizeof ns);
    h.record(velk::Span{ns >> (data[0] & 63)});
    if ((ns & 0xff) == 0) flush();
  }
  flush();
  return log;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // What velk hist prints and says goes nowhere; libFuzzer and the
  // sanitizers keep standard error's descriptor for their own reports.
  stdout = std::fopen("/dev/null", "w");
  stderr = stdout;
  static const velk_test::Temp_dir dir;
  scratch = &dir;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  velk_cli::Hist_options o;
  o.summary = (data[0] & 1) != 0;
  o.histogram = !o.summary && (data[0] & 2) != 0;
  o.intervals = (data[0] & 4) != 0;
  o.merge = (data[0] & 8) != 0;
  o.ticks = 1 + (data[0] >> 4);
  constexpr velk_cli::Hist_format formats[] = {velk_cli::Hist_format::text,
                                               velk_cli::Hist_format::json,
                                               velk_cli::Hist_format::prometheus,
                                               velk_cli::Hist_format::openmetrics,
                                               velk_cli::Hist_format::prometheus_protobuf,
                                               velk_cli::Hist_format::otlp_json};
  o.format = formats[(data[1] & 7) % std::size(formats)];
  if ((data[1] & 8) != 0) o.tag = "a";
  if ((data[1] & 16) != 0) o.start = 0.5;
  if ((data[1] & 32) != 0) o.end = 1.5;
  if ((data[1] & 64) != 0) o.labels = {"job=fuzz"};
  const bool values = (data[1] & 128) != 0;
  data += 2;
  size -= 2;
  const std::string text = values ? log_of_values(data, size) : std::string{reinterpret_cast<const char*>(data), size};
  const std::string input = scratch->write("input", text).string();
  o.files = {input};
  const int status = velk_cli::run_hist(o);
  check(status == 0 || status == velk_cli::exit_bad_input || status == velk_cli::exit_usage);
  return 0;
}
