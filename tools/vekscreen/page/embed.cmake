# Writes OUTPUT, a header with the page's three files as string constants and the SHA-256 of the
# script and the style (for the Content-Security-Policy that allows them and nothing else):
#   cmake -DPAGE_DIR=... -DOUTPUT=... -P embed.cmake
foreach(part html css js)
  file(READ "${PAGE_DIR}/page.${part}" content_${part})
  string(FIND "${content_${part}}" ")vekpage\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "page.${part} holds the raw string's end marker")
  endif()
endforeach()
string(SHA256 script_hash "${content_js}")
string(SHA256 style_hash "${content_css}")
file(WRITE "${OUTPUT}.new"
  "// Generated from tools/vekscreen/page/ by page/embed.cmake; do not edit.\n"
  "#pragma once\n#include <string_view>\nnamespace vek::tools::page {\n"
  "inline constexpr std::string_view kHtml = R\"vekpage(${content_html})vekpage\";\n"
  "inline constexpr std::string_view kStyle = R\"vekpage(${content_css})vekpage\";\n"
  "inline constexpr std::string_view kScript = R\"vekpage(${content_js})vekpage\";\n"
  "inline constexpr std::string_view kScriptSha256 = \"${script_hash}\";\n"
  "inline constexpr std::string_view kStyleSha256 = \"${style_hash}\";\n"
  "}  // namespace vek::tools::page\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
