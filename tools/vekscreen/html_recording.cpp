// vekscreen record FILE.html: the screen as it changes, as one web page that plays it (page.h).
//
// The page draws each frame with the live page's own code (page/page.js), so each frame is the
// screen exactly as `vekscreen png` draws it. A frame holds only what changed since the one before
// it: the cells, the pixels, the looks or the colour table (page_screen.h); the frames are
// deflated together as they come (zlib, which the browser's DecompressionStream("deflate")
// inflates) and kept in the page in base64. As in the GIF, a frame is kept once the next change (or
// the end) says that it lasted at least a hundredth of a second; times are in hundredths, written
// as milliseconds.
//
// The frames' bytes: each frame as its time in milliseconds, its update's length (32 bits each,
// little-endian) and the update; then the recording's length in milliseconds (32 bits).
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

// A zlib stream deflated as it goes (at the best compression), so that only the compressed
// frames stay in memory.
class Deflater {
 public:
  explicit Deflater(const std::string& path) : path_(path) {
    if (deflateInit(&stream_, Z_BEST_COMPRESSION) != Z_OK) Fail();
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  ~Deflater() { deflateEnd(&stream_); }

  void Add(const std::string& bytes) { Run(bytes, Z_NO_FLUSH); }
  // The whole stream, `last` its last bytes.
  std::string Finish(const std::string& last) {
    Run(last, Z_FINISH);
    return std::move(out_);
  }

 private:
  void Run(const std::string& bytes, int flush) {
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream_.avail_in = static_cast<uInt>(bytes.size());
    int result = Z_OK;
    do {
      Bytef buffer[1 << 14];
      stream_.next_out = buffer;
      stream_.avail_out = sizeof buffer;
      result = deflate(&stream_, flush);
      if (result == Z_STREAM_ERROR) Fail();
      out_.append(reinterpret_cast<const char*>(buffer), sizeof buffer - stream_.avail_out);
    } while (stream_.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
  }
  [[noreturn]] void Fail() const {
    throw ToolError(Quoted(path_) + ": cannot compress the recording (out of memory)");
  }

  z_stream stream_{};
  std::string path_;
  std::string out_;
};

class HtmlRecording : public ScreenRecording {
 public:
  HtmlRecording(const std::string& file, Force force) : file_(file, force), frames_(file) {}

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
    std::string length;
    Append32(static_cast<std::uint32_t>(end * 10), length);
    file_.Write(PageHtml(PageKind::Recording, "vekscreen recording", PageKeys::Refused,
                         frames_.Finish(length)));
    file_.Commit();
  }

 private:
  // The pending screen as the next frame, from its time on.
  void WriteFrame() {
    std::string update;
    AppendPageUpdate(written_, *pending_, update);
    std::string frame;
    Append32(static_cast<std::uint32_t>(pendingSince_ * 10), frame);
    Append32(static_cast<std::uint32_t>(update.size()), frame);
    frames_.Add(frame + update);
    written_ = *pending_;
  }

  AtomicFile file_;
  ScreenSnapshot snapshot_;
  Deflater frames_;                    // the frames written so far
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
