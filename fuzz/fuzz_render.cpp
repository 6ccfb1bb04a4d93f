// Any span renders as one short token of the printer's forms that never
// shows less time than the span, and every rendering path agrees.
#include <velk/formatter.hpp>
#include <velk/velk.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>

#include "fuzz_input.hpp"
#include "span_text.hpp"

namespace {

bool valid_utf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

}  // namespace

using velk_fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<velk::Span> input = velk_fuzz::leading_span(data, size);
  if (!input) return 0;
  const velk::Span span = *input;
  const std::uint64_t ns = velk::Span::to_uint64_ns(span);

  std::string text;
  velk::Formatter f{text};
  velk::Span::pp(f, span);

  check(valid_utf8(text));
  check(velk_test::display_width(text) <= 8);
  check(f.column() == velk_test::display_width(text));
  const velk_test::Reading r = velk_test::read_back(text);
  check(r.ok);
  check(r.value >= ns);
  check(r.value - ns < r.step);

  check(velk::to_string(span) == text);
  std::ostringstream os;
  os << span;
  check(os.str() == text);
  char buf[velk::max_span_text_size];
  const auto res = velk::to_chars(buf, buf + sizeof buf, span);
  check(res.ec == std::errc{} && std::string(buf, res.ptr) == text);
  return 0;
}
