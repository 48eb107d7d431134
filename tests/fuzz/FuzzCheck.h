#pragma once

#include <cstdio>
#include <cstdlib>

// An invariant of a fuzz target. Unlike assert() it holds in optimised builds too; a violation
// aborts, and libFuzzer keeps the input that caused it.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)
