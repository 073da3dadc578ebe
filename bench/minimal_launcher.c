/* The baseline for the dispatch benchmark: the least a launcher can do. It starts argv[1]
 * with the remaining arguments and the inherited environment, waits, and exits with the
 * child's status. Built statically, so it loads no shared library at all. */
#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 2) {
    fputs("usage: minimal_launcher PROGRAM [ARGS...]\n", stderr);
    return 2;
  }
  pid_t pid;
  int err = posix_spawn(&pid, argv[1], NULL, NULL, argv + 1, environ);
  if (err != 0) {
    errno = err;
    perror(argv[1]);
    return 127;
  }
  int status;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 127;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}
