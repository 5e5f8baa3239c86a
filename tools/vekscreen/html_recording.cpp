// vekscreen record FILE.html: the screen as it changes, as one web page that plays it (page.h).
//
// The page draws each frame with the live page's own code (page/page.js), so each frame is the
// screen exactly as `vekscreen png` draws it. A frame holds only what changed since the one before
// it: the cells, the pixels, the looks or the colour table (page_screen.h); the frames are
// deflated together (zlib, which the browser's DecompressionStream("deflate") inflates) and kept
// in the page in base64. As in the GIF, a frame is kept once the next change (or the end) says
// that it lasted at least a hundredth of a second; times are in hundredths, written as
// milliseconds.
//
// The frames' bytes: the recording's length in milliseconds (32 bits), then each frame as its
// time in milliseconds, its update's length (32 bits each, little-endian) and the update.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "common/tool_files.h"
#include "vekscreen/page.h"
#include "vekscreen/page_screen.h"
#include "vekscreen/recording.h"

namespace vek::tools {
namespace {

long Hundredths(double seconds) { return std::lround(seconds * 100.0); }

void Append32(std::uint32_t value, std::string& out) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>(value >> shift & 0xFF);
}

// `bytes` deflated in the zlib format, at the best compression.
std::string Deflated(const std::string& bytes, const std::string& path) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()),
                Z_BEST_COMPRESSION) != Z_OK) {
    throw ToolError(Quoted(path) + ": cannot compress the recording (out of memory)");
  }
  out.resize(size);
  return out;
}

class HtmlRecording : public ScreenRecording {
 public:
  HtmlRecording(const std::string& file, Force force) : file_(file, force), path_(file) {}

  bool Look(const MachineRecord& screen, double seconds) override {
    if (!snapshot_.Take(screen)) return false;
    PageScreen now = PageScreenOf(screen);
    // A screen caught in the middle of a mode change: the next look sees it whole.
    if (now.kind == PageScreen::Kind::Nothing) return false;
    if (pending_ && now == *pending_) return false;
    const long at = Hundredths(seconds);
    // A screen that lasted no hundredth is no frame: the next one takes its place.
    if (pending_ && at > pendingSince_) WriteFrame();
    pending_ = std::move(now);
    pendingSince_ = at;
    return true;
  }

  void Finish(const MachineRecord& screen, double seconds) override {
    Look(screen, seconds);
    if (!pending_) pending_ = PageScreen{};
    WriteFrame();
    // The last screen stays at least a hundredth, so that it counts as a frame of its own.
    const long end = std::max(pendingSince_ + 1, Hundredths(seconds));
    std::string stream;
    Append32(static_cast<std::uint32_t>(end * 10), stream);
    stream += frames_;
    file_.Write(PageHtml(PageKind::Recording, "vekscreen recording", PageKeys::Refused,
                         Deflated(stream, path_)));
    file_.Commit();
  }

 private:
  // The pending screen as the next frame, from its time on.
  void WriteFrame() {
    std::string update;
    AppendPageUpdate(written_, *pending_, update);
    Append32(static_cast<std::uint32_t>(pendingSince_ * 10), frames_);
    Append32(static_cast<std::uint32_t>(update.size()), frames_);
    frames_ += update;
    written_ = *pending_;
  }

  AtomicFile file_;
  std::string path_;
  ScreenSnapshot snapshot_;
  std::string frames_;                 // the frames written so far, not yet deflated
  PageScreen written_;                 // the screen as those frames leave it
  std::optional<PageScreen> pending_;  // the screen not yet written
  long pendingSince_ = 0;              // when it appeared, in hundredths
};

}  // namespace

std::unique_ptr<ScreenRecording> StartHtmlRecording(const std::string& file, bool replace) {
  if (!replace) RefuseExisting(file);
  return std::make_unique<HtmlRecording>(file, replace ? Force::Yes : Force::No);
}

}  // namespace vek::tools
