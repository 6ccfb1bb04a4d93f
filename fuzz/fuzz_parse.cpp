// Span::of_string and Span::parse take any bytes and agree; what they
// accept renders, and the text reads back to at least the span, by less
// than one step of its last digit or unit.
#include <velk/velk.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "span_text.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size copy, so that a read past the end is caught.
  const auto copy = std::make_unique<char[]>(size);
  std::copy(data, data + size, copy.get());
  const auto parsed = velk::Span::of_string(std::string_view{copy.get(), size});
  // parse reads the same texts to the same spans; a refusal points into the
  // text, and its hint, worked out from the bytes after that point, stays
  // within them.
  const std::string_view whole{copy.get(), size};
  const velk::Parse_result full = velk::Span::parse(whole);
  check(full.span == parsed);
  check(full.span ? full.error == velk::Parse_error::none : full.error != velk::Parse_error::none && full.offset <= size);
  check(full.span.has_value() || !full.reason().empty());
  const velk::Parse_hint hint = velk::parse_hint(whole, full);
  check(full.span ? hint == velk::Parse_hint::none : hint <= velk::Parse_hint::decimal_comma);
  if (!parsed) return 0;

  const std::string text = velk::to_string(*parsed);
  const auto again = velk::Span::of_string(text);
  check(again.has_value());
  check(*again >= *parsed);
  const velk_test::Reading r = velk_test::read_back(text);
  check(r.ok);
  check(velk::Span::to_uint64_ns(velk::Span::abs_diff(*again, *parsed)) < r.step);
  return 0;
}
