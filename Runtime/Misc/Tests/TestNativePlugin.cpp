// A native plug-in for the registry's tests: it records what the engine
// calls into a text the test reads back through TestPluginLog.
#include <cstdio>
#include <cstring>

namespace
{
    char s_Log[1024];

    void Append(const char* text)
    {
        const size_t used = std::strlen(s_Log);
        std::snprintf(s_Log + used, sizeof(s_Log) - used, "%s;", text);
    }
}

extern "C" __attribute__((visibility("default"))) void TestPluginSetGraphicsDevice(void* device, int renderer, int eventType)
{
    char text[64];
    std::snprintf(text, sizeof(text), "device %s %d %d", device != nullptr ? "set" : "null", renderer, eventType);
    Append(text);
}

extern "C" __attribute__((visibility("default"))) void TestPluginRenderEvent(int eventId)
{
    char text[32];
    std::snprintf(text, sizeof(text), "render %d", eventId);
    Append(text);
}

extern "C" __attribute__((visibility("default"))) int TestPluginGetAudioEffectDefinitions(void*** definitions)
{
    static void* s_Definitions[3] = {nullptr, nullptr, nullptr};
    if (definitions != nullptr)
        *definitions = s_Definitions;
    Append("audio");
    return 3;
}

extern "C" __attribute__((visibility("default"))) const char* TestPluginLog()
{
    return s_Log;
}

extern "C" __attribute__((visibility("default"))) void TestPluginClearLog()
{
    s_Log[0] = '\0';
}
