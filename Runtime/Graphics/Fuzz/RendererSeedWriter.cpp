// Writes the renderer read fuzzer's seeds with the renderer's own transfer:
// the defaults, several materials with a static batch and sorting values,
// every switch at its maximum, and no materials at all.
#include "cmake/FuzzSeedWriter.h"
#include "Runtime/BaseClasses/ObjectSerialize.h"
#include "Runtime/Graphics/Tests/RendererTestSupport.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"

#include <functional>

namespace
{
    // The fuzzer reads its input from the first byte, so no selector is added. Both resets come
    // before the fill callback, which would otherwise have its values overwritten.
    bool Write(const char* folder, const char* name, const std::function<void(TestRenderer&)>& fill)
    {
        TestRenderer* r = Object::Produce<TestRenderer>();
        r->Reset();
        r->SmartReset();
        fill(*r);
        StreamedBinaryWrite writer;
        r->VirtualRedirectTransfer(writer);
        const dynamic_array<uint8_t>& bytes = writer.GetBuffer();
        const bool ok = fuzzseeds::WriteSeed(folder, name, std::vector<uint8_t>(bytes.begin(), bytes.end()));
        r->SetStaticBatchInfo(0, 0);
        DestroySingleObject(r);
        return ok;
    }
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    EnsureObjectSystemInitialized();
    const char* folder = argv[1];
    bool ok = true;
    ok = Write(folder, "defaults", [](TestRenderer&) {}) && ok;
    ok = Write(folder, "materials", [](TestRenderer& r) {
        r.SetMaterialCount(5);
        // Three sub-meshes against five materials: the batch stays within the limit that the
        // fuzzer checks after the consistency check.
        r.SetStaticBatchInfo(1, 3);
        r.SetSortingLayer(12, -4);
        // Negative values give the signed sorting fields set bits in their upper bytes; -300 on
        // the next line also needs more than one byte.
        r.SetSortingOrder(-300);
        r.GetWritableRendererData().lightmapIndex = 2;
        r.GetWritableRendererData().lightmapST = Vector4f(0.5f, 0.5f, 0.25f, 0);
    }) && ok;
    ok = Write(folder, "switches", [](TestRenderer& r) {
        // The same mask as kSwitchBits in the renderer fuzzer, so the two must change together. It
        // leaves out bits 0 to 5, 9 and 12, and the OR keeps whatever the renderer already has
        // there.
        r.GetWritableRendererData().rendererFlags |= 0x1FEDC0u;
        r.GetWritableRendererData().renderingLayerMask = 0xFFFFFFFFu;
        r.GetWritableRendererData().rendererPriority = -1;
    }) && ok;
    // With no materials, the only batch size that passes the fuzzer's check is zero.
    ok = Write(folder, "empty", [](TestRenderer& r) { r.SetMaterialCount(0); }) && ok;
    return ok ? 0 : 1;
}
