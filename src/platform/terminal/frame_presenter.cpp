#include "platform/terminal/frame_presenter.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "platform/pc/bios_data.h"
#include "platform/pc/glyphs.h"
#include "platform/picture/block_symbols.h"
#include "platform/picture/graphics_text.h"
#include "platform/picture/kitty.h"
#include "platform/picture/sixel.h"
#include "platform/sequences/sequences.h"
#include "platform/terminal/terminal_link.h"
#include "platform/terminal/terminal_output.h"

namespace vek {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kFrameBytes = 64000;
// While the 256-colour mode waits, the frame is compared with the picture shown this often, since
// writes through the frame segment are not seen as they happen.
constexpr auto kFrameCheckInterval = std::chrono::milliseconds(200);

}  // namespace

FramePresenter::FramePresenter(const MachineRecord& record, TerminalOutput& out, TerminalLink& link,
                               TerminalProbe& probe, PictureSettings settings)
    : record_(record), out_(out), link_(link), probe_(probe), settings_(settings) {}

void FramePresenter::EnterGraphics() {
  TerminalOutput& out = out_;
  out.AlternateScreen(true);
  out.SetAttribute(0x00);
  out.EraseDisplay();
  presented_ = false;
  maybeChanged_ = true;
}

void FramePresenter::LeaveGraphics() {
  TerminalOutput& out = out_;
  if (!out.InAlternateScreen()) return;
  if (graphics_ == GraphicsProtocol::Kitty) DeleteKittyPicture();
  out.AlternateScreen(false);
}

void FramePresenter::Resized() {
  TerminalOutput& out = out_;
  if (!out.InAlternateScreen()) return;
  if (graphics_ == GraphicsProtocol::Kitty) DeleteKittyPicture();
  out.SetAttribute(0x00);
  out.EraseDisplay();
  presented_ = false;
  maybeChanged_ = true;
  resized_ = true;
}

void FramePresenter::PresentIfChanged() {
  // A stop and the terminal's use meanwhile may have taken the picture away.
  if (out_.TakePictureLost()) presented_ = false;
  const auto now = Clock::now();
  if (presented_ && !maybeChanged_ && now - lastCheck_ < kFrameCheckInterval) return;
  lastCheck_ = now;
  maybeChanged_ = false;
  if (presented_ && std::memcmp(record_.frameSegment, presentedFrame_.get(), kFrameBytes) == 0 &&
      std::memcmp(&record_.dac[0][0], presentedDac_, sizeof presentedDac_) == 0) {
    return;
  }
  Present();
}

int FramePresenter::KittyImageId() const {
  // Inside tmux each pane's pictures have an id of their own ("%3": 4), so that deleting them
  // leaves those of the other panes; elsewhere the screen is the run's own.
  if (settings_.multiplexer != Multiplexer::Tmux) return 0;
  int pane = 0;
  const std::string_view id = settings_.tmuxPane;
  if (id.size() < 2 || id[0] != '%') return 1;
  const auto [end, error] = std::from_chars(id.data() + 1, id.data() + id.size(), pane);
  return error == std::errc() && end == id.data() + id.size() && pane >= 0 && pane < 100000
             ? pane + 1
             : 1;
}

void FramePresenter::DeleteKittyPicture() {
  std::string bytes;
  AppendKittyDelete(bytes, KittyImageId());
  out_.Picture(bytes);
}

// Inside tmux with allow-passthrough on, and inside GNU screen, the pictures and the probe's
// queries go through the multiplexer's passthrough to the terminal outside it; otherwise tmux
// shows none of them.
void FramePresenter::ChoosePassthrough() {
  if (settings_.multiplexer == Multiplexer::Screen) {
    // GNU screen passes every DCS on, and the outer terminal's answers back.
    wrap_ = &WrapForScreen;
  } else if (settings_.multiplexer == Multiplexer::Tmux) {
    tmux_ = AskTmuxPane(settings_.tmuxPane, settings_.tmuxWaitMs);
    wrap_ = tmux_ && tmux_->passthrough ? &WrapForTmux : nullptr;
  }
  out_.SetPassthrough(wrap_);
}

std::string FramePresenter::Queries(ProbeFor what) const {
  const TerminalLink::Geometry geometry = link_.GeometryNow();
  const PtyPixels pixels = PixelSize{geometry.pixelWidth, geometry.pixelHeight}.Known()
                               ? PtyPixels::Known
                               : PtyPixels::Unknown;
  if (!Passthrough()) return ProbeQueries(what, settings_.multiplexer, pixels);
  std::string wrapped;
  wrap_(ProbeQueries(what, Multiplexer::None, pixels), wrapped);
  return wrapped;
}

// One probe per run, only for a picture, unless the settings name the protocol or the record of
// this session is trusted to tell what it would find.
void FramePresenter::ChooseGraphics() {
  if (graphics_) return;
  ChoosePassthrough();
  const Multiplexer askedFrom = Passthrough() ? Multiplexer::None : settings_.multiplexer;
  const bool trusted = recorded_ && TrustRecordedPictures(*recorded_, probe_.Capabilities(),
                                                          askedFrom, recordedSameSize_);
  if (!settings_.graphics && trusted) probe_.TakeRecordedPictures(*recorded_);
  if (!settings_.graphics && !trusted) {
    link_.Send(out_);
    probe_.AwaitAnswer(Queries(ProbeFor::Picture), TerminalProbe::Wanted::AttributesOnly);
    probe_.NotePicturesAsked(askedFrom);
  }
  graphics_ = GraphicsFor(probe_.Capabilities(), settings_.graphics);
  // The name the terminal gave for its version, now known, serves the rest of the run too.
  if (!probe_.Capabilities().versionName.empty()) {
    out_.SetOscEnd(OscEndFor(settings_.term, probe_.Capabilities().versionName));
  }
}

// After a resize: the pane may have moved (a split), and xterm's answer about the largest sixel
// is no larger than its window was: asked again. Not through tmux, which hands the outer
// terminal's answers to the active pane, which after a split is another one.
void FramePresenter::AskAfterResize() {
  if (!resized_) return;
  resized_ = false;
  if (graphics_ == GraphicsProtocol::Symbols) return;
  ChoosePassthrough();
  if (graphics_ != GraphicsProtocol::Sixel || settings_.graphics || Passthrough()) return;
  link_.Send(out_);
  probe_.AwaitAnswer(Queries(ProbeFor::PictureResized), TerminalProbe::Wanted::AttributesOnly);
}

void FramePresenter::Present() {
  ChooseGraphics();
  AskAfterResize();
  const std::uint8_t* dacBytes = &record_.dac[0][0];
  // Made at the first picture (a text run has none), and compared only once it is filled.
  if (!presentedFrame_)
    presentedFrame_ = std::make_unique_for_overwrite<std::uint8_t[]>(kFrameSegmentBytes);
  std::memcpy(presentedFrame_.get(), record_.frameSegment, kFrameBytes);
  std::memcpy(presentedDac_, dacBytes, sizeof presentedDac_);
  presented_ = true;
  out_.ShowCursor(false);
  const std::span<const std::uint8_t> pixels(record_.frameSegment, kFrameBytes);
  const std::span<const std::uint8_t, 768> dac(dacBytes, 768);
  const TerminalLink::Geometry geometry = link_.GeometryNow();
  out_.MoveTo(0, 0);
  if (graphics_ == GraphicsProtocol::Symbols) {
    PresentSymbols(pixels, dac, geometry.cells);
  } else {
    PresentPicture(pixels, dac, geometry);
  }
  link_.Send(out_);
}

void FramePresenter::PresentSymbols(std::span<const std::uint8_t> pixels,
                                    std::span<const std::uint8_t, 768> dac, TerminalSize terminal) {
  // Cells are about twice as high as wide: 320x200 square pixels fill 80x25 cells.
  int columns = std::min(terminal.columns, terminal.rows * 16 / 5);
  int rows = std::min(terminal.rows, (columns * 5 + 8) / 16);
  columns = std::max(columns, 1);
  rows = std::max(rows, 1);
  const SymbolColours colours = settings_.symbolColours;
  // Text on the picture (a report, the key prompt) is written as text, legible over the
  // symbols; on a terminal with fewer rows than the text, the rows that hold the cursor. The
  // picture under it is drawn without it.
  const int cursorRow = BiosCursorRow(record_, 0);
  const int firstRow = cursorRow >= rows ? cursorRow - rows + 1 : 0;
  const std::vector<std::uint8_t> underText =
      FrameWithoutText(pixels, writtenText_, columns, rows, firstRow);
  const std::span<const std::uint8_t> picture(underText);
  out_.Raw(BlockSymbols(picture, dac, columns, rows, colours));
  out_.Raw(TextOverSymbols(pixels, dac, writtenText_, columns, rows, colours, firstRow));
  out_.Invalidate();
}

void FramePresenter::PresentPicture(std::span<const std::uint8_t> pixels,
                                    std::span<const std::uint8_t, 768> dac,
                                    const TerminalLink::Geometry& geometry) {
  const TerminalSize terminal = geometry.cells;
  const TerminalCapabilities& told = probe_.Capabilities();
  const PixelSize area =
      TextAreaPixels(terminal, {geometry.pixelWidth, geometry.pixelHeight},
                     {told.textAreaWidth, told.textAreaHeight}, {told.cellWidth, told.cellHeight});
  const PixelSize limit = graphics_ == GraphicsProtocol::Sixel
                              ? SixelLimit({told.sixelMaxWidth, told.sixelMaxHeight}, told.xterm)
                              : PixelSize{};
  const int scale = PictureScale(terminal, area, limit);
  std::string picture;
  // tmux does not move its cursor for a picture it passes on: the terminal outside it is told
  // where the pane is, and its cursor is put back after the picture.
  const bool placed = Passthrough() && tmux_;
  if (placed) {
    Append(picture, Seq::SaveCursor);
    AppendCursorToCell(picture, tmux_->top + 1, tmux_->left + 1);
  }
  if (graphics_ == GraphicsProtocol::Sixel) {
    picture += EncodeSixel(pixels, kFrameWidth, kFrameHeight, dac, scale);
  } else {
    // kitty's cells are those PictureScale measured, with the last row left free as there.
    KittyCells cells;
    if (settings_.kittyScales && scale > 1) {
      cells = {area.width / terminal.columns, area.height / terminal.rows, terminal.columns,
               terminal.rows - 1};
    }
    picture += EncodeKitty(pixels, kFrameWidth, kFrameHeight, dac, scale, cells, KittyImageId());
  }
  if (placed) Append(picture, Seq::RestoreCursor);
  out_.Picture(picture);
}

}  // namespace vek
