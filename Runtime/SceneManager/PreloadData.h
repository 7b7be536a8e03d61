#pragma once
// PreloadData: the object at local file ID 1 of a scene's shared-assets file
// (and of the global managers' assets file): the assets to load before the
// rest, and the files they come from.
//
// Serialized form: the name, "m_Assets" (a vector of PPtr<Object>),
// "m_Dependencies" (a vector of strings), "m_ExplicitDataLayout" (bool).
// Counts are checked against the object's remaining bytes by the readers; a
// count they cannot hold leaves the field empty.
//
// Threads: read on the loading thread before it is registered; otherwise
// main thread.
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Utilities/dynamic_array.h"

class PreloadData : public NamedObject
{
    ZELTO_DECLARE_OBJECT(PreloadData, NamedObject)
public:
    PreloadData(MemLabelId label, ObjectCreationMode mode);
    ~PreloadData() override { ThreadedCleanup(); }

    // Installs the hooks global-manager loading reads preload data through.
    static void InitializeClass();
    static void CleanupClass();

    bool ShouldIgnoreInGarbageDependencyTracking() override { return true; }

    // The instance IDs of m_Assets, in order (appended).
    void GetInstanceIDArray(dynamic_array<int32_t>& instanceIDs) const;

    dynamic_array<PPtr<Object> >& GetAssets() { return m_Assets; }
    dynamic_array<core::string>& GetDependencies() { return m_Dependencies; }
    bool GetExplicitDataLayout() const { return m_ExplicitDataLayout; }
    void SetExplicitDataLayout(bool value) { m_ExplicitDataLayout = value; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    void ThreadedCleanup() {}

    dynamic_array<PPtr<Object> > m_Assets;
    dynamic_array<core::string> m_Dependencies;
    bool m_ExplicitDataLayout;
};

template<class TransferFunction>
void PreloadData::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Assets, "m_Assets");
    transfer.Align();
    transfer.Transfer(m_Dependencies, "m_Dependencies");
    transfer.Align();
    transfer.Transfer(m_ExplicitDataLayout, "m_ExplicitDataLayout");
}
