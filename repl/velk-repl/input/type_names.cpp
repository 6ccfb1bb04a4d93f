// Standard aliases in the names of types.
#include "input/type_names.hpp"

#include <array>

namespace velk_repl {

namespace {

struct Alias {
  std::string_view spelt;  // as clang spells the instance
  std::string_view alias;
};

// Each string and string view of a character type, as libstdc++ and
// libc++ instantiate them (libc++'s names sit in std::__1, which clang
// prints as std::).
constexpr std::array aliases{
    Alias{"std::basic_string<char, std::char_traits<char>, std::allocator<char>>", "std::string"},
    Alias{"std::basic_string<wchar_t, std::char_traits<wchar_t>, std::allocator<wchar_t>>", "std::wstring"},
    Alias{"std::basic_string<char8_t, std::char_traits<char8_t>, std::allocator<char8_t>>", "std::u8string"},
    Alias{"std::basic_string<char16_t, std::char_traits<char16_t>, std::allocator<char16_t>>", "std::u16string"},
    Alias{"std::basic_string<char32_t, std::char_traits<char32_t>, std::allocator<char32_t>>", "std::u32string"},
    Alias{"std::basic_string_view<char, std::char_traits<char>>", "std::string_view"},
    Alias{"std::basic_string_view<wchar_t, std::char_traits<wchar_t>>", "std::wstring_view"},
    Alias{"std::basic_string_view<char8_t, std::char_traits<char8_t>>", "std::u8string_view"},
    Alias{"std::basic_string_view<char16_t, std::char_traits<char16_t>>", "std::u16string_view"},
    Alias{"std::basic_string_view<char32_t, std::char_traits<char32_t>>", "std::u32string_view"},
};

bool is_name_byte(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':';
}

}  // namespace

std::string with_standard_aliases(std::string_view type) {
  std::string text;
  text.reserve(type.size());
  for (std::size_t i = 0; i < type.size();) {
    // Only where a name starts: "mystd::basic_string<...>" is not std's.
    const bool name_starts = i == 0 || !is_name_byte(type[i - 1]);
    bool replaced = false;
    for (const Alias& a : aliases) {
      if (name_starts && type.substr(i).starts_with(a.spelt)) {
        text += a.alias;
        i += a.spelt.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) text += type[i++];
  }
  return text;
}

}  // namespace velk_repl
