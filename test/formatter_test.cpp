/*
 * Checks a formatter by the text it leaves in a string, a stream or a callback, and by the column
 * it reports afterwards. Prints append to their destination, so each expected text covers all the
 * prints made on it up to that point.
 */
#include <velk_formatter.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using velk::Formatter;

TEST(FormatterTest, InterpretsItsConversions) {
  constexpr auto min64 = std::numeric_limits<std::int64_t>::min();
  std::string out;
  Formatter f{out};
  // The smallest 64-bit integer has no positive counterpart, so its digits cannot come from simply
  // negating it.
  f.printf("%Ld|%Ld|%Ld|", std::int64_t{0}, std::int64_t{-42}, min64);
  // The sign counts towards the two characters: 5 becomes 05, while -5 already fills them.
  f.printf("%02Ld|%02Ld|%02Ld|%02Ld|", std::int64_t{5}, std::int64_t{0}, std::int64_t{42}, std::int64_t{-5});
  f.printf("%Lu|%Lu|", std::uint64_t{0}, std::numeric_limits<std::uint64_t>::max());
  f.printf("%s|%s|%s", "min", std::string_view{}, std::string{"h"});
  f.printf("|100%%");
  EXPECT_EQ(out, "0|-42|-9223372036854775808|05|00|42|-5|0|18446744073709551615|min||h|100%");
}

TEST(FormatterTest, CountsColumnsByDisplayWidth) {
  std::string out;
  Formatter f{out};
  f.printf("%Ld.%Ld", std::int64_t{1}, std::int64_t{5});
  // The caller states the width: μs takes three bytes but two columns, so 3 + 2 = 5.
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
  // Only the joined text is compared, since a sink may receive one print in several pieces.
  EXPECT_EQ(joined, "<" + long_text + ">7");
  EXPECT_EQ(to_sink.column(), 303U);
}

TEST(FormatterTest, StandardErrorIsOneFormatter) {
  EXPECT_EQ(&Formatter::standard_error(), &Formatter::standard_error());
}

}  // namespace
