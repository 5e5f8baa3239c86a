/* Whole-process cost of commands, measured side by side.
 *
 *   spawn_bench ROUNDS WARMUP < COMMANDS
 *
 * COMMANDS has one command a line: NAME, a tab, the program and its arguments separated by
 * blanks (an argument written @FILE is the contents of FILE), and optionally a tab and a file that
 * standard output goes to (else /dev/null; standard input is always /dev/null). Each round runs
 * every command once, in turn, so a slow moment of the host falls on all of them alike and the
 * ratios stay fair. Each run is a posix_spawn and a wait4: the time is the wall time from before
 * the spawn to after the wait, the processor time comes from the child's rusage. The peak resident
 * size is the largest VmHWM of five more runs, each read just before the program exits.
 *
 * Prints one line per command: NAME, median wall time, its quartiles (microseconds), median
 * user+system time (microseconds), largest peak resident size (KiB). */
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

/* A word written @FILE is the contents of FILE (a long argument that no command line could hold
 * here). */
static char* ReadWord(const char* path) {
  FILE* file = fopen(path, "rb");
  if (file == NULL) {
    perror(path);
    exit(2);
  }
  size_t size = 0, room = 4096;
  char* text = malloc(room);
  size_t got;
  while (text != NULL && (got = fread(text + size, 1, room - size - 1, file)) > 0) {
    size += got;
    if (room - size - 1 == 0) text = realloc(text, room *= 2);
  }
  fclose(file);
  if (text == NULL) exit(2);
  text[size] = '\0';
  return text;
}

enum { kMaxCommands = 64, kMaxWords = 32 };

struct Command {
  char name[64];
  char* words[kMaxWords + 1];
  char output[4096];
  double* wallUs;
  double* cpuUs;
  long peakKiB;
};

static int CompareDoubles(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return x < y ? -1 : x > y;
}

static double Quantile(double* values, int count, double q) {
  qsort(values, (size_t)count, sizeof *values, CompareDoubles);
  return values[(int)(q * (count - 1) + 0.5)];
}

static double Seconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

static void RunOnce(struct Command* command, int sample) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, command->output, O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  const double start = Seconds();
  pid_t pid;
  if (posix_spawnp(&pid, command->words[0], &actions, NULL, command->words, environ) != 0) {
    fprintf(stderr, "spawn_bench: cannot run %s\n", command->words[0]);
    exit(1);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid) {
    perror("spawn_bench: wait4");
    exit(1);
  }
  const double end = Seconds();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "spawn_bench: %s did not exit with 0\n", command->name);
    exit(1);
  }
  if (sample < 0) return;
  command->wallUs[sample] = (end - start) * 1e6;
  command->cpuUs[sample] = (double)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 +
                           (double)(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// The peak resident size of one run of the program itself: the child is traced, and stopped
// just before it exits, its VmHWM is read. (The rusage of a child counts the pages it had before
// its exec, that is its parent's.)
static void MeasurePeak(struct Command* command) {
  const pid_t pid = fork();
  if (pid < 0) {
    perror("spawn_bench: fork");
    exit(1);
  }
  if (pid == 0) {
    const int input = open("/dev/null", O_RDONLY);
    const int output = open(command->output, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (input < 0 || output < 0 || dup2(input, 0) < 0 || dup2(output, 1) < 0) _exit(127);
    if (ptrace(PTRACE_TRACEME, 0, NULL, NULL) != 0) _exit(127);
    execvp(command->words[0], command->words);
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) {
    fprintf(stderr, "spawn_bench: cannot trace %s\n", command->name);
    exit(1);
  }
  ptrace(PTRACE_SETOPTIONS, pid, NULL, (void*)(long)PTRACE_O_TRACEEXIT);
  int signal = 0;
  for (;;) {
    ptrace(PTRACE_CONT, pid, NULL, (void*)(long)signal);
    if (waitpid(pid, &status, 0) != pid) {
      perror("spawn_bench: waitpid");
      exit(1);
    }
    if (!WIFSTOPPED(status)) break;
    signal = 0;
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      char path[64], line[256];
      snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
      FILE* file = fopen(path, "r");
      while (file != NULL && fgets(line, sizeof line, file) != NULL) {
        long kib = 0;
        if (sscanf(line, "VmHWM: %ld kB", &kib) == 1 && kib > command->peakKiB) {
          command->peakKiB = kib;
        }
      }
      if (file != NULL) fclose(file);
    } else if (WSTOPSIG(status) != SIGTRAP) {
      signal = WSTOPSIG(status);
    }
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "spawn_bench: %s did not exit with 0\n", command->name);
    exit(1);
  }
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: spawn_bench ROUNDS WARMUP < COMMANDS\n");
    return 2;
  }
  const int rounds = atoi(argv[1]), warmup = atoi(argv[2]);
  if (rounds < 1 || warmup < 0) {
    fprintf(stderr, "spawn_bench: ROUNDS must be at least 1, WARMUP at least 0\n");
    return 2;
  }
  static struct Command commands[kMaxCommands];
  int count = 0;
  char line[8192];
  while (fgets(line, sizeof line, stdin) != NULL && count < kMaxCommands) {
    line[strcspn(line, "\n")] = '\0';
    if (line[0] == '\0' || line[0] == '#') continue;
    struct Command* command = &commands[count];
    char* name = strtok(line, "\t");
    char* program = strtok(NULL, "\t");
    char* output = strtok(NULL, "\t");
    if (name == NULL || program == NULL) {
      fprintf(stderr, "spawn_bench: a line needs NAME, a tab and the command\n");
      return 2;
    }
    snprintf(command->name, sizeof command->name, "%s", name);
    snprintf(command->output, sizeof command->output, "%s", output ? output : "/dev/null");
    int words = 0;
    for (char* word = strtok(program, " "); word != NULL && words < kMaxWords;
         word = strtok(NULL, " ")) {
      command->words[words++] =
          word[0] == '@' && word[1] != '\0' ? ReadWord(word + 1) : strdup(word);
    }
    command->words[words] = NULL;
    command->wallUs = calloc((size_t)rounds, sizeof(double));
    command->cpuUs = calloc((size_t)rounds, sizeof(double));
    ++count;
  }
  for (int round = -warmup; round < rounds; ++round) {
    for (int i = 0; i < count; ++i) RunOnce(&commands[i], round);
  }
  for (int i = 0; i < count; ++i) {
    for (int run = 0; run < 5; ++run) MeasurePeak(&commands[i]);
  }
  for (int i = 0; i < count; ++i) {
    struct Command* c = &commands[i];
    const double q1 = Quantile(c->wallUs, rounds, 0.25);
    const double median = Quantile(c->wallUs, rounds, 0.5);
    const double q3 = Quantile(c->wallUs, rounds, 0.75);
    printf("%s\t%.0f\t%.0f\t%.0f\t%.0f\t%ld\n", c->name, median, q1, q3,
           Quantile(c->cpuUs, rounds, 0.5), c->peakKiB);
  }
  return 0;
}
