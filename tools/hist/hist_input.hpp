// velk hist's inputs: a file or standard input read as a stream, line by
// line, each line through the library's reader, the intervals handed on as
// they come, in bounded memory.
#pragma once

#include <velk/histogram.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace velk_cli {

// What one input may hold: a line longer, an input larger, or more lines
// in a row without a histogram, is refused with the reason, so that an
// endless or hostile source (velk hist /dev/zero, yes '' | velk hist) ends,
// the last in a fraction of a second.
struct Input_limits {
  std::size_t line_bytes = std::size_t{32} << 20;
  std::uint64_t total_bytes = std::uint64_t{1} << 30;
  std::uint64_t lines_without_histogram = std::uint64_t{1} << 20;
};

struct Interval {
  std::string tag;
  double start = 0;   // seconds after the log's start (its StartTime, else its first interval's)
  double length = 0;  // seconds
  velk::Histogram histogram;
  std::uint64_t line = 0;  // where it was read
};

// Which intervals to hand on.
struct Selection {
  std::optional<std::string> tag;  // only this tag; every interval when not given
  std::optional<double> start;     // only those starting at or after (seconds after the log's start)
  std::optional<double> end;       // ... and at or before
};

struct Input_outcome {
  std::size_t intervals = 0;  // handed on
  std::string error;          // the line and why; empty when all of it was read
  std::string note;           // said but not a failure (an incomplete last line skipped)
};

// Reads the input named (a path, or "-" for standard input), handing each
// selected interval to `each` as soon as its line is read.  A last line
// with no line break that does not parse is taken for a line still being
// written: skipped with a note, not an error.
Input_outcome read_input(const std::string& name, const Selection& selection, const Input_limits& limits,
                         const std::function<void(Interval&&)>& each);

}  // namespace velk_cli
