// The per-terminal record: what a terminal cannot report about the end of the last run on it,
// kept between runs in the private directory, one file per terminal device.
//
// A terminal reports only its cursor (clamped to what it shows, its last column for a pending
// wrap, or the column right of it in tmux) and its size. The record keeps the rest: the PC's cursor
// with a pending wrap or outside the terminal, where the PC screen sits in the terminal, the PC's
// cells (their characters and attributes, which a terminal cannot report), the colours the terminal
// was last told and how long it takes to answer. It holds too the position and size the terminal
// will report if nothing else wrote to it since; a run trusts the record only when the terminal
// reports exactly those.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/terminal/terminal_probe.h"

namespace vek {

struct TerminalRecord {
  // The terminal as the last run left it.
  int terminalRows = 0;  // its size in cells
  int terminalColumns = 0;
  int reportRow = 1;     // what a cursor position report then gives, 1-based; 0 and 0 when
  int reportColumn = 1;  // not known (no report then matches)
  long session = 0;      // the session that ran vek (another session means another program)

  // The PC screen on it.
  int pcColumns = 80;  // the text mode's geometry
  int pcRows = 25;
  int originRow = 0;  // the terminal row (0-based) of the PC's row 1, in a taller terminal
  int cursorRow = 0;  // the PC's cursor, 0-based; cursorColumn == pcColumns: wrap pending
  int cursorColumn = 0;
  // The PC's text page, character and attribute for each cell in row order; empty where not known.
  // The cells outside a smaller terminal hold even when another program wrote since (it cannot
  // have changed them); the others while the record holds, and in a smaller terminal after the
  // shell's output as the best that is known.
  std::string cells;

  // What each of the terminal's 16 palette colours was last told (6-bit red, green, blue);
  // nothing: never told, or reset to the terminal's own.
  std::array<std::optional<std::array<std::uint8_t, 3>>, 16> toldColours{};

  // The terminal's measured answer time to a cursor query, in milliseconds; 0 when not known,
  // -1 when it did not answer at all.
  int answerMs = 0;
  // The last run's query that had no answer when it ended: when it was sent (MonotonicMs; 0:
  // none), and the report the run took the terminal to give then (0 and 0: not known). A later
  // run takes the answer as one, and a report other than this one says the record is stale.
  std::int64_t pendingSinceMs = 0;
  int pendingRow = 0;
  int pendingColumn = 0;

  // What the terminal's answers told of it (its answer time is answerMs above; this one's is not
  // kept).
  TerminalCapabilities capabilities;

  bool operator==(const TerminalRecord&) const = default;
};

// The record in its file's binary layout (terminal_record_layout.cpp): a header of fixed fields
// with its own magic and version, then the PC's cells, if kept.
inline constexpr std::size_t kRecordHeaderBytes = 152;
inline constexpr std::size_t kLargestRecordBytes = kRecordHeaderBytes + 80 * 50 * 2;
std::string EncodeTerminalRecord(const TerminalRecord& record);
// Nothing for bytes that are not a whole record of this version with values in range.
std::optional<TerminalRecord> DecodeBinaryTerminalRecord(std::string_view bytes);
bool IsBinaryTerminalRecord(std::string_view bytes);
// The text that earlier versions wrote (terminal_record_text.cpp), read once and then replaced:
// nothing for a text that is not a whole record with values in range; after its "end" line it may
// hold blanks and one newline, the padding of the record's file.
std::optional<TerminalRecord> ParseTextTerminalRecord(std::string_view text);
// Either form.
std::optional<TerminalRecord> DecodeTerminalRecord(std::string_view bytes);

// The device number of this process's terminal: the controlling terminal's, else that of the
// terminal that standard input, output or error is. Nothing without one.
std::optional<std::uint64_t> TerminalDeviceNumber();
// The same, asked first of `terminalFd` (a descriptor of /dev/tty), which knows the device it
// stands for.
std::optional<std::uint64_t> TerminalDeviceNumber(int terminalFd);

// The record's file for a terminal device in `directory`: "terminal-MAJOR-MINOR".
std::string TerminalRecordPath(const std::string& directory, std::uint64_t device);

// Reads the record at `path`: a regular file of the user's own that only the user may read,
// never through a symbolic link. Nothing when it is missing, foreign or damaged.
std::optional<TerminalRecord> LoadTerminalRecord(const std::string& path);

// The record's file, held open for a whole run: runs on one terminal take turns by its lock, so
// each saves the terminal's modes as the shell left them and puts them back, and no run reads
// the record while another writes it.
class TerminalRecordFile {
 public:
  // Opens the file at `path` (made empty, mode 0600, when missing; the temporary files that
  // killed runs of earlier versions left beside any record are removed then) and takes the
  // terminal's turn: waits while another run holds it, saying once after a second, as the
  // machine file's runs do, that it waits for that process on `terminalName`. Without a file of
  // the user's own there that only the user may read (a symbolic link, another's), nothing is
  // locked. An empty `path`: no record.
  TerminalRecordFile(std::string path, const std::string& terminalName);
  // Closes the file: the turn passes.
  ~TerminalRecordFile();
  TerminalRecordFile(const TerminalRecordFile&) = delete;
  TerminalRecordFile& operator=(const TerminalRecordFile&) = delete;

  bool HoldsTurn() const { return holdsTurn_; }
  // The file stays open until the process ends, whose end closes it and passes the turn.
  void LeaveToProcessEnd() { fd_ = -1; }
  // The record as the last run left it, read with one call; nothing when there is none, or it is
  // damaged.
  std::optional<TerminalRecord> Load();
  // Writes the record in place: one write of the whole record over the last one (the file cut to
  // it where it was longer), none at all when it holds this record already (as Load read it);
  // never renamed over, so a killed run leaves no temporary file. Where something else has the
  // record's name, a record made whole without a name (PendingFile, mode 0600) takes its place: a
  // symbolic link is replaced, not followed. False when it cannot be written.
  bool Save(const TerminalRecord& record);

 private:
  std::string path_;
  int fd_ = -1;
  bool holdsTurn_ = false;
  bool readable_ = false;            // the file is the user's own, a record's size at most
  std::optional<std::string> read_;  // the file's bytes as Load read them
};

// The record saved at `path` as TerminalRecordFile does, for the length of one call.
bool SaveTerminalRecord(const std::string& path, const TerminalRecord& record);

}  // namespace vek
