// The histogram log's text: writing its header and interval lines, and the
// library's one reader of histogram text (logs and base64 lines, comments
// anywhere), a histogram at a time in bounded memory.
#include <velk/histogram_io.hpp>

#include <algorithm>
#include <charconv>
#include <istream>
#include <string>
#include <utility>

namespace velk::histogram_io {

namespace log_text {

void append_fixed(std::string& out, double x, int decimals) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals);
  out.append(buf, r.ptr);
}

// A log's numbers as its writers print them: an optional minus, digits, a
// point and digits ("1700000000.127"), nothing else.  Read by hand:
// std::from_chars for doubles is missing from some standard libraries, and
// strtod follows the locale.
std::optional<double> number(std::string_view text) {
  const bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  const auto point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
  if (whole.empty() && fraction.empty()) return std::nullopt;
  if (whole.size() > 18 || fraction.size() > 18) return std::nullopt;
  std::uint64_t w = 0, f = 0;
  double scale = 1;
  for (char c : whole) {
    if (c < '0' || c > '9') return std::nullopt;
    w = w * 10 + static_cast<std::uint64_t>(c - '0');
  }
  for (char c : fraction) {
    if (c < '0' || c > '9') return std::nullopt;
    f = f * 10 + static_cast<std::uint64_t>(c - '0');
    scale *= 10;
  }
  const double v = static_cast<double>(w) + static_cast<double>(f) / scale;
  return negative ? -v : v;
}

// The number after "#[Name: " up to the next blank or ']'.
std::optional<double> comment_number(std::string_view line, std::string_view name) {
  if (!line.starts_with(name)) return std::nullopt;
  line.remove_prefix(name.size());
  const auto end = line.find_first_of(" ]");
  return number(line.substr(0, end));
}

// Where a reader's bytes come from: a stream read in chunks, or text held
// by the caller.
class Source {
 public:
  explicit Source(std::istream* in) noexcept : in_{in} {}
  explicit Source(std::string_view text) noexcept : text_{text} {}
  // Up to n bytes into buf; 0 at the end of what is there now.
  std::size_t read(char* buf, std::size_t n) {
    if (in_ == nullptr) {
      const std::size_t k = std::min(n, text_.size());
      std::copy_n(text_.data(), k, buf);
      text_.remove_prefix(k);
      return k;
    }
    // A stream at its end may have grown since (a live log): try again.
    if (in_->eof()) in_->clear();
    if (n == 0) return 0;
    // One byte, waiting for it, then what has come with it: read(n) would
    // wait for all n, and a pipe or FIFO would show nothing of a line
    // written until the writer had written n bytes more or closed.
    const auto c = in_->get();
    if (c == std::istream::traits_type::eof()) return 0;
    buf[0] = static_cast<char>(c);
    return 1 + static_cast<std::size_t>(in_->readsome(buf + 1, static_cast<std::streamsize>(n - 1)));
  }

 private:
  std::istream* in_ = nullptr;
  std::string_view text_;
};

}  // namespace log_text

using log_text::append_fixed;
using log_text::comment_number;
using log_text::number;

void write_log_header(std::string& out, std::optional<double> start_seconds) {
  out += "#[Histogram log format version 1.3]\n";
  if (start_seconds) {
    out += "#[StartTime: ";
    append_fixed(out, *start_seconds, 3);
    out += " (seconds since epoch)]\n";
  }
  out += "\"StartTimestamp\",\"Interval_Length\",\"Interval_Max\",\"Interval_Compressed_Histogram\"\n";
}

bool write_log_interval(std::string& out, double start_seconds, double length_seconds, const Histogram& h,
                        std::string_view tag) {
  if (tag.find_first_of(", \t\r\n") != std::string_view::npos) return false;
  if (!tag.empty()) {
    out += "Tag=";
    out += tag;
    out += ',';
  }
  append_fixed(out, start_seconds, 3);
  out += ',';
  append_fixed(out, length_seconds, 3);
  out += ',';
  append_fixed(out, static_cast<double>(Span::to_uint64_ns(h.max())) / 1e6, 3);
  out += ',';
  out += to_base64(h);
  out += '\n';
  return true;
}

// ---------------------------------------------------------------------------
// Reading

struct Log_reader::State {
  State(log_text::Source s, const Decode_limits& d, const Text_limits& t) : source{s}, decode{d}, text{t} {}
  log_text::Source source;
  Decode_limits decode;
  Text_limits text;
  // Bytes read but not yet taken as lines: buffer[begin, end).
  std::string buffer = std::string(std::size_t{64} << 10, '\0');
  std::size_t begin = 0;
  std::size_t end = 0;
  // The line being gathered when it is longer than what the buffer held.
  std::string line;
  bool source_ended = false;
  Status status = Status::end;
  Log_interval current;
  bool moved_out = false;  // current was moved out by take()
  std::string error;
  std::optional<double> start_seconds;
  std::optional<double> base_seconds;
  std::uint64_t lines = 0;
  std::uint64_t bytes = 0;
  std::uint64_t lines_without_histogram = 0;  // since the last histogram

  Status fail(Status s, std::string_view why, std::uint64_t line_number) {
    status = s;
    error = "line " + std::to_string(line_number) + ": " + std::string{why};
    return s;
  }
  // The next whole line into `line` (without its end): true; false when
  // the source has no more now (what was gathered stays in `line`), or a
  // limit was passed (status says which).
  bool next_line(bool& limit_passed);
  // What a line says: an interval (into current), nothing (skipped), or an
  // error with its reason.
  enum class Reading { interval, skipped, refused };
  Reading read(std::string_view text_line, std::string& why);
};

bool Log_reader::State::next_line(bool& limit_passed) {
  limit_passed = false;
  for (;;) {
    const auto from = buffer.begin() + static_cast<std::ptrdiff_t>(begin);
    const auto nl = std::find(from, buffer.begin() + static_cast<std::ptrdiff_t>(end), '\n');
    const auto taken = static_cast<std::size_t>(nl - from);
    if (line.size() + taken > text.max_line_bytes) {
      limit_passed = true;
      fail(Status::error, "longer than the limit of " + std::to_string(text.max_line_bytes) + " bytes", lines + 1);
      return false;
    }
    line.append(from, nl);
    begin += taken;
    if (begin < end) {  // at the line end
      ++begin;
      return true;
    }
    begin = end = 0;
    if (bytes >= text.max_input_bytes) {
      limit_passed = true;
      fail(Status::error, "the input passes the limit of " + std::to_string(text.max_input_bytes) + " bytes",
           lines + 1);
      return false;
    }
    const std::uint64_t room = text.max_input_bytes - bytes;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), room));
    end = source.read(buffer.data(), want);
    bytes += end;
    if (end == 0) return false;
  }
}

Log_reader::State::Reading Log_reader::State::read(std::string_view text_line, std::string& why) {

  // Blanks around a line, its "\r" among them, are no part of it.
  while (!text_line.empty() && (text_line.back() == '\r' || text_line.back() == ' ' || text_line.back() == '\t'))
    text_line.remove_suffix(1);
  while (!text_line.empty() && (text_line.front() == ' ' || text_line.front() == '\t')) text_line.remove_prefix(1);
  if (text_line.empty()) return Reading::skipped;
  if (text_line.front() == '#') {
    if (auto v = comment_number(text_line, "#[StartTime: ")) start_seconds = v;
    if (auto v = comment_number(text_line, "#[BaseTime: ")) base_seconds = v;
    return Reading::skipped;
  }
  if (text_line.starts_with("\"StartTimestamp\"")) return Reading::skipped;
  Log_interval next;
  if (text_line.find(',') == std::string_view::npos) {
    next.bare = true;
  } else {
    if (text_line.starts_with("Tag=")) {
      const auto comma = text_line.find(',');
      next.tag = text_line.substr(4, comma - 4);
      text_line.remove_prefix(comma + 1);
    }
    std::string_view fields[3];
    for (auto& field : fields) {
      const auto comma = text_line.find(',');
      if (comma == std::string_view::npos) {
        why = "fewer than four fields";
        return Reading::refused;
      }
      field = text_line.substr(0, comma);
      text_line.remove_prefix(comma + 1);
    }
    const auto start = number(fields[0]);
    const auto length = number(fields[1]);
    if (!start || !length || !number(fields[2])) {
      why = "a start, length or max that is not a number";
      return Reading::refused;
    }
    next.start_seconds = *start;
    next.length_seconds = *length;
  }
  Decoded d = from_base64(text_line, decode);
  if (!d) {
    why = std::move(d.error);
    return Reading::refused;
  }
  next.histogram = std::move(*d.histogram);
  current = std::move(next);
  moved_out = false;
  return Reading::interval;
}

Log_reader::Log_reader(std::istream& in, const Decode_limits& decode, const Text_limits& text)
    : state_{std::make_unique<State>(log_text::Source{&in}, decode, text)} {}
Log_reader::Log_reader(std::string_view text, const Decode_limits& decode, const Text_limits& text_limits)
    : state_{std::make_unique<State>(log_text::Source{text}, decode, text_limits)} {}
Log_reader::~Log_reader() = default;
Log_reader::Log_reader(Log_reader&&) noexcept = default;
Log_reader& Log_reader::operator=(Log_reader&&) noexcept = default;

Log_reader::Status Log_reader::next() {
  State& s = *state_;
  if (s.status == Status::error) return s.status;
  s.error.clear();
  for (;;) {
    bool limit_passed = false;
    const bool whole = s.next_line(limit_passed);
    if (limit_passed) return s.status;
    if (!whole && s.line.empty()) return s.status = Status::end;
    if (whole) ++s.lines;
    std::string why;
    const State::Reading r = s.read(s.line, why);
    if (!whole) {
      // The input ends inside this line: taken when it reads as a whole
      // one (a file without a last line end), kept for later otherwise.
      if (r == State::Reading::refused)
        return s.fail(Status::incomplete, "the input ends inside it (" + why + ")", s.lines + 1);
      ++s.lines;
    }
    s.line.clear();
    if (r == State::Reading::refused) return s.fail(Status::error, why, s.lines);
    if (r == State::Reading::interval) {
      s.lines_without_histogram = 0;
      return s.status = Status::interval;
    }
    if (++s.lines_without_histogram > s.text.max_lines_without_histogram)
      return s.fail(Status::error,
                    "more than " + std::to_string(s.text.max_lines_without_histogram) +
                        " lines in a row without a histogram",
                    s.lines);
  }
}

Log_reader::Status Log_reader::status() const noexcept { return state_->status; }
const Log_interval& Log_reader::interval() const noexcept {
  // After take(), an empty interval rather than the moved-from one.
  static const Log_interval none{};
  return state_->moved_out ? none : state_->current;
}
Log_interval Log_reader::take() noexcept {
  state_->moved_out = true;
  return std::move(state_->current);
}
const std::string& Log_reader::error() const noexcept { return state_->error; }
std::optional<double> Log_reader::start_seconds() const noexcept { return state_->start_seconds; }
std::optional<double> Log_reader::base_seconds() const noexcept { return state_->base_seconds; }
std::uint64_t Log_reader::lines_read() const noexcept { return state_->lines; }
std::uint64_t Log_reader::bytes_read() const noexcept { return state_->bytes; }

Log read_log(std::string_view text, const Decode_limits& limits, std::size_t max_kept_counts) {
  Log log;
  Log_reader reader{text, limits};
  std::size_t kept = 0;
  Log_reader::Status status;
  while ((status = reader.next()) == Log_reader::Status::interval) {
    const std::size_t counts = reader.interval().histogram.counts().size();
    if (counts > max_kept_counts - kept) {
      log.error = "line " + std::to_string(reader.lines_read()) + ": the intervals kept pass the limit of " +
                  std::to_string(max_kept_counts) + " counts";
      break;
    }
    kept += counts;
    log.intervals.push_back(reader.take());
  }
  if (status == Log_reader::Status::error) log.error = reader.error();
  if (status == Log_reader::Status::incomplete) log.incomplete = reader.error();
  log.start_seconds = reader.start_seconds();
  log.base_seconds = reader.base_seconds();
  return log;
}

}  // namespace velk::histogram_io
