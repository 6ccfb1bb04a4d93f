// The interval log writer: the file opened for appending, the header at the
// first interval, each interval one write of its whole line.
#include <velk/histogram_io.hpp>
#include <velk/histogram_log_writer.hpp>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace velk::histogram_io {

namespace {

// Appends histogram intervals to a log file, with times relative to a base fixed by the first
// write. The overload taking covered turns monotonic nanoseconds into seconds since the first such
// interval began and hands them to the overload taking seconds. That one formats the line, sends
// the header if no base is set yet, then sends the line. The object owns its descriptor, and -1
// marks a writer that was moved from.
std::uint64_t monotonic_ns() noexcept {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(t.tv_nsec);
}

double system_seconds() noexcept {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::string fixed3(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

}  // namespace

Log_writer::Log_writer(const std::filesystem::path& path) : path_{path.string()} {
  fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) throw std::system_error{errno, std::generic_category(), "cannot open the log " + path_};
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    // close may change errno, so it is saved first. The destructor does not run for a constructor
    // that throws, hence the close by hand.
    const int e = errno;
    ::close(fd_);
    throw std::system_error{e, std::generic_category(), "cannot open the log " + path_};
  }
  empty_file_ = st.st_size == 0;
}

Log_writer::~Log_writer() {
  if (fd_ >= 0) ::close(fd_);
}

Log_writer::Log_writer(Log_writer&& o) noexcept
    : fd_{std::exchange(o.fd_, -1)},
      path_{std::move(o.path_)},
      empty_file_{o.empty_file_},
      base_{o.base_},
      base_monotonic_ns_{o.base_monotonic_ns_} {}

Log_writer& Log_writer::operator=(Log_writer&& o) noexcept {
  // Self-assignment would close the descriptor and then keep its stale number.
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
    path_ = std::move(o.path_);
    empty_file_ = o.empty_file_;
    base_ = o.base_;
    base_monotonic_ns_ = o.base_monotonic_ns_;
  }
  return *this;
}

void Log_writer::append(const std::string& text) {
  if (fd_ < 0) throw std::logic_error{"the log writer was moved from"};
  std::size_t done = 0;
  // write may take fewer bytes than asked, so the loop goes on from done. After EINTR the same
  // range is tried again.
  while (done < text.size()) {
    const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error{errno, std::generic_category(), "cannot write the log " + path_};
    }
    done += static_cast<std::size_t>(n);
  }
}

void Log_writer::header(double base_seconds) {
  std::string h;
  // A file that already had content gets only the two time comments, which give the lines after
  // them a new base.
  if (empty_file_) h += "#[Histogram log format version 1.3]\n";
  // The date as well, as HdrHistogram's writers add it, in UTC.
  const auto whole = static_cast<std::time_t>(std::floor(base_seconds));
  std::tm utc{};
  char date[40] = "";
  if (::gmtime_r(&whole, &utc) != nullptr) std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", &utc);
  h += "#[StartTime: " + fixed3(base_seconds) + " (seconds since epoch), " + date + "]\n";
  h += "#[BaseTime: " + fixed3(base_seconds) + " (seconds since epoch)]\n";
  if (empty_file_) h += "\"StartTimestamp\",\"Interval_Length\",\"Interval_Max\",\"Interval_Compressed_Histogram\"\n";
  append(h);
  empty_file_ = false;
}

void Log_writer::write(const Histogram& h, Recorder::Interval covered, std::string_view tag) {
  // Checked before the base is set, so a refused tag neither fixes the base nor reaches the file.
  if (tag.find_first_of(", \t\r\n") != std::string_view::npos)
    throw std::invalid_argument{"a log tag must not hold ',', a blank or a line break: " + std::string{tag}};
  const std::uint64_t start = to_uint64_ns(covered.start);
  if (!base_monotonic_ns_) {
    // The wall time the first interval began: now on the system clock, less
    // how long ago that was on the monotonic one.
    const std::uint64_t now = monotonic_ns();
    // With start at 100 s and now at 160 s, ago is 60. A start ahead of now counts as 0, since the
    // unsigned difference would wrap.
    const double ago = now >= start ? static_cast<double>(now - start) / 1e9 : 0;
    base_monotonic_ns_ = start;
    write(h, 0, static_cast<double>(Span::to_uint64_ns(covered.length)) / 1e9, tag, system_seconds() - ago);
    return;
  }
  // The smaller is taken from the larger to avoid wrapping: base 5 s and start 3 s give -2.
  const double since = start >= *base_monotonic_ns_ ? static_cast<double>(start - *base_monotonic_ns_) / 1e9
                                                     : -static_cast<double>(*base_monotonic_ns_ - start) / 1e9;
  write(h, since, static_cast<double>(Span::to_uint64_ns(covered.length)) / 1e9, tag);
}

void Log_writer::write(const Histogram& h, double start_seconds, double length_seconds, std::string_view tag,
                       std::optional<double> base_seconds_since_epoch) {
  std::string line;
  if (!write_log_interval(line, start_seconds, length_seconds, h, tag))
    throw std::invalid_argument{"a log tag must not hold ',', a blank or a line break: " + std::string{tag}};
  if (!base_) {
    // Without a given base, the first line's start is taken to be now: a start_seconds of 10 puts
    // the base ten seconds ago.
    base_ = base_seconds_since_epoch.value_or(system_seconds() - start_seconds);
    header(*base_);
  }
  append(line);
}

}  // namespace velk::histogram_io
