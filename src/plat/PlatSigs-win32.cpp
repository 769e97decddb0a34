// The console on Windows: its output code page made UTF-8 for the run (and
// restored at its end), and console events, which the system runs each on
// a thread of its own, so that there is nothing to poll or count.
#include "Plat-win32.h"

namespace Plat {
namespace Win32 {

namespace {

// The console's output code page before the run, restored at its end.
UINT oldOutputCp = 0;

bool IsConsole(DWORD stream) {
  DWORD mode = 0;
  const HANDLE h = GetStdHandle(stream);
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != FALSE;
}

TCtrlHandler ctrlHandler = nullptr;

BOOL WINAPI CtrlThunk(DWORD ct) {
  return ctrlHandler(ct) != 0 ? TRUE : FALSE;
}

}  // namespace

// A console shows the program's UTF-8 lines as such, whichever of the two
// streams is on it (an error text while standard output is redirected).
void ConsoleUtf8() {
  if (!IsConsole(STD_OUTPUT_HANDLE) && !IsConsole(STD_ERROR_HANDLE)) return;
  oldOutputCp = GetConsoleOutputCP();
  if (oldOutputCp == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) oldOutputCp = 0;
}

void RestoreConsole() {
  if (oldOutputCp != 0) SetConsoleOutputCP(oldOutputCp);
}

bool SetCtrlHandler(TCtrlHandler h) {
  ctrlHandler = h;
  return SetConsoleCtrlHandler(&CtrlThunk, TRUE) != FALSE;
}

}  // namespace Win32
}  // namespace Plat
