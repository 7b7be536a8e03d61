/*
 * Fills a table through Register with a type, an old name and a field name, then checks what Find
 * and GetAllowNameConversions give back: a sorted list without repeats, or null when nothing was
 * registered for that pair.
 */
#include "Runtime/NameConversion/AllowNameConversions.h"

#include <gtest/gtest.h>

// Its own namespace: test files share translation units in unity builds.
namespace AllowNameConversionsTestsFile
{

TEST(AllowNameConversions, FormerNamesComeBackInAscendingOrderOncePerName)
{
    AllowNameConversions table;
    table.Register("Player", "zeta", "speed");
    table.Register("Player", "alpha", "speed");
    table.Register("Player", "mid", "speed");
    // The repeated alpha must not add an entry: four registrations give three names.
    table.Register("Player", "alpha", "speed");
    const AllowNameConversions::OldNames* names = GetAllowNameConversions(table, "Player", "speed");
    ASSERT_NE(nullptr, names);
    ASSERT_EQ(3u, names->size());
    EXPECT_EQ((*names)[0], "alpha");
    EXPECT_EQ((*names)[1], "mid");
    EXPECT_EQ((*names)[2], "zeta");
}

TEST(AllowNameConversions, LookupIsByTypeAndFieldTogether)
{
    AllowNameConversions table;
    table.Register("B", "old", "f");
    table.Register("A", "oldA", "f");
    table.Register("A", "oldG", "g");
    EXPECT_EQ(nullptr, table.Find("C", "f"));
    EXPECT_EQ(nullptr, table.Find("A", "h"));
    EXPECT_EQ(nullptr, table.Find(nullptr, "f"));
    // The dereference below needs a non-null result, so this check stops the test when the lookup
    // fails.
    ASSERT_NE(nullptr, table.Find("A", "f"));
    EXPECT_EQ((*table.Find("A", "f"))[0], "oldA");
    EXPECT_EQ((*table.Find("A", "g"))[0], "oldG");
    EXPECT_EQ((*table.Find("B", "f"))[0], "old");
}
} // namespace AllowNameConversionsTestsFile
