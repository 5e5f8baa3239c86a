// Recordings of a machine's screen as it changes, and what `record` and `play` share to make them:
// the kind of recording chosen by the file's extension, and a cheap test of whether the screen
// changed between two looks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/virtual/machine_file.h"

namespace vek::tools {

// One recording being made: the one source of frames that every kind of recording takes. The
// maker gives each look at the screen its time in seconds from the start of the recording (never
// falling): `record` looks many times a second by the wall clock, `play` at each screen the show
// holds, by the show's own clock (play.cpp). A screen stays in the recording from its look to
// the next look that sees another; two looks at the same time leave only the second screen.
class ScreenRecording {
 public:
  virtual ~ScreenRecording() = default;
  // One look at the screen; true when it changed since the last look.
  virtual bool Look(const MachineRecord& screen, double seconds) = 0;
  // The last look, at the end of the recording: the file is complete when this returns.
  virtual void Finish(const MachineRecord& screen, double seconds) = 0;
};

// Whose clock the times given to a recording come from.
enum class RecordingClock : std::uint8_t {
  Wall,  // the host's: the file may say when it was made and of which machine file
  Show,  // the show's own: the file holds nothing that another play of the same show would not
         // give again, byte for byte
};

// The recording's kind, from its file name's extension (in any case): ".cast", ".gif" or
// ".html"; a FIFO, device or socket that is there already is a stream, written as an asciicast.
enum class RecordingKind { Cast, Gif, Html };

// Throws a usage error (one line) for any other name.
RecordingKind RecordingKindOf(std::string_view command, const std::string& file);

// Refuses everything that would make the recording fail at its start (a bad name, a file that
// exists without `replace`), before anything is written or run.
void CheckRecordingTarget(std::string_view command, const std::string& file, bool replace);

// A recording of `machine`'s screen into `file`: an asciicast v2 (record.cpp), an animated GIF
// (gif_recording.cpp) or a web page that plays it (html_recording.cpp). Throws ToolError when the
// file cannot be written.
std::unique_ptr<ScreenRecording> StartRecording(const MachineFile& machine, const std::string& file,
                                                bool replace, RecordingClock clock);
std::unique_ptr<ScreenRecording> StartCastRecording(const MachineFile& machine,
                                                    const std::string& file, bool replace,
                                                    RecordingClock clock);
std::unique_ptr<ScreenRecording> StartGifRecording(const MachineFile& machine,
                                                   const std::string& file, bool replace);
std::unique_ptr<ScreenRecording> StartHtmlRecording(const std::string& file, bool replace);

// The value of `--OPTION SECONDS` given to `command`: a number of seconds from 0 (or above 0
// when `zero` is false) to a day; anything else is a usage error naming both.
double ParseSeconds(std::string_view command, std::string_view option, const std::string& text,
                    bool zero);

// The parts of the record that the screen shows (the mode and its geometry, the cursor, the
// colours, the text and frame buffers), to be compared look by look; the keyboard and the
// counters are left out.
class ScreenSnapshot {
 public:
  // True when `screen` differs from the last snapshot taken (always for the first), which it
  // then becomes.
  bool Take(const MachineRecord& screen);

 private:
  std::string bytes_;
};

}  // namespace vek::tools
