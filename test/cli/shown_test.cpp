// shown.cpp: outside text made safe to print, and memory sizes.
#include "shown.hpp"

#include <velk/velk.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace shown_test {

// Table-driven checks of how outside text is escaped and cut for printing, and how byte counts
// become short text; each row pairs an input with the exact string expected.
constexpr std::uint64_t max64 = std::numeric_limits<std::uint64_t>::max();

TEST(CliShownTest, EscapesAndCuts) {
  struct Case {
    std::string text;
    // Counts characters of the result, and the … comes on top: "abcd" at 3 gives "abc…", while
    // "abc" just fits and stays whole.
    std::size_t max_chars;
    std::string shown;
  };
  const Case cases[] = {
      {"", 64, ""},
      {"1h30min", 64, "1h30min"},
      {"abc", 3, "abc"},
      {"abcd", 3, "abc…"},
      {"μμμμ", 3, "μμμ…"},  // characters, not bytes
      {"\r\n\t\\", 64, "\\r\\n\\t\\\\"},
      {std::string{"\0\x1f\x7f", 3}, 64, "\\x00\\x1f\\x7f"},
      {"\x1b\x1b\x1b", 2, "\\x1b\\x1b…"},  // an escape is one character
      {"\x80\xbf\xff", 64, "\\x80\\xbf\\xff"},
      {"\xe2\x82", 64, "\\xe2\\x82"},           // cut short
      {"\xe0\x80\x80", 64, "\\xe0\\x80\\x80"},  // overlong
      {"\xf0\x9f\x98\x80", 64, "\xf0\x9f\x98\x80"},
      {"\u200e\u2028\u2066", 64, "\\u200e\\u2028\\u2066"},
      {"\u00e9\u03bc\u00b5", 64, "\u00e9\u03bc\u00b5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(velk_cli::shown(c.text, c.max_chars), c.shown);
  }
}

TEST(CliShownTest, MemoryTextRoundsUp) {
  struct Case {
    std::uint64_t bytes;
    std::string_view text;
  };
  // Three significant digits, rounded up: 10241 bytes are 10.001 KiB, hence 10.1KiB. Rounding can
  // reach 1000KiB without moving on to MiB.
  const Case cases[] = {
      {0, "0B"},
      {1023, "1023B"},
      {1024, "1KiB"},
      {1025, "1.01KiB"},
      {1536, "1.5KiB"},
      {10 * 1024 + 1, "10.1KiB"},
      {999 * 1024, "999KiB"},
      {999 * 1024 + 1, "1000KiB"},
      {1024 * 1024, "1MiB"},
      {3690987, "3.52MiB"},  // 3.52 MiB is 3690987.52 bytes
      {3690988, "3.53MiB"},
      {1024ULL * 1024 * 1024 * 5, "5GiB"},
      {max64, "16EiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(velk_cli::memory_text(c.bytes), c.text);
  }
}

}  // namespace shown_test
