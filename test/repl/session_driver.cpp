// What velk-repl's tests share beyond the driver's functions: the cache
// directory of their own, for every test program of them.
#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

#include "session_driver.hpp"

namespace {

using velk_repl_test::Temp_dir;

// What velk-repl would make in the user's cache directory goes into one of
// the tests' own, removed at the end.
class Own_cache final : public testing::Environment {
 public:
  void SetUp() override {
    dir_.emplace();
    setenv("XDG_CACHE_HOME", dir_->path().c_str(), 1);
  }
  void TearDown() override { dir_.reset(); }

 private:
  std::optional<Temp_dir> dir_;
};
[[maybe_unused]] testing::Environment* const own_cache = testing::AddGlobalTestEnvironment(new Own_cache);

}  // namespace
