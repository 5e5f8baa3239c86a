// The request to the symbol helper, written into its pipe.
#include "platform/terminal/symbols_helper.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <vector>

#include "readerless_pipe.h"

namespace vek {
namespace {

// The helper reads the request as it was sent: the header, the pixels, the DAC bytes.
TEST(SymbolsRequest, GoesOutWhole) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const SymbolsRequest request{4, 2, 80, 25, 1};
  const std::vector<std::uint8_t> pixels = {1, 2, 3, 4, 5, 6, 7, 8};
  std::array<std::uint8_t, 768> dac{};
  dac[0] = 63;
  dac[767] = 9;
  ASSERT_TRUE(SendSymbolsRequest(fds[1], request, pixels, dac));
  close(fds[1]);
  std::vector<std::uint8_t> got(sizeof request + pixels.size() + dac.size() + 1);
  std::size_t have = 0;
  for (ssize_t n; (n = read(fds[0], got.data() + have, got.size() - have)) > 0;) {
    have += static_cast<std::size_t>(n);
  }
  close(fds[0]);
  ASSERT_EQ(have, got.size() - 1);
  SymbolsRequest header{};
  std::memcpy(&header, got.data(), sizeof header);
  EXPECT_EQ(header.width, 4);
  EXPECT_EQ(header.height, 2);
  EXPECT_EQ(header.columns, 80);
  EXPECT_EQ(header.rows, 25);
  EXPECT_EQ(header.trueColour, 1);
  EXPECT_EQ(std::vector<std::uint8_t>(got.begin() + sizeof header,
                                      got.begin() + sizeof header + pixels.size()),
            pixels);
  EXPECT_EQ(got[sizeof header + pixels.size()], 63);
  EXPECT_EQ(got[have - 1], 9);
}

// A helper that ended before it read the request: the request is refused, and the process that
// sent it lives on (SIGPIPE at its default, as a caller may have it, would end it), with no
// SIGPIPE left waiting for it and its signal mask as it was.
TEST(SymbolsRequest, IntoAPipeWithoutReaderIsRefusedAndEndsNothing) {
  ReaderlessPipe helper;
  ASSERT_TRUE(helper.Ready());
  sigset_t maskBefore;
  pthread_sigmask(SIG_SETMASK, nullptr, &maskBefore);
  const std::vector<std::uint8_t> pixels(64000, 7);
  const std::array<std::uint8_t, 768> dac{};
  const bool sent =
      SendSymbolsRequest(helper.WriteEnd(), SymbolsRequest{320, 200, 80, 25, 0}, pixels, dac);
  sigset_t pending;
  sigpending(&pending);
  const bool left = sigismember(&pending, SIGPIPE) == 1;
  sigset_t maskAfter;
  pthread_sigmask(SIG_SETMASK, nullptr, &maskAfter);
  const bool blockedAfter = sigismember(&maskAfter, SIGPIPE) == 1;
  EXPECT_FALSE(sent);
  EXPECT_FALSE(left);
  EXPECT_EQ(blockedAfter, sigismember(&maskBefore, SIGPIPE) == 1);
}

}  // namespace
}  // namespace vek
