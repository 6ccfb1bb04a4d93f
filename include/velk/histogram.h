/* velk histograms from C (C11 and later) and other languages' FFI: record
 * spans as nanosecond counts, read percentiles.  The C++ types behind them
 * are velk::Histogram and velk::Recorder (velk/histogram.hpp), which say
 * what every operation means; here each is a function on an opaque handle.
 *
 *     velk_histogram* h = velk_histogram_new(1, 3600000000000, 3);
 *     if (!h) return;                        // bad layout, or no memory
 *     velk_histogram_record(h, elapsed_ns);
 *     printf("p99 %" PRIu64 "ns\n", velk_histogram_value_at_percentile(h, 99.0));
 *     velk_histogram_free(h);
 *
 * No function throws, logs or ends the program; a failure is a NULL or
 * false result.  A NULL handle is never followed: a function given one
 * answers false, 0, NaN or NULL as its result type fits, or does nothing.
 * A histogram is for one thread at a time; a recorder takes
 * records from any number of threads, each through its own writer, wait-
 * free, and one reader at a time takes intervals from it. */
#ifndef VELK_HISTOGRAM_H
#define VELK_HISTOGRAM_H

#include <stdint.h>

#include <velk/export.h>

#ifdef __cplusplus
#define VELK_HISTOGRAM_NOEXCEPT noexcept
extern "C" {
#else
#include <stdbool.h>
#define VELK_HISTOGRAM_NOEXCEPT
#endif

typedef struct velk_histogram velk_histogram;
typedef struct velk_recorder velk_recorder;
typedef struct velk_recorder_writer velk_recorder_writer;

/* Why creating a histogram or recorder failed. */
typedef enum velk_histogram_status {
  VELK_HISTOGRAM_OK = 0,
  VELK_HISTOGRAM_BAD_LAYOUT = 1, /* a layout velk::Histogram refuses */
  VELK_HISTOGRAM_NO_MEMORY = 2
} velk_histogram_status;

/* A histogram of spans from 0 to at least highest_ns, telling apart
 * lowest_ns and significant_digits (1 to 5).  NULL when the layout is not
 * one velk::Histogram accepts or memory is short. */
VELK_EXPORT velk_histogram* velk_histogram_new(uint64_t lowest_ns, uint64_t highest_ns,
                                               int significant_digits) VELK_HISTOGRAM_NOEXCEPT;
/* As velk_histogram_new, and when status is not NULL it says why the
 * result is NULL (or VELK_HISTOGRAM_OK). */
VELK_EXPORT velk_histogram* velk_histogram_create(uint64_t lowest_ns, uint64_t highest_ns, int significant_digits,
                                                  velk_histogram_status* status) VELK_HISTOGRAM_NOEXCEPT;
/* What is wrong with a layout, in words ("significant digits must be 1 to
 * 5"), or NULL when velk::Histogram accepts it.  Static text. */
VELK_EXPORT const char* velk_histogram_layout_error(uint64_t lowest_ns, uint64_t highest_ns,
                                                    int significant_digits) VELK_HISTOGRAM_NOEXCEPT;
/* An empty histogram of h's layout; NULL when memory is short. */
VELK_EXPORT velk_histogram* velk_histogram_new_like(const velk_histogram* h) VELK_HISTOGRAM_NOEXCEPT;
/* Frees h; NULL is ignored. */
VELK_EXPORT void velk_histogram_free(velk_histogram* h) VELK_HISTOGRAM_NOEXCEPT;

/* False when the value is above the histogram's range: it is then counted
 * apart (velk_histogram_out_of_range_count), not recorded. */
VELK_EXPORT bool velk_histogram_record(velk_histogram* h, uint64_t ns) VELK_HISTOGRAM_NOEXCEPT;
VELK_EXPORT bool velk_histogram_record_count(velk_histogram* h, uint64_t ns, uint64_t count) VELK_HISTOGRAM_NOEXCEPT;
/* With the values a sender waiting for each answer missed meanwhile
 * (coordinated omission), as velk::Histogram::record_corrected. */
VELK_EXPORT bool velk_histogram_record_corrected(velk_histogram* h, uint64_t ns,
                                                 uint64_t expected_interval_ns) VELK_HISTOGRAM_NOEXCEPT;
/* Adds every count of from into into (any layouts); false when either is
 * NULL or the total would pass 2^64 - 1 (nothing merged). */
VELK_EXPORT bool velk_histogram_merge(velk_histogram* into, const velk_histogram* from) VELK_HISTOGRAM_NOEXCEPT;
VELK_EXPORT void velk_histogram_reset(velk_histogram* h) VELK_HISTOGRAM_NOEXCEPT;

VELK_EXPORT uint64_t velk_histogram_total_count(const velk_histogram* h) VELK_HISTOGRAM_NOEXCEPT;
VELK_EXPORT uint64_t velk_histogram_out_of_range_count(const velk_histogram* h) VELK_HISTOGRAM_NOEXCEPT;
/* Values refused because the total would have passed 2^64 - 1. */
VELK_EXPORT uint64_t velk_histogram_overflow_count(const velk_histogram* h) VELK_HISTOGRAM_NOEXCEPT;
/* The sum of the values, high * 2^64 + low nanoseconds, into *high and
 * *low (either may be NULL); true when it is exact, false when estimated
 * (counts that came as steps) or h is NULL (then 0). */
VELK_EXPORT bool velk_histogram_sum(const velk_histogram* h, uint64_t* high, uint64_t* low) VELK_HISTOGRAM_NOEXCEPT;
/* 0 when empty. */
VELK_EXPORT uint64_t velk_histogram_min_ns(const velk_histogram* h) VELK_HISTOGRAM_NOEXCEPT;
VELK_EXPORT uint64_t velk_histogram_max_ns(const velk_histogram* h) VELK_HISTOGRAM_NOEXCEPT;
VELK_EXPORT uint64_t velk_histogram_mean_ns(const velk_histogram* h) VELK_HISTOGRAM_NOEXCEPT;
VELK_EXPORT uint64_t velk_histogram_stddev_ns(const velk_histogram* h) VELK_HISTOGRAM_NOEXCEPT;
/* Never below the exact percentile p (0 to 100) of the values recorded; 0
 * when empty. */
VELK_EXPORT uint64_t velk_histogram_value_at_percentile(const velk_histogram* h, double p) VELK_HISTOGRAM_NOEXCEPT;
/* The percentage of values at or below ns's step; 100 when empty, NaN
 * when h is NULL. */
VELK_EXPORT double velk_histogram_percentile_below(const velk_histogram* h, uint64_t ns) VELK_HISTOGRAM_NOEXCEPT;

/* A recorder whose shards have the layout given, as velk_histogram_new. */
VELK_EXPORT velk_recorder* velk_recorder_new(uint64_t lowest_ns, uint64_t highest_ns,
                                             int significant_digits) VELK_HISTOGRAM_NOEXCEPT;
VELK_EXPORT velk_recorder* velk_recorder_create(uint64_t lowest_ns, uint64_t highest_ns, int significant_digits,
                                                velk_histogram_status* status) VELK_HISTOGRAM_NOEXCEPT;
/* Frees r; every writer of r must have been freed first. */
VELK_EXPORT void velk_recorder_free(velk_recorder* r) VELK_HISTOGRAM_NOEXCEPT;
/* A writer for the calling thread; NULL when memory is short. */
VELK_EXPORT velk_recorder_writer* velk_recorder_writer_new(velk_recorder* r) VELK_HISTOGRAM_NOEXCEPT;
/* Gives the writer's shard back to its recorder (its counts stay). */
VELK_EXPORT void velk_recorder_writer_free(velk_recorder_writer* w) VELK_HISTOGRAM_NOEXCEPT;
/* Wait-free; false when ns is above the range (counted apart). */
VELK_EXPORT bool velk_recorder_record(velk_recorder_writer* w, uint64_t ns) VELK_HISTOGRAM_NOEXCEPT;
/* Every record since the last interval, into `into` (emptied first, given
 * the recorder's layout).  False when either is NULL or memory is short. */
VELK_EXPORT bool velk_recorder_interval(velk_recorder* r, velk_histogram* into) VELK_HISTOGRAM_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#undef VELK_HISTOGRAM_NOEXCEPT

#endif /* VELK_HISTOGRAM_H */
