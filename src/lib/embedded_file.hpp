#pragma once

#include <span>
#include <string_view>

namespace wrenmoor {

// One file compiled into the executable by tools/embed_files.
struct EmbeddedFile {
  std::string_view path;
  std::span<const unsigned char> bytes;
  // Whether `bytes` are Brotli-compressed; formats that are compressed already are stored as is.
  bool brotli = false;
};

}  // namespace wrenmoor
