// velk/histogram_io.hpp: histograms in HdrHistogram's interchange formats.
//
// Library velk::histogram_io (libvelk_histogram_io, pkg-config
// velk_histogram_io); it needs zlib, which velk::velk does not.
//
//   encode(h)            the V2 encoding: a 40-byte big-endian header (cookie
//                        0x1c849313, payload length, index offset 0
//                        (ignored when decoding, as the Java
//                        implementation ignores it),
//                        significant digits, lowest discernible and highest
//                        trackable value in nanoseconds, the ratio 1.0), then
//                        each count up to the largest recorded value as a
//                        ZigZag LEB128 number, a run of two or more empty
//                        steps as minus its length.
//   encode_compressed(h) cookie 0x1c849314, the compressed length, and the V2
//                        encoding deflated in the zlib format: what the
//                        interval logs of every HdrHistogram implementation
//                        hold.
//   to_base64(h)         the compressed encoding in standard base64 ("HISTF..."),
//                        as it stands in a log.
//   decode(bytes), from_base64(text)
//                        either kind back to a velk::Histogram, with the
//                        layout the header states.  Cookies are read by
//                        their base, as the Java implementation reads them:
//                        any word-size nibble (0x1c849303, 0x1c849313,
//                        0x1c849323...; 0x1c849304, 0x1c849314...).
//
// Lowest discernible values just below a power of two (2^k - 1 for k >= 48,
// and more below 2^k as k grows): the Java implementation computes their
// smallest step as floor(log(v) / log(2)) in doubles, which rounds up to
// 2^k.  Such a header is decoded as the Java implementation means it, with
// the lowest discernible value 2^k; encode writes such a histogram's lowest
// value as its smallest step (2^(k-1)), which lays out the same steps here
// and in Java.
//
// Values are nanoseconds (a peer records the spans' counts).  A count above
// 2^63 - 1 is written as 2^63 - 1, the largest the format holds.  Values out
// of range are not part of the format and are not written.
//
// Decoding treats its input as hostile: every malformed input is refused
// with a reason (Decoded::error), never a crash, and memory stays within
// Decode_limits whatever the input claims: a layout needing more counts than
// the limit, a compressed payload that inflates beyond its stated length or
// the limit (a zip bomb), a truncated or oversized payload, an unknown
// cookie, counts whose sum passes 2^64 - 1, runs that pass the last step,
// and anything after the payload are refused.
//
// The histogram log ("#[Histogram log format version 1.3]", a CSV header,
// then lines "start,length,max,HISTF...", optionally "Tag=name," first):
// write_log_header and write_log_interval write it, with seconds to three
// decimals and the interval's max in milliseconds, as the peers write it.
// Log_reader reads histogram text, one histogram at a time in bounded
// memory: logs, and files of base64 histograms one a line, with comments
// ('#' first) anywhere; read_log keeps every interval of a log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <velk/histogram.hpp>
#include <velk/histogram_io_export.h>

namespace velk::histogram_io {

inline constexpr std::uint32_t v2_cookie = 0x1c849313;
inline constexpr std::uint32_t v2_compressed_cookie = 0x1c849314;

[[nodiscard]] VELK_HISTOGRAM_IO_EXPORT std::vector<std::uint8_t> encode(const Histogram& h);
[[nodiscard]] VELK_HISTOGRAM_IO_EXPORT std::vector<std::uint8_t> encode_compressed(const Histogram& h);
[[nodiscard]] VELK_HISTOGRAM_IO_EXPORT std::string to_base64(const Histogram& h);

// What a decoder may spend.
struct Decode_limits {
  // Counts the decoded layout may hold (8 bytes each): 8 Mi, 64 MiB, enough
  // for the widest layout there is (1 ns to 2^63 ns at 5 digits: 6160384
  // counts).  Lower it for input from strangers.
  std::size_t max_counts = std::size_t{1} << 23;
  // Bytes the uncompressed encoding may take.
  std::size_t max_encoded_bytes = std::size_t{64} << 20;
};

// A histogram, or the reason there is none.
struct Decoded {
  std::optional<Histogram> histogram;
  std::string error;  // empty when histogram holds a value
  explicit operator bool() const noexcept { return histogram.has_value(); }
};

// Either encoding, told apart by the cookie.
[[nodiscard]] VELK_HISTOGRAM_IO_EXPORT Decoded decode(std::span<const std::uint8_t> bytes,
                                                      const Decode_limits& limits = {});
// The base64 text of either encoding; surrounding blanks are ignored.
[[nodiscard]] VELK_HISTOGRAM_IO_EXPORT Decoded from_base64(std::string_view text, const Decode_limits& limits = {});

// ---------------------------------------------------------------------------
// Histogram logs

// "#[Histogram log format version 1.3]", "#[StartTime: <seconds> (seconds
// since epoch)]" when start_seconds is given, and the column header line.
VELK_HISTOGRAM_IO_EXPORT void write_log_header(std::string& out, std::optional<double> start_seconds = std::nullopt);
// "[Tag=<tag>,]<start>,<length>,<max in ms>,<base64>\n"; a tag must not hold
// ',', a blank or a line break (not written otherwise: false).
VELK_HISTOGRAM_IO_EXPORT bool write_log_interval(std::string& out, double start_seconds, double length_seconds,
                                                 const Histogram& h, std::string_view tag = {});

struct Log_interval {
  std::string tag;
  // As the line has them: seconds since the log's BaseTime (or since the
  // epoch when it has none).  A writer that never set an interval's times
  // writes nonsense such as 9223370336854776,-9223372036854776 (Java's log
  // writer does): read as written, a negative length included.
  double start_seconds = 0;
  double length_seconds = 0;
  Histogram histogram;
  // A base64 line alone (no tag, start or length: both zero).
  bool bare = false;
};

// What reading histogram text may spend beside Decode_limits (which bound
// each histogram): one line, the input as a whole, and the lines in a row
// that hold no histogram (empty lines, comments, headers), so that an
// endless or hostile source (/dev/zero, `yes`, `yes '#'`) ends with a reason,
// and soon: a log's header is a few lines, not a million.
struct Text_limits {
  std::size_t max_line_bytes = std::size_t{16} << 20;      // 16 MiB
  std::uint64_t max_input_bytes = std::uint64_t{1} << 32;  // 4 GiB
  std::uint64_t max_lines_without_histogram = std::uint64_t{1} << 20;
};

// Reads histogram text one histogram at a time, holding one line and the
// last histogram read, whatever the input's length.  The one grammar, line
// by line:
//   - empty lines, and lines whose first character is '#', are skipped
//     anywhere ("#[StartTime: s ...]" and "#[BaseTime: s]" are kept, the
//     latest of each; a log appended to by a second run has a second pair);
//   - the column header line ("StartTimestamp",...) is skipped;
//   - "[Tag=t,]start,length,max,base64" is an interval (a line with a
//     comma);
//   - a line without a comma is one base64 histogram alone (Log_interval::
//     bare).
// Line ends may be "\n" or "\r\n".
//
//   std::ifstream file{"latency.hlog"};
//   velk::histogram_io::Log_reader reader{file};
//   while (reader.next() == Log_reader::Status::interval) use(reader.interval());
//   if (reader.status() == Log_reader::Status::incomplete) note(reader.error());
class VELK_HISTOGRAM_IO_EXPORT Log_reader {
 public:
  enum class Status {
    interval,    // interval() holds the next histogram
    end,         // the input ended after a whole line: everything was read
    incomplete,  // the input ended inside a line that does not read as one
                 // (a live log's last line, being written): everything
                 // before it was read; error() says which line
    error,       // a malformed line or a limit passed; error() says which
                 // line and why, and the reader stops there
  };

  // From a stream (a file, a pipe, standard input), read as it comes; the
  // stream must outlive the reader.
  explicit Log_reader(std::istream& in, const Decode_limits& decode = {}, const Text_limits& text = {});
  // From text the caller holds for the reader's lifetime.
  explicit Log_reader(std::string_view text, const Decode_limits& decode = {}, const Text_limits& text_limits = {});
  // Not from a temporary string, which would be gone before it is read.
  Log_reader(std::string&&, const Decode_limits& = {}, const Text_limits& = {}) = delete;
  ~Log_reader();
  Log_reader(Log_reader&&) noexcept;
  Log_reader& operator=(Log_reader&&) noexcept;

  // Reads on to the next histogram.  After end or incomplete, a later call
  // reads on if the stream has grown (a program following a live log
  // clears nothing: the reader does), starting again with the incomplete
  // line; after error, it answers error again.
  Status next();
  [[nodiscard]] Status status() const noexcept;
  // The histogram next() last found; take() moves it out, and interval()
  // is then an empty one until next() finds another.
  [[nodiscard]] const Log_interval& interval() const noexcept;
  [[nodiscard]] Log_interval take() noexcept;
  // "line N: why", for incomplete and error; empty otherwise.
  [[nodiscard]] const std::string& error() const noexcept;
  // The latest "#[StartTime: ...]" and "#[BaseTime: ...]" read.
  [[nodiscard]] std::optional<double> start_seconds() const noexcept;
  [[nodiscard]] std::optional<double> base_seconds() const noexcept;
  [[nodiscard]] std::uint64_t lines_read() const noexcept;
  [[nodiscard]] std::uint64_t bytes_read() const noexcept;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

struct Log {
  std::vector<Log_interval> intervals;
  std::optional<double> start_seconds;  // from "#[StartTime: ..." if present
  std::optional<double> base_seconds;   // from "#[BaseTime: ..." if present
  std::string error;  // the first line refused, with its number and why; empty when all read
  std::string incomplete;  // the last line, cut off inside: "line N: ..."; empty when whole
  explicit operator bool() const noexcept { return error.empty(); }
};

// Every interval of a log, by Log_reader.  Stops at the first malformed
// line (Log::error), keeping the intervals before it; an incomplete last
// line is no error (Log::incomplete).  The intervals kept may hold at most
// max_kept_counts counts in all (8 bytes each; 2^24 by default, 128 MiB):
// past it, reading stops with an error.  To read a log of any length, use
// Log_reader.
[[nodiscard]] VELK_HISTOGRAM_IO_EXPORT Log read_log(std::string_view text, const Decode_limits& limits = {},
                                                    std::size_t max_kept_counts = std::size_t{1} << 24);

}  // namespace velk::histogram_io
