// The histogram decoder on any input: it decodes or refuses with a reason,
// within its limits, and whatever it decodes encodes and decodes again to
// the same counts.
#include <velk/histogram_io.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "fuzz_input.hpp"

using velk_fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velk::histogram_io::Decode_limits limits;
  limits.max_counts = std::size_t{1} << 20;
  limits.max_encoded_bytes = std::size_t{4} << 20;
  const std::span<const std::uint8_t> bytes{data, size};
  for (const auto& d : {velk::histogram_io::decode(bytes, limits),
                        velk::histogram_io::from_base64({reinterpret_cast<const char*>(data), size}, limits)}) {
    check(d.histogram.has_value() == d.error.empty());
    if (!d) continue;
    const velk::Histogram& h = *d.histogram;
    check(h.counts().size() <= limits.max_counts);
    const auto again = velk::histogram_io::decode(velk::histogram_io::encode_compressed(h), limits);
    check(again.histogram.has_value());
    check(again.histogram->total_count() == h.total_count());
    check(std::ranges::equal(again.histogram->counts(), h.counts()));
    check(h.value_at_percentile(100) >= h.value_at_percentile(50));
  }
  return 0;
}
