// What became of a run, in words: the names of signals and why a run failed.
#include "outcome.hpp"

#include <csignal>
#include <string>

namespace velk_cli {

// Looks sig up in the table, then tries the real-time range, and falls back to a fixed text, so
// the result is never empty.
std::string signal_name(int sig) {
  struct Named {
    int sig;
    const char* name;
  };
  static const Named names[] = {
      {SIGHUP, "SIGHUP"},       {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"},   {SIGILL, "SIGILL"},
      {SIGTRAP, "SIGTRAP"},     {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"},     {SIGFPE, "SIGFPE"},
      {SIGKILL, "SIGKILL"},     {SIGUSR1, "SIGUSR1"}, {SIGSEGV, "SIGSEGV"},   {SIGUSR2, "SIGUSR2"},
      {SIGPIPE, "SIGPIPE"},     {SIGALRM, "SIGALRM"}, {SIGTERM, "SIGTERM"},   {SIGCHLD, "SIGCHLD"},
      {SIGCONT, "SIGCONT"},     {SIGSTOP, "SIGSTOP"}, {SIGTSTP, "SIGTSTP"},   {SIGTTIN, "SIGTTIN"},
      {SIGTTOU, "SIGTTOU"},     {SIGURG, "SIGURG"},   {SIGXCPU, "SIGXCPU"},   {SIGXFSZ, "SIGXFSZ"},
      {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"}, {SIGWINCH, "SIGWINCH"}, {SIGSYS, "SIGSYS"},
  };
  for (const Named& n : names) {
    if (n.sig == sig) return n.name;
  }
#ifdef SIGRTMIN
  // The C library may settle SIGRTMIN only at run time, so the name is an offset from it: where it
  // is 34, signal 37 gives "SIGRTMIN+3".
  if (sig >= SIGRTMIN && sig <= SIGRTMAX) return "SIGRTMIN+" + std::to_string(sig - SIGRTMIN);
#endif
  return "unknown signal";
}

// The timeout is tested first, so it is named even if the run also carries a signal. Meant for a
// run that failed: status 0 without a signal would read "exit status 0".
std::string failure_text(const Run& r) {
  if (r.timed_out) return "timed out (--timeout)";
  if (r.signal == 0) return "exit status " + std::to_string(r.status);
  return "killed by signal " + std::to_string(r.signal) + " (" + signal_name(r.signal) + ")" +
         (r.core_dumped ? ", core dumped" : "");
}

}  // namespace velk_cli
