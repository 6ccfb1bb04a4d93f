#include "output_file.hpp"

#include "runner.hpp"
#include "watchdog.hpp"

#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velk_cli {
namespace {

// How often a writer waiting for a FIFO's reader looks again.
constexpr int reader_poll_ms = 20;

bool write_all(int fd, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  return true;
}

// As write_all, to a file that does not block (a FIFO, a terminal), where
// a signal ends the wait for a reader that does not read.
bool write_interruptible(int fd, const std::string& text, int seen) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      if (!Interrupts::wait_for(fd, POLLOUT, seen, -1)) return false;
      continue;
    }
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  return true;
}

// Removes the temporary files beside `base` in `dir` that a velk no longer
// running left ("." base ".velk-" pid "-" six characters): killed before
// it could, with its watchdog.
void remove_stale_temporaries(const std::string& dir, const std::string& base) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return;
  const std::string prefix = "." + base + ".velk-";
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name{e->d_name};
    if (!name.starts_with(prefix)) continue;
    if (left_by_dead_velk(name.substr(prefix.size()))) ::unlink((dir + std::string{name}).c_str());
  }
  ::closedir(d);
}

// The path a chain of symbolic links ends at, followed as far as they
// go: for a link that names no file yet, the file it would name.
std::string link_end(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::vector<char> buf(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return path;
    std::string to{buf.data(), static_cast<std::size_t>(n)};
    if (!to.starts_with('/')) {
      const auto slash = path.rfind('/');
      to = (slash == std::string::npos ? "" : path.substr(0, slash + 1)) + to;
    }
    path = std::move(to);
  }
  return path;
}

}  // namespace

bool left_by_dead_velk(std::string_view rest) noexcept {
  std::int64_t pid = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
  const std::string_view tail{end, static_cast<std::size_t>(rest.data() + rest.size() - end)};
  if (ec != std::errc{} || pid <= 0 || pid > INT_MAX || tail.size() != 7 || tail.front() != '-') return false;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

Output_file::Output_file(Output_file&& other) noexcept
    : path_{std::move(other.path_)},
      target_{std::move(other.target_)},
      temp_{std::move(other.temp_)},
      fd_{std::exchange(other.fd_, -1)},
      slot_{std::exchange(other.slot_, -1)},
      turn_{std::exchange(other.turn_, -1)},
      in_place_{other.in_place_} {
  other.temp_.clear();
}

Output_file& Output_file::operator=(Output_file&& other) noexcept {
  if (this != &other) {
    discard();
    path_ = std::move(other.path_);
    target_ = std::move(other.target_);
    temp_ = std::move(other.temp_);
    other.temp_.clear();
    fd_ = std::exchange(other.fd_, -1);
    slot_ = std::exchange(other.slot_, -1);
    turn_ = std::exchange(other.turn_, -1);
    in_place_ = other.in_place_;
  }
  return *this;
}

bool Output_file::open(const std::string& path) {
  discard();
  path_ = path;
  target_ = path;
  in_place_ = false;
  struct stat st {};
  mode_t mode = 0;
  if (::stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      // A FIFO, a terminal, /dev/stdout: written in place, never waiting
      // for a reader unless a signal may end the wait (see commit).
      in_place_ = true;
      fd_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd_ < 0 && errno == ENXIO) return true;  // a FIFO with no reader yet: opened at commit
      return fd_ >= 0;
    }
    // Through a symbolic link, the file it names is the one replaced.
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      target_ = real;
      std::free(real);
    }
    mode = st.st_mode & 07777;
  } else {
    // A link that names no file yet: the file is made where it points,
    // and the link stays.
    target_ = link_end(path);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  const auto slash = target_.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  remove_stale_temporaries(dir, base);
  std::string temp = dir + "." + base + ".velk-" + std::to_string(::getpid()) + "-XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) return false;
  temp_ = name.data();
  slot_ = Watchdog::keep(temp_);
  ::fchmod(fd_, mode);
  return true;
}

bool Output_file::commit(const std::string& text) {
  const int seen = Interrupts::count();
  if (in_place_ && fd_ < 0) {
    // A FIFO's reader may come later: waited for until a signal comes.
    for (;;) {
      fd_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd_ >= 0 || errno != ENXIO) break;
      if (Interrupts::wake_fd() < 0) {
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
        break;
      }
      if (!Interrupts::wait_for(-1, 0, seen, reader_poll_ms)) return false;
    }
  }
  if (fd_ < 0) {
    if (!in_place_) errno = EBADF;
    return false;
  }
  bool good = in_place_ ? write_interruptible(fd_, text, seen) : write_all(fd_, text);
  if (good && !temp_.empty()) good = ::fsync(fd_) == 0;
  int saved = errno;
  if (::close(fd_) != 0 && good) {
    good = false;
    saved = errno;
  }
  fd_ = -1;
  if (good && !temp_.empty()) {
    good = ::rename(temp_.c_str(), target_.c_str()) == 0;
    saved = errno;
    if (good) {
      temp_.clear();
      Watchdog::forget(std::exchange(slot_, -1));
    }
  }
  discard();
  errno = saved;
  return good;
}

void Output_file::discard() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  Watchdog::forget(std::exchange(slot_, -1));
  if (turn_ >= 0) ::close(std::exchange(turn_, -1));  // and with it the lock
}

void Output_file::take_turn() noexcept {
  if (in_place_ || temp_.empty() || turn_ >= 0) return;
  const std::size_t slash = target_.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target_.substr(0, slash);
  turn_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (turn_ < 0) return;
  // The holder keeps it from its read to its rename only, a moment; one
  // stopped there is waited for until a signal for velk comes.
  const int seen = Interrupts::count();
  while (::flock(turn_, LOCK_EX | LOCK_NB) != 0) {
    if ((errno != EWOULDBLOCK && errno != EINTR) || !Interrupts::wait_for(-1, 0, seen, reader_poll_ms / 4)) {
      ::close(std::exchange(turn_, -1));
      return;
    }
  }
}

}  // namespace velk_cli
