#include "platform/process_services.hpp"

#include <windows.h>
// after windows.h, which it needs
#include <tlhelp32.h>

#include <cstdio>

#include "platform/output.hpp"
#include "platform/windows/process_list.hpp"

namespace platform {

namespace {

// The callers know a child by its process id; the handle that waits for it and ends it stays
// here from its start until it is reaped.
struct Child {
  int pid;
  HANDLE process;
};
struct ChildTable {
  Child children[64];
};
ChildTable table;

HANDLE handle_of(int pid) {
  if (pid <= 0) return nullptr;
  for (const Child& c : table.children)
    if (c.pid == pid) return c.process;
  return nullptr;
}

DWORD_PTR mask_of(const int* cpus, int count) {
  DWORD_PTR mask = 0;
  for (int i = 0; i < count; i++)
    if (cpus[i] >= 0 && cpus[i] < int(8 * sizeof mask)) mask |= DWORD_PTR(1) << cpus[i];
  return mask;
}

}  // namespace

int start_child(int first_pid, int index, const int* cpus, int cpu_count) {
  // The path in wide characters: its ANSI form loses every character outside the code page, and
  // the child could not be found from a folder named in another script.
  wchar_t exe[1024];
  DWORD length = GetModuleFileNameW(nullptr, exe, sizeof exe / sizeof exe[0]);
  if (length == 0 || length >= sizeof exe / sizeof exe[0]) {
    say("Error %d\n", int(GetLastError()));
    return -1;
  }
  // The blank first makes "child" the child's argv[1]. Plain ASCII, widened as it is.
  char text[64];
  const int text_length = snprintf(text, sizeof text, " child %d %d", first_pid, index);
  wchar_t command_line[64];
  for (int i = 0; i <= text_length; i++) command_line[i] = wchar_t(text[i]);
  // No handles inherited and all three standard handles null: a child has no input or output.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  PROCESS_INFORMATION created{};
  // Suspended until its affinity is set, so that it never runs where the first process is pinned.
  if (!CreateProcessW(exe, command_line, nullptr, nullptr, FALSE,
                      CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr, nullptr, &startup, &created)) {
    say("Error %d\n", int(GetLastError()));
    return -1;
  }
  if (cpus) {
    const DWORD_PTR mask = mask_of(cpus, cpu_count);
    if (mask) SetProcessAffinityMask(created.hProcess, mask);
  }
  ResumeThread(created.hThread);
  CloseHandle(created.hThread);
  for (Child& c : table.children)
    if (c.pid == 0) {
      c = {int(created.dwProcessId), created.hProcess};
      return c.pid;
    }
  // No room to keep it: a child we could not end must not run.
  TerminateProcess(created.hProcess, 0);
  WaitForSingleObject(created.hProcess, INFINITE);
  CloseHandle(created.hProcess);
  say("Error %d\n", int(ERROR_TOO_MANY_OPEN_FILES));
  return -1;
}

void kill_child(int pid) {
  if (HANDLE h = handle_of(pid)) TerminateProcess(h, 0);
}

void reap_child(int pid) {
  if (pid <= 0) return;
  for (Child& c : table.children)
    if (c.pid == pid) {
      WaitForSingleObject(c.process, INFINITE);
      CloseHandle(c.process);
      c = {0, nullptr};
    }
}

bool child_running(int pid) {
  HANDLE h = handle_of(pid);
  return h && WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
}

// The first process's job object ends us with it; this only checks that it still runs.
bool tie_to_parent(int first_pid) {
  HANDLE parent = OpenProcess(SYNCHRONIZE, FALSE, DWORD(first_pid));
  if (!parent) return false;
  const bool running = WaitForSingleObject(parent, 0) == WAIT_TIMEOUT;
  CloseHandle(parent);
  return running;
}

void set_idle_priority() { SetPriorityClass(GetCurrentProcess(), IDLE_PRIORITY_CLASS); }

bool pin_to_cpus(const int* cpus, int count) {
  const DWORD_PTR mask = mask_of(cpus, count);
  return mask && SetProcessAffinityMask(GetCurrentProcess(), mask) != 0;
}

bool pin_to_cpu(int cpu) { return pin_to_cpus(&cpu, 1); }

void end_process(int status) { ExitProcess(UINT(status)); }

int own_process_id() { return int(GetCurrentProcessId()); }

int running_processes(RunningProcess* out, int capacity) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32 entry;
  entry.dwSize = sizeof entry;
  int n = 0;
  for (BOOL more = Process32First(snapshot, &entry); more && n < capacity;
       more = Process32Next(snapshot, &entry))
    out[n++] = {int(entry.th32ProcessID), int(entry.th32ParentProcessID)};
  CloseHandle(snapshot);
  return n;
}

// An engine starts no other processes, so its children are the processes it is the parent of.
int engine_children(int first_pid, int* pids, int capacity) {
  static RunningProcess running[4096];
  const int count = running_processes(running, 4096);
  int n = 0;
  for (int i = 0; i < count && n < capacity; i++)
    if (running[i].parent_pid == first_pid && running[i].pid != first_pid)
      pids[n++] = running[i].pid;
  return n;
}

}  // namespace platform
