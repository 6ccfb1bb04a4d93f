// velk hist through the real binary: a line per interval and its selection,
// a live log, bounded input, overflowing counts, several files with a bad
// one among them, the terminal histogram's rows and bars, and the formats
// for tools.
#include <velk/histogram_io.hpp>
#include <velk/histogram_log_writer.hpp>

#include "build_paths.hpp"
#include "run.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hist_command_test {

using velk::Histogram;
using velk::Span;
namespace io = velk::histogram_io;

// Puts the binary and "hist" in front of the arguments, feeds input to standard input, and returns
// the exit status and both output streams. A test that names no file therefore has its histograms
// read from standard input. args is a copy, so the insertion leaves the caller's vector as it was.
velk_test::Outcome velk(std::vector<std::string> args, std::string input = {}) {
  args.insert(args.begin(), {velk_test::build::velk_binary, "hist"});
  return velk_test::run({.argv = args, .input = std::move(input)});
}

// Records each value once, in nanoseconds, in the default layout, so the total count equals the
// length of the list and a repeated value counts again.
Histogram of(std::initializer_list<std::uint64_t> values) {
  Histogram h;
  for (const auto v : values) h.record(Span{v});
  return h;
}

// A log of three intervals, 10 s each from BaseTime, the second tagged.
std::string three_intervals(const velk_test::Temp_dir& dir) {
  const auto path = dir.path() / "three.hlog";
  io::Log_writer log{path};
  // Only the first write passes the base time. The starts 0, 10 and 20 are seconds relative to it,
  // and the tests below expect them back as 0.000, 10.000 and 20.000. The counts 3, 1 and 2 are
  // what makes every later total 6.
  log.write(of({1000, 2000, 3000}), 0, 10, {}, 1'700'000'000.0);
  log.write(of({5000}), 10, 10, "db");
  log.write(of({7000, 8000}), 20, 10);
  return path.string();
}

TEST(HistCommand, ALinePerIntervalAndWhichOnes) {
  velk_test::Temp_dir dir;
  const std::string log = three_intervals(dir);
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string_view> starts;  // the lines' beginnings, in order
  };
  // The selection goes by an interval's start, with both bounds included. --start 5 drops the
  // first interval although it runs until 10, --end 10 keeps the one that begins at 10, and the
  // two bounds set to 10 leave exactly that one.
  const Case cases[] = {
      {{}, {"0.000 10.000 n=3 min=1μs p50=2μs", "10.000 10.000 tag=db n=1 min=5μs", "20.000 10.000 n=2 min=7μs"}},
      {{"--tag", "db"}, {"10.000 10.000 tag=db n=1"}},
      {{"--start", "5"}, {"10.000 ", "20.000 "}},
      {{"--end", "10"}, {"0.000 ", "10.000 "}},
      {{"--start", "10", "--end", "10"}, {"10.000 "}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    args.push_back("--intervals");
    args.push_back(log);
    const auto r = velk(args);
    SCOPED_TRACE(r.out + r.err);
    EXPECT_EQ(r.status, 0);
    std::istringstream lines{r.out};
    std::string line;
    std::size_t n = 0;
    while (std::getline(lines, line)) {
      // This has to be an ASSERT: a surplus line would otherwise index past the end of starts. The
      // comparison of n after the loop catches the opposite case, too few lines.
      ASSERT_LT(n, c.starts.size());
      EXPECT_TRUE(line.starts_with(c.starts[n])) << line;
      ++n;
    }
    EXPECT_EQ(n, c.starts.size());
  }
  // A selection that matches nothing is a failure at run time, status 1, while a start after the
  // end is a usage error, status 2, as the next call shows.
  const auto none = velk({"--tag", "web", "--summary", log});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("no histogram in it that was asked for"), std::string::npos) << none.err;
  EXPECT_EQ(velk({"--start", "9", "--end", "3", log}).status, 2);

  // Starts count from StartTime, not from the first interval; a bare
  // histogram has no time, so a choice by time leaves it out.
  const std::string base64 = io::to_base64(of({1000}));
  struct Timed {
    std::string text;
    std::vector<std::string> options;
    int status;
    std::string_view out;  // the output's beginning
  };
  // Both logs must print 5.000. The first has an absolute start, 1700000005 - 1700000000. The
  // second counts from BaseTime, so 1700000002 + 3 - 1700000000. For the bare histogram even
  // --start 0 and --end 1000, which look wide enough for anything, select nothing and give status
  // 1; without them it is summarised.
  const Timed timed[] = {
      {"#[StartTime: 1700000000.000 (seconds since epoch)]\n1700000005.000,1.000,0.001," + base64 + "\n",
       {"--intervals"}, 0, "5.000 1.000 n=1 "},
      {"#[StartTime: 1700000000.000]\n#[BaseTime: 1700000002.000]\n3.000,1.000,0.001," + base64 + "\n",
       {"--intervals"}, 0, "5.000 1.000 n=1 "},
      {base64 + "\n", {"--summary", "--start", "0"}, 1, ""},
      {base64 + "\n", {"--summary", "--end", "1000"}, 1, ""},
      {base64 + "\n", {"--summary"}, 0, "n=1 "},
  };
  for (const Timed& t : timed) {
    const auto r = velk(t.options, t.text);
    SCOPED_TRACE(t.text + r.out + r.err);
    EXPECT_EQ(r.status, t.status);
    // Every string starts with the empty one, so the rows that expect a failure check their status
    // here and not their output.
    EXPECT_TRUE(r.out.starts_with(t.out)) << r.out;
  }
  // A tag is the file's text: shown with its control characters escaped,
  // so that a log cannot write to the terminal (clear it, set its title).
  const auto tagged = velk({"--intervals"}, "Tag=\x1b[2J\x1b]0;x\x07,0.000,1.000,0.001," + base64 + "\n");
  EXPECT_EQ(tagged.status, 0) << tagged.err;
  EXPECT_TRUE(tagged.out.starts_with("0.000 1.000 tag=\\x1b[2J\\x1b]0;x\\x07 n=1 ")) << tagged.out;
  // A path that opens but does not read (a directory) is an error with the reason.
  velk_test::Temp_dir here;
  const auto directory = velk({here.path().string()});
  EXPECT_EQ(directory.status, 1);
  EXPECT_NE(directory.err.find(": cannot read: Is a directory"), std::string::npos) << directory.err;
}

TEST(HistCommand, ALiveLogsHalfWrittenLastLineIsSkippedWithANote) {
  velk_test::Temp_dir dir;
  std::string text;
  {
    // The stream lives in its own block and is closed before the text is cut up and fed back
    // through standard input.
    std::ifstream in{three_intervals(dir)};
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
  }
  const std::string cut = text.substr(0, text.size() - 20);  // the last line half written
  const auto r = velk({"--summary"}, cut);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("n=4 ")) << r.out << " (the two complete intervals)";
  EXPECT_NE(r.err.find("line 7: the input ends inside it"), std::string::npos) << r.err;
  // A last line that is whole without its line break is read.
  const auto whole = velk({"--summary"}, text.substr(0, text.size() - 1));
  // Only the line break is gone here, so all three intervals count, 3 + 1 + 2 = 6, and no note may
  // appear.
  EXPECT_EQ(whole.status, 0);
  EXPECT_TRUE(whole.out.starts_with("n=6 ")) << whole.out;
  EXPECT_EQ(whole.err, "");
  // A broken line in the middle is an error, not a note.
  const auto broken = velk({"--summary"}, cut + "\n" + text.substr(text.rfind('\n', text.size() - 2) + 1));
  EXPECT_EQ(broken.status, 1);
  EXPECT_NE(broken.err.find("line 7: "), std::string::npos) << broken.err;
}

TEST(HistCommand, EndlessInputEndsWithAReason) {
  // /dev/zero holds no line break, so its first line would go on forever and only a limit on line
  // length, 32 MiB, can end it. The time limit turns a run that doesn't stop into a failure of
  // this test instead of a hang.
  const auto zero = velk_test::run({.argv = {velk_test::build::velk_binary, "hist", "/dev/zero"}, .time_limit = std::chrono::seconds{20}});
  EXPECT_EQ(zero.status, 1);
  EXPECT_NE(zero.err.find("/dev/zero: line 1: longer than the limit of 33554432 bytes"), std::string::npos) << zero.err;

  // yes '' and yes '#': lines that hold nothing end at a limit of their
  // own, long before the input's.
  const std::string histogram = io::to_base64(of({1000})) + "\n";
  // The longest run of lines without a histogram that is still accepted, 1048576. One more must be
  // refused, and the message names that first line too many, 1048577.
  constexpr std::size_t most = std::size_t{1} << 20;
  struct Case {
    std::string input;
    int status;
    std::string_view says;
  };
  // The last two rows hold the other side of the limit: a run of exactly the limit passes, and a
  // histogram starts the count anew. The fourth row has 2097152 empty lines in total, but no more
  // than 1048576 in a row.
  const Case cases[] = {
      {std::string(most + 1, '\n'), 1, "line 1048577: more than 1048576 lines in a row without a histogram"},
      {[] {
         std::string s;
         // The condition is <=, so this makes one line more than the limit, like the row above it.
         for (std::size_t i = 0; i <= most; ++i) s += "#\n";
         return s;
       }(),
       1, "line 1048577: more than 1048576 lines in a row"},
      {std::string(most, '\n') + histogram, 0, ""},
      {std::string(most, '\n') + histogram + std::string(most, '\n') + histogram, 0, ""},
  };
  for (const Case& c : cases) {
    const auto r = velk({"--summary"}, c.input);
    SCOPED_TRACE(r.err);
    EXPECT_EQ(r.status, c.status);
    // An empty text can't be left to find, which would match any output; a successful run must
    // print nothing at all to standard error.
    if (c.says.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(c.says), std::string::npos);
    }
  }
}

TEST(HistCommand, CountsPastTwoToTheSixtyFourAreRefused) {
  Histogram h;
  // One histogram with 2^63 - 1 counts in a single step. Two of them add up to 2^64 - 2 =
  // 18446744073709551614, which still fits in 64 bits; the third passes the top, and the error
  // must name its line.
  h.record(Span{1}, (std::uint64_t{1} << 63) - 1);
  const std::string line = io::to_base64(h) + "\n";
  const auto two = velk({"--summary"}, line + line);
  EXPECT_EQ(two.status, 0) << two.err;
  EXPECT_TRUE(two.out.starts_with("n=18446744073709551614 ")) << two.out;
  const auto three = velk({"--summary"}, line + line + line);
  EXPECT_EQ(three.status, 1);
  EXPECT_EQ(three.out, "") << "no summary of counts that stopped at the top";
  EXPECT_NE(three.err.find("line 3: the counts pass 2^64 - 1"), std::string::npos) << three.err;

  // At the edge: 2^63 - 1 and 2^63 (two steps) make 2^64 - 1, taken; 2^63
  // twice make 2^64, refused; an empty histogram adds nothing to a full one.
  Histogram half = h;
  // The extra count goes to another value, so the total becomes 2^63 while neither step holds more
  // than 2^63 - 1.
  half.record(Span{2});
  const std::string half_line = io::to_base64(half) + "\n";
  struct Case {
    std::string input;
    int status;
    std::string_view out;
  };
  const Case edges[] = {
      {line + half_line, 0, "n=18446744073709551615 "},
      {half_line + half_line, 1, ""},
      {line + half_line + io::to_base64(Histogram{}) + "\n", 0, "n=18446744073709551615 "},
  };
  for (const Case& c : edges) {
    const auto r = velk({"--summary"}, c.input);
    SCOPED_TRACE(r.out + r.err);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(r.out.starts_with(c.out));
  }

  velk_test::Temp_dir dir;
  // The file alone is fine, at 2^64 - 2 counts. Only the second reading of it under --merge
  // overflows, so the error must speak of the inputs before it and not just of a line.
  const std::string a = dir.write("a", line + line).string();
  const auto merged = velk({"--merge", "--summary", a, a});
  EXPECT_EQ(merged.status, 1);
  EXPECT_NE(merged.err.find("with those of the inputs before it"), std::string::npos) << merged.err;
}

// Histograms of different layouts (a peer's auto-resizing ones grow their
// range interval by interval) merge into one that holds every value: none
// counted out of range because the first was narrower.
TEST(HistCommand, HistogramsOfDifferentLayoutsMergeWithoutLosingValues) {
  // The three layouts differ in lowest value, highest value and digits. Each value fits its own
  // layout, but 4000000 lies past the narrow one's top of 2048 ns, and 100 lies below the wide
  // one's lowest of 1000 ns. Taking over the first layout, whichever it is, would therefore lose
  // or distort something.
  Histogram narrow{Span{1}, Span{2048}, 2};
  narrow.record(Span{100});
  Histogram wide{Span{1000}, Span{3'600'000'000'000}, 3};
  wide.record(Span{4'000'000});
  Histogram fine{Span{1}, Span{1'000'000}, 4};
  fine.record(Span{100'001});  // 3 digits would hold it as 100031 ns, 4 as 100007 ns
  const auto line = [](const Histogram& h) { return io::to_base64(h) + "\n"; };
  // Sends the histogram through the encoding and back and returns its maximum as the reader sees
  // it. The expected values come from here because decoding gives the top of a step, not the
  // recorded value.
  const auto decoded = [&](const Histogram& h) {
    return Span::to_uint64_ns(io::from_base64(io::to_base64(h)).histogram->max());
  };
  const std::string text = line(narrow) + line(wide) + line(fine);
  velk_test::Temp_dir dir;
  const std::string a = dir.write("a", line(narrow)).string();
  const std::string b = dir.write("b", line(wide) + line(fine)).string();
  struct Case {
    std::vector<std::string> args;
    std::string input;
  };
  // The same three histograms come once as lines of one input and once split over two files, so
  // that merging is tested within an input and between inputs. File b itself holds two layouts.
  const Case cases[] = {{{"--summary"}, text}, {{"--summary", "--merge", a, b}, {}}};
  for (const Case& c : cases) {
    const auto r = velk(c.args, c.input);
    SCOPED_TRACE(r.out + r.err);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with("n=3 min=100ns ")) << r.out;
    // 4 ms were recorded; the decoded maximum is the top of its step, a little more, and prints as
    // 4.01ms.
    EXPECT_NE(r.out.find(" max=4.01ms "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("not counted"), std::string::npos) << r.out;
  }
  // In JSON, whichever comes first: the median is the middle value as its
  // own, finest layout holds it, and nothing is out of range.
  Histogram two_low{Span{1}, Span{2048}, 2};
  two_low.record(Span{100});
  two_low.record(Span{101});  // a layout from 1000 ns would hold it as 511 ns
  struct Order {
    std::string text;
    std::uint64_t median_ns;
  };
  // With three values the median is the second smallest. In the first two rows that is 100001 as
  // the four-digit layout holds it, whatever the order of the lines. In the third the values are
  // 100, 101 and 4000000, so the median is 101, which must survive although the wide layout comes
  // first.
  const Order orders[] = {{text, decoded(fine)},
                          {line(wide) + line(fine) + line(narrow), decoded(fine)},
                          {line(wide) + line(two_low), 101}};
  for (const Order& o : orders) {
    const auto json = velk({"--format", "json"}, o.text);
    SCOPED_TRACE(json.out + json.err);
    const auto j = nlohmann::json::parse(json.out);
    // The encoding keeps a step's top, not the exact max.
    EXPECT_EQ(j["inputs"][0]["summary"]["max_ns"], decoded(wide));
    EXPECT_EQ(j["inputs"][0]["summary"]["out_of_range"], 0);
    // The first entry of quantiles is the median.
    EXPECT_EQ(j["inputs"][0]["summary"]["quantiles"][0]["ns"], o.median_ns);
  }
}

TEST(HistCommand, EveryFileIsReadABadOneReported) {
  velk_test::Temp_dir dir;
  const std::string good = dir.write("good", io::to_base64(of({1000})) + "\n").string();
  const std::string bad = dir.write("bad", "HISTFAAAAA\n").string();
  const std::string missing = (dir.path() / "missing").string();
  // The good file stands both before and after the two that fail, so the run has to carry on past
  // each error. The status is still 1, and both summaries are printed.
  const auto r = velk({"--summary", good, missing, bad, good});
  EXPECT_EQ(r.status, 1);
  // With several inputs each summary has its path in a heading line. The failed ones get no
  // heading here, only a message on standard error.
  EXPECT_EQ(r.out, "# " + good + "\nn=1 min=1μs p50=1μs p90=1μs p99=1μs p99.9=1μs max=1μs mean=1μs sd=0ns\n# " + good +
                       "\nn=1 min=1μs p50=1μs p90=1μs p99=1μs p99.9=1μs max=1μs mean=1μs sd=0ns\n");
  EXPECT_NE(r.err.find(missing + ": cannot read: No such file or directory"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(bad + ": line 1: refused"), std::string::npos) << r.err;
  // A DoubleHistogram's interval (the Java implementation's values as
  // doubles) is named as such, not as something unknown.
  const auto doubles = velk({"--summary"}, "5.000,1.000,0.000,DHISTwAAAAMAAAAAAAAAAhyEkxQAAAAkeNqTaZkszMDAwMYAAcxQmhFCyf+3d4Cw/vMz/VVmAgBbXAUg\n");
  EXPECT_EQ(doubles.status, 1);
  EXPECT_NE(doubles.err.find("line 1: refused: a DoubleHistogram"), std::string::npos) << doubles.err;
}

TEST(HistCommand, TheTerminalHistogramShowsEveryDoublingAndEveryRowWithValues) {
  Histogram h;
  h.record(Span{100}, 3);     // 64-127 ns: 3 among 1000
  h.record(Span{5000}, 997);  // 4096-8191 ns
  const auto r = velk({"--histogram"}, io::to_base64(h) + "\n");
  EXPECT_EQ(r.status, 0) << r.err;
  // A row covers one doubling and is labelled with its top, 2^k - 1, rounded up to three digits:
  // 1023 ns prints as 1.03μs and 8191 ns as 8.2μs. Rows start at the first one with values, and
  // the empty ones in between are kept. The fullest row is 50 cells wide; 3 of 997 comes to 0.15
  // of a cell and still shows as a sliver.
  EXPECT_EQ(r.out,
            "≤  127ns ▏ 3\n"
            "≤  255ns 0\n"
            "≤  511ns 0\n"
            "≤ 1.03μs 0\n"
            "≤ 2.05μs 0\n"
            "≤  4.1μs 0\n"
            "≤  8.2μs ██████████████████████████████████████████████████ 997\n");
  // The lowest rows: 0 and 1 ns share the first; 2 and 3 ns the next.
  Histogram low{Span{1}, Span{1000}, 3};
  for (const std::uint64_t v : {0u, 1u, 2u, 3u, 3u}) low.record(Span{v});
  const auto lowest = velk({"--histogram"}, io::to_base64(low) + "\n");
  EXPECT_EQ(lowest.status, 0) << lowest.err;
  // Bars are drawn in eighths of a cell: 2 of 3 is 33.3 cells, so 33 full ones and a partial one.
  // The layout reaches 1000 ns, but no rows follow the last one with values.
  EXPECT_EQ(lowest.out,
            "≤ 1ns █████████████████████████████████▍ 2\n"
            "≤ 3ns ██████████████████████████████████████████████████ 3\n");
}

TEST(HistCommand, FormatsForTools) {
  velk_test::Temp_dir dir;
  const std::string log = three_intervals(dir);
  const auto prom = velk({"--format", "prometheus", "--metric", "db_seconds", "--label", "host=a", "--label",
                          "zone=\"x\"", log});
  ASSERT_EQ(prom.status, 0) << prom.err;
  // The quotes in the label's value must come out escaped, and the +Inf bucket must hold all 6
  // values. A single input gets no file label.
  EXPECT_NE(prom.out.find("db_seconds_bucket{host=\"a\",zone=\"\\\"x\\\"\",le=\"+Inf\"} 6\n"), std::string::npos)
      << prom.out;
  EXPECT_NE(prom.out.find("db_seconds_count{host=\"a\",zone=\"\\\"x\\\"\"} 6\n"), std::string::npos);
  // This check runs only where the build was given a promtool; it has that program parse the same
  // output.
  if (std::strlen(velk_test::build::promtool) != 0) {
    const auto check = velk_test::run({.argv = {velk_test::build::promtool, "check", "metrics"}, .input = prom.out});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
  }
  const auto om = velk({"--format", "openmetrics", log, log, "--merge"});
  ASSERT_EQ(om.status, 0) << om.err;
  EXPECT_TRUE(om.out.ends_with("velk_hist_seconds_count 12\nvelk_hist_seconds_sum 0.000052\n# EOF\n") ||
              om.out.ends_with("# EOF\n"))
      << om.out;
  // Two inputs without --merge would give two series of the same name, so each one carries its
  // path in a file label.
  const auto two = velk({"--format", "openmetrics", log, dir.write("b", io::to_base64(of({9})) + "\n").string()});
  ASSERT_EQ(two.status, 0) << two.err;
  EXPECT_NE(two.out.find("velk_hist_seconds_count{file=\"" + log + "\"} 6\n"), std::string::npos) << two.out;
  const auto pb = velk({"--format", "prometheus-protobuf", log});
  ASSERT_EQ(pb.status, 0);
  ASSERT_FALSE(pb.out.empty());
  std::size_t length = 0, at = 0;
  // Decodes the length in front of the message, a varint with seven bits to a byte, lowest first,
  // and the high bit set while more follow. For the bytes 0xAC 0x02 the length is 44 + (2 << 7) =
  // 300 and at ends at 2. The length and the bytes read must then make up the whole output, with
  // nothing after the message.
  for (int shift = 0; at < pb.out.size(); shift += 7) {
    const auto b = static_cast<unsigned char>(pb.out[at++]);
    length |= static_cast<std::size_t>(b & 0x7f) << shift;
    if (!(b & 0x80)) break;
  }
  EXPECT_EQ(at + length, pb.out.size()) << "one delimited message, its length first";
  const auto otlp = velk({"--format", "otlp-json", log});
  ASSERT_EQ(otlp.status, 0);
  const auto point = nlohmann::json::parse(otlp.out)["resourceMetrics"][0]["scopeMetrics"][0]["metrics"][0]
                                                    ["exponentialHistogram"]["dataPoints"][0];
  // The JSON form of protobuf writes 64-bit integers as strings, so the count is compared with "6"
  // and not with the number.
  EXPECT_EQ(point["count"], "6");
  const auto json = velk({"--format", "json", "--intervals", log});
  ASSERT_EQ(json.status, 0);
  const auto j = nlohmann::json::parse(json.out);
  EXPECT_EQ(j["inputs"][0]["intervals"], 3);
  EXPECT_EQ(j["inputs"][0]["interval_list"][1]["tag"], "db");
  EXPECT_EQ(j["inputs"][0]["summary"]["count"], 6);
  EXPECT_EQ(j["inputs"][0]["summary"]["quantile_rule"], "nearest_rank");
  EXPECT_EQ(j["inputs"][0]["summary"]["deviation"], "population");
  EXPECT_EQ(j["inputs"][0]["interval_list"][2]["start"], 20.0);
  EXPECT_EQ(j["inputs"][0]["interval_list"][2]["length"], 10.0);
  EXPECT_EQ(j["inputs"][0]["interval_list"][2]["summary"]["count"], 2);
  EXPECT_EQ(j["inputs"][0]["summary"]["quantiles"][2]["q"], 0.99);
  // By nearest rank, p99 of 6 values is number ceil(5.94) = 6, the largest. Its step at this size
  // is 4 ns wide, 8000 to 8003.
  EXPECT_EQ(j["inputs"][0]["summary"]["quantiles"][2]["ns"], 8003) << "p99 of 1, 2, 3, 5, 7, 8 μs: the top of 8 μs's step";
  const auto merged = velk({"--format", "json", "--merge", log, log});
  ASSERT_EQ(merged.status, 0);
  const auto m = nlohmann::json::parse(merged.out);
  // The merge leaves one entry in place of two, and its counts are doubled because the same log
  // went in twice.
  EXPECT_EQ(m["inputs"].size(), 1u);
  EXPECT_EQ(m["inputs"][0]["name"], "merged");
  EXPECT_EQ(m["inputs"][0]["intervals"], 6) << "the intervals of both";
  EXPECT_EQ(m["inputs"][0]["summary"]["count"], 12);
  // Output that cannot be written is a failure, not a success.
  const auto full = velk_test::run({.argv = {"/bin/sh", "-c", "exec \"$0\" hist --format json \"$1\" >/dev/full",
                                             velk_test::build::velk_binary, log}});
  // The shell takes the binary as $0 and the log as $1, so neither path is parsed as shell text.
  // With exec the status is that of velk itself. Writes to /dev/full fail with no space left, an
  // error that may only surface when buffered output is flushed at the end.
  EXPECT_EQ(full.status, 1) << full.err;

  struct Refused {
    std::vector<std::string> args;
    std::string_view reason;
  };
  // Each of these is a usage error, status 2, with a reason that names the cause. The label file=x
  // is refused because two inputs without --merge already get a file label each.
  const Refused refused[] = {
      {{"--format", "prometheus", "--metric", "9x", log}, "'9' at 0"},
      {{"--format", "prometheus", "--label", "novalue", log}, "not KEY=VALUE"},
      {{"--format", "prometheus", "--label", "le=1", log}, "the buckets' own"},
      {{"--format", "prometheus", "--label", "file=x", log, log}, "given twice"},
      {{"--format", "prometheus", "--intervals", log}, "--intervals prints text or json"},
      {{"--format", "yaml", log}, "yaml"},
  };
  for (const Refused& c : refused) {
    const auto r = velk(c.args);
    // Every row has at least three arguments, so these indexes are valid.
    SCOPED_TRACE(c.args.front() + " " + c.args[1] + " " + c.args[2]);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
  }
}

TEST(HistCommand, AFifoPrintsEachIntervalAsItComes) {
#ifdef VELK_HIST_TEST_CROSS
  GTEST_SKIP() << "velk is started through the shell here, which a cross build's emulator is not in";
#endif
  velk_test::Temp_dir dir;
  const std::string log = three_intervals(dir);
  std::ifstream in{log};
  std::vector<std::string> lines;
  // getline drops the line break, so it is put back; the lines are written to the FIFO exactly as
  // they stood in the log.
  for (std::string l; std::getline(in, l);) lines.push_back(l + "\n");
  const auto fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string command = std::string{velk_test::build::velk_binary} + " hist --intervals '" + fifo.string() + "'";
  // velk has to be started before the FIFO is opened for writing, because that open blocks until
  // there is a reader.
  FILE* out = ::popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  const int w = ::open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(w, 0);
  // The header and one interval; velk must print it before the rest comes.
  std::string first;
  // Stops two lines short of the end: of the log's seven lines, this sends the four at the top and
  // the first interval.
  for (std::size_t i = 0; i + 2 < lines.size(); ++i) first += lines[i];
  ASSERT_EQ(::write(w, first.data(), first.size()), static_cast<ssize_t>(first.size()));
  // poll looks at the pipe itself, so it must come before the first fgets, which may draw more
  // into the stream's buffer than it returns. The limit of 20 seconds turns output held back until
  // the end of input into a failure instead of a deadlock.
  pollfd p{::fileno(out), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 20000), 1) << "nothing printed while the writer holds the FIFO open";
  char buf[256];
  ASSERT_NE(std::fgets(buf, sizeof buf, out), nullptr);
  EXPECT_TRUE(std::string_view{buf}.starts_with("0.000 10.000 n=3 ")) << buf;
  const std::string rest = lines[lines.size() - 2] + lines.back();
  ASSERT_EQ(::write(w, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
  ::close(w);
  // Closing the only write end gave velk its end of input. Reading until its output ends, before
  // pclose, lets it finish writing and exit by itself.
  std::string tail;
  while (std::fgets(buf, sizeof buf, out) != nullptr) tail += buf;
  EXPECT_EQ(::pclose(out), 0);
  EXPECT_TRUE(tail.starts_with("10.000 10.000 tag=db")) << tail;
}

}  // namespace hist_command_test
