// A file that velk time writes whole or not at all: the text goes to a
// temporary file beside it, renamed over it only once complete, so that
// an old file survives a series that fails, is interrupted or is killed
// (the temporary file then goes with velk's watchdog, or with the next
// velk that writes there).
#pragma once

#include <string>
#include <string_view>

namespace velk_cli {

// True when rest, what follows the prefix of a name velk gives its
// temporary files and directories, is a velk's process id and six
// characters ("4242-Ab3dE9"), and that velk runs no more: what it left is
// then no one's.
[[nodiscard]] bool left_by_dead_velk(std::string_view rest) noexcept;

class Output_file {
 public:
  Output_file() = default;
  ~Output_file() { discard(); }
  Output_file(Output_file&& other) noexcept;
  Output_file& operator=(Output_file&& other) noexcept;
  Output_file(const Output_file&) = delete;
  Output_file& operator=(const Output_file&) = delete;

  // Makes ready to write path: a temporary file in its directory (the
  // directory of the file a symbolic link names), or, for what is not a
  // regular file (/dev/stdout, a FIFO), the path itself, which cannot be
  // replaced, and a FIFO is not waited for.  A symbolic link to no file
  // makes the file it names.  False with errno set when it cannot.
  bool open(const std::string& path);
  // Writes text and puts the file in place; false with errno set when
  // that fails, the old file then untouched.  Written in place, it waits
  // for a reader that is slow or not there yet, until a signal for velk
  // comes (errno EINTR).
  bool commit(const std::string& text);
  // Drops what was made ready; the old file stays as it was.
  void discard() noexcept;
  // Waits for, then holds until commit or discard, an exclusive lock on
  // the directory of the file replaced: velk processes that read a file
  // before replacing it (a baseline adds its session to the old one's)
  // take turns, so that none replaces what another has just written
  // unread.  Nothing for a file written in place, or a directory that
  // cannot be locked.
  void take_turn() noexcept;

  [[nodiscard]] const std::string& path() const noexcept { return path_; }

 private:
  std::string path_;    // as given
  std::string target_;  // what the rename replaces
  std::string temp_;    // empty when writing to the path itself
  int fd_ = -1;
  int slot_ = -1;  // the watchdog's, of temp_
  int turn_ = -1;  // the locked directory, while take_turn() holds it
  bool in_place_ = false;
};

}  // namespace velk_cli
