// The installed {fmt} formatters, with the consumer's own {fmt}.
#include <velk/fmt.hpp>

#include <fmt/format.h>

int main() {
  const std::string text = fmt::format("[{:>8}] {:raw}", velk::Span{1500}, velk::Timestamp{42});
  fmt::print("{}\n", text);
  return text == "[   1.5μs] 42" ? 0 : 1;
}
