// Histogram text on any input, through the library's one reader of it
// (logs and base64 lines): read from memory and from a stream that comes a
// few bytes at a time, it gives the same histograms and stops at the same
// line for the same reason, within its limits, never a crash; read_log
// agrees with it; and what it reads, written again, reads back the same.
// The first byte sets the line limit; the rest is the text.
#include <velk/histogram_io.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.hpp"

using velk_fuzz::check;
namespace io = velk::histogram_io;

namespace {

// A stream of the text that hands it over `step` bytes at a time, as a pipe
// does, so that lines straddle the reads.
class Trickle final : public std::streambuf {
 public:
  Trickle(std::string_view text, std::size_t step) : text_{text}, step_{step} {}

 protected:
  int_type underflow() override {
    if (at_ >= text_.size()) return traits_type::eof();
    const std::size_t n = std::min(step_, text_.size() - at_);
    char* const p = const_cast<char*>(text_.data() + at_);
    setg(p, p, p + n);
    at_ += n;
    return traits_type::to_int_type(*p);
  }

 private:
  std::string_view text_;
  std::size_t step_;
  std::size_t at_ = 0;
};

struct Read {
  std::vector<io::Log_interval> intervals;
  io::Log_reader::Status status;
  std::string error;
};

Read read_all(io::Log_reader& reader, std::size_t most_counts) {
  Read r;
  while (reader.next() == io::Log_reader::Status::interval) {
    check(reader.interval().histogram.counts().size() <= most_counts);
    r.intervals.push_back(reader.take());
  }
  r.status = reader.status();
  r.error = reader.error();
  check(r.error.empty() == (r.status == io::Log_reader::Status::end));
  check(r.error.empty() || r.error.starts_with("line "));
  check(reader.next() == r.status);  // it stays where it stopped
  return r;
}

bool same(const io::Log_interval& a, const io::Log_interval& b) {
  return a.tag == b.tag && a.bare == b.bare && a.histogram == b.histogram;
}

bool same_times(const io::Log_interval& a, const io::Log_interval& b) {
  // NaN is no number the reader reads, so == is right here.
  return a.start_seconds == b.start_seconds && a.length_seconds == b.length_seconds;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  io::Decode_limits decode;
  decode.max_counts = std::size_t{1} << 18;
  decode.max_encoded_bytes = std::size_t{2} << 20;
  io::Text_limits text_limits;
  text_limits.max_line_bytes = 16 + std::size_t{data[0]} * 16;
  const std::string_view text{reinterpret_cast<const char*>(data + 1), size - 1};

  io::Log_reader from_text{text, decode, text_limits};
  const Read whole = read_all(from_text, decode.max_counts);
  Trickle trickle{text, std::size_t{1} + data[0] % 7U};
  std::istream stream{&trickle};
  io::Log_reader from_stream{stream, decode, text_limits};
  const Read streamed = read_all(from_stream, decode.max_counts);
  check(streamed.status == whole.status);
  check(streamed.error == whole.error);
  check(streamed.intervals.size() == whole.intervals.size());
  for (std::size_t i = 0; i < whole.intervals.size(); ++i) {
    check(same(streamed.intervals[i], whole.intervals[i]) && same_times(streamed.intervals[i], whole.intervals[i]));
  }
  const std::size_t lines = 1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  check(whole.intervals.size() <= lines);

  // read_log is the same reader, keeping what it reads (no line limit here
  // but the default one, so only a text the line limit stopped may differ).
  if (whole.status != io::Log_reader::Status::error) {
    const io::Log log = io::read_log(text, decode);
    check(log.error.empty());
    check(log.intervals.size() == whole.intervals.size());
    for (std::size_t i = 0; i < log.intervals.size(); ++i) check(same(log.intervals[i], whole.intervals[i]));
  }

  // Written again: intervals as log lines (times aside, which the writer
  // rounds), bare histograms as base64 lines.
  std::string again;
  io::write_log_header(again);
  std::vector<const io::Log_interval*> written;
  for (const io::Log_interval& i : whole.intervals) {
    check(i.tag.find_first_of(",\n") == std::string::npos);  // a tag ends at the line's first comma
    if (i.bare) {
      check(i.tag.empty() && i.start_seconds == 0 && i.length_seconds == 0);
      again += io::to_base64(i.histogram);
      again += '\n';
      written.push_back(&i);
      continue;
    }
    const bool writable_tag = i.tag.find_first_of(", \t\r\n") == std::string::npos;
    check(io::write_log_interval(again, 0, 1, i.histogram, i.tag) == writable_tag);
    if (writable_tag) written.push_back(&i);
  }
  io::Log_reader back_reader{std::string_view{again}, decode};
  const Read back = read_all(back_reader, decode.max_counts);
  check(back.status == io::Log_reader::Status::end);
  check(back.intervals.size() == written.size());
  for (std::size_t i = 0; i < written.size(); ++i) check(same(back.intervals[i], *written[i]));
  return 0;
}
