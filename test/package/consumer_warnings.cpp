// A user's file that includes every public header and calls the formatter,
// the printers, the histogram and its codec, inlined as a user's optimised
// build inlines them: the package tests compile it at -O2 and -O3 with
// -Wall -Wextra -Werror, so that no header warns in a user's build.
// Compiled, not run.
#include <velk/clock.h>
#include <velk/clock.hpp>
#include <velk/formatter.hpp>
#include <velk/histogram.h>
#include <velk/histogram.hpp>
#include <velk/loop.hpp>
#include <velk/statistics.hpp>
#include <velk/velk.hpp>
// The optional components' headers, where the install has them.
#if __has_include(<velk/histogram_io.hpp>)
#include <velk/histogram_io.hpp>
#include <velk/histogram_log_writer.hpp>
#endif
#if __has_include(<velk/metrics.hpp>)
#include <velk/metrics.hpp>
#endif
#if __has_include(<velk/metrics_http.hpp>)
#include <velk/metrics_http.hpp>
#endif
#if __has_include(<fmt/format.h>)
#include <velk/fmt.hpp>
#endif
#include <version>
#ifdef __cpp_lib_format
#include <velk/format.hpp>
#endif

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

// Texts of every length the formatter's copy treats apart (1, 2-3, 4-7,
// 8-16, over 16), known to the compiler and not.
std::string format_texts(std::string_view unknown, const char* c_text) {
  std::string out;
  velk::Formatter f{out};
  const std::string_view lengths[] = {"", "a", "ab", "abcd", "abcdefgh", "fourteen chars", "more than sixteen chars"};
  for (const std::string_view text : lengths) {
    f.printf("%s", text);
    f.printf("<%s|%s>", text, unknown);
    f.printf<"[%s]">(text);
    f.write(text);
  }
  f.printf("%s and %s: %Ld, %02Ld, %Lu%%\n", unknown, std::string_view{"fourteen chars"}, std::int64_t{-3},
           std::int64_t{7}, std::uint64_t{18446744073709551615U});
  f.printf<"%s=%Lu %s\n">(unknown, std::uint64_t{42}, c_text);
  f.write_width(2, "μs");
  return out;
}

// The range destination, with room for some pieces and not others.
std::size_t format_into_range(std::string_view unknown) {
  char buffer[24];
  velk::Formatter f{buffer, buffer + sizeof buffer};
  f.printf("%s: %Ld", unknown, std::int64_t{12345});
  f.printf<"%s %s">(std::string_view{"short"}, unknown);
  f.write(unknown);
  return static_cast<std::size_t>(f.end() - buffer) + (f.truncated() ? 1U : 0U);
}

std::string print_spans(std::uint64_t ns, std::ostream& os) {
  const velk::Span s{ns};
  std::string out = velk::to_string(s);
  velk::Formatter f{out};
  velk::Span::pp(f, s);
  velk::pp(f, velk_clock::now());
  os << s << ' ' << velk::Span::of_string(out).value_or(velk::Span::zero) << '\n';
#if __has_include(<fmt/format.h>)
  out += fmt::format("[{:>8}]", s);
#endif
#ifdef __cpp_lib_format
  out += std::format("[{:>8}]", s);
#endif
  return out;
}

std::string histogram_text(std::uint64_t ns) {
  velk::Histogram h{velk::Span{1}, velk::Span{3'600'000'000'000}, 3};
  h.record(velk::Span{ns});
  h.record(velk::Span{ns / 2}, 3);
  std::string out;
  velk::Formatter f{out};
  h.print_percentiles(f);
  out += velk::to_string(h.value_at_percentile(99.0));
#if __has_include(<velk/histogram_io.hpp>)
  const velk::histogram_io::Decoded back = velk::histogram_io::from_base64(velk::histogram_io::to_base64(h));
  if (back) out += velk::to_string(back.histogram->max());
  const auto bytes = velk::histogram_io::encode(h);
  out += velk::histogram_io::decode(bytes).error;
#endif
  velk_histogram* c = velk_histogram_new(1, 1'000'000, 2);
  if (c != nullptr) {
    velk_histogram_record(c, ns);
    out += std::to_string(velk_histogram_value_at_percentile(c, 50.0));
    velk_histogram_free(c);
  }
  return out;
}
