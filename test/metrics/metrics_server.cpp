// A process that serves /metrics for the Prometheus test: it records a
// distribution of its own from threads into a Recorder, then serves it
// through the endpoint until its standard input closes or it is told to
// stop.  "truth" prints what velk finds for the same values merged.
//
//   velk_metrics_server serve DIST SEED COUNT    prints "port N", serves
//   velk_metrics_server truth DIST:SEED:COUNT... prints count, p99 by the
//                                                histogram and exactly
#include <velk/histogram.hpp>
#include <velk/metrics_http.hpp>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/prctl.h>
#include <unistd.h>

namespace {

// The values, from the standard engine (its sequence is fixed by the
// standard) and this file's own transforms, so that any two runs agree.
std::vector<std::uint64_t> values(const std::string& dist, std::uint64_t seed, std::size_t count) {
  std::mt19937_64 engine{seed};
  const auto uniform = [&] { return (static_cast<double>(engine() >> 11) + 0.5) / 9007199254740992.0; };
  const auto normal = [&] { return std::sqrt(-2 * std::log(uniform())) * std::cos(6.283185307179586 * uniform()); };
  std::vector<std::uint64_t> v;
  v.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    double ns = 0;
    if (dist == "lognormal") {
      ns = 2e6 * std::exp(0.8 * normal());  // median 2 ms
    } else if (dist == "uniform") {
      ns = 1e5 + uniform() * 5e7;  // 100 μs to 50 ms
    } else {
      ns = uniform() < 0.9 ? 1e6 * std::exp(0.2 * normal()) : 8e7 * std::exp(0.3 * normal());  // two modes
    }
    v.push_back(static_cast<std::uint64_t>(ns));
  }
  return v;
}

volatile std::sig_atomic_t stop_now = 0;

int serve(const std::string& dist, std::uint64_t seed, std::size_t count) {
  // Gone with the test that started it, whatever ends the test.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  velk::Recorder recorder;
  const std::vector<std::uint64_t> all = values(dist, seed, count);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < 2; ++t)
    threads.emplace_back([&, t] {
      velk::Recorder::Writer w = recorder.writer();
      for (std::size_t i = t; i < all.size(); i += 2) w.record(velk::Span{all[i]});
    });
  for (auto& t : threads) t.join();
  velk::Histogram ignored;
  recorder.interval(ignored);  // an interval read, as a log writer would: the exposition is unaffected

  velk::metrics::Endpoint endpoint;
  endpoint.add({.name = "app_request_seconds", .help = "Time to answer a request", .labels = {{"dist", dist}}},
               recorder);
  const int port = endpoint.start();
  std::printf("port %d\n", port);
  std::fflush(stdout);
  std::signal(SIGTERM, [](int) { stop_now = 1; });
  char c;
  while (!stop_now && ::read(0, &c, 1) > 0) {
  }
  endpoint.stop();
  return 0;
}

int truth(int argc, char** argv) {
  velk::Histogram merged;
  std::vector<std::uint64_t> every;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    const auto c1 = a.find(':'), c2 = a.rfind(':');
    const auto v = values(a.substr(0, c1), std::stoull(a.substr(c1 + 1, c2 - c1 - 1)), std::stoull(a.substr(c2 + 1)));
    for (const auto x : v) merged.record(velk::Span{x});
    every.insert(every.end(), v.begin(), v.end());
  }
  std::ranges::sort(every);
  const std::uint64_t rank = velk::quantile_rank(0.99, every.size());
  std::printf("count %zu\np99 %.9f\nexact %.9f\n", every.size(),
              static_cast<double>(velk::Span::to_uint64_ns(merged.value_at_percentile(99))) / 1e9,
              static_cast<double>(every[rank - 1]) / 1e9);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "serve" && argc == 5) return serve(argv[2], std::stoull(argv[3]), std::stoull(argv[4]));
  if (what == "truth") return truth(argc, argv);
  std::fprintf(stderr, "usage: velk_metrics_server serve DIST SEED COUNT | truth DIST:SEED:COUNT...\n");
  return 2;
}
