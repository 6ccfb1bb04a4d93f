/* The histogram's C entry points, from C: layouts refused, records,
 * percentiles, merge, the recorder's intervals.  Exits non-zero, naming
 * the first check that failed. */
#include <velk/histogram.h>

#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>

/* CHECK adds to this and carries on, so one run reports every check that fails before main turns
   the count into its exit status. */
static int failures = 0;

/* The do-while makes the macro a single statement, which lets it stand as the body of a loop
   without braces. The condition is evaluated once, so a check may itself record a value. */
#define CHECK(cond)                                              \
  do {                                                           \
    if (!(cond)) {                                               \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                \
    }                                                            \
  } while (0)

int main(void) {
  CHECK(velk_histogram_new(1, 1000, 0) == NULL);
  CHECK(velk_histogram_new(1, 1000, 6) == NULL);
  CHECK(velk_histogram_new(0, 1000, 3) == NULL);
  /* The highest value must be at least twice the lowest, and 19 falls short of 20. */
  CHECK(velk_histogram_new(10, 19, 3) == NULL);
  CHECK(velk_histogram_new(1, UINT64_MAX, 3) == NULL);
  CHECK(velk_recorder_new(1, 1000, 9) == NULL);

  velk_histogram* h = velk_histogram_new(1, 3600000000000, 3);
  CHECK(h != NULL);
  if (!h) return 1;
  CHECK(velk_histogram_total_count(h) == 0);
  CHECK(velk_histogram_value_at_percentile(h, 50) == 0);
  /* With nothing recorded, nothing lies above any value, so the answer is 100 and not 0. */
  CHECK(velk_histogram_percentile_below(h, 5) == 100.0);
  for (uint64_t v = 1; v <= 100; ++v) CHECK(velk_histogram_record(h, v * 1000));
  CHECK(!velk_histogram_record(h, UINT64_MAX));
  CHECK(velk_histogram_total_count(h) == 100);
  CHECK(velk_histogram_out_of_range_count(h) == 1);
  CHECK(velk_histogram_min_ns(h) == 1000);
  CHECK(velk_histogram_max_ns(h) == 100000);
  /* The exact median is 50000, but the answer may be the top of its step, which three digits allow
     to lie 0.1% higher, or 50. */
  CHECK(velk_histogram_value_at_percentile(h, 50) >= 50000);
  CHECK(velk_histogram_value_at_percentile(h, 50) <= 50050);
  CHECK(velk_histogram_value_at_percentile(h, 100) == 100000);
  CHECK(velk_histogram_mean_ns(h) >= 50500 && velk_histogram_mean_ns(h) <= 50600);
  /* Dividing by n gives about 28866; dividing by n - 1 would give about 29011, beyond the upper
     limit. */
  CHECK(velk_histogram_stddev_ns(h) >= 28800 && velk_histogram_stddev_ns(h) <= 29000);
  CHECK(velk_histogram_percentile_below(h, 25000) == 25.0);

  velk_histogram* other = velk_histogram_new_like(h);
  CHECK(other != NULL && velk_histogram_total_count(other) == 0);
  CHECK(velk_histogram_record_count(other, 7, 3));
  CHECK(velk_histogram_record_corrected(other, 1000, 250)); /* 1000, 750, 500, 250 */
  CHECK(velk_histogram_total_count(other) == 7);
  velk_histogram_merge(h, other);
  CHECK(velk_histogram_total_count(h) == 107);
  CHECK(velk_histogram_min_ns(h) == 7);
  velk_histogram_reset(h);
  CHECK(velk_histogram_total_count(h) == 0 && velk_histogram_out_of_range_count(h) == 0);

  velk_recorder* r = velk_recorder_new(1, 3600000000000, 3);
  CHECK(r != NULL);
  if (r) {
    velk_recorder_writer* w = velk_recorder_writer_new(r);
    CHECK(w != NULL);
    if (w) {
      CHECK(velk_recorder_record(w, 42));
      CHECK(!velk_recorder_record(w, UINT64_MAX));
      CHECK(velk_recorder_interval(r, other));
      /* The histogram held 7 records before the call, so a total of 1 shows that an interval
         replaces the contents and does not add to them. */
      CHECK(velk_histogram_total_count(other) == 1);
      CHECK(velk_histogram_out_of_range_count(other) == 1);
      CHECK(velk_recorder_interval(r, other));
      CHECK(velk_histogram_total_count(other) == 0);
      /* The writer was made from the recorder and is freed before it. */
      velk_recorder_writer_free(w);
    }
    velk_recorder_free(r);
  }
  velk_histogram_free(other);
  velk_histogram_free(h);
  velk_histogram_free(NULL);
  if (failures == 0) puts("histogram C entry points: all checks passed");
  return failures == 0 ? 0 : 1;
}
