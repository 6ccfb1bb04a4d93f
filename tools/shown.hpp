// Text for the velk command's messages and reports: what came from outside
// (an argument, an input line, a command name) made safe to print, and
// memory sizes.
#pragma once

#include <velk/velk.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velk_cli {

// At most max_chars characters of text, then "…" when more follow, printable
// whatever the text holds: control characters as "\r", "\n", "\t" or
// "\x1b"; each byte that is not part of valid UTF-8 as "\xff"; C1 controls,
// the line and paragraph separators and the bidirectional controls as
// "\u202e"; a backslash as "\\".  Each escape counts as one character.
//
//   shown("12x\r")      == "12x\\r"
//   shown("\x1b[2J")    == "\\x1b[2J"
//   shown(5 MB of '1')  == 64 '1's and "…"
[[nodiscard]] std::string shown(std::string_view text, std::size_t max_chars = 64);

// Characters of text as shown counts them: a valid UTF-8 sequence or a
// byte that is not part of one is one character.
[[nodiscard]] std::size_t characters(std::string_view text) noexcept;

// A size in bytes with a binary unit and at most three significant digits,
// rounded up like velk's spans: "512B", "1KiB", "3.52MiB", "10.1GiB".
[[nodiscard]] std::string memory_text(std::uint64_t bytes);

// velk's text of s for a report: the printer's, or its ASCII form ("us"
// for "μs") when ascii.
[[nodiscard]] std::string span_text(velk::Span s, bool ascii);

// Columns that text takes on a terminal: one per code point, as for every
// text the command itself draws (spans, block characters).
using velk::display_width;

// text with spaces before it to fill `columns` by display width.
[[nodiscard]] std::string right_aligned(std::string text, std::size_t columns);

}  // namespace velk_cli
