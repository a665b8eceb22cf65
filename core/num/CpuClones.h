// Two builds of a hot per-cycle function, for processors with AVX2 and for any x86-64, the
// loader picking one. The AVX2 build leaves out FMA: it packs and encodes the same operations
// shorter, so that both builds give the same results bit for bit. Header only; nothing here
// allocates.
#pragma once

#include <cstddef> // defines __GLIBC__ where the C library is glibc

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__GLIBC__)
#define VTX_CLONES_AVX2 __attribute__((target_clones("avx2", "default")))
#else
#define VTX_CLONES_AVX2
#endif
