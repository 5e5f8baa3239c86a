/*
 * Builds the browser's copy of a screen and writes the difference between two copies as tagged
 * parts. PageScreenOf picks the text or graphics builder by video mode, and AppendPageUpdate
 * compares two results: the look and colour tables go whole when they differ, cells and pixels as
 * changed runs. No state is kept between calls, so a caller must pass as `from` exactly what the
 * page last received.
 */
#include "vekscreen/page_screen.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "common/text_colours.h"
#include "platform/pc/video_modes.h"

namespace vek::tools {
namespace {

constexpr int kGraphicsPixels = 320 * 200;
// Changed runs closer than this many units are sent as one, as a part's header costs five bytes.
constexpr std::size_t kJoinGapCells = 3;
// Both gaps amount to six unchanged bytes: three cells of two bytes, or six pixels of one.
constexpr std::size_t kJoinGapPixels = 6;

// Low byte first, whatever the host's own byte order.
void Append16(std::uint16_t value, std::string& out) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}

void AppendBytes(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t count,
                 std::string& out) {
  out.append(reinterpret_cast<const char*>(bytes.data() + at), count);
}

// The runs of units (`unit` bytes each) in which `to` differs from `from` (all of `to` when
// `from` is of another size), each as a part tagged `tag`.
void AppendChangedRuns(char tag, std::size_t unit, std::size_t joinGap,
                       const std::vector<std::uint8_t>& from, const std::vector<std::uint8_t>& to,
                       std::string& out) {
  const std::size_t units = to.size() / unit;
  const bool all = from.size() != to.size();
  // `all` is tested first: `from` may be empty or shorter, and comparing would read past its end.
  auto differs = [&](std::size_t i) {
    return all ||
           !std::equal(to.begin() + i * unit, to.begin() + (i + 1) * unit, from.begin() + i * unit);
  };
  std::size_t i = 0;
  while (i < units) {
    if (!differs(i)) {
      ++i;
      continue;
    }
    const std::size_t first = i;
    std::size_t last = i;  // the last unit that differs in this run
    // The window moves on with each difference found. With a gap of 3, cells 10 and 14 become one
    // run of 5, while 10 and 15 become two parts.
    for (std::size_t j = i + 1; j < units && j <= last + joinGap + 1; ++j) {
      if (differs(j)) last = j;
    }
    // A part counts at most 65535 units.
    last = std::min(last, first + 65534);
    out += tag;
    // The index fits 16 bits: PageScreenOf gives at most 132 x 60 = 7920 cells, or 64000 pixels.
    Append16(static_cast<std::uint16_t>(first), out);
    Append16(static_cast<std::uint16_t>(last - first + 1), out);
    AppendBytes(to, first * unit, (last - first + 1) * unit, out);
    // A run cut by the limit goes on here as the next part.
    i = last + 1;
  }
}

PageScreen TextScreen(const MachineRecord& machine) {
  PageScreen screen;
  screen.kind = PageScreen::Kind::Text;
  screen.columns = machine.columns;
  screen.rows = machine.rows;
  const std::array<Rgb, 16> colours = TextColours(machine);
  screen.looks.reserve(256 * 7);
  for (int attribute = 0; attribute < 256; ++attribute) {
    const TextLook look = TextCellLook(machine, colours, static_cast<std::uint8_t>(attribute));
    screen.looks.insert(
        screen.looks.end(),
        {look.foreground.r, look.foreground.g, look.foreground.b, look.background.r,
         look.background.g, look.background.b, static_cast<std::uint8_t>(look.underline ? 1 : 0)});
  }
  const std::size_t cells = static_cast<std::size_t>(screen.columns) * screen.rows;
  // The byte offset of the displayed page within the text buffer.
  const std::size_t base = static_cast<std::size_t>(machine.page) * machine.pageBytes;
  screen.cells.resize(cells * 2);
  for (std::size_t cell = 0; cell < cells; ++cell) {
    const std::size_t at = base + cell * 2;
    // A page that would run past the text buffer shows blanks there, as in png.
    const bool inside = at + 1 < kTextBufferBytes;
    // A blank is a space with attribute 0x07, light grey on black.
    screen.cells[cell * 2] = inside ? machine.textBuffer[at] : 0x20;
    screen.cells[cell * 2 + 1] = inside ? machine.textBuffer[at + 1] : 0x07;
  }
  return screen;
}

PageScreen GraphicsScreen(const MachineRecord& machine) {
  PageScreen screen;
  screen.kind = PageScreen::Kind::Graphics;
  screen.colours.reserve(256 * 3);
  for (int entry = 0; entry < 256; ++entry) {
    const Rgb c = DacColour(machine, static_cast<std::uint8_t>(entry));
    screen.colours.insert(screen.colours.end(), {c.r, c.g, c.b});
  }
  // Columns and rows stay 0, as the picture's size is fixed.
  screen.pixels.assign(machine.frameSegment, machine.frameSegment + kGraphicsPixels);
  return screen;
}

}  // namespace

PageScreen PageScreenOf(const MachineRecord& machine) {
  if (machine.mode == kGraphicsMode) return GraphicsScreen(machine);
  // The screens png refuses show nothing.
  if (!IsTextMode(machine.mode) || machine.columns == 0 || machine.rows == 0 ||
      machine.columns > 132 || machine.rows > 60) {
    // The default PageScreen has Kind::Nothing and empty tables. The limits also let columns and
    // rows fit the one-byte fields of an 'M' part.
    return {};
  }
  return TextScreen(machine);
}

void AppendPageUpdate(const PageScreen& from, const PageScreen& to, std::string& out) {
  const bool fresh = from.kind != to.kind || from.columns != to.columns || from.rows != to.rows;
  static const PageScreen kNothing;
  // Against an empty base every filled table differs and every run counts as changed, so a new
  // screen is sent in full. A change to Nothing sends the 'M' part alone.
  const PageScreen& base = fresh ? kNothing : from;
  if (fresh) {
    out += 'M';
    out += static_cast<char>(to.kind);
    out += static_cast<char>(to.columns);
    out += static_cast<char>(to.rows);
  }
  if (to.looks != base.looks) {
    out += 'L';
    AppendBytes(to.looks, 0, to.looks.size(), out);
  }
  if (to.colours != base.colours) {
    out += 'P';
    AppendBytes(to.colours, 0, to.colours.size(), out);
  }
  // A screen fills either cells or pixels, so at least one of these two calls appends nothing.
  AppendChangedRuns('C', 2, kJoinGapCells, base.cells, to.cells, out);
  AppendChangedRuns('F', 1, kJoinGapPixels, base.pixels, to.pixels, out);
}

std::string Base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four characters for every three bytes begun: 4 bytes give 6 / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // Through unsigned char, as a negative char would set the high bits of n and index outside
    // kDigits.
    const unsigned n = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += {kDigits[n >> 18], kDigits[n >> 12 & 63], kDigits[n >> 6 & 63], kDigits[n & 63]};
  }
  // One byte left gives two digits and two pads, the missing bits being zero: "M" becomes "TQ==".
  // Empty input matches neither branch and gives an empty string.
  if (i + 1 == bytes.size()) {
    const unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    out += {kDigits[n >> 18], kDigits[n >> 12 & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    const unsigned n =
        static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += {kDigits[n >> 18], kDigits[n >> 12 & 63], kDigits[n >> 6 & 63], '='};
  }
  return out;
}

}  // namespace vek::tools
