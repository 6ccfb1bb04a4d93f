// The names and labels the formats accept: checked here once, so that no
// exposition is written that a scraper would reject whole.
#include "metrics_detail.hpp"

#include <algorithm>

namespace velk::metrics {

namespace {

bool letter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool digit(char c) noexcept { return c >= '0' && c <= '9'; }

bool ends_with(std::string_view s, std::string_view tail) noexcept {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The first byte that does not begin a valid UTF-8 sequence (overlong
// forms, surrogates and code points past U+10FFFF are invalid), or npos.
std::size_t invalid_utf8(std::string_view s) noexcept {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xe0) == 0xc0) {
      len = 2, cp = c & 0x1fu;
    } else if ((c & 0xf0) == 0xe0) {
      len = 3, cp = c & 0x0fu;
    } else if ((c & 0xf8) == 0xf0) {
      len = 4, cp = c & 0x07u;
    } else {
      return i;
    }
    if (i + len > s.size()) return i;
    for (std::size_t k = 1; k < len; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xc0) != 0x80) return i;
      cp = (cp << 6) | (d & 0x3fu);
    }
    static constexpr std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return i;
    i += len;
  }
  return std::string_view::npos;
}

// A refused name as a reason shows it: printable ASCII as itself, any
// other byte as \xNN, so that the reason is text a terminal or a log
// shows whole (a name may be anything a caller passed).
std::string quoted(std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7f) {
      out += c;
    } else {
      out += "\\x";
      out += hex[b >> 4];
      out += hex[b & 0xf];
    }
  }
  return out + "\"";
}

// The character refused at a place, as the reason names it.
std::string refused(char c) {
  const auto b = static_cast<unsigned char>(c);
  if (b > 0x20 && b < 0x7f) return "'" + std::string(1, c) + "'";
  static constexpr char hex[] = "0123456789abcdef";
  return std::string{"byte 0x"} + hex[b >> 4] + hex[b & 0xf];
}

}  // namespace

std::string check_metric_name(std::string_view name) {
  if (name.empty()) return "a metric name must not be empty";
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (!(letter(c) || c == ':' || (i > 0 && digit(c))))
      return "metric name " + quoted(name) + ": " + refused(c) + " at " + std::to_string(i) +
             " is not allowed (letters, digits not first, '_' and ':')";
  }
  for (const std::string_view own : {"_bucket", "_count", "_sum", "_created"})
    if (ends_with(name, own))
      return "metric name " + quoted(name) + " ends in " + std::string{own} + ", which a histogram's own samples use";
  return {};
}

std::string check_labels(std::span<const Label> labels) {
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const std::string& n = labels[i].name;
    if (n.empty()) return "a label name must not be empty";
    for (std::size_t k = 0; k < n.size(); ++k)
      if (!(letter(n[k]) || (k > 0 && digit(n[k]))))
        return "label name " + quoted(n) + ": " + refused(n[k]) + " at " + std::to_string(k) +
               " is not allowed (letters, digits not first, '_')";
    if (n.starts_with("__")) return "label name " + quoted(n) + " begins with \"__\", which is reserved";
    if (n == "le") return "label name \"le\" is the buckets' own";
    for (std::size_t j = 0; j < i; ++j)
      if (labels[j].name == n) return "label " + quoted(n) + " is given twice";
    if (const auto at = invalid_utf8(labels[i].value); at != std::string_view::npos)
      return "label " + quoted(n) + ": its value is not valid UTF-8 (byte " + std::to_string(at) + ")";
  }
  return {};
}

std::string check_family(const Family& f) {
  if (std::string why = check_metric_name(f.name); !why.empty()) return why;
  if (const auto at = invalid_utf8(f.help); at != std::string_view::npos)
    return "the help of " + f.name + " is not valid UTF-8 (byte " + std::to_string(at) + ")";
  if (f.max_schema < -4 || f.max_schema > 8)
    return "the max_schema of " + f.name + " is " + std::to_string(f.max_schema) + ", not -4 to 8";
  for (std::size_t i = 1; i < f.bounds.size(); ++i)
    if (!(f.bounds[i - 1] < f.bounds[i])) return "the bounds of " + f.name + " must be ascending, none twice";
  std::vector<std::vector<Label>> seen;
  for (const Series& s : f.series) {
    if (s.histogram == nullptr) return "a series of " + f.name + " has no histogram";
    if (std::string why = check_labels(s.labels); !why.empty()) return f.name + ": " + why;
    std::vector<Label> sorted = s.labels;
    std::ranges::sort(sorted, {}, &Label::name);
    if (std::ranges::find(seen, sorted) != seen.end())
      return "two series of " + f.name + " have the same labels";
    seen.push_back(std::move(sorted));
  }
  return {};
}

}  // namespace velk::metrics
