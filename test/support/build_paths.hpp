// Where the build put the programs, libraries and files that the tests start
// or read.  Each test program defines the ones it uses, in a source file that
// CMake generates for it (velk_build_paths in CMakeLists.txt), so that the
// build's absolute path is in that file alone.
#pragma once

namespace velk_test::build {

extern const char* const velk_binary;       // the velk command
extern const char* const source_dir;        // velk's source tree
extern const char* const clock_shim;        // the clock-failure shim, for LD_PRELOAD
extern const char* const clock_library;     // libvelk_clock
extern const char* const clock_c_program;   // the clock's C test program
extern const char* const clock_dlopen_probe;
extern const char* const repl;              // velk-repl
extern const char* const top_library;       // libvelk_top
extern const char* const test_module_dir;   // the REPL tests' own library
extern const char* const repl_test_source;
extern const char* const repl_test_headers;
extern const char* const nm;
extern const char* const hyperfine;
extern const char* const promtool;         // Prometheus's checker, or "" when not installed
extern const char* const prometheus;       // the Prometheus server, or ""
extern const char* const metrics_server;   // the test program serving /metrics
extern const char* const peer;              // a histogram peer's command line, words split by '|'

}  // namespace velk_test::build
