// Colours as the settings number them.
#include "data/SettingsColor.h"

#include <gtest/gtest.h>

TEST(SettingsColor, RedInTheLowByteThenGreenThenBlue)
{
    const QColor colour(0x12, 0x34, 0x56);
    EXPECT_EQ(colorToInt(colour), 0x563412);
    EXPECT_EQ(colorFromInt(0x563412), colour);
    EXPECT_EQ(colorFromInt(16777215), QColor(Qt::white));
    // A system colour (negative) reads as the window text colour.
    EXPECT_EQ(colorFromInt(-16777208), QColor(Qt::black));
}
