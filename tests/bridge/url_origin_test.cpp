/*
 * Checks how addresses are split into scheme, host and port, and how a page's address or origin is
 * matched against a configured one. ParseUrlOrigin does the splitting, IsSameOrigin compares
 * origins, and IsUnderOrigin also asks for the configured text as a prefix. UrlScheme reads the
 * scheme alone and works for addresses without a host.
 */
#include "arbora/bridge/url_origin.h"

#include <gtest/gtest.h>

#include <ostream>

namespace arbora {
namespace {

struct OriginCase {
  const char* uri;
  const char* origin;
  bool under;
};

void PrintTo(const OriginCase& c, std::ostream* out) { *out << c.uri << " under " << c.origin; }

class IsUnderOriginTest : public testing::TestWithParam<OriginCase> {};

TEST_P(IsUnderOriginTest, AcceptsOnlyTheSameSchemeHostAndPortBehindThePrefix) {
  const OriginCase& c = GetParam();
  EXPECT_EQ(IsUnderOrigin(c.uri, c.origin), c.under) << c.uri << " under " << c.origin;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IsUnderOriginTest,
    testing::Values(OriginCase{"arbora://app/index.html", "arbora://app/", true},
                    OriginCase{"arbora://app/", "arbora://app/", true},
                    OriginCase{"arbora://apple/index.html", "arbora://app/", false},
                    OriginCase{"ARBORA://app/index.html", "arbora://app/", false},
                    OriginCase{"https://app/index.html", "arbora://app/", false},
                    OriginCase{"https://example.com/page", "https://example.com", true},
                    OriginCase{"https://example.com", "https://example.com", true},
                    OriginCase{"https://example.com:443/page", "https://example.com", true},
                    OriginCase{"https://example.com.evil.test/", "https://example.com", false},
                    OriginCase{"https://example.com@evil.test/", "https://example.com", false},
                    OriginCase{"https://example.com:8443/", "https://example.com", false},
                    OriginCase{"https://example.company/", "https://example.com", false},
                    OriginCase{"https://example.com/app/x.html", "https://example.com/app/", true},
                    OriginCase{"https://example.com/other.html", "https://example.com/app/", false},
                    OriginCase{"http://[::1]:8080/a", "http://[::1]:8080/", true},
                    OriginCase{"http://[::1]:8081/a", "http://[::1]:8080", false},
                    OriginCase{"about:blank", "about:", false},
                    OriginCase{"index.html", "index.html", false}));

TEST(ParseUrlOriginTest, LowersSchemeAndHostAndFillsDefaultPorts) {
  EXPECT_EQ(ParseUrlOrigin("HTTPS://Example.COM/x"), (UrlOrigin{"https", "example.com", 443}));
  EXPECT_EQ(ParseUrlOrigin("http://user:pw@host:81/"), (UrlOrigin{"http", "host", 81}));
  // -1 marks a scheme with no known default port.
  EXPECT_EQ(ParseUrlOrigin("arbora://app/"), (UrlOrigin{"arbora", "app", -1}));
  // The backslash ends the host just as a slash would, so what follows is not taken for the real
  // host after a user name.
  EXPECT_EQ(ParseUrlOrigin("https://example.com\\@evil.test/"),
            (UrlOrigin{"https", "example.com", 443}));
}

TEST(ParseUrlOriginTest, RefusesTextWithoutAnAuthorityOrWithABadPort) {
  // 99999 is above the highest port, 65535, "8o" ends in a letter, and the last address never
  // closes its bracket.
  for (const char* text : {"mailto:someone@example.com", "about:blank", "/relative/path", "",
                           "http://host:99999/", "http://host:8o/", "http://[::1/"}) {
    EXPECT_FALSE(ParseUrlOrigin(text).has_value()) << text;
  }
}

TEST(IsSameOriginTest, ComparesADocumentsOriginWithTheConfiguredOne) {
  EXPECT_TRUE(IsSameOrigin("arbora://app", "arbora://app/"));
  EXPECT_TRUE(IsSameOrigin("https://example.com", "https://example.com/app/"));
  EXPECT_TRUE(IsSameOrigin("http://[::1]:8080", "http://[::1]:8080/"));
  for (const char* other : {"null", "", "arbora://apple", "https://app", "arbora://app:1"}) {
    EXPECT_FALSE(IsSameOrigin(other, "arbora://app/")) << other;
  }
}

TEST(UrlSchemeTest, IsLowerCaseAndEmptyWhenThereIsNone) {
  EXPECT_EQ(UrlScheme("MailTo:someone@example.com"), "mailto");
  EXPECT_EQ(UrlScheme("javascript:alert(1)"), "javascript");
  EXPECT_EQ(UrlScheme("/relative:colon"), "");
  // A scheme must start with a letter, and in "/relative:colon" the slash comes before the colon.
  EXPECT_EQ(UrlScheme("1http://x/"), "");
  EXPECT_EQ(UrlScheme("no-colon"), "");
}

}  // namespace
}  // namespace arbora
