// vekpic: converts between PNG files and the picture command's picture and palette files.
//
//   vekpic frompng IN.png NAME [--dither]   writes NAME.PIC and NAME.PAL
//   vekpic topng NAME [OUT.png]             reads NAME.PIC and NAME.PAL, writes OUT.png
//                                           (NAME.png by default)
//
// NAME.PIC and NAME.PAL are found as DOS finds them, whatever the case of their letters in
// NAME's directory; frompng replaces such a file, or creates NAME.PIC and NAME.PAL.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/png_io.h"
#include "common/tool_files.h"
#include "platform/standard_handles.h"
#include "vekpic/picture.h"

namespace vek::tools {
namespace {

constexpr std::string_view kUsage =
    "usage: vekpic frompng IN.png NAME [--dither] | vekpic topng NAME [OUT.png]";

// NAME's last part must be a plain name, as the picture command reads it: not empty, and not
// ".", ".." or a hidden name, which would make "..PIC" or ".NAME.PIC".
void CheckPlainName(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  const std::string_view last = std::string_view(name).substr(slash == std::string::npos ? 0 : slash + 1);
  if (last.empty() || last.front() == '.')
    throw ToolError(Quoted(name) + ": not a plain name for a picture (NAME.PIC and NAME.PAL are made from it)");
}

// NAME joined with an extension, spelled as an existing file spells it when there is one.
std::filesystem::path OutputFor(const std::string& name, std::string_view extension) {
  CheckPlainName(name);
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

void FromPng(const std::string& input, const std::string& name, Dither dither) {
  const RgbImage image = ReadPng(input);
  const IndexedPicture picture = Quantise(FitToScreen(image), dither);
  // Both files are complete under their temporary names before either takes its own.
  AtomicFile pic(OutputFor(name, ".PIC"));
  AtomicFile pal(OutputFor(name, ".PAL"));
  pic.Write(EncodePic(picture.pixels));
  pal.Write(picture.palette);
  pic.Commit();
  pal.Commit();
}

void ToPng(const std::string& name, const std::string& output) {
  const std::filesystem::path picPath = InputFor(name, ".PIC");
  const std::filesystem::path palPath = InputFor(name, ".PAL");
  // Bytes past the longest data a header can announce are never looked at.
  const std::vector<std::uint8_t> pic = ReadWholeFile(picPath, kPicHeaderBytes + 65535, Beyond::Ignore);
  const std::vector<std::uint8_t> pal = ReadWholeFile(palPath, kPaletteBytes, Beyond::Ignore);
  WritePng(output, RenderScreen(PicData(pic, Quoted(picPath)), PaletteFromFile(pal)));
}

int Run(const std::vector<std::string>& args) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::printf("%s\n", kUsage.data());
    return 0;
  }
  std::vector<std::string> words;
  bool dither = false;
  for (const std::string& arg : args) {
    if (arg == "--dither") dither = true;
    else if (arg.size() > 1 && arg[0] == '-') throw ToolError("unknown option " + Quoted(arg) + "; " + std::string(kUsage));
    else words.push_back(arg);
  }
  if (!words.empty() && words[0] == "frompng" && words.size() == 3) {
    FromPng(words[1], words[2], dither ? Dither::Yes : Dither::No);
    return 0;
  }
  if (!words.empty() && words[0] == "topng" && !dither && (words.size() == 2 || words.size() == 3)) {
    ToPng(words[1], words.size() == 3 ? words[2] : words[1] + ".png");
    return 0;
  }
  throw ToolError(std::string(kUsage));
}

}  // namespace
}  // namespace vek::tools

int main(int argc, char** argv) {
  vek::ProtectStandardHandles();
  try {
    return vek::tools::Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const vek::tools::ToolError& e) {
    std::fprintf(stderr, "vekpic: %s\n", e.what());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vekpic: %s\n", vek::tools::Printable(e.what()).c_str());
  }
  return 1;
}
