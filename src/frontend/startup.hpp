// Process start-up and the restart loop.
#pragma once

// The program: never returns.
[[noreturn]] void run_engine(int argc, char** argv);
// Jumps back to the restart point of the first process (re-creates processes and tables as the
// options say, then resets the game).
[[noreturn]] void request_restart();
// Removes every shared region this process created and ends it with `status`.
[[noreturn]] void shut_down(int status);
// Sets every child's quit flag, ends it and waits for it (at quit, at a restart and at shut-down).
void end_child_processes();
// The processes an engine starts with on `cpu_count` processors: one a processor, half as many
// on hyper-threaded ones, at most MAX_PROCESSES.
int default_process_count(int cpu_count, bool hyper_threaded);
// The processor (an index into the `cpu_count` processors left to this engine, in order) that
// process `index` runs on when several processes run; distinct for the indices below cpu_count.
int affinity_slot(int index, int cpu_count);
// The processors of `allowed` (in order) that are not in `busy`: those left to this engine when
// other engines have pinned processes; returns their number.
int free_processors(const int* allowed, int allowed_count, const int* busy, int busy_count,
                    int* out);
