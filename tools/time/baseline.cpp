#include "baseline.hpp"

#include "shown.hpp"
#include "statistics.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace velk_cli {
namespace {

using nlohmann::json;

// A pass over the text that builds nothing and gives up past the depth
// limit, before any tree is built.
class Depth_check : public nlohmann::json_sax<json> {
 public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return deeper(); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return shallower(); }
  bool start_array(std::size_t) override { return deeper(); }
  bool end_array() override { return shallower(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  bool too_deep = false;

 private:
  bool deeper() {
    if (++depth_ > baseline_most_depth) too_deep = true;
    return !too_deep;
  }
  bool shallower() {
    --depth_;
    return true;
  }
  std::size_t depth_ = 0;
};

// A result's times of one kind ("real", "user", "sys"), only to be shown:
// none where any is not a count of nanoseconds below "forever".
std::vector<std::uint64_t> shown_times(const json& result, const char* kind) {
  std::vector<std::uint64_t> out;
  const json& figures = result.value(kind, json{});
  if (!figures.is_object() || !figures.contains("times") || !figures["times"].is_array()) return out;
  for (const json& t : figures["times"]) {
    if (!t.is_number_unsigned() || t.get<std::uint64_t>() == std::numeric_limits<std::uint64_t>::max()) return {};
    out.push_back(t.get<std::uint64_t>());
  }
  return out;
}

}  // namespace

std::optional<std::string> read_bounded(const std::string& path, std::string& error, int wake_fd) {
  // Not blocking: a FIFO's open would wait for a writer, past any signal.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  std::string text;
  char buf[65536];
  for (;;) {
    // A FIFO no writer has opened yet is not readable; one whose writers
    // have gone is (the end of it).
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    if (::poll(fds, wake_fd >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;  // the signal's byte is in wake_fd by now
      error = std::strerror(errno);
      ::close(fd);
      return std::nullopt;
    }
    if (fds[1].revents != 0) {
      error = "a signal came before its writer ended";
      ::close(fd);
      errno = EINTR;
      return std::nullopt;
    }
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) {
      error = std::strerror(errno);
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    if (text.size() + static_cast<std::size_t>(n) > baseline_most_bytes) {
      error = "larger than " + std::to_string(baseline_most_bytes / (1024 * 1024)) + " MiB";
      ::close(fd);
      return std::nullopt;
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

std::optional<std::vector<Baseline_entry>> baseline_of(std::string_view text, std::string& error) {
  Depth_check depth;
  if (!json::sax_parse(text, &depth)) {
    error = depth.too_deep ? "nested deeper than " + std::to_string(baseline_most_depth) + " levels" : "not JSON";
    return std::nullopt;
  }
  const json j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.contains("results") || !j["results"].is_array()) {
    error = "not a report of velk time with its results";
    return std::nullopt;
  }
  // A series cut short is no baseline, in either layout.
  if (j.contains("velk_incomplete") || (j.contains("complete") && j["complete"].is_boolean() && !j["complete"].get<bool>())) {
    error = "its series is incomplete" +
            (j.contains("velk_incomplete") && j["velk_incomplete"].is_string()
                 ? " (" + shown(j["velk_incomplete"].get<std::string>()) + ")"
                 : std::string{});
    return std::nullopt;
  }
  const std::string metric = j.contains("metric") && j["metric"].is_string() ? j["metric"].get<std::string>() : "real";
  const std::string method = j.contains("method") && j["method"].is_string() ? j["method"].get<std::string>() : "clock";
  if (metric != "real" && metric != "cpu" && metric != "instructions") {
    error = "its metric is " + shown(metric) + ", not real, cpu or instructions";
    return std::nullopt;
  }
  std::vector<Baseline_entry> out;
  for (const json& result : j["results"]) {
    if (result.is_object() && !result.contains("name") && result.contains("command") && result.contains("times")) {
      // hyperfine's layout (velk's --export-json): times in seconds.
      Baseline_entry e;
      if (!result["command"].is_string() || !result["times"].is_array()) {
        error = "a result without its command or times";
        return std::nullopt;
      }
      e.name = result["command"].get<std::string>();
      for (const json& t : result["times"]) {
        // Whole nanoseconds from 1 up to ten years: further is no time a
        // series could have taken, and would not round to a count.
        constexpr double most_seconds = 10 * 365.25 * 24 * 3600;
        const double seconds = t.is_number() ? t.get<double>() : -1;
        if (!(seconds > 0 && seconds <= most_seconds)) {
          error = "the result '" + shown(e.name) + "' has a time that is not a number of seconds above 0 and up to " +
                  "ten years: " + shown(t.dump(-1, ' ', false, json::error_handler_t::replace));
          return std::nullopt;
        }
        e.real.push_back(std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::llround(seconds * 1e9))));
      }
      e.real_ns = e.real;
      if (!e.real.empty()) out.push_back(std::move(e));
      continue;
    }
    if (!result.is_object() || !result.contains("name") || !result["name"].is_string() || !result.contains("real")) {
      error = "a result without its name or real times";
      return std::nullopt;
    }
    Baseline_entry e;
    e.name = result["name"].get<std::string>();
    e.real_ns = shown_times(result, "real");
    e.user_ns = shown_times(result, "user");
    e.sys_ns = shown_times(result, "sys");
    if (metric != "real") {
      // Another metric's values, kept beside the result's times.
      const json& values = result.value("metric_values", json{});
      if (!values.is_array()) {
        error = "the result '" + shown(e.name) + "' has no values of its metric (" + shown(metric) + ")";
        return std::nullopt;
      }
      for (const json& v : values) {
        if (!v.is_number_unsigned() || v.get<std::uint64_t>() == 0) {
          error = "the result '" + shown(e.name) + "' has a value of " + shown(metric) + " that is not a count from 1";
          return std::nullopt;
        }
        e.real.push_back(v.get<std::uint64_t>());
      }
      e.metric = metric;
      e.method = method;
      if (!e.real.empty()) out.push_back(std::move(e));
      continue;
    }
    const json& real = result["real"];
    if (real.is_null()) continue;  // a command that never ran
    if (!real.is_object() || !real.contains("times") || !real["times"].is_array()) {
      error = "the result '" + shown(e.name) + "' has no real times";
      return std::nullopt;
    }
    for (const json& t : real["times"]) {
      constexpr std::uint64_t forever = std::numeric_limits<std::uint64_t>::max();
      if (!t.is_number_unsigned() || t.get<std::uint64_t>() == 0 || t.get<std::uint64_t>() == forever) {
        error = "the result '" + shown(e.name) + "' has a time that is not a count of nanoseconds from 1 to " +
                std::to_string(forever - 1) + ": " + shown(t.dump(-1, ' ', false, json::error_handler_t::replace));
        return std::nullopt;
      }
      e.real.push_back(t.get<std::uint64_t>());
    }
    if (!e.real.empty()) out.push_back(std::move(e));
  }
  if (out.empty()) {
    error = "no command with times in it";
    return std::nullopt;
  }
  // The median of each session, for the spread between them.
  if (j.contains("sessions") && j["sessions"].is_array()) {
    for (const json& session : j["sessions"]) {
      if (!session.is_object() || !session.contains("medians") || !session["medians"].is_object()) continue;
      for (Baseline_entry& e : out) {
        const auto it = session["medians"].find(e.name);
        if (it != session["medians"].end() && it->is_number_unsigned() && it->get<std::uint64_t>() > 0) {
          e.sessions.push_back(it->get<std::uint64_t>());
        }
      }
    }
  }
  return out;
}

namespace {

// Each result's name and its real median, from a velk JSON report.
json medians_of(const json& report) {
  json m = json::object();
  if (!report.contains("results") || !report["results"].is_array()) return m;
  for (const json& result : report["results"]) {
    if (!result.is_object() || !result.contains("name") || !result["name"].is_string()) continue;
    const json& real = result.value("real", json{});
    if (real.is_object() && real.contains("median") && real["median"].is_number()) {
      m[result["name"].get<std::string>()] = real["median"].get<std::uint64_t>();
    }
  }
  return m;
}

std::vector<std::string> names_in(const json& medians) {
  std::vector<std::string> out;
  for (const auto& [name, value] : medians.items()) out.push_back(name);
  return out;
}

}  // namespace

std::string with_sessions(const std::string& report, const std::optional<std::string>& old,
                          const json& provenance, const Baseline_metric& metric, std::string& note) {
  json j = json::parse(report, nullptr, false);
  if (!j.is_object()) return report;
  json medians = medians_of(j);
  j["metric"] = metric.metric;
  j["method"] = metric.method;
  if (metric.metric != "real" && j.contains("results") && j["results"].is_array()) {
    medians = json::object();
    for (json& result : j["results"]) {
      if (!result.is_object() || !result.contains("name") || !result["name"].is_string()) continue;
      const std::string name = result["name"].get<std::string>();
      for (const auto& [who, values] : metric.values) {
        if (who != name || values.empty()) continue;
        result["metric_values"] = values;
        medians[name] = median_of(values);
      }
    }
  }
  json sessions = json::array();
  if (old) {
    std::string why;
    const json before = baseline_of(*old, why) ? json::parse(*old, nullptr, false) : json{};
    if (before.is_object()) {
      json earlier = before.contains("sessions") && before["sessions"].is_array()
                         ? before["sessions"]
                         : json::array({{{"provenance", nullptr}, {"medians", medians_of(before)}}});
      const json& last = earlier.empty() ? json{} : earlier.back();
      const bool same_metric =
          before.value("metric", std::string{"real"}) == metric.metric && before.value("method", std::string{"clock"}) == metric.method;
      if (!same_metric) {
        note = "the baseline it replaces counts " + before.value("metric", std::string{"real"}) + " (" +
               before.value("method", std::string{"clock"}) + "): it starts anew with this session";
      } else if (last.is_object() && last.contains("medians") && names_in(last["medians"]) == names_in(medians)) {
        sessions = std::move(earlier);
      } else {
        note = "the baseline it replaces holds other commands: it starts anew with this session";
      }
    }
  }
  sessions.push_back({{"provenance", provenance}, {"medians", medians}});
  while (sessions.size() > baseline_most_sessions) sessions.erase(sessions.begin());
  j["sessions"] = std::move(sessions);
  return j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

json latest_provenance(std::string_view text) {
  const json j = json::parse(text, nullptr, false);
  if (!j.is_object() || !j.contains("sessions") || !j["sessions"].is_array() || j["sessions"].empty()) return nullptr;
  const json& last = j["sessions"].back();
  return last.is_object() ? last.value("provenance", json{}) : json{};
}

}  // namespace velk_cli
