// velk hist's inputs through the library's reader, a histogram at a time,
// never the whole input in memory.
#include "hist_input.hpp"

#include <velk/histogram_io.hpp>

#include <cerrno>
#include <cstring>
#include <istream>
#include <memory>
#include <streambuf>

#include <fcntl.h>
#include <unistd.h>

namespace velk_cli {

namespace {

namespace io = velk::histogram_io;

// The inputs are peers' files, not to be trusted: a layout or payload past
// these is refused rather than allocated.
io::Decode_limits decode_limits() {
  io::Decode_limits l;
  l.max_counts = std::size_t{1} << 22;
  l.max_encoded_bytes = std::size_t{32} << 20;
  return l;
}

// The times a log's header gives, and where its intervals' starts count from.
struct Clock {
  std::optional<double> start_time;  // #[StartTime: ...]
  std::optional<double> base_time;   // #[BaseTime: ...]
  std::optional<double> first;       // the first interval's absolute start

  // As HdrHistogram's log readers take a start: after BaseTime when the log
  // has one; else absolute, unless it lies more than a year before
  // StartTime, when it counts from StartTime.
  double absolute(double stamp) const {
    if (base_time) return *base_time + stamp;
    if (start_time && stamp < *start_time - 365.0 * 24 * 3600) return *start_time + stamp;
    return stamp;
  }
  double relative(double stamp) {
    const double a = absolute(stamp);
    if (!first) first = a;
    return a - start_time.value_or(*first);
  }
};

// A file descriptor as a stream: each underflow one read(2) of what is
// there, so that the reader sees a line of a pipe or FIFO as soon as it is
// written, and standard input is read in chunks (std::cin, tied to stdio,
// hands over a byte at a time).
class Fd_buf final : public std::streambuf {
 public:
  explicit Fd_buf(int fd) noexcept : fd_{fd} {}
  int error = 0;  // errno of a failed read

 protected:
  int_type underflow() override {
    ssize_t n = 0;
    do {
      n = ::read(fd_, buffer_, sizeof buffer_);
    } while (n < 0 && errno == EINTR);
    if (n < 0) error = errno;
    if (n <= 0) return traits_type::eof();
    setg(buffer_, buffer_, buffer_ + n);
    return traits_type::to_int_type(buffer_[0]);
  }

 private:
  int fd_;
  char buffer_[64 * 1024];
};

}  // namespace

Input_outcome read_input(const std::string& name, const Selection& selection, const Input_limits& limits,
                         const std::function<void(Interval&&)>& each) {
  Input_outcome outcome;
  const bool standard_input = name == "-";
  const int fd = standard_input ? 0 : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    outcome.error = std::string{"cannot read: "} + std::strerror(errno);
    return outcome;
  }
  struct Closer {
    int fd;
    bool mine;
    ~Closer() {
      if (mine) ::close(fd);
    }
  } closer{fd, !standard_input};
  auto buf = std::make_unique<Fd_buf>(fd);
  std::istream in{buf.get()};
  io::Text_limits text;
  text.max_line_bytes = limits.line_bytes;
  text.max_input_bytes = limits.total_bytes;
  text.max_lines_without_histogram = limits.lines_without_histogram;
  io::Log_reader reader{in, decode_limits(), text};
  Clock clock;
  io::Log_reader::Status status;
  while ((status = reader.next()) == io::Log_reader::Status::interval) {
    io::Log_interval i = reader.take();
    clock.start_time = reader.start_seconds();
    clock.base_time = reader.base_seconds();
    Interval out{std::move(i.tag), 0, i.length_seconds, std::move(i.histogram), reader.lines_read()};
    if (!i.bare) out.start = clock.relative(i.start_seconds);
    if (selection.tag && out.tag != *selection.tag) continue;
    if (selection.start && (i.bare || out.start < *selection.start)) continue;
    if (selection.end && (i.bare || out.start > *selection.end)) continue;
    ++outcome.intervals;
    each(std::move(out));
  }
  if (status == io::Log_reader::Status::incomplete) {
    outcome.note = reader.error() + " (the last line, still being written?): skipped";
  } else if (status == io::Log_reader::Status::error) {
    outcome.error = reader.error();
  }
  if (buf->error != 0) {
    outcome.note.clear();
    outcome.error = std::string{"cannot read: "} + std::strerror(buf->error);
  }
  return outcome;
}

}  // namespace velk_cli
