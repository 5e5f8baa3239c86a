// The picture loader on arbitrary files. Bytes 0 and 1 are the offset (little-endian), byte 2
// chooses whether it is given (bit 0), the load segment (bit 1: 0xA000 or another) and the DOS
// version (bit 2: 6 or 2); the rest is the file. The only failure is 54, and the destination
// holds exactly what a plain model of the loader says: the data bytes that exist, clipped at the
// end of the 64 KiB segment, and nothing else changed. The file is closed on every path.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../unit/fake_machine.h"
#include "files/file_layer.h"
#include "failures/run_time_error.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint8_t kUntouched = 0xEE;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

struct Workspace {
  Workspace() {
    std::string pattern = (fs::temp_directory_path() / "vek-image-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) Fail("no temporary directory");
    directory = pattern;
    file = directory / "IMAGE.PIC";
    // The machine's current directory is this one, and the name is relative: the current
    // directory is taken as it is, while an absolute name would pass the 8.3 rules part by part.
    for (char c : directory.relative_path().string()) {
      if (c == '/') c = '\\';
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      currentDirectory += c;
    }
  }
  ~Workspace() {
    std::error_code ignored;
    fs::remove_all(directory, ignored);
  }
  fs::path directory;
  fs::path file;
  std::string currentDirectory;  // as the machine gives it: upper case, backslashes
  std::string dosName = "image.pic";
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Workspace workspace;
  if (size < 3) return 0;
  const std::uint16_t offset = static_cast<std::uint16_t>(data[0] | data[1] << 8);
  const bool offsetGiven = data[2] & 1;
  const std::uint16_t segment = (data[2] & 2) ? 0xA000 : 0x1234;
  const std::vector<std::uint8_t> image(data + 3, data + size);
  {
    std::ofstream out(workspace.file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()),
              static_cast<std::streamsize>(image.size()));
  }

  vek::testing::FakeMachine machine;
  machine.currentDirectory = workspace.currentDirectory;
  machine.version.major = (data[2] & 4) ? 2 : 6;
  std::fill(machine.frame.begin(), machine.frame.end(), kUntouched);
  vek::FileLayer layer(machine);
  int code = 0;
  try {
    layer.LoadMemoryImage(vek::Text::Constant(workspace.dosName), offset, offsetGiven, segment);
  } catch (const vek::RunTimeError& error) {
    code = vek::FailureNumber(error.code);
  }
  if (code != 0 && code != 54) {
    std::fprintf(stderr, "run-time error %d\n", code);
    Fail("a failure other than 54");
  }
  if (!machine.openHandles.empty() || layer.Find(vek::kLoaderFileNumber) != nullptr) {
    Fail("the file stayed open");
  }

  // The model.
  std::vector<std::uint8_t> frame(vek::kFrameSegmentBytes, kUntouched);
  std::vector<std::uint8_t> scratch(vek::kFrameSegmentBytes, 0);
  bool failed = image.size() < 7;
  if (!failed) {
    const std::uint16_t sourceSegment = static_cast<std::uint16_t>(image[1] | image[2] << 8);
    const std::uint16_t sourceOffset = static_cast<std::uint16_t>(image[3] | image[4] << 8);
    const std::size_t length = static_cast<std::size_t>(image[5] | image[6] << 8);
    const std::size_t start = offsetGiven ? offset : sourceOffset;
    std::vector<std::uint8_t>& target =
        (offsetGiven ? segment : sourceSegment) == 0xA000 ? frame : scratch;
    const std::size_t room = std::min(length, vek::kFrameSegmentBytes - start);
    const std::size_t present = std::min(room, image.size() - 7);
    std::copy_n(image.begin() + 7, present, target.begin() + static_cast<std::ptrdiff_t>(start));
    failed = present < length;
  }
  if ((code == 54) != failed) Fail("failure differs from the model");
  if (machine.frame != frame) Fail("frame segment differs from the model");
  const auto own = layer.ScratchSegment();
  if (!own.empty() && !std::equal(own.begin(), own.end(), scratch.begin(), scratch.end())) {
    Fail("scratch segment differs from the model");
  }
  if (own.empty() && std::any_of(scratch.begin(), scratch.end(), [](auto b) { return b != 0; })) {
    Fail("nothing reached the scratch segment");
  }
  return 0;
}
