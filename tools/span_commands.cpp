#include "span_commands.hpp"

#include "messages.hpp"
#include "shown.hpp"

#include <CLI/CLI.hpp>

#include <velk/velk.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace velk_cli {
namespace {

// Standard input one line at a time, without the line break; a last line
// without one still counts.  Lines are views into a buffer that the next
// call reuses.  A line longer than the buffer is not kept whole: its start
// is, for the message that refuses it.
class Line_reader {
 public:
  static constexpr std::size_t buffer_size = 64 * 1024;

  // The next line, or false at the end of the input or on a read error.
  bool next(std::string_view& line) {
    too_long_ = false;
    for (;;) {
      const char* first = buffer_.get() + begin_;
      if (const void* nl = std::memchr(first, '\n', end_ - begin_)) {
        const auto size = static_cast<std::size_t>(static_cast<const char*>(nl) - first);
        begin_ += size + 1;
        return deliver(line, {first, size});
      }
      if (eof_) {
        if (begin_ == end_ && !too_long_) return false;
        const std::string_view rest{first, end_ - begin_};
        begin_ = end_;
        return deliver(line, rest);
      }
      if (begin_ > 0) {
        std::memmove(buffer_.get(), first, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
      }
      if (end_ == buffer_size) {
        // A whole buffer without a line break: keep its start, drop the rest.
        if (!too_long_) start_.assign(buffer_.get(), 256);
        too_long_ = true;
        end_ = 0;
      }
      const ssize_t got = ::read(STDIN_FILENO, buffer_.get() + end_, buffer_size - end_);
      if (got < 0) {
        if (errno == EINTR) continue;
        error_ = errno;
        return false;
      }
      if (got == 0) eof_ = true;
      end_ += static_cast<std::size_t>(got);
    }
  }

  // The number of the line last returned, from 1.
  [[nodiscard]] std::uint64_t number() const noexcept { return number_; }
  // The line last returned was longer than buffer_size bytes; it holds its
  // start only.
  [[nodiscard]] bool too_long() const noexcept { return too_long_; }
  // errno of a failed read, or 0.
  [[nodiscard]] int error() const noexcept { return error_; }

 private:
  bool deliver(std::string_view& line, std::string_view text) {
    ++number_;
    line = too_long_ ? std::string_view{start_} : text;
    return true;
  }

  std::unique_ptr<char[]> buffer_ = std::make_unique_for_overwrite<char[]>(buffer_size);
  std::size_t begin_ = 0, end_ = 0;
  bool eof_ = false, too_long_ = false;
  int error_ = 0;
  std::uint64_t number_ = 0;
  std::string start_;
};

// Where a text came from, for its message: "line 3: " for a line of
// standard input, nothing for an argument (line 0).
std::string where(std::uint64_t line) { return line == 0 ? std::string{} : "line " + std::to_string(line) + ": "; }

// Reads each line of standard input with `one`, which is given the line and
// its number and says whether the line was good.  The status: 0 when every
// line was good, 1 otherwise.
template <class One>
int each_line(One&& one) {
  Line_reader reader;
  bool all_good = true;
  std::string_view line;
  while (reader.next(line)) {
    if (reader.too_long()) {
      error(where(reader.number()) + "longer than " + std::to_string(Line_reader::buffer_size) + " bytes: '" +
            shown(line) + "'");
      all_good = false;
      continue;
    }
    all_good &= one(line, reader.number());
  }
  if (reader.error() != 0) {
    error(std::string{"cannot read the input: "} + std::strerror(reader.error()));
    return exit_bad_input;
  }
  return all_good ? 0 : exit_bad_input;
}

// ---------------------------------------------------------------- fmt

// A decimal count of nanoseconds, 0 to 2^64 - 1, as it stands: ASCII digits
// only, so no sign, space, fraction or empty text.
std::optional<std::uint64_t> count_of(std::string_view text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return n;
}

struct Fmt_options {
  std::vector<std::string> counts;
  bool raw = false;
  bool ascii = false;
  bool exact = false;
};

// The style that fmt's options ask for.
velk::Style style_of(const Fmt_options& o) noexcept {
  if (o.raw) return velk::Style::raw;
  if (o.exact) return o.ascii ? velk::Style::exact_ascii : velk::Style::exact;
  return o.ascii ? velk::Style::ascii : velk::Style::pp;
}

// Prints one count; false, with a message, when the text is not one.
bool fmt_one(std::string_view text, std::uint64_t line, const Fmt_options& o) {
  const auto n = count_of(text);
  if (!n) {
    error(where(line) + "not a count of nanoseconds: '" + shown(text) + "'");
    return false;
  }
  const velk::Span_text shown_text = velk::render(velk::Span{*n}, style_of(o));
  char buf[velk::Span_text::capacity + 1];
  char* end = std::copy(shown_text.view().begin(), shown_text.view().end(), buf);
  *end++ = '\n';
  write_out({buf, static_cast<std::size_t>(end - buf)});
  return true;
}

int run_fmt(const Fmt_options& o) {
  if (o.counts.empty()) {
    return finish_output(each_line([&](std::string_view text, std::uint64_t line) { return fmt_one(text, line, o); }));
  }
  bool all_good = true;
  for (const auto& c : o.counts) all_good &= fmt_one(c, 0, o);
  return finish_output(all_good ? 0 : exit_bad_input);
}

// ---------------------------------------------------------------- parse

// Prints the count of one span text; false, with a message that says why
// and where, when the text is not one.  The column counts characters from
// 1, as the message shows them.
bool parse_one(std::string_view text, std::uint64_t line) {
  const velk::Parse_result r = velk::Span::parse(text);
  if (!r) {
    const std::size_t column = velk_cli::characters(text.substr(0, r.offset)) + 1;
    // What was likely meant, where a common spelling is close.
    const std::string_view said = velk::hint(text, r);
    const std::string hint = said.empty() ? "" : ": " + std::string{said};
    error(where(line) + "not a span: '" + shown(text) + "': " + std::string{r.reason()} + " at column " +
          std::to_string(column) + hint);
    return false;
  }
  char buf[24];
  char* end = std::to_chars(buf, buf + sizeof buf, velk::Span::to_uint64_ns(*r.span)).ptr;
  *end++ = '\n';
  write_out({buf, static_cast<std::size_t>(end - buf)});
  return true;
}

int run_parse(const std::vector<std::string>& texts) {
  if (texts.empty()) return finish_output(each_line(parse_one));
  bool all_good = true;
  for (const auto& t : texts) all_good &= parse_one(t, 0);
  return finish_output(all_good ? 0 : exit_bad_input);
}

}  // namespace

Subcommand fmt_command(CLI::App& app) {
  auto o = std::make_shared<Fmt_options>();
  CLI::App* fmt = app.add_subcommand("fmt", "Print counts of nanoseconds as human-readable spans, one a line");
  fmt->add_option("COUNT", o->counts, "Decimal counts, 0 to 18446744073709551615 (default: standard input)")
      ->type_name("");
  CLI::Option* raw = fmt->add_flag("--raw", o->raw, "Print the count itself instead");
  fmt->add_flag("--ascii", o->ascii, "Write \"us\" for \"μs\": ASCII only")->excludes(raw);
  fmt->add_flag("--exact", o->exact,
                "Print a text that loses nothing (\"1.234567ms\"): parse reads it back to the count")
      ->excludes(raw);
  return {fmt, [o] { return run_fmt(*o); }, {}};
}

Subcommand parse_command(CLI::App& app) {
  auto texts = std::make_shared<std::vector<std::string>>();
  CLI::App* parse = app.add_subcommand("parse", "Print the count of nanoseconds of each span text, one a line");
  parse->add_option("TEXT", *texts, "Span texts such as 1h30min, 1.5us, 250ms (default: standard input)")
      ->type_name("");
  return {parse, [texts] { return run_parse(*texts); }, {}};
}

}  // namespace velk_cli
