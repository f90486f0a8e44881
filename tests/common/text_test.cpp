/*
 * Checks the conversions between UTF-8 and UTF-16, where ill-formed input becomes U+FFFD instead
 * of an error and NUL is an ordinary character.
 */
#include "arbora/common/text.h"

#include <gtest/gtest.h>

namespace arbora {
namespace {

struct Utf8Case {
  const char* name;
  std::string input;
  std::u16string expected;
};

class Utf8ToWideTest : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8ToWideTest, ConvertsAndReplacesIllFormedSequences) {
  EXPECT_EQ(Utf8ToWide(GetParam().input), GetParam().expected);
}

// One replacement stands for the longest beginning of a valid sequence, or else for a single byte.
// E2 82 could still have become a character and gives one; A0 cannot follow ED, nor 90 follow F4,
// so there each byte is replaced by itself, giving three and four.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8ToWideTest,
    testing::Values(Utf8Case{"Empty", "", u""},
                    Utf8Case{"EmbeddedNulKept", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
                    Utf8Case{"LoneFF", "\xFF", u"\uFFFD"},
                    Utf8Case{"TwoThreeAndFourByteForms", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
                             u"\u00E9\u20AC\U0001F600"},
                    Utf8Case{"OverlongSlashIsTwoReplacements", "\xC0\xAF", u"\uFFFD\uFFFD"},
                    Utf8Case{"EncodedSurrogateRejected", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
                    Utf8Case{"TruncatedSequenceThenAscii", "\xE2\x82x", u"\uFFFDx"},
                    Utf8Case{"PastU10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
                    Utf8Case{"StrayContinuation", "a\x80z", u"a\uFFFDz"}),
    [](const auto& instance) { return instance.param.name; });

TEST(WideToUtf8Test, ConvertsPairsAndReplacesUnpairedSurrogates) {
  EXPECT_EQ(WideToUtf8(u""), "");
  EXPECT_EQ(WideToUtf8(u"\u00E9\U0001F600"), "\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(WideToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
  // The expected literal is split because a is a hex digit and would otherwise be read as part of
  // the escape before it.
  EXPECT_EQ(WideToUtf8(std::u16string{char16_t(0xDC00), u'a'}),
            "\xEF\xBF\xBD"
            "a");
  EXPECT_EQ(WideToUtf8(std::u16string(u"a\0b", 3)), std::string("a\0b", 3));
}

}  // namespace
}  // namespace arbora
