// The endpoint's registrations and how a scrape is answered from them,
// apart from the HTTP server that carries the answer.
#pragma once

#include <velk/metrics_http.hpp>

#include <mutex>
#include <string_view>

namespace velk::metrics::http_detail {

enum class Format { text, openmetrics, protobuf };

// The format an Accept header prefers among the three, by its q values (an
// earlier one on a tie); text when it names none of them.  A format
// parameter (text, openmetrics, protobuf) decides instead when given.
[[nodiscard]] Format negotiate(std::string_view accept, std::string_view format);

}  // namespace velk::metrics::http_detail
