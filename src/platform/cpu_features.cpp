// The processor's own answer, the same on every system.
#include <cpuid.h>

#include "platform/cpu.hpp"

namespace platform {

CpuFeatures cpu_features() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return {false, false, false};
  return {(c >> 23 & 1) != 0, (d >> 28 & 1) != 0, (d >> 25 & 1) != 0};
}

}  // namespace platform
