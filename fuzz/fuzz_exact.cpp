// The exact rendering of any span reads back to the very same count, in at
// most 24 bytes, by every path; the ASCII rendering is the pp text without
// "μ".
#include <velk/formatter.hpp>
#include <velk/velk.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "fuzz_input.hpp"

using velk_fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<velk::Span> input = velk_fuzz::leading_span(data, size);
  if (!input) return 0;
  const velk::Span span = *input;

  const velk::Span_text text = velk::exact(span);
  check(text.view().size() <= 24);
  check(velk::Span::of_string(text) == std::optional{span});
  check(velk::Span::parse(text).span == std::optional{span});
  std::string out;
  velk::Formatter f{out};
  velk::Span::pp_exact(f, span);
  check(out == text.view() && f.column() == text.columns());

  std::string want = velk::to_string(span);
  if (const auto mu = want.find("μs"); mu != std::string::npos) want.replace(mu, std::string_view{"μs"}.size(), "us");
  const velk::Span_text ascii = velk::ascii(span);
  check(ascii.view() == want);
  for (const char c : ascii.view()) check(static_cast<unsigned char>(c) < 0x80);
  std::ostringstream os;
  os << ascii;
  check(os.str() == want);
  return 0;
}
