// A library for velk-repl's tests to load by name.
extern "C" [[gnu::visibility("default")]] int velk_repl_test_answer() { return 42; }
