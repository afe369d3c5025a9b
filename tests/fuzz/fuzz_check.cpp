// Reports a broken property of a fuzz target and stops the process.
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/fuzz_input.h"

namespace trelvano::fuzz {

void Fail(const char* what) {
    std::fprintf(stderr, "fuzz property broken: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

}  // namespace trelvano::fuzz
