// The /metrics endpoint: what a scrape answers for each Accept header, what
// is registered and refused, that what it serves never goes back, and its
// one thread, its address and its stop.
#include <velk/metrics_http.hpp>

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace endpoint_test {

using velk::Histogram;
using velk::Recorder;
using velk::Span;
using namespace velk::metrics;

// Linux keeps one directory per thread under /proc/self/task. The names that begin with a dot are
// the directory itself and its parent. The result is 0 if the directory cannot be opened.
int threads_now() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (const dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

// Calls scrape directly, with no server running, so that the choice of format is tested apart from
// HTTP.
TEST(MetricsEndpoint, AnswersTheFormatTheScraperAsksFor) {
  Recorder r;
  r.writer().record(Span{1500});
  Endpoint e;
  e.add({.name = "job_seconds", .help = "Jobs"}, r);
  struct Case {
    std::string_view accept;
    std::string_view format;
    std::string_view type;
  };
  // Offers three formats with falling weights, 0.7, 0.5 and 0.3, so the protobuf must win when no
  // format is named.
  const std::string_view prometheus_2_42 =
      "application/vnd.google.protobuf;proto=io.prometheus.client.MetricFamily;encoding=delimited;q=0.7,"
      "application/openmetrics-text;version=1.0.0;q=0.5,text/plain;version=0.0.4;q=0.3";
  // The highest weight decides, not the order: text at 0.9 beats OpenMetrics at 0.5. A weight of 0
  // rules a format out. An unsupported version, an unknown type, a bare wildcard or an empty
  // header falls back to the Prometheus text. A format given by name overrides the header.
  const Case cases[] = {
      {prometheus_2_42, "", prometheus_protobuf_type},
      {"application/openmetrics-text;version=1.0.0,application/openmetrics-text;version=0.0.1;q=0.75,"
       "text/plain;version=0.0.4;q=0.5,*/*;q=0.1",
       "", openmetrics_text_type},
      {"text/plain;version=0.0.4;q=0.9, application/openmetrics-text; version=1.0.0; q=0.5", "",
       prometheus_text_type},
      {"application/vnd.google.protobuf;proto=io.prometheus.client.MetricFamily;encoding=text", "",
       prometheus_text_type},  // not the delimited encoding
      {"application/openmetrics-text;version=2.0.0", "", prometheus_text_type},
      {"application/json", "", prometheus_text_type},
      {"", "", prometheus_text_type},
      {"*/*", "", prometheus_text_type},
      {"application/vnd.google.protobuf;proto=io.prometheus.client.MetricFamily;encoding=delimited;q=0", "",
       prometheus_text_type},
      {prometheus_2_42, "text", prometheus_text_type},
      {"", "openmetrics", openmetrics_text_type},
      {"", "protobuf", prometheus_protobuf_type},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string{c.accept} + " format=" + std::string{c.format});
    const Endpoint::Answer a = e.scrape(c.accept, c.format);
    EXPECT_EQ(a.content_type, c.type);
    // OpenMetrics requires this closing line, which tells a reader that the body was not cut
    // short.
    if (c.type == openmetrics_text_type) {
      EXPECT_TRUE(a.body.ends_with("# EOF\n")) << a.body;
    }
    if (c.type == prometheus_text_type) {
      EXPECT_NE(a.body.find("job_seconds_count 1\n"), std::string::npos) << a.body;
    }
  }
}

TEST(MetricsEndpoint, RegistrationsRefusedWithTheReason) {
  Recorder r;
  Endpoint e;
  // Registered first so that the cases below which reuse its name have something to clash with.
  e.add({.name = "a_seconds", .help = "A", .labels = {{"x", "1"}}}, r);
  struct Case {
    Registration reg;
    std::string_view reason;
  };
  // Each reason is a part of the message. The positions count from zero, so the '-' of "bad-name"
  // is at 3. Reusing a name is not an error in itself: the help must match and the labels must
  // differ.
  const Case cases[] = {
      {{.name = "bad-name"}, "'-' at 3"},
      {{.name = "b", .labels = {{"le", "1"}}}, "the buckets' own"},
      {{.name = "a_seconds", .help = "Other", .labels = {{"x", "2"}}}, "other help"},
      {{.name = "a_seconds", .help = "A", .labels = {{"x", "1"}}}, "with these labels"},
      {{.name = "c", .bounds = {Span{5}, Span{1}}}, "ascending"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reg.name);
    try {
      e.add(c.reg, r);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& x) {
      EXPECT_NE(std::string{x.what()}.find(c.reason), std::string::npos) << x.what();
    }
  }
  // An empty function is refused at registration, before a scrape could try to call it.
  EXPECT_THROW(e.add({.name = "d"}, std::function<Histogram()>{}), std::invalid_argument);
  // The same labels were refused above for their different help. That they are accepted now shows
  // the refused registration left nothing behind.
  e.add({.name = "a_seconds", .help = "A", .labels = {{"x", "2"}}}, r);
  const std::string body = e.scrape("").body;
  // Both series must share one header, so the first and the last TYPE line are the same line.
  EXPECT_EQ(body.find("# TYPE a_seconds"), body.rfind("# TYPE a_seconds")) << "one family: " << body;
}

TEST(MetricsEndpoint, WhatItServesNeverGoesBack) {
  Recorder r;
  Recorder::Writer w = r.writer();
  w.record(Span{3000});
  Endpoint e;
  e.add({.name = "r_seconds"}, r);
  // A histogram whose range shrinks (the program resets it): its default
  // bounds keep every bound once served.
  Histogram shrinking;
  // 40 ms lies between the 1-2-5 bounds 20 ms and 50 ms, so the default bounds reach up to
  // le="0.05".
  shrinking.record(Span{40'000'000});
  // Captured by reference, so a later scrape sees the histogram as it has become by then.
  e.add({.name = "h_seconds"}, [&] { return shrinking; });
  const std::string first = e.scrape("").body;
  EXPECT_NE(first.find("h_seconds_bucket{le=\"0.05\"} 1"), std::string::npos) << first;
  Histogram ignored;
  // Another reader takes the interval between the scrapes. The served count must still be the
  // total since the start: 1 before and 1 after make the 2 expected below.
  r.interval(ignored);
  w.record(Span{3000});
  r.interval(ignored);
  shrinking.reset();
  // On its own, 10 ns would call for tiny bounds only. The second scrape must add le="0.00000001"
  // and still keep le="0.05", where the cumulative count is 1 because 10 ns lies below it too.
  shrinking.record(Span{10});
  const std::string second = e.scrape("").body;
  EXPECT_NE(second.find("r_seconds_count 2\n"), std::string::npos) << second;
  EXPECT_NE(second.find("h_seconds_bucket{le=\"0.05\"} 1"), std::string::npos) << second;
  EXPECT_NE(second.find("h_seconds_bucket{le=\"0.00000001\"} 1"), std::string::npos) << second;
}

TEST(MetricsEndpoint, ServesOnOneThreadOfItsOwnUntilStopped) {
  Recorder r;
  r.writer().record(Span{1500});
  Endpoint e;
  e.add({.name = "s_seconds", .labels = {{"k", "v"}}}, r);
  EXPECT_FALSE(e.running());
  {
    // A sanitizer's runtime starts a thread of its own with the first one
    // created: let that happen before counting.
    Endpoint warm;
    // The scope ends before the threads are counted, so this endpoint's own thread is not part of
    // the baseline.
    warm.start();
  }
  const int before = threads_now();
  // The returned port is the one to connect to.
  const int port = e.start();
  EXPECT_TRUE(e.running());
  EXPECT_EQ(threads_now(), before + 1);
  // Starting while running is an error and leaves the running server as it was: the requests below
  // are still answered.
  EXPECT_THROW(e.start(), std::runtime_error);

  httplib::Client c{"127.0.0.1", port};
  // Repeated scrapes must give the same answer, since serving a recorder does not use up its
  // counts.
  for (int i = 0; i < 3; ++i) {
    const auto res = c.Get("/metrics", {{"Accept", "application/openmetrics-text; version=1.0.0"}});
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), openmetrics_text_type);
    EXPECT_NE(res->body.find("s_seconds_count{k=\"v\"} 1\n"), std::string::npos) << res->body;
  }
  // The query parameter chooses the format here, with no Accept header set by the test.
  const auto text = c.Get("/metrics?format=text");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->get_header_value("Content-Type"), prometheus_text_type);
  const auto other = c.Get("/other");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 404);

  // Another endpoint on the same port is told why it cannot listen.
  Endpoint again{{.address = "127.0.0.1", .port = port, .path = "/metrics"}};
  try {
    again.start();
    ADD_FAILURE() << "listened twice on one port";
  } catch (const std::runtime_error& x) {
    // The address and the port must be in the message, so that whoever reads it can tell which
    // listener is in the way.
    EXPECT_NE(std::string{x.what()}.find("cannot listen on 127.0.0.1 port " + std::to_string(port)), std::string::npos)
        << x.what();
  }

  e.stop();
  EXPECT_FALSE(e.running());
  // Counted right after stop returns, so stop has to wait for its thread to end and not merely ask
  // it to.
  EXPECT_EQ(threads_now(), before);
  // A fresh client, so that no connection left from before the stop plays a part. The short
  // connection timeout keeps the test quick if nothing answers.
  httplib::Client after{"127.0.0.1", port};
  after.set_connection_timeout(1, 0);
  EXPECT_FALSE(after.Get("/metrics")) << "still answering after stop";
  e.stop();  // twice is nothing
  EXPECT_GT(e.start(), 0) << "started again after a stop";
}

// A client that connects and sends nothing holds the one thread only for
// the endpoint's read timeout: the scrapes behind it are answered soon.
TEST(MetricsEndpoint, AClientThatSendsNothingHoldsOthersUpBriefly) {
  Recorder r;
  r.writer().record(Span{1500});
  Endpoint e;
  e.add({.name = "q_seconds"}, r);
  const int port = e.start();
  // A raw socket, because an HTTP client would send a request as soon as it was used.
  const int idle = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(idle, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Connected before the scrape is sent, so that the idle client is ahead of it in the queue for
  // the one thread.
  ASSERT_EQ(::connect(idle, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
  const auto before = std::chrono::steady_clock::now();
  httplib::Client c{"127.0.0.1", port};
  // Far longer than the time allowed below, so that a slow answer fails on the measured time and
  // not as a client error.
  c.set_read_timeout(30, 0);
  const auto res = c.Get("/metrics");
  const auto waited = std::chrono::steady_clock::now() - before;
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_NE(res->body.find("q_seconds_count 1\n"), std::string::npos) << res->body;
  // The timeout is a second; the rest is room for a loaded machine.
  EXPECT_LT(waited, std::chrono::milliseconds{3500});
  ::close(idle);
  // And a stop with an idle client connected ends as soon.
  const int again = ::socket(AF_INET, SOCK_STREAM, 0);
  // A second silent connection, this time for stop to deal with while it is open.
  ASSERT_EQ(::connect(again, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
  const auto stopping = std::chrono::steady_clock::now();
  e.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::milliseconds{3500});
  ::close(again);
}

// A stop while a scrape is being answered finishes that scrape first.
TEST(MetricsEndpoint, AStopDuringAScrapeFinishesIt) {
  // The histogram function announces that it has been entered and then sleeps, which opens a
  // window of 300 ms in which stop is called. The scraper must still receive the whole answer.
  Histogram h;
  h.record(Span{1000});
  // Atomic because the endpoint's thread sets it while the test's thread polls it.
  std::atomic<bool> reading{false};
  Endpoint e;
  e.add({.name = "slow_seconds"}, [&] {
    // Set before the sleep, or the test's thread would call stop only after the window had passed.
    reading = true;
    std::this_thread::sleep_for(std::chrono::milliseconds{300});
    return h;
  });
  const int port = e.start();
  // Plain variables are enough: the scraper writes them, and the test reads them only after the
  // join.
  int status = 0;
  std::string body, failure;
  std::thread scraper{[&] {
    httplib::Client c{"127.0.0.1", port};
    c.set_read_timeout(30, 0);
    if (const auto res = c.Get("/metrics")) {
      status = res->status;
      body = res->body;
    } else {
      failure = httplib::to_string(res.error());
    }
  }};
  // Bounds the wait, so that a scrape which never arrives fails the test and does not hang it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{20};
  while (!reading && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds{1});
  ASSERT_TRUE(reading) << "the scrape never reached the histogram";
  // Before the join on purpose: joining first would let the scrape finish, and stop would have
  // nothing to wait for.
  e.stop();
  scraper.join();
  EXPECT_EQ(failure, "");
  EXPECT_EQ(status, 200);
  EXPECT_NE(body.find("slow_seconds_count 1\n"), std::string::npos) << body;
  EXPECT_FALSE(e.running());
}

}  // namespace endpoint_test
