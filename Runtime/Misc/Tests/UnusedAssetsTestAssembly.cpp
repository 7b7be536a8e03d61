// Script classes of the unused-asset collection's tests: the engine-object
// wrapper base, a wrapper class for assets, a plain script class that holds
// an engine object in an instance field and in a static field, and the
// script instance class of a scripted engine object.
#include "Platform/Pelmar/Authoring/ScriptClass.h"

namespace unusedtest
{
struct ZeltoObject
{
    static constexpr const char* kScriptName = "ZeltoEngine.Object";
    PelmarObject header;
    pelmar::IntPtr m_CachedPtr;
};

struct NamedAsset
{
    static constexpr const char* kScriptName = "ZeltoEngine.NamedAsset";
    using Parent = ZeltoObject;
    ZeltoObject base;
};

struct AssetHolder
{
    static constexpr const char* kScriptName = "Tavrin.Tests.AssetHolder";
    PelmarObject header;
    PelmarObject* m_Held;
    struct Statics
    {
        PelmarObject* s_Held;
    };
};

struct HolderBehaviour
{
    static constexpr const char* kScriptName = "Tavrin.Tests.HolderBehaviour";
    using Parent = ZeltoObject;
    ZeltoObject base;
    PelmarObject* m_Held;
};
} // namespace unusedtest

using namespace unusedtest;

extern "C" __attribute__((visibility("default"))) int pelmar_assembly_register(PelmarImage* image)
{
    pelmar::Registration registration(image);
    registration.Class<ZeltoObject>().Field(PELMAR_MEMBER(ZeltoObject, m_CachedPtr));
    registration.Class<NamedAsset>();
    registration.Class<AssetHolder>()
        .Field(PELMAR_MEMBER(AssetHolder, m_Held))
        .StaticField(PELMAR_STATIC_MEMBER(AssetHolder, s_Held));
    registration.Class<HolderBehaviour>().Field(PELMAR_MEMBER(HolderBehaviour, m_Held));
    return registration.Result();
}
