/*
 * Answers DOS and BIOS requests from one machine record that the object points to but does not
 * own. Calls that change the visible cursor or the text buffer store into the record first and
 * then call a presentation hook, which can therefore read the new state. Reads of the visible
 * cursor go the other way: CursorNeeded runs first, so that a back end can bring the record up to
 * date.
 */
#include "platform/pc/pc_machine.h"

#include <algorithm>
#include <cstring>

#include "platform/pc/bios_data.h"
#include "platform/pc/video_modes.h"

namespace vek {
namespace {

constexpr std::uint16_t kAvailableParagraphs = 0x9000;  // 576 KiB free for the program

}  // namespace

std::string_view FitCommandLine(std::string_view text) {
  return text.substr(0, std::min(text.size(), kCommandLineBytes));
}

// ---- construction ----

PcMachine::PcMachine(MachineRecord& record, std::string_view commandLine)
    : record_(&record), commandLine_(FitCommandLine(commandLine)) {
  // Added after the cut, so the carriage return is never lost: 200 bytes of text become 126 and
  // the return, 127 in all.
  commandLine_ += '\r';
}

bool PcMachine::InText() const { return InTextMode(*record_); }
bool PcMachine::InGraphics() const { return InGraphicsMode(*record_); }

void PcMachine::CountKeyboardPoll() {
  RecordCounter(record_->keyboardPolls).fetch_add(1, std::memory_order_relaxed);
}

void PcMachine::CountKeyboardPolls(std::uint64_t count) {
  RecordCounter(record_->keyboardPolls).fetch_add(count, std::memory_order_relaxed);
}

// ---- DOS ----

DosVersion PcMachine::Version() { return {record_->dosMajor, record_->dosMinor}; }

std::uint16_t PcMachine::AvailableParagraphs() { return kAvailableParagraphs; }

std::uint32_t PcMachine::GetInterruptVector(std::uint8_t number) {
  return record_->interruptVectors[number];
}

void PcMachine::SetInterruptVector(std::uint8_t number, std::uint32_t value) {
  record_->interruptVectors[number] = value;
}

bool PcMachine::BreakChecking() { return record_->breakChecking != 0; }

void PcMachine::SetBreakChecking(bool on) { record_->breakChecking = on ? 1 : 0; }

// ---- the cursor ----

void PcMachine::SetCursorPosition(std::uint8_t page, std::uint8_t row, std::uint8_t column) {
  // There are eight cursor words, for pages 0 to 7; a higher page is dropped before anything is
  // stored.
  if (page > 7) return;
  PutBiosCursor(*record_, page, row, column);
  if (page == record_->page) CursorMoved();
}

CursorState PcMachine::GetCursor(std::uint8_t page) {
  // Compared by the low three bits, so asking for page 8 while page 0 is visible also refreshes
  // the record first.
  if ((page & 7) == record_->page) CursorNeeded();
  const MachineRecord& r = *record_;
  return {BiosCursorRow(r, page), BiosCursorColumn(r, page), r.cursorShape};
}

// ---- BIOS data area ----

bool PcMachine::IsVisibleCursorWord(std::uint16_t offset) const {
  const std::uint16_t word = CursorWordOffset(record_->page);
  return offset == word || offset == word + 1;
}

std::uint8_t PcMachine::ReadBiosData(std::uint16_t offset) {
  if (offset >= kBiosDataBytes) return 0;
  if (IsVisibleCursorWord(offset)) CursorNeeded();
  return record_->biosData[offset];
}

void PcMachine::WriteBiosData(std::uint16_t offset, std::uint8_t value) {
  if (offset >= kBiosDataBytes) return;
  // Either byte of the visible page's word counts, since a program may write row and column
  // separately.
  const bool cursor = IsVisibleCursorWord(offset);
  // Half a cursor word is written: the other half must be the real one.
  if (cursor) CursorNeeded();
  record_->biosData[offset] = value;
  if (cursor) CursorMoved();
}

std::uint8_t PcMachine::MachineModel() { return record_->modelByte; }

// ---- display memory ----

void PcMachine::StoreCells(std::uint16_t byteOffset, std::span<const std::uint8_t> cells) {
  // Also keeps the subtraction below from wrapping round, and spares the hook an empty range.
  if (byteOffset >= kTextBufferBytes || cells.empty()) return;
  const std::size_t count = std::min(cells.size(), kTextBufferBytes - byteOffset);
  std::memcpy(&record_->textBuffer[byteOffset], cells.data(), count);
  TextStored(byteOffset, count);
}

std::span<std::uint8_t> PcMachine::FrameSegment() {
  // Called as the segment is handed out, before the caller has written through the span.
  FrameChanged();
  return std::span<std::uint8_t>(record_->frameSegment, kFrameSegmentBytes);
}

}  // namespace vek
