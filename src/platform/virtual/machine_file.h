// The machine file: one emulated PC kept in a file, mapped shared so that a monitor sees its
// screen live, exactly as a monitor shows a real adapter's memory.
//
// A run of the program holds the file's run lock (an OFD lock on byte 0) for its whole length, so
// runs never interleave (run_lock.h). The keyboard ring has its own discipline: key pushers
// serialise among themselves with the keyboard lock (byte 1) and never need the run lock, and the
// run takes keys without any lock (it is the ring's only consumer). Both sides sleep on a futex
// word in the file when they must wait, for a key or for room (key_ring.cpp). A file is checked
// before it is used (machine_file_checks.h).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/host/host_error.h"
#include "platform/machine.h"
#include "platform/pc/machine_record.h"

namespace vek {

// A machine file cut short while it is mapped faults on the next access; the process then ends
// with one line on stderr that names it, exit 1. `restore` (async-signal-safe; nullptr for
// none) runs first, so that a program can put back what it changed, such as a terminal's modes.
void SetCutShortRestore(void (*restore)());

// Why the bytes of a machine file would be refused at the open, one line, or empty when they
// open: the checks of the open itself (size, magic and version, the keyboard ring, the PC's
// state) on bytes in memory.
std::optional<std::string> MachineFileProblem(std::span<const std::uint8_t> bytes);
// Those checks one by one, as the open makes them.
std::optional<std::string> HeaderProblem(std::uint64_t fileBytes,
                                         const char (&magic)[sizeof kMachineFileMagic],
                                         std::uint32_t version);
std::optional<std::string> RingProblem(std::uint32_t keysWaiting);
std::string StateRefusal(std::string_view problem);

// What an open does when there is no file at the path.
enum class WhenMissing : std::uint8_t {
  PowerOn,  // a new file is made, powered on: vek makes its machine on first use
  Refuse,   // NoMachineFile, and nothing is made: vekscreen makes a machine only by init
};

// The failure of an open with WhenMissing::Refuse that finds no file; the message is "no machine
// at PATH".
class NoMachineFile : public HostError {
 public:
  using HostError::HostError;
};

enum class MachineAccess : std::uint8_t {
  ReadOnly,  // a monitor: reads everything, changes nothing, never waits
  Keyboard,  // a key pusher: the keyboard ring only, never waits for a run
  Run,       // a run: everything, holding the run lock for the object's lifetime
};

// One open machine file (or an in-memory machine), with its mapping and its locks. Movable.
class MachineFile {
 public:
  // A run on the file at `path`: a missing file is created powered on with `settingsIfCreated`
  // (its directory must be the user's own); then the run lock is taken, waiting while another
  // run holds it. Throws HostError for a file of the wrong size, magic or version (left
  // exactly as it was) and for any host failure.
  static MachineFile OpenForRun(const std::string& path,
                                const MachineSettings& settingsIfCreated = {},
                                WhenMissing whenMissing = WhenMissing::PowerOn);
  // A monitor: created powered on when missing (unless told otherwise), then mapped read-only,
  // without any lock.
  static MachineFile OpenReadOnly(const std::string& path,
                                  WhenMissing whenMissing = WhenMissing::PowerOn);
  // A key pusher: created powered on when missing (unless told otherwise); only the keyboard
  // ring may be changed.
  static MachineFile OpenForKeyboard(const std::string& path,
                                     WhenMissing whenMissing = WhenMissing::PowerOn);
  // Power on: the file at `path` becomes a freshly started machine with `settings`. An existing
  // machine file is re-initialised in place under the run lock (waiting for a running program to
  // end), so monitors keep their view; a file that is empty or carries the machine-file magic
  // with another size or version is replaced; any other existing file is refused and left alone.
  // The result holds the run lock.
  static MachineFile PowerOnFile(const std::string& path, const MachineSettings& settings);
  // A machine in anonymous shared memory, powered on, for in-process tests. Access is Run; there
  // are no locks, so at most one thread may push keys at a time.
  static MachineFile InMemory(const MachineSettings& settings);
  // The same, starting from `state` byte for byte, unchecked (for tests of damaged states).
  static MachineFile InMemoryFrom(const MachineRecord& state);
  // A machine on a record that the caller keeps and that outlives it, used in place: no copy and
  // no mapping (for fuzzing: one record through a batch of runs).
  static MachineFile OnRecord(MachineRecord& record);

  // From now on, the machines of this process that end are left mapped and open for the
  // process's exit, which unmaps them and closes them (releasing their locks) as their end would:
  // for a program that ends right after its one machine, whose exit then does that work once.
  static void LeaveToTheExit();

  MachineFile(MachineFile&& other) noexcept;
  MachineFile& operator=(MachineFile&& other) noexcept;
  MachineFile(const MachineFile&) = delete;
  MachineFile& operator=(const MachineFile&) = delete;
  ~MachineFile();

  // The machine's contents. Only a run may change them (outside the keyboard ring, which has
  // its own operations below); a monitor's mapping is read-only, and a write through it faults.
  const MachineRecord& Record() const { return *record_; }
  MachineRecord& Record() { return *record_; }
  MachineAccess Access() const { return access_; }
  const std::string& Path() const { return path_; }  // empty for an in-memory machine
  // The counters, read atomically (a run may be counting while a monitor reads).
  std::uint64_t KeyboardPolls() const;
  std::uint64_t Bells() const;
  // Whether a run (another open of the file) holds the run lock now. Never waits.
  bool RunInProgress() const;
  // Ends the process as a fault on a file cut short does (see SetCutShortRestore) when the file
  // is shorter than its record now. For a monitor that may read only the first part of the
  // record for a long time (a wait for a text), which would otherwise never fault.
  void EndIfCutShort() const;
  // Whether the run sleeps in WaitForKey now, until a key is pushed (a wait that polls the
  // keyboard shows in KeyboardPolls instead). A flag left set by a run killed in its sleep is
  // cleared when the next run takes the file; trust it only while RunInProgress().
  bool RunSleepsForKey() const;
  // How many waits for a key have begun on the machine (wrapping at 2^31): a sleep in
  // WaitForKey, or a run's first keyboard status request (NoteKeyWait). A monitor that sees it
  // change knows that a new wait began. Files from before these two fields hold zero there,
  // which reads as no sleep and no waits.
  std::uint32_t KeyWaitsBegun() const;
  // A run begins to wait for a key by polling the keyboard. Run access only.
  void NoteKeyWait();

  // ---- keyboard ring ----

  // Appends a key; when the ring is full, sleeps until the run makes room. No key is dropped
  // and none is delivered twice. Needs Keyboard or Run access.
  void PushKey(KeyCode key);
  // The keys waiting (a monitor may ask).
  std::uint32_t KeysWaiting() const;
  // The next key without taking it. Run access only (the run is the only consumer).
  std::optional<KeyCode> PeekKey() const;
  // Takes the next key. Run access only.
  std::optional<KeyCode> TakeKey();
  // Throws every waiting key away. Run access only.
  void DiscardKeys();
  // Sleeps until a key waits. Run access only.
  void WaitForKey();
  // Sleeps until `until` or until `keyCame` (asked after every change of the ring) says yes,
  // flagged as asleep for a key meanwhile. Whether a key came. Run access only.
  bool SleepForKeyUntil(std::chrono::steady_clock::time_point until,
                        const std::function<bool()>& keyCame);

 private:
  MachineFile(int fd, MachineRecord* record, std::size_t mappedBytes, MachineAccess access,
              std::string path);
  static MachineFile Open(const std::string& path, int openFlags, MachineAccess access,
                          const MachineSettings& settingsIfCreated, WhenMissing whenMissing);
  void Release();
  void WakeKeyboardWaiters();
  // Clears the key-sleep flag that a run killed in its sleep left behind (a run's open).
  void ClearStaleKeySleep();
  // Power-on in place: the record becomes `fresh`, under the keyboard lock, with the ring's
  // counters carried on (its keys gone) so that a sleeping pusher wakes.
  void ReplaceKeepingRing(MachineRecord& fresh);

  int fd_ = -1;  // -1 for an in-memory machine
  MachineRecord* record_ = nullptr;
  std::size_t mappedBytes_ = 0;
  MachineAccess access_ = MachineAccess::ReadOnly;
  std::string path_;
};

}  // namespace vek
