// velk hist's inputs read as streams: a line at a time from the file
// descriptor, never the whole input in memory, each line parsed by the
// histogram codec's reader.
#include "hist_input.hpp"

#include <velk/histogram_io.hpp>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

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

class Reader {
 public:
  Reader(const Selection& s, const std::function<void(Interval&&)>& each) : selection_{s}, each_{each} {}

  // One line, its break removed.  False, with the error set, when it is
  // malformed.
  bool line(std::string_view text, std::size_t number) {
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (text.find_first_not_of(" \t") == std::string_view::npos) return true;
    const bool log_line = text.front() == '#' || text.front() == '"' || text.find(',') != std::string_view::npos;
    if (!log_line) {
      // A bare base64 histogram.
      io::Decoded d = io::from_base64(text, decode_limits());
      if (!d) return fail(number, d.error);
      hand_on({{}, 0, 0, std::move(*d.histogram), number}, std::nullopt);
      return true;
    }
    io::Log l = io::read_log(text, decode_limits());
    if (!l) {
      // The reader numbers the one line it was given: say which it was.
      std::string why = l.error;
      if (why.starts_with("line 1: ")) why.erase(0, 8);
      return fail(number, why);
    }
    if (l.start_seconds) clock_.start_time = l.start_seconds;
    if (l.base_seconds) clock_.base_time = l.base_seconds;
    for (auto& i : l.intervals)
      hand_on({std::move(i.tag), i.start_seconds, i.length_seconds, std::move(i.histogram), number}, i.start_seconds);
    return true;
  }

  Input_outcome outcome;

 private:
  bool fail(std::size_t number, std::string_view why) {
    outcome.error = "line " + std::to_string(number) + ": " + std::string{why};
    return false;
  }
  void hand_on(Interval i, std::optional<double> stamp) {
    if (stamp) i.start = clock_.relative(*stamp);
    if (selection_.tag && i.tag != *selection_.tag) return;
    if (selection_.start && (!stamp || i.start < *selection_.start)) return;
    if (selection_.end && (!stamp || i.start > *selection_.end)) return;
    ++outcome.intervals;
    each_(std::move(i));
  }

  const Selection& selection_;
  const std::function<void(Interval&&)>& each_;
  Clock clock_;
};

}  // namespace

Input_outcome read_input(const std::string& name, const Selection& selection, const Input_limits& limits,
                         const std::function<void(Interval&&)>& each) {
  Reader reader{selection, each};
  const bool stdin_input = name == "-";
  const int fd = stdin_input ? 0 : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    reader.outcome.error = std::string{"cannot read: "} + std::strerror(errno);
    return reader.outcome;
  }
  struct Closer {
    int fd;
    bool mine;
    ~Closer() {
      if (mine) ::close(fd);
    }
  } closer{fd, !stdin_input};

  std::string pending;  // the line being read, up to limits.line_bytes
  std::vector<char> chunk(std::size_t{64} << 10);
  std::uint64_t total = 0;
  std::size_t number = 0;
  for (;;) {
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      reader.outcome.error = std::string{"cannot read: "} + std::strerror(errno);
      return reader.outcome;
    }
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    if (total > limits.total_bytes) {
      reader.outcome.error = "more than " + std::to_string(limits.total_bytes >> 20) + " MiB in all: refused";
      return reader.outcome;
    }
    std::string_view data{chunk.data(), static_cast<std::size_t>(n)};
    while (!data.empty()) {
      const std::size_t nl = data.find('\n');
      const std::string_view piece = data.substr(0, nl);
      if (pending.size() + piece.size() > limits.line_bytes) {
        reader.outcome.error = "line " + std::to_string(number + 1) + ": longer than " +
                               std::to_string(limits.line_bytes >> 20) + " MiB: refused";
        return reader.outcome;
      }
      if (nl == std::string_view::npos) {
        pending.append(piece);
        break;
      }
      ++number;
      const bool ok = pending.empty() ? reader.line(piece, number) : reader.line(pending.append(piece), number);
      pending.clear();
      if (!ok) return reader.outcome;
      data.remove_prefix(nl + 1);
    }
  }
  if (!pending.empty()) {
    // No line break at the end: a last line still being written, unless it
    // is whole.
    Input_outcome kept = reader.outcome;
    if (!reader.line(pending, ++number)) {
      kept.note = "line " + std::to_string(number) + " has no line break and does not parse (still being written?): skipped";
      return kept;
    }
  }
  return reader.outcome;
}

}  // namespace velk_cli
