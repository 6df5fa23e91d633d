/*
 * Tests the handler of the app's own scheme. Every address, even one with another scheme, is
 * answered with the embedded start page as 200. The content type is text/html unless the path ends
 * in .svg. When the page cannot be decoded the answer is 500 plain text naming the requested path.
 * Both answers carry the own origin in Access-Control-Allow-Origin.
 */
#include <gtest/gtest.h>

#include <string>

#include "brotli_fixture.h"
#include "platform/shell/own_scheme.h"

namespace mirobe::platform {
namespace {

constexpr std::string_view kPage = "<!doctype html>\r\n<html lang=\"pt-BR\"><body>start</body></html>\r\n";

std::string body_of(const SchemeResponse& response) { return {response.body.begin(), response.body.end()}; }

// The name is matched exactly as given, and a missing header yields an empty string, so the
// comparison with OWN_ORIGIN fails instead of erroring.
std::string header(const SchemeResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return {};
}

class OwnScheme : public ::testing::Test {
 protected:
  void SetUp() override {
    stored_ = testing::brotli_compress(kPage);
    entries_[0] = {"/index.html", stored_};
    table_.entries = entries_;
  }
  std::vector<std::uint8_t> stored_;
  AssetEntry entries_[1];
  EmbeddedAssetTable table_;
};

TEST_F(OwnScheme, EveryPathIsAnsweredWithTheStartPageAsHtml) {
  for (std::string_view address :
       {"mirobe://localhost", "mirobe://localhost/", "mirobe://localhost/index.html", "mirobe://localhost/index.html/",
        "mirobe://localhost/favicon.ico", "mirobe://localhost/a/b/../c.js?x=1#frag", "mirobe://localhost/%69ndex",
        "mirobe://localhost/style.svg", "mirobe://localhost/..\\..\\etc/passwd", "other://host/index.html",
        "mirobe://localhost/%FF%FE"}) {
    const SchemeResponse response = answer_own_scheme_request(table_, address);
    EXPECT_EQ(response.status, 200) << address;
    EXPECT_EQ(body_of(response), kPage) << address;
    EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), OWN_ORIGIN) << address;
    // The type comes from the address's extension even though the body is still the page.
    if (std::string_view(address).ends_with(".svg")) {
      EXPECT_EQ(response.content_type, "image/svg+xml") << "an .svg path is not sniffed";
    } else {
      EXPECT_EQ(response.content_type, "text/html") << address;
    }
  }
}

TEST_F(OwnScheme, AnUndecodablePageAnswers500WithThePath) {
  // Only three bytes of the stream are kept, so the decode fails whatever path is asked.
  std::vector<std::uint8_t> cut(stored_.begin(), stored_.begin() + 3);
  AssetEntry entry{"/index.html", cut};
  EmbeddedAssetTable broken;
  broken.entries = std::span<const AssetEntry>(&entry, 1);
  struct Case {
    std::string_view address, body;
  };
  // The path in the message is decoded, loses its leading slash, trailing slash and query, and
  // becomes index.html when empty: "/a%20b?q" gives "a b".
  for (const Case& c : {Case{"mirobe://localhost/", "asset not found: index.html"},
                        Case{"mirobe://localhost/panel/", "asset not found: panel"},
                        Case{"mirobe://localhost/a%20b?q", "asset not found: a b"}}) {
    const SchemeResponse response = answer_own_scheme_request(broken, c.address);
    EXPECT_EQ(response.status, 500) << c.address;
    EXPECT_EQ(response.content_type, "text/plain");
    EXPECT_EQ(body_of(response), c.body);
    EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), OWN_ORIGIN);
  }
}

TEST(OwnPageAddress, IndexIsTheOriginsRoot) {
  // index.html maps to the origin's root with its slash; any other page keeps its name after it.
  EXPECT_EQ(own_page_address("index.html"), "mirobe://localhost/");
  EXPECT_EQ(own_page_address("other.html"), "mirobe://localhost/other.html");
}

}  // namespace
}  // namespace mirobe::platform
