#include "output_file.hpp"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velk_cli {
namespace {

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

}  // namespace

Output_file::Output_file(Output_file&& other) noexcept
    : path_{std::move(other.path_)},
      target_{std::move(other.target_)},
      temp_{std::move(other.temp_)},
      fd_{std::exchange(other.fd_, -1)} {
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
  }
  return *this;
}

bool Output_file::open(const std::string& path) {
  discard();
  path_ = path;
  target_ = path;
  struct stat st {};
  mode_t mode = 0;
  if (::stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      fd_ = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      return fd_ >= 0;
    }
    // Through a symbolic link, the file it names is the one replaced.
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      target_ = real;
      std::free(real);
    }
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  const auto slash = target_.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  std::string temp = dir + "." + base + ".velk-XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) return false;
  temp_ = name.data();
  ::fchmod(fd_, mode);
  return true;
}

bool Output_file::commit(const std::string& text) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  bool good = write_all(fd_, text);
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
    if (good) temp_.clear();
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
}

}  // namespace velk_cli
