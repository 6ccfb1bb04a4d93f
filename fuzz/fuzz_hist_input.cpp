// velk hist on any standard input, with each of its ways of printing: it
// prints or refuses the input with exit status 1, never a crash, whatever
// the log, the base64 lines or the counts in them.  The first byte chooses
// the options; the rest is the input.
#include "exit_status.hpp"
#include "hist/hist_command.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "fuzz_input.hpp"

using velk_fuzz::check;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // What velk hist prints and says goes nowhere; libFuzzer and the
  // sanitizers keep standard error's descriptor for their own reports.
  stdout = std::fopen("/dev/null", "w");
  stderr = stdout;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  velk_cli::Hist_options o;
  o.summary = (data[0] & 1) != 0;
  o.histogram = !o.summary && (data[0] & 2) != 0;
  o.merge = (data[0] & 4) != 0;
  o.ticks = 1 + (data[0] >> 3);
  std::stringbuf input{std::string{reinterpret_cast<const char*>(data + 1), size - 1}};
  std::streambuf* const was = std::cin.rdbuf(&input);
  std::cin.clear();
  const int status = velk_cli::run_hist(o);
  std::cin.rdbuf(was);
  check(status == 0 || status == velk_cli::exit_bad_input);
  return 0;
}
