// The C entry points over velk::Histogram and velk::Recorder: every
// exception stops here and becomes a NULL or false.
#include <velk/histogram.h>
#include <velk/histogram.hpp>

#include <new>
#include <stdexcept>
#include <system_error>

// Wraps the C++ histogram and recorder objects in heap-allocated structs that C callers hold by
// pointer. Each handle belongs to the caller and goes back through the free function of its own
// type. The remaining calls unwrap a handle, convert nanosecond counts to Span and back, and
// forward the work. Samples enter a recorder through a writer made from it, and
// velk_recorder_interval passes a caller's histogram to the recorder to receive them. Handles are
// dereferenced without a null test.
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

velk_histogram* velk_histogram_new(uint64_t lowest_ns, uint64_t highest_ns, int significant_digits) noexcept {
  try {
    return new velk_histogram{velk::Histogram{Span{lowest_ns}, Span{highest_ns}, significant_digits}};
  } catch (const std::invalid_argument&) {
    // Null also stands for exhausted memory below, so a C caller cannot tell refused arguments
    // from a failed allocation.
    return nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

velk_histogram* velk_histogram_new_like(const velk_histogram* h) noexcept {
  try {
    // Copying carries over the source's configuration without reading it back field by field; its
    // counts come along too, hence the reset.
    auto* copy = new velk_histogram{h->h};
    copy->h.reset();
    return copy;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Deleting null does nothing, so the result of a failed constructor may be passed in.
void velk_histogram_free(velk_histogram* h) noexcept { delete h; }

// The forwarding calls have no try block: under noexcept, an escaping exception would end the
// process.
bool velk_histogram_record(velk_histogram* h, uint64_t ns) noexcept { return h->h.record(Span{ns}); }
bool velk_histogram_record_count(velk_histogram* h, uint64_t ns, uint64_t count) noexcept {
  return h->h.record(Span{ns}, count);
}
bool velk_histogram_record_corrected(velk_histogram* h, uint64_t ns, uint64_t expected_interval_ns) noexcept {
  return h->h.record_corrected(Span{ns}, Span{expected_interval_ns});
}
void velk_histogram_merge(velk_histogram* into, const velk_histogram* from) noexcept { into->h.merge(from->h); }
void velk_histogram_reset(velk_histogram* h) noexcept { h->h.reset(); }

uint64_t velk_histogram_total_count(const velk_histogram* h) noexcept { return h->h.total_count(); }
uint64_t velk_histogram_out_of_range_count(const velk_histogram* h) noexcept { return h->h.out_of_range_count(); }
uint64_t velk_histogram_min_ns(const velk_histogram* h) noexcept { return Span::to_uint64_ns(h->h.min()); }
uint64_t velk_histogram_max_ns(const velk_histogram* h) noexcept { return Span::to_uint64_ns(h->h.max()); }
uint64_t velk_histogram_mean_ns(const velk_histogram* h) noexcept { return Span::to_uint64_ns(h->h.mean()); }
uint64_t velk_histogram_stddev_ns(const velk_histogram* h) noexcept { return Span::to_uint64_ns(h->h.stddev()); }
uint64_t velk_histogram_value_at_percentile(const velk_histogram* h, double p) noexcept {
  return Span::to_uint64_ns(h->h.value_at_percentile(p));
}
double velk_histogram_percentile_below(const velk_histogram* h, uint64_t ns) noexcept {
  return h->h.percentile_below(Span{ns});
}

velk_recorder* velk_recorder_new(uint64_t lowest_ns, uint64_t highest_ns, int significant_digits) noexcept {
  try {
    return new velk_recorder{velk::Recorder{velk::Histogram{Span{lowest_ns}, Span{highest_ns}, significant_digits}}};
  } catch (const std::invalid_argument&) {
    return nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void velk_recorder_free(velk_recorder* r) noexcept { delete r; }

velk_recorder_writer* velk_recorder_writer_new(velk_recorder* r) noexcept {
  try {
    // If writer() throws, the new-expression releases the storage it took, so neither failure
    // leaks.
    return new velk_recorder_writer{r->r.writer()};
  } catch (const std::bad_alloc&) {
    return nullptr;
  } catch (const std::system_error&) {  // the shard list's lock
    return nullptr;
  }
}

void velk_recorder_writer_free(velk_recorder_writer* w) noexcept { delete w; }

// Takes the writer, not the recorder itself.
bool velk_recorder_record(velk_recorder_writer* w, uint64_t ns) noexcept { return w->w.record(Span{ns}); }

// On false, nothing here restores the destination's earlier contents.
bool velk_recorder_interval(velk_recorder* r, velk_histogram* into) noexcept {
  try {
    r->r.interval(into->h);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::system_error&) {
    return false;
  }
}
