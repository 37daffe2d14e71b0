// The software real's lanes in plain vector code, for any processor: NEON on ARM64, and on
// x86-64 the baseline instructions (the tests' and benchmarks' reference for the other sets).
#include "softlanes_kernel.h"

const softlanes::Set softlanes::kGeneric = {vectorlanes::kInstructions, 4 * vectorlanes::kWidth,
                                            softlanekernel::row<4>, softlanekernel::operate,
                                            softlanekernel::iterate};
