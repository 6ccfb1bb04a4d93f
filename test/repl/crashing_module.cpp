// A library whose initialiser crashes, for velk-repl's tests to load.
namespace {

// The null pointer is read through a volatile object: a store through a
// pointer the compiler knows is null is undefined, and GCC at -O2 deletes
// the whole constructor, so that the library loads without crashing.
int* volatile target = nullptr;

// Not caught as undefined first by a sanitizer build's checks: the crash
// itself is what the tests want.
struct Crashes {
  __attribute__((no_sanitize("null"))) Crashes() { *target = 1; }
};
const Crashes crashes;

}  // namespace
