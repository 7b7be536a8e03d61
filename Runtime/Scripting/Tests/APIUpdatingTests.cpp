#include "Runtime/Scripting/Tests/AttributeTestFixture.h"

#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/TestSupport/RunawayGuard.h"

#include <atomic>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace APIUpdatingTestsFile
{

using namespace attributetest;
using namespace APIUpdating;

namespace
{
class APIUpdatingTest : public AttributeTest
{
protected:
    static ScriptingClassPtr Obsolete(const char* name) { return Class("Tavrin.Obsolete", name); }
    static ScriptingClassPtr Moved(const char* name) { return Class("Tavrin.Moved", name); }
    static int CountLinesWith(const char* text)
    {
        int count = 0;
        for (const CapturedLine& line : Lines())
            count += line.text.find(text) != std::string::npos;
        return count;
    }
};

TEST_F(APIUpdatingTest, RedirectionChainsResolveToTheirEnd)
{
    struct Case
    {
        ScriptingClassPtr klass;
        const char* expected; // class name, or "null"
        int cycles;     // cycle errors logged
        int exceptions; // script exceptions of the helper logged
    } cases[] = {
        {Obsolete("ChainA"), "ChainC", 0, 0},
        {Obsolete("ChainB"), "ChainC", 0, 0},
        {Obsolete("ChainC"), "ChainC", 0, 0},
        // The helper names the class itself, or no replacement.
        {Obsolete("SelfLoop"), "SelfLoop", 0, 0},
        {Obsolete("NoReplacement"), "NoReplacement", 0, 0},
        // The named replacement does not exist.
        {Obsolete("Dangling"), "null", 0, 0},
        // The helper throws: logged, and the class is not redirected.
        {Obsolete("ThrowingObsolete"), "ThrowingObsolete", 0, 1},
        // Cycles end with an error, whichever class of them is asked for,
        // also when the chain runs into the cycle from outside.
        {Obsolete("LoopP"), "null", 1, 0},
        {Obsolete("LoopQ"), "null", 1, 0},
        {Obsolete("IntoLoop"), "null", 1, 0},
        {Test("PlainBehaviour"), "PlainBehaviour", 0, 0},
        {nullptr, "null", 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(NameOf(c.klass));
        Lines().clear();
        EXPECT_EQ(NameOf(Queries::ResolvePotentialyRelocatedType(c.klass)), c.expected);
        EXPECT_EQ(CountLinesWith("cycle"), c.cycles);
        EXPECT_EQ(CountLinesWith("obsolete data unreadable"), c.exceptions);
    }
}

TEST_F(APIUpdatingTest, ChainResultsAreCachedForEveryClassOnTheWay)
{
    const ScriptingClassPtr a = Obsolete("ChainA");
    const ScriptingClassPtr b = Obsolete("ChainB");
    const ScriptingClassPtr c = Obsolete("ChainC");
    ASSERT_EQ(Queries::ResolvePotentialyRelocatedType(a), c);
    EXPECT_EQ(Caching::FindCachedRedirection(a), c);
    EXPECT_EQ(Caching::FindCachedRedirection(b), c);
    EXPECT_EQ(Caching::FindCachedRedirection(c), c);

    // Unresolvable answers are not kept: the next query asks again.
    EXPECT_EQ(Queries::ResolvePotentialyRelocatedType(Obsolete("Dangling")), nullptr);
    EXPECT_EQ(Caching::FindCachedRedirection(Obsolete("Dangling")), Caching::kTypeKeyNotFound);
    EXPECT_EQ(Queries::ResolvePotentialyRelocatedType(Obsolete("LoopP")), nullptr);
    EXPECT_EQ(Caching::FindCachedRedirection(Obsolete("LoopP")), Caching::kTypeKeyNotFound);
    EXPECT_EQ(Caching::FindCachedRedirection(Obsolete("LoopQ")), Caching::kTypeKeyNotFound);

    // Cached answers are served without asking the helper again.
    ScriptingMethodPtr& helper = GetCoreScriptingClassesPtr()->apiUpdaterRuntimeHelpers_GetObsoleteTypeRedirection;
    const ScriptingMethodPtr installed = helper;
    helper = nullptr;
    Caching::Reset(); // forgets the resolved helper methods and the caches
    EXPECT_EQ(Queries::ResolvePotentialyRelocatedType(a), a) << "without the helper nothing redirects";
    helper = installed;
    EXPECT_EQ(Queries::ResolvePotentialyRelocatedType(a), a) << "the answer is cached until the next reset";
    Caching::Reset();
    EXPECT_EQ(Queries::ResolvePotentialyRelocatedType(a), c);
}

TEST_F(APIUpdatingTest, CycleErrorNamesTheLoop)
{
    // A walk that no longer notices the cycle would run without end.
    ScopedRunawayGuard guard("a relocation lookup through a cycle", size_t(256) << 20, std::chrono::seconds(60));
    EXPECT_EQ(Queries::ResolvePotentialyRelocatedType(Obsolete("IntoLoop")), nullptr);
    ASSERT_EQ(CountLines(LogType_Error), 1);
    EXPECT_EQ(CountLinesWith("cycle"), 1);
    EXPECT_EQ(1, CountLinesWith("Tavrin.Obsolete.IntoLoop -> ZeltoEngine.CoreModule:Tavrin.Obsolete.LoopP -> ZeltoEngine.CoreModule:Tavrin.Obsolete.LoopQ -> "
                        "ZeltoEngine.CoreModule:Tavrin.Obsolete.LoopP"));
}

TEST_F(APIUpdatingTest, OldIdentitiesResolveToTheMovedClasses)
{
    struct Case
    {
        const char* assembly;
        const char* nameSpace;
        const char* name;
        ScriptingClassPtr expected;
    } cases[] = {
        // Moved in namespace only: the class's own assembly and name.
        {kCoreAssembly, "Tavrin.Old", "NewPlace", Moved("NewPlace")},
        // An old identity that an unrelated class still has: the moved class wins.
        {"ZeltoEngine.dll", "Tavrin.Tests", "Clash", Moved("Renamed")},
        // Moved, then obsolete: the redirection is followed.
        {kCoreAssembly, "Tavrin.Old", "Hop", Obsolete("ChainC")},
        // The current identity of a class still finds it.
        {"ZeltoEngine.dll", "Tavrin.Moved", "NewPlace", Moved("NewPlace")},
        {"ZeltoEngine.dll", "Tavrin.Obsolete", "ChainA", Obsolete("ChainC")},
        // Case matters.
        {kCoreAssembly, "tavrin.old", "NewPlace", nullptr},
        // The helper threw for this one: it counts as not moved.
        {kCoreAssembly, "throw", "MovedThrowing", nullptr},
        {"ZeltoEngine.dll", "Nowhere", "Nothing", nullptr},
        {"Missing.dll", "Tavrin.Moved", "NewPlace", nullptr},
        {nullptr, "Tavrin.Moved", "NewPlace", nullptr},
    };
    // The count is the process's: earlier tests' scans are in it.
    const int scansBefore = Caching::GetFQNCacheRefreshCount();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.assembly ? c.assembly : "(null)") + " " + c.nameSpace + "." + c.name);
        EXPECT_EQ(Queries::ResolveTypeFromName(c.assembly, c.nameSpace, c.name), c.expected);
    }
    EXPECT_EQ(Caching::GetFQNCacheRefreshCount() - scansBefore, 1) << "one scan serves every query";
    EXPECT_EQ(CountLinesWith("moved-from data unreadable"), 1) << "the throwing helper is logged once, during the scan";
}

TEST_F(APIUpdatingTest, ResetAndDomainReloadScanTheAssembliesAgain)
{
    const int before = Caching::GetFQNCacheRefreshCount();
    ASSERT_EQ(Queries::ResolveTypeFromName(kCoreAssembly, "Tavrin.Old", "NewPlace"), Moved("NewPlace"));
    ASSERT_EQ(Queries::ResolveTypeFromName(kCoreAssembly, "Tavrin.Old", "NewPlace"), Moved("NewPlace"));
    EXPECT_EQ(Caching::GetFQNCacheRefreshCount(), before + 1);

    Caching::Reset();
    ASSERT_EQ(Queries::ResolveTypeFromName(kCoreAssembly, "Tavrin.Old", "NewPlace"), Moved("NewPlace"));
    EXPECT_EQ(Caching::GetFQNCacheRefreshCount(), before + 2);

    GlobalCallbacks::Get().scriptDomainReloaded.Invoke(static_cast<AssemblyLoadFailure>(0));
    ASSERT_EQ(Queries::ResolveTypeFromName(kCoreAssembly, "Tavrin.Old", "NewPlace"), Moved("NewPlace"));
    EXPECT_EQ(Caching::GetFQNCacheRefreshCount(), before + 3);

    // A name that matches nothing stores nothing and scans nothing more.
    EXPECT_EQ(Queries::ResolveTypeFromName("ZeltoEngine.dll", "Nowhere", "Nothing"), nullptr);
    EXPECT_EQ(Caching::GetFQNCacheRefreshCount(), before + 3);
}

TEST_F(APIUpdatingTest, WithoutTheRuntimeCachesNothingIsKept)
{
    Caching::OnRuntimeUninitialized();
    const ScriptingClassPtr a = Obsolete("ChainA");
    EXPECT_EQ(Queries::ResolvePotentialyRelocatedType(a), Obsolete("ChainC"));
    EXPECT_EQ(Caching::FindCachedRedirection(a), Caching::kTypeKeyNotFound);
    EXPECT_EQ(Queries::ResolveTypeFromName(kCoreAssembly, "Tavrin.Old", "NewPlace"), nullptr) << "no moved-from table";
    Caching::OnRuntimeInitialized();
    EXPECT_EQ(Queries::ResolveTypeFromName(kCoreAssembly, "Tavrin.Old", "NewPlace"), Moved("NewPlace"));
}

TEST_F(APIUpdatingTest, FirstScanRunsOnceWhenThreadsAskTogether)
{
    const int before = Caching::GetFQNCacheRefreshCount();
    const ScriptingClassPtr expected = Moved("NewPlace");
    std::atomic<int> found{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            scripting_thread_attach(scripting_domain_get());
            while (!go.load())
                std::this_thread::yield();
            found += Queries::ResolveTypeFromName(kCoreAssembly, "Tavrin.Old", "NewPlace") == expected;
        });
    go = true;
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(found.load(), 4);
    EXPECT_EQ(Caching::GetFQNCacheRefreshCount(), before + 1);
}

TEST(APIUpdatingKeys, EqualOnlyWhenAllThreePartsAreEqual)
{
    using Caching::FQNKey;
    const FQNKey key("Ns", "Asm", "Name");
    EXPECT_TRUE(key == FQNKey("Ns", "Asm", "Name"));
    EXPECT_FALSE(key == FQNKey("ns", "Asm", "Name"));
    EXPECT_FALSE(key == FQNKey("Ns", "Asm2", "Name"));
    EXPECT_FALSE(key == FQNKey("Ns", "Asm", "Name2"));
    // The parts are hashed separately: moving text from one part to the
    // next gives another key and, in practice, another hash.
    FQNKey::HashGenerator hash;
    EXPECT_EQ(hash(key), hash(FQNKey("Ns", "Asm", "Name")));
    EXPECT_NE(hash(FQNKey("NsA", "sm", "Name")), hash(key));
    EXPECT_FALSE(FQNKey("NsA", "sm", "Name") == key);
}
} // namespace
} // namespace APIUpdatingTestsFile
