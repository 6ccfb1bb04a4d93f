// A library whose initialiser crashes, for velk-repl's tests to load.
namespace {

struct Crashes {
  Crashes() { *static_cast<volatile int*>(nullptr) = 1; }
};
const Crashes crashes;

}  // namespace
