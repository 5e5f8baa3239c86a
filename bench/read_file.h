// The bench programs' reading of a whole file (the picture files they are given).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vek::bench {

// The bytes of the file at `path`; none when it cannot be opened.
inline std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::vector<std::uint8_t> data;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return data;
  std::uint8_t buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    data.insert(data.end(), buffer, buffer + n);
  }
  std::fclose(file);
  return data;
}

}  // namespace vek::bench
