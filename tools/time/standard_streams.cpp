// Where velk time's report goes, and the standard streams made safe to
// write before any file is opened.
#include "standard_streams.hpp"

#include "runner.hpp"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <tuple>

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velk_cli {

Standard_streams guard_standard_streams() noexcept {
  Standard_streams s;
  for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null = ::open("/dev/null", O_WRONLY);
    if (null != fd && null >= 0) {
      ::dup2(null, fd);
      ::close(null);
    }
    (fd == STDOUT_FILENO ? s.out_closed : s.err_closed) = true;
  }
  return s;
}

bool names_closed_stream(const std::string& path, const Standard_streams& s) {
  const std::string normal = std::filesystem::path{path}.lexically_normal().string();
  for (const auto& [closed, fd, name] : {std::tuple{s.out_closed, 1, "stdout"}, std::tuple{s.err_closed, 2, "stderr"}}) {
    if (!closed) continue;
    const std::string n = std::to_string(fd);
    for (const std::string& alias : {"/dev/" + std::string{name}, "/dev/fd/" + n, "/proc/self/fd/" + n,
                                     "/proc/" + std::to_string(::getpid()) + "/fd/" + n}) {
      if (normal == alias) return true;
    }
  }
  return false;
}

bool is_standard_output(const std::string& path) noexcept {
  struct stat out {}, file {}, null {};
  if (::fstat(STDOUT_FILENO, &out) != 0 || ::stat(path.c_str(), &file) != 0) return false;
  if (out.st_dev != file.st_dev || out.st_ino != file.st_ino) return false;
  return !(::stat("/dev/null", &null) == 0 && null.st_dev == file.st_dev && null.st_ino == file.st_ino);
}

bool put(std::FILE* stream, std::string_view text) noexcept {
  if (std::fflush(stream) != 0 || std::ferror(stream)) {
    if (errno == 0) errno = EIO;
    return false;
  }
  // Written past the stream's buffer, so that a signal ends a wait for a
  // reader that does not read (a pipe to a pager left alone): each piece
  // no larger than a pipe takes at once when poll says it can take more.
  const int fd = ::fileno(stream);
  const int seen = Interrupts::count();
  const int wake = Interrupts::wake_fd();
  std::size_t written = 0;
  while (written < text.size()) {
    if (wake >= 0 && !Interrupts::wait_for(fd, POLLOUT, seen, -1)) return false;
    const std::size_t piece = std::min<std::size_t>(text.size() - written, PIPE_BUF);
    const ssize_t n = ::write(fd, text.data() + written, piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace velk_cli
