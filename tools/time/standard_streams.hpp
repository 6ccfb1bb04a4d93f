// Where velk time's report goes: standard output, as a program's results
// do, with progress, notes and warnings on standard error; but to standard
// error when one of velk's files is standard output itself
// (--export-json /dev/stdout | jq), so that what a program reads there is
// that file alone.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace velk_cli {

// Which of standard output and error were closed when velk started.  A
// closed one is opened on /dev/null, so that no file velk opens later takes
// its number and gets the report or the messages written into it.
struct Standard_streams {
  bool out_closed = false;
  bool err_closed = false;
};
[[nodiscard]] Standard_streams guard_standard_streams() noexcept;

// True when path is a name of a standard stream that was closed
// (/dev/stdout, /dev/fd/1, /proc/self/fd/1 and the like): what is written
// there would go to the /dev/null that stands in for it.
[[nodiscard]] bool names_closed_stream(const std::string& path, const Standard_streams& s);

// True when path names the file standard output writes to (the same device
// and inode, /dev/stdout too), but /dev/null, where nothing is lost.
[[nodiscard]] bool is_standard_output(const std::string& path) noexcept;

// Writes text to the stream, after what it buffered: false with errno set
// when the stream did not take it all (a full disk, a closed pipe), or
// EINTR when a signal for velk came while a reader that does not read
// kept the stream full.
bool put(std::FILE* stream, std::string_view text) noexcept;

}  // namespace velk_cli
