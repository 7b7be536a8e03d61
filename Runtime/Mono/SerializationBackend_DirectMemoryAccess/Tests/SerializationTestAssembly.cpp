// The serialization tests' script assembly.
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/Tests/SerializationTestTypes.h"

using namespace serializationtest;

// Builds the script assembly that the serialization tests load: one exported function describes
// each C++ test type to the script runtime as a managed class, struct, interface or enum, with its
// fields, flags, attributes and methods. Every description goes through a single Registration
// object bound to the image passed in, and its result becomes the function's return value.
// Attribute uses are made once near the top and handed to the fields that carry them. The three
// bodies ahead of it throw script exceptions and are reachable from the runtime because that
// function registers them by name.
void ThrowingReceiver::OnBeforeSerialize()
{
    pelmar::Throw("InvalidOperationException", "before serialize failed");
}

// Carries a different message from the one thrown before serializing, so a test that sees the
// exception can tell which of the two callbacks raised it.
void ThrowingReceiver::OnAfterDeserialize()
{
    pelmar::Throw("InvalidOperationException", "after deserialize failed");
}

// Registered under the name "Fail" next to "Poke", which gives a test one method that ends in a
// script exception.
void HolderScriptV1::Fail()
{
    pelmar::Throw("InvalidOperationException", "holder script failed");
}

namespace
{
// Value types add the sealed flag to the class flags below. Registering a struct with
// kSerializableClass would drop that flag from its type attributes.
constexpr uint32_t kSerializableStruct = PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED | PELMAR_TYPE_ATTR_SERIALIZABLE;
constexpr uint32_t kSerializableClass = PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SERIALIZABLE;
// Both receiver callbacks are registered as public virtual because they implement interface
// methods, which are reached by virtual dispatch.
constexpr uint32_t kCallback = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL;

// Serves the two-component vectors. Offset, size and type descriptor all come from T's own
// members, so the same body fits whatever component type T declares, and T must have members named
// exactly x and y.
template<class T>
void Vector(pelmar::Registration& registration)
{
    registration.Class<T>(kSerializableStruct)
        .Field(pelmar::FieldOf<T>{{"x", offsetof(T, x), sizeof(T::x), &pelmar::TypeDescOf<decltype(T::x)>}})
        .Field(pelmar::FieldOf<T>{{"y", offsetof(T, y), sizeof(T::y), &pelmar::TypeDescOf<decltype(T::y)>}});
}
} // namespace

// C linkage keeps the symbol name unmangled and default visibility exports it even from a library
// built with hidden symbols. The name and signature must therefore stay as they are for a lookup
// by name to find it.
extern "C" __attribute__((visibility("default"))) int pelmar_assembly_register(PelmarImage* image)
{
    pelmar::Registration registration(image);
    // The attribute base class belongs to the core library, so it is imported from there rather
    // than registered as a new class of this image.
    registration.Import<CoreAttribute>(pelmar_get_corlib());
    registration.Class<SerializeField>();
    registration.Class<SerializeReference>();
    registration.Class<SerializePrivateVariables>();
    // These two uses are created after their attribute classes are registered and are then shared
    // by all the fields below that need them. SerializePrivateVariables gets no shared use, since
    // a single class carries it.
    const pelmar::AttributeUse serializeField = registration.Attribute<SerializeField>();
    const pelmar::AttributeUse serializeReference = registration.Attribute<SerializeReference>();

    // An interface is marked both interface and abstract, and its methods have no body.
    // Implementing classes name it with Implements and register methods under the same two names,
    // so a renamed callback has to change here and in each of them.
    registration.Class<ISerializationCallbackReceiver>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_INTERFACE | PELMAR_TYPE_ATTR_ABSTRACT)
        .AbstractMethod<void()>("OnBeforeSerialize")
        .AbstractMethod<void()>("OnAfterDeserialize");

    // The pointer field is private and carries no attribute, unlike the fields further down that
    // are private but marked with SerializeField.
    registration.Class<ZeltoObject>(kSerializableClass).Field(PELMAR_MEMBER(ZeltoObject, m_CachedPtr), PELMAR_FIELD_ATTR_PRIVATE);
    // Abstract, so the runtime can use it as a base type but not as the class of an object.
    registration.Class<ScriptableObject>(kSerializableClass | PELMAR_TYPE_ATTR_ABSTRACT);
    registration.Class<RediZizudezor>(kSerializableClass);

    Vector<Vector2>(registration);
    Vector<Vector2Int>(registration);
    // Fields are named one by one from here on. A component left out of the chain would still
    // occupy its bytes in the C++ struct but would be unknown to the runtime.
    registration.Class<Vector3>(kSerializableStruct)
        .Field(PELMAR_MEMBER(Vector3, x)).Field(PELMAR_MEMBER(Vector3, y)).Field(PELMAR_MEMBER(Vector3, z));
    registration.Class<Vector3Int>(kSerializableStruct)
        .Field(PELMAR_MEMBER(Vector3Int, x)).Field(PELMAR_MEMBER(Vector3Int, y)).Field(PELMAR_MEMBER(Vector3Int, z));
    registration.Class<Vector4>(kSerializableStruct)
        .Field(PELMAR_MEMBER(Vector4, x)).Field(PELMAR_MEMBER(Vector4, y)).Field(PELMAR_MEMBER(Vector4, z)).Field(PELMAR_MEMBER(Vector4, w));
    registration.Class<Quaternion>(kSerializableStruct)
        .Field(PELMAR_MEMBER(Quaternion, x)).Field(PELMAR_MEMBER(Quaternion, y)).Field(PELMAR_MEMBER(Quaternion, z))
        .Field(PELMAR_MEMBER(Quaternion, w));
    registration.Class<Color>(kSerializableStruct)
        .Field(PELMAR_MEMBER(Color, r)).Field(PELMAR_MEMBER(Color, g)).Field(PELMAR_MEMBER(Color, b)).Field(PELMAR_MEMBER(Color, a));
    registration.Class<Color32>(kSerializableStruct)
        .Field(PELMAR_MEMBER(Color32, r)).Field(PELMAR_MEMBER(Color32, g)).Field(PELMAR_MEMBER(Color32, b)).Field(PELMAR_MEMBER(Color32, a));
    // The rectangle's parts are registered as private fields without SerializeField, in contrast
    // to the public components of the vectors and colors above.
    registration.Class<Rect>(kSerializableStruct)
        .Field(PELMAR_MEMBER(Rect, m_XMin), PELMAR_FIELD_ATTR_PRIVATE).Field(PELMAR_MEMBER(Rect, m_YMin), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(Rect, m_Width), PELMAR_FIELD_ATTR_PRIVATE).Field(PELMAR_MEMBER(Rect, m_Height), PELMAR_FIELD_ATTR_PRIVATE);
    registration.Class<RectInt>(kSerializableStruct)
        .Field(PELMAR_MEMBER(RectInt, m_XMin), PELMAR_FIELD_ATTR_PRIVATE).Field(PELMAR_MEMBER(RectInt, m_YMin), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(RectInt, m_Width), PELMAR_FIELD_ATTR_PRIVATE).Field(PELMAR_MEMBER(RectInt, m_Height), PELMAR_FIELD_ATTR_PRIVATE);
    registration.Class<Bounds>(kSerializableStruct)
        .Field(PELMAR_MEMBER(Bounds, m_Center), PELMAR_FIELD_ATTR_PRIVATE).Field(PELMAR_MEMBER(Bounds, m_Extents), PELMAR_FIELD_ATTR_PRIVATE);
    registration.Class<BoundsInt>(kSerializableStruct)
        .Field(PELMAR_MEMBER(BoundsInt, m_Position), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(BoundsInt, m_Size), PELMAR_FIELD_ATTR_PRIVATE);
    // The matrix elements go in through Native as one member instead of as a field per element, so
    // the chain declares no managed field for them. SphericalHarmonicsL2 below is handled the same
    // way.
    registration.Class<Matrix4x4>(kSerializableStruct).Native(PELMAR_NATIVE_MEMBER(Matrix4x4, m));
    registration.Class<LayerMask>(kSerializableStruct).Field(PELMAR_MEMBER(LayerMask, m_Mask), PELMAR_FIELD_ATTR_PRIVATE);
    registration.Class<PropertyName>(kSerializableStruct).Field(PELMAR_MEMBER(PropertyName, id), PELMAR_FIELD_ATTR_PRIVATE);
    registration.Class<SphericalHarmonicsL2>(kSerializableStruct).Native(PELMAR_NATIVE_MEMBER(SphericalHarmonicsL2, coefficients));

    // This class and the three after it register just one private pointer field each. Nothing of a
    // curve's, gradient's, offset's or style's content shows up as a managed field, so code that
    // walks the fields finds the pointer and no values.
    registration.Class<AnimationCurve>(kSerializableClass).Field(PELMAR_MEMBER(AnimationCurve, m_Ptr), PELMAR_FIELD_ATTR_PRIVATE);
    registration.Class<Gradient>(kSerializableClass).Field(PELMAR_MEMBER(Gradient, m_Ptr), PELMAR_FIELD_ATTR_PRIVATE);
    registration.Class<RectOffset>(kSerializableClass).Field(PELMAR_MEMBER(RectOffset, m_Ptr), PELMAR_FIELD_ATTR_PRIVATE);
    registration.Class<GUIStyle>(kSerializableClass).Field(PELMAR_MEMBER(GUIStyle, m_Ptr), PELMAR_FIELD_ATTR_PRIVATE);

    // Both enums are registered as types in their own right, because Nesting further down declares
    // a field of each.
    registration.Enum<Enum32>();
    registration.Enum<Enum64>();

    using A = AllRows;
    // Gives each field kind a row of its own, 33 fields in all, none with explicit flags or
    // attributes. A new kind needs a member in AllRows and an entry here; adding the member alone
    // leaves it invisible to the runtime.
    registration.Class<A>(kSerializableClass)
        .Field(PELMAR_MEMBER(A, m_Int)).Field(PELMAR_MEMBER(A, m_Bool)).Field(PELMAR_MEMBER(A, m_Float))
        .Field(PELMAR_MEMBER(A, m_String)).Field(PELMAR_MEMBER(A, m_Vector3)).Field(PELMAR_MEMBER(A, m_Vector3Int))
        .Field(PELMAR_MEMBER(A, m_Vector2)).Field(PELMAR_MEMBER(A, m_Vector2Int)).Field(PELMAR_MEMBER(A, m_Quaternion))
        .Field(PELMAR_MEMBER(A, m_Color)).Field(PELMAR_MEMBER(A, m_Bounds)).Field(PELMAR_MEMBER(A, m_BoundsInt))
        .Field(PELMAR_MEMBER(A, m_Byte)).Field(PELMAR_MEMBER(A, m_Short)).Field(PELMAR_MEMBER(A, m_Long))
        .Field(PELMAR_MEMBER(A, m_Char)).Field(PELMAR_MEMBER(A, m_Vector4)).Field(PELMAR_MEMBER(A, m_Rect))
        .Field(PELMAR_MEMBER(A, m_RectInt)).Field(PELMAR_MEMBER(A, m_Matrix)).Field(PELMAR_MEMBER(A, m_Color32))
        .Field(PELMAR_MEMBER(A, m_Layers)).Field(PELMAR_MEMBER(A, m_Property)).Field(PELMAR_MEMBER(A, m_Harmonics))
        .Field(PELMAR_MEMBER(A, m_Curve)).Field(PELMAR_MEMBER(A, m_Gradient)).Field(PELMAR_MEMBER(A, m_Offset))
        .Field(PELMAR_MEMBER(A, m_SByte)).Field(PELMAR_MEMBER(A, m_UShort)).Field(PELMAR_MEMBER(A, m_UInt))
        .Field(PELMAR_MEMBER(A, m_ULong)).Field(PELMAR_MEMBER(A, m_Double)).Field(PELMAR_MEMBER(A, m_Style));

    registration.Class<Inner>(kSerializableStruct).Field(PELMAR_MEMBER(Inner, m_A)).Field(PELMAR_MEMBER(Inner, m_B));
    // The names follow the C# pattern for the hidden struct behind a fixed buffer: the outer type,
    // a slash, then the field name in angle brackets. Renaming m_Buffer or m_Bytes in Middle means
    // changing the matching string too. The first holds 4 elements of 4 bytes, 16 bytes in all,
    // and the second 8 single bytes.
    registration.Buffer<int32_t, 4>("Tavrin.Tests.Middle/<m_Buffer>e__FixedBuffer");
    registration.Buffer<uint8_t, 8>("Tavrin.Tests.Middle/<m_Bytes>e__FixedBuffer");
    // Element type and length in each FixedBufferAttribute must agree with the buffer type
    // registered just above: int32_t and 4 for m_Buffer, uint8_t and 8 for m_Bytes. Wherever a
    // field takes an attribute its flags are written out even if public, since the attribute list
    // is the argument after them.
    registration.Class<Middle>(kSerializableStruct)
        .Field(PELMAR_MEMBER(Middle, m_Inner))
        .Field(PELMAR_MEMBER(Middle, m_Buffer), PELMAR_FIELD_ATTR_PUBLIC, {pelmar::FixedBufferAttribute<int32_t, 4>()})
        .Field(PELMAR_MEMBER(Middle, m_Bytes), PELMAR_FIELD_ATTR_PUBLIC, {pelmar::FixedBufferAttribute<uint8_t, 8>()})
        .Field(PELMAR_MEMBER(Middle, m_C));

    // The one class here that registers a constructor, so a test can tell from m_Constructed
    // whether it ran. The three bookkeeping fields are private and unmarked, which keeps them
    // apart from the public m_Value.
    registration.Class<Item>(kSerializableClass)
        .Implements<ISerializationCallbackReceiver>()
        .Field(PELMAR_MEMBER(Item, m_Value))
        .Field(PELMAR_MEMBER(Item, m_Constructed), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(Item, m_Before), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(Item, m_After), PELMAR_FIELD_ATTR_PRIVATE)
        .Constructor<&Item::Construct>()
        .Method<&Item::OnBeforeSerialize>("OnBeforeSerialize", kCallback)
        .Method<&Item::OnAfterDeserialize>("OnAfterDeserialize", kCallback);

    using N = Nesting;
    // m_Reference and m_References carry SerializeReference while m_PlainObject does not, so the
    // class puts a marked and an unmarked object field side by side. The remaining fields cover
    // structs, classes, arrays, lists, collections inside collections, and enums.
    registration.Class<N>(kSerializableClass)
        .Field(PELMAR_MEMBER(N, m_Middle)).Field(PELMAR_MEMBER(N, m_Item)).Field(PELMAR_MEMBER(N, m_Ints))
        .Field(PELMAR_MEMBER(N, m_IntList)).Field(PELMAR_MEMBER(N, m_Items)).Field(PELMAR_MEMBER(N, m_Inners))
        .Field(PELMAR_MEMBER(N, m_Middles)).Field(PELMAR_MEMBER(N, m_Jagged)).Field(PELMAR_MEMBER(N, m_ListOfLists))
        .Field(PELMAR_MEMBER(N, m_Target)).Field(PELMAR_MEMBER(N, m_Targets))
        .Field(PELMAR_MEMBER(N, m_Reference), PELMAR_FIELD_ATTR_PUBLIC, {serializeReference})
        .Field(PELMAR_MEMBER(N, m_PlainObject))
        .Field(PELMAR_MEMBER(N, m_References), PELMAR_FIELD_ATTR_PUBLIC, {serializeReference})
        .Field(PELMAR_MEMBER(N, m_Enum32)).Field(PELMAR_MEMBER(N, m_Enum64));

    using F = FieldRules;
    // Each field pairs access, flags and attribute differently, so a change to one entry changes
    // which rule it exercises. m_Private and m_PrivateKept differ just in SerializeField.
    // m_Dictionary and m_Handler do carry that attribute, so if they are left out, the cause is
    // their type and not a missing mark. The dotted field is spelled out by hand because its
    // managed name is not a C++ member name; its descriptor is fixed to int32_t, so the member
    // must keep that type. The static counter goes through StaticField, having no offset inside an
    // object.
    registration.Class<F>(kSerializableClass)
        .Field(PELMAR_MEMBER(F, m_Public))
        .Field(PELMAR_MEMBER(F, m_Private), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(F, m_PrivateKept), PELMAR_FIELD_ATTR_PRIVATE, {serializeField})
        .Field(PELMAR_MEMBER(F, m_ReadOnly), PELMAR_FIELD_ATTR_PUBLIC | PELMAR_FIELD_ATTR_INIT_ONLY, {serializeField})
        .Field(PELMAR_MEMBER(F, m_NotSerialized), PELMAR_FIELD_ATTR_PUBLIC | PELMAR_FIELD_ATTR_NOT_SERIALIZED)
        .Field(pelmar::FieldOf<F>{{"Outer.m_Dotted", offsetof(F, m_Dotted), sizeof(F::m_Dotted), &pelmar::TypeDescOf<int32_t>}},
               PELMAR_FIELD_ATTR_PUBLIC, {serializeField})
        .Field(PELMAR_MEMBER(F, m_Dictionary), PELMAR_FIELD_ATTR_PUBLIC, {serializeField})
        .Field(PELMAR_MEMBER(F, m_Handler), PELMAR_FIELD_ATTR_PUBLIC, {serializeField})
        .Field(PELMAR_MEMBER(F, m_Self))
        .Field(PELMAR_MEMBER(F, m_Kept), PELMAR_FIELD_ATTR_PRIVATE, {serializeField})
        .StaticField(PELMAR_STATIC_MEMBER(F, s_Count), PELMAR_FIELD_ATTR_PUBLIC, {serializeField});

    // The attribute sits on the class and not on its fields, which are all private and unmarked.
    // Despite its name, m_Static is an ordinary instance field with the init-only flag: it goes
    // through Field, not StaticField.
    registration.Class<PrivateVariables>(kSerializableClass)
        .Field(PELMAR_MEMBER(PrivateVariables, m_Hidden), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(PrivateVariables, m_AlsoHidden), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(PrivateVariables, m_Static), PELMAR_FIELD_ATTR_PRIVATE | PELMAR_FIELD_ATTR_INIT_ONLY)
        .Attribute(registration.Attribute<SerializePrivateVariables>());

    // Each class of the pair lists just the field it declares itself. m_BaseField is not repeated
    // for the derived class, so code that needs both has to look at both classes.
    registration.Class<BaseBehaviour>(kSerializableClass).Field(PELMAR_MEMBER(BaseBehaviour, m_BaseField));
    registration.Class<DerivedBehaviour>(kSerializableClass).Field(PELMAR_MEMBER(DerivedBehaviour, m_DerivedField));

    // A and B name each other: members are registered after every class.
    registration.Class<CycleA>(kSerializableClass).Field(PELMAR_MEMBER(CycleA, m_B)).Field(PELMAR_MEMBER(CycleA, m_A));
    registration.Class<CycleB>(kSerializableClass).Field(PELMAR_MEMBER(CycleB, m_A)).Field(PELMAR_MEMBER(CycleB, m_Struct));
    // Gives the cycle a starting point outside itself: a walk enters through m_Start.
    registration.Class<CycleRoot>(kSerializableClass).Field(PELMAR_MEMBER(CycleRoot, m_Start));
    // The private counters record the callbacks, and m_ChildAfterSeenByParent keeps what a parent
    // saw of its child. m_Shared is private too but carries SerializeReference, so it is the one
    // marked field of the class.
    registration.Class<Receiver>(kSerializableClass)
        .Implements<ISerializationCallbackReceiver>()
        .Field(PELMAR_MEMBER(Receiver, m_Value))
        .Field(PELMAR_MEMBER(Receiver, m_Child))
        .Field(PELMAR_MEMBER(Receiver, m_Children))
        .Field(PELMAR_MEMBER(Receiver, m_Before), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(Receiver, m_After), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(Receiver, m_ChildAfterSeenByParent), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(Receiver, m_Shared), PELMAR_FIELD_ATTR_PRIVATE, {serializeReference})
        .Method<&Receiver::OnBeforeSerialize>("OnBeforeSerialize", kCallback)
        .Method<&Receiver::OnAfterDeserialize>("OnAfterDeserialize", kCallback);
    // Registered exactly like a well-behaved receiver, so the exception first appears when a
    // callback runs and not while the class is looked up or its fields are read.
    registration.Class<ThrowingReceiver>(kSerializableClass)
        .Implements<ISerializationCallbackReceiver>()
        .Field(PELMAR_MEMBER(ThrowingReceiver, m_Value))
        .Method<&ThrowingReceiver::OnBeforeSerialize>("OnBeforeSerialize", kCallback)
        .Method<&ThrowingReceiver::OnAfterDeserialize>("OnAfterDeserialize", kCallback);
    // Has no fields at all, which covers a class with nothing to transfer.
    registration.Class<Empty>(kSerializableClass);
    // The m_Next link carries no SerializeReference, in contrast to the links of RefNode below.
    registration.Class<Linked>(kSerializableClass).Field(PELMAR_MEMBER(Linked, m_Next)).Field(PELMAR_MEMBER(Linked, m_Value));
    registration.Class<StringList>(kSerializableClass).Field(PELMAR_MEMBER(StringList, m_Strings));
    // All three links are marked as references, which lets nodes share targets and form loops. The
    // fixture's graph builder fills m_Next and m_Others.
    registration.Class<RefNode>(kSerializableClass)
        .Field(PELMAR_MEMBER(RefNode, m_Value))
        .Field(PELMAR_MEMBER(RefNode, m_Next), PELMAR_FIELD_ATTR_PUBLIC, {serializeReference})
        .Field(PELMAR_MEMBER(RefNode, m_Others), PELMAR_FIELD_ATTR_PUBLIC, {serializeReference})
        .Field(PELMAR_MEMBER(RefNode, m_Typed), PELMAR_FIELD_ATTR_PUBLIC, {serializeReference});
    registration.Class<LongNamedObject>(kSerializableClass);
    registration.Class<LongNamedHolder>(kSerializableClass)
        .Field(PELMAR_MEMBER(LongNamedHolder, m_One)).Field(PELMAR_MEMBER(LongNamedHolder, m_Many));
    // The earlier half of a pair that describes the same data before and after a change. It alone
    // has m_OldName, m_Removed and m_Buffer.
    registration.Class<SafeV1>(kSerializableClass)
        .Field(PELMAR_MEMBER(SafeV1, m_Count)).Field(PELMAR_MEMBER(SafeV1, m_Small)).Field(PELMAR_MEMBER(SafeV1, m_OldName))
        .Field(PELMAR_MEMBER(SafeV1, m_Removed)).Field(PELMAR_MEMBER(SafeV1, m_Floats)).Field(PELMAR_MEMBER(SafeV1, m_Ints))
        .Field(PELMAR_MEMBER(SafeV1, m_Vec)).Field(PELMAR_MEMBER(SafeV1, m_Text)).Field(PELMAR_MEMBER(SafeV1, m_Single))
        .Field(PELMAR_MEMBER(SafeV1, m_Inner)).Field(PELMAR_MEMBER(SafeV1, m_Items)).Field(PELMAR_MEMBER(SafeV1, m_Long))
        .Field(PELMAR_MEMBER(SafeV1, m_Empty)).Field(PELMAR_MEMBER(SafeV1, m_Buffer)).Field(PELMAR_MEMBER(SafeV1, m_Points));
    // The later half shares 12 field names with SafeV1 but in another order: m_Count moves from
    // first to tenth and m_Items from eleventh to first. Matching by position would therefore pair
    // the wrong fields. m_Renamed, m_Added, m_Middle and m_Absent have no namesake in SafeV1. Keep
    // the two orders different when adding a field.
    registration.Class<SafeV2>(kSerializableClass)
        .Field(PELMAR_MEMBER(SafeV2, m_Items)).Field(PELMAR_MEMBER(SafeV2, m_Inner)).Field(PELMAR_MEMBER(SafeV2, m_Text))
        .Field(PELMAR_MEMBER(SafeV2, m_Single)).Field(PELMAR_MEMBER(SafeV2, m_Vec)).Field(PELMAR_MEMBER(SafeV2, m_Floats))
        .Field(PELMAR_MEMBER(SafeV2, m_Ints)).Field(PELMAR_MEMBER(SafeV2, m_Renamed)).Field(PELMAR_MEMBER(SafeV2, m_Small))
        .Field(PELMAR_MEMBER(SafeV2, m_Count)).Field(PELMAR_MEMBER(SafeV2, m_Long)).Field(PELMAR_MEMBER(SafeV2, m_Added))
        .Field(PELMAR_MEMBER(SafeV2, m_Empty)).Field(PELMAR_MEMBER(SafeV2, m_Middle)).Field(PELMAR_MEMBER(SafeV2, m_Absent))
        .Field(PELMAR_MEMBER(SafeV2, m_Points));
    registration.Class<RemapLeaf>(kSerializableClass)
        .Field(PELMAR_MEMBER(RemapLeaf, m_Target))
        .Field(PELMAR_MEMBER(RemapLeaf, m_Next), PELMAR_FIELD_ATTR_PUBLIC, {serializeReference});
    // Poke and Fail are registered without the callback flags, as they implement no interface.
    // m_Calls is private and unmarked.
    registration.Class<HolderScriptV1>(kSerializableClass)
        .Field(PELMAR_MEMBER(HolderScriptV1, m_Kept)).Field(PELMAR_MEMBER(HolderScriptV1, m_Retyped))
        .Field(PELMAR_MEMBER(HolderScriptV1, m_Removed)).Field(PELMAR_MEMBER(HolderScriptV1, m_Target))
        .Field(PELMAR_MEMBER(HolderScriptV1, m_Calls), PELMAR_FIELD_ATTR_PRIVATE)
        .Method<&HolderScriptV1::Poke>("Poke")
        .Method<&HolderScriptV1::Fail>("Fail");
    // Shares m_Kept and m_Retyped with the first version, in reverse order, and drops m_Removed
    // and m_Target. It registers no methods, so a lookup of Poke or Fail on this class has nothing
    // to find.
    registration.Class<HolderScriptV2>(kSerializableClass)
        .Field(PELMAR_MEMBER(HolderScriptV2, m_Added)).Field(PELMAR_MEMBER(HolderScriptV2, m_Retyped))
        .Field(PELMAR_MEMBER(HolderScriptV2, m_Kept));
    // Two separate reference fields, m_Ref and m_Again, can point at the same object, while
    // m_Target, m_Targets and m_Leaves are unmarked.
    registration.Class<RemapHolder>(kSerializableClass)
        .Field(PELMAR_MEMBER(RemapHolder, m_Target)).Field(PELMAR_MEMBER(RemapHolder, m_Targets)).Field(PELMAR_MEMBER(RemapHolder, m_Leaves))
        .Field(PELMAR_MEMBER(RemapHolder, m_Ref), PELMAR_FIELD_ATTR_PUBLIC, {serializeReference})
        .Field(PELMAR_MEMBER(RemapHolder, m_Again), PELMAR_FIELD_ATTR_PUBLIC, {serializeReference})
        .Field(PELMAR_MEMBER(RemapHolder, m_Curve)).Field(PELMAR_MEMBER(RemapHolder, m_Plain));
    // None of the calls above is checked on its own, so this value is all the caller learns about
    // how registration went.
    return registration.Result();
}
