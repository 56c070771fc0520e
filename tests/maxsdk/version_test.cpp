/*
 * Checks that the host header's version word, product year and major number all agree with
 * VXP_HOST_YEAR; a year the switch does not list expects a word of 0.
 */
#include "max.h"

#include <gtest/gtest.h>

// Each build reports the version word of its host.
TEST(HostVersion, VersionWordMatchesTheHostYear) {
  unsigned expected = 0;
  switch (VXP_HOST_YEAR) {
    case 2022: expected = 0x5DC03C00u; break;
    case 2023: expected = 0x61A83E00u; break;
    case 2024: expected = 0x65904000u; break;
    case 2025: expected = 0x69784200u; break;
  }
  EXPECT_EQ(static_cast<unsigned>(VERSION_3DSMAX), expected);
  EXPECT_EQ(MAX_PRODUCT_YEAR_NUMBER, VXP_HOST_YEAR);
  EXPECT_EQ(MAX_VERSION_MAJOR, VXP_HOST_YEAR - 1998);
}
