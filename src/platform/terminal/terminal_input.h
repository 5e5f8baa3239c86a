// The terminal's input bytes turned into PC keys: a pure decoder, with no I/O and no clock.
//
// It understands what terminals send for keys (xterm's CSI and SS3 forms with the modifier
// parameter 1 + shift + 2 alt + 4 ctrl, VT220's "CSI n ~" forms, rxvt's and the Linux console's
// forms, Alt as an Esc prefix, UTF-8 characters as their code page 437 codes, bytes that are not
// UTF-8 as they are) and the answers to the queries the terminal back
// end sends (cursor position, primary device attributes, the kitty graphics query, the sixel
// geometry, the text area's and the cell's size in pixels, XTVERSION). Keys come out
// as the enhanced keyboard BIOS gives them: the separate cursor block's keys with the character
// code 0xE0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace vek {

struct TerminalInput {
  enum class Kind : std::uint8_t {
    Key,                 // `key` holds the PC's character and scan code
    CursorPosition,      // CSI row ; column R while a cursor report is expected
    DeviceAttributes,    // CSI ? ... c, the answer to DA1
    KittyGraphicsReply,  // APC G ... ST, the answer to a kitty graphics query
    SixelGeometry,       // CSI ? 2 ; 0 ; width ; height S, XTSMGRAPHICS: the largest sixel
    TextAreaPixels,      // CSI 4 ; height ; width t, the answer to CSI 14 t
    CellSize,            // CSI 6 ; height ; width t, the answer to CSI 16 t
    TerminalVersion      // DCS > | text ST, the answer to XTVERSION
  };
  Kind kind = Kind::Key;
  KeyCode key;
  int row = 0;           // CursorPosition: 1-based, as the terminal reports it
  int column = 0;        // CursorPosition: 1-based
  bool sixel = false;    // DeviceAttributes: attribute 4 (sixel graphics) is among them
  bool kittyOk = false;  // KittyGraphicsReply: the terminal answered OK
  int width = 0;         // SixelGeometry, TextAreaPixels, CellSize: in pixels
  int height = 0;
  std::string text;  // TerminalVersion: the terminal's name and version, "XTerm(379)"
};

class TerminalInputDecoder {
 public:
  // Appends bytes that the terminal sent.
  void Feed(std::span<const std::uint8_t> bytes);
  void Feed(std::uint8_t byte) { Feed(std::span<const std::uint8_t>(&byte, 1)); }

  // The next complete item, or nothing when no bytes are kept or the kept bytes end inside a
  // sequence that more bytes may complete. Bytes that make no key (an unknown sequence, a key the
  // PC keyboard does not have) are consumed silently.
  std::optional<TerminalInput> Next();

  // True when kept bytes wait for more: a lone Esc so far, an unfinished sequence or character.
  bool Incomplete() const { return !pending_.empty() || skipping_ != Skipping::None; }

  // Nothing more came for a while (about 30 ms): the next call of Next takes what is kept as it
  // stands. A lone Esc becomes the Esc key, "Esc [" or "Esc O" become Alt-[ and Alt-O, an
  // unfinished sequence is dropped, the bytes of an unfinished character are typed as they are.
  void Expire() { expired_ = true; }

  // While true, "CSI row ; column R" is the answer to a cursor position request; otherwise it is
  // F3 with modifiers (which xterm sends in the same form).
  void SetExpectingCursorReport(bool expecting) { expectingCursorReport_ = expecting; }

  // Bytes kept at most: a sequence longer than this is dropped, so no input makes it grow.
  static constexpr std::size_t kMaxSequenceBytes = 256;

 private:
  enum class Skipping : std::uint8_t { None, ControlSequence, String };
  enum class Parse : std::uint8_t { Done, NeedMore };
  Parse ParseOne(std::optional<TerminalInput>& item, std::size_t& consumed);
  // One function for each state of the parser, from the byte that tells it.
  Parse ParseCharacter(std::optional<TerminalInput>& item, std::size_t& consumed);
  Parse ParseEscape(std::optional<TerminalInput>& item, std::size_t& consumed);
  Parse ParseStringReply(std::size_t start, std::optional<TerminalInput>& item,
                         std::size_t& consumed);
  Parse ParseSs3(std::size_t start, bool alt, std::optional<TerminalInput>& item,
                 std::size_t& consumed);
  Parse ParseCsi(std::size_t start, bool alt, std::optional<TerminalInput>& item,
                 std::size_t& consumed);
  std::optional<TerminalInput> CsiItem(std::uint8_t marker, bool intermediates, std::uint8_t final,
                                       const std::vector<int>& parameters, bool alt) const;
  std::optional<TerminalInput> ResolveExpired();

  std::string pending_;                 // bytes received and not yet decoded
  Skipping skipping_ = Skipping::None;  // an overlong sequence being thrown away up to its end
  bool skipEscSeen_ = false;            // String skipping: the last byte was Esc (ST may follow)
  bool expired_ = false;
  bool expectingCursorReport_ = false;
};

}  // namespace vek
