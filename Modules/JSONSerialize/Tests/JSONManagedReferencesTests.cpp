// Managed references through the JSON utility: {"id": n} fields, the
// "references" block after the fields, shared objects and cycles brought
// back as one object, and texts that lie about ids, entries and types.
#include "Modules/JSONSerialize/Public/JSONUtility.h"
#include "Modules/JSONSerialize/Scripting/JSONScriptingCommands.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/ScriptingClassConverter.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/Tests/SerializationTestFixture.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/TestSupport/RunawayGuard.h"

#include <cstdio>
#include <string>

// Its own namespace: test files share translation units in unity builds.
namespace JSONManagedReferencesTestsFile
{

using namespace serializationtest;

namespace
{
class JSONManagedReferencesTest : public ScriptSerializationTest
{
protected:
    void SetUp() override
    {
        ScriptSerializationTest::SetUp();
        CreateJSONTransferFunctionScriptingTraits();
        InternalInitializeModule_JSONSerialize();
        SerializationCache::Reset();
    }
    void TearDown() override
    {
        InternalCleanupModule_JSONSerialize();
        ScriptSerializationTest::TearDown();
    }

    RefNode* Node(int32_t value) const { return NewRefNode(value); }
    static PelmarObject* O(RefNode* node) { return reinterpret_cast<PelmarObject*>(node); }
    static RefNode* R(PelmarObject* object) { return reinterpret_cast<RefNode*>(object); }
    static PelmarObject* At(pelmar::ArrayRef<PelmarObject*> array, int index) { return array[size_t(index)]; }

    std::string ToJson(RefNode* node)
    {
        core::string text = ToJsonInternal(reinterpret_cast<ScriptingObjectPtr>(node), false);
        return std::string(text.c_str(), text.size());
    }
    // Reads text over into (a new node when null); the error, empty when none.
    RefNode* FromJson(const std::string& text, RefNode* into = nullptr, std::string* error = nullptr)
    {
        RefNode* node = into != nullptr ? into : Node(0);
        ScriptingExceptionPtr exception;
        FromJsonInternal(core::string(text.c_str(), text.size()), reinterpret_cast<ScriptingObjectPtr>(node), nullptr, &exception);
        if (error != nullptr)
            *error = exception.object != nullptr ? "exception" : "";
        return node;
    }

    // The stored type of a class of the test assembly, or of nothing.
    std::string Type(const std::string& className) const
    {
        core::string klass, nameSpace, assembly;
        if (!className.empty())
            ScriptingClassConverter::ToFullFQN(Class(className.c_str()), klass, nameSpace, assembly);
        return TypeOf(klass.c_str(), nameSpace.c_str(), assembly.c_str());
    }
    static std::string TypeOf(const std::string& klass, const std::string& nameSpace, const std::string& assembly)
    {
        return "{\"class\":\"" + klass + "\",\"ns\":\"" + nameSpace + "\",\"asm\":\"" + assembly + "\"}";
    }
    static std::string End() { return TypeOf("Terminus", "ZeltoEngine.DMAT", "FAKE_ASM"); }
    static std::string Entry(const std::string& name, const std::string& type, const std::string& data = "{}")
    {
        return "\"" + name + "\":{\"type\":" + type + ",\"data\":" + data + "}";
    }
    // The JSON of a RefNode's own fields whose two references have the id
    // given (-1: none recorded).
    static std::string Fields(int value, int nullId = -1)
    {
        const std::string id = "{\"id\":" + std::to_string(nullId) + "}";
        return "{\"m_Value\":" + std::to_string(value) + ",\"m_Next\":" + id + ",\"m_Others\":[],\"m_Typed\":" + id + "}";
    }
};
} // namespace

TEST_F(JSONManagedReferencesTest, ANullReferenceWritesOneNullEntryAndTheEndEntry)
{
    RefNode* root = Node(5);
    const std::string expected = "{\"m_Value\":5,\"m_Next\":{\"id\":0},\"m_Others\":[],\"m_Typed\":{\"id\":0},\"references\":{\"version\":1," +
                                 Entry("00000000", Type("")) + "," + Entry("00000001", End()) + "}}";
    EXPECT_EQ(ToJson(root), expected);
    RefNode* back = FromJson(expected);
    EXPECT_EQ(back->m_Value, 5);
    EXPECT_EQ(back->m_Next, nullptr);
    EXPECT_EQ(CountLines(LogType_Error), 0);
    // A class without managed references writes no block.
    Linked* linked = New<Linked>("Linked");
    core::string text = ToJsonInternal(reinterpret_cast<ScriptingObjectPtr>(linked), false);
    EXPECT_EQ(std::string(text.c_str()).find("references"), std::string::npos);
}

TEST_F(JSONManagedReferencesTest, SharedObjectsAreWrittenOnceAndReadAsOne)
{
    RefNode* root = Node(1);
    RefNode* a = Node(2);
    RefNode* b = Node(3);
    root->m_Next = O(a);
    root->m_Others = pelmar::ArrayRef<PelmarObject*>(NewObjectArray(3));
    root->m_Others.Set(0, O(a));
    root->m_Others.Set(2, O(b));
    const std::string text = ToJson(root);
    // Ids in order of first registration: a 0, null 1, b 2; each object once.
    const std::string expected = "{\"m_Value\":1,\"m_Next\":{\"id\":0},\"m_Others\":[{\"id\":0},{\"id\":1},{\"id\":2}],\"m_Typed\":{\"id\":1},"
                                 "\"references\":{\"version\":1," +
                                 Entry("00000000", Type("RefNode"), Fields(2, 1)) + "," + Entry("00000001", Type("")) + "," +
                                 Entry("00000002", Type("RefNode"), Fields(3, 1)) + "," + Entry("00000003", End()) + "}}";
    EXPECT_EQ(text, expected);

    RefNode* copy = FromJson(text);
    ASSERT_NE(copy->m_Next, nullptr);
    EXPECT_NE(copy->m_Next, O(a));
    EXPECT_EQ(R(copy->m_Next)->m_Value, 2);
    ASSERT_EQ(copy->m_Others.Length(), 3u);
    EXPECT_EQ(At(copy->m_Others, 0), copy->m_Next);
    EXPECT_EQ(At(copy->m_Others, 1), nullptr);
    ASSERT_NE(At(copy->m_Others, 2), nullptr);
    EXPECT_EQ(R(At(copy->m_Others, 2))->m_Value, 3);
    EXPECT_EQ(copy->m_Typed, nullptr);
    EXPECT_EQ(CountLines(LogType_Error), 0);
    EXPECT_FALSE(pelmar_gc_is_disabled());
}

TEST_F(JSONManagedReferencesTest, SelfAndMutualCyclesRoundTrip)
{
    // Without de-duplication a cycle is written without end.
    ScopedRunawayGuard guard("a JSON round trip of a reference graph with cycles", size_t(256) << 20, std::chrono::seconds(60));
    RefNode* copy = FromJson(ToJson(NewCyclicRefGraph()));
    RefNode* selfCopy = R(copy->m_Next);
    ASSERT_NE(selfCopy, nullptr);
    EXPECT_EQ(selfCopy->m_Value, 2);
    EXPECT_EQ(selfCopy->m_Next, copy->m_Next);
    ASSERT_EQ(copy->m_Others.Length(), 3u);
    EXPECT_EQ(At(copy->m_Others, 2), copy->m_Next);
    RefNode* bCopy = R(At(copy->m_Others, 0));
    ASSERT_NE(bCopy, nullptr);
    RefNode* cCopy = R(bCopy->m_Next);
    ASSERT_NE(cCopy, nullptr);
    EXPECT_EQ(bCopy->m_Value, 3);
    EXPECT_EQ(cCopy->m_Value, 4);
    EXPECT_EQ(R(cCopy->m_Next), bCopy);
}

TEST_F(JSONManagedReferencesTest, EntryNamesAreEightUpperCaseHexadecimalDigits)
{
    RefNode* root = Node(0);
    constexpr int kCount = 17;
    root->m_Others = pelmar::ArrayRef<PelmarObject*>(NewObjectArray(kCount));
    for (int i = 0; i < kCount; ++i)
        root->m_Others.Set(size_t(i), O(Node(100 + i)));
    const std::string text = ToJson(root);
    for (const char* name : {"\"00000009\":", "\"0000000A\":", "\"0000000F\":", "\"00000010\":"})
        EXPECT_NE(text.find(name), std::string::npos) << name;
    EXPECT_EQ(text.find("\"0000000a\""), std::string::npos);
    // The null m_Next took id 0, the nodes 1 to 17: the end entry is 00000012.
    EXPECT_NE(text.find(Entry("00000012", End())), std::string::npos);
    RefNode* copy = FromJson(text);
    ASSERT_EQ(copy->m_Others.Length(), size_t(kCount));
    for (int i = 0; i < kCount; ++i)
    {
        ASSERT_NE(At(copy->m_Others, i), nullptr) << i;
        EXPECT_EQ(R(At(copy->m_Others, i))->m_Value, 100 + i);
    }
}

// Entries are found by their names wherever they stand in the block: a
// text whose entries come last first reads as the writer's own order does.
// Of two members with one entry name the first is read, and a warning names
// the entry.
TEST_F(JSONManagedReferencesTest, EntriesAreFoundInAnyOrderAndTheFirstOfARepeatedNameWins)
{
    constexpr int kCount = 300;
    std::string others;
    std::string entries;
    for (int i = kCount - 1; i >= 0; --i)
    {
        char name[9];
        std::snprintf(name, sizeof name, "%08X", unsigned(i));
        entries += Entry(name, Type("RefNode"), Fields(1000 + i, kCount)) + ",";
    }
    for (int i = 0; i < kCount; ++i)
        others += std::string(i ? "," : "") + "{\"id\":" + std::to_string(i) + "}";
    char end[9];
    std::snprintf(end, sizeof end, "%08X", unsigned(kCount + 1));
    const std::string text = "{\"m_Value\":3,\"m_Next\":{\"id\":" + std::to_string(kCount) + "},\"m_Others\":[" + others +
                             "],\"references\":{\"version\":1," + entries +
                             // The null entry, a second member of the name
                             // 00000005 (never read) and the end entry.
                             Entry(end, End()) + "," + Entry("00000005", Type("RefNode"), Fields(-5)) + "," +
                             Entry([&] { char n[9]; std::snprintf(n, sizeof n, "%08X", unsigned(kCount)); return std::string(n); }(), Type("")) +
                             "}}";
    RefNode* copy = FromJson(text);
    EXPECT_EQ(copy->m_Value, 3);
    EXPECT_EQ(copy->m_Next, nullptr);
    ASSERT_EQ(copy->m_Others.Length(), size_t(kCount));
    for (int i = 0; i < kCount; ++i)
    {
        ASSERT_NE(At(copy->m_Others, i), nullptr) << i;
        EXPECT_EQ(R(At(copy->m_Others, i))->m_Value, 1000 + i) << i;
    }
    EXPECT_EQ(CountLines(LogType_Warning, "entry 00000005 more than once"), 1);
    EXPECT_EQ(CountLines(LogType_Error), 0);
    EXPECT_FALSE(pelmar_gc_is_disabled());
}

TEST_F(JSONManagedReferencesTest, AClassThatNoLongerExistsLeavesEveryReferenceUnchanged)
{
    RefNode* before = Node(99);
    RefNode* into = Node(0);
    into->m_Next = O(before);
    core::string klass, nameSpace, assembly;
    ScriptingClassConverter::ToFullFQN(Class("RefNode"), klass, nameSpace, assembly);
    const std::string text = "{\"m_Value\":7,\"m_Next\":{\"id\":1},\"m_Others\":[{\"id\":0}],\"references\":{\"version\":1," +
                             Entry("00000000", Type("RefNode"), Fields(5)) + "," +
                             Entry("00000001", TypeOf("Vanished", nameSpace.c_str(), assembly.c_str())) + "," + Entry("00000002", End()) + "}}";
    FromJson(text, into);
    EXPECT_EQ(into->m_Value, 7);
    EXPECT_EQ(into->m_Next, O(before));
    // The collection was resized to its one element, which stays null.
    ASSERT_EQ(into->m_Others.Length(), 1u);
    EXPECT_EQ(At(into->m_Others, 0), nullptr);
    EXPECT_FALSE(pelmar_gc_is_disabled());
}

// Texts no writer makes: each must read without a crash, a table grown to
// an id the text names, or a loop past the members the text has.
TEST_F(JSONManagedReferencesTest, HostileTextsReadSafely)
{
    enum Next { kKept, kNull, kFilled };
    const std::string node5 = Entry("00000000", Type("RefNode"), Fields(5));
    const std::string head = "{\"m_Next\":{\"id\":0},\"references\":{\"version\":1,";
    struct Case
    {
        const char* name;
        std::string text;
        Next next;
    };
    const Case cases[] = {
        {"round trip", head + node5 + "," + Entry("00000001", End()) + "}}", kFilled},
        // An id far beyond the entries: null, and no table of that size.
        {"huge id", "{\"m_Next\":{\"id\":2147483647},\"references\":{\"version\":1," + node5 + "," + Entry("00000001", End()) + "}}", kNull},
        {"id beyond int", "{\"m_Next\":{\"id\":30000000000},\"references\":{" + node5 + "}}", kNull},
        // -1, another negative id, or no id record nothing.
        {"id -1", "{\"m_Next\":{\"id\":-1},\"references\":{" + node5 + "}}", kKept},
        {"negative id", "{\"m_Next\":{\"id\":-7},\"references\":{" + node5 + "}}", kKept},
        {"no id", "{\"m_Next\":{},\"references\":{" + node5 + "}}", kKept},
        {"id not a number", "{\"m_Next\":{\"id\":\"zero\"},\"references\":{" + node5 + "}}", kFilled},
        // The block ends at the first missing name, with or without an end.
        {"no end entry", head + node5 + "}}", kFilled},
        {"gap before the entry", head + Entry("00000001", Type("RefNode"), Fields(5)) + "}}", kNull},
        {"lower-case name", "{\"m_Next\":{\"id\":10},\"references\":{" + Entry("0000000a", Type("RefNode"), Fields(5)) + "}}", kNull},
        {"only a version", head + "\"version\":1}}", kNull},
        {"block not an object", "{\"m_Next\":{\"id\":0},\"references\":5}", kNull},
        {"no block", "{\"m_Next\":{\"id\":0}}", kKept},
        // An entry without "data", or a null entry, gives null.
        {"no data", head + "\"00000000\":{\"type\":" + Type("RefNode") + "}}}", kNull},
        {"null entry", head + Entry("00000000", Type("")) + "}}", kNull},
        {"entry not an object", head + "\"00000000\":7}}", kNull},
        // A class that cannot be a referenced object gives null.
        {"value type entry", head + Entry("00000000", Type("Inner"), "{\"m_A\":1}") + "}}", kNull},
        // A stored assembly is a name, never a path: such a name resolves
        // to no class, and the block stops.
        {"assembly path", head + Entry("00000000", TypeOf("RefNode", kNamespace, std::string("../") + kAssemblyFileName), Fields(5)) + "}}",
         kKept},
        // A stored name no class answers to stops the block.
        {"unknown class", head + Entry("00000000", TypeOf("Vanished", kNamespace, kAssemblyFileName)) + "}}", kKept},
        {"class not a text", head + Entry("00000000", "{\"class\":5}") + "}}", kKept},
        // The end entry first: nothing stored, the id gets null.
        {"end first", head + Entry("00000000", End()) + "," + Entry("00000001", Type("RefNode"), Fields(5)) + "}}", kNull},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RefNode* kept = Node(42);
        RefNode* node = Node(1);
        node->m_Next = O(kept);
        std::string error;
        FromJson(c.text, node, &error);
        EXPECT_EQ(error, "");
        EXPECT_EQ(node->m_Typed, nullptr);
        switch (c.next)
        {
        case kKept: EXPECT_EQ(node->m_Next, O(kept)); break;
        case kNull: EXPECT_EQ(node->m_Next, nullptr); break;
        case kFilled:
            ASSERT_NE(node->m_Next, nullptr);
            ASSERT_NE(node->m_Next, O(kept));
            EXPECT_EQ(R(node->m_Next)->m_Value, 5);
            break;
        }
        EXPECT_FALSE(pelmar_gc_is_disabled());
    }
}

TEST_F(JSONManagedReferencesTest, AnObjectOfAnotherClassThanTheFieldIsNotStored)
{
    // m_Typed is declared as an Item: a RefNode entry must not land there.
    const std::string text = "{\"m_Typed\":{\"id\":0},\"m_Others\":[{\"id\":0}],\"references\":{" + Entry("00000000", Type("RefNode"), Fields(5)) +
                             "}}";
    RefNode* node = FromJson(text);
    EXPECT_EQ(node->m_Typed, nullptr);
    ASSERT_EQ(node->m_Others.Length(), 1u);
    ASSERT_NE(At(node->m_Others, 0), nullptr);
    EXPECT_EQ(R(At(node->m_Others, 0))->m_Value, 5);
}

TEST_F(JSONManagedReferencesTest, ACollectionOfTheWrongKindIsLeftAsItWas)
{
    RefNode* node = Node(1);
    node->m_Others = pelmar::ArrayRef<PelmarObject*>(NewObjectArray(2));
    node->m_Others.Set(1, O(node));
    PelmarArray* before = node->m_Others.Get();
    FromJson("{\"m_Others\":5}", node);
    EXPECT_EQ(CountLines(LogType_Error, "Unexpected node type."), 1);
    EXPECT_EQ(node->m_Others.Get(), before);
    EXPECT_EQ(At(node->m_Others, 1), O(node));
    // Null empties it; an array of the same length keeps the array.
    FromJson("{\"m_Others\":[{\"id\":-1},{\"id\":-1}]}", node);
    EXPECT_EQ(node->m_Others.Get(), before);
    EXPECT_EQ(At(node->m_Others, 1), O(node));
    FromJson("{\"m_Others\":null}", node);
    EXPECT_EQ(node->m_Others.Length(), 0u);
}
} // namespace JSONManagedReferencesTestsFile
