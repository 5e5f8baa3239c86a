/*
 * Keeps a description of the adapter, the monitor and the current screen, and switches between the
 * text mode found at start and the 320x200 graphics screen. RecordStartupDisplay has to run first:
 * it detects the hardware, describes the mode in use and stores the values that RestoreStartupMode
 * later compares against. The description can run ahead of the hardware when the mode found is not
 * a known one; ResetToDescribedMode then brings the adapter into line. Mode sets come before
 * colour loads throughout, since a mode set puts default colours back.
 */
#include "display/display_state.h"

#include "failures/run_time_error.h"

namespace vek {
namespace {

constexpr std::uint8_t kEquipmentVideoMask = 0x30;
constexpr std::uint8_t kEquipmentMonochrome = 0x30;
constexpr std::uint8_t kModeBitGraphics = 0x08;  // bit 3 of the third mode byte: adapter mode 0x13

// Text colours 0 to 15 on an enhanced or analogue colour monitor: colour 6 is the brown of entry
// 20, the bright colours are entries 56 to 63.
constexpr std::array<std::uint8_t, 16> kEnhancedColourMap = {0,  1,  2,  3,  4,  5,  20, 7,
                                                             56, 57, 58, 59, 60, 61, 62, 63};
constexpr std::array<std::uint8_t, 16> kDigitalColourMap = {0,  1,  2,  3,  4,  5,  6,  7,
                                                            16, 17, 18, 19, 20, 21, 22, 23};

std::array<std::uint8_t, 768> MakeDefaultColourTable() {
  std::array<std::uint8_t, 768> table{};
  auto set = [&table](int entry, int red, int green, int blue) {
    table[entry * 3] = static_cast<std::uint8_t>(red);
    table[entry * 3 + 1] = static_cast<std::uint8_t>(green);
    table[entry * 3 + 2] = static_cast<std::uint8_t>(blue);
  };
  // The sixteen text colours: 42 for a set colour bit, 21 added for intensity, and colour 6 with
  // its green halved to brown.
  for (int colour = 0; colour < 16; ++colour) {
    // Intensity lifts the low and the high level alike: colour 12 has low 21 and high 63, which
    // gives red 63, green 21, blue 21. Colour 6 would be 42, 42, 0 and becomes 42, 21, 0.
    const int low = (colour & 8) ? 21 : 0;
    const int high = low + 42;
    int red = (colour & 4) ? high : low;
    int green = (colour & 2) ? high : low;
    int blue = (colour & 1) ? high : low;
    if (colour == 6) green = 21;
    set(colour, red, green, blue);
  }
  constexpr int kGreys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  for (int i = 0; i < 16; ++i) set(16 + i, kGreys[i], kGreys[i], kGreys[i]);
  constexpr int kRingLevels[9][5] = {
      {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
      {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
      {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},
  };
  // Nine rings of 24 entries follow the greys: ring 0 starts at entry 32, ring 8 at 224 and ends
  // at 247.
  for (int ring = 0; ring < 9; ++ring) {
    const int* level = kRingLevels[ring];
    const int a = level[0];
    const int e = level[4];
    // Each sixth of the circle moves one component from one end to the other in four steps.
    for (int step = 0; step < 4; ++step) {
      // In ring 0 step 0 gives 0 and 63, step 1 gives 16 and 47. Each sixth stops one step short
      // of its corner, because that corner is the first entry of the next: entry 35 is 47, 0, 63
      // and entry 36 is 63, 0, 63.
      const int up = level[step];        // a, b, c, d
      const int down = level[4 - step];  // e, d, c, b
      const int base = 32 + 24 * ring;
      set(base + step, up, a, e);
      set(base + 4 + step, e, a, down);
      set(base + 8 + step, e, up, a);
      set(base + 12 + step, down, e, a);
      set(base + 16 + step, a, e, up);
      set(base + 20 + step, a, down, e);
    }
  }
  return table;  // entries 248 to 255 stay black
}

}  // namespace

const std::array<std::uint8_t, 768>& DefaultColourTable() {
  static const std::array<std::uint8_t, 768> table = MakeDefaultColourTable();
  return table;
}

Display::Display(Machine& machine) : machine_(machine) {}

void Display::DetectAdapter() {
  adapter_.equipmentByte = machine_.ReadBiosData(kBiosEquipmentByte);
  const bool equipmentMono = (adapter_.equipmentByte & kEquipmentVideoMask) == kEquipmentMonochrome;
  adapter_.supportedModes = {};
  adapter_.answeredFunctionality = false;
  // Asked before the EGA query because a VGA answers that one as well and would be taken for an
  // EGA.
  if (auto functionality = machine_.GetFunctionalityState()) {
    adapter_.answeredFunctionality = true;
    const std::uint8_t code = functionality->displayCombination;
    const bool mcga = code == 0x0A || code == 0x0B || code == 0x0C;
    adapter_.adapterClass = mcga ? AdapterClass::Mcga : AdapterClass::Vga;
    adapter_.monitor = (code == 0x07 || code == 0x0B) && !mcga ? MonitorKind::Monochrome
                                                               : MonitorKind::EnhancedColour;
    for (int i = 0; i < 3; ++i) adapter_.supportedModes[i] = functionality->supportedModes[i];
    // A VGA that is present but not the active adapter, with a monochrome display declared in
    // the equipment byte, cannot be switched to its graphics modes.
    const bool vgaActive = code == 0x07 || code == 0x08 || mcga;
    if (!vgaActive && equipmentMono) adapter_.supportedModes[2] = 0;
    return;
  }
  if (auto ega = machine_.GetEgaInformation()) {
    adapter_.adapterClass = AdapterClass::Ega;
    const std::uint8_t switches = ega->switches & 0x0F;
    if (ega->monochrome) {
      adapter_.monitor = MonitorKind::Monochrome;
    } else if (switches == 0x03 || switches == 0x09) {
      adapter_.monitor = MonitorKind::EnhancedColour;
    } else {
      adapter_.monitor = MonitorKind::DigitalColour;
    }
    return;
  }
  // Neither query was answered, so the video bits of the equipment byte decide between the two
  // older adapters.
  adapter_.adapterClass = equipmentMono ? AdapterClass::Mono : AdapterClass::Cga;
  adapter_.monitor = equipmentMono ? MonitorKind::Monochrome : MonitorKind::DigitalColour;
}

bool Display::RereadEquipmentByte() {
  // An unchanged byte means the earlier detection still holds. A changed one replaces the adapter
  // record, but the description of the screen stays as it was.
  if (machine_.ReadBiosData(kBiosEquipmentByte) == adapter_.equipmentByte) return false;
  DetectAdapter();
  return true;
}

bool Display::EnhancedColourMonitor() const {
  switch (adapter_.adapterClass) {
    case AdapterClass::Vga:
    case AdapterClass::Mcga:
      return adapter_.monitor != MonitorKind::Monochrome;
    case AdapterClass::Ega:
      return adapter_.monitor == MonitorKind::EnhancedColour;
    default:
      return false;
  }
}

bool Display::ColourTextOnEgaOrVga() const {
  const bool egaOrVga =
      adapter_.adapterClass == AdapterClass::Ega || adapter_.adapterClass == AdapterClass::Vga;
  return egaOrVga && !state_.IsGraphics() && state_.adapterMode != 7 &&
         adapter_.monitor != MonitorKind::Monochrome;
}

void Display::DescribeTextMode(std::uint8_t adapterMode, std::uint8_t columns, std::uint8_t rows) {
  // Starts from a fresh state, so the pages go back to their defaults; RecordStartupDisplay
  // therefore fills them in after this call.
  state_ = DisplayState{};
  state_.modeNumber = kTextModeNumber;
  state_.adapterMode = adapterMode;
  state_.colourSwitch = (adapterMode == 1 || adapterMode == 3) ? 1 : 0;
  state_.textColumns = columns;
  state_.textRows = rows;
  state_.memorySegment = adapterMode == 7 ? 0xB000 : 0xB800;
  state_.highestPage = adapterMode == 7 ? 0 : (columns == 40 ? 7 : 3);
  // Top, bottom and last row: 25 rows give 1, 24 and 25, which keeps the last row out of
  // scrolling.
  state_.window = {1, static_cast<std::uint8_t>(rows - 1), rows};
}

// The graphics screen: 320x200 pixels, text in 40 columns and 25 rows of 8x8 cells, drawn in
// colour-table entry 15, one page.
void Display::DescribeGraphicsScreen() {
  state_ = DisplayState{};
  state_.modeNumber = kGraphicsModeNumber;
  state_.adapterMode = kGraphicsAdapterMode;
  state_.colourSwitch = 0;
  state_.textColumns = 40;
  state_.textRows = 25;
  state_.pixelWidth = 320;
  state_.pixelHeight = 200;
  state_.memorySegment = kFrameBufferSegment;
  state_.highestPage = 0;
  state_.textColour = 15;
  state_.window = {1, 24, 25};
}

void Display::RecordStartupDisplay() {
  DetectAdapter();
  startupEquipmentByte_ = adapter_.equipmentByte;
  const VideoMode mode = machine_.GetMode();
  // An adapter that cannot tell its row count is taken to have 25.
  const std::uint8_t rows = machine_.CharacterRows().value_or(25);
  // Bit 7 of the BIOS mode byte says that memory was not cleared and is no part of the mode
  // number: 0x83 is mode 3.
  const std::uint8_t adapterMode = mode.mode & 0x7F;
  const bool ega = adapter_.adapterClass == AdapterClass::Ega;
  const bool vga = adapter_.adapterClass == AdapterClass::Vga;
  const bool textMode = adapterMode <= 3 || adapterMode == 7;

  displayMismatch_ = false;
  if (adapterMode == kGraphicsAdapterMode) {
    // A run that starts in the graphics screen takes it as it is: nothing is cleared or reloaded.
    DescribeGraphicsScreen();
  } else {
    const bool columnsKnown = mode.columns == 40 || mode.columns == 80;
    const bool twoHundredLines = adapter_.monitor == MonitorKind::DigitalColour;
    // 43 rows are accepted on an EGA or VGA unless the monitor is of the digital colour kind, and
    // 50 on a VGA alone. Other counts lead to a mode reset at first use.
    const bool rowsKnown =
        rows == 25 || (rows == 43 && (ega || vga) && !twoHundredLines) || (rows == 50 && vga);
    displayMismatch_ = !textMode || !columnsKnown || !rowsKnown;
    if (displayMismatch_) {
      const std::uint8_t columns = mode.columns == 40 ? 40 : 80;
      const bool mono = adapter_.adapterClass == AdapterClass::Mono || adapterMode == 7;
      // Describes the mode that will be set later, not the one now on the adapter: 7 for
      // monochrome, 1 for 40 columns, otherwise 3, with 25 rows in each case.
      DescribeTextMode(mono ? 7 : (columns == 40 ? 1 : 3), columns, 25);
    } else {
      DescribeTextMode(adapterMode, mode.columns, rows);
    }
    state_.activePage = state_.visiblePage = mode.page;
  }
  startup_ = {state_.modeNumber, state_.colourSwitch, state_.textColumns,
              state_.textRows,   state_.activePage,   state_.visiblePage};
}

void Display::ResetToDescribedMode() {
  machine_.SetMode(state_.adapterMode);
  // A mode set shows page 0, so the page found at start no longer applies.
  state_.activePage = state_.visiblePage = 0;
}

void Display::LoadModeColours() {
  // Leaves the registers alone in graphics, in mode 7, on a monochrome monitor and on adapters
  // other than EGA and VGA.
  if (!ColourTextOnEgaOrVga()) return;
  TextColourMap map;
  const auto& colours =
      adapter_.monitor == MonitorKind::EnhancedColour ? kEnhancedColourMap : kDigitalColourMap;
  // Register i holds the entry that text colour i uses: colour 6 leads to entry 20 on an enhanced
  // monitor and to entry 6 otherwise.
  for (int i = 0; i < 16; ++i) map.registers[i] = colours[i];
  map.registers[16] = 0;  // the border
  machine_.SetPaletteRegisters(map.registers);
}

ModeSwitch Display::EnterGraphicsMode(std::source_location where) {
  // The result is not needed: if the byte has changed, adapter_ is already up to date for the
  // availability check below.
  RereadEquipmentByte();
  if (state_.IsGraphics() && state_.activePage == 0 && state_.visiblePage == 0) {
    return ModeSwitch::Kept;
  }
  // Checked before the description or the mode is touched, so a refusal is raised while both still
  // match the old screen.
  const bool available =
      adapter_.answeredFunctionality && (adapter_.supportedModes[2] & kModeBitGraphics) != 0;
  if (!available) RaiseRunTimeError(kIllegalFunctionCall, where);

  DescribeGraphicsScreen();
  machine_.SetMode(kGraphicsAdapterMode);
  // Has to follow the mode set, which loads the BIOS's own colour table and would overwrite this
  // one.
  machine_.SetColourBlock(0, DefaultColourTable());
  state_.activePage = state_.visiblePage = 0;
  return ModeSwitch::Set;
}

ModeSwitch Display::RestoreStartupMode() {
  ModeSwitch result = ModeSwitch::Kept;
  bool changed = false;
  if (adapter_.adapterClass != AdapterClass::Vga) {
    // The BIOS consults this byte when it sets a mode, so the start-up value is put back first.
    // The reread then detects the adapter again if the byte differs from the one last recorded.
    machine_.WriteBiosData(kBiosEquipmentByte, startupEquipmentByte_);
    changed = RereadEquipmentByte();
  }
  // A run that stayed in its start-up text mode finds no difference here, so no mode is set and
  // the text on the screen survives. One that entered graphics from text differs in the mode
  // number.
  changed = changed || state_.modeNumber != startup_.modeNumber ||
            state_.colourSwitch != startup_.colourSwitch ||
            state_.textColumns != startup_.textColumns || state_.textRows != startup_.textRows;

  // For a run that started in graphics no mode is set, and the result stays Kept.
  if (startup_.modeNumber == kTextModeNumber) {
    const bool mono =
        adapter_.adapterClass == AdapterClass::Mono ||
        (adapter_.monitor == MonitorKind::Monochrome && adapter_.adapterClass != AdapterClass::Vga);
    std::uint8_t adapterMode;
    if (mono) {
      adapterMode = 7;
    } else if (startup_.textColumns == 80) {
      adapterMode = startup_.colourSwitch ? 3 : 2;
    } else {
      adapterMode = startup_.colourSwitch ? 1 : 0;
    }
    DescribeTextMode(adapterMode, startup_.textColumns, startup_.textRows);
    if (changed) {
      const bool vgaOrMcga =
          adapter_.adapterClass == AdapterClass::Vga || adapter_.adapterClass == AdapterClass::Mcga;
      // Comes before SetMode because the BIOS applies the choice of scan lines at the next mode
      // set.
      if (vgaOrMcga) machine_.SelectScanLines(startup_.textRows == 43 ? 1 : 2);
      machine_.SetMode(adapterMode);
      // Comes after SetMode, which loads the mode's default font and would bring back its usual
      // row count; the 8-line font gives 43 or 50 rows.
      if (startup_.textRows == 43 || startup_.textRows == 50) machine_.LoadFont8x8();
      result = ModeSwitch::Set;
    }
  }
  // Also runs when no mode was set, so the text colours are reloaded either way; in graphics the
  // call does nothing.
  LoadModeColours();
  return result;
}

}  // namespace vek
