#include "watchdog.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace velk_cli {
namespace {

// What velk writes and the watchdog reads once velk has gone.  Lock-free
// atomics work across processes that share the page.
struct Shared {
  std::atomic<pid_t> group;
  std::atomic<bool> used[Watchdog::slots];
  char path[Watchdog::slots][Watchdog::longest_path + 1];
};
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

Shared* shared = nullptr;

void sleep_ms(long ms) {
  timespec t{ms / 1000, (ms % 1000) * 1'000'000};
  while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

// The watchdog's life: it blocks on a pipe that only velk can write to,
// until velk's end closes it.
[[noreturn]] void watch(int read_end) {
  // Signals meant for velk's terminal or job (Ctrl-C, a hang-up) are
  // velk's to act on; the watchdog goes when velk does.
  for (const int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGTSTP}) std::signal(sig, SIG_IGN);
  char byte = 0;
  for (;;) {
    const ssize_t n = ::read(read_end, &byte, 1);
    if (n == 0 || (n < 0 && errno != EINTR)) break;
  }
  if (const pid_t g = shared->group.load(); g > 0 && ::kill(-g, SIGTERM) == 0) {
    for (long waited = 0; waited < Watchdog::grace_ms && ::kill(-g, 0) == 0; waited += 10) sleep_ms(10);
    ::kill(-g, SIGKILL);
  }
  for (std::size_t i = 0; i < Watchdog::slots; ++i) {
    if (shared->used[i].load()) ::unlink(shared->path[i]);
  }
  ::_exit(0);
}

}  // namespace

bool Watchdog::start() noexcept {
  if (shared != nullptr) return true;
  void* page = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return false;
  auto* s = new (page) Shared{};
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    ::munmap(page, sizeof(Shared));
    return false;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(ends[0]);
    ::close(ends[1]);
    ::munmap(page, sizeof(Shared));
    return false;
  }
  if (pid == 0) {
    shared = s;
    // Nothing of velk's stays open in the watchdog but its end of the
    // pipe: a reader of velk's output must see its end when velk ends.
    const int end = ::fcntl(ends[0], F_DUPFD, 10);  // above what the next lines replace
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
    ::dup2(end, 3);
    int from = 4;
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, 4U, ~0U, 0U) == 0) from = -1;
#endif
    const long most = ::sysconf(_SC_OPEN_MAX);
    for (int fd = from; fd >= 0 && fd < (most > 0 && most < 65536 ? most : 65536); ++fd) ::close(fd);
    watch(3);
  }
  // velk keeps the write end, closed on exec so that no command holds it.
  ::close(ends[0]);
  shared = s;
  return true;
}

void Watchdog::running(pid_t group) noexcept {
  if (shared != nullptr) shared->group.store(group, std::memory_order_relaxed);
}

int Watchdog::keep(const std::string& path) noexcept {
  if (shared == nullptr || path.size() > longest_path) return -1;
  for (std::size_t i = 0; i < slots; ++i) {
    if (shared->used[i].load()) continue;
    std::memcpy(shared->path[i], path.c_str(), path.size() + 1);
    shared->used[i].store(true);
    return static_cast<int>(i);
  }
  return -1;
}

void Watchdog::forget(int slot) noexcept {
  if (shared != nullptr && slot >= 0 && static_cast<std::size_t>(slot) < slots) {
    shared->used[static_cast<std::size_t>(slot)].store(false);
  }
}

}  // namespace velk_cli
