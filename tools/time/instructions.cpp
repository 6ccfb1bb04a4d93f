/*
 * Picks between two ways to count a run's instructions and gives both the same steps. open tries
 * the kernel's counter first and falls back to callgrind with a directory of its own. A run is
 * then started with what words returns, between start and stop. From there the state open left
 * decides the path: stop reads the count from the descriptor, or adds up the totals callgrind
 * wrote to the directory and deletes its files.
 */
#include "instructions.hpp"

#include "output_file.hpp"
#include "provenance.hpp"

#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstdint>
#include <string_view>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>

#include <dirent.h>
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace velk_cli {
namespace {

// Removes the directories of callgrind's counts that a velk no longer
// running left in `root` ("velk-instructions-" pid "-" six characters):
// killed mid-run, it had no chance to.
void remove_stale(const std::string& root) {
  DIR* d = ::opendir(root.c_str());
  if (d == nullptr) return;
  constexpr std::string_view prefix = "velk-instructions-";
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name{e->d_name};
    if (!name.starts_with(prefix)) continue;
    // For "velk-instructions-4711-a1b2c3" the check sees "4711-a1b2c3"; a directory whose process
    // still exists, or whose name has another shape, stays.
    if (!left_by_dead_velk(name.substr(prefix.size()))) continue;
    const std::string dir = root + "/" + std::string{name};
    if (DIR* stale = ::opendir(dir.c_str())) {
      while (const dirent* f = ::readdir(stale)) {
        if (std::strncmp(f->d_name, "run.", 4) == 0) ::unlink((dir + "/" + f->d_name).c_str());
      }
      ::closedir(stale);
    }
    ::rmdir(dir.c_str());
  }
  ::closedir(d);
}

// Opens the counter on this process, on whichever CPU it runs (0, -1). inherit carries the
// counting into children started later, while the close-on-exec flag keeps the descriptor itself
// from the commands. Returns -1 with errno set on failure.
int perf_counter() {
  perf_event_attr a{};
  a.type = PERF_TYPE_HARDWARE;
  a.size = sizeof a;
  a.config = PERF_COUNT_HW_INSTRUCTIONS;
  a.disabled = 1;
  a.inherit = 1;
  a.exclude_kernel = 1;
  a.exclude_hv = 1;
  return static_cast<int>(::syscall(SYS_perf_event_open, &a, 0, -1, -1, PERF_FLAG_FD_CLOEXEC));
}

}  // namespace

std::optional<Instruction_counter> Instruction_counter::open(std::string& why) {
  Instruction_counter c;
  if (const int fd = perf_counter(); fd >= 0) {
    c.perf_fd_ = fd;
    c.method_ = "perf_event_open (the kernel's counter, inherited by the run's processes; velk's own spawn and wait "
                "are in it)";
    return c;
  }
  // Taken at once, before later calls overwrite errno; the text ends up in `why` or in method_.
  const std::string perf_why = std::strerror(errno);
  c.valgrind_ = executable_of("valgrind");
  if (c.valgrind_.empty()) {
    why = "the kernel offers no instruction counter (perf_event_open: " + perf_why + ") and valgrind is not found";
    return std::nullopt;
  }
  const char* tmp = std::getenv("TMPDIR");
  const std::string root = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  remove_stale(root);
  std::string dir = root + "/velk-instructions-" + std::to_string(::getpid()) + "-XXXXXX";
  if (::mkdtemp(dir.data()) == nullptr) {
    why = "cannot make a directory for valgrind's counts: " + std::string{std::strerror(errno)};
    return std::nullopt;
  }
  c.dir_ = dir;
  c.method_ = "valgrind --tool=callgrind (the kernel offers no instruction counter: perf_event_open: " + perf_why + ")";
  return c;
}

// Leaves `other` without descriptor or directory, so its destructor neither closes nor removes
// what this object now owns.
Instruction_counter::Instruction_counter(Instruction_counter&& other) noexcept
    : method_{std::move(other.method_)},
      perf_fd_{std::exchange(other.perf_fd_, -1)},
      valgrind_{std::move(other.valgrind_)},
      dir_{std::exchange(other.dir_, std::string{})} {}

Instruction_counter::~Instruction_counter() {
  if (perf_fd_ >= 0) ::close(perf_fd_);
  if (!dir_.empty()) {
    // rmdir takes only an empty directory, so stop deletes the files first and its sum is dropped.
    static_cast<void>(stop());  // whatever a run cut short left
    ::rmdir(dir_.c_str());
  }
}

std::vector<std::string> Instruction_counter::words(const std::vector<std::string>& command) const {
  if (valgrind_.empty()) return command;
  // Valgrind replaces %p with the process id, so traced processes do not overwrite each other's
  // counts, and "--" ends its own options.
  std::vector<std::string> out{valgrind_, "--tool=callgrind", "--trace-children=yes", "-q",
                               "--callgrind-out-file=" + dir_ + "/run.%p", "--"};
  out.insert(out.end(), command.begin(), command.end());
  return out;
}

void Instruction_counter::start() noexcept {
  if (perf_fd_ < 0) return;
  ::ioctl(perf_fd_, PERF_EVENT_IOC_RESET, 0);
  ::ioctl(perf_fd_, PERF_EVENT_IOC_ENABLE, 0);
}

std::optional<std::uint64_t> Instruction_counter::stop() {
  if (perf_fd_ >= 0) {
    ::ioctl(perf_fd_, PERF_EVENT_IOC_DISABLE, 0);
    std::uint64_t n = 0;
    if (::read(perf_fd_, &n, sizeof n) != static_cast<ssize_t>(sizeof n)) return std::nullopt;
    return n;
  }
  // One file a process: its "summary:" line is the instructions it ran.
  DIR* d = ::opendir(dir_.c_str());
  if (d == nullptr) return std::nullopt;
  std::uint64_t total = 0;
  bool any = false;
  while (const dirent* e = ::readdir(d)) {
    if (std::strncmp(e->d_name, "run.", 4) != 0) continue;
    const std::string path = dir_ + "/" + e->d_name;
    std::ifstream in{path};
    std::string line;
    while (std::getline(in, line)) {
      if (!line.starts_with("summary:")) continue;
      // Skips the 8 characters of "summary:"; strtoull passes over the blank, so "summary: 1200"
      // adds 1200.
      total += std::strtoull(line.c_str() + 8, nullptr, 10);
      any = true;
      break;
    }
    ::unlink(path.c_str());
  }
  ::closedir(d);
  // Tells a run that left no summary from one whose sum is 0.
  if (!any) return std::nullopt;
  return total;
}

}  // namespace velk_cli
