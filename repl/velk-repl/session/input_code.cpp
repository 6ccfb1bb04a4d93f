// Finds the inputs' code in /proc/self/maps, and withdraws it for a stop.
#include "session/input_code.hpp"

#include <atomic>
#include <cstddef>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace velk_repl::input_code {

namespace {

struct Mapping {
  std::uintptr_t start = 0;
  std::uintptr_t end = 0;
  int protection = 0;  // as it was, to give back
};

// Enough for the engine's code of a long session: it allocates in slabs.
// Past this, the rest stays executable and those inputs stop as before, on
// the next look at where the thread is.
constexpr std::size_t most_withdrawn = 512;
Mapping taken[most_withdrawn];
std::atomic<std::size_t> taken_count{0};

std::uintptr_t hex(const char*& p) noexcept {
  std::uintptr_t n = 0;
  for (;; ++p) {
    const char c = *p;
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return n;
    n = n * 16 + static_cast<std::uintptr_t>(digit);
  }
}

// The mapping that `line` of /proc/self/maps describes, when it is
// anonymous executable memory ("start-end r-xp offset dev 0", no path).
bool anonymous_code(const char* line, Mapping& m) noexcept {
  const char* p = line;
  m.start = hex(p);
  if (*p++ != '-') return false;
  m.end = hex(p);
  if (*p++ != ' ' || p[0] == '\0' || p[1] == '\0' || p[2] != 'x') return false;
  m.protection = PROT_EXEC | (p[0] == 'r' ? PROT_READ : 0) | (p[1] == 'w' ? PROT_WRITE : 0);
  // perms offset dev inode [path]: the inode is 0 and the path empty.
  for (int field = 0; field < 3; ++field) {
    while (*p != '\0' && *p != ' ') ++p;
    while (*p == ' ') ++p;
  }
  if (*p != '0' || (p[1] != ' ' && p[1] != '\0')) return false;
  ++p;
  while (*p == ' ') ++p;
  return *p == '\0';
}

// Calls each(mapping) for every mapping of anonymous code, until it
// answers false.
template <class Each>
void for_each_code_mapping(const Each& each) noexcept {
  const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char buf[4096];
  char line[512];
  std::size_t used = 0;
  bool more = true;
  for (ssize_t n; more && (n = read(fd, buf, sizeof buf)) > 0;) {
    for (ssize_t i = 0; i < n && more; ++i) {
      if (buf[i] != '\n') {
        if (used + 1 < sizeof line) line[used++] = buf[i];
        continue;
      }
      line[used] = '\0';
      used = 0;
      if (Mapping m; anonymous_code(line, m)) more = each(m);
    }
  }
  close(fd);
}

}  // namespace

bool contains(std::uintptr_t pc) noexcept {
  if (pc == 0) return false;
  if (withdrawn(pc)) return true;
  bool found = false;
  for_each_code_mapping([&](const Mapping& m) {
    found = pc >= m.start && pc < m.end;
    return !found;
  });
  return found;
}

bool withdraw() noexcept {
  std::size_t count = taken_count.load();
  for_each_code_mapping([&](const Mapping& m) {
    if (count == most_withdrawn) return false;
    // Listed before it is withdrawn: another thread of the input's that
    // faults there at once must find it listed.
    taken[count] = m;
    taken_count.store(count + 1);
    // Readable still: code may hold constants that it reads.
    if (mprotect(reinterpret_cast<void*>(m.start), m.end - m.start, m.protection & ~PROT_EXEC) == 0) {
      ++count;
    } else {
      taken_count.store(count);
    }
    return true;
  });
  return count > 0;
}

bool withdrawn(std::uintptr_t address) noexcept {
  const std::size_t count = taken_count.load();
  for (std::size_t i = 0; i < count; ++i) {
    if (address >= taken[i].start && address < taken[i].end) return true;
  }
  return false;
}

void restore() noexcept {
  const std::size_t count = taken_count.load();
  for (std::size_t i = 0; i < count; ++i) {
    mprotect(reinterpret_cast<void*>(taken[i].start), taken[i].end - taken[i].start, taken[i].protection);
  }
  taken_count.store(0);
}

}  // namespace velk_repl::input_code
