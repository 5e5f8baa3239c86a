// vekpic: converts between PNG files and the picture command's picture and palette files.
//
//   vekpic frompng IN.png NAME [--dither] [--force]   writes NAME.PIC and NAME.PAL
//   vekpic topng NAME [OUT.png] [--force]             reads NAME.PIC and NAME.PAL, writes OUT.png
//                                                     (NAME.png by default)
//
// NAME.PIC and NAME.PAL are found as DOS finds them, whatever the case of their letters in
// NAME's directory, and NAME of frompng must be a name vek PIC can load. An output file that exists
// already is replaced only with --force; frompng then replaces the spelling it finds instead of
// adding a second one.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/png_io.h"
#include "common/tool_files.h"
#include "common/tool_main.h"
#include "platform/pc/cp437.h"
#include "vekpic/picture.h"

namespace vek::tools {
namespace {

constexpr std::string_view kHelp =
    "usage: vekpic frompng IN.png NAME [--dither] [--force]\n"
    "       vekpic topng NAME [OUT.png] [--force]\n"
    "       vekpic --help | --version\n"
    "\n"
    "  frompng      fit IN.png to 320x200 (scaled, cropped or letterboxed), reduce it\n"
    "               to 256 colours and write NAME.PIC and NAME.PAL for vek PIC NAME\n"
    "               (NAME ends in 1 to 8 of the PC's characters: no extension, no blank)\n"
    "  topng        draw NAME.PIC in the colours of NAME.PAL as OUT.png (NAME.png by\n"
    "               default)\n"
    "  --dither     spread the error of the reduced colours (frompng)\n"
    "  -f, --force  replace output files that exist already\n"
    "  -h, --help   show this help\n"
    "  --version    show the version\n"
    "\n"
    "Exit status: 0 done, 1 failed (one line on stderr, no file written),\n"
    "2 wrong usage.\n";

constexpr OptionSpec kOptions[] = {{"dither", 0, false}, {"force", 'f', false}};

void CheckOutput(const std::filesystem::path& path, Force force) {
  if (force == Force::No) RefuseExisting(path);
}

// NAME's last part must be a plain name, as the picture command reads it: not empty, and not
// ".", ".." or a hidden name, which would make "..PIC" or ".NAME.PIC".
void CheckPlainName(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  const std::string_view last =
      std::string_view(name).substr(slash == std::string::npos ? 0 : slash + 1);
  if (last.empty() || last.front() == '.')
    throw ToolError(Quoted(name) +
                    ": not a plain name for a picture (NAME.PIC and NAME.PAL are made from it)");
}

// Besides the controls and the blank, the characters a DOS name never holds: those that separate
// the parts of a path or an extension, the wildcards and those DOS keeps for its command line.
constexpr std::string_view kNotInDosNames = "\"*+,./:;<=>?[\\]|";

// Why `last` is not a name vek PIC can load, or nothing when it is one: 1 to 8 of the PC's
// characters without an extension (the picture command adds .PIC and .PAL). Its UTF-8 is taken
// into code page 437 as vek takes its command line, and a character the PC lacks (or a byte that
// is not UTF-8) would not come back as it was written, so it is refused too, by its name.
std::optional<std::string> DosNameProblem(std::string_view last) {
  if (last.empty()) return "it is empty";
  std::size_t characters = 0;
  for (std::size_t at = 0; at < last.size(); ++characters) {
    const bool ascii = static_cast<unsigned char>(last[at]) < 0x80;
    const Utf8Character c =
        ascii ? Utf8Character{Utf8Character::Status::Complete, 0, 1} : DecodeUtf8(last.substr(at));
    if (c.status != Utf8Character::Status::Complete) {
      char byte[8];
      std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(last[at]));
      return std::string("it holds the byte ") + byte + ", which is not UTF-8";
    }
    const std::string_view typed = last.substr(at, c.length);
    at += c.length;
    const std::string dos = Cp437FromUtf8(typed);
    if (Utf8FromCp437(dos) != typed)
      return "the PC has no \"" + Printable(typed) + "\" (its characters are code page 437's)";
    const auto code = static_cast<unsigned char>(dos[0]);
    if (code == 0x20) return "it holds a blank";
    if (code < 0x20 || code == 0x7F) return "it holds a control character";
    if (kNotInDosNames.find(dos[0]) != std::string_view::npos)
      return "it holds \"" + Printable(typed) + "\", which a DOS name cannot hold";
  }
  if (characters > 8) return "it has " + std::to_string(characters) + " characters";
  return std::nullopt;
}

void CheckDosName(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  const std::string_view last =
      std::string_view(name).substr(slash == std::string::npos ? 0 : slash + 1);
  if (const std::optional<std::string> problem = DosNameProblem(last)) {
    throw ToolError(Quoted(name) + ": not a name vek PIC can load: " + *problem +
                    "; NAME must end in 1 to 8 of the PC's characters, with no extension, no "
                    "blank and none of " +
                    std::string(kNotInDosNames));
  }
}

// NAME joined with an extension, spelled as an existing file spells it when there is one.
std::filesystem::path OutputFor(const std::string& name, std::string_view extension) {
  CheckDosName(name);
  const std::filesystem::path wanted = name + std::string(extension);
  return FindCaseInsensitive(wanted).value_or(wanted);
}

std::filesystem::path InputFor(const std::string& name, std::string_view extension) {
  CheckPlainName(name);
  const std::filesystem::path wanted = name + std::string(extension);
  const std::optional<std::filesystem::path> found = FindCaseInsensitive(wanted);
  if (!found) throw ToolError(Quoted(wanted) + ": no such file");
  return *found;
}

void FromPng(const std::string& input, const std::string& name, Dither dither, Force force) {
  const RgbImage image = ReadPng(input);
  const std::filesystem::path picPath = OutputFor(name, ".PIC");
  const std::filesystem::path palPath = OutputFor(name, ".PAL");
  CheckOutput(picPath, force);
  CheckOutput(palPath, force);
  const IndexedPicture picture = Quantise(FitToScreen(image), dither);
  // Both files are complete under their temporary names before either takes its own.
  AtomicFile pic(picPath, force);
  AtomicFile pal(palPath, force);
  pic.Write(EncodePic(picture.pixels));
  pal.Write(picture.palette);
  // A reader finds both old or both new, also when this process is killed in between.
  CommitPair(pic, pal);
}

void ToPng(const std::string& name, const std::string& output, Force force) {
  const std::filesystem::path picPath = InputFor(name, ".PIC");
  const std::filesystem::path palPath = InputFor(name, ".PAL");
  // Bytes past the longest data a header can announce are never looked at.
  const std::vector<std::uint8_t> pic =
      ReadWholeFile(picPath, kPicHeaderBytes + 65535, Beyond::Ignore);
  const std::vector<std::uint8_t> pal = ReadWholeFile(palPath, kPaletteBytes, Beyond::Ignore);
  const RgbImage image = RenderScreen(PicData(pic, Quoted(picPath)), PaletteFromFile(pal));
  CheckOutput(output, force);
  WritePng(output, image, force);
}

int Run(const CommandLine& line) {
  const std::vector<std::string>& words = line.operands;
  const Force force = line.Has("force") ? Force::Yes : Force::No;
  if (words.empty()) RefuseUsage("no command given");
  if (words[0] == "frompng") {
    if (words.size() != 3) RefuseUsage("frompng wants IN.png NAME");
    CheckDosName(words[2]);
    FromPng(words[1], words[2], line.Has("dither") ? Dither::Yes : Dither::No, force);
    return 0;
  }
  if (words[0] == "topng") {
    ExpectOnlyOptions(line, "topng", {"force"});
    if (words.size() != 2 && words.size() != 3) RefuseUsage("topng wants NAME [OUT.png]");
    ToPng(words[1], words.size() == 3 ? words[2] : words[1] + ".png", force);
    return 0;
  }
  RefuseUsage("unknown command " + Quoted(words[0]));
}

}  // namespace
}  // namespace vek::tools

int main(int argc, char** argv) {
  return vek::tools::ToolMain(argc, argv,
                              {"vekpic", vek::tools::kHelp, vek::tools::kOptions, vek::tools::Run});
}
