// Which of the solver's instruction-set kernels this build has: one macro
// per set, defined where the compiler and target can build the set and
// the build does not ask for the portable path alone. Each set's own
// source (assignment_avx2.cpp, assignment_neon.cpp, assignment_asimd.cpp)
// compiles to nothing without its macro.
#pragma once

// The AVX2 kernels exist on x86-64 unless the build asks for the portable
// path alone; they run where the processor has AVX2.
#if defined(__x86_64__) && !defined(GLIMMORA_PORTABLE)
#define GLIMMORA_AVX2_KERNELS 1
#endif
// The NEON kernels exist on 32-bit hard-float ARM (v7 on), built by GCC,
// whose function attributes switch the FPU, unless the build asks for the
// portable path alone; the baseline build targets VFPv3-D16, so they run
// where the processor reports NEON and 32 double registers.
#if defined(__arm__) && defined(__ARM_ARCH) && __ARM_ARCH >= 7 && defined(__ARM_PCS_VFP) && \
    defined(__GNUC__) && !defined(__clang__) && !defined(GLIMMORA_PORTABLE)
#define GLIMMORA_NEON_KERNELS 1
#endif

// The Advanced SIMD kernels exist on AArch64, where every processor has
// them, unless the build asks for the portable path alone.
#if defined(__aarch64__) && !defined(GLIMMORA_PORTABLE)
#define GLIMMORA_ASIMD_KERNELS 1
#endif
