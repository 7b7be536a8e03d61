#pragma once
// The Metal device's process-wide facts: the framework classes resolved by
// name (InitMetalSupport), the host's Metal device, and the capabilities
// that only the Metal code reads (MetalCaps), filled with the engine's
// capability record by GraphicsCaps::InitMetal.
//
// Threads: written on the thread that creates the device, before any other
// thread renders; read-only afterwards.
#include "Runtime/GfxDevice/metal/MetalFormats.h"

#include <memory>
#include <string>

namespace mtl { class Device; class Bundle; struct Class; }

namespace metal
{
// The descriptor classes of the framework, in the order they are resolved;
// a class the bundle lacks stays null.
enum MetalClassIndex
{
    kClassDepthStencilDescriptor, kClassStencilDescriptor, kClassRenderPipelineDescriptor, kClassComputePipelineDescriptor,
    kClassRenderPipelineColorAttachmentDescriptor, kClassRenderPassDescriptor, kClassRenderPassAttachmentDescriptor,
    kClassRenderPassColorAttachmentDescriptor, kClassRenderPassDepthAttachmentDescriptor, kClassRenderPassStencilAttachmentDescriptor,
    kClassSamplerDescriptor, kClassVertexDescriptor, kClassVertexAttributeDescriptor, kClassVertexBufferLayoutDescriptor,
    kClassTextureDescriptor, kClassCompileOptions, kClassStageInputOutputDescriptor, kClassHeapDescriptor, kClassBufferLayoutDescriptor,
    kClassAttributeDescriptor, kClassCaptureManager, kMetalClassCount
};
extern const char* const kMetalClassNames[kMetalClassCount];
extern const mtl::Class* g_MetalClasses[kMetalClassCount];
// Resolves every class through the host's framework bundle (none: all null).
void InitMetalSupport();

// The host's device; null when there is no Metal.
extern std::shared_ptr<mtl::Device> g_Device;

struct MetalCaps
{
    bool vendorAMD = false, vendorApple = false, vendorIntel = false, vendorNVIDIA = false;
    std::string rendererString, vendorString, versionString;
    uint32_t shaderCapabilityBits = 0;
    float videoMemoryMB = 0;
    int maxAnisotropy = 0;
    int perProgramLimit = 0;
    int computeWorkGroupLimits[4] = {};
    bool memorylessRenderTextures = false;
    bool extendedRangeFormats = false;
    bool wideColorRequested = false;
    bool storeAndResolve = false;
    bool deferredStoreActions = false;
    bool tessellation = false;
    bool depthMultisampleResolve = false;
    bool indirectDrawAndDispatch = false;
    bool resolvedBufferResetOnSetTargets = false;
    bool fences = false;
    bool heaps = false;
    bool functionLabels = false;
    bool optimizeContentsForGPUAccess = false;
    bool featureSet1 = false;
    bool depthClipMode = false;
    bool commandBufferSplitting = false;
    // Native graphics jobs stay on the legacy path (no submission thread).
    bool legacyNativeGraphicsJobs = false;
    // The extra render-texture formats (GraphicsFormat 13 with F5, F6 or F7).
    bool extraRenderTextureFormat13 = false;
    uint8_t renderingFlags[9] = {};
    int vertexAndStageLimits[16] = {};
    uint32_t formatUsageFlags[kFormatUsageFlagCount] = {};
};
extern MetalCaps g_MetalCaps;
} // namespace metal
