// A script assembly for the runtime's tests and benchmarks: script classes
// written in C++ and described to the runtime through the registration
// interface, as every assembly of the system is.
#include "Platform/Pelmar/PelmarRegistration.h"
#include "Platform/Pelmar/ScriptException.h"
#include "Platform/Pelmar/Tests/TestAssemblyTypes.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

using namespace pelmartest;

namespace
{
// Null until pelmar_assembly_register fills them in. The method bodies below reach their class
// through g_Node and g_Tracked, to allocate nodes and to find static data, so none of those bodies
// can run before registration.
PelmarClass* g_Node;
PelmarClass* g_Tracked;
PelmarClass* g_Vector3;

// The zeroed descriptor leaves byref and attrs at 0, so the result is a plain by-value type. The
// class is needed where the code alone does not name the type (CLASS, VALUETYPE, GENERICINST).
PelmarTypeDesc Type(uint8_t code, PelmarClass* klass = nullptr)
{
    PelmarTypeDesc desc{};
    desc.type = code;
    desc.klass = klass;
    return desc;
}

// Covers the common class shape. What it has no parameter for (enum base type, declaring type,
// finalizer) stays zero, so Mode, Entry and Tracked fill in their descriptors by hand.
PelmarClass* Class(PelmarImage* image, const char* name, uint32_t kind, uint32_t size, PelmarClass* parent = nullptr,
                   uint32_t flags = PELMAR_TYPE_ATTR_PUBLIC, uint32_t staticSize = 0)
{
    PelmarClassDesc desc{};
    desc.nameSpace = kNamespace;
    desc.name = name;
    desc.kind = kind;
    desc.instanceSize = size;
    desc.parent = parent;
    desc.flags = flags;
    desc.staticSize = staticSize;
    return pelmar_register_class(image, &desc);
}

// The offset counts from the start of the instance struct, header included for reference classes,
// or from the start of the statics struct when the flags say static.
PelmarField* Field(PelmarClass* klass, const char* name, size_t offset, PelmarTypeDesc type,
                   uint32_t flags = PELMAR_FIELD_ATTR_PUBLIC)
{
    PelmarFieldDesc desc{};
    desc.name = name;
    desc.flags = flags;
    desc.offset = static_cast<uint32_t>(offset);
    desc.type = type;
    return pelmar_register_field(klass, &desc);
}

PelmarMethod* Method(PelmarClass* klass, const char* name, uint32_t flags, PelmarTypeDesc returnType,
                     std::initializer_list<PelmarTypeDesc> params, PelmarMethodInvoker invoker)
{
    PelmarMethodDesc desc{};
    desc.name = name;
    desc.flags = flags;
    desc.returnType = returnType;
    desc.paramCount = static_cast<uint32_t>(params.size());
    // Points into the caller's braced list, which lives until the end of the statement that calls
    // Method. The pointer must not be used after that.
    desc.params = params.begin();
    desc.invoker = invoker;
    return pelmar_register_method(klass, &desc);
}

// For parameters passed by value: the slot points to the value's storage, so one load gives a
// copy. T must have the size and type the method was registered with, as float for R4.
template<class T>
T Arg(void** args, int index)
{
    return *static_cast<T*>(args[index]);
}

// For object references and by-reference parameters: the slot is itself the pointer, so it is cast
// and not loaded. Arg would read the first bytes of the object instead.
template<class T>
T* Ref(void** args, int index)
{
    return static_cast<T*>(args[index]);
}

// The block has the size registered as staticSize for Node, and s_Root and s_Constructed are
// offsets into it, so script code sees the same counters as these functions.
NodeStatics& Statics()
{
    return *static_cast<NodeStatics*>(pelmar_class_get_static_data(g_Node));
}

// Raises an exception of the core library's System namespace. Control must not come back from the
// raise: the compiler is told that the end is unreachable, so returning there would be undefined
// behaviour.
[[noreturn]] void Throw(const char* name, const char* message)
{
    pelmar_raise_exception(pelmar_exception_from_name_msg(pelmar_get_corlib(), "System", name, message));
    __builtin_unreachable();
}

// ---- Node ----
void NodeConstructor(const PelmarMethod*, void* self, void**, void*)
{
    // A value other than zero lets a caller tell that this constructor ran. NodeAllocate creates
    // nodes without calling it.
    static_cast<Node*>(self)->value = 7;
    Statics().constructed++;
}

void NodeAdd(const PelmarMethod*, void*, void** args, void* result)
{
    *static_cast<int32_t*>(result) = Arg<int32_t>(args, 0) + Arg<int32_t>(args, 1);
}

// Stores the scaled vector in the node and returns a copy of it: (1, 2, 3) with factor 2 leaves
// (2, 4, 6) in both places. The position holds no references, so plain stores are enough.
void NodeScale(const PelmarMethod*, void* self, void** args, void* result)
{
    const Vector3 v = Arg<Vector3>(args, 0);
    const float factor = Arg<float>(args, 1);
    Node* node = static_cast<Node*>(self);
    node->position = {v.x * factor, v.y * factor, v.z * factor};
    *static_cast<Vector3*>(result) = node->position;
}

void NodeSetNext(const PelmarMethod*, void* self, void** args, void*)
{
    Node* node = static_cast<Node*>(self);
    // A reference stored in a heap object goes through the write barrier, so that the collector
    // learns of it. A plain assignment would hide the store from the collector.
    pelmar_gc_wbarrier_set_field(&node->header, &node->next, Ref<PelmarObject>(args, 0));
}

void NodeDescribe(const PelmarMethod*, void*, void**, void* result)
{
    *static_cast<PelmarString**>(result) = pelmar_string_new_wrapper("node");
}

void LeafDescribe(const PelmarMethod*, void*, void**, void* result)
{
    *static_cast<PelmarString**>(result) = pelmar_string_new_wrapper("leaf");
}

void NodeFail(const PelmarMethod*, void*, void** args, void*)
{
    char* message = pelmar_string_to_utf8(Ref<PelmarString>(args, 0));
    // The text is copied so that the runtime's buffer can be freed before Throw, after which no
    // line here runs. A null message becomes an empty one.
    const std::string text = message ? message : "";
    pelmar_free(message);
    Throw("ArgumentException", text.c_str());
}

void NodeNativeAdd(const PelmarMethod*, void*, void** args, void* result)
{
    using Function = int32_t (*)(int32_t, int32_t);
    // Looked up on the first call and kept for later ones. Should the lookup leave with a C++
    // exception, the static stays uninitialised and the next call tries again. The function type
    // must agree with the signature in the name.
    static Function function = reinterpret_cast<Function>(
        pelmar_codegen_resolve_icall("Tavrin.Tests.Node::NativeAdd(System.Int32,System.Int32)"));
    *static_cast<int32_t*>(result) = function(Arg<int32_t>(args, 0), Arg<int32_t>(args, 1));
}

void NodeMissingCall(const PelmarMethod*, void*, void**, void*)
{
    // The returned pointer is dropped: the lookup itself is what the call exercises, so its
    // outcome for this name surfaces inside a script method.
    pelmar_codegen_resolve_icall("Tavrin.Tests.Node::NotRegistered(System.String)");
}

// An empty body, so calling it costs no more than the way in and out of a method.
void NodeEmpty(const PelmarMethod*, void*, void**, void*)
{
}

// Leaves with a native exception: 0 out of memory, anything else another.
void NodeThrowNative(const PelmarMethod*, void*, void** args, void*)
{
    // Both are ordinary C++ exceptions that do not pass through pelmar_raise_exception as those of
    // Throw do, so whoever calls the invoker meets a standard library type.
    if (Arg<int32_t>(args, 0) == 0)
        throw std::bad_alloc();
    throw std::runtime_error("native failure");
}

// Allocates garbage and a result while the collector must not run; the
// returned node survives the collection that follows the call.
void NodeAllocate(const PelmarMethod*, void*, void** args, void* result)
{
    const int32_t count = Arg<int32_t>(args, 0);
    Node* last = nullptr;
    for (int32_t i = 0; i < count; ++i)
    {
        Node* node = reinterpret_cast<Node*>(pelmar_object_new(g_Node));
        // Links each node to the one before. With count 3 the result is the third node, which
        // leads to the second and then the first, whose next is null. A count of 0 or less returns
        // null.
        node->next = last;
        last = node;
    }
    *static_cast<Node**>(result) = last;
}

// Asks for a collection from script code and reports whether the weak
// handle's target was still there afterwards, within the call.
void NodeCollectInside(const PelmarMethod*, void*, void** args, void* result)
{
    const uint32_t handle = Arg<uint32_t>(args, 0);
    // The request comes before the handle is read, so the answer reflects what the collector did
    // during the call.
    pelmar_gc_collect(0);
    *static_cast<bool*>(result) = pelmar_gchandle_get_target(handle) != nullptr;
}

// Asks for a collection from script code (it waits for the return to
// native code) and hands back a node nothing else holds: the collection run
// on the way out must keep the call's target and its result.
void NodeCollectAndAllocate(const PelmarMethod*, void*, void**, void* result)
{
    // Requested before the allocation, so the new node already exists when a postponed collection
    // runs, and the result slot is its one reference.
    pelmar_gc_collect(0);
    *static_cast<PelmarObject**>(result) = pelmar_object_new(g_Node);
}

// Tells whether a collection ran while the call was inside script code. The
// weak handle's target (the argument) has no other reference, so only a
// collection frees it. Answers the call's target when the object lived
// through the call, null when it was freed inside it, and a new node when
// it was gone before the call began (nothing told). Allocates and lets other
// threads run in between, so that a collector that does not wait for the
// call has its chance.
void NodeWatchCollections(const PelmarMethod*, void* self, void** args, void* result)
{
    const uint32_t watched = Arg<uint32_t>(args, 0);
    // Has to come first: a target that was gone already would otherwise end as null below, which
    // means that it was freed inside the call.
    if (!pelmar_gchandle_get_target(watched))
    {
        *static_cast<PelmarObject**>(result) = pelmar_object_new(g_Node);
        return;
    }
    for (int i = 0; i < 4; ++i)
    {
        pelmar_object_new(g_Node);
        std::this_thread::yield();
    }
    *static_cast<PelmarObject**>(result) =
        pelmar_gchandle_get_target(watched) ? static_cast<PelmarObject*>(self) : nullptr;
}

// Writes its result through a by-reference parameter, as out parameters do.
void NodeTryParse(const PelmarMethod*, void*, void** args, void* result)
{
    char* text = pelmar_string_to_utf8(Ref<PelmarString>(args, 0));
    char* end = nullptr;
    const long value = text ? std::strtol(text, &end, 10) : 0;
    // Accepts text that strtol consumed to its end: "12" gives true and 12, while "12a" stops at
    // the a and gives false and 0. Null and empty text also fail. Worked out before the free,
    // since both pointers refer to the buffer.
    const bool parsed = text && *text && end && *end == '\0';
    pelmar_free(text);
    *Ref<int32_t>(args, 1) = parsed ? static_cast<int32_t>(value) : 0;
    *static_cast<bool*>(result) = parsed;
}

// ---- Vector3 ----
void Vector3Scale(const PelmarMethod*, void* self, void** args, void* result)
{
    // For a method of a value type, self points straight at the three floats, with no object
    // header before them. Unlike NodeScale, this leaves its target unchanged.
    const Vector3* v = static_cast<Vector3*>(self);
    const float factor = Arg<float>(args, 0);
    *static_cast<Vector3*>(result) = {v->x * factor, v->y * factor, v->z * factor};
}

// ---- Square ----
void SquareArea(const PelmarMethod*, void* self, void**, void* result)
{
    // The body behind IShape's abstract Area for this class: a side of 3 gives 9.
    const Square* square = static_cast<Square*>(self);
    *static_cast<float*>(result) = square->side * square->side;
}

// ---- Thrower ----
void ThrowerConstructor(const PelmarMethod*, void*, void**, void*)
{
    // Raised on every call, so no Thrower is ever fully constructed.
    Throw("InvalidOperationException", "constructor failed");
}

// ---- Tracked ----
void TrackedFinalize(PelmarObject*)
{
    // Threads that collect at once run finalizers at once.
    __atomic_add_fetch(&static_cast<TrackedStatics*>(pelmar_class_get_static_data(g_Tracked))->finalized, 1,
                       __ATOMIC_RELAXED);
}

// ---- Marker ----
void InitMarker(PelmarObject* attribute, void* userData)
{
    // The pointer carries the number itself and is never dereferenced: a userData of 3 cast to a
    // pointer gives weight 3, and null gives 0.
    reinterpret_cast<Marker*>(attribute)->weight = static_cast<int32_t>(reinterpret_cast<intptr_t>(userData));
}
} // namespace

// Returns 0 on success, or 1 before anything is registered when the core library lacks a needed
// class. The order matters: a class must exist before a descriptor names it, so Vector3 precedes
// Pose, Pose precedes Node, and Node precedes Leaf.
extern "C" __attribute__((visibility("default"))) int pelmar_assembly_register(PelmarImage* image)
{
    PelmarImage* corlib = pelmar_get_corlib();
    PelmarClass* attribute = pelmar_class_from_name(corlib, "System", "Attribute");
    PelmarClass* list = pelmar_class_from_name(corlib, "System.Collections.Generic", "List`1");
    if (!attribute || !list)
        return 1;

    PelmarClass* marker = Class(image, "MarkerAttribute", PELMAR_CLASS_KIND_REFERENCE, sizeof(Marker), attribute);
    Field(marker, "Weight", offsetof(Marker, weight), Type(PELMAR_TYPE_I4));

    // A value type's size has no header in it: three floats make 12 bytes, with x, y and z at 0, 4
    // and 8.
    g_Vector3 = Class(image, "Vector3", PELMAR_CLASS_KIND_VALUE_TYPE, sizeof(Vector3), nullptr,
                      PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED | PELMAR_TYPE_ATTR_SERIALIZABLE);
    Field(g_Vector3, "x", offsetof(Vector3, x), Type(PELMAR_TYPE_R4));
    Field(g_Vector3, "y", offsetof(Vector3, y), Type(PELMAR_TYPE_R4));
    Field(g_Vector3, "z", offsetof(Vector3, z), Type(PELMAR_TYPE_R4));
    Method(g_Vector3, "Scale", PELMAR_METHOD_ATTR_PUBLIC, Type(PELMAR_TYPE_VALUETYPE, g_Vector3),
           {Type(PELMAR_TYPE_R4)}, Vector3Scale);

    // The base type, the type of value__ and the int16_t member in Node must stay the same width,
    // or the field would be read with the wrong size.
    PelmarClassDesc modeDesc{};
    modeDesc.nameSpace = kNamespace;
    modeDesc.name = "Mode";
    modeDesc.kind = PELMAR_CLASS_KIND_ENUM;
    modeDesc.enumBaseType = PELMAR_TYPE_I2;
    modeDesc.flags = PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED;
    PelmarClass* mode = pelmar_register_class(image, &modeDesc);
    Field(mode, "value__", 0, Type(PELMAR_TYPE_I2));

    PelmarClass* pose = Class(image, "Pose", PELMAR_CLASS_KIND_VALUE_TYPE, sizeof(Pose));
    Field(pose, "position", offsetof(Pose, position), Type(PELMAR_TYPE_VALUETYPE, g_Vector3));
    // A reference inside a value type, which Node then embeds in its pose. With 8-byte pointers it
    // lies at 16, not 12, because of padding after the position; offsetof accounts for that.
    Field(pose, "label", offsetof(Pose, label), Type(PELMAR_TYPE_STRING));
    Field(pose, "id", offsetof(Pose, id), Type(PELMAR_TYPE_I4));

    PelmarClass* shape =
        Class(image, "IShape", PELMAR_CLASS_KIND_REFERENCE, 0, nullptr,
              PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_INTERFACE | PELMAR_TYPE_ATTR_ABSTRACT);
    // Abstract, so there is no invoker; Square supplies the body.
    Method(shape, "Area", PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL | PELMAR_METHOD_ATTR_ABSTRACT,
           Type(PELMAR_TYPE_R4), {}, nullptr);

    g_Node = Class(image, "Node", PELMAR_CLASS_KIND_REFERENCE, sizeof(Node), nullptr,
                   PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SERIALIZABLE, sizeof(NodeStatics));
    // Builds the list-of-Node type that the children field needs. This takes the address of g_Node
    // as an array of one type argument, so Node must be registered by now, though its fields are
    // not yet.
    PelmarClass* nodeList = pelmar_class_inflate(list, &g_Node, 1);
    Field(g_Node, "value", offsetof(Node, value), Type(PELMAR_TYPE_I4));
    Field(g_Node, "next", offsetof(Node, next), Type(PELMAR_TYPE_CLASS, g_Node));
    PelmarField* name = Field(g_Node, "name", offsetof(Node, name), Type(PELMAR_TYPE_STRING));
    Field(g_Node, "position", offsetof(Node, position), Type(PELMAR_TYPE_VALUETYPE, g_Vector3));
    Field(g_Node, "pose", offsetof(Node, pose), Type(PELMAR_TYPE_VALUETYPE, pose));
    Field(g_Node, "children", offsetof(Node, children), Type(PELMAR_TYPE_GENERICINST, nodeList));
    Field(g_Node, "mode", offsetof(Node, mode), Type(PELMAR_TYPE_VALUETYPE, mode), PELMAR_FIELD_ATTR_PRIVATE);
    // Offsets of static fields are taken in NodeStatics, not in Node, and the static flag tells
    // the two apart.
    Field(g_Node, "s_Root", offsetof(NodeStatics, root), Type(PELMAR_TYPE_CLASS, g_Node),
          PELMAR_FIELD_ATTR_PUBLIC | PELMAR_FIELD_ATTR_STATIC);
    Field(g_Node, "s_Constructed", offsetof(NodeStatics, constructed), Type(PELMAR_TYPE_I4),
          PELMAR_FIELD_ATTR_PUBLIC | PELMAR_FIELD_ATTR_STATIC);
    pelmar_register_class_attribute(g_Node, marker, InitMarker, reinterpret_cast<void*>(intptr_t(3)));
    pelmar_register_field_attribute(name, marker, InitMarker, reinterpret_cast<void*>(intptr_t(5)));

    const uint32_t instance = PELMAR_METHOD_ATTR_PUBLIC;
    const uint32_t staticMethod = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC;
    const uint32_t virtualMethod = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_VIRTUAL;
    const PelmarTypeDesc voidType = Type(PELMAR_TYPE_VOID);
    const PelmarTypeDesc i4 = Type(PELMAR_TYPE_I4);
    Method(g_Node, ".ctor", instance, voidType, {}, NodeConstructor);
    Method(g_Node, "Add", staticMethod, i4, {i4, i4}, NodeAdd);
    Method(g_Node, "Scale", instance, Type(PELMAR_TYPE_VALUETYPE, g_Vector3),
           {Type(PELMAR_TYPE_VALUETYPE, g_Vector3), Type(PELMAR_TYPE_R4)}, NodeScale);
    Method(g_Node, "SetNext", instance, voidType, {Type(PELMAR_TYPE_CLASS, g_Node)}, NodeSetNext);
    // A new slot starts the virtual method here. Leaf registers the same name and signature
    // without that flag, and so overrides this one.
    PelmarMethod* describe =
        Method(g_Node, "Describe", virtualMethod | PELMAR_METHOD_ATTR_NEW_SLOT, Type(PELMAR_TYPE_STRING), {},
               NodeDescribe);
    pelmar_register_method_attribute(describe, marker, InitMarker, nullptr);
    Method(g_Node, "Fail", instance, voidType, {Type(PELMAR_TYPE_STRING)}, NodeFail);
    Method(g_Node, "NativeAdd", staticMethod, i4, {i4, i4}, NodeNativeAdd);
    Method(g_Node, "MissingCall", staticMethod, voidType, {}, NodeMissingCall);
    Method(g_Node, "Empty", instance, voidType, {}, NodeEmpty);
    Method(g_Node, "ThrowNative", staticMethod, voidType, {i4}, NodeThrowNative);
    Method(g_Node, "Allocate", staticMethod, Type(PELMAR_TYPE_CLASS, g_Node), {i4}, NodeAllocate);
    Method(g_Node, "CollectInside", staticMethod, Type(PELMAR_TYPE_BOOLEAN), {Type(PELMAR_TYPE_U4)},
           NodeCollectInside);

    Method(g_Node, "CollectAndAllocate", instance, Type(PELMAR_TYPE_CLASS, g_Node), {}, NodeCollectAndAllocate);
    Method(g_Node, "WatchCollections", instance, Type(PELMAR_TYPE_CLASS, g_Node), {Type(PELMAR_TYPE_U4)},
           NodeWatchCollections);

    // The by-reference flag is why NodeTryParse reaches this argument through Ref and writes
    // through it.
    PelmarTypeDesc outInt = i4;
    outInt.byref = 1;
    outInt.attrs = PELMAR_PARAM_ATTR_OUT;
    Method(g_Node, "TryParse", staticMethod, Type(PELMAR_TYPE_BOOLEAN), {Type(PELMAR_TYPE_STRING), outInt},
           NodeTryParse);

    // A nested class: it is given its declaring type and no namespace of its own. It has no
    // fields, so its size is the bare object header.
    PelmarClassDesc entryDesc{};
    entryDesc.name = "Entry";
    entryDesc.declaringType = g_Node;
    entryDesc.flags = PELMAR_TYPE_ATTR_NESTED_PUBLIC;
    entryDesc.instanceSize = PELMAR_OBJECT_HEADER_SIZE;
    pelmar_register_class(image, &entryDesc);

    // The Leaf struct begins with a whole Node, so the inherited offsets and the Node methods work
    // unchanged on a Leaf.
    PelmarClass* leaf = Class(image, "Leaf", PELMAR_CLASS_KIND_REFERENCE, sizeof(Leaf), g_Node);
    Field(leaf, "weight", offsetof(Leaf, weight), Type(PELMAR_TYPE_R8));
    Method(leaf, "Describe", virtualMethod, Type(PELMAR_TYPE_STRING), {}, LeafDescribe);

    PelmarClass* square = Class(image, "Square", PELMAR_CLASS_KIND_REFERENCE, sizeof(Square));
    Field(square, "side", offsetof(Square, side), Type(PELMAR_TYPE_R4));
    Method(square, "Area", virtualMethod, Type(PELMAR_TYPE_R4), {}, SquareArea);
    pelmar_register_interface(square, shape);

    Class(image, "AbstractBase", PELMAR_CLASS_KIND_REFERENCE, PELMAR_OBJECT_HEADER_SIZE, nullptr,
          PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_ABSTRACT);

    PelmarClass* thrower = Class(image, "Thrower", PELMAR_CLASS_KIND_REFERENCE, PELMAR_OBJECT_HEADER_SIZE);
    Method(thrower, ".ctor", instance, voidType, {}, ThrowerConstructor);

    // Written out for the sake of the finalizer. TrackedFinalize counts in the static block found
    // through g_Tracked, and s_Finalized shows that count to script code.
    PelmarClassDesc trackedDesc{};
    trackedDesc.nameSpace = kNamespace;
    trackedDesc.name = "Tracked";
    trackedDesc.instanceSize = sizeof(Tracked);
    trackedDesc.staticSize = sizeof(TrackedStatics);
    trackedDesc.finalizer = TrackedFinalize;
    g_Tracked = pelmar_register_class(image, &trackedDesc);
    Field(g_Tracked, "id", offsetof(Tracked, id), Type(PELMAR_TYPE_I4));
    Field(g_Tracked, "s_Finalized", offsetof(TrackedStatics, finalized), Type(PELMAR_TYPE_I4),
          PELMAR_FIELD_ATTR_PUBLIC | PELMAR_FIELD_ATTR_STATIC);
    return 0;
}
