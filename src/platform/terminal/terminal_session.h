// The terminal held by one process: its saved modes, raw input while keys are read, and the
// signal handlers that give the terminal back on every way out.
#pragma once

#include <termios.h>

#include <string_view>

#include "platform/terminal/terminal_output.h"

namespace vek {

// One terminal (an input and an output descriptor, often the same device) held by this process.
//
// The session saves the terminal's modes when it is made. Raw input is set and put back with
// TCSANOW, so type-ahead stays in the input queue as keys. With its handlers installed the
// session keeps, where an async-signal handler may read it, a mirror of what was changed:
// - SIGINT, SIGTERM, SIGHUP and SIGQUIT put the modes and the screen back, then end the process
//   as that signal does; so does SIGABRT, the end of an abort and of an exception that nothing
//   caught;
// - SIGTSTP puts them back before the stop, and SIGCONT takes the terminal again (raw input,
//   the alternate screen, autowrap off, the hidden cursor, as the mirror says) and marks the
//   session resumed: the holder then redraws, since the terminal may have changed meanwhile.
// Only one session at a time installs handlers; the process must not install its own for those
// seven signals while it holds them.
class TerminalSession {
 public:
  TerminalSession(int inputFd, int outputFd);
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;
  // Leaves raw input and removes the handlers; the screen is the holder's to put back first.
  ~TerminalSession();

  // The modes were read: raw input and their restoring are possible.
  bool HaveModes() const { return haveModes_; }
  // The terminal's modes as the session found them.
  const termios& SavedModes() const { return saved_; }

  // Installs the handlers of the seven signals above. False (and nothing installed) when another
  // session holds them. A signal that is ignored when they are installed (nohup, the SIGINT and
  // SIGQUIT of a background job) stays ignored.
  bool InstallHandlers();
  // Puts back the handlers there were before InstallHandlers; nothing when this one holds none.
  void RemoveHandlers();
  // For a process that ends with the session: the handlers stay, with nothing to restore, so a
  // signal does what its action before them did (the ignored ones were never replaced), without
  // the calls that put them back. Another session may install its own.
  void DeactivateHandlers();

  // Sets `raw` (the holder's raw modes, made from SavedModes) at once. False with errno set when
  // the modes were not read or cannot be set.
  bool EnterRaw(const termios& raw);
  // Puts the saved modes back at once; nothing when raw input is off.
  void LeaveRaw();
  bool Raw() const { return raw_; }

  // Writes all of `bytes` to the output, waiting while a non-blocking output is full and going on
  // after interruptions. False when the terminal is gone.
  bool WriteAll(std::string_view bytes);
  // WriteAll of bytes that leave the screen as `after` says. While they go out, a change counts
  // as made when it was made before them or is made by them (a signal may cut the write
  // anywhere); once they are out, as they left it.
  bool WriteChanging(std::string_view bytes, const ScreenChanges& after);

  // Undoes at once, with async-signal-safe calls only, what the mirror says was changed: a CAN
  // ends a sequence a write cut short, the alternate screen is left, the scroll region reset (the
  // cursor saved around it), the attributes reset, autowrap set, the cursor shown; then the saved
  // modes. The mirror is clear afterwards. Without handlers, only the saved modes.
  void Restore();
  // Restore for a fault handler elsewhere in the process: the session that holds the handlers,
  // if any.
  static void RestoreFromFault();

  // The process went on after a stop since ClearResumed: the terminal may differ from what the
  // holder believes it shows.
  static bool Resumed();
  static void ClearResumed();

  // SIGWINCH, apart from the seven above (vekscreen watch has its own): while watched, a resize of
  // the terminal is noted (and a wait for a key wakes up, since the handler does not restart
  // it). A SIGWINCH the caller ignores stays ignored. StopWatchingResizes puts the handler there
  // was back. Resized: a resize came since the last TakeResized.
  static void WatchResizes();
  static void StopWatchingResizes();
  static bool Resized();
  static bool TakeResized();

 private:
  int inputFd_;
  int outputFd_;
  termios saved_{};
  bool haveModes_ = false;
  bool raw_ = false;
  bool ownsHandlers_ = false;
};

}  // namespace vek
