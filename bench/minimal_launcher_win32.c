/* The Windows baseline for the dispatch benchmark and the loaded-DLL test: the least a
 * launcher can do. It starts the rest of its own command line as it is (CreateProcessW, the
 * standard handles and the environment inherited), waits, and exits with the child's status.
 * Built with MinGW, it imports kernel32 and msvcrt only. */
#include <windows.h>

int main(void) {
  /* Skip the program name (up to the first blank or tab outside quotes) and the blanks. */
  wchar_t* rest = GetCommandLineW();
  int quoted = 0;
  for (; *rest != L'\0' && (quoted || (*rest != L' ' && *rest != L'\t')); ++rest) {
    if (*rest == L'"') quoted = !quoted;
  }
  while (*rest == L' ' || *rest == L'\t') ++rest;
  if (*rest == L'\0') return 2;

  STARTUPINFOW si = {0};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi;
  if (!CreateProcessW(NULL, rest, NULL, NULL, TRUE, 0, NULL, NULL, &si, &pi)) return 127;
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(pi.hProcess, &status);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return (int)status;
}
