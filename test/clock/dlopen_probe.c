/* Loads the library given as its argument into a running process:
 * prints "loading", then "loaded" once dlopen has returned. */
#include <dlfcn.h>
#include <stdio.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fputs("usage: dlopen_probe LIBRARY\n", stderr);
    return 2;
  }
  puts("loading");
  fflush(stdout);
  if (dlopen(argv[1], RTLD_NOW) == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  puts("loaded");
  return 0;
}
