#include "shown.hpp"

#include <charconv>

namespace velk_cli {
namespace {

// The code point at the start of text and its length in bytes, or a length
// of 0 when text does not start with a valid UTF-8 sequence (overlong forms,
// surrogates and values past U+10FFFF included).
struct Decoded {
  char32_t c = 0;
  std::size_t size = 0;
};

Decoded decode(std::string_view text) noexcept {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) return {b0, 1};
  std::size_t size = 0;
  char32_t c = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    size = 2, c = b0 & 0x1FU;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    size = 3, c = b0 & 0x0FU;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    size = 4, c = b0 & 0x07U;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return {};
  }
  if (text.size() < size) return {};
  for (std::size_t i = 1; i < size; ++i) {
    const unsigned char b = byte(i);
    if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF)) return {};
    c = (c << 6) | (b & 0x3FU);
  }
  return {c, size};
}

// Code points that move the cursor or reorder what follows, beyond the C0
// controls: printed as they are, they would make a message lie.
bool invisible(char32_t c) noexcept {
  return (c >= 0x80 && c <= 0x9F) || c == 0x200E || c == 0x200F || c == 0x2028 || c == 0x2029 ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void append_hex(std::string& out, std::string_view prefix, std::uint32_t value, int digits) {
  static constexpr char hex[] = "0123456789abcdef";
  out += prefix;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += hex[(value >> shift) & 0xFU];
}

}  // namespace

std::string shown(std::string_view text, std::size_t max_chars) {
  std::string out;
  out.reserve(text.size() < max_chars ? text.size() : max_chars);
  std::size_t chars = 0;
  while (!text.empty()) {
    if (chars == max_chars) {
      out += "…";
      break;
    }
    ++chars;
    const Decoded d = decode(text);
    if (d.size == 0) {
      append_hex(out, "\\x", static_cast<unsigned char>(text.front()), 2);
      text.remove_prefix(1);
      continue;
    }
    const char32_t c = d.c;
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7F) {
      append_hex(out, "\\x", static_cast<std::uint32_t>(c), 2);
    } else if (invisible(c)) {
      append_hex(out, "\\u", static_cast<std::uint32_t>(c), 4);
    } else {
      out += text.substr(0, d.size);
    }
    text.remove_prefix(d.size);
  }
  return out;
}

std::size_t characters(std::string_view text) noexcept {
  std::size_t n = 0;
  while (!text.empty()) {
    const std::size_t size = decode(text).size;
    text.remove_prefix(size == 0 ? 1 : size);
    ++n;
  }
  return n;
}

std::string memory_text(std::uint64_t bytes) {
  static constexpr std::string_view units[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  std::size_t unit = 0;
  std::uint64_t scale = 1;
  while (unit + 1 < std::size(units) && bytes / scale >= 1024) scale *= 1024, ++unit;
  // Hundredths of the unit, rounded up; fewer decimals as the whole part
  // grows, so that at most three digits are significant.
  __extension__ using Wide = unsigned __int128;
  const Wide hundredths = (Wide{bytes} * 100 + scale - 1) / scale;
  Wide step = hundredths >= 10000 ? 100 : hundredths >= 1000 ? 10 : 1;
  const Wide shown_value = (hundredths + step - 1) / step * step;
  const auto whole = static_cast<std::uint64_t>(shown_value / 100);
  auto fraction = static_cast<unsigned>(shown_value % 100);
  char buf[32];
  char* p = std::to_chars(buf, buf + sizeof buf, whole).ptr;
  if (fraction != 0) {
    *p++ = '.';
    *p++ = static_cast<char>('0' + fraction / 10);
    if (fraction % 10 != 0) *p++ = static_cast<char>('0' + fraction % 10);
  }
  std::string out{buf, p};
  out += units[unit];
  return out;
}

std::string span_text(velk::Span s, bool ascii) {
  return std::string{velk::render(s, ascii ? velk::Style::ascii : velk::Style::pp).view()};
}

std::string right_aligned(std::string text, std::size_t columns) {
  return std::string(velk::padding(display_width(text), columns, velk::Align::right).before, ' ') + text;
}

}  // namespace velk_cli
