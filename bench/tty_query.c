/* The least a terminal run of vek must do, as a peer for bench/floor.sh: open the terminal, put it
 * in raw mode, ask the cursor position and the device attributes together, read up to the end of
 * the attributes' answer, and restore the modes. */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

int main(void) {
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return 1;
  struct termios saved, raw;
  if (tcgetattr(fd, &saved) != 0) return 1;
  raw = saved;
  cfmakeraw(&raw);
  tcsetattr(fd, TCSANOW, &raw);
  static const char query[] = "\033[6n\033[c";
  if (write(fd, query, sizeof query - 1) != (ssize_t)(sizeof query - 1)) return 1;
  char answer[256];
  size_t got = 0;
  /* The attributes' answer is ESC [ ? ... c, after the position's ESC [ row ; column R. */
  while (got < sizeof answer) {
    const ssize_t n = read(fd, answer + got, sizeof answer - got);
    if (n <= 0) break;
    got += (size_t)n;
    if (memchr(answer, 'c', got) != NULL) break;
  }
  tcsetattr(fd, TCSANOW, &saved);
  close(fd);
  return 0;
}
