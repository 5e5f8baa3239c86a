// The tmux pane a run is in, as tmux itself says: whether it passes pictures on to the terminal
// outside it (allow-passthrough), and where the pane lies in that terminal.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vek {

struct TmuxPane {
  bool passthrough = false;  // allow-passthrough: 1 (tmux 3.3a), on or all (later versions)
  int top = 0;               // the pane's first row and column in the window, from 0
  int left = 0;
};

// The format tmux is asked to print, and what it printed read back: "PASSTHROUGH TOP LEFT".
inline constexpr std::string_view kTmuxPaneFormat = "#{allow-passthrough} #{pane_top} #{pane_left}";
std::optional<TmuxPane> ParseTmuxPane(std::string_view printed);

// Asks the tmux server of this session (TMUX) about `pane` (TMUX_PANE; empty: the active one):
// `tmux display-message -p -t PANE FORMAT`, run without a shell, with nothing to read, and given
// at most `timeoutMs` to answer. Empty when tmux cannot be run or says nothing readable.
std::optional<TmuxPane> AskTmuxPane(const std::string& pane, int timeoutMs = 1000);

}  // namespace vek
