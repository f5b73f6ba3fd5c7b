#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lib/embedded_file.hpp"

namespace wrenmoor {

// What the client said it can decode, from its Accept-Encoding.
enum class AcceptedEncoding { kIdentity, kBrotli };

AcceptedEncoding accepted_encoding(std::string_view accept_encoding_header);

struct Asset {
  std::string mime_type;
  std::string body;
  // "br" when `body` is the stored Brotli stream, to be sent as it is; empty for plain bytes.
  std::string content_encoding;
  // A name that carries its content's hash never changes, so a client may keep it for good;
  // every other file is revalidated against its `etag`.
  bool immutable = false;
  std::string etag;
};

// The Cache-Control value an asset is served with.
std::string_view cache_control_for(const Asset& asset);

// The page's files: text Brotli-compressed at build time, sent compressed to a client that
// accepts Brotli and decompressed for any other; fonts and pictures stored as they are.
class AssetTable {
 public:
  explicit AssetTable(std::span<const EmbeddedFile> files) : files_(files) {}

  // `target` is a request path; the query string and fragment are ignored, "/" is the entry page.
  std::optional<Asset> find(std::string_view target,
                            AcceptedEncoding accepted = AcceptedEncoding::kIdentity) const;

 private:
  std::span<const EmbeddedFile> files_;
};

// The table built from the page's Vite output.
const AssetTable& page_assets();

std::string mime_type_for(std::string_view path);

}  // namespace wrenmoor
