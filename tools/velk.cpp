// velk: monotonic time on the command line.
//
//   velk fmt [--raw|--ascii|--exact] [COUNT...]
//                                       counts of nanoseconds as text, one a line
//   velk parse [TEXT...]                span texts back to counts of nanoseconds
//   velk time [OPTIONS] [--] COMMAND... [::: COMMAND...]
//                                       run commands, each a series of runs, then
//                                       report their times and how they compare
//   velk now [--raw]                    the current monotonic timestamp
//   velk period [--raw]                 the clock's resolution
//
// Results go to standard output, messages and `time`'s report to standard
// error.  Exit status: 0; 1 for bad input or a failure of the system; 2 for
// a command line that does not parse; `time`'s own are listed in
// exit_status.hpp.
#include "messages.hpp"
#include "shown.hpp"
#include "time_command.hpp"

#include <velk/clock.hpp>
#include <velk/velk.hpp>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace {

using velk_cli::error;
using velk_cli::exit_bad_input;
using velk_cli::exit_usage;
using velk_cli::shown;
using velk_cli::write_err;

void write_out(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// stdout is buffered; a failed write shows up only here, at the end.
int finish_output(int status) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    error(std::string{"cannot write the output: "} + std::strerror(errno));
    return status == 0 ? exit_bad_input : status;
  }
  return status;
}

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
    error(where(line) + "not a span: '" + shown(text) + "': " + std::string{r.reason()} + " at column " +
          std::to_string(column));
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

// ---------------------------------------------------------------- now, period

int print_count(std::uint64_t n, bool raw) {
  char buf[32];
  char* end = std::to_chars(buf, buf + sizeof buf, n).ptr;
  if (!raw) end = std::copy_n("ns", 2, end);
  *end++ = '\n';
  write_out({buf, static_cast<std::size_t>(end - buf)});
  return finish_output(0);
}

int run_now(bool raw) { return print_count(velk::to_uint64_ns(velk_clock::now()), raw); }

int run_period(bool raw) {
  const std::optional<velk::Span> period = velk_clock::period();
  if (!period) {
    error("the system gives no resolution for its monotonic clock");
    return exit_bad_input;
  }
  if (raw) return print_count(velk::Span::to_uint64_ns(*period), true);
  write_out(velk::to_string(*period) + "\n");
  return finish_output(0);
}

// ---------------------------------------------------------------- the command line

// The arguments for the parser.  For `time`, the command's words are set
// apart first, into `command`: they are never the parser's to read.
std::vector<std::string> arguments(int argc, char** argv, const CLI::App& time, std::vector<std::string>& command) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] != "time") return args;
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  const velk_cli::Command_start start = velk_cli::command_start(time, rest);
  command.assign(rest.begin() + static_cast<std::ptrdiff_t>(start.command), rest.end());
  args.resize(1 + start.options_end);
  return args;
}

void usage_error(const CLI::App& app, const CLI::App& where, std::string_view message) {
  const auto formatter = std::dynamic_pointer_cast<CLI::Formatter>(app.get_formatter());
  std::string name = app.get_name();
  if (&where != &app) name += " " + where.get_name();
  error(message);
  std::string text = formatter ? formatter->make_usage(&where, name) : std::string{};
  text += "Run '" + name + " --help' for more information.\n";
  write_err(text);
}

// The message for arguments that no command or option took, in the order
// given.
std::string strays_message(const std::vector<std::string>& strays, bool command_expected) {
  if (command_expected && !strays.front().starts_with('-')) return "unknown command '" + shown(strays.front()) + "'";
  if (strays.size() == 1) {
    const bool option = strays.front().starts_with('-') && strays.front() != "-";
    return std::string{option ? "unknown option '" : "unexpected argument '"} + shown(strays.front()) + "'";
  }
  std::string message = "unexpected arguments:";
  for (const auto& s : strays) message += " '" + shown(s) + "'";
  return message;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"velk: monotonic time on the command line.", "velk"};
  app.set_version_flag("--version", "velk " VELK_VERSION, "Print the version and exit");
  app.require_subcommand(0, 1);
  // Arguments that nothing takes are kept, in order, for a message of our own.
  app.allow_extras();

  Fmt_options fmt_options;
  CLI::App* fmt = app.add_subcommand("fmt", "Print counts of nanoseconds as human-readable spans, one a line");
  fmt->add_option("COUNT", fmt_options.counts, "Decimal counts, 0 to 18446744073709551615 (default: standard input)")
      ->type_name("");
  CLI::Option* raw = fmt->add_flag("--raw", fmt_options.raw, "Print the count itself instead");
  fmt->add_flag("--ascii", fmt_options.ascii, "Write \"us\" for \"μs\": ASCII only")->excludes(raw);
  fmt->add_flag("--exact", fmt_options.exact,
                "Print a text that loses nothing (\"1.234567ms\"): parse reads it back to the count")
      ->excludes(raw);

  std::vector<std::string> texts;
  CLI::App* parse = app.add_subcommand("parse", "Print the count of nanoseconds of each span text, one a line");
  parse->add_option("TEXT", texts, "Span texts such as 1h30min, 1.5us, 250ms (default: standard input)")->type_name("");

  velk_cli::Time_options time_options;
  CLI::App* time = velk_cli::add_time_command(app, time_options);

  bool now_raw = false;
  CLI::App* now = app.add_subcommand("now", "Print the current monotonic timestamp in nanoseconds");
  now->add_flag("--raw", now_raw, "Print the digits alone");
  bool period_raw = false;
  CLI::App* period = app.add_subcommand("period", "Print the resolution of the monotonic clock");
  period->add_flag("--raw", period_raw, "Print the count of nanoseconds alone");
  for (CLI::App* sub : {fmt, parse, time, now, period}) sub->allow_extras();
  // Set last, so that the subcommands do not inherit it.
  app.footer(
      "Spans print as \"999ns\", \"1.05μs\", \"59.9s\", \"1h30min\", \"584a198d\": never less than they\n"
      "hold.  Run 'velk COMMAND --help' for a command's own help.");

  std::vector<std::string> command;
  const std::vector<std::string> args = arguments(argc, argv, *time, command);
  try {
    // CLI11 takes the arguments last first.
    app.parse(std::vector<std::string>(args.rbegin(), args.rend()));
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(e);
    const auto& parsed = app.get_subcommands();
    usage_error(app, parsed.empty() ? app : *parsed.back(), shown(e.what(), 256));
    return exit_usage;
  }

  const auto& parsed = app.get_subcommands();
  const CLI::App& where = parsed.empty() ? app : *parsed.back();
  std::vector<std::string> strays = where.remaining();
  // The parser keeps the "--" that ends the options among them.
  if (const auto dashes = std::find(strays.begin(), strays.end(), "--"); dashes != strays.end()) strays.erase(dashes);
  if (!strays.empty()) {
    usage_error(app, where, strays_message(strays, parsed.empty()));
    return exit_usage;
  }
  if (time->parsed()) {
    time_options.command = std::move(command);
    if (time_options.command.empty()) {
      usage_error(app, *time, "a command to time is required");
      return exit_usage;
    }
  }
  if (time->parsed() && time_options.histogram &&
      (time_options.runs ? *time_options.runs < 10 : time_options.max_runs < 10)) {
    usage_error(app, *time, "--histogram needs a series of at least 10 runs (-r 10)");
    return exit_usage;
  }

  try {
    if (fmt->parsed()) return run_fmt(fmt_options);
    if (parse->parsed()) return run_parse(texts);
    if (time->parsed()) return velk_cli::run_time(time_options);
    if (now->parsed()) return run_now(now_raw);
    if (period->parsed()) return run_period(period_raw);
  } catch (const velk::System_error& e) {
    error(e.what());
    return exit_bad_input;
  }
  usage_error(app, app, "a command is required: fmt, parse, time, now or period");
  return exit_usage;
}
