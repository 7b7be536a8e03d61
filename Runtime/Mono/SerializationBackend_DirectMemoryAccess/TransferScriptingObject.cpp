/*
 * Finds or creates the memory that serialization commands work on: nested objects, the arrays
 * behind collections, and their elements. A place is handed on as a GeneralMonoObject, either a
 * whole object or raw memory with an offset. For a collection, GetArray yields an ArrayInfo, an
 * element transferer may swap the array in it, and SetArray writes the result back. Callbacks run
 * on the same kind of place.
 */
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/TransferScriptingObject.h"

#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Strings/StringUtilities.h"

namespace
{
    constexpr int kTypeSZArray = 0x1D;
    // The list's 32-bit count follows its backing-array reference.
    constexpr int32_t kListCountAfterArray = sizeof(void*);
}

GeneralMonoObject GetOrCreateObjectStoredInField(const StaticTransferFieldInfo& field, const GeneralMonoObject& holder, bool store)
{
    if (holder.data == nullptr)
        return GeneralMonoObject::Object(nullptr, nullptr);
    ScriptingObjectPtr object = holder.GetValueOfField(field.fieldOffset);
    if (object == nullptr)
    {
        object = scripting_object_new(field.fieldClass);
        Scripting::RuntimeObjectInitLogException(object);
        // With store off the field stays null, and attaching the new object is left to the caller,
        // as SetArray does for a list.
        if (store && object != nullptr)
            holder.SetValueOnField(field.fieldOffset, object);
    }
    return GeneralMonoObject::Object(object, field.fieldClass);
}

GeneralMonoObject GeneralMonoObjectToTransferFor(const StaticTransferFieldInfo& field, const GeneralMonoObject& holder)
{
    if (holder.data != nullptr)
    {
        // Field offsets include the object header, which raw memory lacks, so one header is taken
        // off per raw level. With a 16-byte header, a field at 20 inside raw memory at 56 lies at
        // 20 + 56 - 16 = 60.
        if (field.isValueType)
            return GeneralMonoObject::Raw(holder.data, field.fieldClass,
                                          field.fieldOffset + (holder.isObject ? 0 : holder.dataOffset - kScriptingObjectHeaderSize));
        return GetOrCreateObjectStoredInField(field, holder, true);
    }
    // Describing a layout without an instance.
    if (field.isValueType)
        return GeneralMonoObject::Object(scripting_object_new(field.fieldClass), field.fieldClass);
    return GeneralMonoObject::Object(nullptr, field.fieldClass);
}

LinearCollectionField::LinearCollectionField(const GeneralMonoObject& holder, const StaticTransferFieldInfo& field)
{
    ScriptingFieldPtr arrayField = field.field;
    // For an array the holder is the object with the field; for a list it is the list itself, so
    // m_ArrayFieldOffset counts from a different object in each case.
    if (field.typeCode == kTypeSZArray)
    {
        m_Holder = holder;
    }
    else
    {
        arrayField = Scripting::BackingArrayFieldForListOfT(field.fieldClass);
        m_IsList = true;
        m_ListFieldOffset = field.fieldOffset;
        m_OuterHolder = holder;
        // A missing list is made now and stored only when the transfer
        // gives it elements.
        m_Holder = GetOrCreateObjectStoredInField(field, holder, false);
    }
    if (arrayField != nullptr)
    {
        m_ArrayFieldOffset = scripting_field_get_offset(arrayField);
        m_ElementClass = scripting_type_get_class_or_element_class(scripting_field_get_type(arrayField));
    }
}

ArrayInfo LinearCollectionField::GetArray() const
{
    ArrayInfo info;
    if (m_Holder.data == nullptr)
        return info;
    info.array = reinterpret_cast<ScriptingArrayPtr>(m_Holder.GetValueOfField(m_ArrayFieldOffset));
    // A length of -1 tells a null array from an empty one, and TransferField_LinearCollection
    // stores nothing back for it. A list reports its count, not its capacity: 5 items in a backing
    // array of 8 give 5.
    if (info.array == nullptr)
        info.length = -1;
    else if (m_IsList)
        info.length = *reinterpret_cast<const int32_t*>(m_Holder.FieldAddress(m_ArrayFieldOffset + kListCountAfterArray));
    else
        info.length = static_cast<int32_t>(scripting_array_length(info.array));
    return info;
}

void LinearCollectionField::SetArray(const ArrayInfo& info) const
{
    if (m_Holder.data == nullptr)
        return;
    m_Holder.SetValueOnField(m_ArrayFieldOffset, reinterpret_cast<ScriptingObjectPtr>(info.array));
    if (!m_IsList)
        return;
    *reinterpret_cast<int32_t*>(m_Holder.FieldAddress(m_ArrayFieldOffset + kListCountAfterArray)) = info.length;
    // Attaches a list the constructor had to create; for a list that was already there, this
    // writes the same reference again.
    if (m_OuterHolder.data != nullptr)
        m_OuterHolder.SetValueOnField(m_ListFieldOffset, static_cast<ScriptingObjectPtr>(m_Holder.data));
}

void ArrayOfManagedObjectsTransferer::Resize(int32_t count)
{
    // A negative count ends as an empty array, not a null one: the current length of -1 differs
    // from 0, so a new array is made below.
    if (count < 0)
        count = 0;
    // For a list this compares the count, so 5 items in a backing array of 8 keep that array on
    // Resize(5), while Resize(4) allocates exactly 4.
    if (arrayInfo->length == count && arrayInfo->array != nullptr)
        return;
    arrayInfo->array = scripting_array_new(elementClass, scripting_array_element_size(elementClass), static_cast<uintptr_t>(count));
    // If no array could be made, -1 keeps the collection from being stored back.
    arrayInfo->length = arrayInfo->array != nullptr ? count : -1;
}

GeneralMonoObject ArrayOfManagedObjectsTransferer::SetupElement(int32_t index) const
{
    // Running one element leaves the provider at its end; without the rewind, later elements would
    // transfer nothing.
    nested->Rewind();
    if (scripting_class_is_valuetype(elementClass))
    {
        const int32_t elementSize = scripting_array_element_size(elementClass);
        // Value elements lie inline after the array header: with a 32-byte header and size 12,
        // element 2 starts at 56.
        return GeneralMonoObject::Raw(arrayInfo->array, elementClass, elementSize * index + kScriptingArrayHeaderSize);
    }
    ScriptingObjectPtr* slot = Scripting::GetScriptingArrayObjectElementImpl(arrayInfo->array, index);
    ScriptingObjectPtr element = *slot;
    if (element == nullptr)
    {
        element = scripting_object_new(elementClass);
        Scripting::RuntimeObjectInitLogException(element);
        // Goes through the runtime's setter, not through slot, because references must be stored
        // through the write barrier.
        Scripting::SetScriptingArrayObjectElementImpl(arrayInfo->array, index, element);
    }
    return GeneralMonoObject::Object(element, elementClass);
}

void ArrayOfManagedReferencesTransferer::Resize(int32_t count)
{
    if (count < 0)
        count = 0;
    if (arrayInfo->length == count && arrayInfo->array != nullptr)
        return;
    // Slots hold references whatever the element class, hence the pointer size. Unlike nested
    // objects, null elements are not filled in here.
    arrayInfo->array = scripting_array_new(elementClass, sizeof(void*), static_cast<uintptr_t>(count));
    arrayInfo->length = arrayInfo->array != nullptr ? count : -1;
}

void InvokeSerializationCallback(const SerializationCommandArguments& arguments, const GeneralMonoObject& instance)
{
    if (instance.data == nullptr || arguments.method == nullptr)
        return;
    ScriptingInvocation invocation = instance.isObject
                                         ? ScriptingInvocation(static_cast<ScriptingObjectPtr>(instance.data), arguments.method)
                                         : ScriptingInvocation(arguments.method);
    // A struct inside other memory is no object to call on, so its address becomes the target. The
    // header size is the offset of a first field, which on raw memory leads to the struct's first
    // byte.
    if (!instance.isObject)
        invocation.SetTargetValue(instance.FieldAddress(kScriptingObjectHeaderSize));
    // Receives what the callback throws, so that the commands after it still run.
    ScriptingExceptionPtr exception;
    invocation.Invoke(&exception);
}

void ReportMissingScriptingTraits(uint8_t transferType, ScriptingClassPtr klass)
{
    // A null class also leads here, so its name is asked for only when there is one.
    const core::string message = Format("No script serialization commands exist for transfer kind %d (class '%s')",
                                        static_cast<int>(transferType), klass != nullptr ? scripting_class_get_name(klass) : "null");
    DebugStringToFile(message.c_str(), __FILE__, __LINE__, -1, kError, 0);
}
