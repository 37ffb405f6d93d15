// Runs the built engine as a child process with pipes on its standard input and output.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/regions.hpp"

// Holds back the processes started with it until open(), which lets them all run at once.
class StartGate {
 public:
  StartGate();
  ~StartGate();
  StartGate(const StartGate&) = delete;
  StartGate& operator=(const StartGate&) = delete;
  void open();
  // In a process started with the gate: returns once the gate is open.
  void pass() const;

 private:
  int read_end_ = -1;
  int write_end_ = -1;
};

class EngineProcess {
 public:
  // Starts `binary` (the engine by default) with `args`, in `workdir` when given, once `gate`
  // (when given) is open.
  explicit EngineProcess(std::vector<std::string> args = {}, const char* workdir = nullptr,
                         const char* binary = VELK_BINARY, const StartGate* gate = nullptr);
  ~EngineProcess();
  EngineProcess(const EngineProcess&) = delete;
  EngineProcess& operator=(const EngineProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Writes the text and a line feed; false when the engine no longer reads.
  bool send(const std::string& line);
  void close_input();
  // The next output line without its line feed; false after `timeout_ms` or at end of output.
  bool read_line(std::string& line, int timeout_ms = 5000);
  // Reads lines until one starts with `prefix`; every line read goes to `seen` when given.
  bool wait_for(const std::string& prefix, int timeout_ms = 5000,
                std::vector<std::string>* seen = nullptr);
  // Every line that arrives within `quiet_ms` of the previous one.
  std::vector<std::string> drain(int quiet_ms = 300);
  void signal(int sig);
  // Exit status (128 + signal number when killed), or -1 when still running after the timeout.
  int wait_exit(int timeout_ms = 5000);

 private:
  pid_t pid_ = -1;
  int to_engine_ = -1;
  int from_engine_ = -1;
  int status_ = -1;
  std::string pending_;
};

// Sends `commands` and an isready; returns every line up to and including the readyok (a
// failed test expectation when it does not come).
std::vector<std::string> reply_to(EngineProcess& engine, const std::vector<std::string>& commands,
                                  int timeout_ms = 10000);
// Reads the first line and expects the banner.
void expect_banner(EngineProcess& engine);

// The name of region `r` of the engine whose first process is `pid`.
std::string region_name_of(Region r, pid_t pid);
// Every shared region in /dev/shm named after `pid`.
std::vector<std::string> regions_of(pid_t pid);
// The engine in a mount namespace of its own whose /dev/shm is a fresh tmpfs of `megabytes`
// (0: a read-only one, as if there were no shared memory at all). Other engines' regions are
// out of its sight there, and nothing it leaves survives it. Needs the right to create mount
// namespaces (root); private_shm_supported() says whether this machine gives it.
// `setup`, when given, is a shell command run there before the engine, by the shell that then
// becomes the engine: its $$ is the engine's process id.
EngineProcess engine_in_private_shm(int megabytes, const std::string& setup = "");
bool private_shm_supported();
// Starts the engine in the mount namespace of process `pid` (an engine_in_private_shm one, or a
// private_shm_namespace), once `gate` (when given) is open.
EngineProcess engine_beside(pid_t pid, const StartGate* gate = nullptr);
// A process that only keeps a mount namespace like engine_in_private_shm's alive, until its
// input is closed; it writes "mounted" once the tmpfs is in place. Engines started beside it
// meet only each other.
EngineProcess private_shm_namespace(int megabytes);
