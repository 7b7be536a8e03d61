// Feeds outside text to the host message path: the bytes are split at NUL
// into the object path, the method name and the argument, queued with the
// host entry and delivered at once over a small tree of game objects, with a
// registered frame provider address so the address check meets both live and
// dead values. A receiver re-sends what it is given, so every pass also
// carries a message queued during delivery.
#include "FaceBridge/FrameProvider/FrameProviderRegistry.h"
#include "PlatformDependent/CommonWebPlugin/WebScripting.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/FakeGameObjectHierarchy.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Logging/LogAssert.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace
{
    int g_Received = 0;

    bool Receive(GameObject& target, const char* methodName, const VariantValue& argument)
    {
        if (std::strcmp(methodName, "Echo") != 0)
            return false;
        // Reads the whole argument, as a script string conversion would.
        const SimpleString& text = argument.GetString();
        g_Received += int(std::strlen(text.c_str()) == text.length());
        if (g_Received % 2 == 1)
            ZeltoSendMessage(target.GetName(), "Echo", text.c_str());
        return true;
    }

    bool Quiet(LogType, const char*, va_list) { return false; }

    GameObject* Make(const char* name)
    {
        GameObject* g = Object::Produce<GameObject>();
        g->Reset();
        g->SetName(name);
        g->SetSelfActive(true);
        return g;
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    EnsureObjectSystemInitialized();
    static FakeGameObjectHierarchy s_Hierarchy;
    GameObject* root = Make("GameLoop");
    GameObject* child = Make("Child");
    GameObject* leaf = Make("Leaf");
    s_Hierarchy.Link(child, root);
    s_Hierarchy.Link(leaf, child);
    for (GameObject* g : {root, child, leaf})
        g->ActivateAwakeRecursively();
    static int s_Provider = 0;
    FrameProviderRegistry::Register(reinterpret_cast<const fpr::FrameProvider*>(&s_Provider));
    WebScripting::SetScriptMessageSend(&Receive);
    SetLogEntryHandler(&Quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string parts[3];
    int part = 0;
    for (size_t i = 0; i < size; ++i)
    {
        if (data[i] == 0 && part < 2)
            ++part;
        else if (data[i] != 0)
            parts[part].push_back(char(data[i]));
    }
    ZeltoSendMessage(parts[0].c_str(), parts[1].c_str(), parts[2].c_str());
    WebScripting::Get().ProcessSendMessages();
    return 0;
}
