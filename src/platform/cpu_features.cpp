// The processor's own answer, the same on every system.
#include <cpuid.h>

#include <cstdlib>
#include <cstring>

#include "platform/cpu.hpp"
#include "platform/training.hpp"

namespace platform {

CpuFeatures cpu_features() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return {false, false, false, false, false};
  CpuFeatures f = {(c >> 23 & 1) != 0, (d >> 28 & 1) != 0, (d >> 25 & 1) != 0, false,
                   (c >> 20 & 1) != 0};
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) f.has_bmi = (b >> 3 & 1) && (b >> 8 & 1);
  // A training run plays each evaluation build in turn: one the profile never saw would be
  // optimised as code that never runs, and older processors run it. VELK_TRAINING_CPU=popcnt
  // hides BMI, =portable POPCNT as well.
  if (const char* level = profile_writer ? getenv("VELK_TRAINING_CPU") : nullptr) {
    if (!strcmp(level, "portable")) f.has_popcnt = false;
    if (!strcmp(level, "portable") || !strcmp(level, "popcnt")) f.has_bmi = false;
  }
  return f;
}

}  // namespace platform
