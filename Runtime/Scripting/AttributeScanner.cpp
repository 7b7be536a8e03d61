#include "Runtime/Scripting/AttributeScanner.h"

#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingBackend.h"

#include <cstring>

namespace
{
    AttributeScanningCoreClasses gCoreClasses;

    template<class T>
    T ReadAt(const char* address)
    {
        T value;
        std::memcpy(&value, address, sizeof(T));
        return value;
    }

    // Whether the usage's valid targets meet the mask; -1 allows every target.
    bool Targets(const AttributeScannerQuery::Usage& usage, int32_t mask)
    {
        return (usage.validTargets & mask) != 0;
    }
}

void SetAttributeScanningCoreClasses(const AttributeScanningCoreClasses* classes)
{
    gCoreClasses = classes != nullptr ? *classes : AttributeScanningCoreClasses();
}

const AttributeScanningCoreClasses& GetAttributeScanningCoreClasses()
{
    return gCoreClasses;
}

// ---- query ----

bool AttributeScannerQuery::Add(ScriptingClassPtr attributeClass)
{
    if (count >= kMaxEntries)
        return false;
    attributeClasses[count] = attributeClass;
    ++count;
    UpdateAttributeUsageInfo(count - 1);
    return true;
}

void AttributeScannerQuery::UpdateAttributeUsageInfo(uint32_t index)
{
    if (index >= count)
        return;
    Usage& entry = usage[index];
    ScriptingClassPtr attributeClass = attributeClasses[index];
    ScriptingClassPtr usageClass = gCoreClasses.attributeUsageAttribute;
    if (attributeClass != nullptr && attributeClass == usageClass)
    {
        entry.validTargets = kAttributeTargetClass;
        entry.allowMultiple = false;
        entry.inherited = true;
        return;
    }

    // The core library comes in two forms that name the usage's fields
    // differently.
    ScriptingFieldPtr targetsField = nullptr;
    ScriptingFieldPtr inheritedField = nullptr;
    ScriptingFieldPtr multipleField = nullptr;
    if (usageClass != nullptr)
    {
        targetsField = scripting_class_get_field_from_name(usageClass, "m_attributeTarget");
        if (targetsField != nullptr)
        {
            inheritedField = scripting_class_get_field_from_name(usageClass, "m_inherited");
            multipleField = scripting_class_get_field_from_name(usageClass, "m_allowMultiple");
        }
        else
        {
            targetsField = scripting_class_get_field_from_name(usageClass, "valid_on");
            inheritedField = scripting_class_get_field_from_name(usageClass, "inherited");
            multipleField = scripting_class_get_field_from_name(usageClass, "allow_multiple");
        }
    }

    if (usageClass != nullptr)
    {
        for (ScriptingClassPtr level = attributeClass; level != nullptr && level != gCoreClasses.systemAttribute;
             level = scripting_class_get_parent(level))
        {
            ScriptingCustomAttrInfo* info = scripting_custom_attrs_from_class(level);
            if (info == nullptr)
                continue;
            ScriptingObjectPtr declared = scripting_custom_attrs_has_attr(info, usageClass)
                ? scripting_custom_attrs_get_attr(info, usageClass) : nullptr;
            scripting_custom_attrs_free(info);
            if (declared == nullptr)
                continue;
            const char* object = reinterpret_cast<const char*>(declared);
            entry.allowMultiple = multipleField != nullptr && object[scripting_field_get_offset(multipleField)] != 0;
            entry.inherited = inheritedField != nullptr && object[scripting_field_get_offset(inheritedField)] != 0;
            entry.validTargets = targetsField != nullptr ? ReadAt<int32_t>(object + scripting_field_get_offset(targetsField)) : 0;
            return;
        }
    }

    // Nothing on the way declares a usage: the defaults, unless the caller
    // already chose the targets.
    if (entry.validTargets != 0)
        return;
    entry.validTargets = kAttributeTargetsAll;
    entry.allowMultiple = false;
    entry.inherited = true;
}

uint32_t AttributeScannerQuery::GetActualFilter() const
{
    bool anyType = false;
    bool anyMethod = false;
    for (uint32_t i = 0; i < count && i < kMaxEntries; ++i)
    {
        anyType = anyType || Targets(usage[i], kAttributeTargetsTypeMask);
        anyMethod = anyMethod || Targets(usage[i], kAttributeTargetsMethodMask);
    }
    uint32_t result = filter;
    if (!anyType)
        result &= ~uint32_t(kFilterClassAttributes);
    if (!anyMethod)
        result &= ~uint32_t(kFilterMethodAttributes);
    return result;
}

// ---- one match ----

void AttributeCollectionInfo::Reset()
{
    attributeObjects.ReleaseAndClear();
    kind = kNone;
    count = 0;
}

void AttributeCollectionInfo::AllocAttributesArrayIfNeeded()
{
    if (attributeObjects.HasTarget() || attributeInfo == nullptr)
        return;
    ScriptingArrayPtr objects = scripting_custom_attrs_construct(attributeInfo);
    if (objects == nullptr)
        return;
    const uint32_t length = scripting_array_length(objects);
    for (uint32_t i = 0; i < length; ++i)
    {
        ScriptingObjectPtr object = *Scripting::GetScriptingArrayObjectElementImpl(objects, static_cast<int>(i));
        if (object != nullptr && scripting_class_has_parent(scripting_object_get_class(object), attributeClass))
            ++count;
    }
    attributeObjects.Acquire(reinterpret_cast<ScriptingObjectPtr>(objects), GCHANDLE_STRONG);
}

ScriptingArrayPtr AttributeCollectionInfo::GetAttributeObjectsArray()
{
    AllocAttributesArrayIfNeeded();
    return reinterpret_cast<ScriptingArrayPtr>(attributeObjects.Resolve());
}

ScriptingObjectPtr AttributeCollectionInfo::GetAttributeObjectAt(int32_t i)
{
    ScriptingArrayPtr objects = GetAttributeObjectsArray();
    if (objects == nullptr || i < 0)
        return nullptr;
    const uint32_t length = scripting_array_length(objects);
    int32_t seen = 0;
    for (uint32_t k = 0; k < length; ++k)
    {
        ScriptingObjectPtr object = *Scripting::GetScriptingArrayObjectElementImpl(objects, static_cast<int>(k));
        if (object == nullptr || !scripting_class_has_parent(scripting_object_get_class(object), attributeClass))
            continue;
        if (seen++ == i)
            return object;
    }
    return nullptr;
}

// ---- field reader ----

BaseAttributeFieldReader::BaseAttributeFieldReader(ScriptingClassPtr attributeClass, const char* fieldName)
    : m_Field(attributeClass != nullptr && fieldName != nullptr ? scripting_class_get_field_from_name(attributeClass, fieldName) : nullptr)
{
}

const char* BaseAttributeFieldReader::FieldAddress(AttributeInfo info) const
{
    if (m_Field == nullptr || info.collection == nullptr)
        return nullptr;
    ScriptingObjectPtr object = info.collection->GetAttributeObjectAt(info.index);
    if (object == nullptr)
        return nullptr;
    return reinterpret_cast<const char*>(object) + scripting_field_get_offset(m_Field);
}

int32_t BaseAttributeFieldReader::ReadInt32(AttributeInfo info) const
{
    const char* address = FieldAddress(info);
    return address != nullptr ? ReadAt<int32_t>(address) : 0;
}

ScriptingSystemTypeObjectPtr BaseAttributeFieldReader::ReadScriptingSystemTypeObject(AttributeInfo info) const
{
    const char* address = FieldAddress(info);
    return address != nullptr ? ReadAt<ScriptingSystemTypeObjectPtr>(address) : nullptr;
}

// ---- scanner ----

AttributeScanner::AttributeScanner(ScriptingClassPtr klass, const AttributeScannerQuery& query)
    : m_EntryCount(static_cast<int32_t>(query.count < uint32_t(AttributeScannerQuery::kMaxEntries) ? query.count : uint32_t(AttributeScannerQuery::kMaxEntries)))
    , m_EntryIndex(-1)
    , m_State(klass != nullptr ? kClassStart : kFinished)
    , m_Class(klass)
    , m_MethodIterator(nullptr)
    , m_Query(&query)
    , m_Filter(query.GetActualFilter())
    , m_Method(nullptr)
    , m_AttributeClass(nullptr)
    , m_AttributeInfo(nullptr)
    , m_OpenInfos(kMemManagedAttributeManager)
{
    m_OpenInfos.reserve(AttributeScannerQuery::kMaxEntries);
}

AttributeScanner::~AttributeScanner()
{
    ClearOpenAttrInfos();
    m_Result.Reset();
}

void AttributeScanner::ClearOpenAttrInfos()
{
    for (ScriptingCustomAttrInfo* info : m_OpenInfos)
        scripting_custom_attrs_free(info);
    m_OpenInfos.clear();
}

void AttributeScanner::Open(ScriptingCustomAttrInfo* info)
{
    if (info != nullptr)
        m_OpenInfos.push_back(info);
}

bool AttributeScanner::HasInheritingEntry(int32_t targetMask) const
{
    for (int32_t i = 0; i < m_EntryCount; ++i)
        if (Targets(m_Query->usage[i], targetMask) && m_Query->usage[i].inherited)
            return true;
    return false;
}

bool AttributeScanner::Holds(ScriptingCustomAttrInfo* info, ScriptingClassPtr attributeClass) const
{
    return info != nullptr && attributeClass != nullptr && scripting_custom_attrs_has_attr(info, attributeClass);
}

ScriptingCustomAttrInfo* AttributeScanner::FindInClassChain(ScriptingClassPtr attributeClass)
{
    const AttributeScanningCoreClasses& core = gCoreClasses;
    ScriptingClassPtr level = m_Class;
    ScriptingCustomAttrInfo* info = m_AttributeInfo;
    for (;;)
    {
        if (level == nullptr || level == core.systemObject || level == core.systemValueType)
            return nullptr;
        if (Holds(info, attributeClass))
            return info;
        level = scripting_class_get_parent(level);
        if (level == nullptr || level == core.systemObject || level == core.systemValueType)
            return nullptr;
        info = scripting_custom_attrs_from_class(level);
        Open(info);
    }
}

AttributeCollectionInfo* AttributeScanner::Match(AttributeCollectionInfo::Kind kind, ScriptingClassPtr attributeClass,
                                                 ScriptingCustomAttrInfo* info)
{
    m_AttributeClass = attributeClass;
    m_Result.kind = kind;
    m_Result.attributeClass = attributeClass;
    m_Result.attributeInfo = info;
    m_Result.klass = m_Class;
    m_Result.method = kind == AttributeCollectionInfo::kMethodAttribute ? m_Method : nullptr;
    m_Result.count = 0;
    return &m_Result;
}

AttributeCollectionInfo* AttributeScanner::NextOwnMatch(AttributeCollectionInfo::Kind kind, int32_t targetMask)
{
    while (m_EntryIndex < m_EntryCount)
    {
        const int32_t i = m_EntryIndex++;
        if (targetMask != 0 && !Targets(m_Query->usage[i], targetMask))
            continue;
        if (Holds(m_AttributeInfo, m_Query->attributeClasses[i]))
            return Match(kind, m_Query->attributeClasses[i], m_AttributeInfo);
    }
    return nullptr;
}

void AttributeScanner::LeaveClassEntries()
{
    ClearOpenAttrInfos();
    m_AttributeInfo = nullptr;
    m_MethodIterator = nullptr;
    m_Method = nullptr;
    m_EntryIndex = -1;
    m_State = kNextMethod;
}

void AttributeScanner::LeaveMethod()
{
    ClearOpenAttrInfos();
    m_AttributeInfo = nullptr;
    m_Method = nullptr;
    m_EntryIndex = -1;
    m_State = kNextMethod;
}

AttributeCollectionInfo* AttributeScanner::Next()
{
    m_Result.Reset();
    const AttributeScannerQuery& query = *m_Query;
    for (;;)
    {
        switch (m_State)
        {
            case kFinished:
                return nullptr;

            case kClassStart:
            {
                if ((m_Filter & AttributeScannerQuery::kFilterClassAttributes) == 0)
                {
                    m_Method = nullptr;
                    m_EntryIndex = -1;
                    m_State = kNextMethod;
                    break;
                }
                const bool inheriting = HasInheritingEntry(kAttributeTargetsTypeMask);
                m_AttributeInfo = scripting_custom_attrs_from_class(m_Class);
                if (!inheriting && m_AttributeInfo == nullptr)
                {
                    m_Method = nullptr;
                    m_EntryIndex = -1;
                    m_State = kNextMethod;
                    break;
                }
                m_EntryIndex = 0;
                Open(m_AttributeInfo);
                m_State = inheriting ? kClassEntriesInherited : kClassEntries;
                break;
            }

            case kClassEntriesInherited:
                while (m_EntryIndex < m_EntryCount)
                {
                    const int32_t i = m_EntryIndex++;
                    if (!Targets(query.usage[i], kAttributeTargetsTypeMask))
                        continue;
                    ScriptingClassPtr sought = query.attributeClasses[i];
                    ScriptingCustomAttrInfo* found = query.usage[i].inherited
                        ? FindInClassChain(sought)
                        : (Holds(m_AttributeInfo, sought) ? m_AttributeInfo : nullptr);
                    if (found != nullptr)
                        return Match(AttributeCollectionInfo::kClassAttribute, sought, found);
                }
                LeaveClassEntries();
                break;

            case kClassEntries:
                if (AttributeCollectionInfo* match = NextOwnMatch(AttributeCollectionInfo::kClassAttribute, 0))
                    return match;
                LeaveClassEntries();
                break;

            case kNextMethod:
            {
                if ((m_Filter & AttributeScannerQuery::kFilterMethodAttributes) == 0)
                {
                    m_State = kFinished;
                    break;
                }
                m_Method = scripting_class_get_methods_iter(m_Class, &m_MethodIterator);
                if (m_Method != nullptr)
                {
                    const bool targeting = HasInheritingEntry(kAttributeTargetsMethodMask);
                    m_AttributeInfo = scripting_custom_attrs_from_method(m_Method);
                    if (!targeting && m_AttributeInfo == nullptr)
                        break;
                    m_EntryIndex = 0;
                    Open(m_AttributeInfo);
                    m_State = targeting ? kMethodEntriesWithTargets : kMethodEntries;
                    break;
                }
                ScriptingClassPtr parent = query.searchBaseClassMethods ? scripting_class_get_parent(m_Class) : nullptr;
                if (parent != nullptr)
                {
                    m_Class = parent;
                    m_MethodIterator = nullptr;
                }
                else
                {
                    m_State = kFinished;
                }
                break;
            }

            case kMethodEntries:
                if (AttributeCollectionInfo* match = NextOwnMatch(AttributeCollectionInfo::kMethodAttribute, 0))
                    return match;
                LeaveMethod();
                break;

            case kMethodEntriesWithTargets:
                // The method's own attributes only; overridden methods of
                // base classes are not consulted.
                if (AttributeCollectionInfo* match = NextOwnMatch(AttributeCollectionInfo::kMethodAttribute, kAttributeTargetsMethodMask))
                    return match;
                LeaveMethod();
                break;
        }
    }
}
