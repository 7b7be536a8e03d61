#include "Runtime/Scripting/ScopedThreadAttach.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
    std::vector<std::string> gEvents;
    int gCookie = 0;

    void* Attach(ScriptingDomainPtr domain)
    {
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
