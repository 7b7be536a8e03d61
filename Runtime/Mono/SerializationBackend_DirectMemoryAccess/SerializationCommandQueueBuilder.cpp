/*
 * Turns a script class into the flat list of commands that one kind of transfer runs over its
 * objects. The build walks up to the base classes first, then takes the class's own fields in
 * turn: a rule decides whether the field is serialized, and its shape decides which command is
 * emitted. A field holding an object by value starts a build of its own, one level deeper, whose
 * commands are appended right behind the field's command. The transfer's traits supply the
 * functions, so the same walk serves each kind of queue, and the signature decides which fields
 * and callbacks are left out. A flag handed down and back up limits how often the depth warning is
 * logged.
 */
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/SerializationCommandQueueBuilder.h"

#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Strings/StringUtilities.h"
#include "Runtime/Threads/CurrentThread.h"

#include <cstring>
#include <vector>

namespace
{
    // ECMA-335 element types and attribute bits the rules read.
    enum : int
    {
        kTypeI8 = 0x0A,
        kTypeU8 = 0x0B,
        kTypeValueType = 0x11,
        kTypeClass = 0x12,
        kTypeGenericInst = 0x15,
        kTypeObject = 0x1C,
        kTypeSZArray = 0x1D,
    };
    enum : int
    {
        kFieldAccessMask = 0x7,
        kFieldPublic = 0x6,
        kFieldNeverSerialized = 0xB0,  // static, init-only, not-serialized
        // Tested against a class's flags, unlike the three values above, which belong to fields.
        kTypeSerializable = 0x2000,
    };
    // Added to fixed buffers and to single LazyLoadReference fields. A collection of lazy
    // references gets only its group's flags.
    constexpr TransferMetaFlags kSpecialFieldMetaFlag = 0x8000000;

    // A null attribute class counts as an attribute that no field carries, so callers can pass the
    // core class handles without testing them.
    bool HasFieldAttribute(ScriptingFieldPtr field, ScriptingClassPtr attribute)
    {
        return attribute != nullptr && scripting_field_has_attribute(nullptr, field, attribute);
    }

    int TypeCodeOfClass(ScriptingClassPtr klass)
    {
        return scripting_type_get_type(scripting_class_get_type(klass));
    }

    // The generic-instance test comes first and is cheap, so names are compared only for generic
    // types. The class is matched by name because each instantiation has a class handle of its
    // own.
    bool IsLazyLoadReference(ScriptingClassPtr klass, int typeCode)
    {
        if (typeCode != kTypeGenericInst || klass == nullptr)
            return false;
        const char* nameSpace = scripting_class_get_namespace(klass);
        const char* name = scripting_class_get_name(klass);
        return nameSpace != nullptr && name != nullptr && std::strcmp(nameSpace, "ZeltoEngine") == 0 &&
               std::strcmp(name, "LazyLoadReference`1") == 0;
    }

    void LogDepthLimitWarning(const TransferField_Info& refused)
    {
        core::string hierarchy;
        // The walk starts at the refused field and goes outwards through the parent pointers, so
        // the printed level starts at the limit and drops by one for each enclosing field.
        int level = kSerializationDepthLimit;
        for (const TransferField_Info* info = &refused; info != nullptr; info = info->parent, --level)
            hierarchy += Format("%i: %s\n", level, GetFullFieldName(*info).c_str());
        const core::string message = Format(
            "Serialization depth limit %i exceeded at '%s'. There may be an object composition cycle in one or more of your "
            "serialized classes.\n\nSerialization hierarchy:\n%s",
            kSerializationDepthLimit - 1, GetFullFieldName(refused).c_str(), hierarchy.c_str());
        int32_t instanceID = 0;
        // Queues can be built on loading threads, where the script asset is not looked up. The
        // warning is then logged with instance 0, tied to no object.
        if (CurrentThread::IsMainThread())
            instanceID = FindRuntimeScriptInstanceID(scripting_field_get_parent(refused.field));
        DebugStringToFile(message.c_str(), __FILE__, __LINE__, -1, kScriptingWarning, instanceID);
    }

    // Applies the field rules, then the depth limit. The limit is what ends a cycle such as class
    // A holding a B that holds an A, which would otherwise recurse for ever.
    bool ShouldTransferField(SerializationCommandQueueBuilder& builder, int depth, TransferField_Info& info,
                             const SerializationScriptingClasses& coreClasses)
    {
        info.metaFlags = 0;
        bool definitive = true;
        const bool verdict = IsFieldSerializedInEditor(info.field, info.type, info.fieldClass, info.typeCode, info.attributes, info.name,
                                                       coreClasses, definitive);
        if (!verdict && definitive)
            return false;
        if (depth < kSerializationDepthLimit)
            return verdict;
        // At the limit, fields typed as a class, an array or a list are refused, references to
        // engine objects among them. Numbers and structs still pass: a struct cannot contain
        // itself by value, so a chain of structs ends by itself.
        if (info.typeCode == kTypeClass || info.typeCode == kTypeSZArray || Scripting::IsSystemCollectionsGenericList(info.fieldClass))
        {
            // While the flag is set, further refused fields are dropped silently; one cycle can
            // refuse a great many fields.
            if (!builder.depthLimitReported)
            {
                LogDepthLimitWarning(info);
                builder.depthLimitReported = true;
            }
            return false;
        }
        return verdict;
    }

    // One command for the field with its own facts filled in.
    SerializationCommand FieldCommand(const TransferField_Info& info)
    {
        SerializationCommand command;
        command.commandType = kTransferField;
        // For an inherited field this is the base class that declares it, not the class whose
        // queue is being built.
        command.arguments.declaringClass = scripting_field_get_parent(info.field);
        command.arguments.fieldInfo.SetField(info.field);
        // A copy of the flags as they stand now. Code that adds flags to info later must store
        // them in the command again, as EmitFromGroup does.
        command.arguments.fieldInfo.metaFlags = info.metaFlags;
        return command;
    }

    // The queue of a nested class, built one level deeper with the field as
    // the enclosing field.
    void BuildNested(const BuildSerializationCommandQueueArgs& args, ScriptingClassPtr nestedClass, int depth, const TransferField_Info& info,
                     SerializationCommandQueueBuilder& nested, AllowNameConversions*& allowNameConversions)
    {
        BuildSerializationCommandQueueArgs nestedArgs;
        nestedArgs.klass = nestedClass;
        // The nested class becomes the root of its own build, and the call below is not a
        // base-class pass, so its serialization callbacks are emitted around its own fields.
        nestedArgs.rootClass = nestedClass;
        nestedArgs.coreClasses = args.coreClasses;
        nestedArgs.depth = depth;
        nestedArgs.signature = args.signature;
        nestedArgs.traits = args.traits;
        // The nested build keeps the address of info as its fields' parent. That is sound because
        // the build ends before the caller's info goes out of scope.
        BuildSerializationCommandQueueFor(nestedArgs, nested, allowNameConversions, false, &info);
    }

    void EmitInvokeInterfaceMethodCommandIfRequired(ScriptingMethodPtr method, ScriptingClassPtr interfaceClass, ScriptingClassPtr klass,
                                                    SerializationCommandQueueBuilder& builder, const TransferFunctionScriptingTraits& traits,
                                                    bool isAfterDeserialize, bool isBeforeSerialize, SerializationCommandType commandType)
    {
        // A class that does not implement the callback interface gets no command, so its objects
        // cost nothing here at transfer time.
        if (interfaceClass == nullptr || method == nullptr || !scripting_class_is_subclass_of(klass, interfaceClass))
            return;
        // The implementation is what the runtime would call on an instance.
        ScriptingObjectPtr instance = scripting_object_new(klass);
        if (instance == nullptr)
            return;
        // The instance serves only this lookup. The command stores the resolved method, so running
        // it needs no further search, and the object is left to the garbage collector.
        ScriptingMethodPtr implementation = scripting_object_get_virtual_method(instance, method);
        if (implementation == nullptr)
            return;
        SerializationCommand command;
        command.commandType = commandType;
        command.function = traits.invokeMethod;
        command.arguments.declaringClass = klass;
        command.arguments.method = implementation;
        command.arguments.isBeforeSerialize = isBeforeSerialize;
        command.arguments.isAfterDeserialize = isAfterDeserialize;
        builder.commands.push_back(command);
    }

    // A field served by a row of the table (or a fixed group): the row's
    // meta flags join the field's; the references-only queue keeps the field
    // only when the row can hold references. The row's command goes into
    // *slot. True when handled (emitted or dropped).
    bool EmitFromGroup(const TransferFunctionScriptingTraits::CommandGroup* group, SerializationCommandFunction* TransferFunctionScriptingTraits::CommandGroup::*member,
                       TransferField_Info& info, SerializationCommand& command, SerializationCommandFunction** slot,
                       SerializationCommandQueueBuilder& builder)
    {
        // False means no row serves the field, and the caller goes on to try it as a managed
        // reference or a nested object.
        if (group == nullptr || group->*member == nullptr)
            return false;
        info.metaFlags |= group->metaFlags;
        // True although nothing was emitted: the field is settled, and the caller must not go on
        // to treat it as a nested object. An int field ends here in a references-only queue if its
        // row holds no references.
        if (info.signature.referencesOnly && !group->holdsReferences)
            return true;
        command.arguments.fieldInfo.metaFlags = info.metaFlags;
        *slot = group->*member;
        // The slot points into command itself, so the function has to be written before this call
        // copies the command.
        builder.commands.push_back(command);
        return true;
    }

    // A nested class's queue behind its command; dropped from the
    // references-only queue when the nested queue is empty.
    void EmitNested(const BuildSerializationCommandQueueArgs& args, ScriptingClassPtr nestedClass, int depth, const TransferField_Info& info,
                    SerializationCommand& command, SerializationCommandQueueBuilder& builder, AllowNameConversions*& allowNameConversions)
    {
        // The nested build starts with the flag's current state and hands its own back below, so a
        // warning logged deep down also quiets the fields that follow at this level.
        SerializationCommandQueueBuilder nested(builder.depthLimitReported);
        BuildNested(args, nestedClass, depth, info, nested, allowNameConversions);
        builder.depthLimitReported = builder.depthLimitReported || nested.depthLimitReported;
        // Callback commands count as content: a nested class with callbacks keeps its command even
        // if it has no reference field. In the other queues an empty nested object is still
        // emitted, with a count of 0.
        if (info.signature.referencesOnly && nested.commands.empty())
            return;
        command.arguments.fieldInfo.elementTypeName = scripting_class_get_name(nestedClass);
        // Counts the commands of all deeper levels too. With two ints and an inner object of three
        // ints, the inner command has count 3 and the outer one 2 + 1 + 3 = 6, so a reader that
        // takes 6 commands lands on the next sibling field.
        command.arguments.fieldInfo.nestedCommandCount = static_cast<int32_t>(nested.commands.size());
        builder.commands.push_back(command);
        builder.Add(nested.commands);
    }

    // Arrays and lists share one path: the command's function handles the collection as a whole,
    // and elementCommand handles one element. The element class alone decides whether the field
    // can be served.
    void EmitCollection(const BuildSerializationCommandQueueArgs& args, TransferField_Info& info, SerializationCommandQueueBuilder& builder,
                        AllowNameConversions*& allowNameConversions)
    {
        const TransferFunctionScriptingTraits& traits = *args.traits;
        const SerializationScriptingClasses& core = *args.coreClasses;
        ScriptingClassPtr elementClass = nullptr;
        // A list's element class is read from the array field that backs the list, so List<int>
        // and int[] both come out as int.
        if (info.typeCode == kTypeSZArray)
            elementClass = scripting_type_get_class_or_element_class(info.type);
        else if (ScriptingFieldPtr backing = Scripting::BackingArrayFieldForListOfT(info.fieldClass))
            elementClass = scripting_type_get_class_or_element_class(scripting_field_get_type(backing));
        if (elementClass == nullptr)
            return;
        const int elementTypeCode = TypeCodeOfClass(elementClass);
        // A collection of nested objects counts as one nesting level.
        const int nestedDepth = info.depth + 1;

        SerializationCommand command = FieldCommand(info);
        StaticTransferFieldInfo& fieldInfo = command.arguments.fieldInfo;
        fieldInfo.elementClass = elementClass;
        fieldInfo.elementTypeCode = elementTypeCode;
        command.function = traits.transferLinearCollection;

        // Tried before the attribute and nesting rules, so elements with a row, enums with a
        // supported underlying type and engine objects are settled here.
        if (EmitFromGroup(SerializationCommandGroupFor(traits, elementClass, info.field, core),
                          &TransferFunctionScriptingTraits::CommandGroup::transferArrayElement, info, command, &fieldInfo.elementCommand, builder))
            return;
        if (elementTypeCode != kTypeValueType && elementTypeCode != kTypeClass && elementTypeCode != kTypeObject)
            return;  // collections of collections, other generic elements, pointers
        // A referenced object's actual class is known only at run time, so no nested commands are
        // built. This also ends the recursion for classes that refer to themselves. The command is
        // kept in the references-only queue as well.
        if (HasFieldAttribute(info.field, core.serializeReference))
        {
            if (!CanTransferTypeAsNestedObject(elementClass, kNestedAsManagedReference) ||
                (elementTypeCode != kTypeObject && elementTypeCode != kTypeClass))
                return;
            fieldInfo.isManagedReference = 1;
            fieldInfo.elementTypeName = scripting_class_get_name(elementClass);
            fieldInfo.elementCommand = traits.managedReference.transferArrayElement;
            fieldInfo.nestedCommandCount = 0;
            builder.commands.push_back(command);
            builder.depthLimitReported = false;
            return;
        }
        if (!CanTransferTypeAsNestedObject(elementClass, kNestedByValue))
            return;
        // The element class's queue is built once and follows the collection's command, whatever
        // the length of the collection.
        fieldInfo.elementCommand = traits.managedObject.transferArrayElement;
        EmitNested(args, elementClass, nestedDepth, info, command, builder, allowNameConversions);
    }

    void EmitFixedBuffer(const TransferFunctionScriptingTraits& traits, const TransferField_Info& info, SerializationCommandQueueBuilder& builder)
    {
        // A buffer of numbers holds no reference.
        if (info.signature.referencesOnly)
            return;
        // C# stores "fixed int data[4]" as a struct whose one declared field, FixedElementField,
        // is an int. That field's type selects the row.
        ScriptingFieldPtr elementField = scripting_class_get_field_from_name(info.fieldClass, "FixedElementField");
        if (elementField == nullptr)
            return;
        const TransferFunctionScriptingTraits::CommandGroup* group =
            traits.FindGroup(scripting_class_from_type(scripting_field_get_type(elementField)));
        // A row without a fixed-buffer command cannot serve the field.
        if (group == nullptr || group->transferFixedBuffer == nullptr)
            return;
        SerializationCommand command = FieldCommand(info);
        command.function = group->transferFixedBuffer;
        // The buffer struct itself, not the number type: unlike for an array, the command gets the
        // class that spans the whole buffer.
        command.arguments.fieldInfo.elementClass = info.fieldClass;
        command.arguments.fieldInfo.elementTypeCode = info.typeCode;
        command.arguments.fieldInfo.metaFlags = info.metaFlags | group->metaFlags | kSpecialFieldMetaFlag;
        builder.commands.push_back(command);
    }

    void EmitSingle(const BuildSerializationCommandQueueArgs& args, TransferField_Info& info, SerializationCommandQueueBuilder& builder,
                    AllowNameConversions*& allowNameConversions)
    {
        const TransferFunctionScriptingTraits& traits = *args.traits;
        const SerializationScriptingClasses& core = *args.coreClasses;
        SerializationCommand command = FieldCommand(info);
        StaticTransferFieldInfo& fieldInfo = command.arguments.fieldInfo;
        // A single field is its own element, so commands can read the element facts without asking
        // whether the field is a collection.
        fieldInfo.elementClass = info.fieldClass;
        fieldInfo.elementTypeCode = info.typeCode;

        // Runs before the attribute test below, so SerializeReference changes nothing for a field
        // whose class has a row or is an engine object.
        if (EmitFromGroup(SerializationCommandGroupFor(traits, info.fieldClass, info.field, core),
                          &TransferFunctionScriptingTraits::CommandGroup::transferSingle, info, command, &command.function, builder))
            return;
        bool nestable = info.typeCode == kTypeValueType || info.typeCode == kTypeClass || info.typeCode == kTypeObject;
        // The field's class is one instantiation and the core class is the generic definition.
        // Their handles differ, so the names are compared.
        if (!nestable && info.typeCode == kTypeGenericInst && core.exposedReference != nullptr && info.fieldClass != nullptr)
            nestable = std::strcmp(scripting_class_get_name(info.fieldClass), scripting_class_get_name(core.exposedReference)) == 0;
        if (!nestable)
            return;  // pointers, other generic instances
        if (HasFieldAttribute(info.field, core.serializeReference))
        {
            // Interfaces report the class code and pass. A struct carrying the attribute is
            // skipped altogether rather than nested by value.
            if (info.typeCode != kTypeObject && info.typeCode != kTypeClass)
                return;
            command.function = traits.managedReference.transferSingle;
            fieldInfo.isManagedReference = 1;
            builder.commands.push_back(command);
            return;
        }
        if (!CanTransferTypeAsNestedObject(info.fieldClass, kNestedByValue))
            return;
        command.function = traits.managedObject.transferSingle;
        EmitNested(args, info.fieldClass, info.depth + 1, info, command, builder, allowNameConversions);
    }
}

// The names are kept as the runtime's own pointers, not copied. Managed references must be marked
// after this call, since it clears the mark.
void StaticTransferFieldInfo::SetField(ScriptingFieldPtr scriptingField)
{
    field = scriptingField;
    fieldName = scripting_field_get_name(scriptingField);
    ScriptingTypePtr type = scripting_field_get_type(scriptingField);
    fieldClass = scripting_class_from_type(type);
    typeCode = scripting_type_get_type(type);
    fieldOffset = scripting_field_get_offset(scriptingField);
    typeName = fieldClass != nullptr ? scripting_class_get_name(fieldClass) : nullptr;
    isValueType = fieldClass != nullptr && scripting_class_is_valuetype(fieldClass);
    isManagedReference = 0;
}

void GeneralMonoObject::SetValueOnField(int32_t fieldOffset, ScriptingObjectPtr value) const
{
    // Raw memory has no owning object to hand to the barrier, hence the null. In an object, offset
    // 24 is base + 24; in raw memory with dataOffset 32, offset 16 is base + 32 + 16 - 16, the
    // first byte of the value.
    scripting_gc_wbarrier_set_field(isObject ? static_cast<ScriptingObjectPtr>(data) : nullptr, FieldAddress(fieldOffset), value);
}

// Gives "Game::Enemy.health", or "Enemy.health" for a class outside any namespace. The class named
// is the one declaring the field.
core::string GetFullFieldName(const TransferField_Info& info)
{
    ScriptingClassPtr declaring = scripting_field_get_parent(info.field);
    const char* nameSpace = scripting_class_get_namespace(declaring);
    if (nameSpace != nullptr && nameSpace[0] != '\0')
        return Format("%s::%s.%s", nameSpace, scripting_class_get_name(declaring), info.name);
    return Format("%s.%s", scripting_class_get_name(declaring), info.name);
}

core::string ErrorMessageForUnsupportedEnumField(ScriptingFieldPtr field, ScriptingClassPtr enumClass)
{
    return Format("Unsupported enum type '%s' used for field '%s' in class '%s'", scripting_class_get_name(enumClass),
                  scripting_field_get_name(field), scripting_class_get_name(scripting_field_get_parent(field)));
}

// Decides from the declaration alone. A false result is definitive when a rule forbids the field,
// and not definitive when the field merely lacks anything that asks for serialization.
bool IsFieldSerializedInEditor(ScriptingFieldPtr field, ScriptingTypePtr type, ScriptingClassPtr fieldClass, int typeCode, int attributes,
                               const char* name, const SerializationScriptingClasses& coreClasses, bool& definitive)
{
    definitive = true;
    // One matching bit is enough, and this comes first, so no attribute can bring back a static or
    // read-only field. Constants are static and end here too.
    if ((attributes & kFieldNeverSerialized) != 0)
        return false;
    if (Scripting::IsSystemCollectionsGenericDictionary(fieldClass))
        return false;
    const bool isManagedReference = HasFieldAttribute(field, coreClasses.serializeReference);
    // Only a direct self-typed field is caught here. A Node holding a List<Node> has the
    // generic-instance code, passes, and is stopped later by the depth limit.
    if (typeCode == kTypeClass)
    {
        ScriptingClassPtr klass = scripting_type_get_class_or_element_class(type);
        if (coreClasses.multicastDelegate != nullptr && klass != nullptr && scripting_class_is_subclass_of(klass, coreClasses.multicastDelegate))
            return false;
        // A field typed by its own class would nest without end.
        if (scripting_field_get_parent(field) == klass && !isManagedReference &&
            !(coreClasses.object != nullptr && scripting_class_is_subclass_of(klass, coreClasses.object)))
            return false;
    }
    if (name == nullptr || std::strchr(name, '.') != nullptr)
        return false;
    if ((attributes & kFieldAccessMask) == kFieldPublic)
        return true;
    ScriptingClassPtr declaring = scripting_field_get_parent(field);
    // Asked of the declaring class, so the attribute on a derived class does not expose the
    // private fields of its base.
    if (coreClasses.serializePrivateVariables != nullptr && scripting_class_has_attribute(declaring, coreClasses.serializePrivateVariables))
        return true;
    if (HasFieldAttribute(field, coreClasses.serializeField) || isManagedReference)
        return true;
    definitive = false;
    return false;
}

// The walk stops at the engine's own base classes, so their fields never enter a queue. A class
// derived from a dictionary still contributes its own fields, but not the dictionary's.
bool ShouldTraverseUpToParentClass(ScriptingClassPtr parent, const SerializationScriptingClasses& coreClasses)
{
    if (parent == nullptr || parent == coreClasses.rediZizudezor || parent == coreClasses.scriptableObject || parent == coreClasses.object)
        return false;
    return !Scripting::IsSystemCollectionsGenericDictionary(parent);
}

const TransferFunctionScriptingTraits::CommandGroup* SerializationCommandGroupFor(const TransferFunctionScriptingTraits& traits,
                                                                                  ScriptingClassPtr klass, ScriptingFieldPtr field,
                                                                                  const SerializationScriptingClasses& coreClasses)
{
    if (klass == nullptr)
        return nullptr;
    // An enum is served as its underlying type: one declared as byte uses the row for byte. Those
    // based on 64-bit integers are refused with an error; the null result then leads to the
    // nesting rule, which rejects enums, so the field is skipped.
    if (scripting_class_is_enum(klass))
    {
        ScriptingTypePtr baseType = scripting_class_enum_basetype(klass);
        const int baseCode = scripting_type_get_type(baseType);
        if (baseCode == kTypeI8 || baseCode == kTypeU8)
        {
            DebugStringToFile(ErrorMessageForUnsupportedEnumField(field, klass).c_str(), __FILE__, __LINE__, -1, kError, 0);
            return nullptr;
        }
        klass = scripting_class_from_type(baseType);
    }
    // A row of the table wins over the two fixed groups below.
    if (const TransferFunctionScriptingTraits::CommandGroup* group = traits.FindGroup(klass))
        return group;
    const int typeCode = TypeCodeOfClass(klass);
    if (typeCode == kTypeClass && coreClasses.object != nullptr && scripting_class_is_subclass_of(klass, coreClasses.object))
        return &traits.engineObject;
    // Reached for elements of collections; a single field of this type is taken earlier, in
    // EmitSerializationCommandsForField.
    if (IsLazyLoadReference(klass, typeCode))
        return &traits.assetReference;
    return nullptr;
}

bool CanTransferTypeAsNestedObject(ScriptingClassPtr klass, ETransferTypeAsNestedObjectConstraints constraint)
{
    // An enum is a value with no fields of its own to nest; one whose
    // underlying type has no row is skipped.
    if (klass == nullptr || scripting_class_is_enum(klass))
        return false;
    const bool serializable = (scripting_class_get_flags(klass) & kTypeSerializable) != 0;
    const bool isInterface = scripting_class_is_interface(klass);
    if (serializable)
    {
        // By value, the object is of exactly the declared class, and an abstract class or
        // interface has no instances of its own. A managed reference may name a derived class, so
        // it is let through.
        if (constraint == kNestedByValue && (scripting_class_is_abstract(klass) || isInterface))
            return false;
    }
    else if (!(constraint == kNestedAsManagedReference && isInterface))
        return false;
    // Has to come before the image test: System.Object lives in the core library and would be
    // refused there, yet a managed reference may be declared as object.
    if (TypeCodeOfClass(klass) == kTypeObject)
        return constraint == kNestedAsManagedReference;
    // Being marked serializable is not enough. DateTime, for one, is a core library struct and is
    // refused.
    ScriptingImagePtr image = scripting_class_get_image(klass);
    return image != scripting_get_corlib() && IsLoadedScriptAssembly(image);
}

bool InitializeTransferFieldFromScriptingField(TransferField_Info& info, const TransferField_Info* enclosing, ScriptingFieldPtr field,
                                               ScriptingClassPtr, const BuildSerializationCommandQueueArgs& args,
                                               SerializationCommandQueueBuilder& builder)
{
    // All the facts are set before the verdict at the end, because the rules and the depth warning
    // read them from info.
    info.field = field;
    info.type = scripting_field_get_type(field);
    info.fieldClass = scripting_class_from_type(info.type);
    info.typeCode = scripting_type_get_type(info.type);
    info.attributes = scripting_field_get_flags(field);
    info.name = scripting_field_get_name(field);
    info.signature = args.signature;
    info.metaFlags = 0;
    info.depth = args.depth;
    info.coreClasses = args.coreClasses;
    info.parent = enclosing;
    return ShouldTransferField(builder, args.depth, info, *args.coreClasses);
}

void EmitSerializationCommandsForField(const BuildSerializationCommandQueueArgs& args, TransferField_Info& info,
                                       SerializationCommandQueueBuilder& builder, AllowNameConversions*& allowNameConversions)
{
    const SerializationScriptingClasses& core = *args.coreClasses;
    // Order matters. Lists are generic instances and fixed buffers are value types, so both must
    // be picked out before EmitSingle judges them by type code. C# allows fixed buffers only in
    // structs, whose fields are built with an enclosing field.
    if (info.typeCode == kTypeSZArray || Scripting::IsSystemCollectionsGenericList(info.fieldClass))
        EmitCollection(args, info, builder, allowNameConversions);
    else if (info.typeCode == kTypeValueType && info.parent != nullptr && HasFieldAttribute(info.field, core.fixedBufferAttribute))
        EmitFixedBuffer(*args.traits, info, builder);
    else if (IsLazyLoadReference(info.fieldClass, info.typeCode))
    {
        // Emitted for the references-only queue too, with no test of the group.
        SerializationCommand command = FieldCommand(info);
        command.function = args.traits->assetReference.transferSingle;
        command.arguments.fieldInfo.elementClass = info.fieldClass;
        command.arguments.fieldInfo.elementTypeCode = info.typeCode;
        command.arguments.fieldInfo.metaFlags = info.metaFlags | args.traits->assetReference.metaFlags | kSpecialFieldMetaFlag;
        builder.commands.push_back(command);
    }
    else
        EmitSingle(args, info, builder, allowNameConversions);
}

void BuildSerializationCommandQueueFor(const BuildSerializationCommandQueueArgs& args, SerializationCommandQueueBuilder& builder,
                                       AllowNameConversions*& allowNameConversions, bool baseClassPass,
                                       const TransferField_Info* enclosing)
{
    const SerializationScriptingClasses& core = *args.coreClasses;
    // Skipped in base-class passes, so an object's callback is emitted once, for its most derived
    // class, ahead of the inherited fields as well.
    if (!baseClassPass)
        EmitInvokeInterfaceMethodCommandIfRequired(core.onBeforeSerialize, core.iSerializationCallbackReceiver, args.klass, builder, *args.traits,
                                                   false, true, kInvokeBeforeSerialize);

    ScriptingClassPtr parent = scripting_class_get_parent(args.klass);
    if (ShouldTraverseUpToParentClass(parent, core))
    {
        // Only the class changes. The depth stays as it is, because inheritance is not nesting.
        // Recursing before the own fields puts the topmost base first: for C : B : A the order is
        // A, B, C.
        BuildSerializationCommandQueueArgs parentArgs = args;
        parentArgs.klass = parent;
        BuildSerializationCommandQueueFor(parentArgs, builder, allowNameConversions, true, nullptr);
    }

    std::vector<ScriptingFieldPtr> fields;
    scripting_class_get_fields(args.klass, fields);
    for (ScriptingFieldPtr field : fields)
    {
        // A fresh record for each field; nested builds point back to it until the emit call
        // returns.
        TransferField_Info info;
        if (InitializeTransferFieldFromScriptingField(info, enclosing, field, args.klass, args, builder))
            EmitSerializationCommandsForField(args, info, builder, allowNameConversions);
    }

    // Comes last, once all fields have their commands. The remapping queue that keeps all fields
    // gets no such callback, while the references-only one does.
    if (!baseClassPass && !(args.signature == TransferRequestSignature(kTransferTypeRemapPPtr, false)))
        EmitInvokeInterfaceMethodCommandIfRequired(core.onAfterDeserialize, core.iSerializationCallbackReceiver, args.klass, builder, *args.traits,
                                                   true, false, kInvokeAfterDeserialize);
}

// Entry point for one queue of one class. The depth keeps its default, and the fields have no
// enclosing field, which ends the hierarchy printed by the depth warning.
void BuildRootSerializationCommandQueue(ScriptingClassPtr klass, const TransferRequestSignature& signature,
                                        const TransferFunctionScriptingTraits& traits, SerializationCommandQueueBuilder& builder,
                                        AllowNameConversions*& allowNameConversions)
{
    BuildSerializationCommandQueueArgs args;
    args.klass = klass;
    args.rootClass = klass;
    args.coreClasses = &GetSerializationScriptingClasses();
    args.signature = signature;
    args.traits = &traits;
    BuildSerializationCommandQueueFor(args, builder, allowNameConversions, false, nullptr);
}
