// What the recordings share: the kind from the file name, the checks before a recording starts,
// and the snapshot that tells whether the screen changed.
#include "vekscreen/recording.h"

#include <charconv>
#include <cstddef>
#include <cstring>
#include <filesystem>

#include "common/tool_files.h"

namespace vek::tools {
namespace {

bool EndsWithIgnoringCase(std::string_view text, std::string_view ending) {
  if (text.size() <= ending.size()) return false;  // ".gif" alone names no file
  const std::string_view tail = text.substr(text.size() - ending.size());
  for (std::size_t i = 0; i < ending.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != ending[i]) return false;
  }
  return true;
}

}  // namespace

RecordingKind RecordingKindOf(std::string_view command, const std::string& file) {
  if (EndsWithIgnoringCase(file, ".cast")) return RecordingKind::Cast;
  if (EndsWithIgnoringCase(file, ".gif")) return RecordingKind::Gif;
  if (EndsWithIgnoringCase(file, ".html")) return RecordingKind::Html;
  // A FIFO, device or socket has no name of its own to choose: it is a stream, and only the
  // asciicast streams (the output's own checks may still refuse it).
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(file, error);
  if (!error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
      !std::filesystem::is_directory(status)) {
    return RecordingKind::Cast;
  }
  RefuseUsage(
      std::string(command) + ": " + Quoted(file) +
      " names no recording: it must end in .cast (asciicast), .gif (animated GIF) or .html (a "
      "web page that plays it)");
}

void CheckRecordingTarget(std::string_view command, const std::string& file, bool replace) {
  RecordingKindOf(command, file);
  if (!replace) RefuseExisting(file);
}

std::unique_ptr<ScreenRecording> StartRecording(const MachineFile& machine, const std::string& file,
                                                bool replace, RecordingClock clock) {
  switch (RecordingKindOf("record", file)) {
    case RecordingKind::Gif:
      return StartGifRecording(machine, file, replace);
    case RecordingKind::Html:
      return StartHtmlRecording(file, replace);
    case RecordingKind::Cast:
      break;
  }
  return StartCastRecording(machine, file, replace, clock);
}

double ParseSeconds(std::string_view command, std::string_view option, const std::string& text,
                    bool zero) {
  double seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      !(zero ? seconds >= 0 : seconds > 0) || seconds > 86400) {
    RefuseUsage(std::string(command) + ": --" + std::string(option) +
                " wants a number of seconds " + (zero ? "from 0" : "above 0") +
                " to 86400, not \"" + Printable(text) + "\"");
  }
  return seconds;
}

bool ScreenSnapshot::Take(const MachineRecord& screen) {
  const auto* bytes = reinterpret_cast<const char*>(&screen);
  // From the video state to the end of the palette registers, then the BIOS data area (the
  // cursor words), the text buffer and the frame buffer, which end the record.
  const std::size_t videoStart = offsetof(MachineRecord, mode);
  const std::size_t videoEnd = offsetof(MachineRecord, keyHead);
  const std::size_t memoryStart = offsetof(MachineRecord, biosData);
  const std::size_t videoBytes = videoEnd - videoStart;
  const std::size_t memoryBytes = sizeof(MachineRecord) - memoryStart;
  const bool first = bytes_.empty();
  bytes_.resize(videoBytes + memoryBytes);
  if (!first && std::memcmp(bytes_.data(), bytes + videoStart, videoBytes) == 0 &&
      std::memcmp(bytes_.data() + videoBytes, bytes + memoryStart, memoryBytes) == 0) {
    return false;
  }
  std::memcpy(bytes_.data(), bytes + videoStart, videoBytes);
  std::memcpy(bytes_.data() + videoBytes, bytes + memoryStart, memoryBytes);
  return true;
}

}  // namespace vek::tools
