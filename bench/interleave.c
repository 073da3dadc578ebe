// Runs several commands in turn, one run of each per step, and prints each run's wall time:
// "<command index> <milliseconds>" per line on standard output. As the commands alternate run
// by run, a change in the machine's speed (other load, frequency) reaches all of them alike,
// which a block of runs of one command after a block of another does not. Each step runs the
// commands in a fresh random order: what a run leaves behind (freed memory, caches) favours
// the run after it, and a fixed order would give that advantage to the same command always.
//
// usage: interleave STEPS WARMUP COMMAND [ARGS...] [-- COMMAND [ARGS...]]...
//   The commands' standard output goes to /dev/null; a command that fails ends the program
//   with status 1.
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

enum { kMaxCommands = 16 };

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

// The wall time of one run of `argv` in milliseconds, or -1 when it cannot start or fails.
static double run_once(char** argv, const posix_spawn_file_actions_t* actions) {
  pid_t pid;
  const double start = now_ms();
  if (posix_spawn(&pid, argv[0], actions, NULL, argv, environ) != 0) return -1;
  int status;
  if (waitpid(pid, &status, 0) < 0) return -1;
  const double took = now_ms() - start;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took : -1;
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: interleave STEPS WARMUP COMMAND [ARGS...] [-- COMMAND [ARGS...]]...\n");
    return 2;
  }
  const int steps = atoi(argv[1]);
  const int warmup = atoi(argv[2]);
  char** commands[kMaxCommands];
  int count = 0;
  commands[count++] = &argv[3];
  for (int i = 3; i < argc; ++i) {
    if (strcmp(argv[i], "--") != 0) continue;
    argv[i] = NULL;  // ends the previous command's arguments
    if (i + 1 < argc && count < kMaxCommands) commands[count++] = &argv[i + 1];
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

  srand(1);
  int order[kMaxCommands];
  for (int k = 0; k < count; ++k) order[k] = k;
  for (int step = -warmup; step < steps; ++step) {
    for (int k = count - 1; k > 0; --k) {  // Fisher-Yates
      const int j = rand() % (k + 1);
      const int t = order[k];
      order[k] = order[j];
      order[j] = t;
    }
    for (int k = 0; k < count; ++k) {
      const int c = order[k];
      const double took = run_once(commands[c], &actions);
      if (took < 0) {
        fprintf(stderr, "interleave: %s failed\n", commands[c][0]);
        return 1;
      }
      if (step >= 0) printf("%d %.4f\n", c, took);
    }
  }
  return 0;
}
