// Child processes and the scheduling of this process: start, kill and reap children, the
// child's tie to its parent, idle priority, processor pinning, the spin-wait hint.
#pragma once

namespace platform {

// Starts /proc/self/exe as "child <first_pid> <index>" with standard input, output and error on
// /dev/null, allowed to run on the listed processors (the first process itself may be pinned
// to one by then; nullptr: inherit). Returns the child's process id, or -1 after writing
// "Error <errno>" on failure.
int start_child(int first_pid, int index, const int* cpus, int cpu_count);
// Sends SIGKILL; reap_child then collects it. Ignores -1.
void kill_child(int pid);
// Waits until the child has ended and removes it from the process table.
void reap_child(int pid);
// True while the child has not ended (it may be a zombie not yet reaped: then false).
bool child_running(int pid);

// The processes started as "child <first_pid> <index>" (the children of another engine, found
// by their command line); returns their number, at most `capacity`.
int engine_children(int first_pid, int* pids, int capacity);

// In a child: asks the kernel for SIGKILL when the parent ends, then checks that the parent is
// still `first_pid` (it may have died before the request); returns false when it is not.
bool tie_to_parent(int first_pid);
// Idle scheduling class, or nice 19 where that is refused.
void set_idle_priority();
// Restricts this process to one processor, or to the listed ones. False when refused.
bool pin_to_cpu(int cpu);
bool pin_to_cpus(const int* cpus, int count);

// Ends this process at once without running exit handlers.
[[noreturn]] void end_process(int status);
// The number the system knows this process by.
int own_process_id();

inline void cpu_pause() { __builtin_ia32_pause(); }

}  // namespace platform
