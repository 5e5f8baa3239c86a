// The browser page of `serve` and of an HTML recording (page/page.html, page.css, page.js, built
// into the program): one HTML file with its style, its script, the 8x16 font and the code page's
// characters in it, and nothing that it loads from elsewhere.
#pragma once

#include <string>
#include <string_view>

namespace vek::tools {

enum class PageKind { Live, Recording };
enum class PageKeys { Refused, Sent };

// The Content-Security-Policy of the page: nothing but its own script and style (by their
// SHA-256), and for the live page connections to the server it came from.
std::string PageContentSecurityPolicy(PageKind kind);

// The page. `title` is shown as the window's title (any text: it is escaped); `frames` is the
// recording's deflated frames (Recording only); `keys` says whether typed keys are sent (Live).
std::string PageHtml(PageKind kind, std::string_view title, PageKeys keys, std::string_view frames);

}  // namespace vek::tools
