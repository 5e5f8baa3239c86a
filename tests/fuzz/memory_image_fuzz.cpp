// The picture loader on arbitrary files. Bytes 0 and 1 are the offset (little-endian), byte 2
// chooses whether it is given (bit 0), the load segment (bit 1: 0xA000 or another) and the DOS
// version (bit 2: 6 or 2); the rest is the file. The only failure is 54, and the destination
// holds exactly what a plain model of the loader says: the data bytes that exist, clipped at the
// end of the 64 KiB segment, and nothing else changed. The file is closed on every path.
//
// The file lives in memory behind the machine's file services, so an input costs no file-system
// round trip; the name still goes through the FileName rules against a current directory.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "../unit/fake_machine.h"
#include "failures/run_time_error.h"
#include "files/file_layer.h"

namespace {

constexpr std::uint8_t kUntouched = 0xEE;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// The machine of the file-layer tests, whose one file is the image in memory: any name that
// completes opens it, and reads take its bytes from the handle's position on.
class ImageMachine : public vek::testing::FakeMachine {
 public:
  std::vector<std::uint8_t> image;

  vek::DosResult<int> OpenFile(std::string_view dosPath, vek::FileAccess access,
                               vek::FileSharing sharing) override {
    opens.push_back({std::string(dosPath), access, sharing});
    position_ = 0;
    openHandles.insert(kHandle);
    return {kHandle, vek::DosError::None};
  }
  vek::DosError CloseFile(int handle) override {
    if (openHandles.erase(handle) == 0) return vek::DosError::InvalidHandle;
    return vek::DosError::None;
  }
  vek::DosResult<std::size_t> ReadFile(int handle, std::span<std::uint8_t> buffer) override {
    readSizes.push_back(buffer.size());
    if (!openHandles.contains(handle)) return {0, vek::DosError::InvalidHandle};
    const std::size_t count = std::min(buffer.size(), image.size() - position_);
    std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(position_), count, buffer.begin());
    position_ += count;
    return {count, vek::DosError::None};
  }
  vek::DosError SeekFile(int handle, std::uint32_t offsetFromStart) override {
    seeks.push_back(offsetFromStart);
    if (!openHandles.contains(handle)) return vek::DosError::InvalidHandle;
    position_ = std::min<std::size_t>(offsetFromStart, image.size());
    return vek::DosError::None;
  }

 private:
  static constexpr int kHandle = 5;
  std::size_t position_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint16_t offset = static_cast<std::uint16_t>(data[0] | data[1] << 8);
  const bool offsetGiven = data[2] & 1;
  const std::uint16_t segment = (data[2] & 2) ? 0xA000 : 0x1234;
  const std::vector<std::uint8_t> image(data + 3, data + size);

  ImageMachine machine;
  machine.image = image;
  machine.currentDirectory = "FUZZ";
  machine.version.major = (data[2] & 4) ? 2 : 6;
  std::fill(machine.frame.begin(), machine.frame.end(), kUntouched);
  vek::FileLayer layer(machine);
  int code = 0;
  try {
    layer.LoadMemoryImage(vek::Text::Constant("image.pic"), offset, offsetGiven, segment);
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
