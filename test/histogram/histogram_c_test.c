/* The histogram's C entry points, from C: layouts refused, records,
 * percentiles, merge, the recorder's intervals.  Exits non-zero, naming
 * the first check that failed. */
#include <velk/histogram.h>

#include <inttypes.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The checks go on after a failure, so one run reports every check that fails, and main turns the
   total into its exit status. */
static int failures = 0;

/* Unlike assert, this stays in place when NDEBUG is defined, which matters because many conditions
   below do the recording themselves. The condition is evaluated once, and the do/while makes the
   macro a single statement, so it can be the body of a for loop. */
#define CHECK(cond)                                              \
  do {                                                           \
    if (!(cond)) {                                               \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                \
    }                                                            \
  } while (0)

int main(void) {
  /* Each call breaks one rule of the layout: digits below 1, digits above 5, a lowest value of 0,
     a highest value less than twice the lowest (19 against 10), and a highest value at the top of
     64 bits. */
  CHECK(velk_histogram_new(1, 1000, 0) == NULL);
  CHECK(velk_histogram_new(1, 1000, 6) == NULL);
  CHECK(velk_histogram_new(0, 1000, 3) == NULL);
  CHECK(velk_histogram_new(10, 19, 3) == NULL);
  CHECK(velk_histogram_new(1, UINT64_MAX, 3) == NULL);
  CHECK(velk_recorder_new(1, 1000, 9) == NULL);

  /* Why creation failed. */
  velk_histogram_status status = VELK_HISTOGRAM_NO_MEMORY;
  /* status starts out as an error, so finding OK in it proves that the call wrote it. */
  velk_histogram* made = velk_histogram_create(1, 1000, 3, &status);
  CHECK(made != NULL && status == VELK_HISTOGRAM_OK);
  velk_histogram_free(made);
  CHECK(velk_histogram_create(1, 1000, 6, &status) == NULL && status == VELK_HISTOGRAM_BAD_LAYOUT);
  /* The status pointer is optional; a refusal without one still returns NULL. */
  CHECK(velk_histogram_create(10, 19, 3, NULL) == NULL);
  CHECK(velk_recorder_create(0, 1000, 3, &status) == NULL && status == VELK_HISTOGRAM_BAD_LAYOUT);
  CHECK(velk_histogram_layout_error(1, 1000, 3) == NULL);
  /* The NULL test comes first so that strcmp is not handed a null pointer. */
  CHECK(velk_histogram_layout_error(1, 1000, 6) != NULL &&
        strcmp(velk_histogram_layout_error(1, 1000, 6), "significant digits must be 1 to 5") == 0);

  /* NULL handles: defined answers, never a crash. */
  CHECK(!velk_histogram_record(NULL, 5));
  CHECK(!velk_histogram_record_count(NULL, 5, 2));
  CHECK(!velk_histogram_record_corrected(NULL, 5, 1));
  CHECK(velk_histogram_new_like(NULL) == NULL);
  CHECK(!velk_histogram_merge(NULL, NULL));
  velk_histogram_reset(NULL);
  CHECK(velk_histogram_total_count(NULL) == 0);
  CHECK(velk_histogram_out_of_range_count(NULL) == 0);
  CHECK(velk_histogram_overflow_count(NULL) == 0);
  CHECK(velk_histogram_min_ns(NULL) == 0 && velk_histogram_max_ns(NULL) == 0);
  CHECK(velk_histogram_mean_ns(NULL) == 0 && velk_histogram_stddev_ns(NULL) == 0);
  CHECK(velk_histogram_value_at_percentile(NULL, 50) == 0);
  /* Without a histogram the answer is NaN; an empty one answers 100, as checked further down. */
  CHECK(isnan(velk_histogram_percentile_below(NULL, 5)));
  /* Both start at 7 to show that the failed call sets them to 0 and doesn't leave them alone. */
  uint64_t high = 7, low = 7;
  CHECK(!velk_histogram_sum(NULL, &high, &low) && high == 0 && low == 0);
  CHECK(velk_recorder_writer_new(NULL) == NULL);
  CHECK(!velk_recorder_record(NULL, 5));
  CHECK(!velk_recorder_interval(NULL, NULL));
  velk_recorder_writer_free(NULL);
  velk_recorder_free(NULL);

  velk_histogram* h = velk_histogram_new(1, 3600000000000, 3);
  CHECK(h != NULL);
  if (!h) return 1;
  CHECK(velk_histogram_total_count(h) == 0);
  CHECK(velk_histogram_value_at_percentile(h, 50) == 0);
  CHECK(velk_histogram_percentile_below(h, 5) == 100.0);
  for (uint64_t v = 1; v <= 100; ++v) CHECK(velk_histogram_record(h, v * 1000));
  /* A value past the highest is refused and counted apart, so the total stays at 100. */
  CHECK(!velk_histogram_record(h, UINT64_MAX));
  CHECK(velk_histogram_total_count(h) == 100);
  CHECK(velk_histogram_out_of_range_count(h) == 1);
  CHECK(velk_histogram_min_ns(h) == 1000);
  CHECK(velk_histogram_max_ns(h) == 100000);
  /* The exact median is 50000. The answer may be the top of its step, which three digits keep
     within a thousandth, hence 50050. */
  CHECK(velk_histogram_value_at_percentile(h, 50) >= 50000);
  CHECK(velk_histogram_value_at_percentile(h, 50) <= 50050);
  CHECK(velk_histogram_value_at_percentile(h, 100) == 100000);
  /* The exact mean is 50500 and the exact population deviation about 28866; the bounds leave room
     for the width of the steps. */
  CHECK(velk_histogram_mean_ns(h) >= 50500 && velk_histogram_mean_ns(h) <= 50600);
  CHECK(velk_histogram_stddev_ns(h) >= 28800 && velk_histogram_stddev_ns(h) <= 29000);
  CHECK(velk_histogram_percentile_below(h, 25000) == 25.0);

  velk_histogram* other = velk_histogram_new_like(h);
  CHECK(other != NULL && velk_histogram_total_count(other) == 0);
  CHECK(velk_histogram_record_count(other, 7, 3));
  CHECK(velk_histogram_record_corrected(other, 1000, 250)); /* 1000, 750, 500, 250 */
  CHECK(velk_histogram_total_count(other) == 7);
  CHECK(!velk_histogram_merge(h, NULL));
  CHECK(!velk_histogram_merge(NULL, other));
  CHECK(velk_histogram_merge(h, other));
  CHECK(velk_histogram_total_count(h) == 107);
  /* The sum is 1000 * 5050 from the first loop, 3 * 7 from the counted record, and 2500 from the
     corrected one. The refused UINT64_MAX is not in it. */
  CHECK(velk_histogram_sum(h, &high, &low) && high == 0 && low == 5050000 + 21 + 2500);
  /* 107 counts are held, so this many more would overflow the total. The whole record is refused
     and its count goes to the overflow count; the minimum stays 7 although the value was 1. */
  CHECK(!velk_histogram_record_count(h, 1, UINT64_MAX));
  CHECK(velk_histogram_overflow_count(h) == UINT64_MAX);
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
      /* A refused call takes nothing away: the 42 recorded before it is still there for the next
         interval. */
      CHECK(!velk_recorder_interval(r, NULL));
      /* The interval replaces what other held, 7 counts, with what came since the last one: the
         42, and the refused value as out of range. The second call finds nothing new and leaves
         other empty. */
      CHECK(velk_recorder_interval(r, other));
      CHECK(velk_histogram_total_count(other) == 1);
      CHECK(velk_histogram_out_of_range_count(other) == 1);
      CHECK(velk_recorder_interval(r, other));
      CHECK(velk_histogram_total_count(other) == 0);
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
