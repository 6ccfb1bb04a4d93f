// velk_test::Temp_dir, which every test that writes a file stands on: a
// directory that no other Temp_dir, process or run shares, empty and the
// owner's alone, under $TEST_TMPDIR when it is set, and gone with
// everything in it (files, directories, unwritable ones) when it goes.
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>

namespace temp_dir_test {

namespace fs = std::filesystem;

TEST(TempDir, EachIsFreshEmptyAndTheOwnersAlone) {
  std::set<fs::path> seen;
  for (int i = 0; i < 3; ++i) {
    const velk_test::Temp_dir d;
    EXPECT_TRUE(seen.insert(d.path()).second) << d.path();  // a name of its own, even after the last one went
    ASSERT_TRUE(fs::is_directory(d.path()));
    EXPECT_TRUE(fs::is_empty(d.path()));
    EXPECT_EQ(fs::status(d.path()).permissions() & fs::perms::all, fs::perms::owner_all);
  }
  const velk_test::Temp_dir a, b;
  EXPECT_NE(a.path(), b.path());
}

TEST(TempDir, WritesFilesAndNamesThem) {
  const velk_test::Temp_dir d;
  EXPECT_EQ(d.file("x.json"), (d.path() / "x.json").string());
  const fs::path p = d.write("y.txt", std::string{"one\0two", 7});
  EXPECT_EQ(p, d.path() / "y.txt");
  std::ifstream in{p, std::ios::binary};
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>{in}, {}), std::string("one\0two", 7));
}

TEST(TempDir, GoesWithEverythingInIt) {
  fs::path where;
  {
    const velk_test::Temp_dir d;
    where = d.path();
    fs::create_directories(d.path() / "a" / "b");
    d.write("a/b/c", "deep");
    d.write("top", "");
    fs::create_directory(d.path() / "locked");
    d.write("locked/inside", "x");
    fs::permissions(d.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    fs::create_directories(d.path() / "shut" / "in");
    fs::permissions(d.path() / "shut", fs::perms::none);
  }
  EXPECT_FALSE(fs::exists(where));
}

TEST(TempDir, UnderTestTmpdirWhenSet) {
  const velk_test::Temp_dir outer;
  const char* const was = std::getenv("TEST_TMPDIR");
  const std::optional<std::string> before = was != nullptr ? std::optional<std::string>{was} : std::nullopt;
  ::setenv("TEST_TMPDIR", outer.path().c_str(), 1);
  {
    const velk_test::Temp_dir inner;
    EXPECT_EQ(inner.path().parent_path(), outer.path());
  }
  EXPECT_TRUE(fs::is_empty(outer.path()));
  if (before) {
    ::setenv("TEST_TMPDIR", before->c_str(), 1);
  } else {
    ::unsetenv("TEST_TMPDIR");
  }
}

}  // namespace temp_dir_test
