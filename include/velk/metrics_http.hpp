// velk/metrics_http.hpp: a /metrics endpoint for programs without an HTTP
// server of their own.
//
// Library velk::metrics_http (libvelk_metrics_http), on Debian's
// cpp-httplib; the exposition itself is velk::metrics (velk/metrics.hpp).
//
//   velk::Recorder recorder;
//   velk::metrics::Endpoint metrics;                  // 127.0.0.1, a free port
//   metrics.add({.name = "app_request_seconds", .help = "Time to answer"}, recorder);
//   const int port = metrics.start();                 // serving on its own thread
//   ...                                               // threads record
//   metrics.stop();                                   // or at destruction
//
// A scrape answers every registered histogram, those of one name as one
// family: Prometheus's protobuf exposition (native and classic buckets) to a
// scraper whose Accept header asks for it, as Prometheus does with native
// histograms enabled; OpenMetrics text to one that asks for that; the text
// exposition 0.0.4 otherwise.  "?format=text", "openmetrics" or "protobuf"
// chooses, whatever the header says (for a scrape job's params).
//
// A recorder is read with Recorder::total, so what is served never goes
// back, however often the program reads intervals for its own log.  A
// histogram is read through a function the program gives, which returns a
// copy taken under whatever lock guards it.
//
// One background thread, started by start() and ended by stop(): it accepts
// and answers one connection at a time, closing each after one request, and
// waits at most Options::read_timeout (a second unless told) for a request
// to begin and for each read of it, so that a client that connects and sends nothing holds
// the other scrapes up no longer than that: a scraper sends its request as
// it connects.  A client
// that trickles its request a byte at a time can hold it longer: serve it
// where only the scrapers reach it (127.0.0.1, the default, or a network
// of their own).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <velk/histogram.hpp>
#include <velk/metrics.hpp>
#include <velk/metrics_http_export.h>

namespace velk::metrics {

// What a registered histogram is called.
struct Registration {
  std::string name{};  // the family's name: "app_request_seconds"
  std::string help{};
  std::vector<Label> labels{};
  // The classic buckets' bounds; empty: the family's default (see
  // family_bounds), which grows with the range recorded and never loses a
  // bound.  The first registration of a name that gives bounds sets them
  // for the family.
  std::vector<Span> bounds{};
  // When counting began, nanoseconds since the Unix epoch (OpenMetrics's
  // _created); left out when not given.
  std::optional<std::int64_t> created_unix_ns{};
  // The finest native schema to expose (Family::max_schema); the first
  // registration of a name sets it for the family.
  int max_schema = 8;
};

class VELK_METRICS_HTTP_EXPORT Endpoint {
 public:
  struct Options {
    std::string address = "127.0.0.1";  // another only when told: what it serves is anyone's who can reach it
    int port = 0;                        // 0: a free port, which start() answers
    std::string path = "/metrics";
    // How long a connection may wait for its request to begin, and each
    // read of it (whole seconds, at least one; writes wait five seconds).
    std::chrono::seconds read_timeout{1};
  };
  Endpoint();
  explicit Endpoint(Options options);
  ~Endpoint();  // stops
  Endpoint(const Endpoint&) = delete;
  Endpoint& operator=(const Endpoint&) = delete;

  // Registers what a scrape serves, before or after start.  Throws
  // std::invalid_argument with the reason when the name or labels are
  // refused (check_metric_name, check_labels), when a name already
  // registered gets other help, or when the same name and labels are
  // registered twice.  The recorder must outlive the endpoint.
  void add(const Registration& r, Recorder& recorder);
  void add(const Registration& r, std::function<Histogram()> histogram);

  // Binds and starts serving on its thread; answers the port.  Throws
  // std::runtime_error saying why when it cannot listen, or when started
  // already.
  int start();
  // Stops serving and waits for the thread to end; nothing when not
  // started.  A scrape being answered is finished first, and a connection
  // that has sent nothing yet is given its read timeout.
  void stop();
  [[nodiscard]] bool running() const noexcept;

  // The exposition a scrape with this Accept header and format parameter
  // would get: its body and content type.  For tests and for programs that
  // serve /metrics from an HTTP server of their own.
  struct Answer {
    std::string body;
    std::string content_type;
  };
  [[nodiscard]] Answer scrape(std::string_view accept, std::string_view format = {}) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace velk::metrics
