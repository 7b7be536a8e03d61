/*
 * Checks that a static slot creates its object once, either on first access or at runtime start,
 * and destroys it at clean-up. Counted tallies constructions and destructions in two atomics that
 * the fixture resets before each test. The slots take part in the registrar passes, so the fixture
 * isolates that list and the tests drive start and clean-up themselves.
 */
#include "Runtime/Core/RuntimeStatic.h"
#include <gtest/gtest.h>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace RuntimeStaticTestsFile
{

namespace
{
    std::atomic<int> gConstructed{0};
    std::atomic<int> gDestroyed{0};

    struct Counted
    {
        Counted() { gConstructed++; }
        ~Counted() { gDestroyed++; }
        int value = 42;
    };

    struct WithLabel
    {
        explicit WithLabel(MemLabelId l) : label(l) {}
        MemLabelId label;
    };

    class RuntimeStaticTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            gConstructed = 0;
            gDestroyed = 0;
        }
        RegisterRuntimeInitializeAndCleanup::ScopedListIsolation m_Isolation;
    };
}

// GetIfInitialized only looks and returns null at first, whereas the arrow operator creates the
// object. Later accesses and the start pass must leave the construction count at 1.
TEST_F(RuntimeStaticTest, CreatesOnFirstUseOnceAndDestroysAtCleanup)
{
    RuntimeStatic<Counted> slot(kMemUtility, 16, "Area", "Object");
    EXPECT_EQ(nullptr, slot.GetIfInitialized());

    EXPECT_EQ(42, slot->value);
    EXPECT_EQ(42, (*slot).value);
    EXPECT_EQ(1, gConstructed.load());

    // Runtime start finds it present and leaves it.
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    EXPECT_EQ(1, gConstructed.load());

    RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();
    EXPECT_EQ(1, gDestroyed.load());
    EXPECT_EQ(nullptr, slot.GetIfInitialized());
}

TEST_F(RuntimeStaticTest, RuntimeStartCreatesTheObject)
{
    RuntimeStatic<Counted> slot(kMemUtility);
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    ASSERT_NE(nullptr, slot.GetIfInitialized());
    // No alignment was given to this slot, and the address must still be a multiple of 16.
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(slot.GetIfInitialized()) % 16);
    RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();
    EXPECT_EQ(1, gDestroyed.load());
}

TEST_F(RuntimeStaticTest, NamesAreTruncatedAndNullIsEmpty)
{
    RuntimeStatic<Counted> slot(kMemUtility, 16, "Log System", "AnObjectNameThatIsLongerThan31Characters");
    EXPECT_STREQ("Log System", slot.GetAreaName());
    // Cut after 31 characters, in the middle of the last word.
    EXPECT_STREQ("AnObjectNameThatIsLongerThan31C", slot.GetObjectName());
    EXPECT_EQ(31u, std::strlen(slot.GetObjectName()));

    RuntimeStatic<Counted> unnamed(kMemUtility);
    EXPECT_STREQ("", unnamed.GetAreaName());
    EXPECT_STREQ("", unnamed.GetObjectName());
}

// With the second template argument true, the object's constructor receives the label given to the
// slot. StaticDestroy is called directly here, without a clean-up pass.
TEST_F(RuntimeStaticTest, TakesLabelPassesTheSlotLabel)
{
    RuntimeStatic<WithLabel, true> slot(kMemManager);
    EXPECT_EQ(kMemManager, slot->label);
    RuntimeStatic<WithLabel, true>::StaticDestroy(&slot);
    EXPECT_EQ(nullptr, slot.GetIfInitialized());
}

TEST_F(RuntimeStaticTest, RacingFirstUsesCreateExactlyOneObject)
{
    RuntimeStatic<Counted> slot(kMemUtility);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    std::vector<Counted*> seen(8, nullptr);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            // Holds all eight threads until they exist, so that their first uses overlap as much
            // as possible.
            while (!go.load())
                std::this_thread::yield();
            // Each thread writes its own element of a vector that is already full size, and the
            // elements are read after the joins, so no lock is needed.
            seen[i] = slot.EnsureInitialized();
        });
    go = true;
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(1, gConstructed.load());
    for (Counted* p : seen)
        EXPECT_EQ(seen[0], p);
    RuntimeStatic<Counted>::StaticDestroy(&slot);
    EXPECT_EQ(1, gDestroyed.load());
}
} // namespace RuntimeStaticTestsFile
