// Class tables to command queues: each test builds the queues of one test
// class through the cache and compares a readable dump of them.
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/Tests/SerializationTestFixture.h"

// Its own namespace: test files share translation units in unity builds.
namespace SerializationCommandQueueTestsFile
{

using namespace serializationtest;

namespace
{
// A signature pairs the transfer type with the references-only choice, and a queue is found by
// both. For remapping, ForRemapPPtr derives that choice from the flags: 0 gives references only,
// the serialized-file flag gives the full queue.
const TransferRequestSignature kRead(kTransferTypeStreamedBinaryRead, false);
const TransferRequestSignature kRemapReferencesOnly = TransferRequestSignature::ForRemapPPtr(0);
const TransferRequestSignature kRemapAll = TransferRequestSignature::ForRemapPPtr(kTransferSerializedFile);

// Indented by two spaces because it is used one level down, under a field that holds an Item. Its
// three commands, callbacks included, are the nested=3 seen on such fields.
const char kItemQueue[] =
    "  before Item::OnBeforeSerialize invoke\n"
    "  Item.m_Value Int32\n"
    "  after Item::OnAfterDeserialize invoke\n";
// The nested count covers the whole subtree, not just the direct fields. Here it is 6: the m_Inner
// command, its two fields, the two fixed buffers and m_C. A parent that holds a Middle therefore
// reads nested=6.
const char kMiddleQueue[] =
    "  Middle.m_Inner object nested=2\n"
    "    Inner.m_A Int32\n"
    "    Inner.m_B Single\n"
    "  Middle.m_Buffer fixed Int32 flags=0x8000000\n"
    "  Middle.m_Bytes fixed UInt8 flags=0x8000000\n"
    "  Middle.m_C Int32\n";
} // namespace

// The dump is compared as one string, so the order of the commands, their types and their flags
// are checked together. A missing row and an unexpected one both fail.
TEST_F(ScriptSerializationTest, EveryRowOfTheFieldTableServesItsClass)
{
    EXPECT_EQ(Dump("AllRows"),
              "AllRows.m_Int Int32\n"
              "AllRows.m_Bool UInt8 flags=0x100\n"
              "AllRows.m_Float Single\n"
              "AllRows.m_String String\n"
              "AllRows.m_Vector3 Vector3f\n"
              "AllRows.m_Vector3Int Int3\n"
              "AllRows.m_Vector2 Vector2f\n"
              "AllRows.m_Vector2Int Int2\n"
              "AllRows.m_Quaternion Quaternionf\n"
              "AllRows.m_Color ColorRGBAf\n"
              "AllRows.m_Bounds AABB\n"
              "AllRows.m_BoundsInt BoundsInt\n"
              "AllRows.m_Byte UInt8\n"
              "AllRows.m_Short Int16\n"
              "AllRows.m_Long Int64\n"
              "AllRows.m_Char UInt16 flags=0x2000000\n"
              "AllRows.m_Vector4 Vector4f\n"
              "AllRows.m_Rect Rectf\n"
              "AllRows.m_RectInt RectInt\n"
              "AllRows.m_Matrix Matrix4x4f\n"
              "AllRows.m_Color32 ColorRGBA32\n"
              "AllRows.m_Layers BitField\n"
              "AllRows.m_Property PropertyName\n"
              "AllRows.m_Harmonics SphericalHarmonicsL2\n"
              "AllRows.m_Curve AnimationCurve\n"
              "AllRows.m_Gradient Gradient\n"
              "AllRows.m_Offset RectOffset\n"
              "AllRows.m_SByte SInt8\n"
              "AllRows.m_UShort UInt16\n"
              "AllRows.m_UInt UInt32\n"
              "AllRows.m_ULong UInt64\n"
              "AllRows.m_Double Double\n"
              "AllRows.m_Style GUIStyle\n");
    // Only the GUI style row can hold engine-object references.
    EXPECT_EQ(Dump("AllRows", kRemapReferencesOnly), "AllRows.m_Style GUIStyle\n");
    // The class has no callbacks, the one thing in which full remapping differs from reading here,
    // so the two dumps must be equal.
    EXPECT_EQ(Dump("AllRows", kRemapAll), Dump("AllRows"));
}

// Rejected fields are tested by their absence from the exact dump. The two self-typed fields form
// a pair: m_Self stays because an engine object is stored as a reference and needs no nesting,
// while the one in Linked would nest without end and is dropped.
TEST_F(ScriptSerializationTest, FieldRulesAdmitPublicAndMarkedFieldsOnly)
{
    // Private without SerializeField, read-only, not-serialized, static, a
    // dictionary, a delegate and a dotted name are never serialized, even
    // when marked. A field of the class's own type is kept only because the
    // class is an engine object (then it is a reference).
    EXPECT_EQ(Dump("FieldRules"),
              "FieldRules.m_Public Int32\n"
              "FieldRules.m_PrivateKept Int32\n"
              "FieldRules.m_Self engine object\n"
              "FieldRules.m_Kept object nested=3\n" +
                  std::string(kItemQueue));
    // A plain class's field of its own type is skipped.
    EXPECT_EQ(Dump("Linked"), "Linked.m_Value Int32\n");
    // Every field of a class marked SerializePrivateVariables that passes the
    // other rules.
    EXPECT_EQ(Dump("PrivateVariables"),
              "PrivateVariables.m_Hidden Int32\n"
              "PrivateVariables.m_AlsoHidden Int32\n");
}

TEST_F(ScriptSerializationTest, BaseClassFieldsComeFirstAndEngineBasesAreNotWalked)
{
    // Each row is prefixed with the class that declares the field, so the inherited m_BaseField
    // appears under BaseBehaviour even in the queue of the derived class.
    EXPECT_EQ(Dump("DerivedBehaviour"),
              "BaseBehaviour.m_BaseField Int32\n"
              "DerivedBehaviour.m_DerivedField Int32\n");
    // The engine base's own private field is never reached.
    EXPECT_EQ(Dump("BaseBehaviour"), "BaseBehaviour.m_BaseField Int32\n");
}

// Objects are flattened: a field's nested commands follow it directly, and its count says how many
// belong to it. For a collection they describe one element, whatever the number of elements.
// Managed references and engine objects carry no nested commands. A record has six built-in queues
// and each build meets the 64-bit enum, which gives the six errors.
TEST_F(ScriptSerializationTest, NestedObjectsCollectionsAndReferences)
{
    EXPECT_EQ(Dump("Nesting"),
              "Nesting.m_Middle object nested=6\n" + std::string(kMiddleQueue) +
                  "Nesting.m_Item object nested=3\n" + kItemQueue +
                  "Nesting.m_Ints collection element=Int32[]\n"
                  "Nesting.m_IntList collection element=Int32[]\n"
                  "Nesting.m_Items collection element=objects nested=3\n" + kItemQueue +
                  "Nesting.m_Inners collection element=objects nested=2\n"
                  "  Inner.m_A Int32\n"
                  "  Inner.m_B Single\n"
                  "Nesting.m_Middles collection element=objects nested=6\n" + kMiddleQueue +
                  "Nesting.m_Target engine object\n"
                  "Nesting.m_Targets collection element=engine objects\n"
                  "Nesting.m_Reference reference managed\n"
                  "Nesting.m_References collection element=references managed\n"
                  "Nesting.m_Enum32 Int32\n");
    // The 64-bit enum is skipped with an error, once per queue built.
    EXPECT_EQ(CountLines(LogType_Error, "Unsupported enum type 'Enum64' used for field 'm_Enum64' in class 'Nesting'"), 6);
}

// The two remapping queues are cut down differently. References-only drops m_Value and keeps both
// Item callbacks, so nested falls from 3 to 2. A Middle has neither references nor callbacks, so
// nothing is left in it and the field that holds it goes as well.
TEST_F(ScriptSerializationTest, ReferenceRemappingQueuesKeepWhatCanHoldReferences)
{
    // Value fields, fixed buffers and nested objects left without commands
    // disappear; the nested Item stays for its callbacks, and only the full
    // remapping leaves out the after-deserialize callback.
    const std::string itemCallbacks =
        "  before Item::OnBeforeSerialize invoke\n"
        "  after Item::OnAfterDeserialize invoke\n";
    EXPECT_EQ(Dump("Nesting", kRemapReferencesOnly),
              "Nesting.m_Item object nested=2\n" + itemCallbacks +
                  "Nesting.m_Items collection element=objects nested=2\n" + itemCallbacks +
                  "Nesting.m_Target engine object\n"
                  "Nesting.m_Targets collection element=engine objects\n"
                  "Nesting.m_Reference reference managed\n"
                  "Nesting.m_References collection element=references managed\n");
    // Also two commands, but not the same two as above: here m_Value stays and the
    // after-deserialize callback is missing.
    const std::string itemWithoutAfter =
        "  before Item::OnBeforeSerialize invoke\n"
        "  Item.m_Value Int32\n";
    const std::string all = Dump("Nesting", kRemapAll);
    // The search text runs on into the following m_Ints row on purpose: with nothing between them,
    // the nested Item is known to end after m_Value. The dump is printed if the search fails.
    EXPECT_NE(all.find("Nesting.m_Item object nested=2\n" + itemWithoutAfter + "Nesting.m_Ints"), std::string::npos) << all;
    EXPECT_EQ(all.find("after "), std::string::npos) << all;
}

TEST_F(ScriptSerializationTest, CallbackCommandsOpenAndCloseEveryQueueButFullRemapping)
{
    // The part common to the four signatures below, without the callbacks of Receiver itself.
    // Those of the nested Item are already inside kItemQueue.
    const std::string body =
        "Receiver.m_Value Int32\n"
        "Receiver.m_Child object nested=3\n" + std::string(kItemQueue) +
        "Receiver.m_Children collection element=objects nested=3\n" + kItemQueue +
        "Receiver.m_Shared reference managed\n";
    const std::string before = "before Receiver::OnBeforeSerialize invoke\n";
    const std::string after = "after Receiver::OnAfterDeserialize invoke\n";
    // Reading, writing, safe reading and type tree generation must give identical queues. Whether
    // a callback in the queue is really invoked is decided later, by the policy of the transfer
    // kind.
    for (TransferRequestSignature signature : {kRead, TransferRequestSignature(kTransferTypeStreamedBinaryWrite, false),
                                              TransferRequestSignature(kTransferTypeSafeBinaryRead, false),
                                              TransferRequestSignature(kTransferTypeGenerateTypeTree, false)})
        EXPECT_EQ(Dump("Receiver", signature), before + body + after) << int(signature.transferType);
    // The commands are checked directly here. The queue still opens with the before-serialize
    // callback, but it ends in an ordinary field transfer, since full remapping has no closing
    // callback.
    SerializationCache::Data* data = SerializationCache::FetchData(Class("Receiver"));
    const dynamic_array<SerializationCommand>* all = SerializationCache::FetchCommands(data, kRemapAll);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->back().commandType, kTransferField);
    EXPECT_EQ(all->front().commandType, kInvokeBeforeSerialize);
}

TEST_F(ScriptSerializationTest, DepthLimitCutsACycleAtLevelEightWithOneWarning)
{
    // Levels 0 to 7 keep their class fields; at 8 the class field is cut
    // and the struct beside it is still kept.
    std::string expected = "CycleRoot.m_Start object nested=23\n";
    // Counted from the innermost level outwards. Level 7 holds the struct and its two fields: 3.
    // Level 6 adds the m_B command and an integer: 3 + 1 + 1 = 5. Level 5 adds the m_A command and
    // a struct of three: 5 + 1 + 3 = 9. The two steps alternate up to 21, and m_Start has 21 + 1 +
    // 1 = 23.
    const int nested[] = {21, 17, 15, 11, 9, 5, 3};
    for (int level = 1; level <= 7; ++level)
        expected += std::string(2 * level, ' ') + (level % 2 ? "CycleA.m_B" : "CycleB.m_A") + " object nested=" +
                    std::to_string(nested[level - 1]) + "\n";
    // The class field comes first in both cycle classes, so the remaining fields appear while the
    // recursion unwinds, deepest level first. Even levels lie in CycleB and odd ones in CycleA.
    // Level 8 has a struct row but no m_A row, because that is where the cycle is cut.
    for (int level = 8; level >= 1; --level)
    {
        const std::string indent(2 * level, ' ');
        if (level % 2 == 0)
            expected += indent + "CycleB.m_Struct object nested=2\n" + indent + "  Inner.m_A Int32\n" + indent + "  Inner.m_B Single\n";
        else
            expected += indent + "CycleA.m_A Int32\n";
    }
    EXPECT_EQ(Dump("CycleRoot"), expected);

    // The record has six built-in queues, but one warning is expected: the code that adds queues
    // receives depthLimitReported by reference, so a report made for one queue is known to the
    // next.
    ASSERT_EQ(CountLines(LogType_Warning, "Serialization depth limit"), 1);
    const std::string& warning = Lines()[0].text;
    // The limit of 7 is the last level kept; the field named is the one at level 8. The hierarchy
    // is listed from that field back to the class being built, at level 0.
    EXPECT_NE(warning.find("Serialization depth limit 7 exceeded at 'Tavrin.Tests::CycleB.m_A'. There may be an object composition cycle in "
                           "one or more of your serialized classes.\n\nSerialization hierarchy:\n"
                           "8: Tavrin.Tests::CycleB.m_A\n7: Tavrin.Tests::CycleA.m_B\n6: Tavrin.Tests::CycleB.m_A\n"
                           "5: Tavrin.Tests::CycleA.m_B\n4: Tavrin.Tests::CycleB.m_A\n3: Tavrin.Tests::CycleA.m_B\n"
                           "2: Tavrin.Tests::CycleB.m_A\n1: Tavrin.Tests::CycleA.m_B\n0: Tavrin.Tests::CycleRoot.m_Start\n"),
              std::string::npos)
        << warning;
    // A class built later warns again, once.
    SerializationCache::FetchData(Class("CycleA"));
    // The count is cumulative, so 2 means exactly one new warning for CycleA, whose record is
    // built here for the first time.
    EXPECT_EQ(CountLines(LogType_Warning, "Serialization depth limit"), 2);
}

TEST_F(ScriptSerializationTest, ClassesOfAssembliesTheManagerDidNotLoadAreNotNested)
{
    SerializationScriptingServices services;
    // Answering false for every image makes the class fields fail the test for nesting: m_Middle,
    // m_Item, m_Items, m_Inners and m_Middles disappear. Primitive collections, references, engine
    // objects and the enum do not depend on it.
    services.isLoadedScriptAssembly = [](ScriptingImagePtr) { return false; };
    // Set before the class is fetched, because the answer is used while the queues are built and a
    // cached record is returned as it stands.
    SetSerializationScriptingServices(services);
    EXPECT_EQ(Dump("Nesting"),
              "Nesting.m_Ints collection element=Int32[]\n"
              "Nesting.m_IntList collection element=Int32[]\n"
              "Nesting.m_Target engine object\n"
              "Nesting.m_Targets collection element=engine objects\n"
              "Nesting.m_Reference reference managed\n"
              "Nesting.m_References collection element=references managed\n"
              "Nesting.m_Enum32 Int32\n");
}

TEST_F(ScriptSerializationTest, DataHoldsTheBuiltInQueuesInOrderAndFetchCommandsMatchesBothBytes)
{
    EXPECT_EQ(SerializationCache::FetchData(nullptr), nullptr);
    SerializationCache::Data* data = SerializationCache::FetchData(Class("Item"));
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->count, 6u);
    // The positions are part of the check. Index 3 is the references-only remapping and index 4
    // the full one: the same type, told apart by the second value.
    const TransferRequestSignature expected[] = {kRead, {3, false}, {6, false}, {7, true}, {7, false}, {5, false}};
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(data->signatures[i] == expected[i]) << i;
    // The address is compared, not the contents: the caller gets the queue inside the record and
    // no copy, so it must not be used after the record is deleted.
    EXPECT_EQ(SerializationCache::FetchCommands(data, kRemapReferencesOnly), &data->commands[3]);
    // Both parts of the signature have to match. A known type with the other references-only value
    // gives null and does not fall back to the queue that exists.
    EXPECT_EQ(SerializationCache::FetchCommands(data, TransferRequestSignature(kTransferTypeStreamedBinaryRead, true)), nullptr);
    EXPECT_EQ(SerializationCache::FetchCommands(data, TransferRequestSignature(kTransferTypeJSONRead, false)), nullptr);
    EXPECT_EQ(SerializationCache::FetchCommands(nullptr, kRead), nullptr);
    // Fetching again finds the same record.
    EXPECT_EQ(SerializationCache::FetchData(Class("Item")), data);
    EXPECT_EQ(SerializationCache::GetCachedClassCount(), 1u);
}

namespace
{
// Counts runs of the builder below. It is global because a builder is registered as a plain
// function, so the test sets it to 0 before use.
int g_BuilderCalls = 0;
void AddJsonLikeQueues(ScriptingClassPtr klass, SerializationCache::Data& data, bool& depthLimitReported)
{
    ++g_BuilderCalls;
    // Borrows the traits of the streamed read, so the two queues stored under JSON signatures come
    // out equal to the read queue. The test relies on that when it compares the dumps.
    TransferFunctionScriptingTraits* traits = GetScriptingTraitsForTransferType(kTransferTypeStreamedBinaryRead);
    SerializationCache::WriteQueueForTransferSignatureIntoCache(*traits, TransferRequestSignature(kTransferTypeJSONRead, false), klass, data,
                                                                depthLimitReported);
    SerializationCache::WriteQueueForTransferSignatureIntoCache(*traits, TransferRequestSignature(kTransferTypeJSONWrite, false), klass, data,
                                                                depthLimitReported);
}
void OverfillQueues(ScriptingClassPtr klass, SerializationCache::Data& data, bool& depthLimitReported)
{
    TransferFunctionScriptingTraits* traits = GetScriptingTraitsForTransferType(kTransferTypeStreamedBinaryRead);
    // Four more signatures, with types 20 to 23, to ask for more room than a record has left.
    for (int i = 0; i < 4; ++i)
        SerializationCache::WriteQueueForTransferSignatureIntoCache(*traits, TransferRequestSignature(uint8_t(20 + i), false), klass, data,
                                                                    depthLimitReported);
}
} // namespace

TEST_F(ScriptSerializationTest, RegisteredBuildersAddQueuesAndAFullRecordRefusesMore)
{
    g_BuilderCalls = 0;
    // Must come before the fetch: builders run while a record is being built, and a class already
    // cached would not get the extra queues.
    SerializationCache::RegisterBuilder(&AddJsonLikeQueues);
    SerializationCache::Data* data = SerializationCache::FetchData(Class("Item"));
    EXPECT_EQ(g_BuilderCalls, 1);
    // Six built-in queues and the two of the builder.
    ASSERT_EQ(data->count, 8u);
    EXPECT_TRUE(data->signatures[6] == TransferRequestSignature(kTransferTypeJSONRead, false));
    EXPECT_EQ(Dump("Item", TransferRequestSignature(kTransferTypeJSONWrite, false)), Dump("Item"));

    // Four more queues meet two free slots: whichever builder runs second
    // has queues refused, two in all.
    SerializationCache::RegisterBuilder(&OverfillQueues);
    // Twelve queues are asked for, 6 + 2 + 4, and ten fit. The two refused ones are logged as
    // errors, and the record is still returned and usable.
    SerializationCache::Data* full = SerializationCache::FetchData(Class("Linked"));
    // Registration is shared by the whole process, so both builders are removed before the test
    // ends; otherwise later tests would find extra queues in their records.
    SerializationCache::UnregisterBuilder(&OverfillQueues);
    SerializationCache::UnregisterBuilder(&AddJsonLikeQueues);
    EXPECT_EQ(full->count, uint32_t(SerializationCache::kMaxQueues));
    EXPECT_EQ(CountLines(LogType_Error, "The serialization cache of class 'Linked' is full"), 2);

    // Unregistered builders no longer run.
    SerializationCache::FetchData(Class("Empty"));
    // One run for Item and one for Linked. The dumps of Item found the cached record and did not
    // run the builder again.
    EXPECT_EQ(g_BuilderCalls, 2);
}

TEST_F(ScriptSerializationTest, ResetDeletesEveryRecordAndInvalidatesSlots)
{
    SerializationCache::DataSlot slot;
    // The first fetch through an empty slot does the lookup, builds the record and remembers it in
    // the slot together with the current generation.
    SerializationCache::Data* first = SerializationCache::FetchData(Class("Item"), slot);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(slot.data, first);
    // While current, the slot answers without a lookup.
    EXPECT_EQ(SerializationCache::FetchData(Class("Linked"), slot), first);
    // Without a slot the class is really looked up. This fetch is what adds the second record.
    SerializationCache::FetchData(Class("Linked"));
    EXPECT_EQ(SerializationCache::GetCachedClassCount(), 2u);

    // Kept for comparison because the pointer would not do: Reset deletes the first record, and a
    // new one may be placed at the same address.
    const uint32_t generation = slot.generation;
    SerializationCache::Reset();
    EXPECT_EQ(SerializationCache::GetCachedClassCount(), 0u);
    // The slot still holds the deleted record, but its generation is out of date, so the fetch
    // looks the class up again, builds a new record and refreshes the slot.
    SerializationCache::Data* second = SerializationCache::FetchData(Class("Item"), slot);
    EXPECT_NE(slot.generation, generation);
    EXPECT_EQ(second, SerializationCache::FetchData(Class("Item")));
    EXPECT_EQ(SerializationCache::GetCachedClassCount(), 1u);
}
} // namespace SerializationCommandQueueTestsFile
