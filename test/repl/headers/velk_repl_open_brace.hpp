// Opens a namespace and leaves it open, as a header meant to be paired
// with a closing one does.
namespace velk_repl_test {
