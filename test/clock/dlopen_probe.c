/* A host that loads the library given as its argument while it runs, then
 * reads the clock through it three times:
 *   loading
 *   loaded
 *   elapsed: ok        ("elapsed: none" when the read failed)
 *   elapsed: ok
 *   elapsed: ok
 * Before the second read it clears VELK_CLOCK_FAULT, so that a clock made
 * to fail by the fault shim works again.  Fails when a read after that
 * fails, or when elapsed time goes backwards. */
#define _POSIX_C_SOURCE 200809L

#include <velk/clock.h>

#include <dlfcn.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>

typedef velk_clock_result elapsed_fn(void);

int main(int argc, char** argv) {
  if (argc != 2) {
    fputs("usage: dlopen_probe LIBRARY\n", stderr);
    return 2;
  }
  puts("loading");
  fflush(stdout);
  void* library = dlopen(argv[1], RTLD_NOW);
  if (library == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  puts("loaded");
  elapsed_fn* elapsed = NULL;
  /* dlsym returns an object pointer; POSIX guarantees it converts. */
  *(void**)(&elapsed) = dlsym(library, "velk_clock_elapsed_ns");
  if (elapsed == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  const velk_clock_result first = elapsed();
  puts(first.ok ? "elapsed: ok" : "elapsed: none");
  unsetenv("VELK_CLOCK_FAULT");
  const velk_clock_result second = elapsed();
  const velk_clock_result third = elapsed();
  puts(second.ok ? "elapsed: ok" : "elapsed: none");
  puts(third.ok ? "elapsed: ok" : "elapsed: none");
  if (!second.ok || !third.ok) return 1;
  if (third.ns < second.ns || (first.ok && second.ns < first.ns)) {
    fprintf(stderr, "elapsed went back: %" PRIu64 ", %" PRIu64 ", %" PRIu64 "\n", first.ns, second.ns, third.ns);
    return 1;
  }
  return 0;
}
