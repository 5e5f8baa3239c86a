// Every escape sequence the programs send to a terminal, named, in one place.
//
// The fixed sequences are one table indexed by name (Seq); those with parameters are built by the
// Append functions below, each into the caller's buffer. Nothing here writes: the terminal writer
// (platform/terminal/terminal_output.h) and the tools gather the bytes and write them in one call.
// A terminal that needs another form of a sequence is served here: the OSC terminator it
// understands (OscEndFor), and the passthrough wrapper a multiplexer needs (PassthroughWrap).
// No other file of src/ or tools/ holds an escape byte (tests/e2e/escapes.sh checks that).
//
// To add a sequence: a name in Seq and its bytes at the same place in kSequences (a static_assert
// holds the two in step), or an Append function for one with parameters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

namespace vek {

enum class Seq : std::uint8_t {
  // ---- the cursor and the screen ----
  Home,               // CUP to the top left
  EraseDisplay,       // ED 2: the whole screen, in the pen's background
  EraseRow,           // EL 2: the whole row
  EraseRowRight,      // EL 0: from the cursor to the row's end
  Index,              // IND: down one row, scrolling at the region's bottom
  ReverseIndex,       // RI: up one row, scrolling at the region's top
  SaveCursor,         // DECSC
  RestoreCursor,      // DECRC
  ResetScrollRegion,  // DECSTBM without parameters: the whole screen
  ResetAttributes,    // SGR 0
  ReverseVideo,       // SGR 0;7
  Cancel,             // CAN: ends a sequence that a write cut short
  // ---- the modes ----
  ShowCursor,          // DECTCEM set
  HideCursor,          // DECTCEM reset
  AlternateScreenOn,   // mode 1049 set: the alternate screen, the cursor saved
  AlternateScreenOff,  // mode 1049 reset
  AutowrapOn,          // DECAWM set
  AutowrapOff,         // DECAWM reset
  // ---- the queries ----
  CursorQuery,            // DSR 6: answered CSI row ; column R
  DeviceAttributesQuery,  // DA1: answered CSI ? attributes c, by every terminal; ends a probe
  VersionQuery,           // XTVERSION: answered DCS > | name and version ST
  SixelGeometryQuery,     // XTSMGRAPHICS: the largest sixel geometry, CSI ? 2 ; status ; w ; h S
  CellSizeQuery,          // XTWINOPS 16: a cell's size in pixels, CSI 6 ; height ; width t
  WindowPixelsQuery,      // XTWINOPS 14: the text area's size in pixels, CSI 4 ; height ; width t
  KittyQuery,             // kitty graphics: a 1x1 picture queried, answered APC G i=31;OK ST
  KittyDeleteImages,      // kitty graphics: every picture on the screen deleted
  // ---- framing ----
  StringTerminator,  // ST: the end of a DCS, APC or OSC string
  Count
};

struct NamedSequence {
  Seq name;
  std::string_view bytes;
};
inline constexpr NamedSequence kSequences[] = {
    {Seq::Home, "\x1b[H"},
    {Seq::EraseDisplay, "\x1b[2J"},
    {Seq::EraseRow, "\x1b[2K"},
    {Seq::EraseRowRight, "\x1b[K"},
    {Seq::Index, "\033D"},
    {Seq::ReverseIndex, "\033M"},
    {Seq::SaveCursor, "\0337"},
    {Seq::RestoreCursor, "\0338"},
    {Seq::ResetScrollRegion, "\x1b[r"},
    {Seq::ResetAttributes, "\x1b[0m"},
    {Seq::ReverseVideo, "\x1b[0;7m"},
    {Seq::Cancel, "\x18"},
    {Seq::ShowCursor, "\x1b[?25h"},
    {Seq::HideCursor, "\x1b[?25l"},
    {Seq::AlternateScreenOn, "\x1b[?1049h"},
    {Seq::AlternateScreenOff, "\x1b[?1049l"},
    {Seq::AutowrapOn, "\x1b[?7h"},
    {Seq::AutowrapOff, "\x1b[?7l"},
    {Seq::CursorQuery, "\x1b[6n"},
    {Seq::DeviceAttributesQuery, "\x1b[c"},
    {Seq::VersionQuery, "\x1b[>0q"},
    {Seq::SixelGeometryQuery, "\x1b[?2;1;0S"},
    {Seq::CellSizeQuery, "\x1b[16t"},
    {Seq::WindowPixelsQuery, "\x1b[14t"},
    {Seq::KittyQuery, "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"},
    {Seq::KittyDeleteImages, "\x1b_Ga=d,q=2\x1b\\"},
    {Seq::StringTerminator, "\x1b\\"},
};

// Every name has its bytes, in the order of Seq, so that a name is its index.
constexpr bool SequencesInOrder() {
  if (std::size(kSequences) != static_cast<std::size_t>(Seq::Count)) return false;
  for (std::size_t i = 0; i < std::size(kSequences); ++i) {
    if (static_cast<std::size_t>(kSequences[i].name) != i || kSequences[i].bytes.empty()) {
      return false;
    }
  }
  return true;
}
static_assert(SequencesInOrder(), "kSequences must name every Seq once, in its order");

constexpr std::string_view Sequence(Seq name) {
  return kSequences[static_cast<std::size_t>(name)].bytes;
}

inline void Append(std::string& out, Seq name) { out += Sequence(name); }

// The start of a control sequence (CSI), for the SGRs that the picture encoders build parameter by
// parameter; they end with 'm'.
inline void AppendCsi(std::string& out) { out += "\x1b["; }
// CSI `parameters` m.
void AppendSgr(std::string& out, std::string_view parameters);
// CUP to row `row`, column `column`, 1-based; the parameters that are 1 are left out.
void AppendCursorTo(std::string& out, int row, int column);
// CUP with both parameters always written: the rows of a picture, each of which starts with one.
void AppendCursorToCell(std::string& out, int row, int column);
// DECSTBM: the scrolling region from row `top` to `bottom`, 1-based.
void AppendScrollRegion(std::string& out, int top, int bottom);
// IL: `lines` blank rows inserted at the cursor's row.
void AppendInsertRows(std::string& out, int lines);

// ---- operating system commands ----

// How an OSC ends: ST (ESC \) as the standard says, or BEL for a terminal that prints the
// backslash of an ST after an OSC it does not know (rxvt-unicode).
enum class OscEnd : std::uint8_t { StringTerminator, Bell };
// The terminator a terminal understands, from its TERM and, where it answered one, its
// XTVERSION name (empty when not known).
OscEnd OscEndFor(std::string_view term, std::string_view versionName = {});
// OSC `body` and its terminator.
void AppendOsc(std::string& out, OscEnd end, std::string_view body);
// OSC 4: ANSI colour `index` shows the 8-bit red, green, blue.
void AppendSetPaletteColour(std::string& out, OscEnd end, int index, int red, int green, int blue);
// OSC 10 (`which` DefaultColour::Foreground) or OSC 11: the terminal's own default colour.
enum class DefaultColour : std::uint8_t { Foreground, Background };
void AppendSetDefaultColour(std::string& out, OscEnd end, DefaultColour which, int red, int green,
                            int blue);
// OSC 110 or OSC 111: that default colour back to the terminal's own.
void AppendResetDefaultColour(std::string& out, OscEnd end, DefaultColour which);
// OSC 104 for the ANSI colours first to last (inclusive), named one by one: a bare OSC 104 is
// ignored by some terminals (mlterm).
void AppendResetPalette(std::string& out, OscEnd end, int first, int last);

// ---- pictures ----

// The start of a sixel picture of `width` x `height` pixels: DCS 9;1 q (square pixels; pixels
// never drawn keep the background) and the raster attributes, aspect 1:1 and the exact size, so
// the terminal reserves no more than the picture. It ends with Seq::StringTerminator.
void AppendSixelStart(std::string& out, int width, int height);
// The start of one kitty graphics command (APC G), followed by its keys, ';', its payload and
// Seq::StringTerminator.
inline void AppendKittyStart(std::string& out) { out += "\x1b_G"; }
// The kitty pictures of id `imageId` deleted, with their data; 0: every picture on the screen.
void AppendKittyDelete(std::string& out, int imageId);

// The passthrough wrapper slot: a multiplexer that passes a picture's bytes on to the terminal
// outside it only inside its own envelope fills it (for tmux, the bytes inside ESC P tmux ; ... ST
// with every ESC doubled). It appends `bytes` as the outer terminal must receive them to `out`.
// Null: the bytes go as they are.
using PassthroughWrap = void (*)(std::string_view bytes, std::string& out);
// tmux's passthrough (allow-passthrough on): `bytes` inside one DCS "tmux ;" ... ST, every ESC in
// them doubled.
void WrapForTmux(std::string_view bytes, std::string& out);
// GNU screen's passthrough: `bytes` in pieces of at most 200 bytes, each inside a DCS of its own
// (ESC P ... ST), which screen passes on without it. An ST among the bytes (a sixel's end) would
// end screen's DCS: its ESC ends one piece and its backslash begins the next.
void WrapForScreen(std::string_view bytes, std::string& out);

}  // namespace vek
