// Framework classes, the Metal capability record and GraphicsCaps::InitMetal.
#include "Runtime/GfxDevice/metal/MetalCaps.h"

#include "Platform/Metal/Metal.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/metal/MetalHost.h"
#include "Runtime/Graphics/FormatCapabilities.h"
#include "Runtime/Logging/LogAssert.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace metal
{
// The order has to match MetalClassIndex, since InitMetalSupport stores the class found for name i
// in g_MetalClasses[i]; "MTLTextureDescriptor", for example, is entry 14, as is
// kClassTextureDescriptor. A new class needs its name and its enumerator at the same position.
const char* const kMetalClassNames[kMetalClassCount] = {
    "MTLDepthStencilDescriptor", "MTLStencilDescriptor", "MTLRenderPipelineDescriptor", "MTLComputePipelineDescriptor",
    "MTLRenderPipelineColorAttachmentDescriptor", "MTLRenderPassDescriptor", "MTLRenderPassAttachmentDescriptor",
    "MTLRenderPassColorAttachmentDescriptor", "MTLRenderPassDepthAttachmentDescriptor", "MTLRenderPassStencilAttachmentDescriptor",
    "MTLSamplerDescriptor", "MTLVertexDescriptor", "MTLVertexAttributeDescriptor", "MTLVertexBufferLayoutDescriptor",
    "MTLTextureDescriptor", "MTLCompileOptions", "MTLStageInputOutputDescriptor", "MTLHeapDescriptor", "MTLBufferLayoutDescriptor",
    "MTLAttributeDescriptor", "MTLCaptureManager",
};
const mtl::Class* g_MetalClasses[kMetalClassCount] = {};
std::shared_ptr<mtl::Device> g_Device;
MetalCaps g_MetalCaps;

// Writes every slot on each call, so a later call without a bundle sets the table back to null
// rather than leaving old classes in it.
void InitMetalSupport()
{
    const HostFunctions& host = GetMetalHostFunctions();
    const mtl::Bundle* bundle = host.getMetalBundle != nullptr ? host.getMetalBundle() : nullptr;
    for (int i = 0; i < kMetalClassCount; ++i)
        g_MetalClasses[i] = bundle != nullptr ? bundle->ClassNamed(kMetalClassNames[i]) : nullptr;
}

namespace
{
    // Lowers a copy of the name and searches that, so the text to look for must itself be given in
    // lower case.
    bool NameContains(const std::string& name, const char* what)
    {
        std::string lower(name);
        // Taking the character as unsigned matters: tolower is undefined for negative values,
        // which a plain char can hold in a non-ASCII name.
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return lower.find(what) != std::string::npos;
    }
    // These four wrappers give the engine's queries the plain int32_t signature whose addresses go
    // into PixelUsageQueries below.
    bool GetPixel(int32_t f) { return SupportsFormatUsageGetPixel(GraphicsFormat(f)); }
    bool SetPixel(int32_t f) { return SupportsFormatUsageSetPixel(GraphicsFormat(f)); }
    bool Pixels32(int32_t f) { return SupportsFormatUsagePixels32(GraphicsFormat(f)); }
    bool Readback(int32_t f) { return SupportsFormatUsageReadback(GraphicsFormat(f)); }
} // namespace
} // namespace metal

// Fills g_MetalCaps first and the engine's record second, because many engine fields are copied
// from or decided by the Metal ones. Without a device it returns at once and leaves both records
// as they were.
void GraphicsCaps::InitMetal()
{
    using namespace metal;
    if (g_Device == nullptr)
        return;
    const mtl::Device& device = *g_Device;
    MetalCaps& mc = g_MetalCaps;
    // Starting from defaults keeps nothing of an earlier run. commandBufferSplitting depends on
    // this, as it is assigned only when its environment variable is set.
    mc = MetalCaps();
    printf_console("Initializing Metal device caps: %s\n", device.name().c_str());
    const bool f1 = device.SupportsFeatureSet(1), f4 = device.SupportsFeatureSet(4), f5 = device.SupportsFeatureSet(5);
    const bool f6 = device.SupportsFeatureSet(6), f7 = device.SupportsFeatureSet(7), f11 = device.SupportsFeatureSet(11);
    const bool f16 = device.SupportsFeatureSet(16);
    const int os = GetOSVersion();

    // Four independent substring tests on the device name: an unknown name leaves all of them
    // false.
    mc.vendorAMD = NameContains(device.name(), "amd");
    mc.vendorApple = NameContains(device.name(), "apple");
    mc.vendorIntel = NameContains(device.name(), "intel");
    mc.vendorNVIDIA = NameContains(device.name(), "nvidia");
    mc.rendererString = device.name();
    mc.vendorString = "Apple";
    mc.versionString = "Metal";
    // The constant bits are always present and the feature sets add to them. With f1 and f7 but
    // not f16 the result is 0x10cfeb | 0x10 | 0x30000 = 0x13cffb.
    mc.shaderCapabilityBits = 0x10cfeb | (f1 ? 0x10 : 0) | (f16 ? 0x2000 : 0) | (f7 ? 0x30000 : 0);
    const HostFunctions& host = GetMetalHostFunctions();
    mc.videoMemoryMB = host.videoMemoryMB != nullptr ? float(host.videoMemoryMB(device.name().c_str())) : 0.0f;
    mc.maxAnisotropy = 16;
    mc.perProgramLimit = 8;
    for (int& limit : mc.computeWorkGroupLimits)
        limit = f11 ? 1024 : 512;
    mc.memorylessRenderTextures = os >= 1000;
    mc.extendedRangeFormats = f7;
    mc.wideColorRequested = host.wideColorRequested != nullptr && host.wideColorRequested();
    mc.storeAndResolve = mc.deferredStoreActions = mc.tessellation = f7;
    mc.depthMultisampleResolve = mc.indirectDrawAndDispatch = f4;
    // True only when both feature sets are missing; either one alone turns it off.
    mc.resolvedBufferResetOnSetTargets = !f7 && !f4;
    mc.fences = os >= 1000;
    mc.heaps = os >= 1000 && f5;
    // Asks whether the protocol declares the method instead of comparing OS versions, so the flag
    // follows the framework that is actually loaded.
    mc.functionLabels = mtl::ProtocolDeclaresMethod("MTLFunction", "setLabel:");
    mc.optimizeContentsForGPUAccess = mtl::ProtocolDeclaresMethod("MTLBlitCommandEncoder", "optimizeContentsForGPUAccess:");
    mc.featureSet1 = f1;
    mc.depthClipMode = f1 && os >= 1100;
    mc.legacyNativeGraphicsJobs = mc.vendorNVIDIA;
    mc.extraRenderTextureFormat13 = f5 || f7 || f6;
    const uint8_t renderingFlags[9] = {0, 1, 0, 1, 1, 1, 1, 1, 0};
    std::copy(renderingFlags, renderingFlags + 9, mc.renderingFlags);
    const int limits[16] = {241, 15, 10, 8, 8, 10, 10, 8, 8, 10, 10, 15, 15, 7, 31, 1};
    std::copy(limits, limits + 16, mc.vertexAndStageLimits);
    if (const char* splitting = std::getenv("ZELTO_METAL_SPLITTING_CB_COMMITS"))
    {
        // atoi yields 0 for text that does not start with a number, so "0" and "off" both disable
        // splitting while "1" enables it.
        mc.commandBufferSplitting = std::atoi(splitting) != 0;
        printf_console("Metal command buffer splitting enabled: %d\n", mc.commandBufferSplitting ? 1 : 0);
    }

    // The engine's own record.
    usesMinusOneToOneClipDepth = false;
    usesOpenGLTextureCoords = false;
    usesReverseZ = false;
    // The smaller size applies only to a device with f5 and without f4. A device with both, or
    // with neither, gets 16384.
    const int size = f5 && !f4 ? 8192 : 16384;
    maxTextureSize = maxCubeMapSize = maxRenderTextureSize = size;
    maxTextureArraySlices = 2048;
    maxTextureUnits = 31;
    maxConstantBufferSize = 65536;
    maxMRTs = f1 ? 8 : 4;
    // Intel needs a version strictly above 101303, so 101303 itself is still refused; other
    // vendors are not checked against the version.
    has32BitIndexBuffer = !mc.vendorIntel || os > 101303;
    hasGPUFence = mc.fences;
    hasMemorylessRenderTargets = mc.memorylessRenderTextures;
    hasMultisampling = true;
    hasDynamicResolution = true;
    hasNativeRenderPass = true;
    // 2D textures are made and filled off the device thread (TexturesMetal.h).
    hasThreadedTextureCreation = true;
    // A buffer object is made on the calling thread, its storage on the
    // device thread when it is initialised (BufferMetal.h); render states
    // come from a concurrent cache (RenderStatesMetal.h).
    hasThreadSafeResourceCreation = true;
    hasMultisampledArrays = false;
    hasMirrorOnceWrap = false;
    npotSupport = 2;
    hasSRGBWrite = true;
    hasWideColor = mc.wideColorRequested;
    shaderCapsBits = mc.shaderCapabilityBits;
    limitNativeGraphicsJobsToOne = mc.legacyNativeGraphicsJobs;
    // Entry 13 of the limits copied above, which is 7, so this line has to stay after that copy.
    vertexBufferFeatures = uint32_t(mc.vertexAndStageLimits[13]);

    // Needs extendedRangeFormats, set earlier, and must run before the loop below, which inverts
    // the flags it writes. The wrappers are passed in the order get, set, 32-bit pixels, readback.
    InitFormatUsageFlags(mc.formatUsageFlags, device, mc.extendedRangeFormats, PixelUsageQueries{&GetPixel, &SetPixel, &Pixels32, &Readback});
    // The record keeps what is denied: every usage bit the Metal flags lack.
    for (int f = 0; f < kFormatUsageTableSize; ++f)
        formatUsageDenied[f] = f < kFormatUsageFlagCount ? ~mc.formatUsageFlags[f] : ~0u;
    // A request alone is not enough: without extended range formats both defaults below stay at
    // their ordinary values, so the pair switches together.
    const bool wide = mc.wideColorRequested && mc.extendedRangeFormats;
    defaultFormatLDR[0] = wide ? 84 : 59;
    defaultFormatLDR[1] = wide ? 83 : 57;
}
