// A directory of a test's own: made fresh with a name no other process or
// run of the suite can have, and removed with everything in it when the
// object goes, so that two runs of the suite on one machine never meet.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velk_test {

class Temp_dir {
 public:
  // Under $TEST_TMPDIR, or else $TMPDIR, or else /tmp, as mkdtemp makes it
  // (mode 0700).  Throws std::filesystem::filesystem_error when it cannot.
  Temp_dir();
  ~Temp_dir();
  Temp_dir(const Temp_dir&) = delete;
  Temp_dir& operator=(const Temp_dir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }
  // The path of `name` in the directory, as text for a command line.
  [[nodiscard]] std::string file(std::string_view name) const;
  // Writes `text` to the file `name` in the directory and answers its path.
  std::filesystem::path write(std::string_view name, std::string_view text) const;

 private:
  std::filesystem::path path_;
};

}  // namespace velk_test
