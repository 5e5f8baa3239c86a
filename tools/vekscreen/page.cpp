#include "vekscreen/page.h"

#include <cstdint>
#include <span>

#include "platform/pc/cp437.h"
#include "platform/pc/font.h"
#include "vekscreen/page_resources.h"
#include "vekscreen/page_screen.h"

namespace vek::tools {
namespace {

// A SHA-256 written in hex (as CMake gives it) in base64, as a CSP source wants it.
std::string HashSource(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    bytes += static_cast<char>(digit(hex[i]) << 4 | digit(hex[i + 1]));
  }
  return "'sha256-" + Base64(bytes) + "'";
}

std::string EscapedHtml(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '{':
        out += "&#123;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string FontBytes() {
  std::string bytes;
  for (int code = 0; code < 256; ++code) {
    const std::span<const std::uint8_t, 16> glyph = Glyph8x16(static_cast<std::uint8_t>(code));
    bytes.append(reinterpret_cast<const char*>(glyph.data()), glyph.size());
  }
  return bytes;
}

// The 256 characters of the code page in UTF-8, in order (0x00 as a blank, as `show` writes it).
std::string Cp437Characters() {
  std::string text;
  for (int code = 0; code < 256; ++code) {
    if (code == 0) {
      text += ' ';
    } else {
      AppendCp437AsUtf8(static_cast<std::uint8_t>(code), text);
    }
  }
  return text;
}

void Replace(std::string& text, std::string_view marker, std::string_view value) {
  const std::size_t at = text.find(marker);
  if (at != std::string::npos) text.replace(at, marker.size(), value);
}

}  // namespace

std::string PageContentSecurityPolicy(PageKind kind) {
  std::string policy = "default-src 'none'; script-src " + HashSource(page::kScriptSha256) +
                       "; style-src " + HashSource(page::kStyleSha256) +
                       "; base-uri 'none'; form-action 'none'";
  if (kind == PageKind::Live) policy += "; connect-src 'self'; frame-ancestors 'none'";
  return policy;
}

std::string PageHtml(PageKind kind, std::string_view title, PageKeys keys,
                     std::string_view frames) {
  std::string html(page::kHtml);
  // A file opened from disk has no headers: its policy is in the page (frame-ancestors is
  // honoured only as a header, so the live page sends its policy as one).
  Replace(html, "{{CSP}}",
          kind == PageKind::Recording ? "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
                                            PageContentSecurityPolicy(kind) + "\">\n"
                                      : std::string());
  Replace(html, "{{TITLE}}", EscapedHtml(title));
  Replace(html, "{{STYLE}}", page::kStyle);
  Replace(html, "{{MODE}}", kind == PageKind::Live ? "live" : "recording");
  Replace(html, "{{KEYS}}", keys == PageKeys::Sent ? "1" : "0");
  Replace(html, "{{FONT}}", Base64(FontBytes()));
  Replace(html, "{{CP437}}", Base64(Cp437Characters()));
  Replace(html, "{{FRAMES}}", Base64(frames));
  // The script last: nothing in it is taken for a marker.
  Replace(html, "{{SCRIPT}}", page::kScript);
  return html;
}

}  // namespace vek::tools
