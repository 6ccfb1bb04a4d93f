// A strict reader of the JSON that `velk time` writes, for its baselines and
// for the tests, which read a report as a consumer would: objects, arrays,
// strings with their escapes, unsigned integers (exactly, to 2^64 - 1), other
// numbers (as double), true, false and null.  Anything else, or trailing
// text, is an error.
#pragma once

#include <charconv>
#include <cstdlib>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velk_cli {

struct Json;
using Json_object = std::map<std::string, Json>;
using Json_array = std::vector<Json>;

struct Json {
  std::variant<std::nullptr_t, bool, std::uint64_t, double, std::string, Json_array, Json_object> value;

  [[nodiscard]] bool is_null() const { return std::holds_alternative<std::nullptr_t>(value); }
  [[nodiscard]] bool boolean() const { return std::get<bool>(value); }
  [[nodiscard]] std::uint64_t number() const { return std::get<std::uint64_t>(value); }
  [[nodiscard]] bool is_number() const {
    return std::holds_alternative<std::uint64_t>(value) || std::holds_alternative<double>(value);
  }
  // Any number, as a double.
  [[nodiscard]] double real() const {
    if (const auto* n = std::get_if<std::uint64_t>(&value)) return static_cast<double>(*n);
    return std::get<double>(value);
  }
  [[nodiscard]] bool is_array() const { return std::holds_alternative<Json_array>(value); }
  [[nodiscard]] bool is_object() const { return std::holds_alternative<Json_object>(value); }
  [[nodiscard]] bool is_string() const { return std::holds_alternative<std::string>(value); }
  [[nodiscard]] const std::string& string() const { return std::get<std::string>(value); }
  [[nodiscard]] const Json_array& array() const { return std::get<Json_array>(value); }
  [[nodiscard]] const Json_object& object() const { return std::get<Json_object>(value); }
  [[nodiscard]] const Json& operator[](const std::string& key) const { return object().at(key); }
  [[nodiscard]] bool has(const std::string& key) const { return object().contains(key); }
};

class Json_reader {
 public:
  // The value that text holds, surrounded by white space at most.
  static std::optional<Json> read(std::string_view text) {
    Json_reader r{text};
    std::optional<Json> v = r.value();
    r.space();
    if (!v || !r.text_.empty()) return std::nullopt;
    return v;
  }

 private:
  explicit Json_reader(std::string_view text) : text_{text} {}

  void space() {
    while (!text_.empty() && (text_[0] == ' ' || text_[0] == '\n' || text_[0] == '\t' || text_[0] == '\r')) {
      text_.remove_prefix(1);
    }
  }
  bool take(std::string_view s) {
    space();
    if (!text_.starts_with(s)) return false;
    text_.remove_prefix(s.size());
    return true;
  }

  std::optional<Json> value() {
    space();
    if (text_.empty()) return std::nullopt;
    if (take("null")) return Json{nullptr};
    if (take("true")) return Json{true};
    if (take("false")) return Json{false};
    if (text_[0] == '"') {
      auto s = string();
      if (!s) return std::nullopt;
      return Json{std::move(*s)};
    }
    if (take("[")) {
      Json_array a;
      if (take("]")) return Json{std::move(a)};
      do {
        auto v = value();
        if (!v) return std::nullopt;
        a.push_back(std::move(*v));
      } while (take(","));
      if (!take("]")) return std::nullopt;
      return Json{std::move(a)};
    }
    if (take("{")) {
      Json_object o;
      if (take("}")) return Json{std::move(o)};
      do {
        space();
        auto key = string();
        if (!key || !take(":")) return std::nullopt;
        auto v = value();
        if (!v || o.contains(*key)) return std::nullopt;
        o.emplace(std::move(*key), std::move(*v));
      } while (take(","));
      if (!take("}")) return std::nullopt;
      return Json{std::move(o)};
    }
    // The number's whole text, by JSON's grammar.
    std::size_t size = 0;
    const auto digits = [&] {
      const std::size_t from = size;
      while (size < text_.size() && text_[size] >= '0' && text_[size] <= '9') ++size;
      return size > from;
    };
    const bool negative = size < text_.size() && text_[size] == '-';
    if (negative) ++size;
    const std::size_t int_start = size;
    if (!digits() || (size - int_start > 1 && text_[int_start] == '0')) return std::nullopt;
    bool integer = !negative;
    if (size < text_.size() && text_[size] == '.') {
      ++size;
      if (!digits()) return std::nullopt;
      integer = false;
    }
    if (size < text_.size() && (text_[size] == 'e' || text_[size] == 'E')) {
      ++size;
      if (size < text_.size() && (text_[size] == '+' || text_[size] == '-')) ++size;
      if (!digits()) return std::nullopt;
      integer = false;
    }
    const std::string number{text_.substr(0, size)};
    text_.remove_prefix(size);
    if (integer) {
      std::uint64_t n = 0;
      const auto [p, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
      if (ec != std::errc{} || p != number.data() + number.size()) return std::nullopt;
      return Json{n};
    }
    // strtod reads the C locale's decimal point, which is JSON's.
    return Json{std::strtod(number.c_str(), nullptr)};
  }

  std::optional<std::string> string() {
    if (!text_.starts_with('"')) return std::nullopt;
    text_.remove_prefix(1);
    std::string out;
    while (!text_.empty() && text_[0] != '"') {
      const char c = text_[0];
      text_.remove_prefix(1);
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (text_.empty()) return std::nullopt;
      const char e = text_[0];
      text_.remove_prefix(1);
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          unsigned code = 0;
          if (text_.size() < 4) return std::nullopt;
          const auto [p, ec] = std::from_chars(text_.data(), text_.data() + 4, code, 16);
          if (ec != std::errc{} || p != text_.data() + 4 || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
          text_.remove_prefix(4);
          append_utf8(out, code);
          break;
        }
        default:
          return std::nullopt;
      }
    }
    if (!text_.starts_with('"')) return std::nullopt;
    text_.remove_prefix(1);
    return out;
  }

  static void append_utf8(std::string& out, unsigned c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }

  std::string_view text_;
};

}  // namespace velk_cli
