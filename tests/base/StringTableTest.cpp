/*
 * Checks that number 203 loads its text and two numbers outside the table load empty.
 */
#include "base/StringTable.h"

#include <gtest/gtest.h>

TEST(StringTable, KnownAndUnknownNumbers)
{
    EXPECT_EQ(LoadStringTableText(203), QStringLiteral("Invalid DOS function!"));
    EXPECT_TRUE(LoadStringTableText(-1).isEmpty());
    EXPECT_TRUE(LoadStringTableText(99999).isEmpty());
}
