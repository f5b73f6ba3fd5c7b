#include <gtest/gtest.h>

#include "lib/asset_table.hpp"

namespace wrenmoor {
namespace {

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

struct MimeCase {
  const char* path;
  const char* type;
};
class MimeTypeTest : public ::testing::TestWithParam<MimeCase> {};

TEST_P(MimeTypeTest, FollowsTheExtension) {
  EXPECT_EQ(mime_type_for(GetParam().path), GetParam().type);
}

INSTANTIATE_TEST_SUITE_P(Extensions, MimeTypeTest,
                         ::testing::Values(MimeCase{"/assets/a.js",
                                                    "text/javascript; charset=utf-8"},
                                           MimeCase{"/assets/a.css", "text/css; charset=utf-8"},
                                           MimeCase{"/office/desk.png", "image/png"},
                                           MimeCase{"/blob", "application/octet-stream"}));

}  // namespace
}  // namespace wrenmoor
