#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifierLookup.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace MessageHandlerTestsFile
{

TEST(MessageHandlerTests, OptimizedMessagesTakeTheFirstIDsInNameOrder)
{
    EnsureObjectSystemInitialized();
    const dynamic_array<MessageIdentifier*>& messages = GetRegisteredMessages();
    ASSERT_GE(messages.size(), 63u);
    EXPECT_EQ(11, GetOptimizedMessageCount());
    const char* const kOptimized[] = {"OnAnimatorIK", "OnAnimatorMove", "OnCollisionEnter", "OnCollisionEnter2D",
                                      "OnCollisionExit", "OnCollisionExit2D", "OnCollisionStay", "OnCollisionStay2D",
                                      "OnDidVelocityChange", "OnTriggerStay", "OnWillRenderObject"};
    for (int id = 0; id < 11; ++id)
    {
        EXPECT_STREQ(kOptimized[id], messages[id]->GetName());
        EXPECT_EQ(id, messages[id]->GetMessageID());
        EXPECT_EQ(messages[id], MessageHandler::Get().MessageIDToMessageIdentifier(id));
    }
    for (size_t i = 11; i < messages.size(); ++i)
    {
        EXPECT_EQ(0, messages[i]->GetOptions() & MessageIdentifier::kOptimized);
        EXPECT_EQ(int32_t(i), messages[i]->GetMessageID());
        if (i > 11)
        {
            EXPECT_LE(std::strcmp(messages[i - 1]->GetName(), messages[i]->GetName()), 0);
        }
    }
    EXPECT_EQ(nullptr, MessageHandler::Get().MessageIDToMessageIdentifier(-1));
    // Parameter types resolve to the registry's records where they exist.
    EXPECT_EQ(TypeOf<Zelto::Component>(), kDidAddComponent.GetParameterRecord());
    EXPECT_EQ(Zelto::Type::FindTypeByName("bool"), MessageIdentifier::Find("OnApplicationPause")->GetParameterRecord());
    EXPECT_EQ(nullptr, kLayerChanged.GetParameterRecord());
    EXPECT_STREQ("TerrainChangedFlags", MessageIdentifier::Find("OnTerrainChanged")->GetScriptParameterName());
}

// A remembered lookup gives what a search by name gives now, as definitions
// come and go: the newest of equal names, and never one that is gone.
TEST(MessageHandlerTests, ALookupFollowsMessagesMadeAndDestroyed)
{
    MessageIdentifierLookup lookup("OnTestLookup");
    EXPECT_EQ(nullptr, lookup.Get());
    {
        MessageIdentifier first("OnTestLookup", MessageIdentifier::kNoOptions);
        EXPECT_EQ(&first, lookup.Get());
        EXPECT_EQ(&first, lookup.Get());
        {
            MessageIdentifier newer("OnTestLookup", MessageIdentifier::kNoOptions);
            EXPECT_EQ(&newer, lookup.Get());
        }
        EXPECT_EQ(&first, lookup.Get());
    }
    EXPECT_EQ(nullptr, lookup.Get());
    MessageIdentifierLookup known("OnPreRender");
    EXPECT_EQ(MessageIdentifier::Find("OnPreRender"), known.Get());
    EXPECT_NE(nullptr, known.Get());
}

TEST(MessageHandlerTests, ConflictingDefinitionsAreReportedAndBothKept)
{
    MessageIdentifier first("OnTestConflict", MessageIdentifier::kScriptsReceive, "int");
    MessageIdentifier otherParameter("OnTestConflict", MessageIdentifier::kScriptsReceive, "float");
    MessageIdentifier otherOptions("OnTestConflict", MessageIdentifier::kNoOptions, "int");
    MessageIdentifier fine("OnTestAlone", MessageIdentifier::kOptimized);
    dynamic_array<MessageIdentifier*> list(kMemBaseObject);
    list.push_back(&first);
    list.push_back(&otherParameter);
    list.push_back(&otherOptions);
    list.push_back(&fine);
    ScopedLogCapture capture;
    EXPECT_EQ(1, MessageIdentifier::CheckIntegrity(list));
    EXPECT_TRUE(capture.Contains("There are conflicting definitions of the message: OnTestConflict. The parameter of one message has to be the same across all definitions of that message."));
    EXPECT_TRUE(capture.Contains("There are conflicting options of the message: OnTestConflict"));
    ASSERT_EQ(4u, list.size());
    EXPECT_EQ(&fine, list[0]);
    EXPECT_EQ(0, fine.GetMessageID());
    // Equal names keep their order; every duplicate has its own ID.
    EXPECT_EQ(1, first.GetMessageID());
    EXPECT_EQ(2, otherParameter.GetMessageID());
    EXPECT_EQ(3, otherOptions.GetMessageID());
}

TEST(MessageHandlerTests, TheBitTestToleratesAnEmptyOrShortTable)
{
    EnsureObjectSystemInitialized();
    MessageHandler& handler = MessageHandler::Get();
    EXPECT_FALSE(handler.HasMessageCallback(RTTI::kMaxRuntimeTypeCount + 5, kLayerChanged.GetMessageID()));
    EXPECT_FALSE(handler.HasMessageCallback(0, -1));
    EXPECT_FALSE(handler.HasMessageCallback(0, 100000));

    // The table the classes' initialisers filled once per process comes back
    // at the end, whatever fails: running the initialisers again would
    // register every class's other start-up work twice.
    struct RestoreTable
    {
        MessageHandler saved;
        ~RestoreTable() { MessageHandler::Get() = saved; }
    } restore{handler};

    // Torn down, a send reaches nobody and nothing breaks; set up again, a
    // class registers and it works as before.
    TestAsset* asset = Object::Produce<TestAsset>();
    handler.Cleanup();
    EXPECT_EQ(0u, handler.GetClassCount());
    MessageData none;
    SendMessageDirect(*asset, kLayerChanged, none);
    EXPECT_FALSE(handler.HasMessageCallback(asset->GetCachedTypeIndex(), kLayerChanged.GetMessageID()));
    handler.Initialize(TypeOf<Object>());
    static int s_Received = 0;
    s_Received = 0;
    handler.RegisterMessageCallback(TypeOf<TestAsset>(), kLayerChanged, [](void*, int, MessageData&) { ++s_Received; }, nullptr);
    {
        ScopedLogCapture capture;
        handler.ResolveCallbacks();
    }
    EXPECT_EQ(Zelto::Type::GetTypeCount() > 0, handler.GetClassCount() > 0);
    EXPECT_EQ(uint32_t(GetRegisteredMessages().size()), handler.GetMessageCount());
    EXPECT_TRUE(handler.HasMessageCallback(asset->GetCachedTypeIndex(), kLayerChanged.GetMessageID()));
    SendMessageDirect(*asset, kLayerChanged, none);
    EXPECT_EQ(1, s_Received);
    DestroySingleObject(asset);
}
} // namespace MessageHandlerTestsFile
