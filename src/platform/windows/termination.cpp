#include "platform/termination.hpp"

#include <windows.h>

namespace platform {

namespace {
struct Guard {
  // Open for the life of the process: the system closes it when the process ends, however it
  // ends, and the job then ends every child.
  HANDLE job;
};
Guard guard;
}  // namespace

void guard_first_process(int) {
  guard.job = CreateJobObjectA(nullptr, nullptr);
  if (!guard.job) return;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(guard.job, JobObjectExtendedLimitInformation, &limits,
                               sizeof limits) ||
      !AssignProcessToJobObject(guard.job, GetCurrentProcess())) {
    CloseHandle(guard.job);
    guard.job = nullptr;
  }
}

}  // namespace platform
