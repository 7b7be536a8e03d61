#pragma once
// The host interface's tests: a recorder in place of the engine's message
// queue, a fake application controller that records the calls it gets, a
// bundle folder holding template files, and a scope that installs them and
// afterwards forgets the engine the test started.
#include "Libraries/Plugins/iOS/Effect.h"
#include "Libraries/Plugins/iOS/EngineHostLayer.h"
#include "Libraries/Plugins/iOS/HostProcessState.h"
#include "Libraries/Plugins/iOS/MakeUpObserver.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>
#include <string>
#include <vector>

namespace hosttestsupport
{
struct RecordedMessage
{
    std::string object;
    std::string method;
    std::string text;
    bool operator==(const RecordedMessage&) const = default;
};

inline std::vector<RecordedMessage>& Messages()
{
    static std::vector<RecordedMessage> messages;
    return messages;
}

inline void RecordMessage(const char* object, const char* method, const char* text)
{
    Messages().push_back({object, method, text});
}

// The application controller's calls, in order.
class RecordingAppController final : public tavrin::ZeltoAppControllerInterface
{
public:
    explicit RecordingAppController(std::vector<std::string>& calls) : m_Calls(calls) {}
    void applicationDidFinishLaunchingWithOptions() override { m_Calls.push_back("didFinishLaunching"); }
    void applicationDidBecomeActive() override { m_Calls.push_back("didBecomeActive"); }
    void applicationWillResignActive() override { m_Calls.push_back("willResignActive"); }
    void applicationWillEnterForeground() override { m_Calls.push_back("willEnterForeground"); }
    void applicationDidEnterBackground() override { m_Calls.push_back("didEnterBackground"); }
    void* zeltoView() override { return &m_View; }

private:
    std::vector<std::string>& m_Calls;
    int m_View = 0;
};

// Installs the recorder, a recording host layer and a bundle folder of its
// own; restores the services and forgets the engine when it ends.
class ScopedHostServices
{
public:
    ScopedHostServices() : m_Previous(tavrin::GetHostServices())
    {
        Messages().clear();
        m_Bundle = std::filesystem::temp_directory_path() /
                   ("tavrin-host-" + std::to_string(::getpid()) + "-" + std::to_string(s_Counter++));
        std::filesystem::create_directories(m_Bundle / "Data/Raw/Features");
        std::filesystem::create_directories(m_Bundle / "Data/Raw/Finishes");
        tavrin::HostServices services;
        services.sendMessage = &RecordMessage;
        services.initialize = [this](int count, char** arguments) {
            m_Calls.push_back("initialize " + std::to_string(count) + (count > 0 && arguments[0] != nullptr ? " argv0" : ""));
        };
        services.createAppController = [this] {
            m_Calls.push_back("createAppController");
            return std::make_shared<RecordingAppController>(m_Calls);
        };
        const std::string bundle = m_Bundle.string();
        services.mainBundlePath = [bundle] { return bundle; };
        tavrin::SetHostServices(std::move(services));
    }
    ~ScopedHostServices()
    {
        tavrin::ResetHostProcessStateForTesting();
        tavrin::SetHostServices(m_Previous);
        Messages().clear();
        std::error_code ignored;
        std::filesystem::remove_all(m_Bundle, ignored);
    }
    ScopedHostServices(const ScopedHostServices&) = delete;
    ScopedHostServices& operator=(const ScopedHostServices&) = delete;

    void WriteFeatures(const std::string& text) { Write("Data/Raw/Features/features.json", text); }
    void WriteFinishes(const std::string& text) { Write("Data/Raw/Finishes/finishes.json", text); }
    std::vector<std::string>& Calls() { return m_Calls; }

private:
    void Write(const char* path, const std::string& text)
    {
        std::ofstream(m_Bundle / path, std::ios::binary) << text;
    }

    static inline int s_Counter = 0;
    tavrin::HostServices m_Previous;
    std::filesystem::path m_Bundle;
    std::vector<std::string> m_Calls;
};

// An observer that writes "<tag> <event> <id> <name>" for every call.
class LoggingObserver : public tavrin::IMakeUpObserver
{
public:
    LoggingObserver(std::string tag, std::vector<std::string>& log) : m_Tag(std::move(tag)), m_Log(log) {}

    void OnStart(const std::shared_ptr<tavrin::RozaZiRadide>& sender) override { Event("start", sender); }
    void OnEffectCreated(const std::shared_ptr<tavrin::RozaZiRadide>& sender, const std::shared_ptr<tavrin::Effect>& effect) override
    {
        EffectEvent("created", sender, effect);
    }
    void OnEffectUpdated(const std::shared_ptr<tavrin::RozaZiRadide>& sender, const std::shared_ptr<tavrin::Effect>& effect) override
    {
        EffectEvent("updated", sender, effect);
    }
    void OnEffectRemoved(const std::shared_ptr<tavrin::RozaZiRadide>& sender, const std::shared_ptr<tavrin::Effect>& effect) override
    {
        EffectEvent("removed", sender, effect);
    }
    void OnEffectHidden(const std::shared_ptr<tavrin::RozaZiRadide>& sender, const std::shared_ptr<tavrin::Effect>& effect) override
    {
        EffectEvent("hidden", sender, effect);
    }
    void OnEffectDisplayed(const std::shared_ptr<tavrin::RozaZiRadide>& sender, const std::shared_ptr<tavrin::Effect>& effect) override
    {
        EffectEvent("displayed", sender, effect);
    }
    void OnClear(const std::shared_ptr<tavrin::RozaZiRadide>& sender) override { Event("clear", sender); }

    std::shared_ptr<tavrin::RozaZiRadide> lastSender;
    std::shared_ptr<tavrin::Effect> lastEffect;

protected:
    virtual void EffectEvent(const char* event, const std::shared_ptr<tavrin::RozaZiRadide>& sender,
                             const std::shared_ptr<tavrin::Effect>& effect)
    {
        lastSender = sender;
        lastEffect = effect;
        m_Log.push_back(m_Tag + " " + event + " " + std::to_string(effect->GetID()) + " " + effect->GetName());
    }
    void Event(const char* event, const std::shared_ptr<tavrin::RozaZiRadide>& sender)
    {
        lastSender = sender;
        m_Log.push_back(m_Tag + " " + event);
    }

    std::string m_Tag;
    std::vector<std::string>& m_Log;
};
} // namespace hosttestsupport
