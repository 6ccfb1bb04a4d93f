#include "program/line_view.hpp"

#include <algorithm>
#include <cwchar>

#include <langinfo.h>
#include <locale.h>

#include "program/utf8.hpp"

namespace velk_repl {

namespace {

// The locale whose wcwidth counts columns: the user's when it is UTF-8, and
// C.UTF-8 otherwise.  The program never sets a locale of its own (the
// inputs' code runs in the "C" one, as a C++ program starts), and a
// terminal that a "C" or "POSIX" locale is set for sends UTF-8 all the same.
locale_t editing_locale() {
  static const locale_t chosen = [] {
    if (const locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
      if (std::string_view{nl_langinfo_l(CODESET, user)} == "UTF-8") return user;
      freelocale(user);
    }
    return newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  }();
  return chosen;
}

// The bytes of the character at `at` of valid UTF-8 text.
std::size_t size_at(std::string_view text, std::size_t at) noexcept {
  return std::max<std::size_t>(1, std::min(utf8::size_from_lead(static_cast<unsigned char>(text[at])), text.size() - at));
}

std::size_t columns_at(std::string_view text, std::size_t at) noexcept {
  if (text[at] == '\t') return 1;
  return static_cast<std::size_t>(columns_of(utf8::code_point(text.substr(at, size_at(text, at)))));
}

std::size_t back_one(std::string_view text, std::size_t at) noexcept {
  if (at == 0) return 0;
  --at;
  while (at > 0 && utf8::continuation(text[at])) --at;
  return at;
}

// The columns of text[from, to), counted no further than past `limit`.
std::size_t columns_between(std::string_view text, std::size_t from, std::size_t to, std::size_t limit) noexcept {
  std::size_t used = 0;
  for (std::size_t at = from; at < to && used <= limit; at += size_at(text, at)) used += columns_at(text, at);
  return used;
}

// A character of no width shows on the one before it: drawing starts at
// that one, and goes on over the ones that follow it.
std::size_t cell_start(std::string_view row, std::size_t at, std::size_t floor) noexcept {
  while (at > floor && at < row.size() && columns_at(row, at) == 0) at = back_one(row, at);
  return at;
}

std::size_t cell_end(std::string_view row, std::size_t at) noexcept {
  while (at < row.size() && columns_at(row, at) == 0) at += size_at(row, at);
  return at;
}

}  // namespace

int columns_of(char32_t character) noexcept {
  if (character < 0x80) return 1;
  const locale_t utf8_locale = editing_locale();
  if (utf8_locale == nullptr) return 1;
  const locale_t previous = uselocale(utf8_locale);
  const int width = wcwidth(static_cast<wchar_t>(character));
  uselocale(previous);
  return width < 0 ? 1 : width;
}

std::size_t columns_of(std::string_view text) noexcept { return columns_between(text, 0, text.size(), text.size() * 2); }

Window window(std::string_view line, std::size_t cursor, std::size_t start, std::size_t room) {
  room = std::max<std::size_t>(room, 1);
  cursor = std::min(cursor, line.size());
  start = std::min(start, cursor);
  while (start > 0 && utf8::continuation(line[start])) --start;
  // The cursor's cell: its character, or the blank after the line.
  const std::size_t cell = cursor < line.size() ? std::max<std::size_t>(columns_at(line, cursor), 1) : 1;
  if (columns_between(line, start, cursor, room) + cell > room) {
    // Scrolled forward: the cursor's cell at the right edge.
    std::size_t used = cell;
    for (start = cursor; start > 0;) {
      const std::size_t earlier = back_one(line, start);
      const std::size_t width = columns_at(line, earlier);
      if (used + width > room) break;
      used += width;
      start = earlier;
    }
  } else if (start > 0) {
    // Back, while the rest of the line leaves room.
    std::size_t used = columns_between(line, start, line.size(), room) + 1;
    while (start > 0 && used <= room) {
      const std::size_t earlier = back_one(line, start);
      const std::size_t width = columns_at(line, earlier);
      if (used + width > room) break;
      used += width;
      start = earlier;
    }
  }
  std::size_t end = start;
  for (std::size_t used = 0; end < line.size();) {
    const std::size_t width = columns_at(line, end);
    if (used + width > room) break;
    used += width;
    end += size_at(line, end);
  }
  // Characters of no width after the last shown show with it.
  return {start, cell_end(line, end)};
}

std::string Line_view::show(std::string_view prompt, std::string_view line, std::size_t cursor, std::size_t columns) {
  const std::size_t prompt_width = columns_of(prompt);
  const std::size_t room = columns > prompt_width + 2 ? columns - prompt_width - 1 : 1;
  const Window shown = window(line, cursor, start_, room);
  start_ = shown.start;
  cursor = std::clamp(cursor, shown.start, shown.end);
  std::string row{prompt};
  row.append(line.substr(shown.start, shown.end - shown.start));
  std::replace(row.begin() + static_cast<std::ptrdiff_t>(prompt.size()), row.end(), '\t', ' ');
  const std::size_t at = prompt.size() + (cursor - shown.start);
  const std::size_t width = columns_of(row);
  const std::size_t column = columns_of(std::string_view{row}.substr(0, at));

  std::string out;
  if (row == row_) {
    if (column < column_) {
      out.append(column_ - column, '\b');
    } else if (column > column_) {
      // Forward by writing again what is there, whole cells of it.
      const std::size_t from = cell_start(row, at_, 0);
      out.append(column_ - columns_of(std::string_view{row}.substr(0, from)), '\b');
      const std::size_t to = cell_end(row, at);
      out.append(row, from, to - from);
      out.append(columns_of(std::string_view{row}.substr(0, to)) - column, '\b');
    }
  } else if (at_ == row_.size() && at == row.size() && row.starts_with(row_)) {
    out = row.substr(row_.size());  // typed at the end
  } else {
    // Back to where the rows part, then the rest anew, blanks over what the
    // old row had beyond the new, and back to the cursor.
    std::size_t same = 0;
    while (same < row.size() && same < row_.size() && row[same] == row_[same]) ++same;
    while (same > 0 && ((same < row.size() && utf8::continuation(row[same])) ||
                        (same < row_.size() && utf8::continuation(row_[same])))) {
      --same;
    }
    same = std::min({cell_start(row, same, 0), cell_start(row_, same, 0)});
    const std::size_t same_columns = columns_of(std::string_view{row}.substr(0, same));
    if (at_ >= same) {
      out.append(column_ - same_columns, '\b');
    } else {
      const std::size_t from = cell_start(row_, at_, 0);
      out.append(column_ - columns_of(std::string_view{row_}.substr(0, from)), '\b');
      out.append(row_, from, same - from);
    }
    out.append(row, same);
    std::size_t now = width;
    if (width_ > width) {
      out.append(width_ - width, ' ');
      now = width_;
    }
    out.append(now - column, '\b');
  }
  row_ = std::move(row);
  width_ = width;
  column_ = column;
  at_ = at;
  return out;
}

void Line_view::forget() noexcept {
  row_.clear();
  width_ = 0;
  column_ = 0;
  at_ = 0;
}

}  // namespace velk_repl
