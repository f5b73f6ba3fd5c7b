/*
 * Checks how embedded files are found by request path and served, first on the real page through
 * page_assets() and then on small tables built by hand. The hand-built tables cover what depends
 * on the client or the name: a Brotli or plain body, the tag of each form, and whether a file may
 * be cached for good. Parsing of the encoding header and the choice of media type are tested as
 * functions on their own.
 */
#include <gtest/gtest.h>

#include "lib/asset_table.hpp"

namespace wrenmoor {
namespace {

// The query and the fragment play no part in the lookup, so all three targets reach the same
// entry. Finding readable markup in the body shows that it was decompressed.
TEST(PageAssets, ServesTheEntryPageDecompressedForRootAndIndex) {
  const auto& assets = page_assets();
  for (const char* target : {"/", "/index.html", "/index.html?v=3#top"}) {
    auto page = assets.find(target);
    ASSERT_TRUE(page.has_value()) << target;
    EXPECT_EQ(page->mime_type, "text/html; charset=utf-8");
    EXPECT_NE(page->body.find("<div id=\"root\"></div>"), std::string::npos);
    EXPECT_NE(page->body.find("<html lang=\"ja\">"), std::string::npos);
  }
}

// A path that climbs upwards is simply a name the table lacks.
TEST(PageAssets, UnknownPathIsNotFound) {
  EXPECT_FALSE(page_assets().find("/no-such-file.js").has_value());
  EXPECT_FALSE(page_assets().find("/../CMakeLists.txt").has_value());
}

TEST(PageAssets, ServesTheFaviconWithItsType) {
  auto icon = page_assets().find("/favicon.svg?v=1");
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->mime_type, "image/svg+xml");
  EXPECT_TRUE(icon->body.starts_with("<svg"));
}

// Fonts are stored as they are; the style sheet the page's script loads for them (once the first
// screen is drawn) names them and they come back whole.
TEST(PageAssets, ServesTheShippedFontsUncompressed) {
  const auto page = page_assets().find("/");
  ASSERT_TRUE(page.has_value());
  const auto script_end = page->body.find(".js\"");
  ASSERT_NE(script_end, std::string::npos);
  // Searches backwards from the end of the name to the nearest "/assets/", which gives the start
  // of the path without the test knowing the built file's name.
  const auto script_at = page->body.rfind("/assets/", script_end);
  // Adding 3 keeps ".js" and leaves out the closing quote; the later steps add 4 for ".css" and 6
  // for ".woff2" in the same way.
  const auto script = page_assets().find(page->body.substr(script_at, script_end + 3 - script_at));
  ASSERT_TRUE(script.has_value());
  // The script names the style sheet without a leading slash, so one is added before the lookup.
  const auto css_at = script->body.find("assets/fonts-");
  ASSERT_NE(css_at, std::string::npos);
  const auto css_end = script->body.find(".css", css_at);
  ASSERT_NE(css_end, std::string::npos);
  const auto css = page_assets().find("/" + script->body.substr(css_at, css_end + 4 - css_at));
  ASSERT_TRUE(css.has_value());
  EXPECT_EQ(css->body.find(".woff)"), std::string::npos) << "woff fallbacks are not shipped";
  const auto font_end = css->body.find(".woff2");
  ASSERT_NE(font_end, std::string::npos);
  const auto font_at = css->body.rfind("/assets/", font_end);
  const auto font = page_assets().find(css->body.substr(font_at, font_end + 6 - font_at));
  ASSERT_TRUE(font.has_value());
  EXPECT_EQ(font->mime_type, "font/woff2");
  // A WOFF2 file begins with these four characters, so the font arrived as a font and not in a
  // compressed wrapping.
  EXPECT_TRUE(font->body.starts_with("wOF2"));
}

// The Windows build has no Brotli decoder and embeds every file uncompressed.
TEST(AssetTable, ServesStoredAndCompressedEntries_LinuxOnlyBrotliDecoder) {
  static constexpr unsigned char kStored[] = {'w', 'O', 'F', '2', 0, 1};
  // "hi" as a Brotli stream.
  static constexpr unsigned char kCompressed[] = {0x8f, 0x00, 0x80, 0x68, 0x69, 0x03};
  // The last field tells whether the bytes are stored compressed.
  const EmbeddedFile files[] = {{"/a.woff2", kStored, false}, {"/b.txt", kCompressed, true}};
  const AssetTable table(files);
  // The length is given because the content includes a zero byte, where a plain C string would
  // end.
  EXPECT_EQ(table.find("/a.woff2")->body, std::string("wOF2\0\1", 6));
  EXPECT_EQ(table.find("/b.txt")->body, "hi");
}

TEST(AssetTable, SendsStoredBrotliAsItIsOnlyWhenTheClientTakesIt_LinuxOnlyBrotliDecoder) {
  static constexpr unsigned char kCompressed[] = {0x8f, 0x00, 0x80, 0x68, 0x69, 0x03};
  const EmbeddedFile files[] = {{"/b.txt", kCompressed, true}};
  const AssetTable table(files);
  // A client that takes Brotli gets the stored bytes untouched, labelled "br"; the other gets them
  // decoded.
  const auto brotli = table.find("/b.txt", AcceptedEncoding::kBrotli);
  EXPECT_EQ(brotli->content_encoding, "br");
  EXPECT_EQ(brotli->body, std::string(std::begin(kCompressed), std::end(kCompressed)));
  const auto plain = table.find("/b.txt", AcceptedEncoding::kIdentity);
  EXPECT_EQ(plain->content_encoding, "");
  EXPECT_EQ(plain->body, "hi");
  // With a shared tag, a cache holding one form could be told that it is still current for the
  // other.
  EXPECT_NE(brotli->etag, plain->etag) << "each form has its own tag";
}

struct EncodingCase {
  const char* header;
  AcceptedEncoding accepted;
};
class AcceptEncodingTest : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(AcceptEncodingTest, TakesBrotliOnlyWhenNamedAndNotWeightedZero) {
  EXPECT_EQ(accepted_encoding(GetParam().header), GetParam().accepted) << GetParam().header;
}

// Names match whole and in any letter case, so "BR" counts while "brotli" and "xbr" do not. In
// HTTP a weight of 0 means the encoding is not acceptable, however many decimals it is written
// with.
INSTANTIATE_TEST_SUITE_P(
    Headers, AcceptEncodingTest,
    ::testing::Values(EncodingCase{"gzip, deflate, br, zstd", AcceptedEncoding::kBrotli},
                      EncodingCase{"BR", AcceptedEncoding::kBrotli},
                      EncodingCase{"br;q=0.5", AcceptedEncoding::kBrotli},
                      EncodingCase{"br ; q=0", AcceptedEncoding::kIdentity},
                      EncodingCase{"br;q=0.000", AcceptedEncoding::kIdentity},
                      EncodingCase{"gzip, deflate", AcceptedEncoding::kIdentity},
                      EncodingCase{"brotli, xbr", AcceptedEncoding::kIdentity},
                      EncodingCase{"", AcceptedEncoding::kIdentity}));

struct CachingCase {
  const char* path;
  bool immutable;
};
class AssetCachingTest : public ::testing::TestWithParam<CachingCase> {};

// Only a name that changes with its content may be kept for good.
TEST_P(AssetCachingTest, KeepsOnlyHashedNamesForGood) {
  static constexpr unsigned char kBytes[] = {'x'};
  const EmbeddedFile files[] = {{GetParam().path, kBytes, false}};
  EXPECT_EQ(AssetTable(files).find(GetParam().path)->immutable, GetParam().immutable);
}

// The hashes here are the last eight characters before the extension and may contain a dash
// themselves: in "List-D_-C9u0a" the text after the last dash is only "C9u0a", as long as the
// "short" of a name that must not be kept.
INSTANTIATE_TEST_SUITE_P(Paths, AssetCachingTest,
                         ::testing::Values(CachingCase{"/assets/index-Dp57ot93.js", true},
                                           CachingCase{"/assets/List-D_-C9u0a.css", true},
                                           CachingCase{"/assets/font-jp-400-AbCdEf12.woff2", true},
                                           CachingCase{"/assets/index.js", false},
                                           CachingCase{"/assets/a-short.js", false},
                                           CachingCase{"/index.html", false},
                                           CachingCase{"/ui-themes/softworld-bg.jpg", false}));

struct MimeCase {
  const char* path;
  const char* type;
};
class MimeTypeTest : public ::testing::TestWithParam<MimeCase> {};

TEST_P(MimeTypeTest, FollowsTheExtension) {
  EXPECT_EQ(mime_type_for(GetParam().path), GetParam().type);
}

// Text types carry their charset, and a path without an extension falls back to the general binary
// type.
INSTANTIATE_TEST_SUITE_P(Extensions, MimeTypeTest,
                         ::testing::Values(MimeCase{"/assets/a.js",
                                                    "text/javascript; charset=utf-8"},
                                           MimeCase{"/assets/a.css", "text/css; charset=utf-8"},
                                           MimeCase{"/office/desk.png", "image/png"},
                                           MimeCase{"/blob", "application/octet-stream"}));

}  // namespace
}  // namespace wrenmoor
