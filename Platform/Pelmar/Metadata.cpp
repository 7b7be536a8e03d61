// Classes, fields, methods and types: registration and queries.
#include "Platform/Pelmar/Metadata.h"

#include <cstdlib>
#include <cstring>

namespace pelmar
{
namespace
{
using Lock = std::lock_guard<std::recursive_mutex>;

// Builds the runtime's tables of types, classes, fields and methods from caller-filled descriptors
// and answers lookups on them. Registration checks a descriptor, turns its type descriptions into
// PelmarType objects and then adds the new entry to the containers of g_Runtime, where entries
// refer to one another by plain pointer. A class is registered before its members, and its
// instance fields have to be in place before SealClass collects the reference offsets. Generic
// definitions are copied with their parameters replaced and array classes are created on demand,
// both cached for reuse. Registration works under the recursive g_Runtime->metadataMutex, which
// helpers further down take again.
bool IsPrimitiveCode(uint8_t code)
{
    return (code >= PELMAR_TYPE_BOOLEAN && code <= PELMAR_TYPE_R8) || code == PELMAR_TYPE_I || code == PELMAR_TYPE_U;
}

int32_t PrimitiveSize(uint8_t code, uint32_t* alignment)
{
    int32_t size = 8;
    switch (code)
    {
        case PELMAR_TYPE_BOOLEAN:
        case PELMAR_TYPE_I1:
        case PELMAR_TYPE_U1: size = 1; break;
        case PELMAR_TYPE_CHAR:
        case PELMAR_TYPE_I2:
        case PELMAR_TYPE_U2: size = 2; break;
        case PELMAR_TYPE_I4:
        case PELMAR_TYPE_U4:
        case PELMAR_TYPE_R4: size = 4; break;
        case PELMAR_TYPE_VOID: size = 0; break;
        default: size = 8; break;
    }
    // Void has size 0, but an alignment of 0 would be unusable in a division or rounding, so it
    // reports 1.
    if (alignment)
        *alignment = size == 0 ? 1 : static_cast<uint32_t>(size);
    return size;
}

// Compares parameter lists by count and then pairwise with pelmar_type_equals. Return types and
// names play no part, so callers compare the name themselves.
bool SameSignature(const PelmarMethod* a, const PelmarMethod* b)
{
    if (a->params.size() != b->params.size())
        return false;
    for (size_t i = 0; i < a->params.size(); ++i)
        if (!pelmar_type_equals(a->params[i], b->params[i]))
            return false;
    return true;
}

// Returns a new type in which a generic parameter, or an array of one, is replaced by the matching
// argument; other types come back as plain copies. With arguments {String, Int32}, parameter 1
// becomes Int32 and an array of parameter 0 becomes String[]. The source type is left untouched
// because the definition goes on using it.
PelmarType* SubstituteType(const PelmarType* type, const std::vector<PelmarClass*>& arguments, bool* dependsOnValue)
{
    PelmarType* result = NewType();
    *result = *type;
    // The copy may now stand for another class, so it must not carry over the systemType that
    // belongs to the source type.
    result->systemType = nullptr;
    if (type->type == PELMAR_TYPE_VAR && type->genericParam < arguments.size())
    {
        PelmarClass* argument = arguments[type->genericParam];
        // The code comes from the argument's own type rather than a fixed CLASS or VALUETYPE, so
        // an Int32 argument gives the same code as a directly declared Int32.
        result->type = argument->byvalType->type;
        result->klass = argument;
        // pelmar_type_equals compares genericParam too, so a leftover index would make the
        // substituted type differ from the same type declared directly.
        result->genericParam = 0;
        // A by-value T changes the size of whatever holds it once the argument is a value type. A
        // by-reference T stays 8 bytes, and so does the array case below, so neither sets the
        // flag.
        if (dependsOnValue && argument->IsValueType() && !type->byref)
            *dependsOnValue = true;
    }
    else if (type->type == PELMAR_TYPE_SZARRAY && type->arrayOfVar && type->genericParam < arguments.size())
    {
        result->klass = ArrayClassOf(arguments[type->genericParam]);
        result->arrayOfVar = false;
        result->genericParam = 0;
    }
    return result;
}

std::vector<PelmarAttributeEntry> CopyEntries(const std::vector<PelmarAttributeEntry>& entries)
{
    return entries;
}

// Shared tail of the four attribute registration functions. Nothing is constructed here: the entry
// keeps the class, the init callback and userData until ConstructAttribute uses them, so userData
// has to stay valid as long as attributes may be built from it.
bool AddAttribute(std::vector<PelmarAttributeEntry>& list, PelmarClass* attributeClass, PelmarAttributeInit init,
                  void* userData)
{
    if (!attributeClass || attributeClass->IsValueType())
    {
        LogError("Pelmar: an attribute needs a reference class");
        return false;
    }
    Lock lock(g_Runtime->metadataMutex);
    list.push_back({attributeClass, init, userData});
    return true;
}

// An entry matches when its class is attributeClass or derives from it, so asking for a base
// attribute class finds the derived ones as well. Interfaces are not considered.
bool HasAttribute(const std::vector<PelmarAttributeEntry>& list, PelmarClass* attributeClass)
{
    if (!attributeClass)
        return false;
    for (const PelmarAttributeEntry& entry : list)
        if (IsSubclassOf(entry.klass, attributeClass, false))
            return true;
    return false;
}

// Creates the type that stands for the class itself when used by value. It reads isArray,
// genericDefinition and the kind, so the caller must have set them first. The order of the tests
// matters: an instance of a generic value type becomes GENERICINST, not VALUETYPE, which is why
// the size and reference checks also ask klass->IsValueType().
void InitializeClassType(PelmarClass* klass)
{
    PelmarType* type = NewType();
    type->klass = klass;
    if (klass->isArray)
        type->type = PELMAR_TYPE_SZARRAY;
    else if (klass->genericDefinition)
        type->type = PELMAR_TYPE_GENERICINST;
    else if (klass->IsValueType())
        type->type = PELMAR_TYPE_VALUETYPE;
    else
        type->type = PELMAR_TYPE_CLASS;
    klass->byvalType = type;
}
} // namespace

// Adds a blank type to the runtime's container and hands out its address. Classes, fields and
// methods keep such addresses, so the container must not move its elements when it grows. The lock
// is often held by the caller already, which works because the mutex is recursive.
PelmarType* NewType()
{
    Lock lock(g_Runtime->metadataMutex);
    return &g_Runtime->types.emplace_back();
}

// Maps a type code to its core class. The result is null for codes that name no single class, such
// as CLASS, PTR or VAR, and also while the core class in question is not set yet.
PelmarClass* PrimitiveClass(uint8_t code)
{
    const CoreClasses& core = g_Runtime->core;
    switch (code)
    {
        case PELMAR_TYPE_VOID: return core.voidClass;
        case PELMAR_TYPE_BOOLEAN: return core.boolean;
        case PELMAR_TYPE_CHAR: return core.charClass;
        case PELMAR_TYPE_I1: return core.sbyte;
        case PELMAR_TYPE_U1: return core.byte;
        case PELMAR_TYPE_I2: return core.int16;
        case PELMAR_TYPE_U2: return core.uint16;
        case PELMAR_TYPE_I4: return core.int32;
        case PELMAR_TYPE_U4: return core.uint32;
        case PELMAR_TYPE_I8: return core.int64;
        case PELMAR_TYPE_U8: return core.uint64;
        case PELMAR_TYPE_R4: return core.single;
        case PELMAR_TYPE_R8: return core.doubleClass;
        case PELMAR_TYPE_I: return core.intPtr;
        case PELMAR_TYPE_U: return core.uintPtr;
        case PELMAR_TYPE_STRING: return core.string;
        case PELMAR_TYPE_OBJECT: return core.object;
        default: return nullptr;
    }
}

// Turns a caller's type description into a PelmarType, or logs and returns null. The owner matters
// just for generic parameters, whose index must lie below the owner's genericParamCount: with two
// parameters, 0 and 1 are accepted and 2 is refused.
PelmarType* TypeFromDesc(PelmarClass* owner, const PelmarTypeDesc& desc)
{
    // Built in a local first, so a description that is refused leaves no entry behind in the
    // runtime's type container.
    PelmarType type;
    type.byref = desc.byref != 0;
    type.attrs = desc.attrs;
    const uint8_t code = desc.type;
    if (code == PELMAR_TYPE_VOID || IsPrimitiveCode(code) || code == PELMAR_TYPE_STRING || code == PELMAR_TYPE_OBJECT)
    {
        type.type = code;
        type.klass = PrimitiveClass(code);
        if (!type.klass && desc.klass)
            type.klass = desc.klass; // while the core library itself is being built
    }
    else if (code == PELMAR_TYPE_PTR)
    {
        // A pointer type carries no class: klass stays null, and the size and name functions
        // handle PTR without it.
        type.type = code;
    }
    else if (code == PELMAR_TYPE_CLASS || code == PELMAR_TYPE_VALUETYPE || code == PELMAR_TYPE_GENERICINST)
    {
        if (!desc.klass)
        {
            LogError("Pelmar: a type of code 0x%x needs its class", code);
            return nullptr;
        }
        type.klass = desc.klass;
        type.type = desc.klass->byvalType->type; // the class decides: String is STRING, Int32 is I4
    }
    else if (code == PELMAR_TYPE_SZARRAY)
    {
        type.type = code;
        // For an array, klass is the array class and not the element class. An array of a generic
        // parameter has no class yet; arrayOfVar and the index stand in until SubstituteType can
        // ask ArrayClassOf for the real one.
        if (desc.klass)
            type.klass = ArrayClassOf(desc.klass);
        else if (desc.elementType == PELMAR_TYPE_VAR && owner && desc.genericParam < owner->genericParamCount)
        {
            type.arrayOfVar = true;
            type.genericParam = desc.genericParam;
        }
        else
        {
            LogError("Pelmar: an array type needs its element class");
            return nullptr;
        }
    }
    else if (code == PELMAR_TYPE_VAR)
    {
        if (!owner || desc.genericParam >= owner->genericParamCount)
        {
            LogError("Pelmar: generic parameter %u outside the class's parameters", desc.genericParam);
            return nullptr;
        }
        type.type = code;
        type.genericParam = desc.genericParam;
    }
    else
    {
        LogError("Pelmar: unsupported type code 0x%x", code);
        return nullptr;
    }
    PelmarType* result = NewType();
    *result = type;
    return result;
}

PelmarClass* ClassOfType(const PelmarType* type)
{
    return type ? type->klass : nullptr;
}

// Tells whether a slot of this type holds an object reference. A by-reference type holds an
// address and so does not count, whatever it points to. A bare generic parameter also gives false,
// since its argument is unknown; callers that care test for VAR separately.
bool IsReferenceType(const PelmarType* type)
{
    if (type->byref)
        return false;
    switch (type->type)
    {
        case PELMAR_TYPE_STRING:
        case PELMAR_TYPE_CLASS:
        case PELMAR_TYPE_OBJECT:
        case PELMAR_TYPE_SZARRAY: return true;
        case PELMAR_TYPE_GENERICINST: return type->klass && !type->klass->IsValueType();
        default: return false;
    }
}

// Gives the bytes a slot of this type takes in a field, a parameter or a result, without an object
// header. References, pointers, by-reference types and unresolved generic parameters take 8. For
// example, I4 gives 4, a by-reference I4 gives 8, and a value type gives its class's valueSize.
int32_t ValueSizeOfType(const PelmarType* type, uint32_t* alignment)
{
    // The default is set up front for the paths that return 8; the primitive and value type paths
    // overwrite it.
    if (alignment)
        *alignment = 8;
    if (type->byref)
        return 8;
    if (IsPrimitiveCode(type->type) || type->type == PELMAR_TYPE_VOID)
        return PrimitiveSize(type->type, alignment);
    if ((type->type == PELMAR_TYPE_VALUETYPE || type->type == PELMAR_TYPE_GENERICINST) && type->klass &&
        type->klass->IsValueType())
    {
        if (alignment)
            *alignment = type->klass->alignment;
        return type->klass->valueSize;
    }
    return 8;
}

// Derives how a call's result is handed back from the return type, and precomputes leanClass. It
// reads returnType, params, flags, klass and invoker, so it has to run after they are set and
// again whenever one of them changes, as pelmar_class_inflate does for its copies.
void SetResultShape(PelmarMethod* method)
{
    const PelmarType* type = method->returnType;
    method->resultSize = type->type == PELMAR_TYPE_VOID ? 0 : ValueSizeOfType(type, nullptr);
    if (type->type == PELMAR_TYPE_VOID)
        method->result = PelmarMethod::Result::None;
    else if (IsReferenceType(type))
        method->result = PelmarMethod::Result::Reference;
    else
    {
        method->result = PelmarMethod::Result::Value;
        // Pointers and by-reference results come back as IntPtr.
        method->resultClass = type->klass && type->klass->IsValueType() ? type->klass : g_Runtime->core.intPtr;
    }
    // Zero means that the lean form is not available, so both entries are cleared before the
    // conditions below may fill them in.
    method->leanClass[0] = method->leanClass[1] = 0;
    if (method->invoker != nullptr && method->result != PelmarMethod::Result::Value)
    {
        // Static methods and methods of value types accept whatever target is passed, marked by
        // kLeanAnyTarget; for other methods the entry holds the class itself as a number.
        const bool anyTarget = (method->flags & PELMAR_METHOD_ATTR_STATIC) || method->klass->IsValueType();
        const uintptr_t target = anyTarget ? PelmarMethod::kLeanAnyTarget : reinterpret_cast<uintptr_t>(method->klass);
        method->leanClass[1] = target;
        // Entry 0 is filled just for methods without parameters, while entry 1 is filled whatever
        // the parameter count. A reference-returning method with two parameters thus has entry 1
        // set and entry 0 zero.
        if (method->params.empty())
            method->leanClass[0] = target;
    }
}

// Returns the one-dimensional array class of an element class, creating it on first use. The
// result is stored in elementClass->arrayClass, so repeated calls give the same pointer and types
// can be compared by class pointer. Array classes are not entered in the image's class list or
// name table, so FindClass does not find them.
PelmarClass* ArrayClassOf(PelmarClass* elementClass)
{
    if (!elementClass)
        return nullptr;
    // Held from the check to the store into arrayClass; otherwise two threads could each create an
    // array class for the same element.
    Lock lock(g_Runtime->metadataMutex);
    if (elementClass->arrayClass)
        return elementClass->arrayClass;
    PelmarClass* klass = &g_Runtime->classes.emplace_back();
    klass->nameSpace = elementClass->nameSpace;
    // Applying this to an array class works too: Int32 gives Int32[], and that gives Int32[][].
    klass->name = elementClass->name + "[]";
    klass->image = elementClass->image;
    klass->parent = g_Runtime->core.array;
    klass->flags = PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED | PELMAR_TYPE_ATTR_SERIALIZABLE;
    klass->isArray = true;
    klass->elementClass = elementClass;
    // Value types lie in the array unboxed, so their size is used without the object header;
    // references take 8 bytes.
    klass->elementSize = elementClass->IsValueType() ? elementClass->valueSize : 8;
    klass->instanceSize = PELMAR_ARRAY_HEADER_SIZE;
    // Must follow the isArray assignment, which is what makes the type an SZARRAY.
    InitializeClassType(klass);
    elementClass->arrayClass = klass;
    return klass;
}

// Fixes the layout of a class: it gathers the offsets at which instances and the static block hold
// references and settles the inherited finalizer. Parents, element classes and value types
// embedded in fields are sealed first, because their results go into this one. A second call
// returns at once.
void SealClass(PelmarClass* klass)
{
    // The acquire load pairs with the release store at the end, so a thread that sees the flag set
    // without taking the lock also sees the finished offset lists.
    if (klass->sealed.load(std::memory_order_acquire))
        return;
    Lock lock(g_Runtime->metadataMutex);
    // Another thread may have sealed the class while this one waited. Running the loop a second
    // time would append the offsets twice.
    if (klass->sealed.load(std::memory_order_relaxed))
        return;
    if (klass->parent)
    {
        SealClass(klass->parent);
        // Instances start with the parent's fields, so its offsets apply unchanged; the loop below
        // appends those of this class. Static offsets are not inherited, since they count from the
        // static block of the class that declares them.
        klass->referenceOffsets = klass->parent->referenceOffsets;
        // The class's own finalizer replaces the inherited one. As the parent is sealed already,
        // its finalizer has been settled the same way, so the nearest one up the chain is taken.
        klass->finalizer = klass->ownFinalizer ? klass->ownFinalizer : klass->parent->finalizer;
    }
    else
    {
        klass->finalizer = klass->ownFinalizer;
    }
    if (klass->isArray)
        SealClass(klass->elementClass);
    for (const PelmarField* field : klass->fields)
    {
        const bool isStatic = (field->flags & PELMAR_FIELD_ATTR_STATIC) != 0;
        std::vector<int32_t>& offsets = isStatic ? klass->staticReferenceOffsets : klass->referenceOffsets;
        if (IsReferenceType(field->type))
        {
            offsets.push_back(field->offset);
        }
        else if (!field->type->byref && field->type->klass && field->type->klass->IsValueType() &&
                 field->type->klass != klass &&
                 (field->type->type == PELMAR_TYPE_VALUETYPE || field->type->type == PELMAR_TYPE_GENERICINST))
        {
            PelmarClass* valueClass = field->type->klass;
            SealClass(valueClass);
            // Offsets in a value type count from the start of its boxed form, header included, but
            // an embedded value has no header. With header size H, a struct at field offset H+8
            // whose inner reference is listed at H+8 gives H+8 + H+8 - H = H+16.
            for (int32_t inner : valueClass->referenceOffsets)
                offsets.push_back(field->offset + inner - PELMAR_OBJECT_HEADER_SIZE);
        }
    }
    // Set last, as other threads read the offset lists without the lock once they see it.
    klass->sealed.store(true, std::memory_order_release);
}

// Walks up the parents, and with checkInterfaces also the interfaces declared at each level and
// the interfaces those extend. A class counts as a subclass of itself. A null on either side gives
// false.
bool IsSubclassOf(const PelmarClass* klass, const PelmarClass* other, bool checkInterfaces)
{
    if (!klass || !other)
        return false;
    for (const PelmarClass* c = klass; c; c = c->parent)
    {
        if (c == other)
            return true;
        if (checkInterfaces)
            for (const PelmarClass* implemented : c->interfaces)
                if (IsSubclassOf(implemented, other, true))
                    return true;
    }
    return false;
}

// Builds the readable name recursively. A nested class takes its outer class's name and a slash,
// and its own namespace is ignored: Ns.Outer/Inner. An instance Map in Ns over String and Int32
// gives Ns.Map<System.String,System.Int32>. pelmar_object_get_virtual_method matches explicit
// implementations against this text, so its format is more than display.
std::string ClassFullName(const PelmarClass* klass)
{
    if (klass->isArray)
        return ClassFullName(klass->elementClass) + "[]";
    std::string name;
    if (klass->declaringType)
        name = ClassFullName(klass->declaringType) + "/" + klass->name;
    else if (klass->nameSpace.empty())
        name = klass->name;
    else
        name = klass->nameSpace + "." + klass->name;
    // Tests for an instance, not a definition: a generic definition is named without angle
    // brackets.
    if (klass->genericDefinition)
    {
        name += "<";
        for (size_t i = 0; i < klass->genericArguments.size(); ++i)
        {
            if (i)
                name += ",";
            name += ClassFullName(klass->genericArguments[i]);
        }
        name += ">";
    }
    return name;
}

namespace
{
// The name without the by-reference mark. Parameters without a class yet are shown by index, so
// the first one is !0 and an array of it !0[].
std::string TypeBaseName(const PelmarType* type)
{
    if (type->type == PELMAR_TYPE_VAR || type->arrayOfVar)
    {
        std::string name(1, '!');
        name += std::to_string(type->genericParam);
        if (type->arrayOfVar)
            name.append("[]");
        return name;
    }
    if (type->type == PELMAR_TYPE_PTR)
        return std::string("System.Void*");
    return type->klass ? ClassFullName(type->klass) : std::string();
}
} // namespace

// Appends & for by-reference types, so a by-reference Int32 reads System.Int32&.
std::string TypeName(const PelmarType* type)
{
    std::string name = TypeBaseName(type);
    if (type->byref)
        name.push_back('&');
    return name;
}

// Looks up a class by namespace and name; a null namespace means the empty one. The table holds
// neither nested classes nor instances of generic definitions, so those have to be reached through
// their outer class or definition.
PelmarClass* FindClass(PelmarImage* image, const char* nameSpace, const char* name)
{
    if (!image || !name)
        return nullptr;
    Lock lock(g_Runtime->metadataMutex);
    auto it = image->byName.find({nameSpace ? nameSpace : "", name});
    return it == image->byName.end() ? nullptr : it->second;
}
} // namespace pelmar

using namespace pelmar;

// ---- Registration ---------------------------------------------------------

extern "C" PelmarClass* pelmar_register_class(PelmarImage* image, const PelmarClassDesc* desc)
{
    if (!IsRunning() || !image || !desc || !desc->name || !*desc->name)
    {
        LogError("Pelmar: pelmar_register_class needs a running runtime, an image and a named class");
        return nullptr;
    }
    // Taken before the duplicate check and held until the new class is in the tables, so two
    // threads cannot both register the same name.
    std::lock_guard<std::recursive_mutex> lock(g_Runtime->metadataMutex);
    const std::string nameSpace = desc->nameSpace ? desc->nameSpace : "";
    const std::string name = desc->name;
    const CoreClasses& core = g_Runtime->core;
    if (desc->kind > PELMAR_CLASS_KIND_ENUM)
    {
        LogError("Pelmar: class %s has an unknown kind %u", name.c_str(), desc->kind);
        return nullptr;
    }
    PelmarClass* parent = desc->parent;
    if (!parent)
        parent = desc->kind == PELMAR_CLASS_KIND_ENUM         ? core.enumClass
                 : desc->kind == PELMAR_CLASS_KIND_VALUE_TYPE ? core.valueType
                                                              : core.object;
    // An interface has no base class, even if the descriptor names one.
    if ((desc->flags & PELMAR_TYPE_ATTR_INTERFACE) != 0)
        parent = nullptr;
    // A base may not be an interface, an array, a generic definition or a value type; ValueType
    // and Enum are exempt because value types and enums derive from them. An instance of a generic
    // definition is accepted, as its genericParamCount is 0.
    if (parent && ((parent->flags & PELMAR_TYPE_ATTR_INTERFACE) != 0 || parent->isArray ||
                   (parent->IsValueType() && parent != core.valueType && parent != core.enumClass) ||
                   parent->genericParamCount != 0))
    {
        LogError("Pelmar: class %s cannot derive from %s", name.c_str(), parent->name.c_str());
        return nullptr;
    }
    // An explicitly registered instance brings its own layout. This is the way to get instances
    // whose fields depend on a value type argument, which pelmar_class_inflate refuses to work
    // out.
    PelmarClass* definition = desc->genericDefinition;
    if (definition)
    {
        if (definition->genericParamCount == 0 || desc->genericArgumentCount != definition->genericParamCount ||
            !desc->genericArguments)
        {
            LogError("Pelmar: class %s is no valid instance of a generic definition", name.c_str());
            return nullptr;
        }
        for (uint32_t i = 0; i < desc->genericArgumentCount; ++i)
            if (!desc->genericArguments[i])
            {
                LogError("Pelmar: class %s has a null generic argument", name.c_str());
                return nullptr;
            }
    }
    else if (!desc->declaringType && image->byName.count({nameSpace, name}))
    {
        LogError("Pelmar: class %s.%s is registered already", nameSpace.c_str(), name.c_str());
        return nullptr;
    }

    int32_t instanceSize = 0;
    int32_t valueSize = 0;
    if (desc->kind == PELMAR_CLASS_KIND_REFERENCE)
    {
        // For reference classes the descriptor's size includes the object header and the base's
        // fields, so it cannot be below the base's size. With a base of 24 bytes, 24 is accepted
        // for a class that adds no fields, and 16 is refused.
        const int32_t minimum = parent ? parent->instanceSize : PELMAR_OBJECT_HEADER_SIZE;
        // An interface has no instances of its own, so it may leave the size at 0 and gets the
        // bare header size.
        instanceSize = desc->instanceSize == 0 && (desc->flags & PELMAR_TYPE_ATTR_INTERFACE)
                           ? PELMAR_OBJECT_HEADER_SIZE
                           : static_cast<int32_t>(desc->instanceSize);
        if (instanceSize < minimum || desc->instanceSize > (1u << 24))
        {
            LogError("Pelmar: class %s has instance size %u, below its base's %d or too large", name.c_str(),
                     desc->instanceSize, minimum);
            return nullptr;
        }
    }
    else
    {
        if (desc->instanceSize > (1u << 24))
        {
            LogError("Pelmar: value type %s is too large", name.c_str());
            return nullptr;
        }
        // For value types the descriptor's size leaves the header out. Both sizes are kept:
        // valueSize for unboxed storage and instanceSize for the boxed object.
        valueSize = static_cast<int32_t>(desc->instanceSize);
        instanceSize = PELMAR_OBJECT_HEADER_SIZE + valueSize;
        if (desc->kind == PELMAR_CLASS_KIND_ENUM)
        {
            // An enum is laid out like its base type, so these sizes replace the ones taken from
            // the descriptor. String and Object have core classes too but are no value types, and
            // the two floating point codes are excluded by name.
            PelmarClass* base = PrimitiveClass(desc->enumBaseType);
            if (!base || !base->IsValueType() || desc->enumBaseType == PELMAR_TYPE_R4 ||
                desc->enumBaseType == PELMAR_TYPE_R8)
            {
                LogError("Pelmar: enum %s has no integer base type", name.c_str());
                return nullptr;
            }
            valueSize = base->valueSize;
            instanceSize = PELMAR_OBJECT_HEADER_SIZE + valueSize;
        }
    }
    if (desc->staticSize > (1u << 24))
    {
        LogError("Pelmar: class %s has too large a static block", name.c_str());
        return nullptr;
    }

    // The checks that can refuse the class are finished by here. Adding it earlier would leave a
    // half-filled class in the container after a failure.
    PelmarClass* klass = &g_Runtime->classes.emplace_back();
    klass->nameSpace = nameSpace;
    klass->name = name;
    klass->image = image;
    klass->parent = parent;
    klass->declaringType = desc->declaringType;
    klass->flags = desc->flags;
    klass->kind = desc->kind;
    klass->instanceSize = instanceSize;
    klass->valueSize = valueSize;
    klass->alignment = desc->alignment ? desc->alignment : 8;
    klass->enumBaseType = desc->enumBaseType;
    // An instance has its parameters filled in, so it counts as non-generic and can serve as a
    // base class or a generic argument.
    klass->genericParamCount = definition ? 0 : desc->genericParamCount;
    klass->ownFinalizer = desc->finalizer;
    klass->staticSize = desc->staticSize;
    // Zeroed memory makes static references start as null and numbers as 0. Without statics the
    // pointer keeps its initial value, and StaticAddress refuses to work with a null block.
    if (desc->staticSize)
        klass->staticData = static_cast<unsigned char*>(std::calloc(1, desc->staticSize));
    if (definition)
    {
        klass->genericDefinition = definition;
        klass->genericArguments.assign(desc->genericArguments, desc->genericArguments + desc->genericArgumentCount);
        // An instance goes by its definition's name; ClassFullName adds the arguments.
        klass->name = definition->name;
        klass->nameSpace = definition->nameSpace;
        // pelmar_class_inflate looks here first, so a later request with the same arguments gets
        // this class and its layout.
        definition->inflatedInstances[klass->genericArguments] = klass;
    }
    // Needs the kind and genericDefinition set above to pick the right type code.
    InitializeClassType(klass);
    if (desc->kind == PELMAR_CLASS_KIND_ENUM)
        klass->enumBase = PrimitiveClass(desc->enumBaseType)->byvalType;
    if (desc->declaringType)
        desc->declaringType->nestedTypes.push_back(klass);
    // Instances are reached through their definition and nested classes through the outer class's
    // list. Nested classes still appear in image->classes but not in byName, since two outer
    // classes may have nested classes of the same name.
    if (!definition)
    {
        image->classes.push_back(klass);
        if (!desc->declaringType)
            image->byName[{nameSpace, name}] = klass;
    }
    return klass;
}

extern "C" PelmarField* pelmar_register_field(PelmarClass* klass, const PelmarFieldDesc* desc)
{
    if (!IsRunning() || !klass || !desc || !desc->name || !*desc->name)
    {
        LogError("Pelmar: pelmar_register_field needs a class and a named field");
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> lock(g_Runtime->metadataMutex);
    const bool isStatic = (desc->flags & PELMAR_FIELD_ATTR_STATIC) != 0;
    // SealClass has already collected the instance reference offsets, and subclasses and
    // containing types may have copied them, so a late instance field would be missed. Static
    // fields can still be added and are handled at the end.
    if (klass->sealed.load() && !isStatic)
    {
        LogError("Pelmar: field %s added to %s after its first instance", desc->name, klass->name.c_str());
        return nullptr;
    }
    PelmarType* type = TypeFromDesc(klass, desc->type);
    if (!type)
        return nullptr;
    if (type->type == PELMAR_TYPE_VOID)
    {
        LogError("Pelmar: field %s cannot be of type System.Void", desc->name);
        return nullptr;
    }
    uint32_t alignment = 1;
    // A generic parameter, or an array of one, is given one 8-byte slot. An inflated class keeps
    // the definition's offsets, which fits because a reference takes 8 bytes as well.
    const int64_t size = type->type == PELMAR_TYPE_VAR || type->arrayOfVar ? 8 : ValueSizeOfType(type, &alignment);
    // Widened to 64 bits so that adding the size to an offset near the 32-bit limit cannot wrap
    // round and slip past the bounds checks.
    const int64_t offset = desc->offset;
    int64_t reported = offset;
    if ((desc->flags & PELMAR_FIELD_ATTR_LITERAL) != 0)
    {
        reported = 0; // constants take no storage
    }
    else if (isStatic)
    {
        if (offset + size > klass->staticSize)
        {
            LogError("Pelmar: static field %s lies outside the static block of %s", desc->name, klass->name.c_str());
            return nullptr;
        }
    }
    else if (klass->IsValueType())
    {
        if (offset + size > klass->valueSize)
        {
            LogError("Pelmar: field %s lies outside value type %s", desc->name, klass->name.c_str());
            return nullptr;
        }
        // The descriptor counts a value type's offsets from the start of the value, but the stored
        // offset counts from the start of the boxed object. An offset of 4 becomes header size +
        // 4, which is why SealClass subtracts the header again for embedded values.
        reported = offset + PELMAR_OBJECT_HEADER_SIZE;
    }
    else if (offset < PELMAR_OBJECT_HEADER_SIZE || offset + size > klass->instanceSize)
    {
        LogError("Pelmar: field %s lies outside the instance of %s", desc->name, klass->name.c_str());
        return nullptr;
    }
    // A generic parameter is checked like a reference because it becomes one when the class is
    // inflated with a reference class.
    if ((desc->flags & PELMAR_FIELD_ATTR_LITERAL) == 0 && (IsReferenceType(type) || type->type == PELMAR_TYPE_VAR) &&
        (reported % 8) != 0)
    {
        LogError("Pelmar: reference field %s is not pointer-aligned", desc->name);
        return nullptr;
    }
    PelmarField* field = &g_Runtime->fields.emplace_back();
    field->name = desc->name;
    field->flags = desc->flags;
    field->offset = static_cast<int32_t>(reported);
    field->type = type;
    field->parent = klass;
    klass->fields.push_back(field);
    if (isStatic && klass->sealed.load() && (IsReferenceType(type) || (type->klass && type->klass->IsValueType())))
    {
        // A static added after the layout was fixed still has to be traced.
        if (IsReferenceType(type))
            klass->staticReferenceOffsets.push_back(field->offset);
        else
        {
            // The value type's offset list is empty until it is sealed, so it has to be sealed
            // before the list is read. The offsets are shifted as in SealClass.
            SealClass(type->klass);
            for (int32_t inner : type->klass->referenceOffsets)
                klass->staticReferenceOffsets.push_back(field->offset + inner - PELMAR_OBJECT_HEADER_SIZE);
        }
    }
    return field;
}

// Checks the whole descriptor, including each parameter type, before the method is added, so a
// refused method does not show up in the class. Generic parameters in the signature refer to those
// of the class, not to those of the method.
extern "C" PelmarMethod* pelmar_register_method(PelmarClass* klass, const PelmarMethodDesc* desc)
{
    if (!IsRunning() || !klass || !desc || !desc->name || !*desc->name || (desc->paramCount && !desc->params) ||
        desc->paramCount > 64)
    {
        LogError("Pelmar: pelmar_register_method needs a class, a named method and its parameters");
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> lock(g_Runtime->metadataMutex);
    PelmarType* returnType = TypeFromDesc(klass, desc->returnType);
    if (!returnType)
        return nullptr;
    std::vector<PelmarType*> params;
    for (uint32_t i = 0; i < desc->paramCount; ++i)
    {
        PelmarType* param = TypeFromDesc(klass, desc->params[i]);
        if (!param || param->type == PELMAR_TYPE_VOID)
        {
            LogError("Pelmar: parameter %u of %s::%s is invalid", i, klass->name.c_str(), desc->name);
            return nullptr;
        }
        params.push_back(param);
    }
    if (desc->nativeCallable && (desc->flags & PELMAR_METHOD_ATTR_STATIC) == 0)
    {
        LogError("Pelmar: %s::%s is an instance method: only static methods have native-callable wrappers",
                 klass->name.c_str(), desc->name);
        return nullptr;
    }
    PelmarMethod* method = &g_Runtime->methods.emplace_back();
    method->name = desc->name;
    method->flags = desc->flags;
    method->klass = klass;
    method->returnType = returnType;
    method->params = std::move(params);
    method->invoker = desc->invoker;
    method->userData = desc->userData;
    method->genericParamCount = desc->genericParamCount;
    method->isInflated = desc->isInflated != 0;
    method->nativeCallable = desc->nativeCallable;
    // Comes after the assignments above because it works from the flags, class, parameters, return
    // type and invoker.
    SetResultShape(method);
    klass->methods.push_back(method);
    return method;
}

// Records an interface on the class. IsSubclassOf follows the interface's own interfaces as well,
// so those it extends need not be listed again on the class.
extern "C" int pelmar_register_interface(PelmarClass* klass, PelmarClass* interfaceClass)
{
    if (!IsRunning() || !klass || !interfaceClass || (interfaceClass->flags & PELMAR_TYPE_ATTR_INTERFACE) == 0)
    {
        LogError("Pelmar: pelmar_register_interface needs a class and an interface");
        return 0;
    }
    std::lock_guard<std::recursive_mutex> lock(g_Runtime->metadataMutex);
    klass->interfaces.push_back(interfaceClass);
    return 1;
}

extern "C" int pelmar_register_class_attribute(PelmarClass* klass, PelmarClass* attributeClass,
                                               PelmarAttributeInit init, void* userData)
{
    if (!IsRunning() || !klass)
        return 0;
    return AddAttribute(klass->attributes, attributeClass, init, userData) ? 1 : 0;
}

extern "C" int pelmar_register_image_attribute(PelmarImage* image, PelmarClass* attributeClass,
                                               PelmarAttributeInit init, void* userData)
{
    if (!IsRunning() || !image)
        return 0;
    return AddAttribute(image->attributes, attributeClass, init, userData) ? 1 : 0;
}

extern "C" int pelmar_register_field_attribute(PelmarField* field, PelmarClass* attributeClass,
                                               PelmarAttributeInit init, void* userData)
{
    if (!IsRunning() || !field)
        return 0;
    return AddAttribute(field->attributes, attributeClass, init, userData) ? 1 : 0;
}

extern "C" int pelmar_register_method_attribute(PelmarMethod* method, PelmarClass* attributeClass,
                                                PelmarAttributeInit init, void* userData)
{
    if (!IsRunning() || !method)
        return 0;
    return AddAttribute(method->attributes, attributeClass, init, userData) ? 1 : 0;
}

// Returns the instance of a generic definition for the given arguments, building it on first
// request. The members are copied as they stand at that moment, so fields and methods registered
// on the definition afterwards do not reach the instance. Arguments must themselves be free of
// open parameters.
extern "C" PelmarClass* pelmar_class_inflate(PelmarClass* definition, PelmarClass* const* arguments, uint32_t count)
{
    if (!IsRunning() || !definition || definition->genericParamCount == 0 || count != definition->genericParamCount ||
        !arguments)
    {
        LogError("Pelmar: pelmar_class_inflate needs a generic definition and one argument per parameter");
        return nullptr;
    }
    std::vector<PelmarClass*> key(arguments, arguments + count);
    for (PelmarClass* argument : key)
        if (!argument || argument->genericParamCount)
        {
            LogError("Pelmar: generic argument of %s is null or a generic definition", definition->name.c_str());
            return nullptr;
        }
    std::lock_guard<std::recursive_mutex> lock(g_Runtime->metadataMutex);
    // The same arguments lead to the same class object, which lets type comparison work on class
    // pointers. It also returns instances registered explicitly through pelmar_register_class.
    auto found = definition->inflatedInstances.find(key);
    if (found != definition->inflatedInstances.end())
        return found->second;

    bool dependsOnValue = false;
    // Fields are prepared aside so that the value type check can refuse the request before a class
    // is added.
    std::vector<PelmarField> fields;
    for (const PelmarField* field : definition->fields)
    {
        PelmarField copy = *field;
        copy.type = SubstituteType(field->type, key, &dependsOnValue);
        fields.push_back(std::move(copy));
    }
    // The definition's offsets assume 8 bytes for T, so a 4-byte or 16-byte argument would not
    // match them. Fields of type T[] do not trigger this, nor do methods that just take or return
    // T: a definition without a field of type T can be inflated with Int32 here.
    if (dependsOnValue)
    {
        LogError("Pelmar: %s of a value type needs an explicitly registered layout", definition->name.c_str());
        return nullptr;
    }
    PelmarClass* klass = &g_Runtime->classes.emplace_back();
    klass->nameSpace = definition->nameSpace;
    klass->name = definition->name;
    klass->image = definition->image;
    klass->parent = definition->parent;
    klass->declaringType = definition->declaringType;
    klass->flags = definition->flags;
    klass->kind = definition->kind;
    klass->instanceSize = definition->instanceSize;
    klass->valueSize = definition->valueSize;
    klass->alignment = definition->alignment;
    klass->ownFinalizer = definition->ownFinalizer;
    klass->genericDefinition = definition;
    klass->genericArguments = key;
    klass->interfaces = definition->interfaces;
    klass->attributes = CopyEntries(definition->attributes);
    klass->staticSize = definition->staticSize;
    // Statics are separate for each instance: a counter in Box<String> is not shared with
    // Box<Object>, so the instance gets a zeroed block of its own rather than the definition's
    // pointer.
    if (klass->staticSize)
        klass->staticData = static_cast<unsigned char*>(std::calloc(1, klass->staticSize));
    InitializeClassType(klass);
    for (PelmarField& field : fields)
    {
        // The field keeps the definition's offset, flags and attributes; its type was replaced
        // above, and its parent must point to the instance so that StaticAddress uses the
        // instance's own block.
        PelmarField* copy = &g_Runtime->fields.emplace_back(std::move(field));
        copy->parent = klass;
        klass->fields.push_back(copy);
    }
    for (const PelmarMethod* method : definition->methods)
    {
        // The copy keeps the definition's invoker and userData, so the same native code serves the
        // instances and has to cope with their different argument classes.
        PelmarMethod* copy = &g_Runtime->methods.emplace_back(*method);
        copy->klass = klass;
        copy->returnType = SubstituteType(method->returnType, key, nullptr);
        // The copied list still points at the definition's types. SubstituteType returns new ones,
        // so replacing the pointers leaves the definition's signature as it was.
        for (PelmarType*& param : copy->params)
            param = SubstituteType(param, key, nullptr);
        // A return type of T counts as a value in the definition but may be a reference now, and
        // leanClass may hold the definition's address, so both have to be worked out again.
        SetResultShape(copy);
        klass->methods.push_back(copy);
    }
    // Stored last, still under the lock, so a lookup does not find an instance whose members are
    // incomplete.
    definition->inflatedInstances[key] = klass;
    return klass;
}

// ---- Class queries --------------------------------------------------------

extern "C" PelmarClass* pelmar_class_from_name(PelmarImage* image, const char* nameSpace, const char* name)
{
    if (!IsRunning())
        return nullptr;
    return FindClass(image, nameSpace, name);
}

// Gives null for types without a class: pointers, generic parameters and arrays of generic
// parameters. For an array type it gives the array class; pelmar_type_get_class_or_element_class
// gives the element class instead.
extern "C" PelmarClass* pelmar_class_from_type(PelmarType* type)
{
    return type ? type->klass : nullptr;
}

extern "C" PelmarClass* pelmar_class_from_system_type(PelmarObject* systemType)
{
    // The exact class is checked before the raw read below, because the offset is meaningful just
    // for objects of this class.
    if (!IsRunning() || !systemType || systemType->klass != g_Runtime->core.systemType)
        return nullptr;
    PelmarType* type = *reinterpret_cast<PelmarType**>(reinterpret_cast<char*>(systemType) + kSystemTypeImplOffset);
    return type ? type->klass : nullptr;
}

extern "C" PelmarType* pelmar_class_get_type(PelmarClass* klass)
{
    return klass ? klass->byvalType : nullptr;
}

extern "C" PelmarClass* pelmar_class_get_parent(PelmarClass* klass)
{
    return klass ? klass->parent : nullptr;
}

extern "C" PelmarClass* pelmar_class_get_declaring_type(PelmarClass* klass)
{
    return klass ? klass->declaringType : nullptr;
}

extern "C" const char* pelmar_class_get_name(PelmarClass* klass)
{
    return klass ? klass->name.c_str() : nullptr;
}

extern "C" const char* pelmar_class_get_namespace(PelmarClass* klass)
{
    return klass ? klass->nameSpace.c_str() : nullptr;
}

extern "C" const char* pelmar_class_get_assemblyname(PelmarClass* klass)
{
    return klass && klass->image ? klass->image->name.c_str() : nullptr;
}

extern "C" PelmarImage* pelmar_class_get_image(PelmarClass* klass)
{
    return klass ? klass->image : nullptr;
}

extern "C" uint32_t pelmar_class_get_flags(PelmarClass* klass)
{
    return klass ? klass->flags : 0;
}

// Includes the object header, also for value types, where it is the size of the boxed form.
extern "C" int32_t pelmar_class_instance_size(PelmarClass* klass)
{
    return klass ? klass->instanceSize : 0;
}

// The unboxed size of a value type, without the header. An enum reports the size of its base type,
// and a reference class reports 0.
extern "C" int32_t pelmar_class_value_size(PelmarClass* klass)
{
    return klass ? klass->valueSize : 0;
}

extern "C" int pelmar_class_is_valuetype(PelmarClass* klass)
{
    return klass && klass->IsValueType();
}

extern "C" int pelmar_class_is_enum(PelmarClass* klass)
{
    return klass && klass->kind == PELMAR_CLASS_KIND_ENUM;
}

extern "C" PelmarType* pelmar_class_enum_basetype(PelmarClass* klass)
{
    return klass ? klass->enumBase : nullptr;
}

extern "C" int pelmar_class_is_abstract(PelmarClass* klass)
{
    return klass && (klass->flags & PELMAR_TYPE_ATTR_ABSTRACT) != 0;
}

extern "C" int pelmar_class_is_interface(PelmarClass* klass)
{
    return klass && (klass->flags & PELMAR_TYPE_ATTR_INTERFACE) != 0;
}

extern "C" int pelmar_class_is_generic(PelmarClass* klass)
{
    return klass && klass->genericParamCount != 0;
}

extern "C" int pelmar_class_is_inflated(PelmarClass* klass)
{
    return klass && klass->genericDefinition != nullptr;
}

extern "C" PelmarClass* pelmar_class_get_generic_definition(PelmarClass* klass)
{
    return klass ? klass->genericDefinition : nullptr;
}

extern "C" int pelmar_class_is_subclass_of(PelmarClass* klass, PelmarClass* other, int checkInterfaces)
{
    return IsSubclassOf(klass, other, checkInterfaces != 0);
}

extern "C" int pelmar_class_has_parent(PelmarClass* klass, PelmarClass* parent)
{
    return IsSubclassOf(klass, parent, false);
}

namespace
{
// Steps through a list with the caller's void* as the position: it holds the index of the next
// item, so it must start as null. The first call reads index 0, returns items[0] and stores 1. At
// the end the result is null and the position stays, so further calls give null again. As it is an
// index, items appended between calls are still reached.
template<class T>
T* Iterate(const std::vector<T*>& items, void** iter)
{
    if (!iter)
        return nullptr;
    const uintptr_t index = reinterpret_cast<uintptr_t>(*iter);
    if (index >= items.size())
        return nullptr;
    *iter = reinterpret_cast<void*>(index + 1);
    return items[index];
}
} // namespace

extern "C" PelmarField* pelmar_class_get_fields(PelmarClass* klass, void** iter)
{
    return klass ? Iterate(klass->fields, iter) : nullptr;
}

extern "C" PelmarMethod* pelmar_class_get_methods(PelmarClass* klass, void** iter)
{
    return klass ? Iterate(klass->methods, iter) : nullptr;
}

extern "C" PelmarClass* pelmar_class_get_nested_types(PelmarClass* klass, void** iter)
{
    return klass ? Iterate(klass->nestedTypes, iter) : nullptr;
}

extern "C" PelmarClass* pelmar_class_get_interfaces(PelmarClass* klass, void** iter)
{
    return klass ? Iterate(klass->interfaces, iter) : nullptr;
}

// Searches the class and then its parents, so a field that hides one of the same name in a base is
// found first. The method lookup below differs: it stays within the given class.
extern "C" PelmarField* pelmar_class_get_field_from_name(PelmarClass* klass, const char* name)
{
    if (!name)
        return nullptr;
    for (PelmarClass* c = klass; c; c = c->parent)
        for (PelmarField* field : c->fields)
            if (field->name == name)
                return field;
    return nullptr;
}

// A negative paramCount accepts whatever number of parameters. Among several overloads that fit,
// the one registered first is returned.
extern "C" PelmarMethod* pelmar_class_get_method_from_name(PelmarClass* klass, const char* name, int paramCount)
{
    if (!klass || !name)
        return nullptr;
    for (PelmarMethod* method : klass->methods)
        if (method->name == name && (paramCount < 0 || static_cast<size_t>(paramCount) == method->params.size()))
            return method;
    return nullptr;
}

// Looks at the attributes registered on this class itself; those of its base classes are not
// searched.
extern "C" int pelmar_class_has_attribute(PelmarClass* klass, PelmarClass* attributeClass)
{
    return klass && HasAttribute(klass->attributes, attributeClass);
}

// For an array class this is the size of its elements. For another class it is the size that class
// would take as an element: valueSize for value types, 8 for references.
extern "C" int32_t pelmar_class_array_element_size(PelmarClass* klass)
{
    if (!klass)
        return 0;
    if (klass->isArray)
        return klass->elementSize;
    return klass->IsValueType() ? klass->valueSize : 8;
}

extern "C" int32_t pelmar_array_element_size(PelmarClass* klass)
{
    return pelmar_class_array_element_size(klass);
}

extern "C" PelmarClass* pelmar_array_class_get(PelmarClass* elementClass, uint32_t rank)
{
    if (!IsRunning() || !elementClass || rank != 1)
    {
        LogError("Pelmar: pelmar_array_class_get needs an element class and rank 1");
        return nullptr;
    }
    return ArrayClassOf(elementClass);
}

extern "C" PelmarClass* pelmar_class_get_element_class(PelmarClass* arrayClass)
{
    return arrayClass ? arrayClass->elementClass : nullptr;
}

// Tells native code how far userData lies from the start of a PelmarClass, so it can read the slot
// directly without a call.
extern "C" int32_t pelmar_class_get_userdata_offset(void)
{
    // Measured on a temporary instance once; later calls return the stored number, and the
    // language makes the first initialization thread-safe.
    static const int32_t offset = [] {
        PelmarClass probe;
        return static_cast<int32_t>(reinterpret_cast<char*>(&probe.userData) - reinterpret_cast<char*>(&probe));
    }();
    return offset;
}

extern "C" void pelmar_class_set_userdata(PelmarClass* klass, void* userData)
{
    if (klass)
        klass->userData = userData;
}

extern "C" void* pelmar_class_get_userdata(PelmarClass* klass)
{
    return klass ? klass->userData : nullptr;
}

extern "C" void* pelmar_class_get_static_data(PelmarClass* klass)
{
    return klass ? klass->staticData : nullptr;
}

// ---- Fields ---------------------------------------------------------------

extern "C" const char* pelmar_field_get_name(PelmarField* field)
{
    return field ? field->name.c_str() : nullptr;
}

extern "C" uint32_t pelmar_field_get_flags(PelmarField* field)
{
    return field ? field->flags : 0;
}

// The meaning depends on the field: instance fields count from the start of the object with its
// header, also in value types, static fields count from the static block, and constants report 0.
extern "C" int32_t pelmar_field_get_offset(PelmarField* field)
{
    return field ? field->offset : 0;
}

extern "C" PelmarType* pelmar_field_get_type(PelmarField* field)
{
    return field ? field->type : nullptr;
}

extern "C" PelmarClass* pelmar_field_get_parent(PelmarField* field)
{
    return field ? field->parent : nullptr;
}

extern "C" int pelmar_field_has_attribute(PelmarField* field, PelmarClass* attributeClass)
{
    return field && HasAttribute(field->attributes, attributeClass);
}

namespace
{
// Locates a static field's storage, or logs and returns null. Constants are refused even when
// flagged static, since their reported offset of 0 does not belong to them. A null field is caught
// here, so callers may use the field once the address is not null.
void* StaticAddress(PelmarField* field)
{
    if (!field || (field->flags & PELMAR_FIELD_ATTR_STATIC) == 0 || (field->flags & PELMAR_FIELD_ATTR_LITERAL) ||
        !field->parent->staticData)
    {
        LogError("Pelmar: not a static field with storage");
        return nullptr;
    }
    return field->parent->staticData + field->offset;
}
} // namespace

// Copies the field's bytes into the caller's buffer, which must hold ValueSizeOfType of its type:
// 4 for Int32, and 8 for a reference, where the bytes are the object pointer. On failure the
// buffer is left unchanged.
extern "C" void pelmar_field_static_get_value(PelmarField* field, void* value)
{
    void* address = StaticAddress(field);
    if (address && value)
        std::memcpy(value, address, ValueSizeOfType(field->type, nullptr));
}

// The value parameter points at the data to store. For a reference field it is therefore the
// address of a variable holding the object pointer, not the object pointer itself.
extern "C" void pelmar_field_static_set_value(PelmarField* field, const void* value)
{
    void* address = StaticAddress(field);
    if (address && value)
        std::memcpy(address, value, ValueSizeOfType(field->type, nullptr));
}

// ---- Methods --------------------------------------------------------------

extern "C" const char* pelmar_method_get_name(PelmarMethod* method)
{
    return method ? method->name.c_str() : nullptr;
}

extern "C" PelmarClass* pelmar_method_get_class(PelmarMethod* method)
{
    return method ? method->klass : nullptr;
}

extern "C" uint32_t pelmar_method_get_flags(PelmarMethod* method)
{
    return method ? method->flags : 0;
}

extern "C" int pelmar_method_get_param_count(PelmarMethod* method)
{
    return method ? static_cast<int>(method->params.size()) : 0;
}

extern "C" PelmarType* pelmar_method_get_param(PelmarMethod* method, int index)
{
    if (!method || index < 0 || static_cast<size_t>(index) >= method->params.size())
        return nullptr;
    return method->params[index];
}

extern "C" PelmarType* pelmar_method_get_return_type(PelmarMethod* method)
{
    return method ? method->returnType : nullptr;
}

extern "C" int pelmar_method_is_instance(PelmarMethod* method)
{
    return method && (method->flags & PELMAR_METHOD_ATTR_STATIC) == 0;
}

extern "C" int pelmar_method_is_generic(PelmarMethod* method)
{
    return method && method->genericParamCount != 0;
}

extern "C" int pelmar_method_is_inflated(PelmarMethod* method)
{
    return method && method->isInflated;
}

extern "C" int pelmar_method_has_attribute(PelmarMethod* method, PelmarClass* attributeClass)
{
    return method && HasAttribute(method->attributes, attributeClass);
}

extern "C" void* pelmar_method_get_user_data(const PelmarMethod* method)
{
    return method ? method->userData : nullptr;
}

extern "C" PelmarMethod* pelmar_method_get_base_definition(PelmarMethod* method)
{
    if (!method || !IsRunning())
        return nullptr;
    std::lock_guard<std::recursive_mutex> lock(g_Runtime->metadataMutex);
    // An override shares the slot of the nearest virtual method of a base
    // class with its name and signature; a new slot, a non-virtual or a
    // static method starts its own.
    PelmarMethod* definition = method;
    // Each round moves to a method declared in a strictly higher class, so the loop ends. If Base
    // declares Run as a new slot and Mid and Leaf override it, starting from Leaf gives Mid, then
    // Base, whose new-slot flag stops the search.
    for (;;)
    {
        const uint32_t flags = definition->flags;
        if ((flags & PELMAR_METHOD_ATTR_VIRTUAL) == 0 || (flags & PELMAR_METHOD_ATTR_NEW_SLOT) != 0 ||
            (flags & PELMAR_METHOD_ATTR_STATIC) != 0)
            return definition;
        PelmarMethod* overridden = nullptr;
        for (PelmarClass* c = definition->klass->parent; c && !overridden; c = c->parent)
            for (PelmarMethod* candidate : c->methods)
                if ((candidate->flags & PELMAR_METHOD_ATTR_VIRTUAL) != 0 &&
                    (candidate->flags & PELMAR_METHOD_ATTR_STATIC) == 0 && candidate->name == definition->name &&
                    SameSignature(candidate, definition))
                {
                    overridden = candidate;
                    break;
                }
        if (!overridden)
            return definition;
        definition = overridden;
    }
}

// Finds the method that a call through the given one reaches on this object. A static method is
// returned as it is. The result is null if the object's class neither derives from the method's
// class nor implements its interface, or if no implementation of the interface method is found.
extern "C" PelmarMethod* pelmar_object_get_virtual_method(PelmarObject* obj, PelmarMethod* method)
{
    if (!obj || !method)
        return nullptr;
    PelmarClass* klass = obj->klass;
    if ((method->flags & PELMAR_METHOD_ATTR_STATIC) != 0)
        return method;
    if ((method->klass->flags & PELMAR_TYPE_ATTR_INTERFACE) != 0)
    {
        if (!IsSubclassOf(klass, method->klass, true))
            return nullptr;
        // An explicit implementation ("Ns.IFace.Method") wins over a public one.
        const std::string explicitName = ClassFullName(method->klass) + "." + method->name;
        for (PelmarClass* c = klass; c; c = c->parent)
            for (PelmarMethod* candidate : c->methods)
                if ((candidate->flags & PELMAR_METHOD_ATTR_STATIC) == 0 && candidate->name == explicitName &&
                    SameSignature(candidate, method))
                    return candidate;
        for (PelmarClass* c = klass; c; c = c->parent)
            for (PelmarMethod* candidate : c->methods)
                if ((candidate->flags & PELMAR_METHOD_ATTR_STATIC) == 0 && candidate->name == method->name &&
                    SameSignature(candidate, method))
                    return candidate;
        return nullptr;
    }
    if (!IsSubclassOf(klass, method->klass, false))
        return nullptr;
    // A non-virtual method cannot be overridden, so no search is needed once the class check has
    // passed.
    if ((method->flags & PELMAR_METHOD_ATTR_VIRTUAL) == 0)
        return method;
    // Starts at the object's own class, so the most derived override is met first. It stops before
    // the method's class, and if nothing matched on the way the method itself is the answer.
    // Methods marked as a new slot are passed over.
    for (PelmarClass* c = klass; c && c != method->klass; c = c->parent)
        for (PelmarMethod* candidate : c->methods)
            if ((candidate->flags & PELMAR_METHOD_ATTR_VIRTUAL) != 0 &&
                (candidate->flags & PELMAR_METHOD_ATTR_NEW_SLOT) == 0 && candidate->name == method->name &&
                SameSignature(candidate, method))
                return candidate;
    return method;
}

// ---- Types ----------------------------------------------------------------

extern "C" int pelmar_type_get_type(PelmarType* type)
{
    return type ? type->type : 0;
}

// Returns the name in memory from malloc, which the caller owns and has to release. The result is
// null for a null type or if the allocation fails.
extern "C" char* pelmar_type_get_name(PelmarType* type)
{
    if (!type)
        return nullptr;
    const std::string name = TypeName(type);
    char* copy = static_cast<char*>(std::malloc(name.size() + 1));
    if (copy)
        std::memcpy(copy, name.c_str(), name.size() + 1);
    return copy;
}

extern "C" int pelmar_type_is_byref(PelmarType* type)
{
    return type && type->byref;
}

extern "C" uint32_t pelmar_type_get_attrs(PelmarType* type)
{
    return type ? type->attrs : 0;
}

// Compares by content, since NewType gives equal types different addresses. The classes are
// compared by pointer, which relies on the caching of array classes and inflated instances. The
// attrs do not take part, so two parameters that differ in them still match in a signature.
extern "C" int pelmar_type_equals(PelmarType* a, PelmarType* b)
{
    if (a == b)
        return 1;
    if (!a || !b)
        return 0;
    return a->type == b->type && a->byref == b->byref && a->klass == b->klass && a->genericParam == b->genericParam &&
           a->arrayOfVar == b->arrayOfVar;
}

// Strips one array level: Int32[][] gives Int32[], and Int32 gives itself. Types without a class
// give null.
extern "C" PelmarClass* pelmar_type_get_class_or_element_class(PelmarType* type)
{
    if (!type || !type->klass)
        return nullptr;
    return type->klass->isArray ? type->klass->elementClass : type->klass;
}

// ---- Custom attributes ----------------------------------------------------

extern "C" PelmarCustomAttrInfo* pelmar_custom_attrs_from_class(PelmarClass* klass)
{
    if (!klass || klass->attributes.empty())
        return nullptr;
    return new PelmarCustomAttrInfo{klass->attributes};
}

extern "C" PelmarCustomAttrInfo* pelmar_custom_attrs_from_assembly(PelmarAssembly* assembly)
{
    if (!assembly || assembly->image.attributes.empty())
        return nullptr;
    return new PelmarCustomAttrInfo{assembly->image.attributes};
}

extern "C" PelmarCustomAttrInfo* pelmar_custom_attrs_from_method(PelmarMethod* method)
{
    if (!method || method->attributes.empty())
        return nullptr;
    return new PelmarCustomAttrInfo{method->attributes};
}

// The class parameter is ignored, because the field holds its own attribute list.
extern "C" PelmarCustomAttrInfo* pelmar_custom_attrs_from_field(PelmarClass*, PelmarField* field)
{
    if (!field || field->attributes.empty())
        return nullptr;
    return new PelmarCustomAttrInfo{field->attributes};
}

extern "C" int pelmar_custom_attrs_has_attr(PelmarCustomAttrInfo* info, PelmarClass* attributeClass)
{
    return info && HasAttribute(info->entries, attributeClass);
}

namespace
{
// Creates a new attribute object from its entry. Null means that the allocation failed or that the
// initialization raised an exception, which is dropped here rather than passed on.
PelmarObject* ConstructAttribute(const PelmarAttributeEntry& entry)
{
    PelmarObject* attribute = pelmar_object_new(entry.klass);
    if (!attribute)
        return nullptr;
    PelmarObject* exception = nullptr;
    pelmar_runtime_object_init_exception(attribute, &exception);
    if (exception)
        return nullptr;
    // Runs after the object's own initialization, so values set by the callback are not
    // overwritten by it.
    if (entry.init)
        pelmar::CallAttributeInit(entry.init, attribute, entry.userData);
    return attribute;
}
} // namespace

// Builds the first entry, in registration order, whose class is attributeClass or derives from it.
// Repeated calls build separate objects. If that construction fails the result is null, and later
// matching entries are not tried.
extern "C" PelmarObject* pelmar_custom_attrs_get_attr(PelmarCustomAttrInfo* info, PelmarClass* attributeClass)
{
    if (!info || !attributeClass)
        return nullptr;
    for (const PelmarAttributeEntry& entry : info->entries)
        if (IsSubclassOf(entry.klass, attributeClass, false))
            return ConstructAttribute(entry);
    return nullptr;
}

// Builds an Object array with one element for each entry, in registration order. An attribute that
// could not be constructed leaves null at its index, so callers have to check the elements.
extern "C" PelmarArray* pelmar_custom_attrs_construct(PelmarCustomAttrInfo* info)
{
    if (!info || !IsRunning())
        return nullptr;
    PelmarArray* array = pelmar_array_new(g_Runtime->core.object, info->entries.size());
    if (!array)
        return nullptr;
    // The elements follow directly after the array header, one 8-byte pointer each because the
    // element class is Object.
    PelmarObject** elements =
        reinterpret_cast<PelmarObject**>(reinterpret_cast<char*>(array) + PELMAR_ARRAY_HEADER_SIZE);
    for (size_t i = 0; i < info->entries.size(); ++i)
        elements[i] = ConstructAttribute(info->entries[i]);
    return array;
}

// Releases the info object; null is allowed, as deleting a null pointer does nothing. Attribute
// objects already constructed from it are not touched.
extern "C" void pelmar_custom_attrs_free(PelmarCustomAttrInfo* info)
{
    delete info;
}
