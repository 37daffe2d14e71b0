// The software real's lanes in AVX-512 registers: this file alone is compiled with -mavx512f
// and -mavx512cd (see CMakeLists.txt), and the dispatcher calls it only where the processor
// has both.
#if defined(__x86_64__)
#include "softlanes_kernel.h"

static_assert(vectorlanes::kWidth == 8, "compiled with -mavx512f -mavx512cd");

const softlanes::Set softlanes::kAvx512 = {"AVX-512", 2 * vectorlanes::kWidth,
                                           softlanekernel::row<2>, softlanekernel::operate,
                                           softlanekernel::iterate};
#endif
