#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lib/embedded_file.hpp"

namespace wrenmoor {

struct Asset {
  std::string mime_type;
  std::string body;
};

// The page's files: text Brotli-compressed at build time and decompressed when served, fonts and
// pictures stored as they are.
class AssetTable {
 public:
  explicit AssetTable(std::span<const EmbeddedFile> files) : files_(files) {}

  // `target` is a request path; the query string and fragment are ignored, "/" is the entry page.
  std::optional<Asset> find(std::string_view target) const;

 private:
  std::span<const EmbeddedFile> files_;
};

// The table built from the page's Vite output.
const AssetTable& page_assets();

std::string mime_type_for(std::string_view path);

}  // namespace wrenmoor
