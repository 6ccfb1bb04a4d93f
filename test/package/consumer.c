/* A C program on the clock's C entry points, linked statically. */
#include <velk/clock.h>

#include <stdio.h>

int main(void) {
  const velk_clock_result now = velk_clock_now_ns();
  const velk_clock_result elapsed = velk_clock_elapsed_ns();
  if (!now.ok || !elapsed.ok) return 1;
  printf("now %llu ns, %llu ns since load\n", (unsigned long long)now.ns, (unsigned long long)elapsed.ns);
  return 0;
}
