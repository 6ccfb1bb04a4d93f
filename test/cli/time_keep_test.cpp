// velk time loses nothing: a closed pipe, a signal at any phase, SIGKILL
// of velk itself, files named twice, what a run leaves running.  Each
// case runs the real velk in a directory of its own.
#include "build_paths.hpp"
#include "run.hpp"
#include "temp_dir.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string read_file(const std::string& path) {
  std::ifstream in{path, std::ios::binary};
  return {std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
}

// A fresh directory for each test, removed after it.
class TimeKeepTest : public testing::Test {
 protected:

  [[nodiscard]] std::string at(const std::string& name) const { return dir_ + name; }

  // velk with args.
  static velk_test::Outcome velk(std::vector<std::string> args) {
    args.insert(args.begin(), velk_test::build::velk_binary);
    return velk_test::run({.argv = args});
  }

  // A shell script with velk as "$@" after it ($0 is this test's directory).
  [[nodiscard]] velk_test::Outcome script(const std::string& text, std::vector<std::string> args) const {
    std::vector<std::string> argv{"/bin/sh", "-c", text, dir_, velk_test::build::velk_binary};
    argv.insert(argv.end(), args.begin(), args.end());
    return velk_test::run({.argv = argv});
  }

  // Names in the directory that start with '.': velk's temporary files.
  [[nodiscard]] std::vector<std::string> hidden() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator{dir_}) {
      if (e.path().filename().string().starts_with(".")) out.push_back(e.path().filename().string());
    }
    return out;
  }

  velk_test::Temp_dir temp_;
  std::string dir_ = temp_.path().string() + "/";
};

// Whether the process of the pid in `file` is gone (or only a zombie that
// is not reaped yet) within about 3 s.
bool gone(const std::string& file) {
  const std::string text = read_file(file);
  if (text.empty()) return false;
  const pid_t pid = static_cast<pid_t>(std::stol(text));
  for (int i = 0; i < 300; ++i) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    if (const auto end = stat.rfind(')'); end != std::string::npos && stat.substr(end, 4) == ") Z ") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds{10});
  }
  ::kill(pid, SIGKILL);
  return false;
}

// Waits in the script for "$0/started", then for `pause`, then sends the
// signals 50 ms apart; the script's status is velk's.
std::string after_start(const std::string& signals, const std::string& pause = "0") {
  // A velk that does not end within 5 s of its start is killed (status 137).
  return "\"$@\" & v=$!; (sleep 5; kill -s KILL $v) >/dev/null 2>&1 & k=$!; "
         "i=0; while [ ! -e \"$0/started\" ] && [ $i -lt 400 ]; do sleep 0.01; i=$((i+1)); done; "
         "sleep " + pause + "; for s in " + signals + "; do kill -s $s $v; sleep 0.05; done; wait $v; s=$?; "
         "kill $k 2>/dev/null; exit $s";
}

TEST_F(TimeKeepTest, AClosedPipeStopsNoOtherOutput) {
  const std::string csv = at("e.csv"), baseline = at("b.json");
  // An export on standard output, or the report there: what the pipe loses.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--export-json", "/dev/stdout"}, "velk: cannot write '/dev/stdout': Broken pipe\n"},
      {{}, "velk: cannot write the report to standard output: Broken pipe\n"},
  };
  for (const auto& [on_stdout, message] : cases) {
    SCOPED_TRACE(message);
    fs::remove(csv);
    fs::remove(baseline);
    fs::remove(at("closed"));
    // The reader closes its end at once, and the runs wait for that; velk's
    // status is kept in a file.
    std::vector<std::string> args{"time", "-r", "3"};
    args.insert(args.end(), on_stdout.begin(), on_stdout.end());
    args.insert(args.end(), {"--export-csv", csv, "--save-baseline", baseline, "-n", "wait", "--", "sh", "-c",
                             "until [ -e \"$0/closed\" ]; do sleep 0.01; done", dir_});
    const auto o = script("{ \"$@\"; echo $? > \"$0/status\"; } | (exec 0<&-; : > \"$0/closed\"; sleep 0.5)", args);
    EXPECT_EQ(read_file(at("status")), "125\n") << o.err;
    EXPECT_NE(o.err.find(message), std::string::npos) << o.err;
    EXPECT_NE(read_file(csv).find("wait"), std::string::npos);
    EXPECT_NE(read_file(baseline).find("\"results\""), std::string::npos);
    EXPECT_EQ(hidden(), std::vector<std::string>{}) << o.err;
  }
}

TEST_F(TimeKeepTest, EveryPathIsCheckedAgainstEveryOtherByTheFileItNames) {
  const std::string baseline = at("b.json");
  ASSERT_EQ(velk({"time", "-r", "3", "--save-baseline", baseline, "true"}).status, 0);
  const std::string before = read_file(baseline);
  fs::create_hard_link(baseline, at("hard.json"));
  fs::create_symlink(baseline, at("soft.json"));
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"--output", baseline, "--compare-baseline", baseline},
       "'" + baseline + "' is given to both --output and --compare-baseline: the commands' output would overwrite it"},
      {{"--compare-baseline", baseline, "--output", at("hard.json")},
       "'" + baseline + "' is given to both --output and --compare-baseline: the commands' output would overwrite it"},
      {{"--export-csv", at("soft.json"), "--compare-baseline", baseline},
       "'" + baseline + "' is given to both --export-csv and --compare-baseline: it would be overwritten"},
      {{"-o", at("hard.json"), "--export-json", baseline},
       "'" + at("hard.json") + "' is given to both --export-json and -o: one would overwrite the other"},
      {{"--output", at("./hard.json"), "--export-markdown", baseline},
       "'" + at("./hard.json") + "' is given to both --export-markdown and --output: the commands' output would overwrite it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> args{"time", "-r", "2"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("true");
    const auto o = velk(args);
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find(c.err), std::string::npos) << o.err;
    EXPECT_EQ(read_file(baseline), before);
  }
  // Compared with and then saved anew: the one file that may be both.  A
  // gate that fails saves nothing, and on a busy machine these runs may be
  // slower than the baseline's three: the threshold is out of their reach.
  const auto again = velk({"time", "-r", "20", "--threshold", "1000%", "--compare-baseline", baseline,
                           "--save-baseline", baseline, "true"});
  EXPECT_NE(again.status, 2) << again.err;
  EXPECT_NE(read_file(baseline), before);
}

TEST_F(TimeKeepTest, NeverSavesWhatItWouldNotReadBack) {
  // The shell's start-up taken off a run that is hardly more than it
  // leaves some runs at 0, which no baseline can hold.
  const std::string baseline = at("b.json");
  const auto o = velk({"time", "-r", "30", "--shell", "--save-baseline", baseline, "true"});
  if (o.err.find("is not saved") == std::string::npos) {
    // Every run above the shell's median: saved, and read back.
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(velk({"time", "-r", "3", "--compare-baseline", baseline, "true"}).err.find("cannot read the baseline"),
              std::string::npos);
  } else {
    EXPECT_EQ(o.status, 125);
    EXPECT_NE(o.err.find("velk: the baseline '" + baseline + "' is not saved: velk would not read it back: "),
              std::string::npos)
        << o.err;
    EXPECT_FALSE(fs::exists(baseline));
  }
  EXPECT_EQ(hidden(), std::vector<std::string>{});
}

TEST_F(TimeKeepTest, RunsAndTemporaryFilesDieWithVelk) {
  // A stale temporary file of a velk long gone is removed by the next one.
  const std::string stale = at(".e.csv.velk-2147483646-abcdef");
  std::ofstream{stale} << "half";
  struct Case {
    std::string command;  // writes the pid that must not outlive velk to "$0/pid"
  };
  const Case cases[] = {
      {"echo $$ > \"$0/pid\"; : > \"$0/started\"; exec sleep 1037.25"},
      {"sleep 1037.5 & echo $! > \"$0/pid\"; : > \"$0/started\"; wait"},  // the run's group, not only its leader
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    fs::remove(at("started"));
    fs::remove(at("pid"));
    const auto o = script(after_start("KILL"), {"time", "-r", "2", "--export-csv", at("e.csv"), "--save-baseline",
                                                at("b.json"), "--", "sh", "-c", c.command, dir_});
    EXPECT_EQ(o.shell_status(), 128 + SIGKILL) << o.err;
    EXPECT_TRUE(gone(at("pid")));
    // The watchdog removes the temporary files once the run is ended.
    for (int i = 0; i < 300 && !hidden().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds{10});
    EXPECT_EQ(hidden(), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(at("e.csv")));
  }
}

TEST_F(TimeKeepTest, WhatARunLeavesInItsGroupIsEndedAndReported) {
  const auto start = std::chrono::steady_clock::now();
  const auto o = velk({"time", "-r", "2", "--", "sh", "-c", "sleep 1038 & echo $! > \"$0/pid\"; exit 0", dir_});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds{2});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(gone(at("pid")));
  EXPECT_NE(o.err.find("2 of 2 runs left processes running in the run's process group, which velk then ended"),
            std::string::npos)
      << o.err;
  // A run that leaves nothing behind is not reported.
  EXPECT_EQ(velk({"time", "-r", "2", "true"}).err.find("left processes"), std::string::npos);
}

TEST_F(TimeKeepTest, ASignalAtAnyPhaseEndsVelkWithItsStatusAndSaysWhere) {
  const std::string baseline = at("b.json");
  // A command that takes 300 ms to go once told to.
  const std::string slow_to_end =
      "trap 'sleep 0.3; exit 1' TERM HUP; : > \"$0/started\"; while :; do sleep 0.05; done";
  struct Case {
    std::string signals;
    std::vector<std::string> args;
    int status;
    std::string where;
  };
  const Case cases[] = {
      // The first signal counts, though the second comes while the run
      // is still ending.
      {"TERM HUP", {"-r", "3", "sh", "-c", slow_to_end, dir_}, 128 + SIGTERM,
       "0 of 3 runs; interrupted during run 1 (SIGTERM)"},
      {"HUP TERM", {"-r", "3", "sh", "-c", slow_to_end, dir_}, 128 + SIGHUP,
       "0 of 3 runs; interrupted during run 1 (SIGHUP)"},
      {"TERM", {"-r", "2", "--cleanup", ": > " + dir_ + "started; sleep 0.5", "true"}, 128 + SIGTERM,
       "2 runs; interrupted during --cleanup (SIGTERM)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signals + " " + c.where);
    fs::remove(at("started"));
    std::vector<std::string> args{"time", "--save-baseline", baseline};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto o = script(after_start(c.signals), args);
    EXPECT_EQ(o.shell_status(), c.status) << o.err;
    EXPECT_NE(o.out.find(c.where + "\n"), std::string::npos) << o.out;
    EXPECT_NE(o.err.find("is not saved: the series was interrupted"), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(baseline));
  }
  // A FIFO with no reader: the export waits for one until a signal comes.
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
  fs::remove(at("started"));
  const auto start = std::chrono::steady_clock::now();
  const auto o = script(after_start("TERM", "0.3"), {"time", "-r", "1", "--export-csv", at("fifo"), "--export-markdown",
                                                     at("e.md"), "sh", "-c", ": > \"$0/started\"", dir_});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds{5});
  EXPECT_EQ(o.shell_status(), 128 + SIGTERM) << o.err;
  EXPECT_NE(o.err.find("velk: cannot write '" + at("fifo") + "': no reader came before SIGTERM\n"), std::string::npos)
      << o.err;
  EXPECT_TRUE(fs::is_fifo(at("fifo")));
  EXPECT_NE(read_file(at("e.md")).find("sh -c"), std::string::npos);
}

// A FIFO whose other end never comes, as the baseline read, the runs'
// input or their output: velk waits for it until a signal, which ends
// velk as at any other phase.
TEST_F(TimeKeepTest, AFifoWithNoOtherEndIsWaitedForUntilASignal) {
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
  struct Case {
    std::vector<std::string> args;
    std::string said;  // on standard output, or else on standard error
  };
  const Case cases[] = {
      {{"--compare-baseline", at("fifo"), "true"},
       "velk: interrupted by SIGTERM while velk read the baseline '" + at("fifo") + "': nothing was run\n"},
      {{"--input", at("fifo"), "cat"}, "0 of 3 runs; interrupted during run 1 (SIGTERM)\n"},
      {{"--output", at("fifo"), "true"}, "0 of 3 runs; interrupted during run 1 (SIGTERM)\n"},
  };
  std::ofstream{at("started")};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    std::vector<std::string> args{"time", "-r", "3"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto start = std::chrono::steady_clock::now();
    const auto o = script(after_start("TERM", "0.3"), args);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds{4});
    EXPECT_EQ(o.shell_status(), 128 + SIGTERM) << o.err;
    EXPECT_NE((o.out + o.err).find(c.said), std::string::npos) << o.out << o.err;
  }
  // Its other end once there, a run reads what the writer wrote.
  const auto o = script("(sleep 0.3; echo written > \"$0/fifo\") & \"$@\"",
                        {"time", "-r", "1", "--show-output", "--input", at("fifo"), "cat"});
  EXPECT_EQ(o.shell_status(), 0) << o.err;
  EXPECT_NE(o.out.find("written\n"), std::string::npos) << o.out;
}

TEST_F(TimeKeepTest, AnInterruptedSeriesInHyperfinesLayoutIsMarkedAndNoBaseline) {
  const std::string json = at("h.json"), log = at("log");
  const auto cut = velk({"time", "-r", "5", "--export-json", json, "--", "sh", "-c",
                         "echo a >> " + log + "; [ $(grep -c a " + log + ") -lt 3 ] || kill -INT $PPID"});
  EXPECT_EQ(cut.status, 128 + SIGINT) << cut.err;
  const auto j = nlohmann::json::parse(read_file(json), nullptr, false);
  ASSERT_TRUE(j.is_object()) << read_file(json);
  EXPECT_EQ(j.value("velk_incomplete", ""), "interrupted by SIGINT");
  EXPECT_EQ(j["results"][0]["times"].size(), 2U);
  const auto compared = velk({"time", "-r", "20", "--compare-baseline", json, "true"});
  EXPECT_EQ(compared.status, 125);
  EXPECT_NE(compared.err.find("velk: cannot read the baseline '" + json +
                              "': its series is incomplete (interrupted by SIGINT)\n"),
            std::string::npos)
      << compared.err;
  // A whole series carries no mark.
  ASSERT_EQ(velk({"time", "-r", "2", "--export-json", json, "true"}).status, 0);
  EXPECT_FALSE(nlohmann::json::parse(read_file(json)).contains("velk_incomplete"));
}

TEST_F(TimeKeepTest, TheReportIsLostOnlyWithTheStreamItGoesTo) {
  // The report goes to standard output; to standard error when a file
  // velk writes is standard output.  Lost where it goes: a failure (125);
  // the other stream's messages lost: not the result's.  A closed stream
  // takes no file's place.
  struct Case {
    std::string redirect;
    std::vector<std::string> args;
    int status;
    std::string out_start, err_start;
  };
  const std::string csv = at("e.csv");
  const Case cases[] = {
      {"", {}, 0, "2 runs\n", "velk: warning: only 2 runs"},
      {">/dev/full", {}, 125, "", "velk: cannot write the report to standard output: No space left on device\n"},
      {">&-", {}, 125, "", "velk: cannot write the report to standard output: it is closed\n"},
      {"2>/dev/full", {}, 0, "2 runs\n", ""},
      {"2>&-", {}, 0, "2 runs\n", ""},
      {"", {"--export-json", "/dev/stdout"}, 0, "{\n  \"results\": [", "2 runs\n"},
      {"2>/dev/full", {"--export-json", "/dev/stdout"}, 125, "{\n  \"results\": [", ""},
      {"2>&-", {"--export-velk-json", "/dev/stdout"}, 125, "{\"command\":", ""},
      {">/dev/null", {"--export-json", "/dev/null"}, 0, "", "velk: warning: only 2 runs"},
      // Standard output the very file an export replaces.
      {">\"$0/e.csv\"", {}, 0, "", "2 runs\n"},
      // A file named by the stream that was closed: refused before any run.
      {">&-", {"--export-json", "/dev/stdout"}, 125, "",
       "velk: cannot open '/dev/stdout': the stream it names was closed when velk started\n"},
      {">&-", {"--export-json", "/proc/self/fd/./1"}, 125, "",
       "velk: cannot open '/proc/self/fd/./1': the stream it names was closed when velk started\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.redirect + " " + testing::PrintToString(c.args));
    fs::remove(csv);
    std::vector<std::string> args{"time", "-r", "2", "--export-csv", csv};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("true");
    const auto o = script("\"$@\" " + c.redirect + "; echo $? > \"$0/status\"", args);
    EXPECT_EQ(read_file(at("status")), std::to_string(c.status) + "\n") << o.err;
    EXPECT_TRUE(o.out.starts_with(c.out_start)) << o.out;
    EXPECT_EQ(o.out.empty(), c.out_start.empty()) << o.out;
    EXPECT_TRUE(o.err.starts_with(c.err_start)) << o.err;
    EXPECT_EQ(o.err.empty(), c.err_start.empty()) << o.err;
    // The export is whole, with no message in it (or, refused, not there).
    if (c.status == 125 && c.out_start.empty() && c.err_start.find("cannot open") != std::string::npos) {
      EXPECT_FALSE(fs::exists(csv));
      continue;
    }
    EXPECT_TRUE(read_file(csv).starts_with("command,runs,")) << read_file(csv);
    EXPECT_EQ(read_file(csv).find("velk"), std::string::npos) << read_file(csv);
  }
}

TEST_F(TimeKeepTest, ASignalEndsTheWaitForAReaderOfTheReportThatDoesNotRead) {
  // Standard output a FIFO whose reader (the script itself) never reads;
  // the report of 300 commands is more than it holds.  Once every run is
  // done, SIGTERM: velk ends (143), the report lost and said to be.
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
  const auto o = script(
      "exec 3<>\"$0/fifo\"; \"$@\" >\"$0/fifo\" & v=$!; (sleep 10; kill -s KILL $v) >/dev/null 2>&1 & k=$!; "
      "i=0; while [ \"$(cat \"$0/log\" 2>/dev/null | wc -l)\" -lt 300 ] && [ $i -lt 800 ]; do sleep 0.01; i=$((i+1)); done; "
      "sleep 0.3; kill -s TERM $v; wait $v; s=$?; kill $k 2>/dev/null; exit $s",
      {"time", "-r", "1", "--parameter-scan", "n", "1", "300", "--", "sh", "-c", "echo {n} >> \"$0/log\"", dir_});
  EXPECT_EQ(o.shell_status(), 128 + SIGTERM) << o.err;
  EXPECT_NE(o.err.find("velk: cannot write the report to standard output: its reader did not take it before SIGTERM\n"),
            std::string::npos)
      << o.err;
}

TEST_F(TimeKeepTest, FilesThatAreNotRegularAreWrittenInPlace) {
  // A symbolic link to no file yet: the file it names is made, the link stays.
  fs::create_symlink("target.csv", at("link.csv"));
  ASSERT_EQ(velk({"time", "-r", "2", "--export-csv", at("link.csv"), "true"}).status, 0);
  EXPECT_TRUE(fs::is_symlink(at("link.csv")));
  EXPECT_NE(read_file(at("target.csv")).find("true"), std::string::npos);
  // A FIFO with its reader: written through, never replaced.
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
  const auto o = script("cat \"$0/fifo\" > \"$0/read\" & \"$@\"; s=$?; wait; exit $s",
                        {"time", "-r", "2", "-o", at("fifo"), "true"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(fs::is_fifo(at("fifo")));
  EXPECT_NE(read_file(at("read")).find("2 runs"), std::string::npos) << read_file(at("read"));
  EXPECT_EQ(hidden(), std::vector<std::string>{});
}

TEST_F(TimeKeepTest, TimeoutSendsSigtermThenSigkillAGraceAfterIt) {
  // The command outlives SIGTERM (its trap only notes it): SIGKILL comes
  // the grace period (2 s) after the SIGTERM, not after the run's start.
  const std::string log = at("log");
  const auto start = std::chrono::steady_clock::now();
  const auto o = velk({"time", "-r", "1", "--timeout", "400ms", "--", "sh", "-c",
                       "trap 'echo term >> " + log + "' TERM; while :; do sleep 0.05; done"});
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(o.status, 124) << o.err;
  EXPECT_NE(read_file(log).find("term"), std::string::npos);
  EXPECT_GT(took, std::chrono::milliseconds{2300});
  EXPECT_LT(took, std::chrono::seconds{5});
}

}  // namespace

namespace {

TEST_F(TimeKeepTest, ABaselineHoldsItsSessionsAndWhereTheyWereTaken) {
  const std::string baseline = at("b.json");
  const auto sessions = [&] {
    const auto j = nlohmann::json::parse(read_file(baseline), nullptr, false);
    return j.is_object() && j.contains("sessions") ? j["sessions"] : nlohmann::json::array();
  };
  for (std::size_t n = 1; n <= 12; ++n) {
    ASSERT_EQ(velk({"time", "-r", "3", "--save-baseline", baseline, "true"}).status, 0);
    EXPECT_EQ(sessions().size(), std::min<std::size_t>(n, 10)) << n;
  }
  const auto last = sessions().back();
  EXPECT_GT(last["medians"]["true"].get<std::uint64_t>(), 0U);
  const auto& p = last["provenance"];
  for (const char* key : {"taken", "host", "cpu", "cpus", "kernel", "load_start", "load_end", "velk", "commands"}) {
    EXPECT_TRUE(p.contains(key)) << key;
  }
  EXPECT_EQ(p["commands"]["true"]["executable"].get<std::string>().substr(0, 1), "/");
  EXPECT_EQ(p["commands"]["true"]["fnv1a64"].get<std::string>().size(), 16U);
  // Compared: the spread is the sessions', and what differs is said first.
  auto j = nlohmann::json::parse(read_file(baseline));
  j["sessions"].back()["provenance"]["host"] = "elsewhere";
  std::ofstream{baseline} << j.dump();
  const auto compared = velk({"time", "-r", "20", "--compare-baseline", baseline, "true"});
  EXPECT_NE(compared.out.find("; taken with another host: "), std::string::npos) << compared.out;
  EXPECT_NE(compared.out.find(", the baseline's \"elsewhere\""), std::string::npos) << compared.out;
  EXPECT_NE(compared.out.find(" 10 sessions"), std::string::npos) << compared.out;
  // Other commands: the baseline starts anew, and says so.
  const auto other = velk({"time", "-r", "3", "--save-baseline", baseline, "sleep", "0.001"});
  EXPECT_EQ(other.status, 0) << other.err;
  EXPECT_NE(other.err.find("velk: note: '" + baseline + "': the baseline it replaces holds other commands: it starts "
                           "anew with this session\n"),
            std::string::npos)
      << other.err;
  EXPECT_EQ(sessions().size(), 1U);
}

// Saves onto one baseline at once (CI jobs sharing a folder, a developer's
// beside a script's) each add their session: none replaces a file another
// has just written without reading it.
TEST_F(TimeKeepTest, SavesAtOnceEachAddTheirSession) {
  const std::string baseline = at("b.json");
  ASSERT_EQ(velk({"time", "-r", "3", "--save-baseline", baseline, "true"}).status, 0);
  const auto saved = script("for i in 1 2 3 4 5 6; do \"$@\" >/dev/null 2>&1 & done; wait",
                            {"time", "-r", "5", "--save-baseline", baseline, "true"});
  ASSERT_EQ(saved.status, 0) << saved.err;
  const auto j = nlohmann::json::parse(read_file(baseline), nullptr, false);
  ASSERT_TRUE(j.is_object() && j.contains("sessions")) << read_file(baseline);
  EXPECT_EQ(j["sessions"].size(), 7U);
  EXPECT_TRUE(hidden().empty());
}

}  // namespace

namespace {

using TimeMetricTest = TimeKeepTest;

TEST_F(TimeMetricTest, InstructionsAreCountedAndSayHow) {
  if (velk_test::run({.argv = {"/bin/sh", "-c", "command -v valgrind"}}).status != 0) {
    GTEST_SKIP() << "no valgrind, and this kernel may offer no counter";
  }
  const std::string baseline = at("b.json");
  const auto o = velk({"time", "-r", "4", "--metric", "instructions", "-n", "job", "--save-baseline", baseline, "--",
                       "sh", "-c", "ls /"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.err.find("velk: note: instructions counted by "), std::string::npos) << o.err;
  EXPECT_TRUE(std::regex_search(o.out, std::regex{"\ninstr   min [1-9][0-9]+  median [1-9][0-9]+  max [1-9][0-9]+  \\("}))
      << o.out;
  const auto j = nlohmann::json::parse(read_file(baseline));
  EXPECT_EQ(j["metric"], "instructions");
  EXPECT_EQ(j["results"][0]["metric_values"].size(), 4U);
  // The same command: no difference; twice its work: a regression.
  const auto same = velk({"time", "-r", "4", "--metric", "instructions", "-n", "job", "--compare-baseline", baseline,
                          "--", "sh", "-c", "ls /"});
  EXPECT_EQ(same.status, 0) << same.err;
  EXPECT_NE(same.out.find("'job': no significant difference"), std::string::npos) << same.out;
  const auto twice = velk({"time", "-r", "4", "--metric", "instructions", "-n", "job", "--compare-baseline", baseline,
                           "--", "sh", "-c", "ls /; ls /"});
  EXPECT_EQ(twice.status, 3) << twice.err;
  // Counted another way, or another metric: refused before any run.
  const auto real = velk({"time", "-r", "4", "-n", "job", "--compare-baseline", baseline, "--", "sh", "-c",
                          "echo ran >> " + at("ran")});
  EXPECT_EQ(real.status, 125);
  EXPECT_NE(real.err.find("': it holds instructions counted by "), std::string::npos) << real.err;
  EXPECT_NE(real.err.find(", this series real counted by clock\n"), std::string::npos) << real.err;
  EXPECT_FALSE(fs::exists(at("ran")));
}

TEST_F(TimeMetricTest, CpuIsTheProcessTreesUserAndSystemTime) {
  // A run that sleeps uses next to no CPU time; one that spins in a child
  // uses about all of it: the tree's time, not the leader's alone.
  const std::string baseline = at("b.json");
  const auto spin = velk({"time", "-r", "4", "--metric", "cpu", "--export-velk-json", at("r.json"), "--save-baseline",
                          baseline, "--", "sh", "-c", "i=0; while [ $i -lt 20000 ]; do i=$((i+1)); done"});
  ASSERT_EQ(spin.status, 0) << spin.err;
  const auto j = nlohmann::json::parse(read_file(baseline));
  EXPECT_EQ(j["metric"], "cpu");
  EXPECT_EQ(j["method"], "wait4");
  const auto& r = j["results"][0];
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(r["metric_values"][i].get<std::uint64_t>(),
              r["user"]["times"][i].get<std::uint64_t>() + r["sys"]["times"][i].get<std::uint64_t>());
  }
}

}  // namespace

namespace {

using TimeGateTest = TimeKeepTest;

TEST_F(TimeGateTest, TheReferenceRunsInTurnsAndGates) {
  const std::string log = at("log");
  struct Case {
    std::vector<std::string> command;
    int status;
    std::string says;
  };
  const Case cases[] = {
      {{"sleep", "0.1"}, 3, "'sleep 0.1': slower, "},
      {{"sleep", "0.01"}, 0, "'sleep 0.01': "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    std::vector<std::string> args{"time", "-r", "6", "--threshold", "50%", "--reference", "sleep 0.0100",
                                  "--prepare", "echo p >> " + log, "--export-html", at("r.html"), "--"};
    args.insert(args.end(), c.command.begin(), c.command.end());
    const auto o = velk(args);
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_NE(o.out.find("against the reference 'sleep 0.0100', run in turns with them (threshold 50%: exit 3 when"),
              std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("\n  " + c.says), std::string::npos) << o.out;
    EXPECT_NE(o.out.find(" times the time of the reference 'sleep 0.0100' (6 runs against 6;"), std::string::npos)
        << o.out;
    // The page opens with the gate's outcome.
    const std::string page = read_file(at("r.html"));
    const std::string gate = c.status == 3 ? "<p class=\"gate regression\"><strong>Regression: &#39;sleep 0.1&#39; slower than "
                                             "the reference allows (exit 3)</strong></p>"
                                           : "<p class=\"gate pass\"><strong>Pass: no command is slower than the "
                                             "reference allows</strong></p>";
    EXPECT_NE(page.find("<h1>velk time</h1>\n" + gate), std::string::npos) << page.substr(0, 3000);
  }
  EXPECT_EQ(read_file(log).size(), 2 * 12 * 2U);  // a --prepare before each run of both
  // Not both gates at once, and a threshold asks for one.
  EXPECT_EQ(velk({"time", "--reference", "true", "--compare-baseline", at("b.json"), "true"}).status, 2);
  const auto stray = velk({"time", "-r", "2", "--threshold", "9%", "true"});
  EXPECT_EQ(stray.status, 2);
  EXPECT_NE(stray.err.find("--threshold needs --compare-baseline or --reference"), std::string::npos) << stray.err;
}

}  // namespace

namespace {

TEST_F(TimeGateTest, InputConcludeAndAffinity) {
  std::ofstream{at("in.txt")} << "one\ntwo\nthree\n";
  const auto o = velk({"time", "-r", "3", "--input", at("in.txt"), "--output", at("out.txt"), "--conclude",
                       "echo c >> " + at("log"), "--affinity", "0", "--", "sh", "-c",
                       "wc -l; grep Cpus_allowed_list /proc/self/status"});
  ASSERT_EQ(o.status, 0) << o.err;
  // The last run's output: every run reads the whole input, pinned to CPU 0.
  EXPECT_TRUE(std::regex_search(read_file(at("out.txt")), std::regex{"^3\nCpus_allowed_list:\t0\n$"}))
      << read_file(at("out.txt"));
  EXPECT_EQ(read_file(at("log")), "c\nc\nc\n");
  // A --conclude that fails stops the series with its status; the run it
  // followed counts.
  const auto failed = velk({"time", "-r", "3", "--conclude", "exit 7", "true"});
  EXPECT_EQ(failed.status, 7);
  EXPECT_NE(failed.err.find("velk: --conclude of 'true' failed: exit status 7\n"), std::string::npos) << failed.err;
  EXPECT_NE(failed.out.find("1 of 3 runs"), std::string::npos) << failed.out;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Case refused[] = {
      {{"--affinity", "3-1"}, 2, "velk: --affinity 3-1: not a list of CPUs such as 0-3,6 (a range from the lower)\n"},
      {{"--affinity", "0,"}, 2, "velk: --affinity 0,: not a list of CPUs such as 0-3,6 (each below "},
      {{"--input", at("none")}, 125, "velk: cannot read the input '" + at("none") + "': No such file or directory\n"},
      {{"--input", at("in.txt"), "--export-csv", at("in.txt")}, 2,
       "velk: '" + at("in.txt") + "' is given to both --export-csv and --input: it would be overwritten\n"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> args{"time", "-r", "2"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("true");
    const auto r = velk(args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

}  // namespace

namespace {

TEST_F(TimeMetricTest, CountsOfAVelkGoneAreRemoved) {
  if (velk_test::run({.argv = {"/bin/sh", "-c", "command -v valgrind"}}).status != 0) GTEST_SKIP() << "no valgrind";
  const std::string stale = at("velk-instructions-2147483646-abcdef");
  fs::create_directory(stale);
  std::ofstream{stale + "/run.123"} << "summary: 5\n";
  velk_test::Command c{.argv = {velk_test::build::velk_binary, "time", "-r", "1", "--metric", "instructions", "true"},
                       .env = {"TMPDIR=" + dir_}};
  const auto o = velk_test::run(c);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_FALSE(fs::exists(stale));
  // Its own directory goes with it.
  for (const auto& e : fs::directory_iterator{dir_}) {
    EXPECT_FALSE(e.path().filename().string().starts_with("velk-instructions")) << e.path();
  }
}

}  // namespace
