// Builds without a Brotli decoder (Windows: no patched Brotli source) embed every file
// uncompressed, so nothing ever asks for this.
#include "lib/brotli_decoder.hpp"

namespace wrenmoor {

std::optional<std::string> brotli_decompress(std::span<const unsigned char>) {
  return std::nullopt;
}

}  // namespace wrenmoor
