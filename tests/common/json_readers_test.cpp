/*
 * Checks that the JSON readers answer the caller's default, and do not throw, when a key is
 * missing, its value has another type or the document is not an object.
 */
#include "arbora/common/json_readers.h"

#include <gtest/gtest.h>

namespace arbora {
namespace {

using nlohmann::json;

struct IntCase {
  const char* name;
  const char* document;
  std::int32_t expected;
};

class JsonGetIntTest : public testing::TestWithParam<IntCase> {};

TEST_P(JsonGetIntTest, ReadsNumbersAndFallsBackOnEverythingElse) {
  // No document holds 77, so getting it means that the fallback was used.
  EXPECT_EQ(JsonGetInt(json::parse(GetParam().document), "v", 77), GetParam().expected);
}

// Integers keep their low 32 bits: 4294967297 is 2^32 + 1 and gives 1, while 2^64 - 1 has all of
// them set and gives -1. Floats lose their fraction, and 3e10, too big for 32 bits, gives
// INT32_MIN instead of wrapped bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonGetIntTest,
    testing::Values(IntCase{"Integer", R"({"v":800})", 800},
                    IntCase{"FloatTruncatedTowardZero", R"({"v":800.9})", 800},
                    IntCase{"NegativeFloatTruncatedTowardZero", R"({"v":-3.7})", -3},
                    IntCase{"LowThirtyTwoBitsOfLargeInteger", R"({"v":4294967297})", 1},
                    IntCase{"LowBitsOfUnsigned", R"({"v":18446744073709551615})", -1},
                    IntCase{"FloatOutOfRange", R"({"v":3e10})", INT32_MIN},
                    IntCase{"String", R"({"v":"10"})", 77}, IntCase{"Boolean", R"({"v":true})", 77},
                    IntCase{"Null", R"({"v":null})", 77}, IntCase{"Missing", R"({})", 77},
                    IntCase{"KeyIsCaseSensitive", R"({"V":5})", 77},
                    IntCase{"NotAnObject", R"([1,2])", 77}),
    [](const auto& instance) { return instance.param.name; });

TEST(JsonReadersTest, StringAndBoolAcceptOnlyTheirOwnType) {
  const json value = json::parse(R"({"s":"x","n":0,"b":false,"o":{}})");
  EXPECT_EQ(JsonGetString(value, "s", "d"), "x");
  EXPECT_EQ(JsonGetString(value, "n", "d"), "d");
  EXPECT_EQ(JsonGetString(json("x"), "s", "d"), "d");
  // The default is the opposite of the stored value, so false can come only from the document. The
  // number 0 below is not taken for false.
  EXPECT_FALSE(JsonGetBool(value, "b", true));
  EXPECT_TRUE(JsonGetBool(value, "n", true));
  EXPECT_TRUE(JsonGetBool(value, "o", true));
}

}  // namespace
}  // namespace arbora
