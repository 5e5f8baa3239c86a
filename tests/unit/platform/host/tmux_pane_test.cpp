// What tmux says of the pane a run is in, read back: its passthrough and its place.
#include "platform/host/tmux_pane.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/sequences/sequences.h"

namespace vek {
namespace {

TEST(ParseTmuxPane, PassthroughAsEachVersionPrintsItAndThePlace) {
  struct Case {
    const char* printed;
    bool read;
    bool passthrough;
    int top;
    int left;
  };
  const Case cases[] = {
      {"1 0 0\n", true, true, 0, 0},      // tmux 3.3a
      {"on 0 61\n", true, true, 0, 61},   // later versions
      {"all 12 0\n", true, true, 12, 0},  // passed on from any pane, even hidden ones
      {"0 0 0\n", true, false, 0, 0},    {"off 3 4\n", true, false, 3, 4},
      {" 0 0\n", false, false, 0, 0},  // a tmux before the option: nothing for it
      {"1 0\n", false, false, 0, 0},     {"yes 0 0\n", false, false, 0, 0},
      {"1 -1 0\n", false, false, 0, 0},  {"1 0 0 extra\n", false, false, 0, 0},
      {"", false, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printed);
    const std::optional<TmuxPane> pane = ParseTmuxPane(c.printed);
    ASSERT_EQ(pane.has_value(), c.read);
    if (!pane) continue;
    EXPECT_EQ(pane->passthrough, c.passthrough);
    EXPECT_EQ(pane->top, c.top);
    EXPECT_EQ(pane->left, c.left);
  }
}

// No tmux to ask (the name found nowhere on PATH): no answer, and the run goes on.
TEST(AskTmuxPane, NoTmuxIsNoAnswer) {
  const char* path = getenv("PATH");
  const std::string before = path != nullptr ? path : "";
  setenv("PATH", "/nonexistent", 1);
  EXPECT_EQ(AskTmuxPane("%0", 500), std::nullopt);
  setenv("PATH", before.c_str(), 1);
}

TEST(WrapForTmux, OneDcsWithEveryEscDoubled) {
  std::string out;
  WrapForTmux("\x1bPq#0!3~\x1b\\", out);
  EXPECT_EQ(out, "\x1bPtmux;\x1b\x1bPq#0!3~\x1b\x1b\\\x1b\\");
}

// GNU screen: pieces of at most 200 bytes, each in a DCS of its own; the sixel's own ST split
// between two pieces, so that screen does not take it for the end of a piece.
TEST(WrapForScreen, PiecesOfAtMost200BytesAndTheStSplit) {
  std::string picture = "\x1bPq";
  picture += std::string(400, '~');
  picture += "\x1b\\";
  std::string out;
  WrapForScreen(picture, out);
  std::string unwrapped;
  std::size_t pieces = 0;
  for (std::size_t at = 0; at < out.size();) {
    ASSERT_EQ(out.compare(at, 2, "\x1bP"), 0) << "at " << at;
    const std::size_t end = out.find("\x1b\\", at + 2);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LE(end + 2 - at, 200u);
    const std::string piece = out.substr(at + 2, end - at - 2);
    EXPECT_EQ(piece.find("\x1b\\"), std::string::npos);
    unwrapped += piece;
    ++pieces;
    at = end + 2;
  }
  EXPECT_EQ(unwrapped, picture);
  EXPECT_EQ(pieces, 4u);  // 196 + 196 + the rest up to the ST's ESC, then its backslash
  EXPECT_EQ(out.substr(out.size() - 5), "\x1bP\\\x1b\\");
}

}  // namespace
}  // namespace vek
