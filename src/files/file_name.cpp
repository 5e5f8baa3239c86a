#include "files/file_name.h"

#include <algorithm>
#include <array>

#include "failures/run_time_error.h"

namespace vek {
namespace {

constexpr std::array<std::string_view, 9> kDeviceNames = {"KYBD", "SCRN", "CONS", "COM1", "COM2",
                                                          "LPT1", "LPT2", "LPT3", "PIPE"};

// Only a to z change; bytes of code page 437 above 0x7F stay as they are.
char UpperCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsDeviceName(std::string_view name) {
  if (name.size() < 5 || name[4] != ':') return false;
  std::string head;
  for (char c : name.substr(0, 4)) head.push_back(UpperCase(c));
  return std::find(kDeviceNames.begin(), kDeviceNames.end(), head) != kDeviceNames.end();
}

// The completed path as it is built: the root ("C:\"), then parts each ended by "\". A part is
// held back while it consists of dots only, because only its end tells whether it is "." or "..".
class PathBuilder {
 public:
  PathBuilder(std::string root, std::source_location where)
      : path_(std::move(root)), rootLength_(path_.size()), where_(where) {
    if (path_.size() > kMaxCompletedPathLength) RaiseRunTimeError(kBadFileName, where_);
  }

  // Adds the current directory (already in the machine's upper-case form) after the root.
  void AddCurrentDirectory(std::string_view directory) {
    if (directory.empty()) return;
    for (char c : directory) Append(c);
    Append('\\');
  }

  void Character(char c) {
    c = UpperCase(c);
    if (IsForbiddenNameCharacter(static_cast<unsigned char>(c))) Fail();
    if (c == '.') {
      if (!partHasName_) {
        ++leadingDots_;
        return;
      }
      if (dotSeen_) Fail();  // a second dot, typed or put in before a ninth character
      dotSeen_ = true;
      Append('.');
      return;
    }
    if (leadingDots_ > 0) Fail();  // a part that begins with a dot: ".PIC", "..X"
    partHasName_ = true;
    if (!dotSeen_) {
      if (nameLength_ < 8) {
        Append(c);
        ++nameLength_;
        return;
      }
      // The ninth character of a part without a dot starts the extension.
      dotSeen_ = true;
      Append('.');
    }
    if (extensionLength_ < 3) {
      Append(c);
      ++extensionLength_;
    }
    // Further extension characters are dropped.
  }

  // A separator ends the part; `last` is the end of the name.
  void EndPart(bool last) {
    if (!partHasName_) {
      if (leadingDots_ == 2) {
        RemoveLastPart();
      } else if (leadingDots_ > 2) {
        Fail();
      } else if (leadingDots_ == 0 && !last) {
        // An empty part (two separators in a row) stays: the file system finds no such directory.
        Append('\\');
      }
      // A "." part is dropped.
    } else if (!last) {
      Append('\\');
    }
    leadingDots_ = 0;
    partHasName_ = false;
    dotSeen_ = false;
    nameLength_ = 0;
    extensionLength_ = 0;
  }

  std::string Finish() {
    EndPart(true);
    const std::size_t lastPart = path_.rfind('\\') + 1;
    if (path_.find_first_of("*?", lastPart) != std::string::npos) Fail();
    return std::move(path_);
  }

 private:
  [[noreturn]] void Fail() { RaiseRunTimeError(kBadFileName, where_); }

  void Append(char c) {
    if (path_.size() >= kMaxCompletedPathLength) Fail();
    path_.push_back(c);
  }

  // The path ends with "\" here; the part before that separator goes.
  void RemoveLastPart() {
    if (path_.size() <= rootLength_) Fail();  // above the root
    const std::size_t separator = path_.rfind('\\', path_.size() - 2);
    path_.resize(separator + 1);
  }

  std::string path_;
  std::size_t rootLength_;
  std::source_location where_;
  int leadingDots_ = 0;       // dots at the start of the part, not yet copied
  bool partHasName_ = false;  // the part has a character other than a leading dot
  bool dotSeen_ = false;      // the part has its one dot (typed or put in)
  int nameLength_ = 0;
  int extensionLength_ = 0;
};

}  // namespace

bool IsForbiddenNameCharacter(unsigned char c) {
  if (c < 0x20) return true;
  switch (c) {
    case '"':
    case '+':
    case ',':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '[':
    case ']':
    case '|':
      return true;
    default:
      return false;
  }
}

std::string FileName(std::string_view name, Machine& machine, FileNameUse use,
                     std::source_location where) {
  if (IsDeviceName(name)) {
    RaiseRunTimeError(use == FileNameUse::OpenBinary ? kDeviceUnavailable : kIllegalFunctionCall,
                      where);
  }
  if (name.empty()) RaiseRunTimeError(kBadFileNameOrNumber, where);

  char driveLetter;
  std::uint8_t drive;
  if (name.size() >= 2 && name[1] == ':') {
    driveLetter = UpperCase(name[0]);
    // No drive has another mark than a letter.
    if (driveLetter < 'A' || driveLetter > 'Z') RaiseRunTimeError(kDeviceUnavailable, where);
    drive = static_cast<std::uint8_t>(driveLetter - 'A');
    name.remove_prefix(2);
  } else {
    drive = machine.CurrentDrive();
    driveLetter = static_cast<char>('A' + drive);
  }

  PathBuilder path(std::string{driveLetter, ':', '\\'}, where);
  if (!name.empty() && IsSeparator(name.front())) {
    name.remove_prefix(1);
  } else {
    const std::optional<std::string> directory = machine.CurrentDirectory(drive);
    if (!directory) RaiseRunTimeError(kDeviceUnavailable, where);
    path.AddCurrentDirectory(*directory);
  }

  for (char c : name) {
    if (IsSeparator(c)) {
      path.EndPart(false);
    } else {
      path.Character(c);
    }
  }
  return path.Finish();
}

}  // namespace vek
