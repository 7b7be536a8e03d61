#include "Runtime/Scripting/ScopedThreadAttach.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ScopedThreadAttachTestsFile
{

namespace
{
    std::vector<std::string> gEvents;
    int gCookie = 0;

    ManagedTempMemScope* gScopeAtAttach = nullptr;

    void* Attach(ScriptingDomainPtr domain)
    {
        gScopeAtAttach = ManagedTempMemScope::GetCurrent();
        gEvents.push_back(domain != nullptr ? "attach domain" : "attach none");
        return &gCookie;
    }
    void Detach(void* cookie)
    {
        gEvents.push_back(cookie == &gCookie ? "detach" : "detach wrong cookie");
    }
}

TEST(ScopedThreadAttachTest, DoesNothingWithoutABackEnd)
{
    SetScriptingThreadAttachHooks(nullptr);
    gEvents.clear();
    {
        ScopedThreadAttach attach(nullptr);
    }
    EXPECT_TRUE(gEvents.empty());
}

TEST(ScopedThreadAttachTest, ScopeAttachesAndDetachesThroughTheBackEnd)
{
    const ScriptingThreadAttachHooks hooks = {Attach, Detach};
    SetScriptingThreadAttachHooks(&hooks);
    gEvents.clear();
    {
        ScopedThreadAttach attach(reinterpret_cast<ScriptingDomainPtr>(&gCookie));
        EXPECT_EQ(std::vector<std::string>{"attach domain"}, gEvents);
        // Removing the back end inside the scope still undoes the attach.
        SetScriptingThreadAttachHooks(nullptr);
    }
    EXPECT_EQ((std::vector<std::string>{"attach domain", "detach"}), gEvents);
}

TEST(ScopedThreadAttachTest, ScriptCodeInsideTheScopeHasATempMemoryScope)
{
    // Attached or not, code inside the scope runs with a temporary-memory
    // scope of its own, opened before the attach and closed with the scope.
    const ScriptingThreadAttachHooks hooks = {Attach, Detach};
    for (const ScriptingThreadAttachHooks* installed : {static_cast<const ScriptingThreadAttachHooks*>(nullptr), &hooks})
    {
        SCOPED_TRACE(installed != nullptr ? "with a back end" : "without a back end");
        SetScriptingThreadAttachHooks(installed);
        gScopeAtAttach = nullptr;
        ManagedTempMemScope* outer = ManagedTempMemScope::GetCurrent();
        {
            ScopedThreadAttach attach(reinterpret_cast<ScriptingDomainPtr>(&gCookie));
            ManagedTempMemScope* inside = ManagedTempMemScope::GetCurrent();
            ASSERT_NE(inside, nullptr);
            EXPECT_EQ(inside->GetPreviousScope(), outer);
            if (installed != nullptr)
            {
                EXPECT_EQ(gScopeAtAttach, inside);
            }
        }
        EXPECT_EQ(ManagedTempMemScope::GetCurrent(), outer);
    }
    SetScriptingThreadAttachHooks(nullptr);
}
} // namespace ScopedThreadAttachTestsFile
