// The processor's own answer, the same on every system.
#include <cpuid.h>

#include "platform/cpu.hpp"

namespace platform {

CpuFeatures cpu_features() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return {false, false, false, false};
  CpuFeatures f = {(c >> 23 & 1) != 0, (d >> 28 & 1) != 0, (d >> 25 & 1) != 0, false};
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) f.has_bmi = (b >> 3 & 1) && (b >> 8 & 1);
  return f;
}

}  // namespace platform
