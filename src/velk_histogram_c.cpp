// The C entry points over velk::Histogram and velk::Recorder: every
// exception stops here and becomes a NULL or false.
#include <velk/histogram.h>
#include <velk/histogram.hpp>

#include <limits>
#include <new>
#include <stdexcept>
#include <system_error>

// Holds the Histogram by value, so one new and one delete cover the handle and the C++ object
// together. The recorder and writer handles below are built the same way.
struct velk_histogram {
  velk::Histogram h;
};
struct velk_recorder {
  velk::Recorder r;
};
struct velk_recorder_writer {
  velk::Recorder::Writer w;
};

using velk::Span;

namespace {

// Runs make, which allocates and builds a handle, and turns its two expected exceptions into a
// status. The function is noexcept, so if make starts to throw another type, that type needs its
// own handler here or it ends the program through std::terminate.
template <class T, class Make>
T* create(velk_histogram_status* status, Make make) noexcept {
  velk_histogram_status why = VELK_HISTOGRAM_OK;
  T* made = nullptr;
  try {
    // If the construction throws, the assignment never happens and made stays null; the language
    // frees the storage that new had obtained.
    made = make();
  } catch (const std::invalid_argument&) {
    why = VELK_HISTOGRAM_BAD_LAYOUT;
  } catch (const std::bad_alloc&) {
    why = VELK_HISTOGRAM_NO_MEMORY;
  }
  // Written on success too, so a caller's old status never survives the call. A null status means
  // that the caller does not want the reason.
  if (status != nullptr) *status = why;
  return made;
}

}  // namespace

velk_histogram* velk_histogram_create(uint64_t lowest_ns, uint64_t highest_ns, int significant_digits,
                                      velk_histogram_status* status) noexcept {
  return create<velk_histogram>(status, [&] {
    return new velk_histogram{velk::Histogram{Span{lowest_ns}, Span{highest_ns}, significant_digits}};
  });
}

// Drops the reason for a failure: a null return may be a bad layout or a lack of memory.
// velk_histogram_layout_error can tell the two apart.
velk_histogram* velk_histogram_new(uint64_t lowest_ns, uint64_t highest_ns, int significant_digits) noexcept {
  return velk_histogram_create(lowest_ns, highest_ns, significant_digits, nullptr);
}

// The result is inverted: null means that the layout is accepted, and text says why it is not. No
// histogram is built for the check.
const char* velk_histogram_layout_error(uint64_t lowest_ns, uint64_t highest_ns, int significant_digits) noexcept {
  const char* why = nullptr;
  return velk::histogram_layout(lowest_ns, highest_ns, significant_digits, &why) ? nullptr : why;
}

velk_histogram* velk_histogram_new_like(const velk_histogram* h) noexcept {
  if (h == nullptr) return nullptr;
  try {
    // Copying takes the layout along with the counts, and the reset then clears the readings. This
    // needs no layout arguments, so no bad-layout case is handled.
    auto* copy = new velk_histogram{h->h};
    copy->h.reset();
    return copy;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void velk_histogram_free(velk_histogram* h) noexcept { delete h; }

// A null handle gives false, the same answer as a reading that the histogram refuses.
bool velk_histogram_record(velk_histogram* h, uint64_t ns) noexcept { return h != nullptr && h->h.record(Span{ns}); }
bool velk_histogram_record_count(velk_histogram* h, uint64_t ns, uint64_t count) noexcept {
  return h != nullptr && h->h.record(Span{ns}, count);
}
bool velk_histogram_record_corrected(velk_histogram* h, uint64_t ns, uint64_t expected_interval_ns) noexcept {
  return h != nullptr && h->h.record_corrected(Span{ns}, Span{expected_interval_ns});
}
bool velk_histogram_merge(velk_histogram* into, const velk_histogram* from) noexcept {
  return into != nullptr && from != nullptr && into->h.merge(from->h);
}
void velk_histogram_reset(velk_histogram* h) noexcept {
  if (h != nullptr) h->h.reset();
}

uint64_t velk_histogram_total_count(const velk_histogram* h) noexcept { return h == nullptr ? 0 : h->h.total_count(); }
uint64_t velk_histogram_out_of_range_count(const velk_histogram* h) noexcept {
  return h == nullptr ? 0 : h->h.out_of_range_count();
}
uint64_t velk_histogram_overflow_count(const velk_histogram* h) noexcept {
  return h == nullptr ? 0 : h->h.overflow_count();
}
// The return value says whether the sum is exact, not whether it was written: high and low are
// filled in either way, even for a null h, and each may be null if unwanted.
bool velk_histogram_sum(const velk_histogram* h, uint64_t* high, uint64_t* low) noexcept {
  const velk::Span_sum s = h == nullptr ? velk::Span_sum{} : h->h.sum();
  if (high != nullptr) *high = s.high;
  if (low != nullptr) *low = s.low;
  return h != nullptr && h->h.sum_is_exact();
}
// A null h reads as 0 here and in the readings below, which a caller cannot tell from a real 0.
uint64_t velk_histogram_min_ns(const velk_histogram* h) noexcept {
  return h == nullptr ? 0 : Span::to_uint64_ns(h->h.min());
}
uint64_t velk_histogram_max_ns(const velk_histogram* h) noexcept {
  return h == nullptr ? 0 : Span::to_uint64_ns(h->h.max());
}
uint64_t velk_histogram_mean_ns(const velk_histogram* h) noexcept {
  return h == nullptr ? 0 : Span::to_uint64_ns(h->h.mean());
}
uint64_t velk_histogram_stddev_ns(const velk_histogram* h) noexcept {
  return h == nullptr ? 0 : Span::to_uint64_ns(h->h.stddev());
}
uint64_t velk_histogram_value_at_percentile(const velk_histogram* h, double p) noexcept {
  return h == nullptr ? 0 : Span::to_uint64_ns(h->h.value_at_percentile(p));
}
double velk_histogram_percentile_below(const velk_histogram* h, uint64_t ns) noexcept {
  // Null gives NaN rather than 0, since 0 is a percentile a histogram could really report. NaN
  // compares unequal even to itself, so callers must test with isnan.
  return h == nullptr ? std::numeric_limits<double>::quiet_NaN() : h->h.percentile_below(Span{ns});
}

velk_recorder* velk_recorder_create(uint64_t lowest_ns, uint64_t highest_ns, int significant_digits,
                                    velk_histogram_status* status) noexcept {
  return create<velk_recorder>(status, [&] {
    // The recorder is built from a Histogram made with the same three arguments as in
    // velk_histogram_create, so a refused layout reaches create in the same way.
    return new velk_recorder{velk::Recorder{velk::Histogram{Span{lowest_ns}, Span{highest_ns}, significant_digits}}};
  });
}

velk_recorder* velk_recorder_new(uint64_t lowest_ns, uint64_t highest_ns, int significant_digits) noexcept {
  return velk_recorder_create(lowest_ns, highest_ns, significant_digits, nullptr);
}

void velk_recorder_free(velk_recorder* r) noexcept { delete r; }

velk_recorder_writer* velk_recorder_writer_new(velk_recorder* r) noexcept {
  if (r == nullptr) return nullptr;
  try {
    return new velk_recorder_writer{r->r.writer()};
  } catch (const std::bad_alloc&) {
    return nullptr;
  } catch (const std::system_error&) {  // the shard list's lock
    return nullptr;
  }
}

// Deleting the handle also runs the destructor of the Writer inside it. Null is allowed, as in the
// other free functions.
void velk_recorder_writer_free(velk_recorder_writer* w) noexcept { delete w; }

bool velk_recorder_record(velk_recorder_writer* w, uint64_t ns) noexcept { return w != nullptr && w->w.record(Span{ns}); }

// False covers a null argument, a failed allocation and a system_error alike; true means that
// interval returned without throwing.
bool velk_recorder_interval(velk_recorder* r, velk_histogram* into) noexcept {
  if (r == nullptr || into == nullptr) return false;
  try {
    r->r.interval(into->h);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::system_error&) {
    return false;
  }
}
