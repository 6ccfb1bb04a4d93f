// Any span renders as one short token of the printer's forms that never
// shows less time than the span, and every rendering path agrees.
#include <velk/formatter.hpp>
#include <velk/velk.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "span_text.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  std::uint64_t ns = 0;
  std::memcpy(&ns, data, 8);
  const velk::Span span{ns};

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
