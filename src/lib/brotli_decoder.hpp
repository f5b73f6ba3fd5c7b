#pragma once

#include <optional>
#include <span>
#include <string>

namespace wrenmoor {

// The text of a Brotli stream, or none when it is damaged or the build has no decoder (a build
// without one stores every embedded file uncompressed). One backend file per build.
std::optional<std::string> brotli_decompress(std::span<const unsigned char> compressed);

}  // namespace wrenmoor
