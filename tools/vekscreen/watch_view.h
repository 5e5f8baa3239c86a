// What `vekscreen watch` shows of a machine: the bytes that bring a terminal from what it showed
// after the last update to what the machine shows now. Pure: it reads the machine record and
// builds escape sequences, and writes nothing itself.
//
// Text modes come out cell for cell, glyphs as the UTF-8 form of their code-page-437 character,
// colours in 24 bits as the adapter makes them from the attribute (through the text colour map and
// the colour table on VGA and MCGA, so a changed colour-table entry shows at once), the blink bit
// as SGR 5. Only cells that changed are written again. Mode 0x13 comes out as Unicode block
// symbols (platform/picture/block_symbols.h), again only when the frame buffer or the colour
// table changed.
// A terminal smaller than the screen shows its top left part.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/text_colours.h"
#include "platform/virtual/machine_file.h"

namespace vek::tools {

// How one text cell looks on the terminal.
struct WatchCell {
  std::uint8_t code = 0x20;  // the code-page-437 glyph
  Rgb foreground;
  Rgb background;
  bool blink = false;
  bool underline = false;  // the monochrome adapter's foreground colour 1
  bool operator==(const WatchCell&) const = default;
};

// The look of a cell with `attribute` on the machine's adapter, given its text colours.
WatchCell WatchCellLook(const MachineRecord& machine, const std::array<Rgb, 16>& colours,
                        std::uint8_t code, std::uint8_t attribute);

class WatchView {
 public:
  // `status` is the line shown below the screen when the terminal has a row to spare; it must
  // be printable text (no control characters).
  explicit WatchView(std::string status) : status_(std::move(status)) {}

  // The terminal's size in cells. A change redraws everything at the next update.
  void SetTerminalSize(int rows, int columns);
  // The terminal's content is unknown (it was cleared, or another program wrote to it): the next
  // update redraws everything.
  void Invalidate() { full_ = true; }

  // Appends to `out` what brings the terminal up to `machine`'s screen and puts the terminal's
  // cursor where the machine shows its cursor (hidden when the machine hides it or it lies
  // outside the terminal). Appends nothing when nothing changed.
  void Update(const MachineRecord& machine, std::string& out);

 private:
  enum class Screen : std::uint8_t { None, Text, Graphics, Other };
  struct Cursor {
    bool shown = false;
    int row = 0;
    int column = 0;
    bool operator==(const Cursor&) const = default;
  };

  void Clear(std::string& out);
  void MoveTo(int row, int column, std::string& out);
  void SetPen(const WatchCell& cell, std::string& out);
  void DrawText(const MachineRecord& machine, std::string& out);
  void DrawGraphics(const MachineRecord& machine, std::string& out);
  void DrawMessage(const std::string& message, std::string& out);
  void DrawStatus(std::string& out);
  Cursor WantedCursor(const MachineRecord& machine) const;

  std::string status_;
  int terminalRows_ = 24;
  int terminalColumns_ = 80;
  bool full_ = true;  // the next update redraws everything

  // What the terminal shows now.
  Screen screen_ = Screen::None;
  std::uint8_t mode_ = 0;
  int screenRows_ = 0;     // the machine's text rows that the terminal shows (clipped)
  int screenColumns_ = 0;  // and its text columns
  int machineRows_ = 0;    // the machine's text geometry, unclipped
  int machineColumns_ = 0;
  std::vector<std::optional<WatchCell>> cells_;  // screenRows_ x screenColumns_; empty = unknown
  std::vector<std::uint8_t> frame_;              // the frame buffer and colour table last drawn
  Cursor cursor_;             // the terminal's cursor as the machine's cursor was last shown
  bool cursorKnown_ = false;  // cursor_ is what the terminal shows

  // The terminal's drawing state after the bytes so far.
  std::optional<WatchCell> pen_;  // colours and modes; code unused
  bool positionKnown_ = false;
  int row_ = 0;
  int column_ = 0;
};

}  // namespace vek::tools
