// The /metrics endpoint's HTTP side: one server on one thread of its own,
// answering one connection at a time.
#include "endpoint_impl.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include <sys/socket.h>

namespace velk::metrics {

namespace {

// Runs each connection on the listening thread itself, so that the endpoint
// is one thread, not the library's pool of them.
class On_the_listening_thread final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

}  // namespace

Endpoint::Endpoint() : Endpoint(Options{}) {}

Endpoint::Endpoint(Options options) : state_{std::make_unique<State>()} { state_->options = std::move(options); }

Endpoint::~Endpoint() { stop(); }

void Endpoint::add(const Registration& r, Recorder& recorder) { state_->add(r, &recorder, {}); }

void Endpoint::add(const Registration& r, std::function<Histogram()> histogram) {
  if (!histogram) throw std::invalid_argument{r.name + ": no function to read the histogram"};
  state_->add(r, nullptr, std::move(histogram));
}

Endpoint::Answer Endpoint::scrape(std::string_view accept, std::string_view format) const {
  return state_->scrape(http_detail::negotiate(accept, format));
}

int Endpoint::start() {
  const std::lock_guard lock{state_->control};
  if (state_->server) throw std::runtime_error{"the metrics endpoint is started already"};
  auto server = std::make_unique<httplib::Server>();
  server->new_task_queue = [] { return new On_the_listening_thread; };
  server->set_keep_alive_max_count(1);
  // The wait for a request to begin is the keep-alive timeout's, five
  // seconds unless set: one client that connects and sends nothing would
  // hold every other scrape up that long.
  const auto read_s = static_cast<time_t>(std::max<std::chrono::seconds::rep>(1, state_->options.read_timeout.count()));
  server->set_keep_alive_timeout(read_s);
  server->set_read_timeout(read_s, 0);
  server->set_write_timeout(5, 0);
  // A scrape has no body: one sent anyway is not read into memory.
  server->set_payload_max_length(std::size_t{64} << 10);
  // SO_REUSEADDR alone, where the library's default is SO_REUSEPORT: with
  // that, a second program would listen on the same port and take a share
  // of the scrapes, not be told that the port is taken.
  server->set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  State* state = state_.get();
  server->Get(state_->options.path, [state](const httplib::Request& req, httplib::Response& res) {
    const std::string format = req.has_param("format") ? req.get_param_value("format") : std::string{};
    Answer a = state->scrape(http_detail::negotiate(req.get_header_value("Accept"), format));
    res.set_content(std::move(a.body), a.content_type.c_str());
  });
  const Options& o = state_->options;
  errno = 0;
  int port = o.port;
  if (o.port == 0) {
    port = server->bind_to_any_port(o.address);
  } else if (!server->bind_to_port(o.address, o.port)) {
    port = -1;
  }
  if (port < 0) {
    const int e = errno;
    throw std::runtime_error{"cannot listen on " + o.address + " port " + std::to_string(o.port) +
                             (e != 0 ? std::string{": "} + std::strerror(e) : std::string{})};
  }
  httplib::Server* s = server.get();
  state_->thread = std::thread{[s] { s->listen_after_bind(); }};
  // stop() before the loop has begun would not end it: wait for it.
  while (!s->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds{1});
  state_->server = std::move(server);
  return port;
}

void Endpoint::stop() {
  const std::lock_guard lock{state_->control};
  if (!state_->server) return;
  state_->server->stop();
  state_->thread.join();
  state_->server.reset();
}

bool Endpoint::running() const noexcept {
  const std::lock_guard lock{state_->control};
  return state_->server != nullptr;
}

}  // namespace velk::metrics
