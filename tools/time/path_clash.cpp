// Which files velk time reads and writes, checked against each other by
// the file they name.
#include "path_clash.hpp"

#include "formats.hpp"
#include "shown.hpp"

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace velk_cli {
namespace {

// What a path names, to find one file given twice under other names (a
// hard link, a symbolic link, "./x"): its device and inode when it
// exists, else the path made absolute with its links resolved as far as
// they go.
struct File_key {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  std::string path;
  friend bool operator==(const File_key& a, const File_key& b) {
    return a.exists == b.exists && (a.exists ? a.dev == b.dev && a.ino == b.ino : a.path == b.path);
  }
};

File_key file_key(const std::string& path) {
  File_key k;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    k.exists = true;
    k.dev = st.st_dev;
    k.ino = st.st_ino;
    return k;
  }
  std::error_code ec;
  const auto key = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  k.path = ec ? path : key.string();
  return k;
}

}  // namespace

std::string clashing(const Time_options& o, const std::vector<std::string>& command_outputs) {
  struct Named {
    std::string option;
    std::string path;
    bool read;
  };
  std::vector<Named> files;
  for (const Exporter& e : exporters()) {
    const std::string& path = o.export_file_of(e.format);
    if (!e.export_option.empty() && !path.empty()) files.push_back({std::string{e.export_option}, path, false});
  }
  for (const auto& [path, option] : {std::pair{&o.save_baseline, "--save-baseline"}, {&o.report_file, "-o"}}) {
    if (!path->empty()) files.push_back({option, *path, false});
  }
  for (const std::string& where : command_outputs) files.push_back({"--output", where, false});
  if (!o.compare_baseline.empty()) files.push_back({"--compare-baseline", o.compare_baseline, true});
  if (!o.input.empty()) files.push_back({"--input", o.input, true});
  std::vector<File_key> keys;
  for (const Named& f : files) keys.push_back(file_key(f.path));
  for (std::size_t j = 1; j < files.size(); ++j) {
    for (std::size_t i = 0; i < j; ++i) {
      if (!(keys[i] == keys[j])) continue;
      const Named &a = files[i], &b = files[j];
      if (a.option == "--save-baseline" && b.option == "--compare-baseline") continue;
      if (a.option == "--output" && b.option == "--output") continue;  // the commands', one after another
      if (a.read && b.read) continue;
      std::string why = "one would overwrite the other";
      if (b.option == "--output") why = "the commands' output would overwrite it";
      if (b.read) why = a.option == "--output" ? "the commands' output would overwrite it" : "it would be overwritten";
      return "'" + shown(b.path) + "' is given to both " + a.option + " and " + b.option + ": " + why;
    }
  }
  return "";
}

}  // namespace velk_cli
