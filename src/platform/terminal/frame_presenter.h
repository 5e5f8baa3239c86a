// FramePresenter: the PC's 256-colour screen on the terminal.
//
// The frame is shown as one picture, in the graphics protocol the settings name or, at the first
// picture, the one the terminal says it speaks (kitty, sixel, else Unicode block symbols),
// whenever the program starts to wait after a change. Writes through the frame segment
// are not seen as they happen, so while the program waits the frame is compared with the picture
// shown now and then. The picture goes through the terminal writer, in the alternate screen.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/host/platform_settings.h"
#include "platform/host/tmux_pane.h"
#include "platform/pc/machine_record.h"
#include "platform/picture/graphics_text.h"
#include "platform/sequences/sequences.h"
#include "platform/terminal/continuation.h"
#include "platform/terminal/picture_geometry.h"
#include "platform/terminal/terminal_link.h"
#include "platform/terminal/terminal_probe.h"

namespace vek {

class TerminalOutput;

// What the settings say of the pictures.
struct PictureSettings {
  // The protocol (VEK_GRAPHICS); empty: the one the terminal's capabilities give, asked at the
  // first picture.
  std::optional<GraphicsProtocol> graphics;
  // The colours of symbol pictures: 24-bit, 8 or 256.
  SymbolColours symbolColours = SymbolColours::Indexed256;
  Multiplexer multiplexer = Multiplexer::None;  // the probe asks only what it passes on
  // The terminal is kitty, which is sent a kitty picture at 1x to scale where it can
  // (EncodeKitty's cells).
  bool kittyScales = false;
  // Inside tmux: the pane the run is in (TMUX_PANE), whose passthrough and place tmux is asked
  // at the first picture, waiting for tmux's answer as long as for the terminal's first one
  // (VEK_ANSWER_WAIT): a busy machine can keep the tmux client from answering within 1 s.
  std::string tmuxPane;
  // TERM, which with the name the terminal gives for its version chooses how an OSC ends
  // (OscEndFor).
  std::string term;
  int tmuxWaitMs = 1000;
};

class FramePresenter {
 public:
  FramePresenter(const MachineRecord& record, TerminalOutput& out, TerminalLink& link,
                 TerminalProbe& probe, PictureSettings settings);

  // The frame or the colour table may have changed.
  void Changed() { maybeChanged_ = true; }
  // The program drew characters into the frame, or scrolled them (pc_machine.h's hooks): they
  // are written as text over a symbol picture.
  void GlyphsDrawn(int row, int column, int count, std::uint8_t code, std::uint8_t colour) {
    writtenText_.Drawn(row, column, count, code, colour);
  }
  void GlyphCellsScrolled(int lines, int top, int left, int bottom, int right) {
    writtenText_.Scrolled(lines, top, left, bottom, right);
  }
  // What the pictures' probe of an earlier run of this session found, and whether the terminal
  // has the size it had then: taken in place of asking where it is to be trusted
  // (TrustRecordedPictures).
  void OfferRecorded(const TerminalCapabilities& recorded, bool sameSize) {
    recorded_ = recorded;
    recordedSameSize_ = sameSize;
  }
  // The graphics mode was set: the alternate screen, blank, with nothing presented yet.
  void EnterGraphics();
  // Back to the text: the alternate screen left, with the kitty pictures in it deleted.
  void LeaveGraphics();
  // The terminal was resized: the picture is taken away and drawn again at the new size at the
  // next PresentIfChanged.
  void Resized();
  // Presents the frame unless the picture shown is known to be the frame.
  void PresentIfChanged();

 private:
  void ChooseGraphics();
  // The id of this run's kitty pictures (0: none, every picture is deleted), and their deletion.
  int KittyImageId() const;
  void DeleteKittyPicture();
  void ChoosePassthrough();
  bool Passthrough() const { return wrap_ != nullptr; }
  // The probe's queries for `what`; through tmux's passthrough to the terminal outside it.
  std::string Queries(ProbeFor what) const;
  void AskAfterResize();
  void Present();
  void PresentSymbols(std::span<const std::uint8_t> pixels, std::span<const std::uint8_t, 768> dac,
                      TerminalSize terminal);
  // A sixel or kitty picture at the largest scale that fits the terminal (and its sixels).
  void PresentPicture(std::span<const std::uint8_t> pixels, std::span<const std::uint8_t, 768> dac,
                      const TerminalLink::Geometry& geometry);

  const MachineRecord& record_;
  TerminalOutput& out_;
  TerminalLink& link_;
  TerminalProbe& probe_;
  PictureSettings settings_;
  std::optional<GraphicsProtocol> graphics_;
  std::optional<TerminalCapabilities> recorded_;
  bool recordedSameSize_ = false;
  std::optional<TmuxPane> tmux_;    // inside tmux, what it said of the pane
  PassthroughWrap wrap_ = nullptr;  // the multiplexer's passthrough, where it passes pictures on
  TextCells writtenText_;           // the characters the program wrote into the frame
  std::unique_ptr<std::uint8_t[]> presentedFrame_;
  std::uint8_t presentedDac_[768] = {};
  bool presented_ = false;  // the current frame is on the terminal
  bool maybeChanged_ = false;
  bool resized_ = false;  // since the last picture: the largest sixel is asked again
  std::chrono::steady_clock::time_point lastCheck_{};
};

}  // namespace vek
