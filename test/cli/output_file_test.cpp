// output_file.cpp: a report's file replaced whole or left as it was.
#include "output_file.hpp"
#include "temp_dir.hpp"
#include "time_test_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace output_file_test {

using namespace time_test;

std::string contents(const std::string& path) {
  std::ifstream in{path, std::ios::binary};
  return {std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
}

TEST(CliOutputFileTest, TheOldFileStaysUntilTheNewOneIsWhole) {
  namespace fs = std::filesystem;
  const velk_test::Temp_dir tmp;
  const std::string dir = tmp.path().string() + "/";
  const std::string path = dir + "report.json";
  std::ofstream{path} << "old";
  ::chmod(path.c_str(), 0640);
  {
    velk_cli::Output_file f;
    ASSERT_TRUE(f.open(path));
    EXPECT_EQ(contents(path), "old");  // nothing touched yet
    // Dropped, or never finished: the old file as it was, nothing beside it.
  }
  EXPECT_EQ(contents(path), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator{dir}, fs::directory_iterator{}), 1);

  velk_cli::Output_file f;
  ASSERT_TRUE(f.open(path));
  ASSERT_TRUE(f.commit("new"));
  EXPECT_EQ(contents(path), "new");
  EXPECT_EQ(fs::status(path).permissions(), fs::perms{0640});  // its mode kept
  EXPECT_EQ(std::distance(fs::directory_iterator{dir}, fs::directory_iterator{}), 1);

  // Through a symbolic link, the file it names is replaced, the link kept.
  const std::string link = dir + "link.json";
  fs::create_symlink(path, link);
  velk_cli::Output_file through;
  ASSERT_TRUE(through.open(link));
  ASSERT_TRUE(through.commit("linked"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(contents(path), "linked");

  // What is not a regular file is written as it is, never replaced.
  velk_cli::Output_file null;
  ASSERT_TRUE(null.open("/dev/null"));
  EXPECT_TRUE(null.commit("nothing"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  // A directory that does not exist: refused at once.
  velk_cli::Output_file nowhere;
  EXPECT_FALSE(nowhere.open(dir + "no/such/report.json"));
}

}  // namespace output_file_test
