// Feeds outside bytes to a renderer's streamed reader (the renderer
// component's own fields after the component's), then uses what was read
// as the engine would: the load-time consistency check, entering the
// renderer scene on an active game object, an update pass and flattening
// into a render node. Whatever the bytes: only the switch fields' bits of
// the flag word change (type, visibility and unassigned bits stay), a
// static batch never covers more slots than there are materials, the
// renderer's node is the one at its handle, and what was read writes back.
#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/Graphics/Tests/RendererTestSupport.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"

#include <cstdarg>
#include <cstdint>

namespace
{
    bool Quiet(LogType, const char*, va_list) { return false; }

    // Bits the serialized switches may set.
    constexpr uint32_t kSwitchBits = 0x1FEDC0u;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    EnsureObjectSystemInitialized();
    SetLogEntryHandler(Quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RendererTestEnvironment env(-1);
    TestRenderer* owner = env.Make("Fuzzed");
    // A fresh renderer reads the bytes, then joins the owner's game object.
    TestRenderer* r = Object::Produce<TestRenderer>();
    r->Reset();
    const uint32_t before = r->GetRendererData().rendererFlags;
    {
        StreamedBinaryRead reader(data, size);
        r->VirtualRedirectTransfer(reader);
    }
    // The component's owner link is the object model's to check (its own
    // fuzz target); this one attaches the renderer itself.
    GameObjectTestAccess::SetOwner(*r, nullptr);
    const uint32_t flags = r->GetRendererData().rendererFlags;
    FuzzCheck((flags & ~kSwitchBits) == (before & ~kSwitchBits));
    r->CheckConsistency();
    FuzzCheck(r->GetRendererData().staticBatchInfo.subMeshCount <= uint32_t(r->GetMaterialCount()));

    r->SetEnabled(true);
    owner->GetGameObject().AddComponentInternal(r);
    FuzzCheck(r->IsInScene());
    FuzzCheck(env.Scene().GetNode(r->GetSceneHandle()).renderer == r);
    env.Manager().UpdateAll(env.Scene());
    {
        RenderNodeQueue queue(kMemRenderer);
        queue.Resize(1);
        PerThreadPageAllocator allocator(queue.GetPageAllocator());
        DeprecatedSourceData source;
        source.allocator = &allocator;
        FuzzCheck(r->AddAsRenderNode(queue, source) == 0);
        FuzzCheck(queue.GetNode(0).materialCount == r->GetMaterialCount());
    }
    StreamedBinaryWrite writer;
    r->VirtualRedirectTransfer(writer);

    r->SetStaticBatchInfo(0, 0);
    r->Deactivate(kWillDestroySingleComponentDeactivate);
    const int index = owner->GetGameObject().GetComponentIndex(r);
    if (index >= 0)
        owner->GetGameObject().RemoveComponentAtIndex(index);
    DestroySingleObject(r);
    return 0;
}
