#include "temp_dir.hpp"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <vector>

#include <stdlib.h>

namespace velk_test {
namespace {

std::filesystem::path temp_root() {
  for (const char* var : {"TEST_TMPDIR", "TMPDIR"}) {
    const char* value = std::getenv(var);
    if (value != nullptr && *value != '\0') return value;
  }
  return "/tmp";
}

}  // namespace

Temp_dir::Temp_dir() {
  const std::string pattern = (temp_root() / "velk-test.XXXXXX").string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) {
    throw std::filesystem::filesystem_error{"cannot make a test's directory", pattern,
                                            std::error_code{errno, std::generic_category()}};
  }
  path_ = name.data();
}

Temp_dir::~Temp_dir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string Temp_dir::file(std::string_view name) const { return (path_ / name).string(); }

std::filesystem::path Temp_dir::write(std::string_view name, std::string_view text) const {
  const std::filesystem::path p = path_ / name;
  std::ofstream{p, std::ios::binary} << text;
  return p;
}

}  // namespace velk_test
