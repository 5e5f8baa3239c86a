/*
 * Decides which machines and modes can exist, and vets a stored MachineRecord against those rules.
 * RecordProblem copies the record's settings into a MachineSettings for CheckSettings, asks
 * AdapterSetsMode about the mode, then tests the geometry, ports and cursor itself. The checks
 * stop at the first failure and return it as text; an empty result means they passed.
 */
#include "platform/pc/machine_record.h"

#include <string>
#include <type_traits>

#include "platform/pc/bios_data.h"
#include "platform/pc/video_modes.h"

namespace vek {

static_assert(std::is_trivially_copyable_v<MachineRecord>);
static_assert(std::is_standard_layout_v<MachineRecord>);
// keyHead begins a run of four 32-bit fields, so its alignment carries over to the rest.
// std::atomic_ref needs suitably aligned objects, as RecordCounter does for the 64-bit
// keyboardPolls and the bells after it.
static_assert(offsetof(MachineRecord, keyHead) % 4 == 0);
static_assert(offsetof(MachineRecord, keyboardPolls) % 8 == 0);
static_assert(offsetof(MachineRecord, biosData) % 8 == 0);

std::string_view AdapterClassName(AdapterClass adapter) {
  switch (adapter) {
    case AdapterClass::Vga:
      return "vga";
    case AdapterClass::Mcga:
      return "mcga";
    case AdapterClass::Ega:
      return "ega";
    case AdapterClass::Cga:
      return "cga";
    case AdapterClass::Mono:
      return "mono";
  }
  // Reached only by a value outside the enumeration; RecordProblem rejects such a byte before it
  // asks for a name.
  return "vga";
}

// Compares with AdapterClassName, so parsing and printing share one spelling. The match is exact:
// "VGA" gives nothing. A new adapter class must also be added to this list.
std::optional<AdapterClass> ParseAdapterClass(std::string_view name) {
  for (AdapterClass adapter : {AdapterClass::Vga, AdapterClass::Mcga, AdapterClass::Ega,
                               AdapterClass::Cga, AdapterClass::Mono}) {
    if (AdapterClassName(adapter) == name) return adapter;
  }
  return std::nullopt;
}

std::optional<std::string> CheckSettings(const MachineSettings& settings) {
  // Made only for a report, so sound settings cost no text.
  const auto name = [&settings] { return std::string(AdapterClassName(settings.adapter)); };
  if (settings.startColumns != 80 && settings.startColumns != 40) {
    return "the text columns must be 80 or 40";
  }
  if (settings.adapter == AdapterClass::Mono && settings.startColumns != 80) {
    return "a mono adapter has only the 80-column text mode";
  }
  switch (settings.startRows) {
    case 25:
      break;
    case 43:
      if (settings.adapter != AdapterClass::Vga && settings.adapter != AdapterClass::Ega) {
        return "43 rows need an ega or vga adapter, not " + name();
      }
      break;
    case 50:
      if (settings.adapter != AdapterClass::Vga) return "50 rows need a vga adapter, not " + name();
      break;
    default:
      return "the text rows must be 25, 43 or 50";
  }
  // DOS 1 is a machine the program refuses to run on, which is worth trying out.
  if (settings.dos.major < 1 || settings.dos.major > 9 || settings.dos.minor > 99) {
    return "the DOS version must lie from 1.00 to 9.99";
  }
  return std::nullopt;
}

bool AdapterSetsMode(AdapterClass adapter, std::uint8_t mode) {
  switch (adapter) {
    case AdapterClass::Vga:
      return mode <= 3 || mode == 7 || mode == kGraphicsMode;
    case AdapterClass::Mcga:
      return mode <= 3 || mode == kGraphicsMode;
    case AdapterClass::Ega:
    case AdapterClass::Cga:
      return mode <= 3;
    case AdapterClass::Mono:
      return mode == 7;
  }
  return false;
}

namespace {

std::string Number(int value) { return std::to_string(value); }

}  // namespace

// The order matters: the adapter byte is range-checked before its cast, and the page before it
// selects a cursor word. The keyboard kind stays at its default here, since CheckSettings does not
// look at it.
std::optional<std::string> RecordProblem(const MachineRecord& r) {
  if (r.adapter > static_cast<std::uint8_t>(AdapterClass::Mono)) {
    return "an unknown adapter class " + Number(r.adapter);
  }
  const auto adapter = static_cast<AdapterClass>(r.adapter);
  MachineSettings settings;
  settings.adapter = adapter;
  settings.dos = {r.dosMajor, r.dosMinor};
  settings.startColumns = r.startColumns;
  settings.startRows = r.startRows;
  if (auto problem = CheckSettings(settings)) return "its settings: " + *problem;
  if (!AdapterSetsMode(adapter, r.mode)) {
    return "mode " + Number(r.mode) + " on a " + std::string(AdapterClassName(adapter)) +
           " adapter";
  }
  // Made only for a report, so a sound record costs no text.
  const auto inMode = [&r] { return " in mode " + Number(r.mode); };
  if (r.mode == kGraphicsMode) {
    if (r.columns != 40 || r.rows != 25) {
      return Number(r.columns) + "x" + Number(r.rows) + " text cells" + inMode();
    }
    if (r.page != 0) return "page " + Number(r.page) + inMode();
  } else {
    // Modes 0 and 1 have 40 columns; the other text modes that get this far (2, 3 and 7) have 80.
    if (r.columns != (r.mode <= 1 ? 40 : 80)) return Number(r.columns) + " columns" + inMode();
    if (r.rows != 25 && r.rows != 43 && r.rows != 50) return Number(r.rows) + " rows" + inMode();
    if (r.characterHeight != 8 && r.characterHeight != 14 && r.characterHeight != 16) {
      return "characters " + Number(r.characterHeight) + " scan lines high";
    }
    if (r.pageBytes != TextPageBytes(r.columns, r.rows)) {
      return "pages of " + Number(r.pageBytes) + " bytes" + inMode();
    }
    // The page's end must fit, not just its start: page 3 with 4096-byte pages needs 4 * 4096 =
    // 16384 bytes. pageBytes has already been matched to the geometry, so the product can be
    // relied on.
    if (r.page > 7 || (r.page + 1u) * r.pageBytes > kTextBufferBytes) {
      return "page " + Number(r.page) + inMode();
    }
  }
  if (r.scanLineSelect > 2) return "scan-line selection " + Number(r.scanLineSelect);
  if (r.dacWritePhase > 2) return "colour-table port phase " + Number(r.dacWritePhase);
  const int row = BiosCursorRow(r, r.page);
  const int column = BiosCursorColumn(r, r.page);
  // The column just past the last is the pending wrap a program may leave behind.
  if (row >= r.rows || column > r.columns) {
    // Positions count from zero in the record and from one in the report: on an 80x25 screen
    // column 80 passes, while row 25, column 0 is reported as row 26, column 1.
    return "the cursor at row " + Number(row + 1) + ", column " + Number(column + 1) + " of a " +
           Number(r.columns) + "x" + Number(r.rows) + " screen";
  }
  return std::nullopt;
}

}  // namespace vek
