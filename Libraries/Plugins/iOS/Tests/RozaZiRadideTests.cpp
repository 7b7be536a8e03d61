// The makeup engine as a host drives it: start-up in its order, every
// command's message (checked by a recorder in place of the engine's queue),
// refused commands, the one engine per process and the provider.
#include "FaceBridge/FrameProvider/FrameProvider.h"
#include "FaceBridge/FrameProvider/FrameProviderRegistry.h"
#include "Libraries/Plugins/iOS/HostCallbacks.h"
#include "Libraries/Plugins/iOS/HostProcessState.h"
#include "Libraries/Plugins/iOS/RozaZiRadide.h"
#include "Libraries/Plugins/iOS/SDKProvider.h"
#include "Libraries/Plugins/iOS/Tests/HostTestSupport.h"
#include "Platform/Foundation/HostFolders.h"
#include "PlatformDependent/CommonWebPlugin/WebScripting.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace RozaZiRadideTestsFile
{

namespace rozaziradidetests
{
using hosttestsupport::Messages;
using hosttestsupport::RecordedMessage;

const char kOneFeature[] = R"({"repository":[{"name":"Red","type":"lipstick","elements":[{"name":"color","area":"lips"}]}]})";
const char kTwoFinishes[] = R"({"repository":[{"name":"matte","transparency":1},{"name":"gloss"}]})";

class RozaZiRadideTest : public ::testing::Test
{
protected:
    std::shared_ptr<tavrin::RozaZiRadide> Start(const char* features = kOneFeature, const char* finishes = kTwoFinishes)
    {
        if (features != nullptr)
            m_Host.WriteFeatures(features);
        if (finishes != nullptr)
            m_Host.WriteFinishes(finishes);
        std::shared_ptr<tavrin::RozaZiRadide> engine = tavrin::SDKProvider::GetProvider().CreateRozaZiRadide();
        Messages().clear();
        return engine;
    }
    static std::shared_ptr<tavrin::Effect> AnEffect()
    {
        return tavrin::Effect::FromJSONString(R"({"id":4294966062,"name":"Red","type":"lipstick","elements":[{"name":"color","area":"lips"}]})");
    }
    static rapidjson::Document Parsed(const std::string& text)
    {
        rapidjson::Document document;
        document.Parse(text.c_str());
        EXPECT_FALSE(document.HasParseError()) << text;
        return document;
    }

    hosttestsupport::ScopedHostServices m_Host;
};

TEST_F(RozaZiRadideTest, StartUpLoadsTemplatesStartsTheEngineAndAnnouncesTheFrameProvider)
{
    m_Host.WriteFeatures(kOneFeature);
    m_Host.WriteFinishes(kTwoFinishes);
    tavrin::SDKProvider& provider = tavrin::SDKProvider::GetProvider();
    const std::shared_ptr<tavrin::RozaZiRadide> engine = provider.CreateRozaZiRadide();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->GetFeatures()->GetCount(), 1);
    EXPECT_EQ(engine->GetFeatures()->Get(0)->name, "Red");
    EXPECT_EQ(engine->GetFinishes()->GetCount(), 2);
    EXPECT_EQ(engine->GetFinishes()->Get(1)->transparency, 1.0);
    EXPECT_EQ(engine->GetFeatures(), engine->GetFeatures());
    EXPECT_EQ(m_Host.Calls(), (std::vector<std::string>{"initialize 1 argv0", "createAppController", "didFinishLaunching",
                                                        "didBecomeActive"}));
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].object, "GameLoop");
    EXPECT_EQ(Messages()[0].method, "SetFrameProviderPointer");
    uintptr_t address = 0;
    ASSERT_TRUE(FrameProviderRegistry::ParseAddress(Messages()[0].text.c_str(), address));
    EXPECT_EQ(reinterpret_cast<void*>(address), provider.GetFrameProvider());
    EXPECT_TRUE(FrameProviderRegistry::IsLiveAddress(address));
    EXPECT_NE(engine->GetView(), nullptr);
}

TEST_F(RozaZiRadideTest, ASecondCreateStartsANewEngineThatReplacesTheObserversAndTheSender)
{
    const std::shared_ptr<tavrin::RozaZiRadide> first = Start();
    std::vector<std::string> log;
    const auto hostObserver = std::make_shared<hosttestsupport::LoggingObserver>("host", log);
    first->AddObserver(hostObserver);
    m_Host.Calls().clear();
    // The templates are read again: the second engine sees the new files.
    m_Host.WriteFeatures(R"({"repository":[]})");

    const std::shared_ptr<tavrin::RozaZiRadide> second = tavrin::SDKProvider::GetProvider().CreateRozaZiRadide();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->GetFeatures()->GetCount(), 0);
    EXPECT_EQ(first->GetFeatures()->GetCount(), 1);
    EXPECT_EQ(m_Host.Calls(), (std::vector<std::string>{"initialize 1 argv0", "createAppController", "didFinishLaunching",
                                                        "didBecomeActive"}));
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].method, "SetFrameProviderPointer");
    tavrin::HostProcessState& state = tavrin::HostProcessState::Get();
    EXPECT_EQ(state.sender, second);
    // Only the new engine's internal observer is left: the host's observer
    // of the first engine is no longer called.
    ASSERT_EQ(state.observers->size(), 1u);
    EXPECT_NE((*state.observers)[0], hostObserver);
    ScopedLogCapture console;
    RozaZiRadide_OnEffectCreated(R"({"id":7,"name":"Red"})");
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(console.Contains("Effect created 7"));
}

TEST_F(RozaZiRadideTest, ASecondEngineTheHostLayerMakesNoControllerForKeepsTheRunningController)
{
    Start();
    const std::shared_ptr<tavrin::ZeltoAppControllerInterface> running = tavrin::HostProcessState::Get().appController;
    ASSERT_NE(running, nullptr);
    tavrin::HostServices services = tavrin::GetHostServices();
    services.createAppController = [] { return std::shared_ptr<tavrin::ZeltoAppControllerInterface>(); };
    tavrin::SetHostServices(services);
    ScopedLogCapture console;
    const std::shared_ptr<tavrin::RozaZiRadide> second = tavrin::SDKProvider::GetProvider().CreateRozaZiRadide();
    EXPECT_TRUE(console.Contains("made no application controller"));
    EXPECT_EQ(tavrin::HostProcessState::Get().appController, running);
    EXPECT_EQ(tavrin::HostProcessState::Get().sender, second);
}

TEST_F(RozaZiRadideTest, MissingOrMalformedTemplateFilesGiveEmptyRepositories)
{
    const std::shared_ptr<tavrin::RozaZiRadide> engine = Start(nullptr, "{\"repository\": [");
    EXPECT_EQ(engine->GetFeatures()->GetCount(), 0);
    EXPECT_EQ(engine->GetFinishes()->GetCount(), 0);
}

TEST_F(RozaZiRadideTest, EveryCommandSendsOneMessageWithItsRecordText)
{
    const std::shared_ptr<tavrin::RozaZiRadide> engine = Start();
    const std::shared_ptr<tavrin::FeatureTemplate> feature = engine->GetFeatures()->Get(0);
    const std::shared_ptr<tavrin::FinishTemplate> finish = engine->GetFinishes()->Get(1);
    const std::shared_ptr<tavrin::Effect> effect = AnEffect();
    const std::string featureText = feature->ToJSONString();
    const std::string finishText = finish->ToJSONString();
    const std::string effectText = effect->ToJSONString();
    const std::string wholeBox = tavrin::BoundingBox().ToJSONString();
    const std::string givenBox = tavrin::BoundingBox(0.1f, 0.2f, 0.9f, 0.8f).ToJSONString();

    engine->CreateMakeup(feature, nullptr);
    engine->CreateMakeup(feature, finish);
    engine->CreateMakeup(feature, nullptr, std::vector<float>{0.1f, 0.2f, 0.9f, 0.8f});
    engine->CreateMakeup(feature, finish, std::vector<float>{0.1f, 0.2f, 0.9f, 0.8f});
    engine->CreateMakeup(feature, nullptr, std::vector<float>{0.1f, 0.2f, 0.9f});
    engine->CreateMakeup(feature, finish, std::vector<float>{});
    engine->CreateMakeup(feature, nullptr, std::nullopt);
    engine->DisplayMakeup(effect);
    engine->UpdateMakeup(effect);
    engine->HideMakeUp(effect);
    engine->RemoveMakeUp(effect);
    engine->ClearMakeup();

    const char* adapter = "EffectControllerAdapter";
    const std::vector<RecordedMessage> expected = {
        {adapter, "CreateWithFeature", featureText},
        {adapter, "CreateWithFeatureAndFinish", "{ \"featureTemplate\" : " + featureText + ", \"finishTemplate\" : " + finishText + " }"},
        {adapter, "CreateWithFeatureAndBoundingBox", "{ \"featureTemplate\" : " + featureText + ", \"boundingBox\" : " + givenBox + " }"},
        {adapter, "CreateWithFeatureAndFinishAndBoundingBox",
         "{ \"featureTemplate\" : " + featureText + ", \"finishTemplate\" : " + finishText + ", \"boundingBox\" : " + givenBox + " }"},
        {adapter, "CreateWithFeatureAndBoundingBox", "{ \"featureTemplate\" : " + featureText + ", \"boundingBox\" : " + wholeBox + " }"},
        {adapter, "CreateWithFeatureAndFinishAndBoundingBox",
         "{ \"featureTemplate\" : " + featureText + ", \"finishTemplate\" : " + finishText + ", \"boundingBox\" : " + wholeBox + " }"},
        {adapter, "CreateWithFeature", featureText},
        {adapter, "Display", effectText},
        {adapter, "Refresh", effectText},
        {adapter, "Hide", effectText},
        {adapter, "Remove", effectText},
        {adapter, "Clear", ""},
    };
    ASSERT_EQ(Messages().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(Messages()[i], expected[i]) << "message " << i;

    // The combined payloads are the objects the script side reads.
    const rapidjson::Document combined = Parsed(Messages()[3].text);
    EXPECT_EQ(std::string(combined["featureTemplate"]["name"].GetString()), "Red");
    EXPECT_EQ(std::string(combined["finishTemplate"]["name"].GetString()), "gloss");
    EXPECT_EQ(combined["finishTemplate"]["transparency"].GetDouble(), 1.0);
    EXPECT_FLOAT_EQ(float(combined["boundingBox"]["x_upperRight"].GetDouble()), 0.9f);
    EXPECT_EQ(Parsed(Messages()[7].text)["id"].GetUint(), 4294966062u);
}

TEST_F(RozaZiRadideTest, CommandsWithoutTheirRecordAndCameraSelectionAreRefusedWithAnError)
{
    const std::shared_ptr<tavrin::RozaZiRadide> engine = Start();
    ScopedLogCapture log;
    engine->CreateMakeup(nullptr, engine->GetFinishes()->Get(0));
    engine->CreateMakeup(nullptr, nullptr, std::vector<float>{0, 0, 1, 1});
    engine->DisplayMakeup(nullptr);
    engine->UpdateMakeup(nullptr);
    engine->HideMakeUp(nullptr);
    engine->RemoveMakeUp(nullptr);
    engine->SetCameraDevice(4294967295u);
    engine->AddObserver(nullptr);
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(log.Contains("no feature template was given"));
    EXPECT_TRUE(log.Contains("no effect was given to Display"));
    EXPECT_TRUE(log.Contains("no effect was given to Remove"));
    EXPECT_TRUE(log.Contains("device 4294967295 is not selected"));
    EXPECT_TRUE(log.Contains("no observer was given"));
    EXPECT_EQ(tavrin::HostProcessState::Get().observers->size(), 1u);
}

TEST_F(RozaZiRadideTest, CommandsFromSeveralThreadsEachSendTheirMessage)
{
    const std::shared_ptr<tavrin::RozaZiRadide> engine = Start();
    // The recorder is not thread-safe; the real queue is. Record under a lock.
    static std::mutex s_Mutex;
    tavrin::HostServices services = tavrin::GetHostServices();
    services.sendMessage = [](const char* object, const char* method, const char* text) {
        std::lock_guard<std::mutex> lock(s_Mutex);
        hosttestsupport::RecordMessage(object, method, text);
    };
    tavrin::SetHostServices(services);
    const std::shared_ptr<tavrin::Effect> effect = AnEffect();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i)
                engine->DisplayMakeup(effect);
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(Messages().size(), 100u);
}

TEST_F(RozaZiRadideTest, WithoutAHostLayerTheEngineSaysSoAndCommandsStillQueue)
{
    tavrin::HostServices services = tavrin::GetHostServices();
    services.initialize = nullptr;
    services.createAppController = nullptr;
    tavrin::SetHostServices(services);
    ScopedLogCapture log;
    const std::shared_ptr<tavrin::RozaZiRadide> engine = Start();
    EXPECT_TRUE(log.Contains("no engine host layer"));
    EXPECT_EQ(engine->GetView(), nullptr);
    engine->ClearMakeup();
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].method, "Clear");
}

TEST_F(RozaZiRadideTest, LifecycleEventsReachTheCurrentController)
{
    const std::shared_ptr<tavrin::RozaZiRadide> engine = Start();
    m_Host.Calls().clear();
    const std::shared_ptr<tavrin::IApplicationLifecycleHandler>& handler = engine->GetLifecycleHandler();
    ASSERT_NE(handler, nullptr);
    handler->applicationWillResignActive();
    handler->applicationDidEnterBackground();
    handler->applicationWillEnterForeground();
    handler->applicationDidBecomeActive();
    EXPECT_EQ(m_Host.Calls(), (std::vector<std::string>{"willResignActive", "didEnterBackground", "willEnterForeground",
                                                        "didBecomeActive"}));
    // With no controller the events are dropped, not crashed on.
    tavrin::HostProcessState::Get().appController.reset();
    handler->applicationDidBecomeActive();
    EXPECT_EQ(m_Host.Calls().size(), 4u);
}

TEST(HostServices, DefaultsQueueOnTheEngineAndReadTheHostBundle)
{
    const tavrin::HostServices defaults = tavrin::DefaultHostServices();
    EXPECT_EQ(defaults.sendMessage, &ZeltoSendMessage);
    // The host layer of this build starts the engine.
    EXPECT_TRUE(defaults.initialize);
    EXPECT_TRUE(defaults.createAppController);
    const char* bundle = ZeltoDataBundleDir();
    EXPECT_EQ(defaults.mainBundlePath(), std::string(bundle != nullptr ? bundle : ""));
    // Setting services without a message send keeps the engine's queue.
    const tavrin::HostServices previous = tavrin::GetHostServices();
    tavrin::SetHostServices(tavrin::HostServices());
    EXPECT_EQ(tavrin::GetHostServices().sendMessage, &ZeltoSendMessage);
    EXPECT_TRUE(bool(tavrin::GetHostServices().mainBundlePath));
    tavrin::SetHostServices(previous);
}

TEST(SDKProvider, IsOneObjectWithOneLiveFrameProviderFromAnyThread)
{
    std::atomic<tavrin::SDKProvider*> seen[4] = {};
    std::vector<std::thread> threads;
    for (auto& slot : seen)
        threads.emplace_back([&slot] { slot = &tavrin::SDKProvider::GetProvider(); });
    for (std::thread& thread : threads)
        thread.join();
    for (auto& slot : seen)
        EXPECT_EQ(slot.load(), &tavrin::SDKProvider::GetProvider());
    tavrin::SDKProvider& provider = tavrin::SDKProvider::GetProvider();
    EXPECT_EQ(provider.GetFrameProvider(), provider.GetFrameProvider());
    EXPECT_EQ(provider.GetFrameProvider(), static_cast<void*>(&provider.GetFrameProviderObject()));
    EXPECT_TRUE(FrameProviderRegistry::IsLive(&provider.GetFrameProviderObject()));
}
} // namespace rozaziradidetests
} // namespace RozaZiRadideTestsFile
