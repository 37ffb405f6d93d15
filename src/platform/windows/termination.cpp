#include "platform/termination.hpp"

#include <windows.h>

namespace platform {

namespace {
// Open for the life of the process: the system closes it when the process ends, however it
// ends, and the job then ends every child.
HANDLE job;
}  // namespace

void guard_first_process(const char* const*, int, int) {
  job = CreateJobObjectA(nullptr, nullptr);
  if (!job) return;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
      !AssignProcessToJobObject(job, GetCurrentProcess())) {
    CloseHandle(job);
    job = nullptr;
  }
}

}  // namespace platform
