/*
 * Runs an engine as a child process and talks to it in lines over two pipes, with a timeout on
 * reads and waits. Output is collected in a buffer that the line readers share, so text beyond the
 * line asked for is kept for the next call. A start gate can hold forked children just before they
 * exec and release them together. The last part starts engines inside mount namespaces with their
 * own /dev/shm, by way of unshare and nsenter.
 */
#include "support/engine_process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace {

// The monotonic clock keeps deadlines valid when the system time is changed.
long long now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

}  // namespace

StartGate::StartGate() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return;
  read_end_ = ends[0];
  write_end_ = ends[1];
}

StartGate::~StartGate() {
  open();
  if (read_end_ >= 0) close(read_end_);
}

// The processes waiting in pass() read end of file once no write end is left open.
void StartGate::open() {
  if (write_end_ >= 0) close(write_end_);
  write_end_ = -1;
}

// Runs in the forked child, which inherited a write end of its own. Unless that is closed first,
// the read never sees end of file and the child waits for itself.
void StartGate::pass() const {
  if (write_end_ >= 0) close(write_end_);  // the forked copy
  char byte;
  while (read(read_end_, &byte, 1) < 0 && errno == EINTR) {
  }
}

EngineProcess::EngineProcess(std::vector<std::string> args, const char* workdir, const char* binary,
                             const StartGate* gate) {
  // This setting is process-wide and stays in force after the object is gone.
  std::signal(SIGPIPE, SIG_IGN);  // a dead engine must fail send(), not kill the test
  int in[2], out[2];
  // Close-on-exec keeps these ends out of other engines started later, which would otherwise hold
  // this one's input open. The copies dup2 makes on 0 and 1 lack the flag and survive the exec.
  if (pipe2(in, O_CLOEXEC) != 0) return;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]), close(in[1]);
    return;
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(binary));
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    // _exit skips the exit handlers and stdio flushing that the child inherited from the test
    // process.
    if (workdir && chdir(workdir) != 0) _exit(126);
    if (gate) gate->pass();
    execv(binary, argv.data());
    _exit(127);
  }
  // The parent must drop the child's ends, or reading would not report end of file after the
  // engine dies.
  close(in[0]);
  close(out[1]);
  to_engine_ = in[1];
  from_engine_ = out[0];
}

EngineProcess::~EngineProcess() {
  // End of input asks the engine to quit. One still running after two seconds is killed, and the
  // waitpid then leaves no zombie.
  close_input();
  if (from_engine_ >= 0) close(from_engine_);
  if (pid_ > 0 && status_ < 0) {
    if (wait_exit(2000) < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
}

bool EngineProcess::send(const std::string& line) {
  std::string text = line + "\n";
  size_t done = 0;
  // A pipe may take only part of the text, so writing resumes after the bytes already accepted.
  while (done < text.size()) {
    ssize_t n = write(to_engine_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

void EngineProcess::close_input() {
  if (to_engine_ >= 0) close(to_engine_);
  to_engine_ = -1;
}

// Buffered lines are served before the deadline is looked at, so a timeout of 0 still returns one.
// If a read brings "a\nb", this call gives "a" and "b" waits for its newline. Text left without a
// newline at end of file is not returned.
bool EngineProcess::read_line(std::string& line, int timeout_ms) {
  const long long deadline = now_ms() + timeout_ms;
  for (;;) {
    size_t feed = pending_.find('\n');
    if (feed != std::string::npos) {
      line = pending_.substr(0, feed);
      pending_.erase(0, feed + 1);
      return true;
    }
    long long left = deadline - now_ms();
    if (left <= 0 || from_engine_ < 0) return false;
    pollfd p{from_engine_, POLLIN, 0};
    int ready = poll(&p, 1, int(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char chunk[4096];
    ssize_t n = read(from_engine_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    pending_.append(chunk, size_t(n));
  }
}

bool EngineProcess::wait_for(const std::string& prefix, int timeout_ms,
                             std::vector<std::string>* seen) {
  // One deadline covers all lines read, so a chatty engine cannot extend it. The matching line is
  // also added to seen.
  const long long deadline = now_ms() + timeout_ms;
  std::string line;
  while (read_line(line, int(deadline - now_ms() > 0 ? deadline - now_ms() : 0))) {
    if (seen) seen->push_back(line);
    if (line.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

// The quiet time starts anew after each line, so the total wait can be much longer than quiet_ms.
std::vector<std::string> EngineProcess::drain(int quiet_ms) {
  std::vector<std::string> lines;
  std::string line;
  while (read_line(line, quiet_ms)) lines.push_back(line);
  return lines;
}

void EngineProcess::signal(int sig) {
  // Once the child is reaped its pid may belong to another process, hence the status test.
  if (pid_ > 0 && status_ < 0) kill(pid_, sig);
}

int EngineProcess::wait_exit(int timeout_ms) {
  if (status_ >= 0 || pid_ <= 0) return status_;
  const long long deadline = now_ms() + timeout_ms;
  for (;;) {
    int raw;
    pid_t r = waitpid(pid_, &raw, WNOHANG);
    if (r == pid_) {
      // A child can be reaped once only, so the status is kept for later calls. Death by signal
      // follows the shell's convention: SIGKILL, 9, gives 137.
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      return status_;
    }
    if (r < 0 && errno != EINTR) return -1;
    if (now_ms() >= deadline) return -1;
    usleep(2000);
  }
}

std::vector<std::string> reply_to(EngineProcess& engine, const std::vector<std::string>& commands,
                                  int timeout_ms) {
  for (auto& c : commands) engine.send(c);
  // The engine's "readyok" marks the end of the replies and is itself the last line returned.
  engine.send("isready");
  std::vector<std::string> seen;
  EXPECT_TRUE(engine.wait_for("readyok", timeout_ms, &seen));
  return seen;
}

void expect_banner(EngineProcess& engine) {
  std::string line;
  ASSERT_TRUE(engine.read_line(line, 10000));
  EXPECT_EQ(line, "Velk 2.1 x64");
}

std::string region_name_of(Region r, pid_t pid) {
  char name[32];
  region_name(name, sizeof name, r, int(pid));
  return name;
}

std::vector<std::string> regions_of(pid_t pid) {
  std::vector<std::string> found;
  std::string suffix = std::to_string(pid);
  // The underscore keeps pid 23 from matching a name that ends in _123.
  suffix.insert(suffix.begin(), '_');  // ("_" + ... trips a false -Wrestrict in GCC 12)
  if (DIR* dir = opendir("/dev/shm")) {
    while (dirent* dir_entry = readdir(dir)) {
      const std::string name = dir_entry->d_name;
      if (name.rfind(REGION_NAME_PREFIX, 0) == 0 && name.size() > suffix.size() &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        found.push_back(name);
    }
    closedir(dir);
  }
  return found;
}

namespace {

const char* const UNSHARE = "/usr/bin/unshare";
const char* const NSENTER = "/usr/bin/nsenter";

std::string tmpfs_mount(int megabytes) {
  // Zero megabytes mounts it read-only, so nothing can be created there.
  const std::string options = megabytes ? "size=" + std::to_string(megabytes) + "m" : "ro";
  return "mount -t tmpfs -o " + options + " velk_test /dev/shm";
}

std::string tmpfs_script(int megabytes, const std::string& setup = "") {
  // With sh -c, the argument after the script becomes $0, here the program to run. exec replaces
  // the shell, so the pid stays the same and signals reach the program itself.
  return tmpfs_mount(megabytes) + (setup.empty() ? "" : " && " + setup) + " && exec \"$0\"";
}

}  // namespace

bool private_shm_supported() {
  // The probe runs the real mount script on /bin/true, once per test process, since the tools may
  // exist while the rights to mount are lacking.
  static const int supported = [] {
    if (access(UNSHARE, X_OK) != 0 || access(NSENTER, X_OK) != 0) return 0;
    const std::string command = std::string(UNSHARE) + " -m --propagation private sh -c '" +
                                tmpfs_script(1) + "' /bin/true >/dev/null 2>&1";
    return system(command.c_str()) == 0 ? 1 : 0;
  }();
  return supported != 0;
}

EngineProcess engine_in_private_shm(int megabytes, const std::string& setup) {
  return EngineProcess(
      {"-m", "--propagation", "private", "sh", "-c", tmpfs_script(megabytes, setup), VELK_BINARY},
      nullptr, UNSHARE);
}

EngineProcess engine_beside(pid_t pid, const StartGate* gate) {
  // Joins the mount namespace of pid, so both processes see the same /dev/shm. A gate holds the
  // child before nsenter itself starts.
  return EngineProcess({"-t", std::to_string(pid), "-m", VELK_BINARY}, nullptr, NSENTER, gate);
}

EngineProcess private_shm_namespace(int megabytes) {
  // The "mounted" line tells the caller that the mount is in place. cat then keeps the namespace
  // alive until its input is closed.
  return EngineProcess({"-m", "--propagation", "private", "sh", "-c",
                        tmpfs_mount(megabytes) + " && echo mounted && exec cat"},
                       nullptr, UNSHARE);
}
