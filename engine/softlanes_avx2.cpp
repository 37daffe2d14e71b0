// The software real's lanes in AVX2 registers: this file alone is compiled with -mavx2 (see
// CMakeLists.txt), and the dispatcher calls it only where the processor has AVX2.
#if defined(__x86_64__)
#include "softlanes_kernel.h"

static_assert(vectorlanes::kWidth == 4, "compiled with -mavx2");

const softlanes::Set softlanes::kAvx2 = {"AVX2", 2 * vectorlanes::kWidth, softlanekernel::row<2>,
                                         softlanekernel::operate, softlanekernel::iterate};
#endif
