// The endpoint's state: its registrations, and the server and its thread.
#pragma once

#include "endpoint_state.hpp"

#include <httplib.h>

#include <thread>

namespace velk::metrics {

struct Endpoint::State {
  struct Entry {
    std::vector<Label> labels;
    std::optional<std::int64_t> created_unix_ns;
    Recorder* recorder = nullptr;
    std::function<Histogram()> source;
  };
  struct Family_state {
    std::string name;
    std::string help;
    std::vector<Span> fixed_bounds;  // given at registration; empty: grown
    std::vector<Span> grown_bounds;  // every default bound served so far
    int max_schema = 8;
    std::vector<Entry> entries;
  };

  void add(const Registration& r, Recorder* recorder, std::function<Histogram()> source);
  Answer scrape(http_detail::Format format);

  Options options;
  std::mutex mutex;  // the registrations, and one scrape at a time
  std::vector<Family_state> families;

  std::mutex control;  // start and stop
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
};

}  // namespace velk::metrics
