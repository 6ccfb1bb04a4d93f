/* Calls the clock's entry points from C and prints what they give:
 *   elapsed_ns: 81234
 *   now_ns: 4523187650123
 *   period_ns: 1
 *   fast_source: 2
 * Fails when a read fails or elapsed time goes backwards. */
#include <velk/clock.h>

#include <inttypes.h>
#include <stdio.h>

int main(void) {
  const velk_clock_result first = velk_clock_elapsed_ns();
  const velk_clock_result now = velk_clock_now_ns();
  const velk_clock_result second = velk_clock_elapsed_ns();
  const velk_clock_result period = velk_clock_period_ns();

  if (!first.ok || !now.ok || !second.ok) {
    fputs("clock read failed\n", stderr);
    return 1;
  }
  if (second.ns < first.ns) {
    fprintf(stderr, "elapsed went back from %" PRIu64 " to %" PRIu64 "\n", first.ns, second.ns);
    return 1;
  }
  printf("elapsed_ns: %" PRIu64 "\n", second.ns);
  printf("now_ns: %" PRIu64 "\n", now.ns);
  if (period.ok) {
    printf("period_ns: %" PRIu64 "\n", period.ns);
  } else {
    puts("period_ns: none");
  }

  {
    const velk_clock_result from = velk_clock_fast_ticks();
    const velk_clock_result taken = velk_clock_fast_count_ns(from.ns);
    if (!from.ok || !taken.ok) {
      fputs("fast counter read failed\n", stderr);
      return 1;
    }
    printf("fast_source: %d\n", velk_clock_fast_source());
  }
  return 0;
}
