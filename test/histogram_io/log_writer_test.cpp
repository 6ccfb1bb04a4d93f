// The interval log writer: its header once, intervals read back as written,
// appending to a log, times from a recorder's intervals, and its failures.
#include <velk/histogram_io.hpp>
#include <velk/histogram_log_writer.hpp>

#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

namespace log_writer_test {

using velk::Histogram;
using velk::Recorder;
using velk::Span;
namespace io = velk::histogram_io;

// Reads in binary so that the bytes compare as they lie on disk. A path that cannot be opened
// gives "" just as an empty file does.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in{p, std::ios::binary};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A double near 1.7e9 has steps of about a quarter of a microsecond, far finer than the 0.05 s
// tolerance this is compared with.
double now_seconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

TEST(LogWriter, WritesTheHeaderThenEachIntervalAsItGoes) {
  velk_test::Temp_dir dir;
  const auto path = dir.path() / "a.hlog";
  Histogram a, b;
  a.record(Span{1500});
  a.record(Span{3'000'000});
  b.record(Span{42});
  {
    io::Log_writer log{path};
    EXPECT_EQ(slurp(path), "") << "nothing before the first interval";
    // A quarter of a second is exact in binary, so the header's .250 and the equality checks after
    // reading back need no tolerance.
    log.write(a, 0.0, 5.0, {}, 1'700'000'000.25);
    // Read while the writer is still open, so the line cannot owe its presence to the destructor.
    const std::string after_one = slurp(path);
    // Start and length are in seconds but the maximum is in milliseconds: 3'000'000 ns gives
    // 3.000. The expected text stops a few letters into the histogram field, which leaves the
    // compressed bytes themselves unpinned.
    EXPECT_TRUE(after_one.starts_with("#[Histogram log format version 1.3]\n"
                                      "#[StartTime: 1700000000.250 (seconds since epoch), 2023-11-14T22:13:20Z]\n"
                                      "#[BaseTime: 1700000000.250 (seconds since epoch)]\n"
                                      "\"StartTimestamp\",\"Interval_Length\",\"Interval_Max\","
                                      "\"Interval_Compressed_Histogram\"\n0.000,5.000,3.000,HISTF"))
        << after_one;
    EXPECT_TRUE(after_one.ends_with("\n")) << "the whole line, unbuffered";
    log.write(b, 5.0, 5.0, "db");
    // A comma separates the fields of a line, so a tag holding one would shift the columns. The
    // size of 2 checked below also shows that the refused writes left no line behind.
    EXPECT_THROW(log.write(b, 10.0, 5.0, "a,b"), std::invalid_argument);
    EXPECT_THROW(log.write(b, 10.0, 5.0, "a b"), std::invalid_argument);
  }
  const io::Log l = io::read_log(slurp(path));
  ASSERT_TRUE(l) << l.error;
  ASSERT_EQ(l.intervals.size(), 2u);
  EXPECT_EQ(l.start_seconds, 1'700'000'000.25);
  EXPECT_EQ(l.base_seconds, 1'700'000'000.25);
  EXPECT_EQ(l.intervals[0].histogram.total_count(), 2u);
  EXPECT_EQ(l.intervals[0].histogram.count_at(Span{1500}), 1u);
  EXPECT_EQ(l.intervals[1].tag, "db");
  // Starts are read back relative to the base time, not as seconds since the epoch.
  EXPECT_EQ(l.intervals[1].start_seconds, 5.0);
  EXPECT_EQ(l.intervals[1].histogram.count_at(Span{42}), 1u);
}

TEST(LogWriter, AppendsToALogWithAStartOfItsOwn) {
  velk_test::Temp_dir dir;
  const auto path = dir.path() / "b.hlog";
  Histogram h;
  h.record(Span{7});
  // The writer is a temporary, gone at the end of the statement, so the next one opens a file that
  // already has content.
  io::Log_writer{path}.write(h, 0, 1, {}, 100.0);
  io::Log_writer{path}.write(h, 0, 1, {}, 200.0);
  const std::string text = slurp(path);
  // The first and the last place agree when the text is not repeated.
  EXPECT_EQ(text.find("#[Histogram log format version"), text.rfind("#[Histogram log format version"));
  EXPECT_EQ(text.find("\"StartTimestamp\""), text.rfind("\"StartTimestamp\""));
  // The new BaseTime stands directly before its interval, so that the start of 0.000 counts from
  // 200 and not from the first writer's 100.
  EXPECT_NE(text.find("#[BaseTime: 200.000 (seconds since epoch)]\n0.000,1.000,"), std::string::npos) << text;
  const io::Log l = io::read_log(text);
  ASSERT_TRUE(l) << l.error;
  EXPECT_EQ(l.intervals.size(), 2u);
}

TEST(LogWriter, TimesFromARecordersIntervals) {
  velk_test::Temp_dir dir;
  const auto path = dir.path() / "c.hlog";
  Recorder r;
  Recorder::Writer w = r.writer();
  io::Log_writer log{path};
  Histogram h;
  w.record(Span{100});
  std::this_thread::sleep_for(std::chrono::milliseconds{200});  // an interval long enough to tell its start from now
  // Taken right before the interval ends, so that this time less the interval's length estimates
  // when the recorder was constructed.
  const double before = now_seconds();
  const Recorder::Interval first = r.interval(h);
  // Must come before the next interval call, which fills h again. Being the first write, it also
  // fixes the log's base time.
  log.write(h, first);
  w.record(Span{200});
  const Recorder::Interval second = r.interval(h);
  log.write(h, second, "t");
  const io::Log l = io::read_log(slurp(path));
  ASSERT_TRUE(l) << l.error;
  ASSERT_EQ(l.intervals.size(), 2u);
  // BaseTime is when the first interval began: the recorder's construction.
  const double length = static_cast<double>(Span::to_uint64_ns(first.length)) / 1e9;
  ASSERT_TRUE(log.base_seconds());
  // A base taken at the time of the write would be about 0.2 s off, well past this tolerance.
  EXPECT_NEAR(*log.base_seconds(), before - length, 0.05);
  EXPECT_EQ(l.intervals[0].start_seconds, 0.0);
  // The log keeps three decimals, so rounding may move the start by up to a millisecond.
  EXPECT_NEAR(l.intervals[1].start_seconds, length, 0.0011) << "the second begins where the first ended";
  EXPECT_EQ(l.intervals[1].histogram.count_at(Span{200}), 1u);
}

TEST(LogWriter, FailuresSayWhy) {
  try {
    // Opening happens in the constructor, so the failure has to surface here and not at the first
    // write.
    io::Log_writer log{"/nonexistent-dir-of-velk/x.hlog"};
    ADD_FAILURE() << "opened";
  } catch (const std::system_error& e) {
    EXPECT_NE(std::string{e.what()}.find("/nonexistent-dir-of-velk/x.hlog"), std::string::npos) << e.what();
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
  }
  // On Linux this device opens normally and then fails writes as a full disk would, so the error
  // can come from write alone. Where the device is absent this part is passed over.
  if (std::ifstream{"/dev/full"}) {
    io::Log_writer full{"/dev/full"};
    Histogram h;
    h.record(Span{1});
    EXPECT_THROW(full.write(h, 0, 1), std::system_error);
  }
}

}  // namespace log_writer_test
