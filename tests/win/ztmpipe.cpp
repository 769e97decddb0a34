// ztmpipe: a Windows test helper.  Serves a file's bytes through a named
// pipe to the program it starts, then disconnects the pipe as a server
// that is done does (the reader then gets ERROR_PIPE_NOT_CONNECTED, not a
// broken pipe), and exits with the program's exit code.
//
//   ztmpipe stdin FILE EXE ARGS...   the pipe is EXE's standard input
//   ztmpipe name FILE EXE ARGS...    an argument "@PIPE" becomes the pipe's name
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

int Fail(const char* what) {
  std::fprintf(stderr, "ztmpipe: %s failed, error %lu\n", what, GetLastError());
  return 250;
}

bool ReadAll(const char* path, std::string& out) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  char buf[65536];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
    out.append(buf, n);
  std::fclose(f);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 251;
  const std::string mode = argv[1];
  std::string data;
  if (!ReadAll(argv[2], data)) return Fail("reading the file");
  const std::string name = "\\\\.\\pipe\\ztmpipe-" + std::to_string(GetCurrentProcessId());
  HANDLE server = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_OUTBOUND,
                                   PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0, nullptr);
  if (server == INVALID_HANDLE_VALUE) return Fail("CreateNamedPipe");
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE client = INVALID_HANDLE_VALUE;
  if (mode == "stdin") {
    client = CreateFileA(name.c_str(), GENERIC_READ, 0, &inherit, OPEN_EXISTING, 0, nullptr);
    if (client == INVALID_HANDLE_VALUE) return Fail("opening the pipe");
  }
  std::string cmd;
  for (int k = 3; k < argc; ++k) {
    const std::string a = std::string(argv[k]) == "@PIPE" ? name : argv[k];
    cmd += (k > 3 ? " \"" : "\"") + a + "\"";
  }
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = client != INVALID_HANDLE_VALUE ? client : GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi = {};
  std::vector<char> line(cmd.begin(), cmd.end());
  line.push_back(0);
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    return Fail("CreateProcess");
  }
  if (client != INVALID_HANDLE_VALUE) CloseHandle(client);
  if (!ConnectNamedPipe(server, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) {
    return Fail("ConnectNamedPipe");
  }
  DWORD put = 0;
  if (!data.empty() && !WriteFile(server, data.data(), static_cast<DWORD>(data.size()), &put, nullptr)) {
    return Fail("WriteFile");
  }
  FlushFileBuffers(server);  // every byte read before the disconnect
  DisconnectNamedPipe(server);
  CloseHandle(server);
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  return static_cast<int>(code);
}
