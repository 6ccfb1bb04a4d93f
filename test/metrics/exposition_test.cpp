// The exposition formats: classic buckets at their bounds, names and labels
// refused or escaped, OpenMetrics's own lines, the protobuf read back by a
// decoder of the wire format written here, and the text through promtool
// when installed (OTLP/JSON: otlp_test.cpp).
#include <velk/metrics.hpp>

#include "build_paths.hpp"
#include "run.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <stdexcept>

namespace exposition_test {

using velk::Histogram;
using velk::Span;
using namespace velk::metrics;

// Writes one family into a fresh string. A family the checks refuse makes this throw
// std::invalid_argument.
std::string text(const Family& f) {
  std::string out;
  write_prometheus_text(out, f);
  return out;
}

// The family keeps a pointer to h, so h must outlive it. Empty bounds ask for the default ones,
// and the last empty field leaves the creation time unset.
Family one(const Histogram& h, std::vector<Span> bounds = {}, std::vector<Label> labels = {}) {
  return Family{"request_seconds", "Time to answer", std::move(bounds), {{std::move(labels), &h, {}}}};
}

// The value on the line that begins with `head` (up to its blank), or "".
std::string value_of(const std::string& exposition, const std::string& head) {
  // The blank after the head keeps a longer name from matching. A hit counts only at the start of
  // a line, so the same words inside a help text are passed over.
  std::size_t at = 0;
  while ((at = exposition.find(head + " ", at)) != std::string::npos) {
    if (at == 0 || exposition[at - 1] == '\n') {
      const std::size_t start = at + head.size() + 1;
      return exposition.substr(start, exposition.find('\n', start) - start);
    }
    // Steps past a hit in the middle of a line. Without it the search would find the same place
    // forever.
    ++at;
  }
  return "";
}

TEST(MetricsText, ClassicBucketsCountAStepWhereItsHighestValueFalls) {
  // Above 2048 ns the default layout's steps are 2 ns wide: 2048-2049,
  // 2050-2051, ...  A value in a step that straddles a bound counts above
  // the bound, never below, so no estimate falls under the true bucket.
  struct Case {
    std::uint64_t value;
    std::uint64_t bound;
    bool at_or_below;
  };
  // The pair 2048 and 2049 shows the rule: both lie in one step, which counts as 2049. So 2048 is
  // missing at the bound 2048, while 2049 is present at the bound 2049.
  const Case cases[] = {
      {2047, 2047, true},   // one-nanosecond steps: exact
      {2048, 2048, false},  // step 2048-2049 straddles 2048
      {2049, 2049, true},   // the step's highest value is the bound
      {2050, 2049, false},  // the next step
      {1, 1, true},
      {0, 1, true},
      {1000000, 1000000, false},  // step 999936-1000447 straddles 1 ms
      {999935, 1000000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Histogram h;
    h.record(Span{c.value});
    const std::string out = text(one(h, {Span{c.bound}}));
    std::string le;
    // Prefixing five zeros after the point is right for bounds of four digits: 2047 ns is
    // 0.000002047 s. The bounds of one and of seven digits are spelled out instead.
    le = c.bound == 1000000 ? "0.001" : (c.bound == 1 ? "0.000000001" : "0.00000" + std::to_string(c.bound));
    EXPECT_EQ(value_of(out, "request_seconds_bucket{le=\"" + le + "\"}"), c.at_or_below ? "1" : "0") << out;
    // The +Inf bucket and the count hold the value whether or not it fell under the bound.
    EXPECT_EQ(value_of(out, "request_seconds_bucket{le=\"+Inf\"}"), "1");
    EXPECT_EQ(value_of(out, "request_seconds_count"), "1");
  }
}

TEST(MetricsText, TheWholeExposition) {
  Histogram h;
  for (std::uint64_t v : {100u, 200u, 200u, 1500u}) h.record(Span{v});
  h.record(Span{7200'000'000'000});  // out of range: not exposed
  const std::string out = text(one(h, {Span{100}, Span{1000}, Span{1'000'000'000}}, {{"path", "/a"}}));
  // Buckets are cumulative: 100 ns gives 1, the two at 200 ns raise it to 3, and 1500 ns makes 4.
  // The sum is 100 + 200 + 200 + 1500 = 2000 ns. The value out of range is missing from +Inf, the
  // count and the sum alike. The le label comes after the series' own.
  EXPECT_EQ(out,
            "# HELP request_seconds Time to answer\n"
            "# TYPE request_seconds histogram\n"
            "request_seconds_bucket{path=\"/a\",le=\"0.0000001\"} 1\n"
            "request_seconds_bucket{path=\"/a\",le=\"0.000001\"} 3\n"
            "request_seconds_bucket{path=\"/a\",le=\"1.0\"} 4\n"
            "request_seconds_bucket{path=\"/a\",le=\"+Inf\"} 4\n"
            "request_seconds_sum{path=\"/a\"} 0.000002\n"
            "request_seconds_count{path=\"/a\"} 4\n");
}

TEST(MetricsText, SecondsAreWrittenExactly) {
  struct Case {
    std::uint64_t ns;
    std::string_view le;
  };
  // Trailing zeros are dropped, but one digit stays after the point, as in 1.0. The value just
  // below 2^63 has 19 digits, more than a double can carry, so writing the bounds by way of
  // floating point would fail here.
  const Case cases[] = {{1, "0.000000001"},       {10, "0.00000001"},   {1500, "0.0000015"},
                        {1'000'000'000, "1.0"}, {3'600'000'000'000, "3600.0"},
                        {(std::uint64_t{1} << 63) - 1, "9223372036.854775807"},
                        {1'000'000'001, "1.000000001"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ns);
    // An empty histogram is enough, because a bound that is given is written even when its count
    // is zero.
    const Histogram h;
    EXPECT_NE(text(one(h, {Span{c.ns}})).find("le=\"" + std::string{c.le} + "\"}"), std::string::npos);
  }
}

TEST(MetricsText, TheSumIsExactPastTheStepsAndPastTwoToTheSixtyFour) {
  struct Case {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> values;  // value, count
    std::string_view sum;
  };
  // 1'234'567 + 999'999'999 is 1'001'234'566 ns, which a sum estimated from the steps would miss.
  // Eight values of 2^62 make 2^65 ns, which would wrap to zero in 64 bits. An empty histogram has
  // the sum 0.0.
  const Case cases[] = {
      {{{1'234'567, 1}, {999'999'999, 1}}, "1.001234566"},  // steps thousands of ns wide
      {{{std::uint64_t{1} << 62, 8}}, "36893488147.419103232"},  // 2^65 ns
      {{}, "0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sum);
    // The range reaches 2^62 so that the largest case is in range and enters the sum.
    Histogram h{Span{1}, Span{std::uint64_t{1} << 62}, 3};
    for (auto [v, n] : c.values) h.record(Span{v}, n);
    EXPECT_EQ(value_of(text(one(h, {Span{1}})), "request_seconds_sum"), c.sum);
  }
}

TEST(MetricsText, DefaultBoundsFromTheRecordedRange) {
  // Nine decades of three bounds each, 1, 2 and 5, plus the final 1'000'000'000 make 28.
  EXPECT_EQ(default_bounds(Span{1}, Span{1'000'000'000}).size(), 28u);
  // The bounds run from the last 1-2-5 value at or below the minimum, 2000, to the first at or
  // above the maximum, 50000.
  const std::vector<Span> b = default_bounds(Span{3000}, Span{40'000});
  ASSERT_EQ(b, (std::vector<Span>{Span{2000}, Span{5000}, Span{10000}, Span{20000}, Span{50000}}));
  // Zero has no place in the 1-2-5 series, so the smallest bound, 1 ns, stands in. When both ends
  // fall on the same 1-2-5 value, the result is that one bound.
  EXPECT_EQ(default_bounds(Span{0}, Span{0}), std::vector<Span>{Span{1}});
  EXPECT_EQ(default_bounds(Span{5000}, Span{5000}), std::vector<Span>{Span{5000}});
  // Past the last 1-2-5 value that fits in 64 bits, the rest is +Inf's.
  EXPECT_EQ(default_bounds(Span{~std::uint64_t{0}}, Span{~std::uint64_t{0}}).back(),
            Span{10'000'000'000'000'000'000u});

  // A family's default covers every series, up to the highest value of the
  // step holding the largest value: all of it in a finite bucket.
  Histogram a, b2;
  // One series sets the lower end of the shared bounds and the other the upper end, so neither
  // alone would give both results below.
  a.record(Span{3000});
  b2.record(Span{45'001});  // step 45000-45023 at 3 digits
  Family f{"t_seconds", "", {}, {{{{"i", "a"}}, &a, {}}, {{{"i", "b"}}, &b2, {}}}};
  const std::vector<Span> fb = family_bounds(f);
  EXPECT_EQ(fb.front(), Span{2000});
  EXPECT_EQ(fb.back(), Span{50000});
  const std::string out = text(f);
  // The second series is written with the family's bounds: 45'001 ns is missing at 20 us and
  // present at 50 us.
  EXPECT_EQ(value_of(out, "t_seconds_bucket{i=\"b\",le=\"0.00005\"}"), "1") << out;
  EXPECT_EQ(value_of(out, "t_seconds_bucket{i=\"b\",le=\"0.00002\"}"), "0") << out;

  // At one digit, 50000 ns lies in the step 49152-51199 and 2000 ns in
  // 1984-2047: the default reaches the steps' ends, not the values'.
  Histogram coarse{Span{1}, Span{1'000'000}, 1};
  coarse.record(Span{2000});
  coarse.record(Span{50'000});
  const Family g{"c_seconds", "", {}, {{{}, &coarse, {}}}};
  // The low step begins at 1984, under 2000, so the first bound drops to 1000. The high step ends
  // at 51199, over 50000, so the last bound rises to 100'000. Both values are then counted in a
  // finite bucket.
  EXPECT_EQ(family_bounds(g).front(), Span{1000});
  EXPECT_EQ(family_bounds(g).back(), Span{100'000});
  EXPECT_EQ(value_of(text(g), "c_seconds_bucket{le=\"0.0001\"}"), "2") << text(g);
}

TEST(MetricsText, NamesAndLabelsRefusedWithAReason) {
  struct Case {
    std::string name;
    std::vector<Label> labels;
    std::string_view reason;  // a part of the message; empty: accepted
  };
  // Positions count bytes from zero. The refused suffixes are those the format appends for its own
  // sample lines, so such a name could collide with another family's samples. A colon is allowed
  // in a metric name but not in a label name.
  const Case cases[] = {
      {"ok_seconds", {{"a", "b"}, {"_c9", ""}}, ""},
      {"ns:sub_seconds", {}, ""},
      {"", {}, "must not be empty"},
      {"9lives", {}, "'9' at 0"},
      {"a-b", {}, "'-' at 1"},
      {"x_bucket", {}, "ends in _bucket"},
      {"x_count", {}, "ends in _count"},
      {"x_sum", {}, "ends in _sum"},
      {"x_created", {}, "ends in _created"},
      {"x", {{"le", "1"}}, "\"le\" is the buckets' own"},
      {"x", {{"__name__", "y"}}, "reserved"},
      {"x", {{"a:b", "y"}}, "':' at 1"},
      {"x", {{"a", "1"}, {"a", "2"}}, "given twice"},
      {"x", {{"", "1"}}, "must not be empty"},
      {"x", {{"a", "\xff"}}, "not valid UTF-8"},
      {"x", {{"a", "\xc0\xaf"}}, "not valid UTF-8"},      // overlong
      {"x", {{"a", "\xed\xa0\x80"}}, "not valid UTF-8"},  // a surrogate
      {"x", {{"a", "caf\xc3"}}, "not valid UTF-8"},       // cut short
      {"x", {{"a", "caf\xc3\xa9 \xe2\x89\xa4"}}, ""},
      // A reason is text a terminal or a log shows whole: what is not
      // printable ASCII in a refused name is written as its bytes.
      {"caf\xc3\xa9", {}, "metric name \"caf\\xc3\\xa9\": byte 0xc3 at 3 is not allowed"},
      {"a\nb", {}, "metric name \"a\\x0ab\": byte 0x0a at 1"},
      {"x", {{"\xc3\xbc", "1"}}, "label name \"\\xc3\\xbc\": byte 0xc3 at 0"},
  };
  const Histogram h;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Family f{c.name, "", {}, {{c.labels, &h, {}}}};
    // An empty string means accepted, and anything else is the reason.
    const std::string why = check_family(f);
    if (c.reason.empty()) {
      EXPECT_EQ(why, "");
      continue;
    }
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    // The writers append, so the caller's text is at stake. A refusal must come before the first
    // byte is added, which is checked once after the four writers have thrown.
    std::string out = "kept";
    EXPECT_THROW(write_prometheus_text(out, f), std::invalid_argument);
    EXPECT_THROW(write_openmetrics_text(out, f), std::invalid_argument);
    EXPECT_THROW(write_prometheus_protobuf(out, f), std::invalid_argument);
    EXPECT_THROW(write_otlp_json(out, {&f, 1}, 0), std::invalid_argument);
    EXPECT_EQ(out, "kept");
  }
  // Equal bounds are refused too: the order must be strict.
  Family f{"x", "", {Span{2}, Span{2}}, {}};
  EXPECT_NE(check_family(f).find("ascending"), std::string::npos);
  // The same labels in another order are the same series, so the comparison must not depend on how
  // they were listed.
  f = Family{"x", "", {}, {{{{"a", "1"}, {"b", "2"}}, &h, {}}, {{{"b", "2"}, {"a", "1"}}, &h, {}}}};
  EXPECT_NE(check_family(f).find("same labels"), std::string::npos);
  // A null histogram is reported as a reason and is not dereferenced.
  f = Family{"x", "", {}, {{{}, nullptr, {}}}};
  EXPECT_NE(check_family(f).find("no histogram"), std::string::npos);
  // The help is checked as UTF-8 as well, and the reason says that the help is at fault.
  f = Family{"x", "bad \xff help", {}, {}};
  EXPECT_NE(check_family(f).find("help"), std::string::npos);
}

TEST(MetricsText, EscapingByEachFormatsRules) {
  const Histogram h;
  // The help and the label value hold a backslash, a newline and a quote, which are the characters
  // the formats treat differently.
  Family f{"x", "a \\ b\nc \"d\"", {Span{1}}, {{{{"p", "q\"\\\nr"}}, &h, {}}}};
  const std::string prom = text(f);
  // In the Prometheus text a help line escapes the backslash and the newline but leaves quotes
  // alone, while a label value escapes all three.
  EXPECT_NE(prom.find("# HELP x a \\\\ b\\nc \"d\"\n"), std::string::npos) << prom;
  EXPECT_NE(prom.find("x_count{p=\"q\\\"\\\\\\nr\"} 0\n"), std::string::npos) << prom;
  std::string om;
  write_openmetrics_text(om, f);
  // OpenMetrics escapes the quotes in a help line too, so the two writers cannot share one routine
  // for help without a distinction.
  EXPECT_NE(om.find("# HELP x a \\\\ b\\nc \\\"d\\\"\n"), std::string::npos) << om;
}

TEST(MetricsOpenMetrics, ItsOwnOrderUnitCreatedAndEnd) {
  Histogram h;
  for (std::uint64_t v : {500u, 1300u, 1500u}) h.record(Span{v});
  // The creation time is given in nanoseconds since the epoch and written in seconds:
  // 1'700'000'000'250'000'000 becomes 1700000000.25.
  Family f{"rpc_seconds", "RPC time", {Span{1000}, Span{1400}},
           {{{{"m", "get"}}, &h, std::int64_t{1'700'000'000'250'000'000}}}};
  std::string out;
  write_openmetrics_text(out, f);
  // Closing is a step of its own because several families may be written into one text, while the
  // end marker must stand once, after the last of them.
  finish_openmetrics(out);
  // The order differs from the Prometheus text: TYPE comes before HELP, and the count before the
  // sum. The sum is 500 + 1300 + 1500 = 3300 ns.
  EXPECT_EQ(out,
            "# TYPE rpc_seconds histogram\n"
            "# UNIT rpc_seconds seconds\n"
            "# HELP rpc_seconds RPC time\n"
            "rpc_seconds_bucket{m=\"get\",le=\"0.000001\"} 1\n"
            "rpc_seconds_bucket{m=\"get\",le=\"0.0000014\"} 2\n"
            "rpc_seconds_bucket{m=\"get\",le=\"+Inf\"} 3\n"
            "rpc_seconds_count{m=\"get\"} 3\n"
            "rpc_seconds_sum{m=\"get\"} 0.0000033\n"
            "rpc_seconds_created{m=\"get\"} 1700000000.25\n"
            "# EOF\n");
  out.clear();
  // Without the _seconds suffix the name no longer carries the unit, so the UNIT line has to go.
  f.name = "rpc";
  write_openmetrics_text(out, f);
  EXPECT_EQ(out.find("# UNIT"), std::string::npos) << "a unit must be the name's suffix";
  // No help, no HELP line; counting that began at the epoch is a time
  // like any other; one before it is not written.
  f = Family{"at_seconds", "", {Span{1000}}, {{{{"k", "0"}}, &h, std::int64_t{0}}, {{{"k", "-"}}, &h, std::int64_t{-1}}}};
  out.clear();
  write_openmetrics_text(out, f);
  EXPECT_EQ(out.find("# HELP"), std::string::npos) << out;
  // Zero must not be taken for "no creation time": an unset time and the epoch are different
  // things.
  EXPECT_NE(out.find("at_seconds_created{k=\"0\"} 0.0\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("at_seconds_created{k=\"-\"}"), std::string::npos) << out;
  out.clear();
  write_prometheus_text(out, f);
  EXPECT_TRUE(out.starts_with("# TYPE at_seconds histogram\n")) << out;
}

// ---------------------------------------------------------------------------
// The protobuf exposition, read back by a decoder of the wire format alone.

struct Message {
  // The three maps are keyed by field number. A multimap keeps entries of equal key in the order
  // of insertion, so a repeated field reads back in wire order, which native_of depends on.
  std::multimap<int, std::uint64_t> varints;
  std::multimap<int, double> doubles;
  std::multimap<int, std::string> bytes;
};

// Takes the varint off the front of s, seven bits per byte with the lowest group first, until a
// byte without its top bit. The bytes 0xac 0x02 give 44 + (2 << 7) = 300. Input that ends too
// early throws.
std::uint64_t read_varint(std::string_view& s) {
  std::uint64_t v = 0;
  // The shifts 0 to 63 allow ten bytes, as many as 64 bits can need. An eleventh would shift past
  // the width of the type.
  for (int shift = 0; shift < 64; shift += 7) {
    if (s.empty()) throw std::runtime_error{"cut short"};
    const auto b = static_cast<unsigned char>(s.front());
    s.remove_prefix(1);
    v |= std::uint64_t{b & 0x7fu} << shift;
    if (!(b & 0x80)) return v;
  }
  throw std::runtime_error{"varint too long"};
}

// Decodes one level only. A nested message stays among the bytes, as strings and bytes do, because
// the wire does not tell them apart, and the caller parses it again.
Message parse(std::string_view s) {
  Message m;
  while (!s.empty()) {
    const std::uint64_t key = read_varint(s);
    // The low three bits are the wire type and the rest is the field number: a key of 0x22 is
    // field 4 of type 2.
    const int number = static_cast<int>(key >> 3);
    switch (key & 7) {
      case 0: m.varints.emplace(number, read_varint(s)); break;
      case 1: {
        if (s.size() < 8) throw std::runtime_error{"cut short"};
        std::uint64_t bits = 0;
        // The wire holds the low byte first. Building the number from the last byte down gives the
        // same bits on a host of either byte order.
        for (int i = 7; i >= 0; --i) bits = bits << 8 | static_cast<unsigned char>(s[static_cast<std::size_t>(i)]);
        double d;
        // Copies the bit pattern. A cast would convert the number instead.
        std::memcpy(&d, &bits, 8);
        m.doubles.emplace(number, d);
        s.remove_prefix(8);
        break;
      }
      case 2: {
        const std::uint64_t length = read_varint(s);
        // Compared as 64 bits before the cast below, so that a huge length cannot be narrowed into
        // one that fits.
        if (length > s.size()) throw std::runtime_error{"cut short"};
        const auto n = static_cast<std::size_t>(length);
        m.bytes.emplace(number, std::string{s.substr(0, n)});
        s.remove_prefix(n);
        break;
      }
      // Other wire types are an error, since skipping one would hide a field the test does not
      // expect.
      default: throw std::runtime_error{"wire type " + std::to_string(key & 7)};
    }
  }
  return m;
}

// Undoes the mapping of signed numbers to unsigned ones: 0, 1, 2, 3 stand for 0, -1, 1, -2. The
// low bit is the sign, and negating it gives the mask that flips the rest.
std::int64_t zigzag(std::uint64_t v) { return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1); }

// The values of a repeated field in wire order, or an empty vector when the field is absent.
template <class T>
std::vector<T> all(const std::multimap<int, T>& m, int number) {
  std::vector<T> v;
  for (auto [it, end] = m.equal_range(number); it != end; ++it) v.push_back(it->second);
  return v;
}

// The native buckets of a protobuf Histogram message: index to count.
std::map<int, std::uint64_t> native_of(const Message& h) {
  // A span's offset counts from one past the previous span's last bucket, and each delta from the
  // previous bucket's count. Spans (3, length 2) and (1, length 1) with deltas 5, -2, 1 give
  // bucket 3 with 5, bucket 4 with 3 and bucket 6 with 4.
  std::map<int, std::uint64_t> buckets;
  // Both run on across the spans. Resetting the count at a new span would misread its first delta.
  std::int64_t index = 0, count = 0;
  const std::vector<std::uint64_t> deltas = all(h.varints, 13);
  std::size_t d = 0;
  bool first = true;
  for (const std::string& span_bytes : all(h.bytes, 12)) {
    const Message span = parse(span_bytes);
    index += zigzag(span.varints.find(1)->second) + (first ? 0 : 0);
    first = false;
    // A span without a length is empty and takes no delta.
    const std::uint64_t length = span.varints.count(2) ? span.varints.find(2)->second : 0;
    for (std::uint64_t k = 0; k < length; ++k, ++index) {
      // The checked access throws when the spans promise more buckets than there are deltas.
      count += zigzag(deltas.at(d++));
      buckets[static_cast<int>(index)] = static_cast<std::uint64_t>(count);
    }
  }
  // The spans must also use up the deltas, with none left over.
  EXPECT_EQ(d, deltas.size());
  return buckets;
}

TEST(MetricsProtobuf, AMetricFamilyWithNativeAndClassicBuckets) {
  // The lowest discernible value is 1000 ns, which puts the zero bucket's threshold at 1e-6 s.
  Histogram h{Span{1000}, Span{3'600'000'000'000}, 3};
  // A fixed seed, so that a failure can be repeated.
  std::mt19937_64 random{7};
  std::lognormal_distribution<double> d{std::log(2e6), 1.0};
  std::vector<std::uint64_t> values;
  for (int i = 0; i < 20000; ++i) values.push_back(static_cast<std::uint64_t>(d(random)));
  values.push_back(0);
  values.push_back(300);  // below the lowest discernible: the zero bucket
  for (const auto v : values) h.record(Span{v});
  const Family f{"lat_seconds", "help", {Span{1'000'000}, Span{10'000'000}}, {{{{"k", "v"}}, &h, {}}}};
  std::string out;
  write_prometheus_protobuf(out, f);

  std::string_view s = out;
  // The length prefix is taken off first. It must then equal what remains, with nothing after the
  // message.
  const std::uint64_t length = read_varint(s);
  ASSERT_EQ(length, s.size()) << "one delimited message";
  const Message family = parse(s);
  EXPECT_EQ(family.bytes.find(1)->second, "lat_seconds");
  EXPECT_EQ(family.bytes.find(2)->second, "help");
  EXPECT_EQ(family.varints.find(3)->second, 4u) << "HISTOGRAM";
  const Message metric = parse(family.bytes.find(4)->second);
  const Message label = parse(metric.bytes.find(1)->second);
  EXPECT_EQ(label.bytes.find(1)->second, "k");
  EXPECT_EQ(label.bytes.find(2)->second, "v");
  const Message hist = parse(metric.bytes.find(7)->second);

  EXPECT_EQ(hist.varints.find(1)->second, values.size());
  // The schema is a signed field, since coarse schemas are negative, so it has to be unfolded from
  // its zigzag form.
  const int schema = static_cast<int>(zigzag(hist.varints.find(5)->second));
  EXPECT_EQ(schema, 8);
  EXPECT_EQ(hist.doubles.find(6)->second, 1e-6);
  EXPECT_EQ(hist.varints.find(7)->second, 2u) << "0 and 300 ns";

  // Every value lies at or below its bucket's upper bound, and the buckets
  // are never more than one ahead of the true one: a step straddling two
  // buckets goes to its highest value's.
  const std::map<int, std::uint64_t> buckets = native_of(hist);
  // The values in the zero bucket are in no exponential one, so the total starts from them.
  std::uint64_t total = hist.varints.find(7)->second;
  for (auto [i, c] : buckets) total += c;
  EXPECT_EQ(total, values.size());
  // The true buckets come from the raw values with a logarithm, independently of the code under
  // test.
  std::map<int, std::uint64_t> truth;
  for (const auto v : values) {
    if (v < 1000) continue;
    const double x = static_cast<double>(v) / 1e9;
    // At schema 8 a doubling has 256 buckets with inclusive upper bounds, hence the ceiling. For 2
    // ms, log2(0.002) * 256 is about -2295.24, giving bucket -2295. The small subtraction keeps
    // rounding from lifting a value on a bound into the next bucket.
    truth[static_cast<int>(std::ceil(std::log2(x) * 256 - 1e-9))]++;
  }
  std::uint64_t ahead = 0;  // values counted above the true bucket so far
  // Runs to the highest bucket served, which may lie above the highest true one when a step
  // straddles their border.
  for (int i = truth.begin()->first; i <= buckets.rbegin()->first; ++i) {
    const std::uint64_t t = truth.count(i) ? truth[i] : 0, got = buckets.count(i) ? buckets.at(i) : 0;
    // A bucket may hold its own values and those carried up from below, nothing more. This check
    // must precede the unsigned subtraction below, which would otherwise wrap.
    ASSERT_LE(got, t + ahead) << "bucket " << i << " holds a value from above";
    ahead = ahead + t - got;
    ASSERT_LE(ahead, t + 1000) << "bucket " << i;
  }
  // Whatever was carried upward has arrived by the last bucket, so no value is lost.
  EXPECT_EQ(ahead, 0u);

  // The classic buckets beside them, cumulative, bounds in seconds.
  const std::vector<std::string> classic = all(hist.bytes, 3);
  ASSERT_EQ(classic.size(), 2u);
  const Message b0 = parse(classic[0]), b1 = parse(classic[1]);
  EXPECT_EQ(b0.doubles.find(2)->second, 0.001);
  EXPECT_EQ(b1.doubles.find(2)->second, 0.01);
  std::uint64_t under1 = 0, under10 = 0;
  for (const auto v : values) {
    // Counts by the highest value of the step, the rule the text format's buckets follow as well.
    // Comparing v itself would count values whose step reaches past the bound.
    under1 += h.highest_equivalent(Span{v}) <= Span{1'000'000};
    under10 += h.highest_equivalent(Span{v}) <= Span{10'000'000};
  }
  EXPECT_EQ(b0.varints.find(1)->second, under1);
  EXPECT_EQ(b1.varints.find(1)->second, under10);
  // Added up as whole nanoseconds and divided once, so the expected double carries no rounding
  // from repeated additions.
  std::uint64_t sum = 0;
  for (const auto v : values) sum += v;
  EXPECT_EQ(hist.doubles.find(2)->second, static_cast<double>(sum) / 1e9) << "the exact sum";
}

// The zero bucket holds the steps wholly below the lowest discernible value:
// at 1 ns, 0 ns alone, and 1 ns is in an exponential bucket.
TEST(MetricsProtobuf, TheZeroBucketHoldsWhatLiesBelowTheLowestDiscernible) {
  Histogram h{Span{1}, Span{1'000'000}, 2};
  h.record(Span{0});
  h.record(Span{1});
  h.record(Span{1});
  const Family f{"z_seconds", "", {}, {{{}, &h, {}}}};
  std::string out;
  write_prometheus_protobuf(out, f);
  std::string_view s = out;
  // Only moves s past the length prefix, so that the message itself is parsed next.
  read_varint(s);
  // The nesting is family, its metric in field 4, then that metric's histogram in field 7.
  const Message hist = parse(parse(parse(s).bytes.find(4)->second).bytes.find(7)->second);
  EXPECT_EQ(hist.doubles.find(6)->second, 1e-9);
  EXPECT_EQ(hist.varints.find(7)->second, 1u) << "0 ns alone";
  std::uint64_t in_buckets = 0;
  for (auto [i, c] : native_of(hist)) in_buckets += c;
  // The two values of 1 ns lie exactly on the threshold and must not be drawn into the zero
  // bucket.
  EXPECT_EQ(in_buckets, 2u);
}

// Counts at each varint length's edge, and a name of 128 bytes, read back.
TEST(MetricsProtobuf, VarintsAtTheEdgesOfTheirLengths) {
  // 127 is the last number to fit one byte and 128 the first to need two; 16383 is the last for
  // two and 16384 the first for three.
  for (const std::uint64_t n : {127u, 128u, 16383u, 16384u}) {
    SCOPED_TRACE(n);
    Histogram h;
    h.record(Span{1000}, n);
    Family f = one(h);
    // 120 letters and the 8 of "_seconds" make 128, so the name's own length prefix needs two
    // bytes as well.
    f.name = std::string(120, 'n') + "_seconds";
    std::string out;
    write_prometheus_protobuf(out, f);
    std::string_view s = out;
    const std::uint64_t length = read_varint(s);
    EXPECT_EQ(length, s.size());
    const Message family = parse(s);
    EXPECT_EQ(family.bytes.find(1)->second, f.name);
    const Message hist = parse(parse(family.bytes.find(4)->second).bytes.find(7)->second);
    // The total and the single bucket's delta both carry n, so both encodings are read back at the
    // edge.
    EXPECT_EQ(hist.varints.find(1)->second, n);
    std::uint64_t in_buckets = 0;
    for (auto [i, c] : native_of(hist)) in_buckets += c;
    EXPECT_EQ(in_buckets, n);
  }
}

TEST(MetricsProtobuf, AnEmptyHistogramIsStillNative) {
  const Histogram h;
  std::string out;
  write_prometheus_protobuf(out, one(h));
  std::string_view s = out;
  read_varint(s);
  const Message hist = parse(parse(parse(s).bytes.find(4)->second).bytes.find(7)->second);
  // The zero count must be written out, not left off as a default, for this lookup to find it.
  EXPECT_EQ(hist.varints.find(1)->second, 0u);
  ASSERT_EQ(hist.bytes.count(12), 1u) << "an empty span marks it native";
  EXPECT_TRUE(native_of(hist).empty());
}

TEST(MetricsProtobuf, AFamilyMayAskForFewerBuckets) {
  Histogram h;  // 3 digits: schema 8
  // Grows by about 2% a step from 1 us to just under 100 ms, so that buckets are filled over five
  // decades.
  for (std::uint64_t v = 1000; v < 100'000'000; v += v / 50) h.record(Span{v});
  struct Case {
    int max_schema;
    int schema;
  };
  // The histogram's own schema is 8, so the other cases make the family's limit the deciding one,
  // down to the coarsest allowed.
  for (const Case c : {Case{8, 8}, Case{3, 3}, Case{0, 0}, Case{-4, -4}}) {
    SCOPED_TRACE(c.max_schema);
    Family f{"x_seconds", "", {Span{1}}, {{{}, &h, {}}}, c.max_schema};
    std::string out;
    write_prometheus_protobuf(out, f);
    std::string_view s = out;
    read_varint(s);
    const Message hist = parse(parse(parse(s).bytes.find(4)->second).bytes.find(7)->second);
    EXPECT_EQ(zigzag(hist.varints.find(5)->second), c.schema);
    const auto buckets = native_of(hist);
    std::uint64_t total = hist.varints.find(7)->second;
    for (auto [i, n] : buckets) total += n;
    // Merging into coarser buckets must keep the number of values.
    EXPECT_EQ(total, h.total_count());
    // Each value at or below its bucket's bound, and above the one before
    // the bucket below it.
    const double base = std::exp2(std::exp2(-c.schema));
    // The base is the ratio between neighbouring bounds: 2 at schema 0 and 65536 at schema -4. The
    // smallest value, 1000 ns, must lie at or below the first bucket's upper bound.
    EXPECT_LE(1e-6, std::pow(base, buckets.begin()->first));
    // The first bucket's lower bound may exceed the smallest value by at most one bucket's ratio,
    // the room a straddling step needs.
    EXPECT_GE(1e-6 * base, std::pow(base, buckets.begin()->first - 1));
    std::string json;
    write_otlp_json(json, {&f, 1}, 0);
    // The OTLP scale is the same number as the schema, so the family's limit must hold there too.
    EXPECT_NE(json.find("\"scale\":" + std::to_string(c.schema) + ","), std::string::npos) << json;
  }
  Family bad{"x", "", {}, {}, 9};
  EXPECT_NE(check_family(bad).find("not -4 to 8"), std::string::npos);
  bad.max_schema = -5;
  EXPECT_NE(check_family(bad).find("not -4 to 8"), std::string::npos);
}

TEST(MetricsNative, SchemaAndBucketIndex) {
  // More digits need finer buckets, up to 8, the finest schema: five digits get no more than three
  // do.
  EXPECT_EQ(native_schema(Histogram{Span{1}, Span{1000}, 1}), 3);
  EXPECT_EQ(native_schema(Histogram{Span{1}, Span{1000}, 2}), 6);
  EXPECT_EQ(native_schema(Histogram{Span{1}, Span{1000}, 3}), 8);
  EXPECT_EQ(native_schema(Histogram{Span{1}, Span{1000}, 5}), 8);
  // Upper bounds are inclusive: 1 s is the last value of bucket 0.
  struct Case {
    double seconds;
    int schema;
    int index;
  };
  // Bucket i holds the values above base^(i-1) up to and including base^i. At schema 0 the base is
  // 2, so 1.5 and 2.0 share bucket 1. At schema -1 the base is 4, so 4.0 is in bucket 1 and 4.5 in
  // bucket 2.
  const Case cases[] = {{1.0, 0, 0}, {1.5, 0, 1}, {2.0, 0, 1}, {2.0000001, 0, 2}, {0.5, 0, -1}, {0.3, 0, -1},
                        {1.0, 8, 0}, {2.0, 8, 256}, {0.5, 8, -256}, {std::exp2(3.0 / 8), 3, 3},
                        {std::exp2(3.0 / 8) * 1.000001, 3, 4}, {4.0, -1, 1}, {4.5, -1, 2}, {1.0, -1, 0},
                        {0.25, -1, -1}, {0.2, -1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(native_bucket_index(c.seconds, c.schema), c.index) << c.schema;
  }
  // Every bound of schema 8 over three doublings, and just past it.
  for (int i = -300; i < 500; ++i) {
    const double bound = std::exp2(i / 256.0);
    // A bare logarithm could land just above a whole number at some of these bounds and give i +
    // 1.
    ASSERT_EQ(native_bucket_index(bound, 8), i);
    // Moves far enough past the bound to be clear of rounding, yet much less than a bucket's
    // width.
    ASSERT_EQ(native_bucket_index(std::nextafter(bound, 10.0) * (1 + 1e-12), 8), i + 1);
  }
}

// ---------------------------------------------------------------------------

TEST(MetricsText, PromtoolAcceptsTheExposition) {
  // An empty path is how the build says that the tool was not found.
  if (std::strlen(velk_test::build::promtool) == 0) GTEST_SKIP() << "promtool is not installed";
  Histogram a, b;
  // Roughly triples the value each time, which spreads a few records over eight decades and so
  // gives many default bounds.
  for (std::uint64_t v = 1; v < 100'000'000; v = v * 3 + 1) a.record(Span{v});
  b.record(Span{42});
  std::string out;
  // The backslash and the newline in the help and the quotes in a label make an outside parser
  // judge the escaping.
  write_prometheus_text(out, Family{"app_request_seconds", "Requests \\ answered\nin time", {},
                                    {{{{"route", "/q\"x\""}, {"code", "200"}}, &a, {}},
                                     {{{"route", "/"}, {"code", "500"}}, &b, {}}}});
  // Appended to the same string, so that the tool reads two families as one exposition.
  write_prometheus_text(out, Family{"app_other_seconds", "Other", {Span{5}}, {{{}, &b, {}}}});
  const auto r = velk_test::run({.argv = {velk_test::build::promtool, "check", "metrics"}, .input = out});
  EXPECT_EQ(r.status, 0) << r.out << r.err << out;
  // The tool may accept a text and still print advice, so silence is checked apart from the exit
  // status.
  EXPECT_EQ(r.out + r.err, "") << "no lint warning either";
}

}  // namespace exposition_test
