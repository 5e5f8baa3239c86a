// PcMachine: the PC's own services on one MachineRecord, written once for every presentation of
// the PC: DOS's command line, version, vectors and Ctrl-Break flag; the video BIOS; the BIOS data
// area; the text buffer, the frame segment and the ports; the BIOS teletype.
//
// A back end derives from it, says where the record lives (a machine file, or memory), provides
// DOS's files, standard handles and the keyboard, and presents what the rules changed through the
// hooks below. A hook is called after the record holds the change; it presents, and never decides
// a rule of the PC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/machine.h"
#include "platform/pc/machine_record.h"

namespace vek {

// The command-line area of the program segment prefix holds at most this many bytes of text
// before its carriage return.
inline constexpr std::size_t kCommandLineBytes = 126;

// `text` cut to what the command-line area holds.
std::string_view FitCommandLine(std::string_view text);

class PcMachine : public Machine {
 public:
  PcMachine(const PcMachine&) = delete;
  PcMachine& operator=(const PcMachine&) = delete;

  MachineRecord& Record() { return *record_; }
  const MachineRecord& Record() const { return *record_; }

  // One byte through the BIOS teletype on the visible page, whatever standard output is: CR, LF,
  // BS and BEL as the BIOS treats them, the whole screen scrolling at the bottom; in the
  // 256-colour mode the glyph is drawn into the frame buffer.
  void Teletype(std::uint8_t byte);

  // ---- Machine: DOS's own state ----
  std::string_view CommandLineText() override { return commandLine_; }
  DosVersion Version() override;
  std::uint16_t AvailableParagraphs() override;
  std::uint32_t GetInterruptVector(std::uint8_t number) override;
  void SetInterruptVector(std::uint8_t number, std::uint32_t value) override;
  bool BreakChecking() override;
  void SetBreakChecking(bool on) override;

  // ---- Machine: video BIOS, BIOS data area, display memory and ports ----
  void SetMode(std::uint8_t mode) override;
  VideoMode GetMode() override;
  void SetCursorShape(std::uint16_t shape) override;
  void SetCursorPosition(std::uint8_t page, std::uint8_t row, std::uint8_t column) override;
  CursorState GetCursor(std::uint8_t page) override;
  void ScrollUp(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top, std::uint8_t left,
                std::uint8_t bottom, std::uint8_t right) override;
  void WriteCharacter(std::uint8_t page, std::uint8_t character, std::uint8_t attribute,
                      std::uint16_t count) override;
  void SetBorder(std::uint8_t colour) override;
  void SetPaletteRegisters(std::span<const std::uint8_t, 17> registers) override;
  void SetColourBlock(std::uint8_t first, std::span<const std::uint8_t> rgb) override;
  void LoadFont8x8() override;
  std::optional<std::uint8_t> CharacterRows() override;
  std::optional<EgaInformation> GetEgaInformation() override;
  void SelectScanLines(std::uint8_t value) override;
  std::optional<FunctionalityState> GetFunctionalityState() override;

  std::uint8_t ReadBiosData(std::uint16_t offset) override;
  void WriteBiosData(std::uint16_t offset, std::uint8_t value) override;
  std::uint8_t MachineModel() override;

  void StoreCells(std::uint16_t byteOffset, std::span<const std::uint8_t> cells) override;
  std::span<std::uint8_t> FrameSegment() override;
  void OutByte(std::uint16_t port, std::uint8_t value) override;
  std::uint8_t InByte(std::uint16_t port) override;

 protected:
  // `record` must outlive the machine. `commandLine` is the text after the program name; the
  // command-line area keeps what fits.
  PcMachine(MachineRecord& record, std::string_view commandLine);

  // Counts one keyboard status request (functions 01h and 11h), atomically, since a monitor may
  // read the counter while the run counts.
  void CountKeyboardPoll();
  // Counts `count` of them at once.
  void CountKeyboardPolls(std::uint64_t count);

  bool InText() const;
  bool InGraphics() const;

  // ---- presentation hooks; the record already holds the change ----

  // Before the cursor word of the visible page is read, or changed in part: a presentation that
  // learns the cursor only when asked (a terminal) puts it into the record here.
  virtual void CursorNeeded() {}
  // The cursor word of the visible page was set.
  virtual void CursorMoved() {}
  // The cursor shape was set.
  virtual void CursorShapeChanged() {}
  // Bytes [byteOffset, byteOffset + bytes) of the text buffer were stored.
  virtual void TextStored(std::size_t byteOffset, std::size_t bytes) {
    (void)byteOffset;
    (void)bytes;
  }
  // In a text mode, rows top..bottom of the window left..right (within the screen) moved up by
  // `lines`; the rows that came free are blanks in `attribute`. `lines` equal to the window's
  // height blanked it.
  virtual void TextScrolled(int lines, std::uint8_t attribute, int top, int left, int bottom,
                            int right) {
    (void)lines, (void)attribute, (void)top, (void)left, (void)bottom, (void)right;
  }
  // A mode was set (the record shows the new mode, colours and cursor); `cleared` when display
  // memory was cleared.
  virtual void ModeSet(bool cleared) { (void)cleared; }
  // A colour-table entry, a palette register or the border changed.
  virtual void ColoursChanged() {}
  // The frame segment may have changed: drawn into, or handed out for writing.
  virtual void FrameChanged() {}
  // In the 256-colour mode, before FrameChanged: `count` cells of the 40x25 character grid from
  // (row, column) on, along its rows, were drawn with the glyph of `code` in `colour`.
  virtual void GlyphsDrawn(int row, int column, int count, std::uint8_t code, std::uint8_t colour) {
    (void)row, (void)column, (void)count, (void)code, (void)colour;
  }
  // In the 256-colour mode, before FrameChanged: the cells of the window rows top..bottom,
  // columns left..right moved up by `lines`, and those that came free are colour 0.
  virtual void GlyphCellsScrolled(int lines, int top, int left, int bottom, int right) {
    (void)lines, (void)top, (void)left, (void)bottom, (void)right;
  }
  // The teletype received a bell.
  virtual void Bell() {}

 private:
  void ScrollWindowUp(int lines, std::uint8_t attribute, int top, int left, int bottom, int right);
  bool IsVisibleCursorWord(std::uint16_t offset) const;

  MachineRecord* record_;
  std::string commandLine_;        // the command-line area, ending in 0x0D
  std::uint32_t statusReads_ = 0;  // reads of the status port, which drive its retrace bits
};

}  // namespace vek
