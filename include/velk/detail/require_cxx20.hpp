// Included first by every C++ header of velk: below C++20 the compiler
// stops here with one message that names the fix, rather than at the first
// C++20 feature with dozens of unrelated errors.
#pragma once

#if __cplusplus < 202002L && !(defined(_MSVC_LANG) && _MSVC_LANG >= 202002L)
#error "velk needs C++20: compile with -std=c++20 (or /std:c++20)"
// #error does not stop GCC or clang; a missing file does, at once.
#include "velk needs C++20: compile with -std=c++20"
#endif
