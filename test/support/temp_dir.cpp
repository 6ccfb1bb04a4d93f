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

void unlock(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  for (const auto& entry : std::filesystem::directory_iterator{dir, ec}) {
    if (entry.is_directory(ec) && !entry.is_symlink(ec)) unlock(entry.path());
  }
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
  if (!ec) return;
  // A test may leave a directory it made unwritable or unreadable (as root
  // that stops nothing, but a user's run it stops): its owner's rights
  // back on every directory, then again.
  unlock(path_);
  std::filesystem::remove_all(path_, ec);
}

std::string Temp_dir::file(std::string_view name) const { return (path_ / name).string(); }

std::filesystem::path Temp_dir::write(std::string_view name, std::string_view text) const {
  const std::filesystem::path p = path_ / name;
  std::ofstream{p, std::ios::binary} << text;
  return p;
}

}  // namespace velk_test
