// velk time's scheduler driven by a scripted executor: no process is
// started, so that failures, timeouts, signals and the clock come exactly
// when a test says.
#include "scheduler.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using velk_cli::Outcome;
using velk_cli::Role;

// One request the scheduler made of the executor, kept so that a test can check order, role and
// limits afterwards. `limit_is_deadline` tells which bound `limit` stands for: one on this run
// alone, or the end of the time for the whole series.
struct Call {
  std::size_t command;
  Role role;
  std::optional<std::uint64_t> limit;
  bool limit_is_deadline;
};

// Each start is answered by `script` (given the call and how many came
// before it); by default a run of 10 ms that succeeds.  Its clock moves by
// the time each run took, or by the limit when the run is cut there.
class Fake_executor final : public velk_cli::Executor {
 public:
  // The second argument is zero-based and counts calls of every role, so helper and shell calls
  // shift the index a script sees for measured runs.
  std::function<Outcome(const Call&, std::size_t)> script = [](const Call&, std::size_t) { return ran(10'000'000); };
  // From this many calls on, a signal reaches "velk" between runs.
  std::optional<std::size_t> signal_after;
  // Has no effect until `signal_after` is set and that many calls were made.
  int signal = SIGTERM;
  std::vector<Call> calls;
  // Nanoseconds, moved only by `run`, so the time the scheduler reads is exact and repeatable.
  std::uint64_t clock = 0;

  // User and system time are fixed shares of the real time, so a test can work them out
  // beforehand: 10'000'000 ns real gives 5'000'000 user and 2'500'000 system.
  static Outcome ran(std::uint64_t real, int status = 0) {
    velk_cli::Run r;
    r.real = real;
    r.user = real / 2;
    r.sys = real / 4;
    r.status = status;
    return Outcome::ended(r);
  }

  // The call is recorded before the script answers, which is why the script gets `calls.size() -
  // 1`: the first call sees 0. The script holds a reference into `calls`, so it must not add to
  // that vector.
  Outcome run(std::size_t command, Role role, std::optional<std::uint64_t> limit, bool deadline) override {
    calls.push_back({command, role, limit, deadline});
    Outcome o = script(calls.back(), calls.size() - 1);
    // The comparison is strict: a run that takes exactly its limit ends normally. Outcomes other
    // than `ended` are passed on as the script gave them.
    if (o.kind == Outcome::Kind::ended && limit && o.run.real > *limit) {
      // What the real executor does at the limit.
      clock += *limit;
      // A deadline replaces the outcome, so the scripted run is lost. A timeout below keeps the
      // run, shortened to the limit and marked as failed with status 124.
      if (deadline) return Outcome::deadline();
      o.run.real = *limit;
      o.run.timed_out = true;
      o.run.status = 124;
      return o;
    }
    clock += o.run.real;
    return o;
  }
  std::uint64_t elapsed() override { return clock; }
  // Counts calls of all roles and, once the threshold is reached, gives the signal at every query.
  // Zero means no signal came.
  int interrupted() override { return signal_after && calls.size() >= *signal_after ? signal : 0; }

  [[nodiscard]] std::size_t count(Role role) const {
    return static_cast<std::size_t>(std::count_if(calls.begin(), calls.end(), [&](const Call& c) { return c.role == role; }));
  }
};

// Collects the messages instead of printing them, so that tests can compare their text.
class Silent final : public velk_cli::Listener {
 public:
  void message(const std::string& text) override { messages.push_back(text); }
  std::vector<std::string> messages;
};

// Builds the report that a series fills in: commands named c0, c1 and so on, all with the same
// helpers.
velk_cli::Report report_of(std::size_t commands, const std::string& prepare = "", const std::string& setup = "",
                           const std::string& cleanup = "") {
  velk_cli::Report r;
  for (std::size_t i = 0; i < commands; ++i) {
    velk_cli::Measured m;
    m.command.name = "c" + std::to_string(i);
    m.command.given = m.command.words = {m.command.name};
    m.command.prepare = prepare;
    m.command.setup = setup;
    m.command.cleanup = cleanup;
    r.commands.push_back(std::move(m));
  }
  return r;
}

// All that one series works on. Recorded calls, clock and report add up over a run, so the tests
// take a fresh one for each series.
struct Ran {
  explicit Ran(velk_cli::Report r) : report{std::move(r)} {}
  velk_cli::Report report;
  Fake_executor x;
  Silent listener;
  bool ok = false;
};

// `ok` is not about the measured commands: a series ended by a signal still leaves it true, and
// their failures show in `report.status`. A failure to wait for a process makes it false.
void run(Ran& ran, const velk_cli::Schedule& s) { ran.ok = velk_cli::run_series(ran.x, s, ran.report, ran.listener); }

TEST(CliSchedulerTest, RoundsInterleaveTheCommandsAfterTheWarmUp) {
  Ran ran{report_of(3)};
  velk_cli::Schedule s;
  s.runs = 2;
  s.warmup = 1;
  run(ran, s);
  ASSERT_TRUE(ran.ok);
  std::vector<std::size_t> order;
  for (const Call& c : ran.x.calls) order.push_back(c.command);
  // One warm-up round and two measured ones over three commands make 9 calls, each round going
  // through all commands before the next begins.
  EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 0, 1, 2, 0, 1, 2}));
  for (const auto& m : ran.report.commands) {
    EXPECT_EQ(m.runs.size(), 2U);  // the warm-up run counts nowhere
    // Unlike `runs`, `started` includes the warm-up: 1 + 2 = 3.
    EXPECT_EQ(m.started, 3U);
  }
  EXPECT_TRUE(ran.report.complete());
  EXPECT_EQ(ran.report.status, 0);
}

TEST(CliSchedulerTest, RunsChosenByTimeStayWithinMinAndMax) {
  struct Case {
    std::uint64_t run_ns, min_runs, max_runs, runs;
  };
  // The expected counts are 3 s divided by the run time, rounded up, then held between the minimum
  // and the maximum. 3'000'000'000 / 999'999'999 is just over 3 and gives 4; a 10 s run gives 1,
  // which a minimum of 5 raises to 5.
  const Case cases[] = {
      {10'000'000'000, 5, 100, 5},   // one run is past the target: --min-runs still counts
      {10'000'000'000, 1, 100, 1},
      {1'000'000, 10, 7000, 3000},   // 3 s of 1 ms runs
      {1'000'000, 10, 7, 7},         // capped by --max-runs
      {1'000'000'000, 2, 100, 3},    // 3 s of 1 s runs
      {999'999'999, 2, 100, 4},      // a little less: rounded up
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.run_ns << " " << c.min_runs << " " << c.max_runs);
    Ran ran{report_of(1)};
    ran.x.script = [&](const Call&, std::size_t) { return Fake_executor::ran(c.run_ns); };
    // `runs` is left unset, which leaves the count to be chosen by time.
    velk_cli::Schedule s;
    s.min_runs = c.min_runs;
    s.max_runs = c.max_runs;
    run(ran, s);
    EXPECT_EQ(ran.report.runs, c.runs);
    EXPECT_EQ(ran.report.commands[0].runs.size(), c.runs);
    EXPECT_TRUE(ran.report.chosen_by_time);
  }
}

TEST(CliSchedulerTest, AFailureStopsTheSeriesUnlessIgnored) {
  for (const bool ignore : {false, true}) {
    SCOPED_TRACE(ignore);
    Ran ran{report_of(2)};
    // c1's second run exits 3.
    ran.x.script = [](const Call&, std::size_t n) { return Fake_executor::ran(1000, n == 3 ? 3 : 0); };
    velk_cli::Schedule s;
    s.runs = 4;
    s.ignore_failure = ignore;
    run(ran, s);
    // Ignoring a failure lets the series go on, but the final status still carries it.
    EXPECT_EQ(ran.report.status, 3);
    // The index of the command, not a number of failures.
    EXPECT_EQ(ran.report.first_failure, 1U);
    EXPECT_EQ(ran.report.commands[1].failed, 1U);
    if (ignore) {
      EXPECT_EQ(ran.x.calls.size(), 8U);
      EXPECT_FALSE(ran.report.stop);
      EXPECT_TRUE(ran.report.complete());
    } else {
      EXPECT_EQ(ran.x.calls.size(), 4U);
      ASSERT_TRUE(ran.report.stop);
      EXPECT_EQ(ran.report.stop->reason, velk_cli::Stop::Reason::failure);
      EXPECT_EQ(ran.report.stop->command, 1U);
      // Runs are numbered from 1 here, while `command` counts from 0.
      EXPECT_EQ(ran.report.stop->run, 2U);
      EXPECT_EQ(ran.report.commands[1].runs.size(), 2U);  // the failed run is kept, with its status
      EXPECT_FALSE(ran.report.complete());
    }
  }
}

TEST(CliSchedulerTest, ASignalDuringARunDropsItAndEndsTheSeries) {
  struct Case {
    int sig;
    std::size_t at;  // the call cut short
  };
  for (const Case c : {Case{SIGTERM, 3}, Case{SIGHUP, 0}, Case{SIGINT, 5}}) {
    SCOPED_TRACE(c.sig);
    // Only a cleanup is given. With no setup or prepare calls in front, the call index equals the
    // index of the measured run, which the arithmetic below relies on.
    Ran ran{report_of(2, "", "", "true")};
    ran.x.script = [&](const Call& call, std::size_t n) {
      if (call.role == Role::measured && n == c.at) return Outcome::interrupted(c.sig);
      return Fake_executor::ran(1000);
    };
    velk_cli::Schedule s;
    s.runs = 10;
    s.ignore_failure = true;  // a signal ends the series whatever
    run(ran, s);
    EXPECT_TRUE(ran.ok);
    EXPECT_EQ(ran.report.status, 128 + c.sig);
    EXPECT_EQ(ran.report.interrupted_by, c.sig);
    ASSERT_TRUE(ran.report.stop);
    EXPECT_EQ(ran.report.stop->reason, velk_cli::Stop::Reason::interrupted);
    // With two commands in turn, the call index gives both command and round. For 3: command 3 % 2
    // = 1, run 3 / 2 + 1 = 2, so c1 keeps 1 run and c0 keeps (3 + 1) / 2 = 2.
    EXPECT_EQ(ran.report.stop->command, c.at % 2);
    EXPECT_EQ(ran.report.stop->run, c.at / 2 + 1);
    // The runs before it count, the one cut short does not.
    EXPECT_EQ(ran.report.commands[c.at % 2].runs.size(), c.at / 2);
    EXPECT_EQ(ran.report.commands[(c.at + 1) % 2].runs.size(), (c.at + 1) / 2);
    // Nothing runs after it but the cleanups.
    EXPECT_EQ(ran.x.count(Role::measured), c.at + 1);
    // Cut at call 0, the series never reached c1, and only one cleanup is expected. In the other
    // cases both commands had run.
    EXPECT_EQ(ran.x.count(Role::cleanup), c.at == 0 ? 1U : 2U);
    EXPECT_FALSE(ran.report.complete());
  }
}

TEST(CliSchedulerTest, ASignalBetweenRunsStartsNoFurtherRun) {
  Ran ran{report_of(1)};
  // All three runs end normally by themselves; the signal shows only when the scheduler asks the
  // executor after the third.
  ran.x.signal_after = 3;
  ran.x.signal = SIGHUP;
  velk_cli::Schedule s;
  s.runs = 10;
  run(ran, s);
  EXPECT_EQ(ran.x.calls.size(), 3U);
  EXPECT_EQ(ran.report.commands[0].runs.size(), 2U);  // the third ended as the signal came
  EXPECT_EQ(ran.report.status, 128 + SIGHUP);
  ASSERT_TRUE(ran.report.stop);
  EXPECT_EQ(ran.report.stop->run, 3U);
}

TEST(CliSchedulerTest, ACommandEndedByAnInterruptEndsTheSeries) {
  Ran ran{report_of(1)};
  ran.x.script = [](const Call&, std::size_t n) {
    Outcome o = Fake_executor::ran(1000);
    if (n == 1) {
      // Here the command itself died of the signal: the outcome is an ended run with `signal` set,
      // and the executor's `interrupted` stays 0. The scheduler must still end the series and drop
      // that run, even with failures ignored.
      o.run.signal = SIGINT;
      o.run.status = 128 + SIGINT;
    }
    return o;
  };
  velk_cli::Schedule s;
  s.runs = 5;
  s.ignore_failure = true;
  run(ran, s);
  EXPECT_EQ(ran.x.calls.size(), 2U);
  EXPECT_EQ(ran.report.commands[0].runs.size(), 1U);
  EXPECT_EQ(ran.report.interrupted_by, SIGINT);

  // One run asked for: that run is the report, as it ended.
  Ran single{report_of(1)};
  single.x.script = [](const Call&, std::size_t) {
    Outcome o = Fake_executor::ran(1000);
    o.run.signal = SIGINT;
    o.run.status = 128 + SIGINT;
    return o;
  };
  s.runs = 1;
  s.ignore_failure = false;
  run(single, s);
  EXPECT_EQ(single.report.commands[0].runs.size(), 1U);
  EXPECT_EQ(single.report.status, 128 + SIGINT);
  // With a single run, the command's death is an ordinary result: the run is kept, its status 130
  // is passed on, and no interruption is reported.
  EXPECT_EQ(single.report.interrupted_by, 0);
}

TEST(CliSchedulerTest, TimeoutFailsTheRunAndMaxTimeEndsTheSeries) {
  // Each run 10 ms, the third 50 ms; --timeout 20ms.
  Ran timed{report_of(1)};
  // The third run exceeds 20 ms, so the fake executor returns it cut to the limit with status 124.
  timed.x.script = [](const Call&, std::size_t n) { return Fake_executor::ran(n == 2 ? 50'000'000 : 10'000'000); };
  velk_cli::Schedule s;
  s.runs = 5;
  s.timeout_ns = 20'000'000;
  run(timed, s);
  for (const Call& c : timed.x.calls) {
    EXPECT_EQ(c.limit, 20'000'000U);
    EXPECT_FALSE(c.limit_is_deadline);
  }
  EXPECT_EQ(timed.report.status, 124);
  // A timed-out run is kept like any failed one, and since failures are not ignored the fourth run
  // never starts.
  ASSERT_EQ(timed.report.commands[0].runs.size(), 3U);
  EXPECT_TRUE(timed.report.commands[0].runs[2].timed_out);
  EXPECT_EQ(timed.report.stop->reason, velk_cli::Stop::Reason::failure);

  // --max-time 35ms over runs of 10 ms: the fourth is cut at the deadline
  // and counts nowhere; the limits given shrink to what is left.
  Ran capped{report_of(1)};
  s.timeout_ns = 20'000'000;
  // Each limit is the smaller of the timeout and the time left. At 0 and 10 ms elapsed, 35 and 25
  // ms are left and the 20 ms timeout applies; at 20 and 30 ms elapsed, the 15 and 5 ms left
  // apply, as deadlines.
  s.max_time_ns = 35'000'000;
  s.runs = 10;
  run(capped, s);
  ASSERT_EQ(capped.x.calls.size(), 4U);
  EXPECT_EQ(capped.x.calls[0].limit, 20'000'000U);
  EXPECT_FALSE(capped.x.calls[0].limit_is_deadline);
  EXPECT_EQ(capped.x.calls[2].limit, 15'000'000U);
  EXPECT_TRUE(capped.x.calls[2].limit_is_deadline);
  EXPECT_EQ(capped.x.calls[3].limit, 5'000'000U);
  EXPECT_EQ(capped.report.commands[0].runs.size(), 3U);
  // The same status as for a timeout, so only the stop reason tells the two apart.
  EXPECT_EQ(capped.report.status, 124);
  ASSERT_TRUE(capped.report.stop);
  EXPECT_EQ(capped.report.stop->reason, velk_cli::Stop::Reason::max_time);
  EXPECT_EQ(capped.report.stop->run, 4U);
  EXPECT_FALSE(capped.report.complete());
}

TEST(CliSchedulerTest, HelpersAroundTheRuns) {
  // --setup once, --prepare before each run, --cleanup once at the end.
  Ran ran{report_of(2, "p", "s", "c")};
  velk_cli::Schedule s;
  s.runs = 2;
  run(ran, s);
  std::vector<std::pair<std::size_t, Role>> seen;
  for (const Call& c : ran.x.calls) seen.emplace_back(c.command, c.role);
  // Every setup comes before the first prepare, each prepare directly before its own command's
  // run, and the cleanups after the last round in command order.
  const std::vector<std::pair<std::size_t, Role>> expected{
      {0, Role::setup},   {1, Role::setup},    {0, Role::prepare}, {0, Role::measured}, {1, Role::prepare},
      {1, Role::measured}, {0, Role::prepare}, {0, Role::measured}, {1, Role::prepare}, {1, Role::measured},
      {0, Role::cleanup}, {1, Role::cleanup}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(ran.report.status, 0);

  // A failing --cleanup makes the whole a failure, after everything ran.
  Ran failing{report_of(2, "", "", "c")};
  failing.x.script = [](const Call& c, std::size_t) {
    return Fake_executor::ran(1000, c.role == Role::cleanup && c.command == 1 ? 6 : 0);
  };
  run(failing, s);
  EXPECT_EQ(failing.report.status, 6);
  EXPECT_EQ(failing.report.commands[0].runs.size(), 2U);
  // A cleanup failure is recorded as a warning in the report, whereas the failing prepare below is
  // told to the listener.
  ASSERT_EQ(failing.report.warnings.size(), 1U);
  EXPECT_EQ(failing.report.warnings[0], "--cleanup of 'c1' failed with exit status 6");

  // A failing --prepare stops the series with its status, before the run.
  Ran prepare{report_of(1, "p")};
  prepare.x.script = [](const Call& c, std::size_t) {
    return Fake_executor::ran(1000, c.role == Role::prepare ? 4 : 0);
  };
  run(prepare, s);
  EXPECT_EQ(prepare.report.status, 4);
  EXPECT_EQ(prepare.x.count(Role::measured), 0U);
  ASSERT_EQ(prepare.listener.messages.size(), 1U);
  EXPECT_EQ(prepare.listener.messages[0], "--prepare of 'c0' failed: exit status 4");
}

TEST(CliSchedulerTest, CommandsThatCannotStart) {
  struct Case {
    int error;
    int status;
  };
  // The statuses follow the shell convention: 127 for a command that is not found, 126 for one
  // that is found but cannot be executed.
  for (const Case c : {Case{ENOENT, 127}, Case{ENOTDIR, 127}, Case{EACCES, 126}}) {
    SCOPED_TRACE(c.error);
    Ran ran{report_of(2)};
    ran.x.script = [&](const Call& call, std::size_t) {
      return call.command == 1 ? Outcome::cannot_start(c.error) : Fake_executor::ran(1000);
    };
    velk_cli::Schedule s;
    s.runs = 3;
    run(ran, s);
    EXPECT_EQ(ran.report.status, c.status);
    EXPECT_EQ(ran.report.commands[1].started, 0U);
    EXPECT_FALSE(ran.report.commands[1].error.empty());
    // c0 runs once, c1 fails to start, and the remaining rounds are dropped.
    EXPECT_EQ(ran.x.calls.size(), 2U);
  }
  // velk's own failure to wait.
  Ran lost{report_of(1)};
  lost.x.script = [](const Call&, std::size_t) { return Outcome::wait_failed(ECHILD); };
  velk_cli::Schedule s;
  s.runs = 3;
  run(lost, s);
  EXPECT_FALSE(lost.ok);
}

TEST(CliSchedulerTest, TheShellsStartUpIsTakenOff) {
  Ran ran{report_of(1)};
  ran.x.script = [](const Call& c, std::size_t) {
    // Each bare shell start takes the same 4 ms, so the measured start-up is exactly 4 ms however
    // the samples are combined.
    return c.role == Role::shell ? Fake_executor::ran(4'000'000) : Fake_executor::ran(c.command == 0 ? 10'000'000 : 0);
  };
  velk_cli::Schedule s;
  s.runs = 2;
  s.shell = true;
  run(ran, s);
  EXPECT_EQ(ran.x.count(Role::shell), 23U);  // 3 of its own warm-up, then 20
  ASSERT_TRUE(ran.report.shell_startup);
  EXPECT_EQ(ran.report.shell_startup->real, 4'000'000U);
  ASSERT_EQ(ran.report.commands[0].runs.size(), 2U);
  EXPECT_EQ(ran.report.commands[0].runs[0].real, 6'000'000U);
  // User time is corrected by the shell's own user time, not by its real time: 5 ms - 2 ms = 3 ms.
  EXPECT_EQ(ran.report.commands[0].runs[0].user, 3'000'000U);

  // Never below zero.
  Ran quick{report_of(1)};
  quick.x.script = [](const Call& c, std::size_t) {
    return Fake_executor::ran(c.role == Role::shell ? 4'000'000 : 1'000'000);
  };
  run(quick, s);
  // 1 ms less 4 ms must give 0; a plain unsigned subtraction would wrap to a huge time.
  EXPECT_EQ(quick.report.commands[0].runs[0].real, 0U);
}

TEST(CliSchedulerTest, ShuffledRoundsRepeatWithTheSeed) {
  std::vector<std::vector<std::size_t>> orders;
  for (int i = 0; i < 2; ++i) {
    Ran ran{report_of(4)};
    velk_cli::Schedule s;
    s.runs = 6;
    s.shuffle = true;
    s.seed = 99;
    run(ran, s);
    std::vector<std::size_t> order;
    for (const Call& c : ran.x.calls) order.push_back(c.command);
    for (std::size_t round = 0; round < 6; ++round) {
      // Cuts out one round of four calls, round 2 being calls 8 to 11. Sorted, it must hold each
      // command once: shuffling changes the order within a round but never moves a run to another
      // round.
      std::vector<std::size_t> one(order.begin() + static_cast<std::ptrdiff_t>(round * 4),
                                   order.begin() + static_cast<std::ptrdiff_t>(round * 4 + 4));
      std::sort(one.begin(), one.end());
      EXPECT_EQ(one, (std::vector<std::size_t>{0, 1, 2, 3}));
    }
    orders.push_back(order);
  }
  EXPECT_EQ(orders[0], orders[1]);
  // Guards against a shuffle that does nothing, which would pass both checks above.
  EXPECT_NE(orders[0], (std::vector<std::size_t>{0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3}));
}

}  // namespace
