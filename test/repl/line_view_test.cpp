// How the line shows: the columns of characters, the window of a long
// line, and what the view writes, played on a small terminal of the
// test's own to see that the row it leaves is the row it means.

#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "program/line_editor.hpp"
#include "program/line_view.hpp"
#include "program/utf8.hpp"

namespace {

using velk_repl::columns_of;
using velk_repl::Window;

// UTF-8 character names, for readable cases.
constexpr std::string_view e_acute = "\xc3\xa9";
constexpr std::string_view nichi = "\xe6\x97\xa5";   // 日, two columns
constexpr std::string_view acute = "\xcc\x81";       // a combining mark, none
constexpr std::string_view grinning = "\xf0\x9f\x98\x80";

std::string cat(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (const std::string_view p : parts) s += p;
  return s;
}

TEST(LineView, ColumnsAreTheTerminalsWidths) {
  EXPECT_EQ(columns_of(U'a'), 1);
  EXPECT_EQ(columns_of(U'\u00e9'), 1);
  EXPECT_EQ(columns_of(U'\u65e5'), 2);
  EXPECT_EQ(columns_of(U'\u0301'), 0);
  EXPECT_EQ(columns_of(U'\U0001F600'), 2);
  EXPECT_EQ(columns_of(U'\u0378'), 1);  // unassigned: wcwidth knows none
  EXPECT_EQ(columns_of(cat({"h", e_acute, "llo"})), 5U);
  EXPECT_EQ(columns_of(cat({nichi, nichi, "x"})), 5U);
  EXPECT_EQ(columns_of(cat({"e", acute})), 1U);
  EXPECT_EQ(columns_of("a\tb"), 3U);
}

struct Window_case {
  std::string_view name;
  std::string line;
  std::size_t cursor;
  std::size_t start;  // the last window's
  std::size_t room;
  Window shown;
};

TEST(LineView, TheWindowKeepsTheCursorInSightAndMovesNoMoreThanItMust) {
  const std::string ten = "abcdefghij";
  const std::string wide = cat({nichi, nichi, nichi, nichi});  // 8 columns, 12 bytes
  const std::vector<Window_case> cases = {
      {"fits", "abcdef", 6, 0, 10, {0, 6}},
      {"the cursor's blank needs a column", ten, 10, 0, 10, {1, 10}},
      {"scrolled to the end", ten, 10, 0, 5, {6, 10}},
      {"back to the start", ten, 0, 6, 5, {0, 5}},
      {"stays where the cursor is in sight", ten, 7, 4, 5, {4, 9}},
      {"the cursor at the right edge", ten, 9, 4, 5, {5, 10}},
      {"back where the line's end leaves room", "abc", 3, 2, 10, {0, 3}},
      {"back only as far as room", ten, 10, 8, 5, {6, 10}},
      {"wide characters scroll whole", wide, 12, 0, 5, {6, 12}},
      {"a wide character that does not fit stays out", cat({"a", nichi}), 0, 0, 2, {0, 1}},
      {"the wide one at the cursor shows whole", cat({"abc", nichi}), 3, 0, 3, {2, 6}},
      {"a start inside a character", cat({e_acute, e_acute}), 4, 1, 10, {0, 4}},
      {"marks of no width go with the last shown", cat({"ab", acute, "cd"}), 0, 0, 2, {0, 4}},
      {"no room", "abc", 1, 0, 0, {1, 2}},
  };
  for (const Window_case& c : cases) {
    SCOPED_TRACE(c.name);
    const Window w = velk_repl::window(c.line, c.cursor, c.start, c.room);
    EXPECT_EQ(w.start, c.shown.start);
    EXPECT_EQ(w.end, c.shown.end);
  }
}

// A row of a terminal, as the view drives it: printing, backspace,
// carriage return and line feed, with each character's columns, and wide
// characters blanked whole when either half is written over.  A write into
// the last column is a fault of the view's (the terminal would wrap).
class Small_terminal {
 public:
  explicit Small_terminal(std::size_t columns) : cells_(columns, " ") {}

  void play(std::string_view out) {
    for (std::size_t at = 0; at < out.size();) {
      const char c = out[at];
      if (c == '\b' || c == '\r' || c == '\n') {
        column_ = c == '\b' && column_ > 0 ? column_ - 1 : 0;
        if (c == '\n') cells_.assign(cells_.size(), " ");
        ++at;
        continue;
      }
      const std::size_t size = velk_repl::utf8::size_from_lead(static_cast<unsigned char>(c));
      ASSERT_GT(size, 0U);
      const std::string character{out.substr(at, size)};
      at += size;
      const std::size_t width = columns_of(character);
      if (width == 0) {
        // On the character before the cursor.
        ASSERT_GT(column_, 0U);
        const std::size_t before = cells_[column_ - 1] == second_half && column_ > 1 ? column_ - 2 : column_ - 1;
        cells_[before] += character;
        continue;
      }
      ASSERT_LT(column_ + width, cells_.size()) << "into the last column";
      for (std::size_t cell = column_; cell < column_ + width; ++cell) clear(cell);
      cells_[column_] = character;
      if (width == 2) cells_[column_ + 1] = second_half;
      column_ += width;
    }
  }
  // The row's text, blanks at its end left out.
  [[nodiscard]] std::string text() const {
    std::string shown;
    for (const std::string& cell : cells_) {
      if (cell != second_half) shown += cell;
    }
    while (shown.ends_with(' ')) shown.pop_back();
    return shown;
  }
  [[nodiscard]] std::size_t column() const noexcept { return column_; }

 private:
  static constexpr std::string_view second_half = "\x01";

  // A wide character written over in either half goes whole.
  void clear(std::size_t cell) {
    if (cells_[cell] == second_half) cells_[cell - 1] = " ";
    if (cell + 1 < cells_.size() && cells_[cell + 1] == second_half) cells_[cell + 1] = " ";
    cells_[cell] = " ";
  }

  std::vector<std::string> cells_;
  std::size_t column_ = 0;
};

TEST(LineView, WritesOnlyWhatChanged) {
  velk_repl::Line_view view;
  EXPECT_EQ(view.show("> ", "ab", 2, 80), "> ab");
  EXPECT_EQ(view.show("> ", "abc", 3, 80), "c");
  EXPECT_EQ(view.show("> ", "abc", 2, 80), "\b");
  EXPECT_EQ(view.show("> ", "abc", 3, 80), "c");
  EXPECT_EQ(view.show("> ", "ab", 2, 80), "\b \b");
  EXPECT_EQ(view.show("> ", "aXb", 2, 80), "\bXb\b");
  EXPECT_EQ(view.show("> ", "aXb", 2, 80), "");
  const std::string wide = cat({"a", nichi});
  EXPECT_EQ(view.show("> ", wide, 4, 80), "\b" + std::string{nichi});
  EXPECT_EQ(view.show("> ", wide, 1, 80), "\b\b");
  view.forget();
  EXPECT_EQ(view.show("> ", "", 0, 80), "> ");
}

// Keys of every kind, played through the editor, the view and the small
// terminal: after each, the row shows the prompt and the window of the
// line, and the cursor is where the line's cursor is.
TEST(LineView, TheRowShownIsAlwaysThePromptAndTheWindow) {
  std::mt19937 random{7};
  const std::vector<std::string> keys = {"a", "b", " ", std::string{e_acute}, std::string{nichi}, std::string{acute},
                                         std::string{grinning}, "\x02", "\x06", "\x01", "\x05", "\x7f", "\x1b[3~", "\x0b",
                                         "\x15", "\x17", "\x19", "\x1b" "b", "\x1b" "f", "\x10", "\t"};
  std::uniform_int_distribution<std::size_t> pick{0, keys.size() - 1};
  for (const std::size_t columns : {std::size_t{12}, std::size_t{20}, std::size_t{80}}) {
    SCOPED_TRACE(columns);
    for (int round = 0; round < 200; ++round) {
      velk_repl::Line_editor editor;
      editor.remember(cat({"hist ", nichi, nichi, " ory"}));
      velk_repl::Line_view view;
      Small_terminal screen{columns};
      std::size_t start = 0;
      for (int k = 0; k < 60; ++k) {
        const std::string& key = keys[pick(random)];
        for (const char c : key) static_cast<void>(editor.key(static_cast<unsigned char>(c)));
        screen.play(view.show("> ", editor.line(), editor.cursor(), columns));
        if (HasFatalFailure()) return;
        const Window w = velk_repl::window(editor.line(), editor.cursor(), start, columns - 3);
        start = w.start;
        std::string expected = "> " + editor.line().substr(w.start, w.end - w.start);
        while (expected.ends_with(' ')) expected.pop_back();
        ASSERT_EQ(screen.text(), expected) << "after " << testing::PrintToString(key);
        ASSERT_EQ(screen.column(), 2 + columns_of(std::string_view{editor.line()}.substr(w.start, editor.cursor() - w.start)));
      }
    }
  }
}

}  // namespace
