// velk/histogram_log_writer.hpp: interval logs written for you.
//
// Part of velk::histogram_io (HdrHistogram's formats, with zlib).  A log
// holds one line per interval, "[Tag=t,]start,length,max,HISTF...", after a
// header that says when the log began, as HdrHistogram's log writers and
// readers (and velk hist) have them:
//
//   velk::Recorder recorder;
//   velk::histogram_io::Log_writer log{"latency.hlog"};
//   velk::Histogram interval;
//   for (;;) {                                    // every few seconds
//     const auto covered = recorder.interval(interval);
//     log.write(interval, covered);               // written and flushed
//   }
//
// Times: the header's StartTime and BaseTime are seconds since the Unix
// epoch on the system clock, taken once, at the first interval written: the
// wall time at which that interval began.  Each interval's start is then
// written relative to BaseTime, from the monotonic timestamps
// Recorder::interval answers, so that a change of the system clock while the
// log is written (NTP, a user) moves no interval.
//
// The file is opened for appending (created, mode 0644 before the umask,
// when missing): a program that starts again adds to its log, with a
// StartTime and BaseTime of its own before its intervals; the version and
// the column header are written only into an empty file.  Each interval is
// one write(2) of its whole line, so that readers of a live log see whole
// lines or nothing of it, and two programs appending to one log never
// interleave within a line; nothing is kept back in a buffer (no fsync: a
// crash of the system, not of the program, may lose the last lines).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <velk/histogram.hpp>
#include <velk/histogram_io_export.h>

namespace velk::histogram_io {

class VELK_HISTOGRAM_IO_EXPORT Log_writer {
 public:
  // Opens path for appending.  Throws std::system_error, its message naming
  // the path, when it cannot.
  explicit Log_writer(const std::filesystem::path& path);
  ~Log_writer();
  Log_writer(Log_writer&& other) noexcept;
  Log_writer& operator=(Log_writer&& other) noexcept;
  Log_writer(const Log_writer&) = delete;
  Log_writer& operator=(const Log_writer&) = delete;

  // Appends one interval: the histogram, the span of the monotonic clock it
  // covers (Recorder::interval's answer), and a tag when given.  Throws
  // std::invalid_argument when the tag holds ',', a blank or a line break
  // (the log's separators), std::system_error when the write fails (the
  // disk is full, say); a failed write leaves no part of its line behind
  // where the system allows (a short write is completed, not repeated).
  void write(const Histogram& h, Recorder::Interval covered, std::string_view tag = {});

  // The same with the times given: start in seconds after BaseTime (which
  // is then base_seconds_since_epoch, given with the first interval, or the
  // system clock's now less start when not given).
  void write(const Histogram& h, double start_seconds, double length_seconds, std::string_view tag = {},
             std::optional<double> base_seconds_since_epoch = std::nullopt);

  // BaseTime, once the first interval is written.
  [[nodiscard]] std::optional<double> base_seconds() const noexcept { return base_; }

 private:
  void append(const std::string& text);
  void header(double base_seconds);

  int fd_ = -1;
  std::string path_;
  bool empty_file_ = false;
  std::optional<double> base_;                 // seconds since the epoch
  std::optional<std::uint64_t> base_monotonic_ns_;  // the monotonic time BaseTime stands for
};

}  // namespace velk::histogram_io
