/*
 * Answers a request path with an embedded file and the headers that go with it. AssetTable::find
 * cuts the path out of the target, looks it up, picks the stored or the decompressed form, and
 * fills in type, encoding, tag and cache rule. accepted_encoding supplies the choice of form from
 * the client's header. The table only views the embedded files, so they must outlive it.
 */
#include "lib/asset_table.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include <fmt/format.h>

#include "lib/brotli_decoder.hpp"

namespace wrenmoor {
std::span<const EmbeddedFile> embedded_page_files();

const AssetTable& page_assets() {
  // Built on the first call and shared from then on; C++ makes this initialization thread-safe.
  static const AssetTable table(embedded_page_files());
  return table;
}

// The dot is part of each suffix, so ".js" matches neither "a.mjs" nor "a.json", and the order of
// the list does not matter. Case counts: "a.PNG" gets the fallback type.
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
    if (path.ends_with(extension)) return std::string(type);
  }
  return "application/octet-stream";
}

namespace {

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// "q=0", "q=0.0", "q=0.000": the coding is refused.
bool refused_by_weight(std::string_view parameters) {
  // A last piece without a separator ends at the text's size, which sets `at` one past it and ends
  // the loop.
  for (std::size_t at = 0; at <= parameters.size();) {
    const auto end = std::min(parameters.find(';', at), parameters.size());
    const auto parameter = trimmed(parameters.substr(at, end - at));
    at = end + 1;
    if (!parameter.starts_with("q=") && !parameter.starts_with("Q=")) continue;
    const auto weight = parameter.substr(2);
    // Refused when only zeros and dots follow: "q=0.5" is not, and neither is a bare "q=".
    return !weight.empty() && weight.find_first_not_of("0.") == std::string_view::npos;
  }
  return false;
}

// Vite names a bundled file "<name>-<8 characters of its hash>.<extension>" under /assets/.
bool carries_content_hash(std::string_view path) {
  constexpr std::size_t kHashLength = 8;
  if (!path.starts_with("/assets/")) return false;
  const auto dot = path.rfind('.');
  const auto slash = path.rfind('/');
  // Makes sure the hash and its dash lie after the last slash, which also keeps the subtractions
  // below from wrapping. In "/assets/index-AbCd1234.js" the slash is at 7 and the dot at 22, so
  // the hash starts at 14 and the dash is at 13.
  if (dot == std::string_view::npos || dot < slash + kHashLength + 2) return false;
  const auto hash = path.substr(dot - kHashLength, kHashLength);
  return path[dot - kHashLength - 1] == '-' && std::ranges::all_of(hash, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                  c == '_' || c == '-';
         });
}

// FNV-1a over the stored bytes: the same file in the same form always has the same tag.
std::string entity_tag(std::span<const unsigned char> bytes, std::string_view encoding) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const unsigned char byte : bytes) hash = (hash ^ byte) * 0x100000001b3ULL;
  // The encoding is part of the tag because find hashes the stored bytes for both forms; without
  // it the compressed and the plain body would share one tag. The quotes belong to the HTTP
  // syntax.
  return encoding.empty() ? fmt::format("\"{:016x}\"", hash)
                          : fmt::format("\"{:016x}-{}\"", hash, encoding);
}

}  // namespace

AcceptedEncoding accepted_encoding(std::string_view header) {
  for (std::size_t at = 0; at <= header.size();) {
    const auto end = std::min(header.find(',', at), header.size());
    const auto coding = header.substr(at, end - at);
    at = end + 1;
    const auto semicolon = coding.find(';');
    const auto name = trimmed(coding.substr(0, semicolon));
    // Setting bit 0x20 lowercases the letters, so "BR" matches as well.
    if (name.size() != 2 || (name[0] | 0x20) != 'b' || (name[1] | 0x20) != 'r') continue;
    const bool refused =
        semicolon != std::string_view::npos && refused_by_weight(coding.substr(semicolon + 1));
    // The first "br" entry decides. Weights are not compared with other codings, and "*" does not
    // count as Brotli.
    return refused ? AcceptedEncoding::kIdentity : AcceptedEncoding::kBrotli;
  }
  return AcceptedEncoding::kIdentity;
}

std::string_view cache_control_for(const Asset& asset) {
  // 31536000 seconds are 365 days. "no-cache" still lets a client store the file, but it must ask
  // before reusing it.
  return asset.immutable ? "public, max-age=31536000, immutable" : "no-cache";
}

std::optional<Asset> AssetTable::find(std::string_view target, AcceptedEncoding accepted) const {
  std::string_view path = target.substr(0, target.find_first_of("?#"));
  if (path == "/" || path.empty()) path = "/index.html";
  // Exact comparison with the embedded names: nothing is percent-decoded and no ".." is resolved.
  const auto it = std::ranges::find(files_, path, &EmbeddedFile::path);
  if (it == files_.end()) return std::nullopt;
  Asset asset{.mime_type = mime_type_for(path), .immutable = carries_content_hash(path)};
  // Files stored plain go out as they are to every client; a Brotli file does so only for a client
  // that accepts it.
  if (!it->brotli || accepted == AcceptedEncoding::kBrotli) {
    asset.body.assign(it->bytes.begin(), it->bytes.end());
    if (it->brotli) asset.content_encoding = "br";
  } else {
    auto body = brotli_decompress(it->bytes);
    // A stream that cannot be decompressed looks to the caller like a missing file.
    if (!body) return std::nullopt;
    asset.body = std::move(*body);
  }
  asset.etag = entity_tag(it->bytes, asset.content_encoding);
  return asset;
}

}  // namespace wrenmoor
