// Processor features and the processors this process may use.
#pragma once

namespace platform {

struct CpuFeatures {
  bool has_popcnt;    // CPUID leaf 1, ECX bit 23
  bool ht_capable;    // CPUID leaf 1, EDX bit 28
  bool has_prefetch;  // CPUID leaf 1, EDX bit 25 (SSE, which brought the prefetch instructions)
  bool has_bmi;       // CPUID leaf 7, EBX bits 3 and 8 (BMI1 and BMI2)
  bool has_crc32;     // CPUID leaf 1, ECX bit 20 (SSE4.2, which brought the crc32 instruction)
};
CpuFeatures cpu_features();
// True when some core's logical processors share functional units (sysfs topology).
bool cores_share_threads();
// The processors of this process's affinity mask, in ascending order; returns their number.
int allowed_cpus(int* list, int capacity);
// The one processor process `pid` is pinned to, or -1 when it may run on several (or is gone).
int pinned_cpu(int pid);

}  // namespace platform
