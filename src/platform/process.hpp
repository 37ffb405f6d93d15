// Who this process is and what the machine offers; written once by the start-up.
#pragma once

#include <cstdint>

struct ProcessInfo {
  int is_child;       // 1 in a child process
  int process_index;  // 0 in the first process, 1..63 in a child
  int shared_id;      // process id of the first process: suffix of every shared-region name
  uint32_t own_pid;
  int has_popcnt;
  int has_prefetch;   // the prefetch instructions (every 64-bit processor has them)
  int has_bmi;        // the bit-manipulation sets BMI1 and BMI2
  int has_crc32;      // the SSE4.2 crc32 instruction
  int cpu_count;      // logical processors this process may run on
  int process_count;  // engine processes in use, 1..64
  int start_count;    // passes of the start-up loop completed
};
extern ProcessInfo proc;
