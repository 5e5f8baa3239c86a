// The per-terminal record and the rules that read it, on arbitrary bytes. The first ten bytes are
// the run's circumstances: the terminal's rows and columns (two bytes each, 1 to 1024), the
// cursor report's row and column (two bytes each; 0 and 0: no report), the PC screen's geometry
// (one of five) and whether the session is the record's; the rest is the record's file: its binary
// layout or the text of earlier versions.
//
// A record decoded must encode to bytes that decode to the same record, and encode to the same
// bytes again; the start
// of a run must lie on the PC screen and the PC screen within the terminal (a terminal one row
// short may show the PC screen from its second row); the cursor left for the shell must lie on
// the terminal, a pending wrap on its last column; and the record of such a run must be one the
// next run reads.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/continuation.h"
#include "platform/terminal/terminal_record.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

int Word(const std::uint8_t* data) { return data[0] << 8 | data[1]; }

constexpr vek::PcScreenSize kGeometries[] = {{.rows = 25, .columns = 80},
                                             {.rows = 25, .columns = 40},
                                             {.rows = 43, .columns = 80},
                                             {.rows = 50, .columns = 80},
                                             {.rows = 50, .columns = 40}};
constexpr std::size_t kCircumstances = 10;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kCircumstances) return 0;
  const vek::TerminalSize terminal{Word(data) % 1024 + 1, Word(data + 2) % 1024 + 1};
  const int reportRow = Word(data + 4) % 1100;
  const int reportColumn = Word(data + 6) % 1100;
  const vek::PcScreenSize pc = kGeometries[data[8] % std::size(kGeometries)];
  const std::string_view text(reinterpret_cast<const char*>(data + kCircumstances),
                              size - kCircumstances);

  const std::optional<vek::TerminalRecord> record = vek::DecodeTerminalRecord(text);
  if (record) {
    const std::string encoded = vek::EncodeTerminalRecord(*record);
    const std::optional<vek::TerminalRecord> again = vek::DecodeTerminalRecord(encoded);
    if (!again) Fail("a record decoded does not decode once encoded");
    if (!(*again == *record)) Fail("a record changed in its round trip");
    if (vek::EncodeTerminalRecord(*again) != encoded) Fail("a record encodes differently");
  }
  const long session = record && (data[9] & 1) != 0 ? record->session : 1 + data[9];

  std::optional<vek::CursorReport> report;
  if (reportRow != 0 || reportColumn != 0) report = vek::CursorReport{reportRow, reportColumn};
  const vek::RunStart start = vek::StartOfRun(record, report, terminal, session, pc);
  if (start.cursorRow < 0 || start.cursorRow >= pc.rows)
    Fail("start: cursor row off the PC screen");
  if (start.cursorColumn < 0 || start.cursorColumn > pc.columns)
    Fail("start: cursor column off the PC screen");
  // A terminal one row short of the PC screen shows its lower rows: its row 1 is above the top.
  const int highestOrigin = terminal.rows == pc.rows - 1 ? -1 : 0;
  if (start.originRow < highestOrigin ||
      (start.originRow > 0 && start.originRow + pc.rows > terminal.rows)) {
    Fail("start: the PC screen reaches below the terminal");
  }
  if (start.outsideCellsKept &&
      record->cells.size() != static_cast<std::size_t>(pc.rows) * pc.columns * 2) {
    Fail("start: kept cells that are not a whole text page");
  }

  const vek::ShellCursor shell =
      vek::CursorForShell(start.cursorRow, start.cursorColumn, start.originRow, terminal, pc);
  if (shell.row < 0 || shell.row >= terminal.rows || shell.column < 0 ||
      shell.column >= terminal.columns) {
    Fail("the shell's cursor is off the terminal");
  }
  // A wrap pends only on the terminal's last column, where the terminal's own wrap can pend.
  if (shell.terminalWrapPending && shell.column != terminal.columns - 1) {
    Fail("a pending wrap away from the terminal's last column");
  }

  // The record this run leaves is one the next run reads.
  std::vector<std::uint8_t> cells(static_cast<std::size_t>(pc.rows) * pc.columns * 2);
  for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = data[i % size];
  vek::RunEnd end;
  end.terminal = terminal;
  end.pc = pc;
  end.session = session;
  end.originRow = start.originRow;
  end.cursorRow = start.cursorRow;
  end.cursorColumn = start.cursorColumn;
  end.leftAt = shell.Report();
  end.found = report;
  end.cells = cells;
  // Up to past the longest a record keeps, which a run measuring more keeps as its longest.
  end.answerMs = (data[9] & 2) != 0 ? -1 : data[9] * 250;
  if (record) end.toldColours = record->toldColours;
  const vek::TerminalRecord next = vek::RecordOfRun(end, record ? &*record : nullptr);
  if (terminal.rows <= 1000 && terminal.columns <= 1000 &&
      !vek::DecodeTerminalRecord(vek::EncodeTerminalRecord(next))) {
    Fail("the record of a run does not parse");
  }
  return 0;
}
