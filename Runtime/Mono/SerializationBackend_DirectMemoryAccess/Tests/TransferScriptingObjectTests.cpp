// Running queues over script objects with the recording transfer: what each
// command does, where it writes, which objects and arrays the frame creates
// or keeps, and when callbacks and the managed-references block run.
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/Tests/SerializationTestFixture.h"

#include <algorithm>

// Its own namespace: test files share translation units in unity builds.
namespace TransferScriptingObjectTestsFile
{

using namespace serializationtest;

namespace
{
std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

template<class T>
T* ArrayData(PelmarArray* array)
{
    return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(array) + PELMAR_ARRAY_HEADER_SIZE);
}
} // namespace

TEST_F(ScriptSerializationTest, ValueCommandsWriteAtTheirFieldsInQueueOrder)
{
    AllRows* object = New<AllRows>("AllRows");
    RecordingTransfer transfer;
    TransferScriptingObject(transfer, reinterpret_cast<ScriptingObjectPtr>(object), Class("AllRows"));
    ASSERT_EQ(transfer.m_Log.size(), 33u);
    EXPECT_EQ(transfer.m_Log[0], "Int32 m_Int = 1");
    EXPECT_EQ(transfer.m_Log[32], "GUIStyle m_Style = 33");
    EXPECT_EQ(object->m_Int, 1);
    EXPECT_EQ(*reinterpret_cast<const uint8_t*>(&object->m_Bool), 2);  // the byte row serves booleans too
    EXPECT_EQ(object->m_Float, 3.0f);
    EXPECT_EQ(object->m_Byte, 13);
    EXPECT_EQ(object->m_Short, 14);
    EXPECT_EQ(object->m_Long, 15);
    EXPECT_EQ(object->m_Char, 16);
    EXPECT_EQ(object->m_Layers.m_Mask, 22);
    EXPECT_EQ(object->m_Property.id, 23);
    EXPECT_EQ(object->m_SByte, 28);
    EXPECT_EQ(object->m_UShort, 29);
    EXPECT_EQ(object->m_UInt, 30u);
    EXPECT_EQ(object->m_ULong, 31u);
}

TEST_F(ScriptSerializationTest, NestedValuesAreAddressedInPlaceAndMissingObjectsAreCreated)
{
    Nesting* object = New<Nesting>("Nesting");
    RecordingTransfer transfer;
    transfer.m_ArrayLength = 2;
    TransferScriptingObject(transfer, reinterpret_cast<ScriptingObjectPtr>(object), Class("Nesting"));

    // The struct inside the struct is written inside the object.
    EXPECT_EQ(object->m_Middle.m_Inner.m_A, 1);
    EXPECT_EQ(object->m_Middle.m_Inner.m_B, 2.0f);
    EXPECT_EQ(object->m_Middle.m_Buffer.elements[0], 3);
    EXPECT_EQ(object->m_Middle.m_Bytes.elements[0], 4);
    EXPECT_EQ(object->m_Middle.m_C, 5);

    // A null class field receives a constructed object, stored.
    ASSERT_NE(object->m_Item, nullptr);
    EXPECT_EQ(object->m_Item->m_Constructed, 1);
    EXPECT_EQ(object->m_Item->m_Value, 6);

    // Arrays and lists of values get the length the element command chose;
    // a null list receives a constructed list with that count.
    ASSERT_NE(object->m_Ints.Get(), nullptr);
    EXPECT_EQ(object->m_Ints.Length(), 2u);
    ASSERT_NE(object->m_IntList.Get(), nullptr);
    EXPECT_EQ(object->m_IntList.Count(), 2);

    // Reference elements are created, constructed and stored; each runs the
    // element class's commands.
    ASSERT_EQ(object->m_Items.Length(), 2u);
    for (size_t i = 0; i < 2; ++i)
    {
        Item* item = object->m_Items[i];
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->m_Constructed, 1);
        EXPECT_EQ(item->m_After, 1);
    }
    EXPECT_EQ(object->m_Items[0]->m_Value, 7);
    EXPECT_EQ(object->m_Items[1]->m_Value, 8);

    // Value elements are raw memory inside the array: array + 32 + index *
    // element size, plus the field offsets less 16 per raw level.
    ASSERT_EQ(object->m_Inners.Count(), 2);
    EXPECT_EQ(object->m_Inners[0].m_A, 9);
    EXPECT_EQ(object->m_Inners[1].m_B, 12.0f);
    ASSERT_EQ(object->m_Middles.Length(), 2u);
    Middle* middles = ArrayData<Middle>(object->m_Middles.Get());
    EXPECT_EQ(middles[0].m_Inner.m_A, 13);
    EXPECT_EQ(middles[0].m_Buffer.elements[0], 15);
    EXPECT_EQ(middles[1].m_Inner.m_A, 18);
    EXPECT_EQ(middles[1].m_Inner.m_B, 19.0f);
    EXPECT_EQ(middles[1].m_Bytes.elements[0], 21);
    EXPECT_EQ(middles[1].m_C, 22);
    EXPECT_EQ(static_cast<int32_t>(object->m_Enum32), 23);

    const std::string log = Joined(transfer.m_Log);
    EXPECT_NE(log.find("engine object m_Target\nengine objects m_Targets\n"), std::string::npos) << log;
    EXPECT_NE(log.find("managed reference m_Reference\nreferences m_References length -1\n"), std::string::npos) << log;
    // The references met put the registry after the fields, with the
    // collector off until the transfer ended.
    EXPECT_NE(log.find("Int32 m_Enum32 = 23\nregistry (collector off)\n"), std::string::npos) << log;
    EXPECT_FALSE(pelmar_gc_is_disabled());
}

TEST_F(ScriptSerializationTest, ExistingObjectsAndSameLengthArraysAreKept)
{
    Nesting* object = New<Nesting>("Nesting");
    Item* item = New<Item>("Item");
    pelmar_gc_wbarrier_set_field(&object->base.base.header, &object->m_Item, &item->header);
    RecordingTransfer first;
    first.m_ArrayLength = 3;
    TransferScriptingObject(first, reinterpret_cast<ScriptingObjectPtr>(object), Class("Nesting"));
    EXPECT_EQ(object->m_Item, item);
    EXPECT_EQ(item->m_Constructed, 0);  // updated in place, not replaced
    PelmarArray* ints = object->m_Ints.Get();
    PelmarArray* listItems = object->m_IntList.Get()->items;
    PelmarArray* items = object->m_Items.Get();
    Item* firstItem = object->m_Items[0];

    RecordingTransfer second;
    second.m_ArrayLength = 3;
    TransferScriptingObject(second, reinterpret_cast<ScriptingObjectPtr>(object), Class("Nesting"));
    EXPECT_EQ(object->m_Ints.Get(), ints);
    EXPECT_EQ(object->m_IntList.Get()->items, listItems);
    EXPECT_EQ(object->m_Items.Get(), items);
    EXPECT_EQ(object->m_Items[0], firstItem);
    EXPECT_EQ(firstItem->m_After, 2);

    // A different length gives a new array of exactly that length.
    RecordingTransfer third;
    third.m_ArrayLength = 1;
    TransferScriptingObject(third, reinterpret_cast<ScriptingObjectPtr>(object), Class("Nesting"));
    EXPECT_NE(object->m_Ints.Get(), ints);
    EXPECT_EQ(object->m_Ints.Length(), 1u);
    EXPECT_EQ(object->m_IntList.Count(), 1);
    EXPECT_EQ(pelmar_array_length(object->m_IntList.Get()->items), 1u);
}

TEST_F(ScriptSerializationTest, OwnAfterDeserializeRunsLastAfterNestedCallbacksAndTheRegistry)
{
    Receiver* object = New<Receiver>("Receiver");
    RecordingTransfer transfer;
    transfer.m_ArrayLength = 1;
    TransferScriptingObject(transfer, reinterpret_cast<ScriptingObjectPtr>(object), Class("Receiver"));
    EXPECT_EQ(Joined(transfer.m_Log),
              "invoke before\n"
              "Int32 m_Value = 1\n"
              "begin m_Child\n"
              "invoke before\n"
              "Int32 m_Value = 2\n"
              "invoke after\n"
              "end m_Child\n"
              "objects m_Children length -1\n"
              "element 0\n"
              "invoke before\n"
              "Int32 m_Value = 3\n"
              "invoke after\n"
              "managed reference m_Shared\n"
              "registry (collector off)\n"
              "invoke after\n");
    EXPECT_EQ(object->m_Before, 1);
    EXPECT_EQ(object->m_After, 1);
    EXPECT_EQ(object->m_ChildAfterSeenByParent, 1);
    EXPECT_EQ(object->m_Child->m_Before, 1);
    EXPECT_EQ(object->m_Children.Count(), 1);
    EXPECT_EQ(object->m_Children[0]->m_After, 1);

    // A kind whose policy skips a callback calls nothing.
    RecordingTransfer quiet;
    quiet.m_InvokeBefore = false;
    quiet.m_InvokeAfter = false;
    TransferScriptingObject(quiet, reinterpret_cast<ScriptingObjectPtr>(object), Class("Receiver"));
    EXPECT_EQ(object->m_Before, 1);
    EXPECT_EQ(object->m_After, 1);
    EXPECT_EQ(object->m_Child->m_After, 1);
}

TEST_F(ScriptSerializationTest, ACallbackExceptionIsLoggedAndTheTransferGoesOn)
{
    ThrowingReceiver* object = New<ThrowingReceiver>("ThrowingReceiver");
    RecordingTransfer transfer;
    TransferScriptingObject(transfer, reinterpret_cast<ScriptingObjectPtr>(object), Class("ThrowingReceiver"));
    EXPECT_EQ(object->m_Value, 1);
    EXPECT_EQ(CountLines(LogType_Error, "before serialize failed"), 1);
    EXPECT_EQ(CountLines(LogType_Error, "after deserialize failed"), 1);
}

TEST_F(ScriptSerializationTest, WithoutAnInstanceNestedCommandsRunAgainstNoData)
{
    RecordingTransfer transfer;
    transfer.m_InvokeBefore = false;
    transfer.m_InvokeAfter = false;
    TransferScriptingObject(transfer, nullptr, Class("Nesting"));
    const std::string log = Joined(transfer.m_Log);
    // Value-type nests get a box of their own; reference-type ones no data.
    EXPECT_NE(log.find("begin m_Middle\nbegin m_Inner\nInt32 m_A = 1\n"), std::string::npos) << log;
    EXPECT_NE(log.find("begin m_Item\nskip before\nInt32 m_Value = 6 (no data)\nskip after\nend m_Item\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Int32[] m_Ints length -1\n"), std::string::npos) << log;
}

TEST_F(ScriptSerializationTest, AClassWithoutFieldsRunsAnEmptyQueue)
{
    RecordingTransfer transfer;
    TransferScriptingObject(transfer, scripting_object_new(Class("Empty")), Class("Empty"));
    EXPECT_TRUE(transfer.m_Log.empty());
}

TEST_F(ScriptSerializationTest, AMissingQueueIsBuiltForTheCallAndAMissingKindIsReported)
{
    SerializationCache::FetchData(Class("Linked"));
    // Registered after the class's record was built: no cached queue.
    CreateAndAddScriptingTraitsToCache(kTransferTypeJSONRead, &InitializeRecordingTraits);
    RecordingTransfer json(TransferRequestSignature(kTransferTypeJSONRead, false));
    Linked* object = New<Linked>("Linked");
    TransferScriptingObject(json, reinterpret_cast<ScriptingObjectPtr>(object), Class("Linked"));
    EXPECT_EQ(object->m_Value, 1);

    RecordingTransfer unknown(TransferRequestSignature(kTransferTypeJSONWrite, false));
    TransferScriptingObject(unknown, reinterpret_cast<ScriptingObjectPtr>(object), Class("Linked"));
    EXPECT_TRUE(unknown.m_Log.empty());
    EXPECT_EQ(CountLines(LogType_Error, "No script serialization commands exist for transfer kind 8 (class 'Linked')"), 1);
}

TEST_F(ScriptSerializationTest, ASlotKeepsTheRecordUntilReset)
{
    SerializationCache::DataSlot slot;
    Linked* object = New<Linked>("Linked");
    RecordingTransfer first;
    TransferScriptingObject(first, reinterpret_cast<ScriptingObjectPtr>(object), Class("Linked"), &slot);
    ASSERT_NE(slot.data, nullptr);
    SerializationCache::Reset();
    // The slot's record was deleted: the next transfer fetches a new one.
    RecordingTransfer second;
    TransferScriptingObject(second, reinterpret_cast<ScriptingObjectPtr>(object), Class("Linked"), &slot);
    EXPECT_EQ(second.m_Log, first.m_Log);
    EXPECT_EQ(slot.data, SerializationCache::FetchData(Class("Linked")));
}
} // namespace TransferScriptingObjectTestsFile
