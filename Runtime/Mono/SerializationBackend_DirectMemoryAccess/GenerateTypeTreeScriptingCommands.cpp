/*
 * Builds the type-tree nodes of script fields by running transfer calls over default values, so
 * the sequence of Begin, Transfer, Align and End calls matters and the data does not. The commands
 * in TypeTreeCommands call the Describe helpers, which open a node, add its children and close it,
 * while RowForm supplies the native type for a row. Nested objects and arrays of managed
 * references go through the ScriptingTransferKind methods instead. Managed references register a
 * null object in the transfer's ManagedReferencesRegistry, whose block TransferRegistry describes.
 * Begin and End calls must stay paired, because new nodes go under the one still open.
 */
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/GenerateTypeTreeScriptingCommands.h"

#include "Runtime/Geometry/AABB.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Gradient.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/SphericalHarmonicsL2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/ScriptingClassConverter.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/ScriptingRectOffsetValue.h"
#include "Runtime/Serialize/SerializeReferenceLabels.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/ScriptingTraitsRows.h"
#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Serialize/PPtrTransfer.h"
#include "Runtime/ValueTypes/BitField.h"
#include "Runtime/ValueTypes/PropertyName.h"
#include "Runtime/ValueTypes/Rect.h"
#include "Runtime/ValueTypes/Vector2.h"
#include "Runtime/ValueTypes/VectorInt.h"

#include <cstring>

namespace
{
    using V = ScriptingFieldValue;

    // A layout has no objects: each managed reference registers a null one,
    // so the registry block is described whenever a reference is.
    int32_t RegisterNullReference(GenerateTypeTreeTransfer& transfer)
    {
        // Without an installed registry the caller still describes its id node, with -1 as the
        // value. With one, the first null is added to the table and each later null finds that
        // entry again, so many reference fields add a single object.
        ManagedReferencesRegistry* registry = ManagedReferencesRegistry::For(&transfer);
        if (registry == nullptr)
            return ManagedReferencesRegistry::kNoReference;
        registry->SetHasReferences();
        return registry->RegisterReference(nullptr);
    }
    constexpr TransferMetaFlags kVectorLike = kFixedSizeValueMask;


    // The native value whose own transfer describes a row, and the flags the
    // command adds to its node.
    template<V v> struct RowForm;
    // The primary template is only declared, so using a row that has no entry here fails to
    // compile. A Native of void marks a row with no native form. kFlags is read only on
    // DescribeValue's plain path: the AABB, BoundsInt and PropertyName rows are built by hand
    // there and give their outer node the caller's flags alone.
    #define ROW_FORM(value, Type, flags) template<> struct RowForm<V::value> { using Native = Type; [[maybe_unused]] static constexpr TransferMetaFlags kFlags = flags; };
    ROW_FORM(Int32, int32_t, 0)
    ROW_FORM(UInt8, uint8_t, 0)
    ROW_FORM(Single, float, 0)
    ROW_FORM(String, core::string, 0)
    ROW_FORM(Vector3f, Vector3f, kVectorLike)
    ROW_FORM(Int3, math::int3_storage, kVectorLike)
    ROW_FORM(Vector2f, Vector2f, kVectorLike)
    ROW_FORM(Int2, math::int2_storage, kVectorLike)
    ROW_FORM(Quaternionf, Quaternionf, kVectorLike)
    ROW_FORM(ColorRGBAf, ColorRGBAf, kVectorLike)
    ROW_FORM(AABB, AABB, 0)
    ROW_FORM(BoundsInt, BoundsInt, 0)
    ROW_FORM(Int16, int16_t, 0)
    ROW_FORM(Int64, int64_t, 0)
    ROW_FORM(UInt16, uint16_t, 0)
    ROW_FORM(Vector4f, Vector4f, kVectorLike)
    ROW_FORM(Rectf, Rectf, 0)
    ROW_FORM(RectInt, RectInt, 0)
    ROW_FORM(Matrix4x4f, Matrix4x4f, 0)
    ROW_FORM(ColorRGBA32, ColorRGBA32, 0)
    ROW_FORM(BitField, BitField, 0)
    ROW_FORM(PropertyName, PropertyName, 0)
    ROW_FORM(SphericalHarmonicsL2, SphericalHarmonicsL2, 0)
    ROW_FORM(AnimationCurve, AnimationCurveTpl<float>, 0)
    ROW_FORM(Gradient, Gradient, 0)
    ROW_FORM(RectOffset, ScriptingRectOffsetValue, 0)
    ROW_FORM(SInt8, int8_t, 0)
    ROW_FORM(UInt32, uint32_t, 0)
    ROW_FORM(UInt64, uint64_t, 0)
    ROW_FORM(Double, double, 0)
    ROW_FORM(GUIStyle, void, 0)
    #undef ROW_FORM

    // 1- and 2-byte values are followed by an align.
    template<V v>
    constexpr bool IsSmall()
    {
        // The arithmetic test guards the sizeof, which would not be valid for the void of the
        // GUIStyle row. Int16 gives 2 < 4 and is aligned; Int32 and Single give 4 and are not.
        // Class types such as ColorRGBA32 answer false whatever their size.
        if constexpr (std::is_arithmetic_v<typename RowForm<v>::Native>)
            return sizeof(typename RowForm<v>::Native) < 4;
        else
            return false;
    }
    template<V v>
    constexpr bool kSmall = IsSmall<v>();

    // Two vector-like children, as the bounds rows describe them.
    template<class Half>
    void DescribeBox(GenerateTypeTreeTransfer& transfer, const char* name, const char* type, TransferMetaFlags flags, const char* first,
                     const char* second)
    {
        // The caller's flags go on the outer node only; the fixed-size flag goes on the two halves
        // and not on the box.
        transfer.BeginTransfer(name, type, nullptr, flags);
        // One value serves for both halves, since only its type and the child's name shape the
        // nodes.
        Half half{};
        transfer.Transfer(half, first, kVectorLike);
        transfer.Transfer(half, second, kVectorLike);
        transfer.EndTransfer();
    }

    // One value of the row named `name`: the field itself, or a collection's "data".
    template<V v>
    void DescribeValue(GenerateTypeTreeTransfer& transfer, const char* name, TransferMetaFlags flags)
    {
        using Native = typename RowForm<v>::Native;
        // The branches not taken are never instantiated, and the GUIStyle row depends on that: its
        // Native is void, and a void variable in the last branch would not compile. That row logs
        // an error and adds no node. A new row that needs a hand-built node has to be tested
        // before the last branch.
        if constexpr (v == V::AABB)
            DescribeBox<Vector3f>(transfer, name, "AABB", flags, "m_Center", "m_Extent");
        else if constexpr (v == V::BoundsInt)
            DescribeBox<math::int3_storage>(transfer, name, "BoundsInt", flags, "m_Position", "m_Size");
        else if constexpr (v == V::PropertyName)
        {
            // The id's text, aligned inside the field's node.
            transfer.BeginTransfer(name, "string", nullptr, flags);
            core::string text;
            transfer.Transfer(text, "id");
            transfer.Align();
            transfer.EndTransfer();
        }
        else if constexpr (std::is_void_v<Native>)
            ErrorStringMsg("The field '%s' needs the immediate-mode GUI module to be described", name);
        else
        {
            // The row's flags are combined with the caller's. A Vector3f field keeps its own
            // metaFlags and gains the fixed-size flag; as the "data" of a collection it carries
            // the fixed-size flag alone.
            Native value{};
            transfer.Transfer(value, name, flags | RowForm<v>::kFlags);
        }
    }

    // "vector" > "Array" > ("size", "data"); `describeData` adds the data node.
    template<class DescribeData>
    void DescribeCollection(GenerateTypeTreeTransfer& transfer, const char* name, const char* type, TransferMetaFlags flags, bool alignArray,
                            DescribeData&& describeData)
    {
        transfer.BeginTransfer(name, type, nullptr, flags);
        // The size is only there to be described. describeData runs once whatever the real length,
        // because one "data" node stands for all the elements, and it must close every node it
        // opens, or the End calls below would close the wrong ones.
        int32_t size = 0;
        transfer.BeginArrayTransfer("Array", "Array", size, kNoTransferFlags);
        describeData();
        transfer.EndArrayTransfer();
        // The align comes after the array has closed but while the field's node is still open.
        // Issued after EndTransfer it would apply outside the field's node.
        if (alignArray)
            transfer.Align();
        transfer.EndTransfer();
    }

    // "PPtr<$Class>" with the whole class name, however long: a cut name
    // would make two classes with a common start share one stored type.
    void DescribeReference(GenerateTypeTreeTransfer& transfer, const char* name, ScriptingClassPtr klass, TransferMetaFlags flags)
    {
        // A null class is accepted and gives the type name "PPtr<$>".
        const char* className = klass != nullptr ? scripting_class_get_name(klass) : nullptr;
        core::string type(kMemTempAlloc);
        // The 8 covers the six characters of "PPtr<$", the closing ">" and one spare. A class
        // named Foo reserves 8 + 3 = 11 for the 10 characters of "PPtr<$Foo>".
        type.reserve(8 + (className != nullptr ? std::strlen(className) : 0));
        type += "PPtr<$";
        if (className != nullptr)
            type += className;
        type += ">";
        transfer.BeginTransfer(name, type.c_str(), nullptr, flags);
        // The ID's value does not matter here: TransferPPtr is called for the child nodes it adds
        // under the open reference node.
        int32_t instanceID = 0;
        TransferPPtr(instanceID, transfer);
        transfer.EndTransfer();
    }

    // The command set handed to InitializeScriptingTraitsFromCommands as a type, so names and
    // signatures have to stay in step with the other set given to it, RemapCommands. The commands
    // take the field's name, flags and class from arguments.fieldInfo and never touch
    // info.instance, so they work with no object present.
    struct TypeTreeCommands
    {
        // The align follows the closed value node, and only for small rows: a UInt8 field is one
        // node and then an align, an Int32 field just the node.
        template<V v>
        static void Single(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            GenerateTypeTreeTransfer& transfer = info.Transfer<GenerateTypeTreeTransfer>();
            DescribeValue<v>(transfer, arguments.fieldInfo.fieldName, arguments.fieldInfo.metaFlags);
            if constexpr (kSmall<v>)
                transfer.Align();
        }
        // Elements are not aligned one by one. The first align is issued by DescribeCollection
        // inside the field's node; small rows add a second one after that node has closed. An
        // Int16 array therefore gets both, an Int32 array only the first.
        template<V v>
        static void Element(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            GenerateTypeTreeTransfer& transfer = info.Transfer<GenerateTypeTreeTransfer>();
            DescribeCollection(transfer, arguments.fieldInfo.fieldName, "vector", arguments.fieldInfo.metaFlags, true,
                               [&] { DescribeValue<v>(transfer, "data", kNoTransferFlags); });
            if constexpr (kSmall<v>)
                transfer.Align();
        }
        // The buffer's length is not used: it is described with a size node like any array, so
        // buffers of the same row but different lengths get the same nodes.
        template<V v>
        static void FixedBuffer(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            Element<v>(arguments, info);
        }
        static void EngineObject(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            DescribeReference(info.Transfer<GenerateTypeTreeTransfer>(), arguments.fieldInfo.fieldName, arguments.fieldInfo.elementClass,
                              arguments.fieldInfo.metaFlags);
        }
        // The field's flags go on the "vector" node and the "data" node gets none. Unlike the rows
        // in Element, the array is not followed by an align.
        static void EngineObjects(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            GenerateTypeTreeTransfer& transfer = info.Transfer<GenerateTypeTreeTransfer>();
            DescribeCollection(transfer, arguments.fieldInfo.fieldName, "vector", arguments.fieldInfo.metaFlags, false,
                               [&] { DescribeReference(transfer, "data", arguments.fieldInfo.elementClass, kNoTransferFlags); });
        }
        // An asset reference gets the same nodes as a direct engine-object reference of the same
        // class, so the tree does not tell the two apart.
        static void AssetReference(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            EngineObject(arguments, info);
        }
        static void AssetReferences(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            EngineObjects(arguments, info);
        }
        static void ManagedReference(const SerializationCommandArguments& arguments, RuntimeSerializationCommandInfo& info)
        {
            GenerateTypeTreeTransfer& transfer = info.Transfer<GenerateTypeTreeTransfer>();
            transfer.BeginTransfer(arguments.fieldInfo.fieldName, "managedReference", nullptr, arguments.fieldInfo.metaFlags);
            // GetActiveNode answers the node that is open at this moment, so the flag has to be
            // set after BeginTransfer and before the id child is added.
            transfer.GetActiveNode().m_TypeFlags |= TypeTreeNode::kFlagIsManagedReference;
            int32_t id = RegisterNullReference(transfer);
            transfer.Transfer(id, "id");
            transfer.EndTransfer();
        }
    };
}

template<>
void InitializeTransferFunctionScriptingTraitsFor<GenerateTypeTreeTransfer>(TransferFunctionScriptingTraits& traits)
{
    InitializeScriptingTraitsFromCommands<GenerateTypeTreeTransfer, TypeTreeCommands>(traits);
}

void ScriptingTransferKind<GenerateTypeTreeTransfer>::TransferArrayOfManagedObjects(GenerateTypeTreeTransfer& transfer,
                                                                                    ArrayOfManagedObjectsTransferer& elements,
                                                                                    const SerializationCommandArguments& arguments)
{
    // The type name goes on the field's node as well as on "data", where value rows and engine
    // objects have "vector" on the outer node.
    const char* elementType = arguments.fieldInfo.elementTypeName != nullptr ? arguments.fieldInfo.elementTypeName : "Generic Mono";
    DescribeCollection(transfer, arguments.fieldInfo.fieldName, elementType, arguments.fieldInfo.metaFlags, false, [&] {
        // The element's fields, once, over an element without data.
        transfer.BeginTransfer("data", elementType, nullptr, kNoTransferFlags);
        // The nested commands are rewound so that they run from the first one. They get a null
        // object with only its class set, so any command run here must cope without an instance.
        elements.nested->Rewind();
        ExecuteSerializationCommands(*elements.nested, transfer, GeneralMonoObject::Object(nullptr, elements.elementClass));
        transfer.EndTransfer();
    });
}

void ScriptingTransferKind<GenerateTypeTreeTransfer>::TransferArrayOfManagedReferences(GenerateTypeTreeTransfer& transfer,
                                                                                       ArrayOfManagedReferencesTransferer&,
                                                                                       const SerializationCommandArguments& arguments)
{
    const char* elementType = arguments.fieldInfo.elementTypeName != nullptr ? arguments.fieldInfo.elementTypeName : "Generic Mono";
    // Repeats the shape of DescribeCollection by hand, because two of its nodes need a type flag
    // while they are open: "data" here, and the field's own node after the array has closed.
    transfer.BeginTransfer(arguments.fieldInfo.fieldName, elementType, nullptr, arguments.fieldInfo.metaFlags);
    int32_t size = 0;
    transfer.BeginArrayTransfer("Array", "Array", size, kNoTransferFlags);
    transfer.BeginTransfer("data", "managedRefArrayItem", nullptr, kNoTransferFlags);
    transfer.GetActiveNode().m_TypeFlags |= TypeTreeNode::kFlagIsManagedReference;
    int32_t id = RegisterNullReference(transfer);
    transfer.Transfer(id, "id");
    transfer.EndTransfer();
    transfer.EndArrayTransfer();
    // EndArrayTransfer has made the field's node the active one again. Set any earlier, this flag
    // would land on a node inside the field.
    transfer.GetActiveNode().m_TypeFlags |= TypeTreeNode::kFlagIsArrayOfRefs;
    transfer.EndTransfer();
}

void ScriptingTransferKind<GenerateTypeTreeTransfer>::TransferRegistry(GenerateTypeTreeTransfer& transfer, ManagedReferencesRegistry& registry)
{
    using namespace SerializeReferenceLabels;
    constexpr TransferMetaFlags kRegistryMetaFlags = static_cast<TransferMetaFlags>(1);
    constexpr TransferMetaFlags kReferencedTypeMetaFlags = static_cast<TransferMetaFlags>(0x200000);
    // The block is a version followed by one entry, and the entry is a type node and a data node
    // left without children. The nesting order of the End calls below is data, entry, registry.
    transfer.BeginTransfer(kRegistryLabel.text, kRegistryTypeLabel.text, nullptr, kRegistryMetaFlags);
    transfer.GetActiveNode().m_TypeFlags |= TypeTreeNode::kFlagIsManagedReferenceRegistry;
    transfer.Transfer(registry.Version(), kRegistryVersionLabel.text);
    // One template entry, described from an end entry; each stored
    // object's own layout is its class's type tree.
    transfer.BeginTransfer(k1stReferencedNodeNameLabel.text, kReferencedObjectTypeLabel.text, nullptr, kNoTransferFlags);
    transfer.BeginTransfer(kReferencedTypeLabel.text, kReferencedTypeTypeLabel.text, nullptr, kReferencedTypeMetaFlags);
    // The children of the type node come from the converter's own transfer, so a change to how
    // class names are stored is followed here without an edit.
    ScriptingClassConverter name;
    name.ToNative(kEndOfTypeListClass);
    name.Transfer(transfer);
    transfer.EndTransfer();
    transfer.BeginTransfer(kReferencedObjDataLabel.text, kReferencedObjectDataLabel.text, nullptr, kNoTransferFlags);
    transfer.EndTransfer();
    transfer.EndTransfer();
    transfer.EndTransfer();
}
