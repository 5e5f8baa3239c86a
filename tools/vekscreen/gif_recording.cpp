// vekscreen record FILE.gif: the screen as it changes, as an animated GIF written with giflib.
//
// Each frame is the screen exactly as `vekscreen png` draws it: a text screen at its own size
// (8x16 cells), the 256-colour screen at twice its size, so that 80x25 text and the picture both
// fill 640x400. The canvas is as large as the largest screen the machine's start-up mode and
// adapter can show; a smaller screen (40 columns) sits at its top left on black.
//
// A frame is written only once the next change (or the end) says how long it stayed: its delay
// is the difference of the two times rounded to hundredths, so the delays add up to the time the
// recording lasted. A frame carries only the rectangle that changed, drawn over what is there
// (no disposal); inside it, pixels that stay as they were are transparent where the palette has
// room, which keeps a show of text small. Each frame has the colour table of its own pixels: a
// screen of the machine has at most 256 colours, so every frame is exact.
#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/tool_files.h"
#include "platform/pc/video_modes.h"
#include "vekscreen/monitor.h"
#include "vekscreen/recording.h"

namespace vek::tools {
namespace {

constexpr int kGraphicsScale = 2;
constexpr int kGraphicsWidth = 320 * kGraphicsScale;
constexpr int kGraphicsHeight = 200 * kGraphicsScale;
constexpr int kLongestDelay = 65535;  // hundredths of a second in one frame's 16-bit field

std::uint32_t PackedColour(const std::uint8_t* rgb) {
  return static_cast<std::uint32_t>(rgb[0]) << 16 | static_cast<std::uint32_t>(rgb[1]) << 8 |
         rgb[2];
}

long Hundredths(double seconds) { return std::lround(seconds * 100.0); }

class GifRecording : public ScreenRecording {
 public:
  GifRecording(const MachineFile& machine, const std::string& file, Force force)
      : file_(file, force), path_(file) {
    const MachineRecord& screen = machine.Record();
    width_ = screen.startColumns * 8;
    height_ = screen.startRows * 16;
    if (AdapterSetsMode(static_cast<AdapterClass>(screen.adapter), kGraphicsMode)) {
      width_ = std::max(width_, kGraphicsWidth);
      height_ = std::max(height_, kGraphicsHeight);
    }
    if (const std::optional<RgbImage> now = Render(screen)) {
      width_ = std::max(width_, now->width);
      height_ = std::max(height_, now->height);
    }
    int error = 0;
    gif_ = EGifOpen(this, &GifRecording::Output, &error);
    if (gif_ == nullptr) Fail(error);
    EGifSetGifVersion(gif_, true);
    Check(EGifPutScreenDesc(gif_, width_, height_, 8, 0, nullptr));
    // Played in a loop, as a show on a web page is.
    Check(EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE));
    Check(EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0"));
    const GifByteType loop[3] = {1, 0, 0};
    Check(EGifPutExtensionBlock(gif_, 3, loop));
    Check(EGifPutExtensionTrailer(gif_));
  }
  GifRecording(const GifRecording&) = delete;
  GifRecording& operator=(const GifRecording&) = delete;
  ~GifRecording() override {
    if (gif_ != nullptr) EGifCloseFile(gif_, nullptr);
  }

  bool Look(const MachineRecord& screen, double seconds) override {
    if (!snapshot_.Take(screen)) return false;
    std::optional<RgbImage> now = Render(screen);
    if (!now) return false;
    std::vector<std::uint8_t> canvas = OnCanvas(*now);
    if (pending_ && canvas == *pending_) return false;
    const long at = Hundredths(seconds);
    // A screen that lasted no hundredth is no frame: the next one takes its place.
    if (pending_ && at > pendingSince_) WriteFrame(*pending_, at - pendingSince_);
    pending_ = std::move(canvas);
    pendingSince_ = at;
    return true;
  }

  void Finish(const MachineRecord& screen, double seconds) override {
    Look(screen, seconds);
    if (!pending_)
      pending_ = std::vector<std::uint8_t>(static_cast<std::size_t>(width_) * height_ * 3);
    // The last screen stays at least a hundredth, so that it counts as a frame of its own.
    WriteFrame(*pending_, std::max(1L, Hundredths(seconds) - pendingSince_));
    int error = 0;
    const int result = EGifCloseFile(gif_, &error);
    gif_ = nullptr;
    if (result != GIF_OK) Fail(error);
    Flush();
    file_.Commit();
  }

 private:
  static int Output(GifFileType* gif, const GifByteType* bytes, int length) {
    auto* self = static_cast<GifRecording*>(gif->UserData);
    self->buffer_.insert(self->buffer_.end(), bytes, bytes + length);
    if (self->buffer_.size() >= (1u << 16)) {
      try {
        self->Flush();
      } catch (const ToolError& error) {
        // Reported once giflib returns; no exception may cross its C frames.
        if (!self->writeError_) self->writeError_ = error.what();
        return 0;
      }
    }
    return length;
  }

  void Flush() {
    file_.Write(buffer_);
    buffer_.clear();
  }

  [[noreturn]] void Fail(int error) {
    if (writeError_) throw ToolError(*writeError_);
    const char* reason = GifErrorString(error);
    throw ToolError(Quoted(path_) +
                    ": cannot write the GIF: " + (reason ? reason : "unknown error"));
  }
  void Check(int result) {
    if (result != GIF_OK) Fail(gif_ != nullptr ? gif_->Error : 0);
  }

  // The screen as png draws it, the picture at twice its size; nothing for a screen caught in
  // the middle of a mode change (the next look sees it whole).
  static std::optional<RgbImage> Render(const MachineRecord& screen) {
    try {
      RgbImage image = Screenshot(screen);
      if (screen.mode == kGraphicsMode) image = ScaleUp(image, kGraphicsScale);
      return image;
    } catch (const ToolError&) {
      return std::nullopt;
    }
  }

  std::vector<std::uint8_t> OnCanvas(const RgbImage& image) const {
    std::vector<std::uint8_t> canvas(static_cast<std::size_t>(width_) * height_ * 3);
    const int rows = std::min(height_, image.height);
    const std::size_t rowBytes = static_cast<std::size_t>(std::min(width_, image.width)) * 3;
    for (int y = 0; y < rows; ++y) {
      std::memcpy(&canvas[static_cast<std::size_t>(y) * width_ * 3],
                  &image.rgb[static_cast<std::size_t>(y) * image.width * 3], rowBytes);
    }
    return canvas;
  }

  const std::uint8_t* Pixel(const std::vector<std::uint8_t>& canvas, int x, int y) const {
    return &canvas[(static_cast<std::size_t>(y) * width_ + x) * 3];
  }
  bool Same(const std::vector<std::uint8_t>& canvas, int x, int y) const {
    return !shown_.empty() && std::memcmp(Pixel(canvas, x, y), Pixel(shown_, x, y), 3) == 0;
  }

  // One frame: the part of `canvas` that differs from what the GIF shows so far, for `delay`
  // hundredths (a longer delay than one frame holds continues in frames of one unchanged pixel).
  void WriteFrame(const std::vector<std::uint8_t>& canvas, long delay) {
    while (delay > kLongestDelay) {
      WriteRectangle(canvas, kLongestDelay);
      delay -= kLongestDelay;
    }
    WriteRectangle(canvas, static_cast<int>(delay));
  }

  struct Rectangle {
    int left, top, width, height;
  };
  // The smallest rectangle that holds every pixel of `canvas` the GIF does not show yet (one
  // pixel, as it is, when nothing changed).
  Rectangle Changed(const std::vector<std::uint8_t>& canvas) const {
    int left = width_, top = height_, right = -1, bottom = -1;
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) {
        if (Same(canvas, x, y)) continue;
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
    }
    if (right < 0) return {0, 0, 1, 1};
    return {left, top, right - left + 1, bottom - top + 1};
  }

  // The colour table of one frame: the colours of the changed pixels in the order they come; the
  // unchanged ones are transparent when an entry is left for that, else drawn with their own.
  struct FrameColours {
    std::vector<std::uint32_t> colours;
    std::unordered_map<std::uint32_t, int> index;
    bool transparent = false;
  };
  FrameColours Colours(const std::vector<std::uint8_t>& canvas, const Rectangle& box) const {
    FrameColours frame;
    bool unchanged = false;
    auto collect = [&](bool all) {
      frame.colours.clear(), frame.index.clear(), unchanged = false;
      for (int y = box.top; y < box.top + box.height; ++y) {
        for (int x = box.left; x < box.left + box.width; ++x) {
          if (!all && Same(canvas, x, y)) {
            unchanged = true;
            continue;
          }
          const std::uint32_t colour = PackedColour(Pixel(canvas, x, y));
          if (frame.index.emplace(colour, static_cast<int>(frame.colours.size())).second)
            frame.colours.push_back(colour);
        }
      }
    };
    collect(false);
    frame.transparent = unchanged && frame.colours.size() < 256;
    if (unchanged && !frame.transparent) collect(true);
    return frame;
  }

  void WriteRectangle(const std::vector<std::uint8_t>& canvas, int delay) {
    const Rectangle box = Changed(canvas);
    const FrameColours frame = Colours(canvas, box);
    const int used = static_cast<int>(frame.colours.size());
    const int entries = used + (frame.transparent ? 1 : 0);
    int mapSize = 2;
    while (mapSize < std::min(entries, 256)) mapSize *= 2;
    ColorMapObject* map = GifMakeMapObject(mapSize, nullptr);
    if (map == nullptr) throw ToolError(Quoted(path_) + ": cannot write the GIF: out of memory");
    for (int i = 0; i < mapSize; ++i) {
      const std::uint32_t colour = i < used ? frame.colours[i] : 0;
      map->Colors[i] =
          GifColorType{static_cast<GifByteType>(colour >> 16),
                       static_cast<GifByteType>(colour >> 8), static_cast<GifByteType>(colour)};
    }
    const int transparentIndex = frame.transparent ? used : NO_TRANSPARENT_COLOR;

    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    control.DelayTime = delay;
    control.TransparentColor = transparentIndex;
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    int result = EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, 4, extension);
    if (result == GIF_OK)
      result = EGifPutImageDesc(gif_, box.left, box.top, box.width, box.height, false, map);
    GifFreeMapObject(map);
    Check(result);
    std::vector<GifPixelType> line(static_cast<std::size_t>(box.width));
    for (int y = box.top; y < box.top + box.height; ++y) {
      for (int x = box.left; x < box.left + box.width; ++x) {
        GifPixelType& out = line[static_cast<std::size_t>(x - box.left)];
        if (frame.transparent && Same(canvas, x, y)) {
          out = static_cast<GifPixelType>(transparentIndex);
          continue;
        }
        const auto found = frame.index.find(PackedColour(Pixel(canvas, x, y)));
        // More than 256 colours can only come from black beside a picture of 256 others on a
        // taller canvas; such a pixel takes the first colour.
        out = static_cast<GifPixelType>(
            found != frame.index.end() && found->second < 256 ? found->second : 0);
      }
      Check(EGifPutLine(gif_, line.data(), box.width));
    }
    if (shown_.empty()) shown_.assign(canvas.size(), 0);
    for (int y = box.top; y < box.top + box.height; ++y) {
      const std::size_t at = (static_cast<std::size_t>(y) * width_ + box.left) * 3;
      std::memcpy(&shown_[at], &canvas[at], static_cast<std::size_t>(box.width) * 3);
    }
  }

  AtomicFile file_;
  std::string path_;
  GifFileType* gif_ = nullptr;
  std::vector<GifByteType> buffer_;
  std::optional<std::string> writeError_;
  int width_ = 0;
  int height_ = 0;
  ScreenSnapshot snapshot_;
  std::vector<std::uint8_t> shown_;  // the canvas as the frames written so far leave it
  std::optional<std::vector<std::uint8_t>> pending_;  // the screen not yet written
  long pendingSince_ = 0;                             // when it appeared, in hundredths
};

}  // namespace

std::unique_ptr<ScreenRecording> StartGifRecording(const MachineFile& machine,
                                                   const std::string& file, bool replace) {
  if (!replace) RefuseExisting(file);
  return std::make_unique<GifRecording>(machine, file, replace ? Force::Yes : Force::No);
}

}  // namespace vek::tools
