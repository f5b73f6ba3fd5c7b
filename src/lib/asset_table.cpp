/*
 * Serves the page's embedded files: a request target is reduced to a path, matched exactly against
 * the table, and returned with a MIME type taken from its extension. The table views the embedded
 * bytes without owning them, while each Asset holds its own copy.
 */
#include "lib/asset_table.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "lib/brotli_decoder.hpp"

namespace wrenmoor {
std::span<const EmbeddedFile> embedded_page_files();

const AssetTable& page_assets() {
  static const AssetTable table(embedded_page_files());
  return table;
}

std::string mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  for (const auto& [extension, type] : kTypes) {
    // The match is case-sensitive, so "/logo.PNG" falls through to the generic type.
    if (path.ends_with(extension)) return std::string(type);
  }
  return "application/octet-stream";
}

std::optional<Asset> AssetTable::find(std::string_view target) const {
  // "/app.js?v=2#top" becomes "/app.js"; without either mark, npos makes substr keep the whole
  // target.
  std::string_view path = target.substr(0, target.find_first_of("?#"));
  if (path == "/" || path.empty()) path = "/index.html";
  const auto it = std::ranges::find(files_, path, &EmbeddedFile::path);
  if (it == files_.end()) return std::nullopt;
  if (!it->brotli) {
    return Asset{mime_type_for(path), std::string(it->bytes.begin(), it->bytes.end())};
  }
  auto body = brotli_decompress(it->bytes);
  // A damaged stream looks the same to the caller as a missing file.
  if (!body) return std::nullopt;
  return Asset{mime_type_for(path), std::move(*body)};
}

}  // namespace wrenmoor
