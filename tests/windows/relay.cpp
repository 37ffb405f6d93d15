// relay.exe PROGRAM [ARGUMENTS...]: runs PROGRAM with a Windows pipe as its standard input and
// copies the relay's own standard input into it; standard output and error are inherited. The
// relay ends with PROGRAM's exit code as soon as PROGRAM ends.
//
// Under wine a standard input that is a Unix pipe cannot be polled (PeekNamedPipe fails), so a
// test script run on Linux drives the engine through this relay, as a Windows interface would
// through a pipe of its own.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

HANDLE pipe_writer;

DWORD WINAPI copy_input(void*) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  char buffer[4096];
  DWORD got = 0, written = 0;
  while (ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0)
    for (DWORD done = 0; done < got; done += written)
      if (!WriteFile(pipe_writer, buffer + done, got - done, &written, nullptr)) return 0;
  CloseHandle(pipe_writer);  // the program sees end of input
  return 0;
}

// Quotes one argument the way the C runtime splits command lines.
void append_argument(std::string& line, const char* argument) {
  if (!line.empty()) line += ' ';
  if (*argument && !strpbrk(argument, " \t\"")) {
    line += argument;
    return;
  }
  line += '"';
  int backslashes = 0;
  for (const char* p = argument; *p; p++) {
    if (*p == '\\') {
      backslashes++;
      continue;
    }
    if (*p == '"')
      line.append(size_t(2 * backslashes + 1), '\\');
    else
      line.append(size_t(backslashes), '\\');
    backslashes = 0;
    line += *p;
  }
  line.append(size_t(2 * backslashes), '\\');
  line += '"';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: relay PROGRAM [ARGUMENTS...]\n");
    return 2;
  }
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE pipe_reader;
  if (!CreatePipe(&pipe_reader, &pipe_writer, &inheritable, 0)) {
    fprintf(stderr, "relay: CreatePipe failed: %lu\n", GetLastError());
    return 2;
  }
  SetHandleInformation(pipe_writer, HANDLE_FLAG_INHERIT, 0);

  std::string command_line;
  for (int i = 1; i < argc; i++) append_argument(command_line, argv[i]);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = pipe_reader;
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION program{};
  if (!CreateProcessA(nullptr, &command_line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &program)) {
    fprintf(stderr, "relay: cannot start %s: %lu\n", argv[1], GetLastError());
    return 2;
  }
  CloseHandle(pipe_reader);
  CloseHandle(program.hThread);
  CreateThread(nullptr, 0, copy_input, nullptr, 0, nullptr);
  WaitForSingleObject(program.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(program.hProcess, &code);
  ExitProcess(code);
}
