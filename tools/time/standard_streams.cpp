// Where velk time's report goes, and the standard streams made safe to
// write before any file is opened.
#include "standard_streams.hpp"

#include <cerrno>

#include <fcntl.h>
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

bool is_standard_output(const std::string& path) noexcept {
  struct stat out {}, file {}, null {};
  if (::fstat(STDOUT_FILENO, &out) != 0 || ::stat(path.c_str(), &file) != 0) return false;
  if (out.st_dev != file.st_dev || out.st_ino != file.st_ino) return false;
  return !(::stat("/dev/null", &null) == 0 && null.st_dev == file.st_dev && null.st_ino == file.st_ino);
}

bool put(std::FILE* stream, std::string_view text) noexcept {
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  const int e = errno;
  if (std::fflush(stream) != 0 || !written || std::ferror(stream)) {
    if (errno == 0) errno = e != 0 ? e : EIO;
    return false;
  }
  return true;
}

}  // namespace velk_cli
