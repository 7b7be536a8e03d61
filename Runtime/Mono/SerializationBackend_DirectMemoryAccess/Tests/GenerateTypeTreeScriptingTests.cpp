// Type trees of script classes: the nodes each field adds, and a tree that
// describes exactly the bytes the streamed writer produces.
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/GenerateTypeTreeScriptingCommands.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/ScriptSerializationStartup.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/StreamedBinaryScriptingCommands.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/Tests/SerializationTestFixture.h"
#include "Runtime/Serialize/TypeTreeCache.h"

#include <sstream>
#include <string>

// Its own namespace: test files share translation units in unity builds.
namespace GenerateTypeTreeScriptingTestsFile
{

using namespace serializationtest;

namespace
{
// Builds the type tree of a script class by running the ordinary script transfer with a tree
// generator in place of a stream, then turns single nodes into text for the tests to compare.
// Generate makes the tree; Node and Children walk it from the root by field names and return one
// node's description or the names below it. The tests thereby pin type names, byte sizes, flags
// and field order. One test sets the tree's size against the bytes of the streamed writer, and the
// last goes through the type tree cache instead.
class TypeTreeScriptSerializationTest : public ScriptSerializationTest
{
protected:
    void SetUp() override
    {
        ScriptSerializationTest::SetUp();
        // The traits have to be registered before a test body runs, because Generate and the
        // streamed writer both go through TransferScriptingObject, which needs the commands of
        // their kind.
        AddCommonTransferFunctionsToScriptingTraitsCache();
        SerializationCache::Reset();
    }

    // The tree of a fresh, unconstructed instance under "Base".
    TypeTree Generate(const char* className)
    {
        TypeTree tree;
        GenerateTypeTreeTransfer generator(tree);
        ScriptingClassPtr klass = Class(className);
        // Opens the root node, so that the fields added by TransferScriptingObject become its
        // children; EndTransfer closes it again. The root takes the class name as its type, which
        // is why AllRows gives "AllRows Base".
        generator.BeginTransfer("Base", scripting_class_get_name(klass), nullptr, kNoTransferFlags);
        TransferScriptingObject(generator, scripting_object_new(klass), klass);
        generator.EndTransfer();
        return tree;
    }

    // "type name size flags=0x.. [typeflags]" of the node at a path of names.
    static std::string Node(const TypeTree& tree, std::initializer_list<const char*> path)
    {
        // Index 0 is the root, so an empty path describes the root itself. Each name is then
        // looked up among the children of the node reached so far.
        TypeTreeIterator it(&tree, 0);
        for (const char* name : path)
        {
            it = it.FindChild(name);
            // A missing step ends the walk with a readable text. The registry test also uses this
            // to show that a class has no block: the expected text there is "no references".
            if (it.IsNull())
                return std::string("no ") + name;
        }
        std::ostringstream out;
        // std::hex stays set on the stream: the size before it prints in decimal, the type flags
        // after it in hexadecimal. The type flags expected in these tests (1, 2, 4 and 8) look the
        // same in both.
        out << it.Type() << " " << it.Name() << " " << it.GetNode().m_ByteSize << " flags=0x" << std::hex << it.GetNode().m_MetaFlag;
        if (it.GetNode().m_TypeFlags != 0)
            out << " type=" << int(it.GetNode().m_TypeFlags);
        return out.str();
    }
    // Joins the names in sibling order with a space after each, so an expected list ends in a
    // space, a node without children gives an empty string, and a changed field order fails the
    // comparison.
    static std::string Children(const TypeTree& tree, std::initializer_list<const char*> path)
    {
        TypeTreeIterator it(&tree, 0);
        for (const char* name : path)
            it = it.FindChild(name);
        std::string names;
        for (TypeTreeIterator child = it.Children(); !child.IsNull(); child = child.Next())
            names += std::string(child.Name()) + " ";
        return names;
    }
};
} // namespace

TEST_F(TypeTreeScriptSerializationTest, SingleValuesTakeTheirRowsForm)
{
    const TypeTree tree = Generate("AllRows");
    // The root's size is -1 because AllRows holds strings and a curve, whose lengths vary; one
    // such field is enough to leave the whole object without a fixed size.
    EXPECT_EQ(Node(tree, {}), "AllRows Base -1 flags=0x8000");
    EXPECT_EQ(Node(tree, {"m_Int"}), "int m_Int 4 flags=0x0");
    // The 1- and 2-byte rows carry the bit 0x4000 and the 4- and 8-byte rows m_Int and m_ULong do
    // not, the same split the streamed format makes for the align after a single value.
    EXPECT_EQ(Node(tree, {"m_Bool"}), "UInt8 m_Bool 1 flags=0x4100");
    EXPECT_EQ(Node(tree, {"m_Char"}), "UInt16 m_Char 2 flags=0x2004000");
    EXPECT_EQ(Node(tree, {"m_String"}), "string m_String -1 flags=0x8000");
    EXPECT_EQ(Node(tree, {"m_String", "Array"}), "Array Array -1 flags=0x4001 type=1");
    // Composite sizes are the sums of their parts: three 4-byte floats give 12, the two vectors of
    // m_Bounds 24, the sixteen floats of m_Matrix 64.
    EXPECT_EQ(Node(tree, {"m_Vector3"}), "Vector3f m_Vector3 12 flags=0x200000");
    EXPECT_EQ(Node(tree, {"m_Vector3", "z"}), "float z 4 flags=0x200000");
    EXPECT_EQ(Node(tree, {"m_Vector2Int", "y"}), "int y 4 flags=0x200000");
    EXPECT_EQ(Node(tree, {"m_Bounds"}), "AABB m_Bounds 24 flags=0x0");
    EXPECT_EQ(Node(tree, {"m_Bounds", "m_Extent", "x"}), "float x 4 flags=0x200000");
    EXPECT_EQ(Node(tree, {"m_BoundsInt", "m_Size"}), "int3_storage m_Size 12 flags=0x200000");
    EXPECT_EQ(Node(tree, {"m_Matrix"}), "Matrix4x4f m_Matrix 64 flags=0x0");
    EXPECT_EQ(Node(tree, {"m_Matrix", "e01"}), "float e01 4 flags=0x0");
    EXPECT_EQ(Node(tree, {"m_Harmonics"}), "SphericalHarmonicsL2 m_Harmonics 108 flags=0x0");
    EXPECT_EQ(Node(tree, {"m_Property"}), "string m_Property -1 flags=0x8000");
    // The property name is a node of its own with the id's string inside it, as the stream stores
    // the decimal id as text and not as a number.
    EXPECT_EQ(Node(tree, {"m_Property", "id"}), "string id -1 flags=0xc000");
    EXPECT_EQ(Node(tree, {"m_Offset"}), "RectOffset m_Offset 16 flags=0x0");
    EXPECT_EQ(Node(tree, {"m_Curve"}), "AnimationCurve m_Curve -1 flags=0x8000");
    EXPECT_EQ(Node(tree, {"m_ULong"}), "UInt64 m_ULong 8 flags=0x0");
}

TEST_F(TypeTreeScriptSerializationTest, CollectionsNestedObjectsAndReferences)
{
    const TypeTree tree = Generate("Nesting");
    // Arrays and lists of values, and fixed buffers whatever their length.
    EXPECT_EQ(Node(tree, {"m_Ints"}), "vector m_Ints -1 flags=0x8000");
    EXPECT_EQ(Node(tree, {"m_Ints", "Array"}), "Array Array -1 flags=0x4000 type=1");
    EXPECT_EQ(Children(tree, {"m_Ints", "Array"}), "size data ");
    EXPECT_EQ(Node(tree, {"m_Ints", "Array", "data"}), "int data 4 flags=0x0");
    // A list must give the same node as an array apart from its name. "vector " is 7 characters
    // and "m_Ints" is 6, so replace(7, 6, ...) swaps just the name in the array's text.
    EXPECT_EQ(Node(tree, {"m_IntList"}), Node(tree, {"m_Ints"}).replace(7, 6, "m_IntList"));
    EXPECT_EQ(Node(tree, {"m_Middle", "m_Buffer"}), "vector m_Buffer -1 flags=0x8008000");
    EXPECT_EQ(Node(tree, {"m_Middle", "m_Bytes"}), "vector m_Bytes -1 flags=0x800c000");
    EXPECT_EQ(Node(tree, {"m_Middle", "m_Bytes", "Array", "data"}), "UInt8 data 1 flags=0x8000000");
    // A nested struct is a node of its class; its own struct inside it.
    EXPECT_EQ(Node(tree, {"m_Middle", "m_Inner"}), "Inner m_Inner 8 flags=0x0");
    // A nested class and a collection of them: the class's fields once.
    EXPECT_EQ(Children(tree, {"m_Item"}), "m_Value ");
    // A collection of nested objects takes the element class as its type, not "vector", and its
    // flags stay 0x0 where m_Ints has 0x8000: the stream puts no align of its own after it.
    EXPECT_EQ(Node(tree, {"m_Items"}), "Item m_Items -1 flags=0x0");
    EXPECT_EQ(Node(tree, {"m_Items", "Array", "data"}), "Item data 4 flags=0x0");
    EXPECT_EQ(Children(tree, {"m_Inners", "Array", "data"}), "m_A m_B ");
    // References.
    EXPECT_EQ(Node(tree, {"m_Target"}), "PPtr<$Object> m_Target 12 flags=0x0");
    // The reference's 12 bytes are a 4-byte file ID and this 8-byte path ID, with no padding
    // between them.
    EXPECT_EQ(Node(tree, {"m_Target", "m_PathID"}), "SInt64 m_PathID 8 flags=0x800001");
    EXPECT_EQ(Node(tree, {"m_Targets"}), "vector m_Targets -1 flags=0x0");
    // The field itself holds a 4-byte id whatever class it refers to; the object's own fields
    // belong to the registry block. Elements of a collection are ids of the same form.
    EXPECT_EQ(Node(tree, {"m_Reference"}), "managedReference m_Reference 4 flags=0x0 type=2");
    EXPECT_EQ(Node(tree, {"m_References"}), "Object m_References -1 flags=0x0 type=8");
    EXPECT_EQ(Node(tree, {"m_References", "Array", "data"}), "managedRefArrayItem data 4 flags=0x0 type=2");
    EXPECT_EQ(Node(tree, {"m_Enum32"}), "int m_Enum32 4 flags=0x0");
}

TEST_F(TypeTreeScriptSerializationTest, AReferenceTypeCarriesTheWholeClassName)
{
    ScriptingClassPtr target = Class(
        "ThisEngineObjectClassHasANameLongerThanTheHundredAndTwentyCharactersThatAFixedSizeTypeTextWouldKeepSoItsReferenceTypeMustNotBeCutShort");
    ASSERT_NE(target, nullptr);
    const std::string name = scripting_class_get_name(target);
    // Checks the test's own premise: with a shorter class name the comparisons below would pass
    // even if long names were cut.
    ASSERT_GT(name.size(), 120u);
    const TypeTree tree = Generate("LongNamedHolder");
    EXPECT_EQ(Node(tree, {"m_One"}), "PPtr<$" + name + "> m_One 12 flags=0x0");
    EXPECT_EQ(Node(tree, {"m_Many", "Array", "data"}), "PPtr<$" + name + "> data 12 flags=0x0");
}

TEST_F(TypeTreeScriptSerializationTest, AFixedSizeTreeMeasuresTheWrittenBytesAndInvokesNothing)
{
    // A nested class without data is described once, nothing invoked.
    const TypeTree tree = Generate("Receiver");
    EXPECT_EQ(Children(tree, {}), "m_Value m_Child m_Children m_Shared references ");
    EXPECT_EQ(Node(tree, {"m_Child"}), "Item m_Child 4 flags=0x0");
    EXPECT_EQ(Node(tree, {"m_Children"}), "Item m_Children -1 flags=0x0");

    // The tree comes from one instance and the bytes from another. Their sizes can be compared
    // because no field varies in length; a single string or array would make the root's size -1.
    const TypeTree fixed = Generate("DerivedBehaviour");
    DerivedBehaviour* object = New<DerivedBehaviour>("DerivedBehaviour");
    StreamedBinaryWrite writer;
    TransferScriptingObject(writer, reinterpret_cast<ScriptingObjectPtr>(object), Class("DerivedBehaviour"));
    EXPECT_EQ(TypeTreeIterator(&fixed, 0).GetNode().m_ByteSize, int32_t(writer.GetBuffer().size()));
    // Every field is fixed in size: the root's size is what the writer writes.
    EXPECT_EQ(Children(fixed, {}), "m_BaseField m_DerivedField ");
    EXPECT_EQ(CountLines(LogType_Error), 0);
}

TEST_F(TypeTreeScriptSerializationTest, ManagedReferencesAddTheRegistryBlockWithOneTemplateEntry)
{
    // Meta flags pass from a node to its children; strings align.
    const TypeTree tree = Generate("RefNode");
    EXPECT_EQ(Children(tree, {}), "m_Value m_Next m_Others m_Typed references ");
    EXPECT_EQ(Node(tree, {"references"}), "ManagedReferencesRegistry references -1 flags=0x8001 type=4");
    // The tree holds one entry node, named 00000000, however many entries a stream has, since
    // their number and classes depend on the object written and not on its class.
    EXPECT_EQ(Children(tree, {"references"}), "version 00000000 ");
    EXPECT_EQ(Node(tree, {"references", "version"}), "int version 4 flags=0x1");
    EXPECT_EQ(Node(tree, {"references", "00000000"}), "ReferencedObject 00000000 -1 flags=0x8001");
    EXPECT_EQ(Children(tree, {"references", "00000000"}), "type data ");
    // The bit 0x200000 first appears on this node and is still on the characters three levels
    // further down; 0x8000 stops above them, and 0x1 comes from the references node.
    EXPECT_EQ(Node(tree, {"references", "00000000", "type"}), "ReferencedManagedType type -1 flags=0x208001");
    EXPECT_EQ(Children(tree, {"references", "00000000", "type"}), "class ns asm ");
    EXPECT_EQ(Node(tree, {"references", "00000000", "type", "asm"}), "string asm -1 flags=0x208001");
    EXPECT_EQ(Node(tree, {"references", "00000000", "type", "asm", "Array", "data"}), "char data 1 flags=0x200001");
    // The entry's data has size 0 and no children because its fields depend on the class the entry
    // names. A reader needs that class's layout from the referenced types kept with the tree.
    EXPECT_EQ(Node(tree, {"references", "00000000", "data"}), "ReferencedObjectData data 0 flags=0x1");
    EXPECT_EQ(Children(tree, {"references", "00000000", "data"}), "");
    // A class without managed references has no block.
    EXPECT_EQ(Node(Generate("Linked"), {"references"}), "no references");
}

TEST_F(TypeTreeScriptSerializationTest, StartUpGivesTheTypeTreeCacheRealScriptLayouts)
{
    InitializeScriptSerialization();
    TypeTree tree;
    const bool found = TypeTreeCache::GetTypeTree("RefNode", kNamespace, kAssemblyFileName, kNoTransferInstructionFlags, tree);
    // The hook and the cache are global, so they are cleared before the first ASSERT: a failing
    // ASSERT leaves the test at once and would otherwise pass them on to later tests.
    TypeTreeCache::SetScriptingObjectTransfer(nullptr);
    TypeTreeCache::Reset();
    ASSERT_TRUE(found);
    EXPECT_EQ(Children(tree, {}), "m_Value m_Next m_Others m_Typed references ");
    // The classes the engine's table does not hold are still looked up.
    EXPECT_NE(GetSerializationScriptingClasses().serializeReference, nullptr);
}
} // namespace GenerateTypeTreeScriptingTestsFile
