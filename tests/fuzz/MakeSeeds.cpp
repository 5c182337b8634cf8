// Writes the seed corpus for the fuzzer: every hostile media case that is a
// regular file of at most 64 KiB. Usage: make_fuzz_seeds DIR
#include "HostileMedia.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds DIR\n");
        return 2;
    }
    try {
        hostile::writeSeeds(argv[1], 64 * 1024);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_fuzz_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
