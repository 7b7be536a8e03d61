/*
 * Checks the order in which registrars are initialised and cleaned up, and which of them a pass
 * leaves out. A registrar joins a shared list when constructed and leaves it when destroyed, while
 * the static Execute functions work through that list. The callbacks write the name from their Tag
 * into gEvents, so a test compares one vector to see both order and selection. The isolation
 * member of the fixture keeps registrars from outside the test out of these passes.
 */
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace RegisterRuntimeInitializeAndCleanupTestsFile
{

namespace
{
    std::vector<std::string> gEvents;

    // The user data of a registrar, handed over as a bare pointer. A tag must therefore outlive
    // the passes that use it, which is why tests declare tags before registrars.
    struct Tag
    {
        std::string name;
    };

    void RecordInit(void* user) { gEvents.push_back("init " + static_cast<Tag*>(user)->name); }
    void RecordCleanup(void* user) { gEvents.push_back("cleanup " + static_cast<Tag*>(user)->name); }

    class RegisterRuntimeInitializeAndCleanupTest : public ::testing::Test
    {
    protected:
        void SetUp() override { gEvents.clear(); }
        // Only the registrars of the test are executed.
        RegisterRuntimeInitializeAndCleanup::ScopedListIsolation m_Isolation;
    };
}

// The orders are -7, three times 5, and 100. Early comes first and late last, and the three ties
// follow their addresses rather than their construction. Clean-up is the exact mirror image.
TEST_F(RegisterRuntimeInitializeAndCleanupTest, RunsByOrderThenAddressAndCleansUpInReverse)
{
    // Registrars of equal order live in one array so their address order is known.
    Tag tags[5] = {{"tieA"}, {"tieB"}, {"late"}, {"early"}, {"tieC"}};
    // Raw storage with placement new separates construction order from address order: elements 2,
    // 0 and 1 are built in that sequence, yet must run as 0, 1, 2.
    alignas(RegisterRuntimeInitializeAndCleanup) unsigned char storage[3][sizeof(RegisterRuntimeInitializeAndCleanup)];
    // Constructed in an order that differs from the address order.
    auto* tieC = new (storage[2]) RegisterRuntimeInitializeAndCleanup(RecordInit, RecordCleanup, 5, &tags[4]);
    RegisterRuntimeInitializeAndCleanup late(RecordInit, RecordCleanup, 100, &tags[2]);
    auto* tieA = new (storage[0]) RegisterRuntimeInitializeAndCleanup(RecordInit, RecordCleanup, 5, &tags[0]);
    RegisterRuntimeInitializeAndCleanup early(RecordInit, RecordCleanup, -7, &tags[3]);
    auto* tieB = new (storage[1]) RegisterRuntimeInitializeAndCleanup(RecordInit, RecordCleanup, 5, &tags[1]);

    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();

    const std::vector<std::string> expected = {
        "init early", "init tieA", "init tieB", "init tieC", "init late",
        "cleanup late", "cleanup tieC", "cleanup tieB", "cleanup tieA", "cleanup early",
    };
    EXPECT_EQ(expected, gEvents);
    // Clean-up also takes back the initialised state, so a later pass could start the registrar
    // again.
    EXPECT_FALSE(tieA->IsInitialized());

    // Objects made with placement new are not destroyed automatically. Without these calls the
    // list would still refer to storage that ends with this function.
    tieB->~RegisterRuntimeInitializeAndCleanup();
    tieA->~RegisterRuntimeInitializeAndCleanup();
    tieC->~RegisterRuntimeInitializeAndCleanup();
}

// A null initialise function is skipped, but the registrar still counts as initialised, and that
// state is what makes clean-up call it.
TEST_F(RegisterRuntimeInitializeAndCleanupTest, RegistrarWithoutInitializeStillCleansUp)
{
    Tag tag{"only-cleanup"};
    RegisterRuntimeInitializeAndCleanup registrar(nullptr, RecordCleanup, 0, &tag);

    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    EXPECT_TRUE(registrar.IsInitialized());
    RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();

    EXPECT_EQ(std::vector<std::string>{"cleanup only-cleanup"}, gEvents);
}

TEST_F(RegisterRuntimeInitializeAndCleanupTest, CleanupSkipsRegistrarsNeverInitialized)
{
    Tag tag{"x"};
    RegisterRuntimeInitializeAndCleanup registrar(RecordInit, RecordCleanup, 0, &tag);
    RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();
    EXPECT_TRUE(gEvents.empty());
}

namespace
{
    // Keeps the registrar alive after the callback that creates it has returned. It is global
    // because that callback is registered with null user data.
    std::unique_ptr<RegisterRuntimeInitializeAndCleanup> gLateRegistrar;
    Tag gLateTag{"added-during-init"};
    void CreateAnotherRegistrar(void*)
    {
        gEvents.push_back("init creator");
        // An order of -1000 sorts before everything else in the test, so only the rule about
        // running passes can hold this registrar back.
        gLateRegistrar = std::make_unique<RegisterRuntimeInitializeAndCleanup>(RecordInit, RecordCleanup, -1000, &gLateTag);
    }
}

TEST_F(RegisterRuntimeInitializeAndCleanupTest, RegistrarAddedDuringInitializationWaitsForNextPass)
{
    Tag other{"other"};
    RegisterRuntimeInitializeAndCleanup creator(CreateAnotherRegistrar, nullptr, 0, nullptr);
    RegisterRuntimeInitializeAndCleanup second(RecordInit, RecordCleanup, 1, &other);

    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    EXPECT_EQ((std::vector<std::string>{"init creator", "init other"}), gEvents);
    ASSERT_TRUE(gLateRegistrar);
    EXPECT_FALSE(gLateRegistrar->IsInitialized());

    // A later pass initialises only what is not initialised yet.
    gEvents.clear();
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    EXPECT_EQ(std::vector<std::string>{"init added-during-init"}, gEvents);

    // In descending order clean-up meets other (1), creator (0) and the late one (-1000). The
    // creator has no clean-up function and leaves no event.
    gEvents.clear();
    RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();
    EXPECT_EQ((std::vector<std::string>{"cleanup other", "cleanup added-during-init"}), gEvents);
    // The global would outlive the test, so it is emptied while the list of this test is still in
    // place.
    gLateRegistrar.reset();
}

// Destroys the registrar that sorts between two others, so a broken removal would show as a
// missing "init c" or a call for "b".
TEST_F(RegisterRuntimeInitializeAndCleanupTest, DestroyedRegistrarLeavesTheList)
{
    Tag a{"a"}, b{"b"}, c{"c"};
    RegisterRuntimeInitializeAndCleanup first(RecordInit, nullptr, 1, &a);
    auto middle = std::make_unique<RegisterRuntimeInitializeAndCleanup>(RecordInit, nullptr, 2, &b);
    RegisterRuntimeInitializeAndCleanup last(RecordInit, nullptr, 3, &c);
    middle.reset();

    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    EXPECT_EQ((std::vector<std::string>{"init a", "init c"}), gEvents);
}

// Three registrars meet the scope in different states: one started, one constructed but not
// started, and one constructed inside. Passes within the scope must handle the last two and leave
// the first one started, with no event for it.
TEST_F(RegisterRuntimeInitializeAndCleanupTest, AKeptScopeStartsAndCleansUpOnlyWhatWasNotStarted)
{
    Tag started{"started"}, fresh{"fresh"}, inside{"inside"};
    RegisterRuntimeInitializeAndCleanup startedBefore(RecordInit, RecordCleanup, 1, &started);
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    RegisterRuntimeInitializeAndCleanup notStarted(RecordInit, RecordCleanup, 2, &fresh);
    gEvents.clear();
    {
        RegisterRuntimeInitializeAndCleanup::ScopedStartedRegistrarsKept kept;
        // Declared after the scope object and so destroyed before it, which is why the clean-up at
        // the scope's end reports "fresh" alone.
        RegisterRuntimeInitializeAndCleanup constructedInside(RecordInit, RecordCleanup, 0, &inside);
        RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
        RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();
        EXPECT_EQ((std::vector<std::string>{"init inside", "init fresh", "cleanup fresh", "cleanup inside"}), gEvents);
        EXPECT_TRUE(startedBefore.IsInitialized());
        // Started again and left so: the scope's end cleans up what is still
        // in the list (the registrar constructed inside has left it by then).
        RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
        // Drops the events of the second start, so what remains after the brace comes from the
        // scope's destructor.
        gEvents.clear();
    }
    EXPECT_EQ(std::vector<std::string>{"cleanup fresh"}, gEvents);
    EXPECT_FALSE(notStarted.IsInitialized());
    EXPECT_TRUE(startedBefore.IsInitialized());

    // The kept registrar is back in the list: the process's clean-up reaches it.
    gEvents.clear();
    RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();
    EXPECT_EQ(std::vector<std::string>{"cleanup started"}, gEvents);
}
} // namespace RegisterRuntimeInitializeAndCleanupTestsFile
