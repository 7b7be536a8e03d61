// Feeds outside bytes to the light probe proxy volume's readers (the
// streamed reader and the reader that checks type trees, first byte picks)
// and then runs the manager's box and resolution steps on whatever was read.
// Whatever the bytes: every stored resolution axis is in [1, 32], the grown
// probe box and the matrices are computed without fault, the 4 x rx by ry by
// rz texture size stays within the volume texture's limits, and the volume
// writes back.
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/Camera/LightProbeProxyVolume.h"
#include "Runtime/Camera/LightProbeProxyVolumeManager.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Serialize/GenerateTypeTreeTransfer.h"
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    EnsureObjectSystemInitialized();
    static const TypeTree s_Tree = [] {
        TypeTree tree;
        LightProbeProxyVolume* volume = Object::Produce<LightProbeProxyVolume>();
        volume->Reset();
        GenerateTypeTreeTransfer generator(tree);
        volume->VirtualRedirectTransfer(generator);
        DestroySingleObject(volume);
        return tree;
    }();
    LightProbeProxyVolume* volume = Object::Produce<LightProbeProxyVolume>();
    volume->Reset();
    if (data[0] % 2 == 0)
    {
        StreamedBinaryRead reader(data + 1, size - 1);
        volume->VirtualRedirectTransfer(reader);
    }
    else
    {
        SafeBinaryRead reader(s_Tree, data + 1, size - 1);
        volume->VirtualRedirectTransfer(reader);
    }
    // Twice: the second pass starts from the first one's stored state.
    for (int pass = 0; pass < 2; ++pass)
    {
        LightProbeProxyVolumeManager::UpdateBoundingBox(*volume);
        LightProbeProxyVolumeManager::UpdateResolution(*volume);
        for (uint32_t axis : volume->m_Resolution)
            FuzzCheck(axis >= 1 && axis <= LightProbeProxyVolume::kMaxResolution);
        FuzzCheck(4 * volume->m_Resolution[0] <= uint32_t(Texture3D::kMaxSize));
        (void)volume->GetProbeAABB();
        Matrix4x4f localToWorld;
        (void)volume->GetLocalToWorldMatrix(localToWorld);
        (void)volume->GetWorldToLocalMatrix();
    }
    StreamedBinaryWrite writer;
    volume->VirtualRedirectTransfer(writer);
    DestroySingleObject(volume);
    return 0;
}
