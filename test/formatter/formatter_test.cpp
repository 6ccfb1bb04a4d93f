#include <velk/formatter.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using velk::Formatter;

TEST(FormatterTest, InterpretsItsConversions) {
  constexpr auto min64 = std::numeric_limits<std::int64_t>::min();
  std::string out;
  Formatter f{out};
  f.printf("%Ld|%Ld|%Ld|", std::int64_t{0}, std::int64_t{-42}, min64);
  f.printf("%02Ld|%02Ld|%02Ld|%02Ld|", std::int64_t{5}, std::int64_t{0}, std::int64_t{42}, std::int64_t{-5});
  f.printf("%Lu|%Lu|", std::uint64_t{0}, std::numeric_limits<std::uint64_t>::max());
  f.printf("%s|%s|%s", "min", std::string_view{}, std::string{"h"});
  f.printf("|100%%");
  // Narrower integers widen, with their signedness checked.
  f.printf("|%Ld|%02Ld|%Lu|%Lu", -7, short{3}, 7U, std::uint16_t{255});
  // Signed and unsigned chars are numbers, not characters.
  f.printf("|%Ld|%02Ld|%Lu", std::int8_t{-128}, std::int8_t{7}, std::uint8_t{255});
  EXPECT_EQ(out, "0|-42|-9223372036854775808|05|00|42|-5|0|18446744073709551615|min||h|100%|-7|03|7|255|-128|07|255");
}

TEST(FormatterTest, CountsColumnsByDisplayWidth) {
  std::string out;
  Formatter f{out};
  f.printf("%Ld.%Ld", std::int64_t{1}, std::int64_t{5});
  f.write_width(2, "μs");
  EXPECT_EQ(out, "1.5μs");
  EXPECT_EQ(f.column(), 5U);
  f.write("\nμé");
  EXPECT_EQ(f.column(), 2U);
  f.printf("%s\n%Lu", "x", std::uint64_t{123});
  EXPECT_EQ(f.column(), 3U);
  f.write_width(0, "\x1b[0m");  // an escape sequence shows nothing
  EXPECT_EQ(f.column(), 3U);
}

TEST(FormatterTest, WritesToStreamsAndSinksInOrder) {
  std::ostringstream os;
  Formatter to_stream{os};
  to_stream.printf("%Ld%s", std::int64_t{1}, "h");
  to_stream.write_width(3, "min");
  EXPECT_EQ(os.str(), "1hmin");

  // A long text still arrives whole and in order, with nothing lost.
  std::vector<std::string> pieces;
  Formatter to_sink{&pieces, [](void* target, const char* data, std::size_t size) {
                      static_cast<std::vector<std::string>*>(target)->emplace_back(data, size);
                    }};
  const std::string long_text(300, 'x');
  to_sink.printf("<%s>%Lu", long_text, std::uint64_t{7});
  std::string joined;
  for (const auto& p : pieces) joined += p;
  EXPECT_EQ(joined, "<" + long_text + ">7");
  EXPECT_EQ(to_sink.column(), 303U);
}

// What a print does on each kind of destination: the text, the pieces a
// sink receives, and the column afterwards.
struct Output {
  std::string text;
  std::vector<std::string> pieces;
  std::size_t column = 0;
  friend bool operator==(const Output&, const Output&) = default;
};

using Print = std::function<void(Formatter&)>;

Output to_string_destination(const Print& print) {
  Output o;
  Formatter f{o.text};
  print(f);
  o.column = f.column();
  return o;
}

Output to_sink(const Print& print) {
  Output o;
  Formatter f{&o.pieces, [](void* target, const char* data, std::size_t size) {
                static_cast<std::vector<std::string>*>(target)->emplace_back(data, size);
              }};
  print(f);
  for (const auto& p : o.pieces) o.text += p;
  o.column = f.column();
  return o;
}

// Into a range of exactly size bytes, with guards on both sides.
Output to_range(const Print& print, std::size_t size, bool& truncated) {
  std::vector<char> buf(size + 2, '#');
  Formatter f{buf.data() + 1, buf.data() + 1 + size};
  print(f);
  EXPECT_EQ(buf.front(), '#');
  EXPECT_EQ(buf.back(), '#');
  Output o;
  o.text.assign(buf.data() + 1, f.end());
  o.column = f.column();
  truncated = f.truncated();
  return o;
}

// Both forms of printf, the format as an argument and as a template argument.
#define VELK_BOTH_FORMS(format, ...)                                  \
  std::pair<Print, Print> {                                           \
    [=](Formatter& f) { f.printf(format __VA_OPT__(, ) __VA_ARGS__); }, \
    [=](Formatter& f) { f.printf<format>(__VA_ARGS__); }              \
  }

TEST(FormatterTest, TemplateArgumentFormatsWriteTheSameOnEveryDestination) {
  using i64 = std::int64_t;
  using u64 = std::uint64_t;
  constexpr auto min64 = std::numeric_limits<i64>::min();
  constexpr auto max64 = std::numeric_limits<i64>::max();
  constexpr auto umax64 = std::numeric_limits<u64>::max();
  const std::string text63(63, 'x');
  const std::string text64(64, 'y');
  const std::string text65(65, 'z');
  const std::string text200(200, 'w');
  const std::pair<Print, Print> cases[] = {
      VELK_BOTH_FORMS(""),
      VELK_BOTH_FORMS("100%% sure\n"),
      VELK_BOTH_FORMS("%Ld|%Ld|%Ld|%Ld|%Ld", i64{0}, i64{9}, i64{10}, i64{99}, i64{100}),
      VELK_BOTH_FORMS("%Ld|%Ld|%Ld|%Ld", i64{999}, i64{1000}, i64{9999}, i64{10000}),
      VELK_BOTH_FORMS("%Ld|%Ld|%Ld|%Ld", i64{-1}, i64{-10}, min64, max64),
      VELK_BOTH_FORMS("%02Ld|%02Ld|%02Ld|%02Ld", i64{0}, i64{9}, i64{10}, i64{-5}),
      VELK_BOTH_FORMS("%02Ld", min64),
      VELK_BOTH_FORMS("%Lu|%Lu|%Lu|%Lu", u64{0}, u64{9999999999999999999U}, u64{10000000000000000000U}, umax64),
      VELK_BOTH_FORMS("%Ld.%02Ld", i64{1}, i64{5}),
      VELK_BOTH_FORMS("%Ld%s%Ld%s", i64{59}, "min", i64{59}, std::string_view{"s"}),
      VELK_BOTH_FORMS("%s|%s|%s", "", "μs", std::string{"a\nbé"}),
      VELK_BOTH_FORMS("<%s>", text63),
      VELK_BOTH_FORMS("<%s>", text64),
      VELK_BOTH_FORMS("<%s>%Lu", text65, umax64),
      VELK_BOTH_FORMS("%s%s|%s", text63, text63, text200),
      VELK_BOTH_FORMS("é\n%Ld\nab%s", i64{7}, "cd"),
      VELK_BOTH_FORMS("%s%Lu"  // a literal longer than a sink's buffer, behind a full one
                      "................................................................"
                      "................................................................"
                      "..%Lu",
                      text65, umax64, umax64),
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const auto& [runtime_form, template_form] = cases[i];
    const Output expected = to_string_destination(runtime_form);
    EXPECT_EQ(to_string_destination(template_form), expected);
    EXPECT_EQ(to_sink(template_form), to_sink(runtime_form));
    // A range holds the text when it is large enough, and nothing otherwise:
    // one print is one piece.  The column counts the text either way.
    for (std::size_t size = 0; size <= expected.text.size() + 1; ++size) {
      bool truncated = false;
      const Output o = to_range(template_form, size, truncated);
      const bool fits = size >= expected.text.size();
      EXPECT_EQ(truncated, !fits) << size;
      EXPECT_EQ(o.text, fits ? expected.text : "") << size;
      EXPECT_EQ(o.column, expected.column) << size;
    }
  }
}

// The column after one print, the same on every destination: characters,
// not bytes, whether they come from the format's own text or an argument,
// and counted from the last line break.
TEST(FormatterTest, ColumnsCountCharactersInFormatsAndArguments) {
  struct Case {
    const char* name;
    std::pair<Print, Print> forms;
    std::size_t column;
  };
  const Case cases[] = {
      {"a two-byte character in the format", VELK_BOTH_FORMS("é%Ld", std::int64_t{5}), 2},
      {"a three-byte character in the format", VELK_BOTH_FORMS("→%s", "ab"), 3},
      {"a line break in the format", VELK_BOTH_FORMS("ab\ncd"), 2},
      {"a line break ending the format", VELK_BOTH_FORMS("%Ld\n", std::int64_t{42}), 0},
      {"a line break in the format, then a number", VELK_BOTH_FORMS("é\n%Lu", std::uint64_t{123}), 3},
      {"a three-byte character as text", VELK_BOTH_FORMS("%s", "→"), 1},
      {"a line break and characters as text", VELK_BOTH_FORMS("x%s", std::string{"abc\n→é"}), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Print& print : {c.forms.first, c.forms.second}) {
      EXPECT_EQ(to_string_destination(print).column, c.column);
      EXPECT_EQ(to_sink(print).column, c.column);
      bool truncated = false;
      EXPECT_EQ(to_range(print, 64, truncated).column, c.column);
    }
  }
  const auto written = [](std::string_view text) {
    std::string out;
    Formatter f{out};
    f.write(text);
    return f.column();
  };
  EXPECT_EQ(written("→"), 1U);
  EXPECT_EQ(written("ab\ncd"), 2U);
  EXPECT_EQ(written("a→b"), 3U);
}

// A sink gets each print's text in one piece as long as it fits the
// formatter's gathering buffer, 128 bytes, and whole in order beyond that.
TEST(FormatterTest, SinksReceiveAPrintOfUpTo128BytesInOnePiece) {
  const std::string x126(126, 'x');
  const std::string x100(100, 'x');
  const std::string x127(127, 'x');
  struct Case {
    std::pair<Print, Print> forms;
    std::size_t size;
  };
  const Case cases[] = {
      {VELK_BOTH_FORMS("<%s", x126), 127},
      {VELK_BOTH_FORMS("<%s>", x126), 128},
      {VELK_BOTH_FORMS("<%s", x127), 128},
      {VELK_BOTH_FORMS("%s%Lu........", x100, std::numeric_limits<std::uint64_t>::max()), 128},
      {VELK_BOTH_FORMS("%s%s", x127, "→"), 130},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    for (const Print& print : {c.forms.first, c.forms.second}) {
      const Output o = to_sink(print);
      EXPECT_EQ(o.text, to_string_destination(print).text);
      EXPECT_EQ(o.text.size(), c.size);
      if (c.size <= 128) {
        EXPECT_EQ(o.pieces.size(), 1U);
      }
    }
  }
}

#undef VELK_BOTH_FORMS

TEST(FormatterTest, TemplateArgumentNumbersMatchTheStandardConversions) {
  std::uint64_t x = 0x9E3779B97F4A7C15U;
  for (int i = 0; i < 20000; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    const std::uint64_t u = x >> (x % 64);
    const auto v = static_cast<std::int64_t>(i % 2 == 0 ? u : 0 - u);
    const std::string padded = (v >= 0 && v < 10 ? "0" : "") + std::to_string(v);
    std::string out;
    Formatter f{out};
    f.printf<"%Lu %Ld %02Ld">(u, v, v);
    ASSERT_EQ(out, std::to_string(u) + " " + std::to_string(v) + " " + padded);
    char buf[64];
    Formatter r{buf, buf + sizeof buf};
    r.printf<"%Lu %Ld %02Ld">(u, v, v);
    ASSERT_EQ(std::string_view(buf, static_cast<std::size_t>(r.end() - buf)), out);
    ASSERT_EQ(r.column(), out.size());
  }
}

// A range holds whole pieces: the first that does not fit is dropped, and
// so is everything after it, however small.
TEST(FormatterTest, FillsARangeWithWholePieces) {
  const auto fill = [](std::size_t size) {
    std::string buf(size, '#');
    Formatter f{buf.data(), buf.data() + size};
    f.write("ab");                       // 2 bytes
    f.printf<"%Ld">(std::int64_t{123});  // 3
    f.write_width(2, "μs");              // 3
    f.printf("%s", "x");                 // 1
    EXPECT_EQ(f.column(), 8U);
    buf.resize(static_cast<std::size_t>(f.end() - buf.data()));
    return std::pair{buf, f.truncated()};
  };
  const std::pair<std::size_t, std::string_view> cases[] = {
      {0, ""},      {1, ""},        {2, "ab"},       {4, "ab"},        {5, "ab123"},
      {7, "ab123"}, {8, "ab123μs"}, {9, "ab123μsx"}, {20, "ab123μsx"},
  };
  for (const auto& [size, text] : cases) {
    SCOPED_TRACE(size);
    const auto [written, truncated] = fill(size);
    EXPECT_EQ(written, text);
    EXPECT_EQ(truncated, size < 9);
  }
  // Once a piece is dropped, every later one is, of whatever kind, even
  // one that would fit in the room left.
  using Piece = std::function<void(Formatter&)>;
  const std::pair<const char*, Piece> dropped[] = {
      {"write", [](Formatter& f) { f.write("cde"); }},
      {"printf", [](Formatter& f) { f.printf("%s", "cde"); }},
      {"template printf", [](Formatter& f) { f.printf<"c%s">("de"); }},
  };
  const std::pair<const char*, Piece> later[] = {
      {"write", [](Formatter& f) { f.write("x"); }},
      {"write_width", [](Formatter& f) { f.write_width(1, "x"); }},
      {"printf", [](Formatter& f) { f.printf("%s", "x"); }},
      {"printf number", [](Formatter& f) { f.printf("%Ld", std::int64_t{7}); }},
      {"template printf", [](Formatter& f) { f.printf<"%s">("x"); }},
      {"template printf number", [](Formatter& f) { f.printf<"%Lu">(std::uint64_t{7}); }},
      {"template printf, text alone", [](Formatter& f) { f.printf<"x">(); }},
  };
  for (const auto& [dropped_name, drop] : dropped) {
    for (const auto& [later_name, piece] : later) {
      SCOPED_TRACE(std::string{dropped_name} + " dropped, then " + later_name);
      char buf[4];
      Formatter f{buf, buf + sizeof buf};
      f.write("ab");
      drop(f);  // 3 bytes do not fit in the 2 left
      piece(f);
      EXPECT_EQ(std::string_view(buf, static_cast<std::size_t>(f.end() - buf)), "ab");
      EXPECT_TRUE(f.truncated());
      EXPECT_EQ(f.column(), 6U);
    }
  }

  // Formatters of the other kinds have no range.
  std::string out;
  Formatter f{out};
  f.write("ab");
  EXPECT_EQ(f.end(), nullptr);
  EXPECT_FALSE(f.truncated());
}

TEST(FormatterTest, StandardErrorIsOneFormatter) {
  EXPECT_EQ(&Formatter::standard_error(), &Formatter::standard_error());
}

}  // namespace
