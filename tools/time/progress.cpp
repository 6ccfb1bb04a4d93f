#include "progress.hpp"

#include "messages.hpp"
#include "shown.hpp"

#include <velk/velk.hpp>

#include <string>

#include <unistd.h>

namespace velk_cli {

Progress::Progress() : on_{::isatty(STDERR_FILENO) == 1}, start_{velk_clock::counter()} {}

void Progress::update(std::uint64_t done, std::uint64_t total, std::uint64_t warmup) {
  if (!on_ || done == 0 || done >= total) return;
  const std::uint64_t elapsed = velk::Span::to_uint64_ns(velk_clock::count(start_));
  __extension__ using Wide = unsigned __int128;
  const Wide left = Wide{elapsed} * (total - done) / done;
  if (elapsed + left < 1'000'000'000U) return;
  // A few redraws a second are enough, and cost a quick series nothing.
  if (drawn_ && elapsed - last_draw_ < 100'000'000U) return;
  last_draw_ = elapsed;
  std::string line = done < warmup ? "warm-up " + std::to_string(done + 1) + "/" + std::to_string(warmup)
                                   : "run " + std::to_string(done - warmup + 1) + "/" + std::to_string(total - warmup);
  const std::uint64_t max = ~std::uint64_t{0};
  line += ", " + velk::to_string(velk::Span{left > max ? max : static_cast<std::uint64_t>(left)}) + " left";
  const std::size_t width = display_width(line);
  std::string text = "\r" + line;
  if (width < width_) text.append(width_ - width, ' ');
  width_ = width;
  drawn_ = true;
  write_err(text);
}

void Progress::clear() {
  if (!drawn_) return;
  write_err("\r" + std::string(width_, ' ') + "\r");
  drawn_ = false;
  width_ = 0;
}

}  // namespace velk_cli
