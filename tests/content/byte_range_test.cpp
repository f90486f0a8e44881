/*
 * Feeds ParseByteRange a table of header values and file sizes, then checks on its own that
 * TrimHeaderValue strips the ends of a string and leaves the inside alone.
 */
#include "arbora/content/byte_range.h"

#include <gtest/gtest.h>

namespace arbora {
namespace {

// 9223372036854775808 is one more than a signed 64-bit value can hold, so it is refused even where
// the size, ~0ull, is larger. A suffix counts back from the end: -2000000000 of 3000000000 bytes
// starts at 1000000000 and ends at 2999999999.
TEST(ParseByteRange, ReadsNumbersAsSigned64BitValues) {
  const struct {
    const char* value;
    std::uint64_t total;
    bool satisfiable;
    std::uint64_t first;
    std::uint64_t last;
  } cases[] = {
      {"bytes=0-", 1, true, 0, 0},
      {"bytes=0-0", 0, false, 0, 0},
      {"bytes=2147483647-", 3000000000ull, true, 2147483647, 2999999999ull},
      // Files past 2 GiB can be read to their end.
      {"bytes=2147483648-", 3000000000ull, true, 2147483648ull, 2999999999ull},
      {"bytes=2999999999-2999999999", 3000000000ull, true, 2999999999ull, 2999999999ull},
      {"bytes=3000000000-", 3000000000ull, false, 0, 0},
      {"bytes=9223372036854775807-", 3000000000ull, false, 0, 0},
      {"bytes=9223372036854775808-", ~0ull, false, 0, 0},
      {"bytes=-9223372036854775808", ~0ull, false, 0, 0},
      {"bytes=0-18446744073709551616", ~0ull, false, 0, 0},
      {"bytes=-2000000000", 3000000000ull, true, 1000000000, 2999999999ull},
      {"bytes=-5-9", 1000, true, 995, 999},  // a leading dash makes it a suffix
      {"bytes=--5", 1000, false, 0, 0},
      {"bytes=+5-9", 1000, true, 5, 9},
      {"bytes= 5-9", 1000, true, 5, 9},
      {"bytes=5x-9y", 1000, true, 5, 9},
      {"bytes=-0", 1000, false, 0, 0},
      {"bytes=", 1000, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const ByteRange range = ParseByteRange(c.value, c.total);
    EXPECT_EQ(range.satisfiable, c.satisfiable);
    // The bounds are compared for satisfiable ranges alone; the zeros in the other rows are
    // fillers and promise nothing about the result.
    if (c.satisfiable) {
      EXPECT_EQ(range.first, c.first);
      EXPECT_EQ(range.last, c.last);
    }
  }
}

TEST(TrimHeaderValue, RemovesAsciiWhitespaceFromBothEnds) {
  EXPECT_EQ(TrimHeaderValue(" \t\r\n\v\fbytes=1-2 \t\r\n\v\f"), "bytes=1-2");
  EXPECT_EQ(TrimHeaderValue("bytes= 1-2"), "bytes= 1-2");
  EXPECT_EQ(TrimHeaderValue(" \t "), "");
}

}  // namespace
}  // namespace arbora
