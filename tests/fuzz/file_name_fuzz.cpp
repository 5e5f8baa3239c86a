// The FileName rules on arbitrary bytes. The first byte chooses the use (bit 0) and the current
// directory of C: (bit 1: a subdirectory or the root); the rest is the name. Only the rules' own
// failures may come out (5 only for the picture loader), and a completed path is always of the
// rules' shape: at most 129 characters, drive and root first, no forbidden character, no "." or
// ".." part, 8.3 parts, no wildcard in the last part. Completing it again changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "../unit/fake_machine.h"
#include "failures/run_time_error.h"
#include "files/file_name.h"

namespace {

[[noreturn]] void Fail(const char* what, std::string_view name, std::string_view completed) {
  std::fprintf(stderr, "%s: name of %zu bytes gave \"%.*s\"\n", what, name.size(),
               static_cast<int>(completed.size()), completed.data());
  std::abort();
}

void CheckShape(std::string_view name, const std::string& completed) {
  if (completed.size() > vek::kMaxCompletedPathLength) Fail("too long", name, completed);
  if (completed.size() < 3 || completed[0] < 'A' || completed[0] > 'Z' || completed[1] != ':' ||
      completed[2] != '\\') {
    Fail("no drive and root", name, completed);
  }
  for (std::size_t i = 2; i < completed.size(); ++i) {
    if (vek::IsForbiddenNameCharacter(static_cast<unsigned char>(completed[i]))) {
      Fail("forbidden character", name, completed);
    }
    if (completed[i] >= 'a' && completed[i] <= 'z') Fail("lower case", name, completed);
  }
  std::size_t start = 3;
  while (true) {
    const std::size_t end = std::min(completed.find('\\', start), completed.size());
    const std::string_view part(completed.data() + start, end - start);
    const bool last = end == completed.size();
    if (!part.empty() && part.front() == '.') Fail("part begins with a dot", name, completed);
    const std::size_t dot = part.find('.');
    if (dot != std::string_view::npos && part.find('.', dot + 1) != std::string_view::npos) {
      Fail("two dots", name, completed);
    }
    const std::size_t stem = dot == std::string_view::npos ? part.size() : dot;
    if (stem > 8 || (dot != std::string_view::npos && part.size() - dot - 1 > 3)) {
      Fail("not 8.3", name, completed);
    }
    if (last) {
      if (part.find_first_of("*?") != std::string_view::npos) Fail("wildcard", name, completed);
      return;
    }
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const vek::FileNameUse use =
      (data[0] & 1) ? vek::FileNameUse::PictureLoader : vek::FileNameUse::OpenBinary;
  vek::testing::FakeMachine machine;
  machine.currentDirectory = (data[0] & 2) ? "" : "WORK\\PICS";
  const std::string_view name(reinterpret_cast<const char*>(data + 1), size - 1);

  std::string completed;
  try {
    completed = vek::FileName(name, machine, use);
  } catch (const vek::RunTimeError& error) {
    const int code = vek::FailureNumber(error.code);
    const bool allowed = code == 52 || code == 64 || code == 68 ||
                         (code == 5 && use == vek::FileNameUse::PictureLoader);
    if (!allowed) {
      std::fprintf(stderr, "unexpected run-time error %d\n", code);
      std::abort();
    }
    return 0;
  }
  CheckShape(name, completed);
  try {
    if (vek::FileName(completed, machine, use) != completed) Fail("not stable", name, completed);
  } catch (const vek::RunTimeError& error) {
    Fail("completed name refused", name, completed);
  }
  return 0;
}
