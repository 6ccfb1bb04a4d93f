// What the span targets share: reading the input, and stopping at a broken
// property.
#pragma once

#include <velk/velk.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace velk_fuzz {

// A broken property stops the run; libFuzzer keeps the input that broke it.
inline void check(bool ok) {
  if (!ok) std::abort();
}

// The span whose count is the input's first 8 bytes, in the machine's byte
// order; none for a shorter input, which the target passes over.
inline std::optional<velk::Span> leading_span(const std::uint8_t* data, std::size_t size) {
  if (size < sizeof(std::uint64_t)) return std::nullopt;
  std::uint64_t ns = 0;
  std::memcpy(&ns, data, sizeof ns);
  return velk::Span::of_uint64_ns(ns);
}

}  // namespace velk_fuzz
