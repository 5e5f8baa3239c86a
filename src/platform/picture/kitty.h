// Images of the 256-colour screen in the kitty graphics protocol: a PNG of palette indices
// (f=100), each PC pixel as a square of `scale` by `scale` terminal pixels.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vek {

// The APC sequences (Esc _ G ... Esc \) that delete the images shown so far and show this one at
// the cursor, without moving the cursor and without an answer from the terminal.
std::string EncodeKitty(std::span<const std::uint8_t> pixels, int width, int height,
                        std::span<const std::uint8_t, 768> dac, int scale);

// The sequence that deletes every image shown, without an answer.
inline constexpr const char* kKittyDeleteImages = "\x1b_Ga=d,q=2\x1b\\";

// The query that tells whether the terminal speaks the protocol: it answers "Esc _ G i=31;OK".
inline constexpr const char* kKittyQuery = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";

}  // namespace vek
