// The description of the current screen mode, the copy of it taken at start-up, what is known of
// the adapter, and the operations that record the start-up mode, enter the 256-colour mode and put
// the start-up mode back.
#pragma once

#include <array>
#include <cstdint>
#include <source_location>

#include "platform/machine.h"

namespace vek {

inline constexpr std::uint8_t kTextModeNumber = 0;
inline constexpr std::uint8_t kGraphicsModeNumber = 13;
inline constexpr std::uint8_t kGraphicsAdapterMode = 0x13;
inline constexpr std::uint16_t kFrameBufferSegment = 0xA000;

struct TextWindow {
  std::uint8_t top = 1;      // first row of the scrolling window
  std::uint8_t bottom = 24;  // last row of the scrolling window
  std::uint8_t last = 25;    // the screen's last row, which never scrolls
};

struct DisplayState {
  std::uint8_t modeNumber = kTextModeNumber;  // 0 for every text mode, 13 for the graphics screen
  std::uint8_t adapterMode = 3;               // the video BIOS mode that realises it
  std::uint8_t colourSwitch = 1;              // 1 when the colour burst is on (modes 1 and 3)
  std::uint8_t textColumns = 80;
  std::uint8_t textRows = 25;
  std::uint16_t pixelWidth = 0;
  std::uint16_t pixelHeight = 0;
  std::uint16_t memorySegment = 0xB800;
  std::uint8_t highestPage = 7;
  std::uint8_t activePage = 0;
  std::uint8_t visiblePage = 0;
  std::uint8_t textColour = 15;  // colour-table index of text drawn in the graphics screen
  TextWindow window;

  bool IsGraphics() const { return modeNumber == kGraphicsModeNumber; }
};

// What RestoreStartupMode compares the DisplayState with.
struct StartupDisplay {
  std::uint8_t modeNumber = kTextModeNumber;
  std::uint8_t colourSwitch = 1;
  std::uint8_t textColumns = 80;
  std::uint8_t textRows = 25;
  std::uint8_t activePage = 0;
  std::uint8_t visiblePage = 0;
};

// Whether a display step set the adapter mode or found it already right.
enum class ModeSwitch : std::uint8_t { Kept, Set };

enum class MonitorKind : std::uint8_t { Monochrome, DigitalColour, EnhancedColour };

struct AdapterInfo {
  AdapterClass adapterClass = AdapterClass::Vga;
  MonitorKind monitor = MonitorKind::EnhancedColour;
  bool answeredFunctionality = false;            // the functionality/state service answered
  std::array<std::uint8_t, 3> supportedModes{};  // bit map of adapter modes 0x00 to 0x13
  std::uint8_t equipmentByte = 0;                // as last read from the BIOS data area
};

// The text colour map (16 palette registers) and the border, as the console loads them.
struct TextColourMap {
  std::array<std::uint8_t, 17> registers{};  // entries 0 to 15, then the border
};

// The standard 256-colour table of the graphics screen, red, green and blue of each entry.
const std::array<std::uint8_t, 768>& DefaultColourTable();

class Display {
 public:
  explicit Display(Machine& machine);

  // Start-up step: detects the adapter and records the current mode. Touches nothing.
  void RecordStartupDisplay();
  // End-of-run step, only when the run used the screen: the start-up mode comes back (cleared
  // when it had changed), with the colour map. Set when the mode was set again; the caller then
  // puts the console's cursor at the top left, and in either case shows it again.
  ModeSwitch RestoreStartupMode();
  // Switches to the 320x200 256-colour screen with the default colour table; 5 when the adapter
  // has no such mode. The console's first-use preparation comes before, and after a Set the
  // caller puts the console's cursor at the top left and then where the adapter has it.
  ModeSwitch EnterGraphicsMode(std::source_location where = std::source_location::current());
  void SetLoadSegment(std::uint16_t segment) { loadSegment_ = segment; }
  std::uint16_t LoadSegment() const { return loadSegment_; }

  // The colours of the current mode: the text colour map and border 0 in a colour text mode on an
  // EGA or VGA; nothing otherwise.
  void LoadModeColours();
  // The adapter mode that the DisplayState describes, for the reset of a mode it cannot describe.
  void ResetToDescribedMode();

  const DisplayState& State() const { return state_; }
  const AdapterInfo& Adapter() const { return adapter_; }
  bool DisplayMismatch() const { return displayMismatch_; }
  // The adapter drives a colour monitor of the enhanced or analogue kind (EGA with an enhanced
  // display, VGA, MCGA).
  bool EnhancedColourMonitor() const;

 private:
  void DetectAdapter();
  bool RereadEquipmentByte();
  void DescribeGraphicsScreen();
  void DescribeTextMode(std::uint8_t adapterMode, std::uint8_t columns, std::uint8_t rows);
  bool ColourTextOnEgaOrVga() const;

  Machine& machine_;
  DisplayState state_;
  StartupDisplay startup_;
  AdapterInfo adapter_;
  std::uint8_t startupEquipmentByte_ = 0;
  bool displayMismatch_ = false;
  std::uint16_t loadSegment_ = 0x1000;  // the program's own data segment until the picture command
};

}  // namespace vek
