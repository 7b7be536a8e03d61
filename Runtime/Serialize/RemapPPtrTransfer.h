#pragma once
// Visits every persistent reference an object holds so that a functor can
// map or collect instance IDs. Basic values, raw blocks and streaming
// records hold no reference and are passed over; the meta flags of the
// enclosing fields accumulate on a stack so the functor sees, for each
// reference, every flag of the fields around it.
//
// References enter through `TransferInstanceID`, which a reference type's
// transfer calls with its instance ID. Used by one thread for one object.
#include "Runtime/Scripting/ScriptingTypes.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/StreamingInfo.h"
#include "Runtime/Serialize/TransferBase.h"

class GenerateIDFunctor
{
public:
    // The instance ID to put in place of `oldInstanceID`.
    virtual int32_t GenerateInstanceID(int32_t oldInstanceID, TransferMetaFlags metaFlags) = 0;
    virtual ~GenerateIDFunctor() {}
};

// Told of every script object that a visited script object holds through a
// managed reference (once per object and visit, null never), before that
// object's own references are visited; may remap nothing itself.
class ManagedObjectCallback
{
public:
    virtual void VisitManagedObject(ScriptingObjectPtr object, TransferMetaFlags metaFlags) = 0;
    virtual ~ManagedObjectCallback() {}
};

class RemapPPtrTransfer : public TransferBase
{
public:
    // With readWrite false the references are only visited, never changed.
    RemapPPtrTransfer(TransferInstructionFlags flags, bool readWrite);

    void SetGenerateIDFunctor(GenerateIDFunctor* functor) { m_Functor = functor; }
    GenerateIDFunctor* GetGenerateIDFunctor() const { return m_Functor; }
    // Optional (none by default); the caller keeps it alive for the visit.
    void SetManagedObjectCallback(ManagedObjectCallback* callback) { m_ManagedObjectCallback = callback; }
    ManagedObjectCallback* GetManagedObjectCallback() const { return m_ManagedObjectCallback; }

    static constexpr bool IsReading() { return false; }
    static constexpr bool IsWriting() { return false; }
    bool IsReadingPPtr() const { return m_ReadWrite; }
    bool IsVersionSmallerOrEqual(int) const { return false; }
    bool IsOldVersion(int) const { return false; }
    void SetVersion(int) {}
    void Align() {}

    template<class T>
    void TransferRoot(T& data)
    {
        SerializeTraits<T>::Transfer(data, *this);
    }

    template<class T>
    bool Transfer(T& data, const char*, TransferMetaFlags flags = kNoTransferFlags)
    {
        if constexpr (!SerializeTraits<T>::kIsBasicType)
        {
            if (flags != kNoTransferFlags)
                PushMetaFlag(flags);
            SerializeTraits<T>::Transfer(data, *this);
            if (flags != kNoTransferFlags)
                PopMetaFlag();
        }
        return true;
    }
    template<class T>
    bool TransferWithTypeName(T& data, const char* name, const char*, TransferMetaFlags flags = kNoTransferFlags)
    {
        return Transfer(data, name, flags);
    }

    template<class T>
    void TransferBasicData(T&) {}

    template<class Container>
    void TransferSTLStyleArray(Container& data, TransferMetaFlags flags = kNoTransferFlags)
    {
        typedef typename Container::value_type Element;
        if constexpr (!SerializeTraits<Element>::kIsBasicType)
        {
            if (flags != kNoTransferFlags)
                PushMetaFlag(flags);
            for (Element& e : data)
                Transfer(e, "data");
            if (flags != kNoTransferFlags)
                PopMetaFlag();
        }
    }

    void TransferTypeless(int32_t*, const char*, TransferMetaFlags = kNoTransferFlags) {}
    void TransferTypelessData(int32_t, const void*, TransferMetaFlags = kNoTransferFlags) {}
    void TransferResourceImage(int, const char*, StreamingInfo&, TransferMetaFlags = kNoTransferFlags) {}

    // The reference hook: asks the functor for the ID that replaces this
    // one and, when reading and writing, stores it.
    void TransferInstanceID(int32_t& instanceID, TransferMetaFlags flags = kNoTransferFlags);

    void PushMetaFlag(TransferMetaFlags flags);
    void PopMetaFlag();
    TransferMetaFlags GetMetaFlags() const { return m_CurrentMetaFlags; }

private:
    dynamic_array<TransferMetaFlags> m_MetaFlagStack;
    TransferMetaFlags m_CurrentMetaFlags;
    GenerateIDFunctor* m_Functor;
    ManagedObjectCallback* m_ManagedObjectCallback = nullptr;
    bool m_ReadWrite;
};
