// The text for a redirected standard output as it reaches the file: the PC's bytes as they are,
// or as UTF-8 with line feeds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/host/standard_handles.h"

namespace vek {
namespace {

// What a GatheredOutput writes into a pipe when `pieces` are added one after another, with a
// flush wherever a piece is empty, and destroyed at the end.
std::string Written(OutputText text, const std::vector<std::string>& pieces) {
  int fds[2];
  if (pipe(fds) != 0) return "no pipe";
  {
    GatheredOutput output(fds[1], text);
    for (const std::string& piece : pieces) {
      if (piece.empty()) {
        output.Flush();
      } else {
        output.Add(piece);
      }
    }
  }
  close(fds[1]);
  std::string bytes;
  char buffer[256];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
  close(fds[0]);
  return bytes;
}

TEST(GatheredOutput, DosBytesPassAsTheyAre) {
  EXPECT_EQ(Written(OutputText::DosBytes, {"\xC9\xCD\xBB\r\n", "\x1B]0;\a", "caf\x82\r", "\n"}),
            "\xC9\xCD\xBB\r\n\x1B]0;\acaf\x82\r\n");
}

TEST(GatheredOutput, Utf8GivesEachGlyphAndLineFeeds) {
  struct Case {
    const char* label;
    std::vector<std::string> pieces;
    std::string written;
  };
  const Case cases[] = {
      {"box drawing and a line end", {"\xC9\xCD\xBB\r\n"}, "╔═╗\n"},
      {"an accented letter, the small square", {"caf\x82 \xFE"}, "café ■"},
      {"CR LF split between two requests", {"a\r", "\nb\r\n"}, "a\nb\n"},
      {"a lone CR stays", {"a\rb"}, "a\rb"},
      {"CR CR LF", {"a\r\r\n"}, "a\r\n"},
      {"a CR at the end goes out", {"a\r"}, "a\r"},
      {"a CR before a flush goes out", {"a\r", "", "\n"}, "a\r\n"},
      {"ASCII and the layout controls pass", {"~\t\v\f\n"}, "~\t\v\f\n"},
      {"an escape sequence shows its glyphs", {"\x1B]0;X\a"}, "←]0;X•"},
      {"every other control is its glyph, NUL a blank",
       {std::string("\x01\x08\x0E\x1F\x7F\x00x", 7)},
       "☺◘♫▼⌂ x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Written(OutputText::Utf8, c.pieces), c.written);
  }
}

}  // namespace
}  // namespace vek
