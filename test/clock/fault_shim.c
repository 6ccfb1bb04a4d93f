/* Makes the system's clock_gettime and clock_getres fail on demand, for the
 * fault-injection tests of libvelk_clock.  Loaded with LD_PRELOAD, or linked
 * into a test program ahead of the C library.
 *
 * VELK_CLOCK_FAULT, read at every call, names what fails: "gettime",
 * "getres", or both ("gettime,getres").  Unset or empty, every call goes
 * through to the C library unchanged.  A failing call returns -1 with errno
 * EINVAL and leaves the timespec untouched. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

typedef int clock_fn(clockid_t, struct timespec*);

static int failures;

/* How many calls the shim has made fail: lets a test see that it is in
 * place. */
__attribute__((visibility("default"))) int velk_clock_fault_failures(void) {
  return __atomic_load_n(&failures, __ATOMIC_RELAXED);
}

static int should_fail(const char* what) {
  const char* fault = getenv("VELK_CLOCK_FAULT");
  if (fault == NULL || strstr(fault, what) == NULL) return 0;
  __atomic_add_fetch(&failures, 1, __ATOMIC_RELAXED);
  errno = EINVAL;
  return 1;
}

/* The C library's function of that name, looked up once; the lookup is
 * idempotent, so racing threads may both do it. */
static clock_fn* next(clock_fn** cache, const char* name) {
  clock_fn* fn = __atomic_load_n(cache, __ATOMIC_RELAXED);
  if (fn == NULL) {
    /* dlsym returns an object pointer; POSIX guarantees it converts. */
    *(void**)(&fn) = dlsym(RTLD_NEXT, name);
    __atomic_store_n(cache, fn, __ATOMIC_RELAXED);
  }
  return fn;
}

__attribute__((visibility("default"))) int clock_gettime(clockid_t id, struct timespec* t) {
  static clock_fn* real;
  if (should_fail("gettime")) return -1;
  return next(&real, "clock_gettime")(id, t);
}

__attribute__((visibility("default"))) int clock_getres(clockid_t id, struct timespec* t) {
  static clock_fn* real;
  if (should_fail("getres")) return -1;
  return next(&real, "clock_getres")(id, t);
}
