// A pipe whose reader has gone, with SIGPIPE at its default (as a process may inherit it), so a
// write that let the signal through would end the whole test. The signal's action is put back and
// the write end closed when it goes.
#pragma once

#include <signal.h>
#include <unistd.h>

namespace vek {

class ReaderlessPipe {
 public:
  ReaderlessPipe() {
    int fds[2];
    if (pipe(fds) != 0) return;
    close(fds[0]);
    writeEnd_ = fds[1];
    struct sigaction inherited {};
    inherited.sa_handler = SIG_DFL;
    sigemptyset(&inherited.sa_mask);
    signalSet_ = sigaction(SIGPIPE, &inherited, &before_) == 0;
  }
  ~ReaderlessPipe() {
    if (signalSet_) sigaction(SIGPIPE, &before_, nullptr);
    if (writeEnd_ >= 0) close(writeEnd_);
  }
  ReaderlessPipe(const ReaderlessPipe&) = delete;
  ReaderlessPipe& operator=(const ReaderlessPipe&) = delete;

  // False when the pipe or the signal's action could not be set up.
  bool Ready() const { return writeEnd_ >= 0 && signalSet_; }
  int WriteEnd() const { return writeEnd_; }

 private:
  int writeEnd_ = -1;
  bool signalSet_ = false;
  struct sigaction before_ {};
};

}  // namespace vek
