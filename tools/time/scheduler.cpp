#include "scheduler.hpp"

#include "exit_status.hpp"
#include "shown.hpp"
#include "wording.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <numeric>
#include <vector>

namespace velk_cli {
namespace {

// Runs of the bare shell, measured to take its start-up off, after 3 of
// its own warm-up.
constexpr std::uint64_t shell_runs = 20;

// A small generator for --shuffle (splitmix64): the same seed gives the
// same order on every platform.
struct Shuffler {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15U);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9U;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBU;
    return z ^ (z >> 31);
  }
  void shuffle(std::vector<std::size_t>& order) {
    for (std::size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[next() % i]);
  }
};

class Series {
 public:
  Series(Executor& x, const Schedule& s, Report& r, Listener& l)
      : x_{x}, s_{s}, r_{r}, l_{l}, prepared_(r.commands.size(), false) {}

  bool run() {
    if (s_.shell && !measure_shell()) return !failed_;
    const std::size_t k = r_.commands.size();
    std::vector<bool> set_up(k, false);
    for (std::size_t i = 0; i < k && !stopped_; ++i) {
      set_up[i] = !r_.commands[i].command.setup.empty() && helper(i, Role::setup, "--setup");
    }
    std::vector<std::size_t> order(k);
    std::iota(order.begin(), order.end(), std::size_t{0});
    Shuffler shuffler{s_.seed};
    for (std::uint64_t round = 0; !stopped_; ++round) {
      const bool warming = round < s_.warmup;
      if (!warming && r_.runs && round - s_.warmup >= *r_.runs) break;
      if (s_.shuffle) shuffler.shuffle(order);
      for (std::size_t at = 0; at < k && !stopped_; ++at) {
        const std::uint64_t total = r_.runs ? (s_.warmup + *r_.runs) * k : 0;
        l_.progress(round * k + at, total, s_.warmup * k);
        one_run(order[at], warming);
      }
      // Without -r, the first measured round says how long a run takes.
      if (!warming && !r_.runs && !stopped_) {
        std::uint64_t sum = 0;
        for (const Measured& m : r_.commands) sum += m.runs.back().real;
        const std::uint64_t per_run = std::max<std::uint64_t>(sum / k, 1);
        const std::uint64_t wanted = s_.target_ns / per_run + (s_.target_ns % per_run != 0);
        r_.runs = std::clamp(wanted, s_.min_runs, s_.max_runs);
      }
    }
    for (std::size_t i = 0; i < k; ++i) {
      // Cleanup follows whatever was set up, prepared or ran, even a series
      // cut short; one that fails makes the whole a failure.
      if (r_.commands[i].command.cleanup.empty() || !(set_up[i] || prepared_[i] || r_.commands[i].started > 0)) {
        continue;
      }
      const Outcome o = x_.run(i, Role::cleanup, s_.timeout_ns, false);
      // A signal that came after the series' last run, before or during
      // this cleanup, ends velk as one during a run would; the cleanups go
      // on, as after a signal during a run.
      if (const int sig = x_.interrupted(); sig != 0 && r_.interrupted_by == 0) {
        stopped_ = false;
        stop(Stop::Reason::interrupted, i, r_.commands[i].started, sig);
        r_.stop->during = Stop::During::cleanup;
      }
      std::string why;
      int status = 0;
      if (o.kind == Outcome::Kind::cannot_start) {
        why = std::strerror(o.error);
        status = exit_cannot_run;
      } else if (o.kind == Outcome::Kind::ended && o.run.status != 0) {
        why = failure_text(o.run);
        status = o.run.status;
      } else if (o.kind == Outcome::Kind::wait_failed) {
        fail(o.error);
      }
      if (status != 0) {
        r_.warnings.push_back("--cleanup of " + quoted(r_.commands[i]) + " failed with " + why);
        if (r_.status == 0) r_.status = status;
      }
    }
    return !failed_;
  }

 private:
  // The limit of the next run: its own --timeout or what is left of
  // --max-time, whichever comes first; and whether it is the latter.
  std::pair<std::optional<std::uint64_t>, bool> limit() {
    std::optional<std::uint64_t> left;
    if (s_.max_time_ns) {
      const std::uint64_t now = x_.elapsed();
      left = now >= *s_.max_time_ns ? 0 : *s_.max_time_ns - now;
    }
    if (left && (!s_.timeout_ns || *left < *s_.timeout_ns)) return {left, true};
    return {s_.timeout_ns, false};
  }

  void stop(Stop::Reason reason, std::size_t i, std::uint64_t run, int sig) {
    if (stopped_) return;
    stopped_ = true;
    if (reason == Stop::Reason::failure && r_.single()) return;
    r_.stop = Stop{reason, i, run};
    if (reason == Stop::Reason::interrupted) {
      r_.interrupted_by = sig;
      if (r_.status == 0) r_.status = 128 + sig;
    } else if (reason == Stop::Reason::max_time && r_.status == 0) {
      r_.status = exit_timed_out;
    }
  }

  // What ended the series before the run of command i numbered `run`, or
  // during it: a signal for velk, or --max-time.  True when it ended.
  bool ended_by(const Outcome& o, std::size_t i, std::uint64_t run) {
    if (o.kind == Outcome::Kind::interrupted) {
      stop(Stop::Reason::interrupted, i, run, o.signal);
      return true;
    }
    if (o.kind == Outcome::Kind::deadline) {
      stop(Stop::Reason::max_time, i, run, 0);
      return true;
    }
    if (o.kind == Outcome::Kind::wait_failed) {
      fail(o.error);
      return true;
    }
    if (const int sig = x_.interrupted(); sig != 0) {
      stop(Stop::Reason::interrupted, i, run, sig);
      return true;
    }
    return false;
  }

  // Runs --prepare or --setup; false, with the series stopped, when it
  // fails or the series ended meanwhile.
  bool helper(std::size_t i, Role role, std::string_view what) {
    const auto [lim, deadline] = limit();
    if (role == Role::prepare) prepared_[i] = true;
    const Outcome o = x_.run(i, role, lim, deadline);
    // Before the command's next run (after its last, for --conclude): that
    // run is the one cut short.
    if (ended_by(o, i, r_.commands[i].started + (role == Role::conclude ? 0 : 1))) return false;
    if (o.kind == Outcome::Kind::cannot_start || o.run.status != 0) {
      l_.message(std::string{what} + " of " + quoted(r_.commands[i]) + " failed: " +
                 (o.kind == Outcome::Kind::cannot_start ? std::string{std::strerror(o.error)} : failure_text(o.run)));
      if (r_.status == 0) r_.status = o.kind == Outcome::Kind::cannot_start ? exit_cannot_run : o.run.status;
      stopped_ = true;
      return false;
    }
    return true;
  }

  void one_run(std::size_t i, bool warming) {
    Measured& m = r_.commands[i];
    if (const int sig = x_.interrupted(); sig != 0) {
      stop(Stop::Reason::interrupted, i, m.started + 1, sig);
      return;
    }
    if (!m.command.prepare.empty() && !helper(i, Role::prepare, "--prepare")) return;
    const auto [lim, deadline] = limit();
    ++m.started;
    const Outcome o = x_.run(i, Role::measured, lim, deadline);
    if (o.kind == Outcome::Kind::cannot_start) {
      m.error = cannot_run(m.command, o.error, s_.shell);
      l_.message(m.error);
      if (r_.status == 0) r_.status = o.error == ENOENT || o.error == ENOTDIR ? exit_not_found : exit_cannot_run;
      --m.started;
      stopped_ = true;
      return;
    }
    if (ended_by(o, i, m.started)) return;
    Run run = o.run;
    // An interrupt or quit that ended the command came from a terminal or
    // a user meaning the series: it ends the series as one for velk would,
    // except a single run's, which is reported as it ended.
    if (!r_.single() && (run.signal == SIGINT || run.signal == SIGQUIT)) {
      stop(Stop::Reason::interrupted, i, m.started, run.signal);
      return;
    }
    if (r_.shell_startup) {
      // What the shell itself takes, off every figure; never below zero.
      const auto off = [](std::uint64_t& figure, std::uint64_t shell) { figure = figure > shell ? figure - shell : 0; };
      off(run.real, r_.shell_startup->real);
      off(run.user, r_.shell_startup->user);
      off(run.sys, r_.shell_startup->sys);
    }
    if (!m.command.conclude.empty() && !helper(i, Role::conclude, "--conclude")) {
      // Its run is whole: it counts, and the series stops with the
      // --conclude's status.
      if (!warming) m.runs.push_back(run);
      return;
    }
    if (run.left_behind) ++m.left_behind;
    if (!warming) m.runs.push_back(run);
    if (run.status != 0) {
      if (!warming) ++m.failed;
      if (!m.first_failure) m.first_failure = run;
      if (!r_.first_failure) {
        r_.first_failure = i;
        if (r_.status == 0) r_.status = run.status;
      }
      if (!s_.ignore_failure) stop(Stop::Reason::failure, i, m.started, 0);
    }
  }

  // Runs the bare shell, and keeps the medians of its times; false when the
  // series cannot go on.
  bool measure_shell() {
    std::vector<std::uint64_t> real, user, sys;
    for (std::uint64_t n = 0; n < shell_runs + 3; ++n) {
      const auto [lim, deadline] = limit();
      const Outcome o = x_.run(0, Role::shell, lim, deadline);
      if (ended_by(o, 0, 1)) return false;
      if (o.kind == Outcome::Kind::cannot_start || o.run.status != 0) {
        l_.message("cannot run the shell " + std::string{shell_path} + ": " +
                   (o.kind == Outcome::Kind::cannot_start ? std::string{std::strerror(o.error)}
                                                         : failure_text(o.run)));
        if (r_.status == 0) r_.status = o.kind == Outcome::Kind::cannot_start ? exit_cannot_run : o.run.status;
        stopped_ = true;
        return false;
      }
      if (n < 3) continue;  // its own warm-up
      real.push_back(o.run.real);
      user.push_back(o.run.user);
      sys.push_back(o.run.sys);
    }
    Run startup;
    startup.real = median_ns(real);
    startup.user = median_ns(user);
    startup.sys = median_ns(sys);
    r_.shell_startup = startup;
    return true;
  }

  void fail(int e) {
    l_.message(std::string{"cannot wait for the command: "} + std::strerror(e));
    failed_ = true;
    stopped_ = true;
  }

  Executor& x_;
  const Schedule& s_;
  Report& r_;
  Listener& l_;
  bool stopped_ = false;
  bool failed_ = false;
  std::vector<bool> prepared_;  // whose --prepare was started
};

}  // namespace

std::string cannot_run(const Planned& p, int spawn_error, bool shell) {
  // A name with spaces that is not found was most likely meant for a shell.
  std::string message = "cannot run '" + shown(p.words.front()) + "': " + std::strerror(spawn_error);
  if (!shell && p.given.size() == 1 && p.given.front().find(' ') != std::string::npos &&
      (spawn_error == ENOENT || spawn_error == ENOTDIR)) {
    message += " (no shell is used: pass the words separately, or use --shell)";
  }
  return message;
}

bool run_series(Executor& x, const Schedule& s, Report& r, Listener& listener) {
  r.runs = s.runs;
  r.chosen_by_time = !s.runs;
  r.warmup = s.warmup;
  r.shuffled = s.shuffle;
  if (s.shuffle) r.seed = s.seed;
  r.timeout_ns = s.timeout_ns;
  r.max_time_ns = s.max_time_ns;
  return Series{x, s, r, listener}.run();
}

}  // namespace velk_cli
