// Where velk-repl finds velk's own headers, libraries and set-up script.
#pragma once

#include <string>
#include <vector>

namespace velk_repl {

struct Velk_dirs {
  std::vector<std::string> includes;
  std::vector<std::string> libraries;
  std::string scripts;
};

// velk's directories for this program: those of the build tree when it runs
// from there, and otherwise those installed beside it
// (bin/velk-repl: include/, lib/, share/velk/).
[[nodiscard]] Velk_dirs velk_dirs();

// The directory of clang's own headers, which the compiler needs.
[[nodiscard]] std::string clang_resource_dir();

// The program's version.
[[nodiscard]] const char* version() noexcept;

}  // namespace velk_repl
