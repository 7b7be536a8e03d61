#include "FaceBridge/FrameProvider/FrameProviderRegistry.h"
#include "PlatformDependent/CommonWebPlugin/WebScripting.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/FakeGameObjectHierarchy.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

// Stands in for a script component until the script back end exists: a
// table of methods by name. The fake message send below walks a game object's
// components as the back end's does.
class FakeScriptComponent : public Zelto::Component
{
    ZELTO_DECLARE_OBJECT(FakeScriptComponent, Zelto::Component)
public:
    FakeScriptComponent(MemLabelId label, ObjectCreationMode mode) : Zelto::Component(label, mode) {}
    std::map<std::string, std::function<void(const VariantValue&)> > m_Methods;
};

ZELTO_IMPLEMENT_OBJECT_SERIALIZE(FakeScriptComponent)
ZELTO_REGISTER_CLASS(FakeScriptComponent, "FakeScriptComponent", "", 1900401, kTypeNoFlags)

namespace
{
    bool FakeScriptSend(GameObject& target, const char* methodName, const VariantValue& argument)
    {
        bool found = false;
        for (int i = 0; i < target.GetComponentCount(); ++i)
        {
            Zelto::Component& component = target.GetComponentAtIndex(i);
            if (component.GetType() != TypeOf<FakeScriptComponent>())
                continue;
            auto& methods = static_cast<FakeScriptComponent&>(component).m_Methods;
            auto method = methods.find(methodName);
            if (method == methods.end())
                continue;
            found = true;
            method->second(argument);
        }
        return found;
    }

    class WebScriptingTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            EnsureObjectSystemInitialized();
            m_PreviousSend = WebScripting::SetScriptMessageSend(&FakeScriptSend);
            ScopedLogCapture drain;
            WebScripting::Get().ProcessSendMessages();
        }
        void TearDown() override
        {
            for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            {
                GameObject* g = *it;
                while (g->GetComponentCount() > 0)
                {
                    Zelto::Component* c = &g->GetComponentAtIndex(0);
                    g->RemoveComponentAtIndex(0);
                    DestroySingleObject(c);
                }
                DestroySingleObject(g);
            }
            WebScripting::SetScriptMessageSend(m_PreviousSend);
        }

        GameObject* MakeObject(const char* name, bool active = true)
        {
            GameObject* g = Object::Produce<GameObject>();
            g->Reset();
            g->SetName(name);
            g->SetSelfActive(active);
            m_Objects.push_back(g);
            return g;
        }
        FakeScriptComponent* AddScript(GameObject* g)
        {
            FakeScriptComponent* c = Object::Produce<FakeScriptComponent>();
            g->AddComponentInternal(c);
            return c;
        }
        // Gives `g` a script whose method `name` logs "<object>.<name>(<argument>)".
        FakeScriptComponent* AddLoggingScript(GameObject* g, const char* name)
        {
            FakeScriptComponent* c = AddScript(g);
            std::string label = std::string(g->GetName()) + "." + name;
            c->m_Methods[name] = [this, label](const VariantValue& value) {
                m_Calls.push_back(label + "(" + value.GetString().c_str() + ")");
            };
            return c;
        }

        std::vector<GameObject*> m_Objects;
        std::vector<std::string> m_Calls;
        ScriptMessageSendFunction* m_PreviousSend = nullptr;
    };

    typedef std::vector<std::string> Calls;

    TEST_F(WebScriptingTest, DeliversInTheNextPassAndReportsMissingObjectsAndMethods)
    {
        GameObject* loop = MakeObject("GameLoop");
        AddLoggingScript(loop, "Resume");
        MakeObject("Sleeper", false);
        ZeltoSendMessage("GameLoop", "Resume", "now");
        ZeltoSendMessage("Sleeper", "Resume", "x");
        ZeltoSendMessage("GameLoop", "Stop", "x");
        ZeltoSendMessage("Nobody", "Resume", "x");
        EXPECT_TRUE(m_Calls.empty()) << "sending only queues";

        ScopedLogCapture capture;
        WebScripting::Get().ProcessSendMessages();
        EXPECT_EQ(m_Calls, Calls{"GameLoop.Resume(now)"});
        EXPECT_EQ(capture.GetLines(), (Calls{
                                          "SendMessage: object Sleeper not found!\n",
                                          "SendMessage: object GameLoop does not have receiver for function Stop!\n",
                                          "SendMessage: object Nobody not found!\n",
                                      }));
        m_Calls.clear();
        WebScripting::Get().ProcessSendMessages();
        EXPECT_TRUE(m_Calls.empty()) << "each message is delivered once";
    }

    TEST_F(WebScriptingTest, CallsEveryScriptComponentThatHasTheMethod)
    {
        GameObject* g = MakeObject("Many");
        AddLoggingScript(g, "Ping");
        AddLoggingScript(g, "Other");
        AddLoggingScript(g, "Ping");
        ZeltoSendMessage("Many", "Ping", "1");
        WebScripting::Get().ProcessSendMessages();
        EXPECT_EQ(m_Calls, (Calls{"Many.Ping(1)", "Many.Ping(1)"}));
    }

    TEST_F(WebScriptingTest, WithoutAScriptBackEndNoMethodIsFound)
    {
        MakeObject("GameLoop");
        WebScripting::SetScriptMessageSend(nullptr);
        ZeltoSendMessage("GameLoop", "Resume", "");
        ScopedLogCapture capture;
        WebScripting::Get().ProcessSendMessages();
        EXPECT_TRUE(capture.Contains("SendMessage: object GameLoop does not have receiver for function Resume!"));
    }

    TEST_F(WebScriptingTest, FindsTheActiveObjectByPath)
    {
        FakeGameObjectHierarchy hierarchy;
        GameObject* root = MakeObject("Root");
        GameObject* child = MakeObject("Child");
        GameObject* leaf = MakeObject("Leaf");
        GameObject* hidden = MakeObject("Hidden", false);
        GameObject* twinA = MakeObject("Twin");
        GameObject* twinB = MakeObject("Twin");
        GameObject* deep = MakeObject("Deep");
        hierarchy.Link(child, root);
        hierarchy.Link(leaf, child);
        hierarchy.Link(hidden, root);
        hierarchy.Link(twinA, root);
        hierarchy.Link(twinB, root);
        hierarchy.Link(deep, twinB);
        for (GameObject* g : m_Objects)
            g->ActivateAwakeRecursively();

        struct Row
        {
            const char* path;
            GameObject* expected;
        };
        const Row rows[] = {
            {"Root", root},
            {"/Root", root},
            {"Root/Child", child},
            {"/Root/Child/Leaf", leaf},
            {"Child/Leaf", leaf},
            {"Leaf", leaf},
            {"/Child", nullptr},
            {"/Leaf", nullptr},
            {"Root/Leaf", nullptr},
            {"Root/Hidden", nullptr},
            {"Hidden", nullptr},
            // The second twin holds the rest of the path.
            {"Root/Twin/Deep", deep},
            {"Root/Child/", nullptr},
            {"", nullptr},
            {"/", nullptr},
            {"Missing", nullptr},
        };
        for (const Row& row : rows)
            EXPECT_EQ(WebScripting::FindActiveGameObjectByPath(row.path), row.expected) << '"' << row.path << '"';
        EXPECT_EQ(WebScripting::FindActiveGameObjectByPath(nullptr), nullptr);
    }

    TEST_F(WebScriptingTest, NullAndEmptyTextsArriveAsEmpty)
    {
        GameObject* g = MakeObject("Texts");
        AddLoggingScript(g, "Take");
        ZeltoSendMessage("Texts", "Take", "");
        ZeltoSendMessage("Texts", "Take", nullptr);
        ScopedLogCapture capture;
        ZeltoSendMessage(nullptr, nullptr, nullptr);
        WebScripting::Get().ProcessSendMessages();
        EXPECT_EQ(m_Calls, (Calls{"Texts.Take()", "Texts.Take()"}));
        EXPECT_TRUE(capture.Contains("SendMessage: object  not found!"));
    }

    TEST_F(WebScriptingTest, HundredsOfMessagesArriveInOnePassInOrder)
    {
        GameObject* g = MakeObject("Sink");
        AddLoggingScript(g, "Take");
        Calls expected;
        for (int i = 0; i < 500; ++i)
        {
            ZeltoSendMessage("Sink", "Take", std::to_string(i).c_str());
            expected.push_back("Sink.Take(" + std::to_string(i) + ")");
        }
        WebScripting::Get().ProcessSendMessages();
        EXPECT_EQ(m_Calls, expected);
    }

    // A receiver that sends to itself is delivered once per pass: its message
    // waits for the next pass instead of extending the running one forever.
    TEST_F(WebScriptingTest, AReceiverThatResendsToItselfIsDeliveredNextPass)
    {
        GameObject* g = MakeObject("Echo");
        int calls = 0;
        AddScript(g)->m_Methods["Again"] = [&calls](const VariantValue&) {
            ++calls;
            ZeltoSendMessage("Echo", "Again", "");
        };
        ZeltoSendMessage("Echo", "Again", "");
        for (int pass = 1; pass <= 3; ++pass)
        {
            WebScripting::Get().ProcessSendMessages();
            EXPECT_EQ(calls, pass);
            EXPECT_EQ(WebScripting::Get().GetQueuedCountForTesting(), 1u);
        }
        g->SetSelfActive(false);
        ScopedLogCapture capture;
        WebScripting::Get().ProcessSendMessages();
        EXPECT_EQ(WebScripting::Get().GetQueuedCountForTesting(), 0u);
    }

    // Script code that waits for another thread's send must not deadlock:
    // delivery holds no lock while it calls receivers.
    TEST_F(WebScriptingTest, AReceiverWaitingOnASenderThreadDoesNotDeadlock)
    {
        GameObject* g = MakeObject("Waiter");
        std::atomic<bool> sent{false};
        std::thread sender;
        bool sawSend = false;
        AddScript(g)->m_Methods["Wait"] = [&](const VariantValue&) {
            sender = std::thread([&sent] {
                ZeltoSendMessage("Waiter", "Later", "");
                sent = true;
            });
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!sent && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            sawSend = sent;
        };
        ZeltoSendMessage("Waiter", "Wait", "");
        {
            ScopedLogCapture capture;
            WebScripting::Get().ProcessSendMessages();
        }
        sender.join();
        EXPECT_TRUE(sawSend);
        EXPECT_EQ(WebScripting::Get().GetQueuedCountForTesting(), 1u);
    }

    // Two threads send while the main thread delivers: every message arrives
    // exactly once, and each sender's messages in the order it sent them.
    TEST_F(WebScriptingTest, ConcurrentSendersAreDeliveredOnceAndInOrder)
    {
        constexpr int kSenders = 2;
        constexpr int kMessages = 10000;
        GameObject* g = MakeObject("Counter");
        int next[kSenders] = {};
        int outOfOrder = 0;
        AddScript(g)->m_Methods["Count"] = [&](const VariantValue& value) {
            int sender = -1;
            int sequence = -1;
            if (std::sscanf(value.GetString().c_str(), "%d:%d", &sender, &sequence) != 2 || sender < 0 || sender >= kSenders)
            {
                ++outOfOrder;
                return;
            }
            if (sequence != next[sender])
                ++outOfOrder;
            next[sender] = sequence + 1;
        };
        std::atomic<int> finished{0};
        std::vector<std::thread> senders;
        for (int s = 0; s < kSenders; ++s)
            senders.emplace_back([s, &finished] {
                char text[32];
                for (int i = 0; i < kMessages; ++i)
                {
                    std::snprintf(text, sizeof(text), "%d:%d", s, i);
                    ZeltoSendMessage("Counter", "Count", text);
                }
                ++finished;
            });
        while (finished < kSenders)
            WebScripting::Get().ProcessSendMessages();
        for (std::thread& sender : senders)
            sender.join();
        WebScripting::Get().ProcessSendMessages();
        EXPECT_EQ(outOfOrder, 0);
        for (int s = 0; s < kSenders; ++s)
            EXPECT_EQ(next[s], kMessages) << "sender " << s;
    }

    TEST_F(WebScriptingTest, TheFrameProviderAddressMustNameALiveProvider)
    {
        GameObject* g = MakeObject("GameLoop");
        AddLoggingScript(g, "SetFrameProviderPointer");
        int storage = 0;
        const fpr::FrameProvider* provider = reinterpret_cast<const fpr::FrameProvider*>(&storage);
        const std::string live = std::to_string(reinterpret_cast<uintptr_t>(provider));
        const std::string neighbour = std::to_string(reinterpret_cast<uintptr_t>(provider) + 4);
        FrameProviderRegistry::Register(provider);

        struct Row
        {
            std::string text;
            bool delivered;
        };
        const Row rows[] = {
            {live, true}, {neighbour, false}, {"0", false}, {"", false}, {"-" + live, false},
            {live + "x", false}, {"99999999999999999999999", false}, {"4096", false},
        };
        for (const Row& row : rows)
        {
            m_Calls.clear();
            ZeltoSendMessage("GameLoop", "SetFrameProviderPointer", row.text.c_str());
            ScopedLogCapture capture;
            WebScripting::Get().ProcessSendMessages();
            EXPECT_EQ(m_Calls.size(), row.delivered ? 1u : 0u) << row.text;
            EXPECT_EQ(capture.Contains("does not name a live frame provider"), !row.delivered) << row.text;
        }

        FrameProviderRegistry::Unregister(provider);
        m_Calls.clear();
        ZeltoSendMessage("GameLoop", "SetFrameProviderPointer", live.c_str());
        ScopedLogCapture capture;
        WebScripting::Get().ProcessSendMessages();
        EXPECT_TRUE(m_Calls.empty()) << "a destroyed provider's address is refused";
    }

    TEST(VariantValueTest, CopiesAreDeep)
    {
        VariantValue array;
        array.SetArray(3);
        array.ArrayElement(0).SetString("text");
        array.ArrayElement(1).SetArray(1);
        array.ArrayElement(1).ArrayElement(0).SetInt(7);
        VariantValue copy = array;
        array.ArrayElement(0).SetFloat(2.0f);
        array.SetArray(0);
        ASSERT_EQ(copy.GetType(), VariantValue::kArray);
        ASSERT_EQ(copy.GetArraySize(), 3);
        EXPECT_STREQ(copy.GetArrayElement(0).GetString().c_str(), "text");
        EXPECT_EQ(copy.GetArrayElement(1).GetArrayElement(0).GetInt(), 7);
        EXPECT_EQ(copy.GetArrayElement(2).GetType(), VariantValue::kNull);
        const VariantValue& alias = copy;
        copy = alias;
        EXPECT_EQ(copy.GetArraySize(), 3);

        VariantValue host = VariantValue::HostString("");
        EXPECT_EQ(host.GetType(), VariantValue::kString);
        EXPECT_EQ(host.GetInt(), -1);
        EXPECT_EQ(host.GetString().length(), 0u);
        EXPECT_STREQ(host.GetString().c_str(), "");
    }
}
