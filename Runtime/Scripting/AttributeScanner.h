#pragma once
// Walks the custom attributes of one script class (and, if asked, of its
// methods and its base classes' methods) against a query of up to 16
// attribute classes, yielding each match in turn. Each attribute class's
// declared usage (System.AttributeUsageAttribute: valid targets, inherited,
// allow multiple) decides where it is looked for.
//
// Ownership: a scanner lives on its caller's stack for one class. The query
// belongs to the caller and must outlive the scanner. Every runtime
// attribute info the scanner opens it frees, at the latest when it leaves
// the class or method the info belongs to, or at destruction. A match's
// constructed attribute objects are held by a strong collector handle that
// is released at the next Next() or at destruction.
//
// Threads: main thread (or a thread attached to the script runtime); no
// locks. Nothing here logs: a missing class, field or attribute simply
// does not match or reads as 0 / null.
#include "Runtime/Mono/ScriptingGCHandle.h"
#include "Runtime/Scripting/ScriptingTypes.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

struct ScriptingCustomAttrInfo;

// The classes of the script core library that attribute scanning reads;
// the common class record fills them when the script assemblies load
// (until then they are null and nothing matches inherited usage rules).
struct AttributeScanningCoreClasses
{
    ScriptingClassPtr systemObject = nullptr;
    ScriptingClassPtr systemValueType = nullptr;
    ScriptingClassPtr systemAttribute = nullptr;
    ScriptingClassPtr attributeUsageAttribute = nullptr;
};
// Copies the record (null clears it). Call on the main thread when the
// class tables are filled or cleared.
void SetAttributeScanningCoreClasses(const AttributeScanningCoreClasses* classes);
const AttributeScanningCoreClasses& GetAttributeScanningCoreClasses();

// System.AttributeTargets bits the scanner distinguishes.
enum : int32_t
{
    kAttributeTargetClass = 4,
    kAttributeTargetStruct = 8,
    kAttributeTargetEnum = 16,
    kAttributeTargetConstructor = 32,
    kAttributeTargetMethod = 64,
    kAttributeTargetInterface = 1024,
    kAttributeTargetsTypeMask = 0x41C,
    kAttributeTargetsMethodMask = 0x60,
    kAttributeTargetsAll = -1,
};

// A value record filled by the caller: zero it (value-initialise), set the
// filter and flags, then Add each attribute class sought.
struct AttributeScannerQuery
{
    enum { kMaxEntries = 16 };
    enum : uint32_t
    {
        kFilterClassAttributes = 1,
        kFilterMethodAttributes = 2,
    };
    struct Usage
    {
        bool allowMultiple;
        bool inherited;
        int32_t validTargets;
    };

    uint32_t filter;
    bool reserved;               // set by every caller, not read by the scanner
    bool searchBaseClassMethods; // continue with the base class's methods
    uint32_t count;
    ScriptingClassPtr attributeClasses[kMaxEntries];
    Usage usage[kMaxEntries];

    // Appends the class at index count and fills its usage; false (nothing
    // added) when the query is full.
    bool Add(ScriptingClassPtr attributeClass);
    // Fills the usage of entry index from its attribute class.
    void UpdateAttributeUsageInfo(uint32_t index);
    // The filter without the class part when no entry can target a type,
    // and without the method part when no entry can target a method.
    uint32_t GetActualFilter() const;
};

// One match.
struct AttributeCollectionInfo
{
    enum Kind : int32_t
    {
        kNone = 0,
        kClassAttribute = 1,
        kMethodAttribute = 2,
    };

    Kind kind = kNone;
    // Strong holder of the array of constructed attribute objects; empty
    // until they are constructed.
    ScriptingGCHandle attributeObjects;
    ScriptingClassPtr attributeClass = nullptr;
    // The info in which the attribute was found: the class's own, a base
    // class's (inherited usage) or the method's. Owned by the scanner.
    ScriptingCustomAttrInfo* attributeInfo = nullptr;
    ScriptingClassPtr klass = nullptr;
    ScriptingMethodPtr method = nullptr;
    // Constructed objects whose class is the attribute class or derives
    // from it; 0 until constructed.
    int32_t count = 0;

    AttributeCollectionInfo() = default;
    ~AttributeCollectionInfo() { Reset(); }
    AttributeCollectionInfo(const AttributeCollectionInfo&) = delete;
    AttributeCollectionInfo& operator=(const AttributeCollectionInfo&) = delete;

    // Frees the objects' handle; kind none, count 0.
    void Reset();
    // Constructs every attribute of the info once and counts the matching ones.
    void AllocAttributesArrayIfNeeded();
    ScriptingArrayPtr GetAttributeObjectsArray();
    // The i-th object of the attribute class (or a subclass), in array
    // order; null when there are fewer.
    ScriptingObjectPtr GetAttributeObjectAt(int32_t i);
};

// Addresses the index-th matching attribute object of a match.
struct AttributeInfo
{
    int32_t index;
    AttributeCollectionInfo* collection;
};

// Reads one field of an attribute class from attribute objects.
class BaseAttributeFieldReader
{
public:
    // The field of that name in the class or its bases; none for a null
    // class or an unknown name.
    BaseAttributeFieldReader(ScriptingClassPtr attributeClass, const char* fieldName);

    // 0 without a field or object.
    int32_t ReadInt32(AttributeInfo info) const;
    // Null without a field or object.
    ScriptingSystemTypeObjectPtr ReadScriptingSystemTypeObject(AttributeInfo info) const;
    bool HasField() const { return m_Field != nullptr; }

private:
    const char* FieldAddress(AttributeInfo info) const;
    ScriptingFieldPtr m_Field;
};

class AttributeScanner
{
public:
    AttributeScanner(ScriptingClassPtr klass, const AttributeScannerQuery& query);
    // The scanner keeps a pointer to the query: a temporary would die first.
    AttributeScanner(ScriptingClassPtr klass, AttributeScannerQuery&& query) = delete;
    ~AttributeScanner();
    AttributeScanner(const AttributeScanner&) = delete;
    AttributeScanner& operator=(const AttributeScanner&) = delete;

    // The next match, or null when the scan is finished. The record is the
    // scanner's own and stays valid until the next call.
    AttributeCollectionInfo* Next();
    void ClearOpenAttrInfos();

private:
    enum State : int32_t
    {
        kFinished = 0,
        kClassStart = 1,
        kClassEntriesInherited = 2,
        kMethodEntries = 3,
        kClassEntries = 4,
        kNextMethod = 5,
        kMethodEntriesWithTargets = 6,
    };

    bool HasInheritingEntry(int32_t targetMask) const;
    void Open(ScriptingCustomAttrInfo* info);
    // The nearest level from the current class up whose info holds the
    // class (System.Object and System.ValueType are never examined).
    ScriptingCustomAttrInfo* FindInClassChain(ScriptingClassPtr attributeClass);
    bool Holds(ScriptingCustomAttrInfo* info, ScriptingClassPtr attributeClass) const;
    AttributeCollectionInfo* Match(AttributeCollectionInfo::Kind kind, ScriptingClassPtr attributeClass,
                                   ScriptingCustomAttrInfo* info);
    // The next remaining entry (with a target in targetMask, unless 0) that
    // the current info holds, as a match of that kind; null when none is left.
    AttributeCollectionInfo* NextOwnMatch(AttributeCollectionInfo::Kind kind, int32_t targetMask);
    void LeaveClassEntries();
    void LeaveMethod();

    AttributeCollectionInfo m_Result;
    int32_t m_EntryCount;
    int32_t m_EntryIndex;
    State m_State;
    ScriptingClassPtr m_Class;
    void* m_MethodIterator;
    const AttributeScannerQuery* m_Query;
    uint32_t m_Filter;
    ScriptingMethodPtr m_Method;
    ScriptingClassPtr m_AttributeClass;
    ScriptingCustomAttrInfo* m_AttributeInfo;
    dynamic_array<ScriptingCustomAttrInfo*> m_OpenInfos;
};
