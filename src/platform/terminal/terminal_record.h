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

  bool operator==(const TerminalRecord&) const = default;
};

// The record as text, and back. Parse gives nothing for a text that is not a whole record of this
// version with values in range; after its "end" line a text may hold blanks and one newline, the
// padding of the record's file.
std::string FormatTerminalRecord(const TerminalRecord& record);
std::optional<TerminalRecord> ParseTerminalRecord(std::string_view text);

// The sizes of the record's file, whose every write covers all of the one before: a record
// without the PC's cells, and one with them (at most 50 rows of 80 cells).
inline constexpr std::size_t kPlainRecordFileBytes = 1024;
inline constexpr std::size_t kRecordWithCellsFileBytes = 17 * 1024;

// The text of the record's file: the record padded with blanks to its size, then a newline.
std::string RecordFileText(const TerminalRecord& record);

// The device number of this process's terminal: the controlling terminal's, else that of the
// terminal that standard input, output or error is. Nothing without one.
std::optional<std::uint64_t> TerminalDeviceNumber();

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
  // The record as the last run left it; nothing when there is none, or it is damaged.
  std::optional<TerminalRecord> Load() const;
  // Writes the record in place: one write of the whole file over the last record, none at all
  // when it holds this record already; never renamed over, so a killed run leaves no temporary
  // file. Where something else has the record's name, a record made whole without a name
  // (PendingFile, mode 0600) takes its place: a symbolic link is replaced, not followed. False
  // when it cannot be written.
  bool Save(const TerminalRecord& record);

 private:
  std::string path_;
  int fd_ = -1;
  bool holdsTurn_ = false;
};

// The record saved at `path` as TerminalRecordFile does, for the length of one call.
bool SaveTerminalRecord(const std::string& path, const TerminalRecord& record);

}  // namespace vek
