// The interval-log reader on any text: it reads every interval or stops at
// the first line it refuses, with the line's number and why, never a crash;
// each histogram it reads stays within the limits, and what it reads the
// log writer writes again and the reader reads back the same.
#include <velk/histogram_io.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_input.hpp"

using velk_fuzz::check;
namespace io = velk::histogram_io;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  io::Decode_limits limits;
  limits.max_counts = std::size_t{1} << 18;
  limits.max_encoded_bytes = std::size_t{2} << 20;
  const std::string_view text{reinterpret_cast<const char*>(data), size};
  const io::Log log = io::read_log(text, limits);
  check(log.error.empty() || log.error.starts_with("line "));
  std::size_t lines = 1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  check(log.intervals.size() <= lines);

  std::string again;
  io::write_log_header(again);
  std::size_t written = 0;
  for (const io::Log_interval& i : log.intervals) {
    check(i.histogram.counts().size() <= limits.max_counts);
    check(i.start_seconds >= 0 && i.length_seconds >= 0);
    check(i.tag.find_first_of(",\n") == std::string::npos);  // a tag ends at the line's first comma
    // Times far past any clock's are the writer's to round; the histograms
    // and tags are what must come back.
    const bool writable_tag = i.tag.find_first_of(", \t\r\n") == std::string::npos;
    check(io::write_log_interval(again, 0, 1, i.histogram, i.tag) == writable_tag);
    written += writable_tag ? 1 : 0;
  }
  const io::Log back = io::read_log(again, limits);
  check(back.error.empty());
  check(back.intervals.size() == written);
  std::size_t k = 0;
  for (const io::Log_interval& i : log.intervals) {
    if (i.tag.find_first_of(", \t\r\n") != std::string::npos) continue;
    check(back.intervals[k].tag == i.tag);
    check(back.intervals[k].histogram == i.histogram);
    ++k;
  }
  return 0;
}
