// HdrHistogram's V2 encoding of a velk::Histogram, plain and compressed,
// and its base64 text: encoding, and decoding input that may be hostile.
#include <velk/histogram_io.hpp>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

namespace velk::histogram_io {

namespace {

constexpr std::size_t header_size = 40;
constexpr std::size_t compressed_header_size = 8;
constexpr std::uint64_t int64_max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
constexpr std::size_t max_word_size = 9;  // ZigZag LEB128 of 64 bits

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
void put64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
void set32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
std::uint64_t get(std::span<const std::uint8_t> in, std::size_t at, std::size_t bytes) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < bytes; ++i) v = (v << 8) | in[at + i];
  return v;
}

// A signed value, ZigZag-mapped, in at most nine bytes: eight of seven bits
// with a continuation bit, then one of eight bits.
// Written at `at`, which has room for nine bytes; returns the end.
std::uint8_t* put_zigzag(std::uint8_t* at, std::int64_t signed_value) noexcept {
  std::uint64_t v = (static_cast<std::uint64_t>(signed_value) << 1) ^ static_cast<std::uint64_t>(signed_value >> 63);
  for (int i = 0; i < 8; ++i) {
    if ((v >> 7) == 0) {
      *at++ = static_cast<std::uint8_t>(v);
      return at;
    }
    *at++ = static_cast<std::uint8_t>((v & 0x7f) | 0x80);
    v >>= 7;
  }
  *at++ = static_cast<std::uint8_t>(v);
  return at;
}

// False when the input ends inside the number.
bool get_zigzag(std::span<const std::uint8_t> in, std::size_t& at, std::int64_t& value) {
  std::uint64_t v = 0;
  for (int i = 0; i < 9; ++i) {
    if (at >= in.size()) return false;
    const std::uint8_t b = in[at++];
    if (i == 8) {
      v |= std::uint64_t{b} << 56;
      break;
    }
    v |= std::uint64_t{b & 0x7fu} << (7 * i);
    if ((b & 0x80) == 0) break;
  }
  value = static_cast<std::int64_t>((v >> 1) ^ (~(v & 1) + 1));
  return true;
}

constexpr char base64_digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64(std::span<const std::uint8_t> in) {
  std::string out((in.size() + 2) / 3 * 4, '=');
  char* o = out.data();
  std::size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
    *o++ = base64_digits[(v >> 18) & 63];
    *o++ = base64_digits[(v >> 12) & 63];
    *o++ = base64_digits[(v >> 6) & 63];
    *o++ = base64_digits[v & 63];
  }
  if (i < in.size()) {
    std::uint32_t v = std::uint32_t{in[i]} << 16;
    if (i + 1 < in.size()) v |= std::uint32_t{in[i + 1]} << 8;
    *o++ = base64_digits[(v >> 18) & 63];
    *o++ = base64_digits[(v >> 12) & 63];
    if (i + 1 < in.size()) *o = base64_digits[(v >> 6) & 63];
  }
  return out;
}


// Standard base64, padding optional; none for any other character.
// Each character's six bits, or 64 for one that is not base64.
constexpr auto base64_values = [] {
  std::array<std::uint8_t, 256> t{};
  t.fill(64);
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(base64_digits[i])] = static_cast<std::uint8_t>(i);
  return t;
}();

// Standard base64, padding optional; none for any other character.
std::optional<std::vector<std::uint8_t>> unbase64(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  if (text.size() % 4 == 1) return std::nullopt;
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + (text.size() % 4 == 0 ? 0 : text.size() % 4 - 1));
  std::uint8_t* o = out.data();
  const auto value = [](char c) { return base64_values[static_cast<unsigned char>(c)]; };
  std::size_t i = 0;
  std::uint32_t bad = 0;
  for (; i + 4 <= text.size(); i += 4) {
    const std::uint32_t a = value(text[i]), b = value(text[i + 1]), c = value(text[i + 2]), d = value(text[i + 3]);
    bad |= a | b | c | d;
    const std::uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
    *o++ = static_cast<std::uint8_t>(v >> 16);
    *o++ = static_cast<std::uint8_t>(v >> 8);
    *o++ = static_cast<std::uint8_t>(v);
  }
  // Two or three characters left: one or two bytes.
  std::uint32_t v = 0;
  const std::size_t left = text.size() - i;
  for (std::size_t j = 0; j < left; ++j) {
    const std::uint32_t x = value(text[i + j]);
    bad |= x;
    v |= x << (18 - 6 * j);
  }
  if (left >= 2) *o++ = static_cast<std::uint8_t>(v >> 16);
  if (left == 3) *o++ = static_cast<std::uint8_t>(v >> 8);
  if ((bad & 64) != 0) return std::nullopt;
  return out;
}

Decoded refused(std::string why) { return Decoded{std::nullopt, "refused: " + std::move(why)}; }

// Every word size the Java implementation accepts: it reads a cookie by its
// base, the cookie with the word-size nibble (bits 4 to 7) cleared.
constexpr std::uint32_t cookie_base(std::uint32_t cookie) noexcept { return cookie & ~0xf0u; }
constexpr std::uint32_t v2_base = cookie_base(v2_cookie);
constexpr std::uint32_t v2_compressed_base = cookie_base(v2_compressed_cookie);

// The smallest step's magnitude as the Java implementation computes it:
// floor(log(v) / log(2)) in doubles.  For v a little below a power of two
// (2^k - 1 with k >= 48, and more below it as k grows) the quotient rounds
// up to k, where the exact magnitude, velk's, is k - 1.
int java_unit_magnitude(std::uint64_t lowest) noexcept {
  return static_cast<int>(std::floor(std::log(static_cast<double>(lowest)) / std::log(2.0)));
}

// The lowest discernible value whose layout, computed exactly, is the one
// the Java implementation means by `lowest`: lowest itself, or the power of
// two above it where the two computations part.
std::uint64_t as_java_means(std::uint64_t lowest) noexcept {
  const int java = java_unit_magnitude(lowest);
  if (java == static_cast<int>(std::bit_width(lowest)) - 1 || java >= 63) return lowest;
  return std::uint64_t{1} << java;
}

// What is wrong with a header (40 bytes at least) and its payload's length,
// or nothing: checked before anything the header asks for is allocated.
std::optional<std::string> header_error(std::span<const std::uint8_t> in, const Decode_limits& limits) {
  const auto cookie = static_cast<std::uint32_t>(get(in, 0, 4));
  if (cookie_base(cookie) != v2_base) return "not a V2 encoding (cookie)";
  const std::uint64_t payload = get(in, 4, 4);
  const auto digits = static_cast<std::int32_t>(get(in, 12, 4));
  if (get(in, 16, 8) == 0) return "the lowest discernible span must be at least 1ns";
  const std::uint64_t lowest = as_java_means(get(in, 16, 8));
  const std::uint64_t highest = get(in, 24, 8);
  // The index offset (bytes 8 to 11) is ignored, as the Java implementation
  // ignores it when it decodes: the JavaScript one writes 1 there for a
  // histogram that nothing shifted.
  // The layout as Histogram's constructor computes it, checked before
  // anything is allocated.
  const char* why = nullptr;
  const auto layout = histogram_layout(lowest, highest, digits, &why);
  if (!layout) return std::string{why};
  const std::uint64_t steps = layout->steps;
  if (steps > limits.max_counts) return "the layout needs more counts than the limit";
  if (payload > steps * max_word_size) return "the payload is longer than its layout allows";
  if (header_size + payload > limits.max_encoded_bytes) return "the payload is longer than the limit";
  return std::nullopt;
}

Decoded decode_plain(std::span<const std::uint8_t> in, const Decode_limits& limits) {
  if (in.size() < header_size) return refused("truncated: the header needs 40 bytes");
  if (auto why = header_error(in, limits)) return refused(std::move(*why));
  const std::uint64_t payload = get(in, 4, 4);
  if (payload != in.size() - header_size)
    return refused(payload > in.size() - header_size ? "truncated: the payload is shorter than its stated length"
                                                     : "bytes after the payload");
  const auto digits = static_cast<std::int32_t>(get(in, 12, 4));
  const std::uint64_t lowest = as_java_means(get(in, 16, 8));
  const std::uint64_t highest = get(in, 24, 8);

  std::optional<Histogram> h;
  try {
    h.emplace(Span{lowest}, Span{highest}, digits);
  } catch (const std::invalid_argument& e) {
    return refused(e.what());
  }
  std::size_t at = header_size;
  std::size_t index = 0;
  std::uint64_t total = 0;
  // Counts of consecutive steps, gathered and added a run at a time.
  std::uint64_t run[256];
  std::size_t run_size = 0;
  const auto flush = [&] {
    h->add_to_steps(index - run_size, std::span<const std::uint64_t>{run, run_size});
    run_size = 0;
  };
  while (at < in.size()) {
    std::int64_t word = 0;
    if (!get_zigzag(in, at, word)) return refused("truncated: a count is cut off");
    if (word < 0) {
      // A run of empty steps.
      const std::uint64_t empty = std::uint64_t{0} - static_cast<std::uint64_t>(word);
      if (empty > h->counts().size() - index) return refused("a run of empty steps passes the last step");
      flush();
      index += static_cast<std::size_t>(empty);
      continue;
    }
    if (index >= h->counts().size()) return refused("more counts than the layout has steps");
    const auto count = static_cast<std::uint64_t>(word);
    if (count > std::numeric_limits<std::uint64_t>::max() - total) return refused("the counts add up past 2^64 - 1");
    total += count;
    run[run_size++] = count;
    ++index;
    if (run_size == std::size(run)) flush();
  }
  flush();
  return Decoded{std::move(h), {}};
}

}  // namespace

namespace {

// The V2 encoding into a buffer of its own: at most nine bytes a step after
// the header, written in place rather than byte by byte into a vector.
struct Plain {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t size = 0;
};

Plain encode_plain(const Histogram& h) {
  const std::span<const std::uint64_t> counts = h.counts();
  // Up to the last step recorded.
  std::size_t limit = counts.size();
  while (limit > 0 && counts[limit - 1] == 0) --limit;
  Plain p{std::make_unique_for_overwrite<std::uint8_t[]>(header_size + limit * max_word_size), 0};
  std::vector<std::uint8_t> head;
  head.reserve(header_size);
  put32(head, v2_cookie);
  put32(head, 0);  // the payload length, once known
  put32(head, 0);
  put32(head, static_cast<std::uint32_t>(h.significant_digits()));
  // A lowest value just below a power of two is written as the power of two
  // below it, which lays out the same steps here and, unlike it, in the
  // Java implementation too.
  const std::uint64_t lowest = Span::to_uint64_ns(h.lowest_discernible());
  put64(head, as_java_means(lowest) == lowest ? lowest : Span::to_uint64_ns(h.step_highest(0)) + 1);
  put64(head, Span::to_uint64_ns(h.highest_trackable()));
  put64(head, std::bit_cast<std::uint64_t>(1.0));
  std::copy(head.begin(), head.end(), p.bytes.get());
  std::uint8_t* at = p.bytes.get() + header_size;
  for (std::size_t i = 0; i < limit;) {
    const std::uint64_t c = counts[i++];
    if (c != 0) {
      at = put_zigzag(at, static_cast<std::int64_t>(std::min(c, int64_max)));
      continue;
    }
    std::int64_t zeros = 1;
    while (i < limit && counts[i] == 0) {
      ++zeros;
      ++i;
    }
    at = put_zigzag(at, zeros > 1 ? -zeros : 0);
  }
  p.size = static_cast<std::size_t>(at - p.bytes.get());
  const auto payload = static_cast<std::uint32_t>(p.size - header_size);
  for (int i = 0; i < 4; ++i) p.bytes[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(payload >> (24 - 8 * i));
  return p;
}

}  // namespace

std::vector<std::uint8_t> encode(const Histogram& h) {
  const Plain p = encode_plain(h);
  return {p.bytes.get(), p.bytes.get() + p.size};
}

namespace {

// One compressor a thread, reset between histograms: setting one up takes
// a quarter of a megabyte of tables, whose allocation and first touch cost
// more than deflating a histogram's few kilobytes.  The output is what
// compress2 at the default level writes.
class Deflater {
 public:
  Deflater() {
    if (deflateInit(&z_, Z_DEFAULT_COMPRESSION) != Z_OK) throw std::bad_alloc{};
  }
  ~Deflater() { deflateEnd(&z_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  // Deflates in into out, which has compressBound(in) bytes; the size.
  std::size_t deflate_all(const std::uint8_t* in, std::size_t n, std::uint8_t* out, std::size_t room) {
    if (deflateReset(&z_) != Z_OK) throw std::bad_alloc{};
    z_.next_in = const_cast<Bytef*>(in);
    z_.avail_in = static_cast<uInt>(n);
    z_.next_out = out;
    z_.avail_out = static_cast<uInt>(room);
    if (deflate(&z_, Z_FINISH) != Z_STREAM_END) throw std::bad_alloc{};  // only for want of room or memory
    return room - z_.avail_out;
  }

 private:
  z_stream z_{};
};

}  // namespace

std::vector<std::uint8_t> encode_compressed(const Histogram& h) {
  const Plain plain = encode_plain(h);
  const uLongf bound = compressBound(static_cast<uLong>(plain.size));
  std::vector<std::uint8_t> out(compressed_header_size + bound);
  thread_local Deflater deflater;
  const std::size_t size = deflater.deflate_all(plain.bytes.get(), plain.size, out.data() + compressed_header_size, bound);
  out.resize(compressed_header_size + size);
  set32(out, 0, v2_compressed_cookie);
  set32(out, 4, static_cast<std::uint32_t>(size));
  return out;
}

std::string to_base64(const Histogram& h) { return base64(encode_compressed(h)); }

Decoded decode(std::span<const std::uint8_t> in, const Decode_limits& limits) {
  if (in.size() < 4) return refused("truncated: no cookie");
  const auto cookie = static_cast<std::uint32_t>(get(in, 0, 4));
  if (cookie_base(cookie) == v2_base) {
    if (in.size() > limits.max_encoded_bytes) return refused("larger than the limit");
    return decode_plain(in, limits);
  }
  if (cookie_base(cookie) != v2_compressed_base) {
    if ((cookie & ~0xf0u) == 0x1c849301 || (cookie & ~0xf0u) == 0x1c849302 || (cookie & ~0xf0u) == 0x1c849308 ||
        (cookie & ~0xf0u) == 0x1c849309)
      return refused("an encoding older than V2 is not supported");
    // The Java implementation's DoubleHistogram, plain or compressed.
    if (cookie_base(cookie) == 0x0c72120e || cookie_base(cookie) == 0x0c72120f)
      return refused("a DoubleHistogram (values as doubles), which is not read");
    return refused("not a histogram encoding (cookie)");
  }
  if (in.size() < compressed_header_size) return refused("truncated: the compressed header needs 8 bytes");
  const std::uint64_t length = get(in, 4, 4);
  if (length != in.size() - compressed_header_size)
    return refused(length > in.size() - compressed_header_size ? "truncated: the compressed payload is shorter than its stated length"
                                                               : "bytes after the compressed payload");
  // Inflate the header first, then no more than the header says the
  // payload is and the limit allows: a zip bomb stops there.
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return refused("out of memory");
  struct End {
    z_stream* z;
    ~End() { inflateEnd(z); }
  } end{&z};
  z.next_in = const_cast<Bytef*>(in.data() + compressed_header_size);
  z.avail_in = static_cast<uInt>(length);
  std::vector<std::uint8_t> plain(header_size);
  const auto inflate_into = [&](std::size_t from, std::size_t to) -> int {
    z.next_out = plain.data() + from;
    z.avail_out = static_cast<uInt>(to - from);
    int rc = Z_OK;
    while (z.avail_out > 0 && rc == Z_OK) rc = inflate(&z, Z_NO_FLUSH);
    return rc;
  };
  int rc = inflate_into(0, header_size);
  if (rc != Z_OK && rc != Z_STREAM_END) return refused("the compressed payload is corrupt");
  if (z.avail_out != 0) return refused("truncated: the compressed payload holds no whole header");
  if (auto why = header_error(plain, limits)) return refused(std::move(*why));
  const std::uint64_t payload = get(plain, 4, 4);
  const std::uint64_t stated = header_size + payload;
  if (rc == Z_OK && payload > 0) {
    plain.resize(static_cast<std::size_t>(stated));
    rc = inflate_into(header_size, plain.size());
    if (rc != Z_OK && rc != Z_STREAM_END) return refused("the compressed payload is corrupt");
    if (z.avail_out != 0) return refused("truncated: the payload inflates to less than its stated length");
  }
  if (rc != Z_STREAM_END) {
    // One more byte must end the stream; anything beyond is refused.
    std::uint8_t extra = 0;
    z.next_out = &extra;
    z.avail_out = 1;
    rc = inflate(&z, Z_FINISH);
    if (rc != Z_STREAM_END || z.avail_out == 0)
      return refused("the payload inflates past its stated length");
  }
  return decode_plain(plain, limits);
}

Decoded from_base64(std::string_view text, const Decode_limits& limits) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
    text.remove_suffix(1);
  if (text.size() / 4 * 3 > limits.max_encoded_bytes) return refused("larger than the limit");
  const auto bytes = unbase64(text);
  if (!bytes) return refused("not base64");
  return decode(*bytes, limits);
}

}  // namespace velk::histogram_io
