// The one reader of histogram text: logs and base64 lines with comments
// anywhere, a histogram at a time, within limits on a line and on the whole
// input, a live log's cut-off last line told apart from a malformed one.
#include <velk/histogram_io.hpp>

#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace log_text_test {

namespace io = velk::histogram_io;
using velk::Histogram;
using velk::Span;
using Status = io::Log_reader::Status;

Histogram holding(std::uint64_t ns, std::uint64_t count = 1) {
  Histogram h;
  h.record(Span{ns}, count);
  return h;
}

// What a reader yields to the end: each interval's tag, start, length and
// total, then the final status and error.
struct Seen {
  std::vector<io::Log_interval> intervals;
  Status last = Status::end;
  std::string error;
};
Seen read_all(io::Log_reader& r) {
  Seen s;
  while ((s.last = r.next()) == Status::interval) s.intervals.push_back(r.take());
  s.error = r.error();
  return s;
}

TEST(LogReader, ReadsLogsAndBareLinesWithCommentsAnywhere) {
  const std::string a = io::to_base64(holding(1000));
  const std::string b = io::to_base64(holding(2000, 2));
  const std::string text = "#[Histogram log format version 1.3]\r\n"
                           "#[StartTime: 100.500 (seconds since epoch), Sun Jan  3]\n"
                           "#[BaseTime: 50.000 (seconds since epoch)]\n"
                           "\"StartTimestamp\",\"Interval_Length\",\"Interval_Max\",\"Interval_Compressed_Histogram\"\n"
                           "0.127,1.000,0.001," + a + "\r\n"
                           "\n"
                           "# made on host a, b\n"
                           "Tag=db,1.127,1.000,0.002," + b + "\n"
                           "# made on host a, b\n" +
                           b + "\n"
                           " \t \n" +
                           a + "\n"
                           "ju-nk\n";
  io::Log_reader r{text};
  const Seen s = read_all(r);
  EXPECT_EQ(s.last, Status::error);
  EXPECT_EQ(s.error, "line 13: refused: not base64");
  ASSERT_EQ(s.intervals.size(), 4u);
  EXPECT_EQ(s.intervals[0].start_seconds, 0.127);
  EXPECT_EQ(s.intervals[0].length_seconds, 1.0);
  EXPECT_EQ(s.intervals[0].histogram.total_count(), 1u);
  EXPECT_FALSE(s.intervals[0].bare);
  EXPECT_EQ(s.intervals[1].tag, "db");
  EXPECT_EQ(s.intervals[1].start_seconds, 1.127);
  EXPECT_EQ(s.intervals[1].histogram.total_count(), 2u);
  EXPECT_TRUE(s.intervals[2].bare);
  EXPECT_EQ(s.intervals[2].histogram.max(), Span{2000});
  // What take() moved out is no longer there to read.
  EXPECT_EQ(r.interval().histogram.total_count(), 0u);
  EXPECT_EQ(r.interval().histogram.value_at_percentile(50), Span{});
  // StartTime and BaseTime apart, each its own.
  EXPECT_EQ(r.start_seconds(), 100.5);
  EXPECT_EQ(r.base_seconds(), 50.0);
  // And again after the error.
  EXPECT_EQ(r.next(), Status::error);

  // Without the blank line, to the end; the read_log view of the same.
  const std::string good = text.substr(0, text.find("ju-nk"));
  io::Log_reader again{good};
  EXPECT_EQ(read_all(again).intervals.size(), 4u);
  EXPECT_EQ(again.status(), Status::end);
  const io::Log log = io::read_log(good);
  EXPECT_TRUE(log);
  EXPECT_EQ(log.intervals.size(), 4u);
  EXPECT_EQ(log.start_seconds, 100.5);
  EXPECT_EQ(log.base_seconds, 50.0);
}

TEST(LogReader, RefusesMalformedLinesWithTheirNumber) {
  const std::string h = io::to_base64(holding(5));
  struct Case {
    std::string line;
    std::string_view why;
  };
  const Case cases[] = {
      {",1.0,0.1," + h, "a start, length or max that is not a number"},
      {"1.0,,0.1," + h, "a start, length or max that is not a number"},
      {"1.0,1.0,," + h, "a start, length or max that is not a number"},
      {"1.0,1.0,x," + h, "a start, length or max that is not a number"},
      {"1.0,1.0," + h, "fewer than four fields"},
      {"Tag=x," + h, "fewer than four fields"},
      {"1.0,1.0,0.1,", "refused: truncated: no cookie"},
      {"1.0,1.0,0.1,HISTF!!!", "refused: not base64"},
      {"HISTFAAA", "refused: truncated: the compressed header needs 8 bytes"},
      {"--1.0,1.0,0.1," + h, "a start, length or max that is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string text = "#comment\n0,1,0.1," + h + "\n" + c.line + "\n0,1,0.1," + h + "\n";
    io::Log_reader r{text};
    const Seen s = read_all(r);
    EXPECT_EQ(s.last, Status::error);
    EXPECT_EQ(s.intervals.size(), 1u);
    EXPECT_EQ(s.error, "line 3: " + std::string{c.why});
  }
}

// Java's log writer puts these for a histogram whose times were never set.
TEST(LogReader, ReadsTheTimesOfAHistogramNobodyTimed) {
  const std::string line = "9223370336854776.000,-9223372036854776.000,0.000," + io::to_base64(holding(7)) + "\n";
  const std::string text = line + line;
  io::Log_reader r{text};
  const Seen s = read_all(r);
  EXPECT_EQ(s.last, Status::end) << s.error;
  ASSERT_EQ(s.intervals.size(), 2u);
  EXPECT_EQ(s.intervals[0].start_seconds, 9223370336854776.0);
  EXPECT_EQ(s.intervals[0].length_seconds, -9223372036854776.0);
}

// A live log's last line, being written, is not an error; a whole line
// that lacks only its line end is a line.
TEST(LogReader, TellsACutOffLastLineFromAMalformedOne) {
  const std::string whole = "0.000,1.000,0.001," + io::to_base64(holding(1000)) + "\n";
  struct Case {
    std::string text;
    std::size_t intervals;
    Status last;
    std::string_view error;
  };
  const Case cases[] = {
      {whole + whole.substr(0, whole.size() / 2), 1, Status::incomplete, "line 2: the input ends inside it ("},
      {whole + whole.substr(0, 10), 1, Status::incomplete, "line 2: the input ends inside it (fewer than four fields)"},
      {whole + whole.substr(0, whole.size() - 1), 2, Status::end, ""},
      {whole + "# a comment without its line end", 1, Status::end, ""},
      {whole.substr(0, whole.size() / 2) + "\n" + whole, 0, Status::error, "line 1: refused:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    io::Log_reader r{c.text};
    const Seen s = read_all(r);
    EXPECT_EQ(s.intervals.size(), c.intervals);
    EXPECT_EQ(s.last, c.last);
    EXPECT_EQ(s.error.substr(0, c.error.size()), c.error);
    const io::Log log = io::read_log(c.text);
    EXPECT_EQ(log.intervals.size(), c.intervals);
    EXPECT_EQ(log.incomplete.empty(), c.last != Status::incomplete);
    EXPECT_EQ(log.error.empty(), c.last != Status::error);
  }
}

// A program following a live log reads on as it grows, the cut-off line
// included once it is whole.
TEST(LogReader, FollowsALogAsItGrows) {
  const std::string line = "0.000,1.000,0.001," + io::to_base64(holding(1000)) + "\n";
  std::stringstream log;
  log << "#[Histogram log format version 1.3]\n" << line << line.substr(0, 20);
  io::Log_reader r{log};
  EXPECT_EQ(r.next(), Status::interval);
  EXPECT_EQ(r.next(), Status::incomplete);
  EXPECT_EQ(r.next(), Status::incomplete);
  // (The writer's side of this one stream shares the state the reader's
  // end of input set.)
  log.clear();
  log << line.substr(20);
  EXPECT_EQ(r.next(), Status::interval);
  EXPECT_EQ(r.lines_read(), 3u);
  EXPECT_EQ(r.next(), Status::end);
  log.clear();
  log << line;
  EXPECT_EQ(r.next(), Status::interval);
  EXPECT_EQ(r.next(), Status::end);
  EXPECT_EQ(r.bytes_read(), log.str().size());
}

// A stream that hands over one line each time its buffer is refilled, as
// a pipe does when a writer writes a line at a time.
class Trickle : public std::streambuf {
 public:
  explicit Trickle(std::vector<std::string> lines) : lines_{std::move(lines)} {}
  std::size_t refills = 0;

 private:
  int_type underflow() override {
    if (refills == lines_.size()) return traits_type::eof();
    std::string& l = lines_[refills++];
    setg(l.data(), l.data(), l.data() + l.size());
    return traits_type::to_int_type(l[0]);
  }
  std::vector<std::string> lines_;
};

// Each line of a pipe is read as it comes, without waiting for more.
TEST(LogReader, TakesALineOfAPipeAsItComes) {
  const std::string line = "0.000,1.000,0.001," + io::to_base64(holding(1000)) + "\n";
  Trickle pipe{{"#[Histogram log format version 1.3]\n", line, line, line}};
  std::istream in{&pipe};
  io::Log_reader r{in};
  ASSERT_EQ(r.next(), Status::interval);
  EXPECT_EQ(pipe.refills, 2u);
  ASSERT_EQ(r.next(), Status::interval);
  EXPECT_EQ(pipe.refills, 3u);
  ASSERT_EQ(r.next(), Status::interval);
  EXPECT_EQ(r.next(), Status::end);
}

// A stream that never ends, of one byte over and over.
class Endless : public std::streambuf {
 public:
  explicit Endless(char c) { buf_.assign(4096, c); }

 private:
  int_type underflow() override {
    setg(buf_.data(), buf_.data(), buf_.data() + buf_.size());
    return traits_type::to_int_type(buf_[0]);
  }
  std::string buf_;
};

TEST(LogReader, EndsAnEndlessOrHostileInputWithAReason) {
  io::Text_limits limits;
  limits.max_line_bytes = 1000;
  limits.max_input_bytes = 1 << 20;
  {
    // /dev/zero: one line that never ends.
    Endless zeros{'\0'};
    std::istream in{&zeros};
    io::Log_reader r{in, {}, limits};
    EXPECT_EQ(r.next(), Status::error);
    EXPECT_EQ(r.error(), "line 1: longer than the limit of 1000 bytes");
    EXPECT_LE(r.bytes_read(), std::uint64_t{1} << 20);
  }
  {
    // yes '': empty lines for ever.
    Endless lines{'\n'};
    std::istream in{&lines};
    io::Log_reader r{in, {}, limits};
    EXPECT_EQ(r.next(), Status::error);
    EXPECT_EQ(r.error(), "line 1048577: the input passes the limit of 1048576 bytes");
    EXPECT_EQ(r.bytes_read(), std::uint64_t{1} << 20);
  }
  // A line of exactly the limit is read; one more byte is not.
  const std::string bare = io::to_base64(holding(3));
  limits.max_line_bytes = bare.size();
  const std::string text = bare + "\n" + bare + "=\n";
  io::Log_reader exact{text, {}, limits};
  EXPECT_EQ(exact.next(), Status::interval);
  EXPECT_EQ(exact.next(), Status::error);
  EXPECT_EQ(exact.error(), "line 2: longer than the limit of " + std::to_string(bare.size()) + " bytes");

  // Lines without a histogram: as many as the limit in a row are read past,
  // counted afresh after each histogram; one more is refused.
  io::Text_limits few;
  few.max_lines_without_histogram = 3;
  const std::string h = bare + "\n";
  const std::string three_each = "\n# a\n\n" + h + "#[StartTime: 1]\n\n\n" + h;
  io::Log_reader within{three_each, {}, few};
  EXPECT_EQ(within.next(), Status::interval);
  EXPECT_EQ(within.next(), Status::interval);
  EXPECT_EQ(within.next(), Status::end);
  const std::string four = h + "\n\n#\n\n" + h;
  io::Log_reader past{four, {}, few};
  EXPECT_EQ(past.next(), Status::interval);
  EXPECT_EQ(past.next(), Status::error);
  EXPECT_EQ(past.error(), "line 5: more than 3 lines in a row without a histogram");
}

TEST(ReadLog, KeepsNoMoreCountsThanItsLimit) {
  const Histogram h;  // 33 * 1024 counts
  std::string text;
  for (int i = 0; i < 3; ++i) io::write_log_interval(text, i, 1, h);
  EXPECT_EQ(io::read_log(text, {}, 3 * h.counts().size()).intervals.size(), 3u);
  const io::Log log = io::read_log(text, {}, 3 * h.counts().size() - 1);
  EXPECT_EQ(log.intervals.size(), 2u);
  EXPECT_EQ(log.error, "line 3: the intervals kept pass the limit of " + std::to_string(3 * h.counts().size() - 1) +
                           " counts");
}

}  // namespace log_text_test
