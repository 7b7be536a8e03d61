// The graphics command stream: every command a writer produces reaches the
// device as the same call with the same arguments, through a small ring read
// by another thread (wrapping, values straddling the end, streamed blocks),
// a growable recording buffer and a block-allocating buffer.
//
// Each row is one operation written once through the stream and once
// directly on a second device; both devices must log the same calls. The
// trace device logs every argument in full (the recording device's own log
// shortens some) and the recording log must match as well.
#include "Runtime/GfxDevice/threaded/GfxCommandPlayer.h"
#include "Runtime/GfxDevice/threaded/GfxCommandRecords.h"
#include "Runtime/GfxDevice/threaded/GfxCommandWriter.h"

#include "Runtime/GfxDevice/DeviceStates.h"
#include "Runtime/GfxDevice/GfxBuffer.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/RenderPass.h"
#include "Runtime/GfxDevice/RenderSurface.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace GfxCommandStreamTestsFile
{

namespace
{
    // ---- argument text --------------------------------------------------------------------------

    struct Bytes
    {
        // A borrowed view of memory. Wrapping a pointer in it makes the log show the length and a
        // hash of the contents; a bare pointer logs its address, which differs when the stream
        // hands the device a copy. The memory has to stay readable until the text is built.
        const void* data;
        size_t size;
    };

    // Declared ahead because the text functions take the device: a pointer can only be printed
    // through that device's own table of names. The pointer overload is therefore just declared
    // before the class and defined after it, where NameOfPointer is visible.
    class TraceDevice;
    // There is one overload per integer width, so an argument of type unsigned long or unsigned
    // long long finds an exact match. With one width removed, such a call would convert equally
    // well to several of the others and fail to compile as ambiguous. Callers cast enums to int or
    // unsigned first.
    std::string Text(const TraceDevice& d, int v) { (void)d; return std::to_string(v); }
    std::string Text(const TraceDevice& d, unsigned v) { (void)d; return std::to_string(v); }
    std::string Text(const TraceDevice& d, unsigned long v) { (void)d; return std::to_string(v); }
    std::string Text(const TraceDevice& d, long v) { (void)d; return std::to_string(v); }
    std::string Text(const TraceDevice& d, unsigned long long v) { (void)d; return std::to_string(v); }
    // Without this overload a bool would be promoted to int and print as 1 or 0, while the tests
    // compare with literal text such as SetWireframe(true).
    std::string Text(const TraceDevice& d, bool v) { (void)d; return v ? "true" : "false"; }
    std::string Text(const TraceDevice& d, float v)
    {
        (void)d;
        // The %g format prints six significant digits, so 0.1f reads 0.1 and 3.75f reads 3.75.
        // Values in a row should differ within those digits if the log is to tell them apart. The
        // longest such text is well under 32 characters.
        char b[32];
        std::snprintf(b, sizeof(b), "%g", v);
        return b;
    }
    // The quotes keep a null pointer, printed as null, apart from a string that is empty or spells
    // null. Overrides that build their text in a std::string pass c_str() and so come out quoted
    // too, which is why a test expects DeallocRenderSurface('real').
    std::string Text(const TraceDevice& d, const char* v) { (void)d; return v != nullptr ? std::string("'") + v + "'" : "null"; }
    std::string Text(const TraceDevice& d, TextureID v) { (void)d; return "tex" + std::to_string(v.m_ID); }
    std::string Text(const TraceDevice& d, const RectInt& r)
    {
        (void)d;
        // The unknown-id test compares with the literal SetViewport([1 2 3 4]), so the brackets,
        // the order x, y, width, height and the single spaces are part of what the tests rely on.
        return "[" + std::to_string(r.x) + " " + std::to_string(r.y) + " " + std::to_string(r.width) + " " + std::to_string(r.height) + "]";
    }
    std::string Text(const TraceDevice& d, const Matrix4x4f& m)
    {
        // The values are printed in storage order, so a matrix that arrives transposed or shifted
        // by one element gives a different text.
        std::string s = "{";
        for (float f : m.m_Data)
            s += Text(d, f) + " ";
        return s + "}";
    }
    // The size is kept even when there is no data. Initialising the 64-byte buffer with a null
    // pointer logs nodata/64, so a size lost or changed on the way through the stream still shows
    // up as a difference.
    std::string Text(const TraceDevice& d, const Bytes& b)
    {
        (void)d;
        // Empty bytes compare equal wherever they point.
        if (b.data == nullptr || b.size == 0)
            return "nodata/" + std::to_string(b.size);
        // Each byte is XORed in before the multiplication, so the result depends on the order of
        // the bytes as well as on their values. Unsigned arithmetic wraps by definition, so long
        // blocks are no problem. Only equality between the two devices matters, and the size is
        // printed beside the hash, so blocks of different length differ in any case.
        uint64_t h = 1469598103934665603ull;
        for (size_t i = 0; i < b.size; ++i)
            h = (h ^ static_cast<const uint8_t*>(b.data)[i]) * 1099511628211ull;
        return "bytes/" + std::to_string(b.size) + "/" + std::to_string(h);
    }
    // Only declared here; the body needs the complete TraceDevice and follows the class.
    std::string Text(const TraceDevice& d, const void* p);
    // A surface handle prints as the name of the surface it points to, so a null handle prints
    // null and the handle made for the depth surface prints depth.
    std::string Text(const TraceDevice& d, RenderSurfaceHandle h) { return Text(d, static_cast<const void*>(h.object)); }

    // A recording device that also logs, in full, every call the command
    // player can make.
    class TraceDevice : public RecordingGfxDevice
    {
    public:
        TraceDevice() : RecordingGfxDevice(RecordingGfxDeviceOptions()) {}

        // One entry per logged call, in call order. There is no lock: the thread that plays the
        // stream appends to it, and the test reads it once that thread has been joined or when it
        // did the playing itself.
        std::vector<std::string> trace;
        // Maps the address of an object to a name shared by both devices. The two devices allocate
        // their own objects at different addresses, so without an entry here equal calls would
        // print differently.
        std::map<const void*, std::string> names;

        // Looks the address up without dereferencing it, so made-up pointers are fine. An address
        // with no name prints as %p; that still matches across the two devices when a row passes
        // the same made-up value to both, but not for an object each device allocated for itself.
        std::string NameOfPointer(const void* p) const
        {
            if (p == nullptr)
                return "null";
            auto it = names.find(p);
            if (it != names.end())
                return it->second;
            char b[32];
            std::snprintf(b, sizeof(b), "%p", p);
            return b;
        }

        // Builds one entry, such as SetStencilState(stencil,-7), from the operation name and any
        // number of arguments. The fold over the comma operator runs left to right, so the
        // arguments keep their order, and the flag suppresses the comma before the first one. With
        // no arguments the entry is just the name and an empty pair of brackets.
        template<class... A>
        void T(const char* op, const A&... args)
        {
            std::string s = std::string(op) + "(";
            bool first = true;
            ((s += (first ? "" : ","), s += Text(*this, args), first = false), ...);
            trace.push_back(s + ")");
        }

        // Recorded by the recording device too: its entry comes first.
        void Clear(GfxClearFlags f, const ColorRGBAf& c, float depth, uint32_t s) override { RecordingGfxDevice::Clear(f, c, depth, s); T("Clear", unsigned(f), c.r, c.g, c.b, c.a, depth, s); }
        // The cast to const void* sends the state object to the name lookup, so each device's own
        // blend state prints as blend although the addresses differ.
        void SetBlendState(const DeviceBlendState* s) override { RecordingGfxDevice::SetBlendState(s); T("SetBlendState", (const void*)s); }
        void SetRasterState(const DeviceRasterState* s) override { RecordingGfxDevice::SetRasterState(s); T("SetRasterState", (const void*)s); }
        void SetDepthState(const DeviceDepthState* s) override { RecordingGfxDevice::SetDepthState(s); T("SetDepthState", (const void*)s); }
        void SetStencilState(const DeviceStencilState* s, int ref) override { RecordingGfxDevice::SetStencilState(s, ref); T("SetStencilState", (const void*)s, ref); }
        void SetSRGBWrite(bool e) override { RecordingGfxDevice::SetSRGBWrite(e); T("SetSRGBWrite", e); }
        void SetUserBackfaceMode(bool e) override { RecordingGfxDevice::SetUserBackfaceMode(e); T("SetUserBackfaceMode", e); }
        void SetForceCullMode(CullMode m) override { RecordingGfxDevice::SetForceCullMode(m); T("SetForceCullMode", int(m)); }
        void SetWireframe(bool w) override { RecordingGfxDevice::SetWireframe(w); T("SetWireframe", w); }
        void SetBackfaceMode(bool b) override { RecordingGfxDevice::SetBackfaceMode(b); T("SetBackfaceMode", b); }
        void SetViewport(const RectInt& r) override { RecordingGfxDevice::SetViewport(r); T("SetViewport", r); }
        void SetScissorRect(const RectInt& r) override { RecordingGfxDevice::SetScissorRect(r); T("SetScissorRect", r); }
        void DisableScissor() override { RecordingGfxDevice::DisableScissor(); T("DisableScissor"); }
        void SetTextures(ShaderType t, int n, const GfxTextureParam* p) override
        {
            // A negative count is taken as zero for the byte length, because converting -1 to
            // size_t would send the hash far past the array. The count itself is logged as given.
            RecordingGfxDevice::SetTextures(t, n, p);
            T("SetTextures", int(t), n, Bytes{ p, size_t(n > 0 ? n : 0) * sizeof(GfxTextureParam) });
        }
        void SetTextureSamplingParams(TextureID t, const GfxTextureSamplingParams& p) override
        {
            // The fields are logged one by one rather than hashed as raw memory, so padding bytes
            // in the structure, which may hold anything, cannot make two equal calls look
            // different.
            RecordingGfxDevice::SetTextureSamplingParams(t, p);
            T("SetTextureSamplingParams", t, int(p.dimension), p.filterMode, p.wrapU, p.wrapV, p.wrapW, p.anisotropy, p.mipBias, p.hasMipMaps, p.colorSpace,
              p.shadowSamplingMode);
        }
        void DestroySubProgram(SubProgram* s) override { RecordingGfxDevice::DestroySubProgram(s); T("DestroySubProgram", (const void*)s); }
        void InitializeBufferInternal(GfxBuffer* b, const void* data, GfxUpdateBufferFlags f) override
        {
            // This call carries no size, so the length comes from the buffer's own description and
            // the data must hold at least that many bytes. The writer is given the size
            // separately; a row has to pass the same number, 9000 for the big buffer and 64 for
            // the vertex buffer, or the hash would cover bytes that were not sent.
            RecordingGfxDevice::InitializeBufferInternal(b, data, f);
            T("InitializeBufferInternal", (const void*)b, Bytes{ data, b->GetDesc().size }, unsigned(f));
        }
        void UpdateBuffer(GfxBuffer* b, const void* data, GfxUpdateBufferFlags f) override
        {
            RecordingGfxDevice::UpdateBuffer(b, data, f);
            T("UpdateBuffer", (const void*)b, Bytes{ data, b->GetDesc().size }, unsigned(f));
        }
        void EndBufferWrite(GfxBuffer* b, size_t n) override
        {
            // The base call goes first so that the storage logged below is in its state after the
            // write has ended.
            RecordingGfxDevice::EndBufferWrite(b, n);
            // The device is told only how many bytes were written, not which. Logging the whole
            // storage shows that the data landed at the right offset and that the rest is
            // untouched. The cast requires a buffer allocated by the recording device; a made-up
            // pointer would be dereferenced here.
            auto* rb = static_cast<RecordingGfxBuffer*>(b);
            T("EndBufferWrite", (const void*)b, (unsigned long)n, Bytes{ rb->GetStorage().data(), rb->GetStorage().size() });
        }
        // Logged before the base call, so the entry is made while the buffer still exists.
        void DeleteBuffer(GfxBuffer* b) override { T("DeleteBuffer", (const void*)b); RecordingGfxDevice::DeleteBuffer(b); }
        void ResolveColorSurface(RenderSurfaceHandle s, RenderSurfaceHandle d) override { RecordingGfxDevice::ResolveColorSurface(s, d); T("ResolveColorSurface", s, d); }
        void DiscardContents(RenderSurfaceHandle& s) override { RecordingGfxDevice::DiscardContents(s); T("DiscardContents", s); }
        bool CreateColorRenderSurfacePlatform(RenderSurfaceBase* s, GraphicsFormat f) override
        {
            // The result is returned but not logged. The player sees the same success or failure
            // as it would from the plain recording device.
            bool ok = RecordingGfxDevice::CreateColorRenderSurfacePlatform(s, f);
            T("CreateColorRenderSurfacePlatform", (const void*)s, int(f));
            return ok;
        }
        bool CreateDepthRenderSurfacePlatform(RenderSurfaceBase* s, DepthBufferFormat f) override
        {
            bool ok = RecordingGfxDevice::CreateDepthRenderSurfacePlatform(s, f);
            T("CreateDepthRenderSurfacePlatform", (const void*)s, int(f));
            return ok;
        }
        void DestroyRenderSurfacePlatform(RenderSurfaceBase* s) override { RecordingGfxDevice::DestroyRenderSurfacePlatform(s); T("DestroyRenderSurfacePlatform", (const void*)s); }
        void UploadTexture2D(TextureID t, TextureDimension dim, const uint8_t* data, int size, int w, int h, GraphicsFormat f, int mips, TextureUploadFlags u,
                             TextureUsageMode m) override
        {
            // The pixel data is hashed over the given size in bytes, which is a signed int and
            // must not be negative, since it is converted to size_t for the loop.
            RecordingGfxDevice::UploadTexture2D(t, dim, data, size, w, h, f, mips, u, m);
            T("UploadTexture2D", t, int(dim), Bytes{ data, size_t(size) }, w, h, int(f), mips, unsigned(u), int(m));
        }
        void UploadTextureSubData2D(TextureID t, const uint8_t* data, int size, int mip, int x, int y, int w, int h, GraphicsFormat f, TextureUploadFlags u) override
        {
            RecordingGfxDevice::UploadTextureSubData2D(t, data, size, mip, x, y, w, h, f, u);
            T("UploadTextureSubData2D", t, Bytes{ data, size_t(size) }, mip, x, y, w, h, int(f), unsigned(u));
        }
        void UploadTextureCube(TextureID t, const uint8_t* data, int size, int face, int s, GraphicsFormat f, int mips, TextureUploadFlags u) override
        {
            RecordingGfxDevice::UploadTextureCube(t, data, size, face, s, f, mips, u);
            T("UploadTextureCube", t, Bytes{ data, size_t(size) }, face, s, int(f), mips, unsigned(u));
        }
        void UploadTexture3D(TextureID t, const uint8_t* data, int size, int w, int h, int dd, GraphicsFormat f, int mips, TextureUploadFlags u) override
        {
            RecordingGfxDevice::UploadTexture3D(t, data, size, w, h, dd, f, mips, u);
            T("UploadTexture3D", t, Bytes{ data, size_t(size) }, w, h, dd, int(f), mips, unsigned(u));
        }
        void DeleteTexture(TextureID t) override { RecordingGfxDevice::DeleteTexture(t); T("DeleteTexture", t); }
        void BeginFrame() override { RecordingGfxDevice::BeginFrame(); T("BeginFrame"); }
        void EndFrame() override { RecordingGfxDevice::EndFrame(); T("EndFrame"); }
        void PresentFrame() override { RecordingGfxDevice::PresentFrame(); T("PresentFrame"); }
        // Logged under a name of its own, so a player that picks the wrong overload is caught. The
        // rows show the rule: the mask 0xFFFFFFFF must arrive as the plain PresentFrame, while the
        // mask 0x7 must arrive here with its value.
        void PresentFrame(ShaderChannelMask m) override { T("PresentFrameMask", unsigned(m)); }
        void FinishRendering() override { RecordingGfxDevice::FinishRendering(); T("FinishRendering"); }
        bool CaptureScreenshot(int l, int b, int w, int h, uint8_t* p) override
        {
            // The destination pointer is left out of the entry; the reply test looks at the pixels
            // and the result byte instead.
            bool ok = RecordingGfxDevice::CaptureScreenshot(l, b, w, h, p);
            T("CaptureScreenshot", l, b, w, h);
            return ok;
        }
        bool ReadbackImage(ImageReference& i, int l, int b, int w, int h, int x, int y) override
        {
            // Only the address of the image is used, because the reply test passes a made-up
            // reference. The fixed false is what that test expects to find in its result byte.
            T("ReadbackImage", (const void*)&i, l, b, w, h, x, y);
            return false;
        }
        void GrabIntoRenderTexture(RenderSurfaceHandle c, RenderSurfaceHandle d, int x, int y, int w, int h) override
        {
            RecordingGfxDevice::GrabIntoRenderTexture(c, d, x, y, w, h);
            T("GrabIntoRenderTexture", c, d, x, y, w, h);
        }
        void SetRenderTargetsImpl(const GfxRenderTargetSetup& s) override
        {
            // Rows call SetRenderTargets and the setup arrives here. Each colour slot prints as
            // name/load/store, so the row that sets store action 3 on slot 0 and load action 1 on
            // slot 1 shows a 3 at the end of the first group and a 1 in the middle of the second.
            // The loop stops at eight slots whatever the count says.
            RecordingGfxDevice::SetRenderTargetsImpl(s);
            std::string colors;
            for (uint32_t i = 0; i < s.colorCount && i < 8; ++i)
                colors += NameOfPointer(s.color[i].object) + "/" + std::to_string(s.colorLoadAction[i]) + "/" + std::to_string(s.colorStoreAction[i]) + " ";
            T("SetRenderTargetsImpl", colors.c_str(), s.depth, int(s.depthLoadAction), int(s.depthStoreAction), s.mipLevel, s.cubemapFace, s.depthSlice, s.flags);
        }
        void DrawBuffers(GfxBuffer* ib, unsigned stride, GfxBuffer* const* vbs, const unsigned* strides, int n, const DrawBuffersRange* r, int rn,
                         VertexDeclaration* decl) override
        {
            // Buffers are listed by name because the pointer array itself holds different
            // addresses on each device. A null stride array is kept apart from strides of zero:
            // the row with strides 12 and 16 lists vb/12 big/16, the row without strides lists
            // plain vb.
            RecordingGfxDevice::DrawBuffers(ib, stride, vbs, strides, n, r, rn, decl);
            std::string buffers;
            for (int i = 0; i < n; ++i)
                buffers += NameOfPointer(vbs[i]) + (strides != nullptr ? "/" + std::to_string(strides[i]) : std::string()) + " ";
            T("DrawBuffers", (const void*)ib, stride, buffers.c_str(), n, Bytes{ r, size_t(rn) * sizeof(DrawBuffersRange) }, rn, (const void*)decl);
        }
        void DrawNullGeometry(GfxPrimitiveType t, int v, int i) override { RecordingGfxDevice::DrawNullGeometry(t, v, i); T("DrawNullGeometry", int(t), v, i); }
        // Taking ownership is logged like any other call, so a test that calls it directly on a
        // trace device has to allow for the extra entry or remove it.
        void AcquireThreadOwnership() override { RecordingGfxDevice::AcquireThreadOwnership(); T("AcquireThreadOwnership"); }
        void ReleaseThreadOwnership() override { RecordingGfxDevice::ReleaseThreadOwnership(); T("ReleaseThreadOwnership"); }

        // Only traced: the base behaviour of these would act on the stand-in
        // pointers the rows pass.
        void InvalidateState() override { T("InvalidateState"); }
        void SetMaxBufferedFrames(int n) override { T("SetMaxBufferedFrames", n); }
        void SetInvertProjectionMatrix(bool e) override { T("SetInvertProjectionMatrix", e); }
        void RenderTargetBarrier() override { T("RenderTargetBarrier"); }
        void SetWorldMatrix(const Matrix4x4f& m) override { T("SetWorldMatrix", m); }
        void SetViewMatrix(const Matrix4x4f& m) override { T("SetViewMatrix", m); }
        void SetProjectionMatrix(const Matrix4x4f& m) override { T("SetProjectionMatrix", m); }
        void UpdateViewProjectionMatrix() override { T("UpdateViewProjectionMatrix"); }
        void SetStereoMatrix(MonoOrStereoscopicEye e, BuiltinShaderMatrixParam p, const Matrix4x4f& m) override { T("SetStereoMatrix", int(e), int(p), m); }
        void UpdateStereoViewProjectionMatrix(MonoOrStereoscopicEye e) override { T("UpdateStereoViewProjectionMatrix", int(e)); }
        void SetSinglePassStereoEyeMask(TargetEyeMask m) override { T("SetSinglePassStereoEyeMask", int(m)); }
        void SaveStereoConstants() override { T("SaveStereoConstants"); }
        void RestoreStereoConstants() override { T("RestoreStereoConstants"); }
        void SetStereoViewport(StereoscopicEye e, const RectInt& r) override { T("SetStereoViewport", int(e), r); }
        // Reads exactly two rectangles, so the array passed in must hold both.
        void SetStereoScissorRects(const RectInt* r) override { T("SetStereoScissorRects", r[0], r[1]); }
        void SetSamplers(ShaderType t, int n, const GfxSamplerParam* p) override { T("SetSamplers", int(t), n, Bytes{ p, size_t(n > 0 ? n : 0) * 8 }); }
        void UpdateConstantBuffer(CbKey k, const void* data, size_t n) override { T("UpdateConstantBuffer", (unsigned long long)k, Bytes{ data, n }); }
        void AdjustInstancingConstantBufferBindings(const CbKey* k, const CbKey* r, size_t n, unsigned int i) override
        {
            // Both arrays hold one 8-byte key per binding, and the single count n covers the two
            // of them. With two bindings, 16 bytes of each are hashed.
            T("AdjustInstancingConstantBufferBindings", Bytes{ k, n * 8 }, Bytes{ r, n * 8 }, (unsigned long)n, i);
        }
        void SetStereoConstantBuffers(int l, int r, int d, size_t n) override { T("SetStereoConstantBuffers", l, r, d, (unsigned long)n); }
        void EndGeometryJobFrame() override { T("EndGeometryJobFrame"); }
        void EndAsyncJobFrame() override { T("EndAsyncJobFrame"); }
        void PutGeometryJobFence(GeometryJobFence& f) override { T("PutGeometryJobFence", unsigned(f)); }
        void AcquireSharedDynamicVBOChunk(GfxBufferTarget t, size_t c, unsigned int s) override { T("AcquireSharedDynamicVBOChunk", unsigned(t), (unsigned long)c, s); }
        void BeginDynamicBatching(ShaderChannelMask c, ShaderChannelMask a, unsigned int mv, VertexDeclaration* d, size_t s, size_t ic, GfxPrimitiveType t) override
        {
            T("BeginDynamicBatching", unsigned(c), unsigned(a), mv, (const void*)d, (unsigned long)s, (unsigned long)ic, int(t));
        }
        void DynamicBatchMesh(const Matrix4x4f& m, const uint8_t* v, unsigned int fv, unsigned int vc, const uint16_t* i, unsigned int ic, GfxTransformVerticesParams p,
                              GfxTransformVerticesFlags f, unsigned int e) override
        {
            // The vertex and index data are logged by address and not hashed, because the row
            // passes made-up pointers that cannot be read.
            T("DynamicBatchMesh", m, (const void*)v, fv, vc, (const void*)i, ic, (unsigned long long)p.packed, unsigned(f), e);
        }
        void EndDynamicBatching(int t) override { T("EndDynamicBatching", t); }
        void AddSetPassStat() override { T("AddSetPassStat"); }
        void ReleaseSharedMeshData(const SharedMeshData* d) override { T("ReleaseSharedMeshData", (const void*)d); }
        void ReleaseSharedTextureData(const SharedTextureData* d) override { T("ReleaseSharedTextureData", (const void*)d); }
        void ReleaseAsyncCommandHeader(GfxDeviceAsyncCommand::Arg* h) override { T("ReleaseAsyncCommandHeader", (const void*)h); }
        void InitializeGPUSkinPoseBufferInternal(GPUSkinPoseBuffer* b) override { T("InitializeGPUSkinPoseBufferInternal", (const void*)b); }
        void DeleteGPUSkinPoseBuffer(GPUSkinPoseBuffer* b) override { T("DeleteGPUSkinPoseBuffer", (const void*)b); }
        void UpdateSkinPoseBuffer(GPUSkinPoseBuffer* b, MatrixArrayJobOutput* m) override { T("UpdateSkinPoseBuffer", (const void*)b, (const void*)m); }
        void SkinOnGPU(GfxBuffer* const* s, int n, GPUSkinPoseBuffer* p, GfxBuffer* d, int vc, int bpv, VertexDeclaration* decl, ShaderChannelMask c) override
        {
            // The source buffers arrive as an array of pointers, so each is resolved to its name;
            // hashing the array would compare addresses that differ between the devices.
            std::string sources;
            for (int i = 0; i < n; ++i)
                sources += NameOfPointer(s[i]) + " ";
            T("SkinOnGPU", sources.c_str(), n, (const void*)p, (const void*)d, vc, bpv, (const void*)decl, unsigned(c));
        }
        void UpdateComputeSkinPoseBuffer(GfxBuffer* b, MatrixArrayJobOutput* m) override { T("UpdateComputeSkinPoseBuffer", (const void*)b, (const void*)m); }
        RenderSurfaceBase* CreateStencilViewPlatform(TextureID t, RenderSurfaceBase* d, GraphicsFormat f) override
        {
            T("CreateStencilViewPlatform", t, (const void*)d, int(f));
            return nullptr;
        }
        void DestroyStencilViewPlatform(TextureID t, RenderSurfaceBase* s) override { T("DestroyStencilViewPlatform", t, (const void*)s); }
        void SwitchColorRenderSurfaceOutOfFastMemoryPlatform(RenderSurfaceBase* s, bool c) override { T("SwitchColorOut", (const void*)s, c); }
        void SwitchDepthRenderSurfaceOutOfFastMemoryPlatform(RenderSurfaceBase* s, bool c) override { T("SwitchDepthOut", (const void*)s, c); }
        void SwitchColorRenderSurfaceIntoFastMemoryPlatform(RenderSurfaceBase* s, SurfaceUsage u, FastMemoryFlags f, bool c, float r) override
        {
            T("SwitchColorInto", (const void*)s, int(u), unsigned(f), c, r);
        }
        void SwitchDepthRenderSurfaceIntoFastMemoryPlatform(RenderSurfaceBase* s, bool st, SurfaceUsage u, FastMemoryFlags f, bool c, float r) override
        {
            T("SwitchDepthInto", (const void*)s, st, int(u), unsigned(f), c, r);
        }
        void ResizeRenderSurface(RenderSurfaceBase* s, float w, float h) override { T("ResizeRenderSurface", (const void*)s, w, h); }
        void AliasRenderSurfacePlatform(RenderSurfaceBase* s, TextureID t) override { T("AliasRenderSurfacePlatform", (const void*)s, t); }
        void SetScalableBufferFrameData(ScalableBufferFrameData* d) override { T("SetScalableBufferFrameData", (const void*)d); }
        void ResolveDepthIntoTexture(RenderSurfaceHandle c, RenderSurfaceHandle d) override { T("ResolveDepthIntoTexture", c, d); }
        void SetBackBufferColorDepthSurface(RenderSurfaceBase* c, RenderSurfaceBase* d) override { T("SetBackBufferColorDepthSurface", (const void*)c, (const void*)d); }
        void SetSurfaceFlags(RenderSurfaceHandle s, uint32_t f) override { T("SetSurfaceFlags", s, f); }
        void GenerateRenderSurfaceMips(RenderSurfaceBase* s) override { T("GenerateRenderSurfaceMips", (const void*)s); }
        // The row passes 0x123456789A, which needs more than 32 bits, so a handle cut to 32 bits
        // on its way through the stream shows in the text wherever long has 64 bits.
        void RegisterNativeTexture(TextureID t, intptr_t n, TextureDimension d) override { T("RegisterNativeTexture", t, (long)n, int(d)); }
        void UnregisterNativeTexture(TextureID t) override { T("UnregisterNativeTexture", t); }
        void UploadTexture2DArray(TextureID t, const uint8_t* d, size_t e, int w, int h, int n, GraphicsFormat f, int m, TextureUploadFlags u) override
        {
            // The size argument is per array element, so the data is that size times the element
            // count. The row sends 3 elements of 100 bytes, which is the whole 300-byte block.
            T("UploadTexture2DArray", t, Bytes{ d, e * size_t(n) }, (unsigned long)e, w, h, n, int(f), m, unsigned(u));
        }
        void UploadTextureCubeArray(TextureID t, const uint8_t* d, size_t e, int w, int n, GraphicsFormat f, int m, TextureUploadFlags u) override
        {
            // Here the size is per face, and each cube has six. The row sends 3 cubes of 500-byte
            // faces: 500 x 3 x 6 = 9000 bytes, exactly the large block, so a bigger count in the
            // row would read past its end.
            T("UploadTextureCubeArray", t, Bytes{ d, e * size_t(n) * 6 }, (unsigned long)e, w, n, int(f), m, unsigned(u));
        }
        void CopyTexture(TextureID s, TextureID d) override { T("CopyTexture", s, d); }
        // The three CopyTexture overloads log under different names, so playing a command through
        // the wrong one cannot pass for the right one.
        void CopyTexture(TextureID s, int a, int b, int c, TextureID d, int e, int f, int g) override { T("CopyTextureElements", s, a, b, c, d, e, f, g); }
        void CopyTexture(TextureID s, int a, int b, int c, int x, int y, int z, int w, int h, int dd, TextureID d, int e, int f, int g, int dx, int dy, int dz) override
        {
            T("CopyTextureRegion", s, a, b, c, x, y, z, w, h, dd, d, e, f, g, dx, dy, dz);
        }
        void EndBatchModeUpdate() override { T("EndBatchModeUpdate"); }
        void Flush() override { T("Flush"); }
        void ImmediateVertex(float x, float y, float z) override { T("ImmediateVertex", x, y, z); }
        void ImmediateNormal(float x, float y, float z) override { T("ImmediateNormal", x, y, z); }
        void ImmediateColor(float r, float g, float b, float a) override { T("ImmediateColor", r, g, b, a); }
        void ImmediateTexCoordAll(float x, float y, float z) override { T("ImmediateTexCoordAll", x, y, z); }
        void ImmediateTexCoord(int u, float x, float y, float z) override { T("ImmediateTexCoord", u, x, y, z); }
        void ImmediateBegin(GfxPrimitiveType t, VertexInputMasks m) override { T("ImmediateBegin", int(t), unsigned(m)); }
        void ImmediateEnd() override { T("ImmediateEnd"); }
        void SetActiveContext(void* c) override { T("SetActiveContext", (const void*)c); }
        int SetDisplayTarget(unsigned int i) override
        {
            T("SetDisplayTarget", i);
            return 0;
        }
        void ResetFrameStats() override { T("ResetFrameStats"); }
        void BeginFrameStats() override { T("BeginFrameStats"); }
        void EndFrameStats() override { T("EndFrameStats"); }
        void SaveDrawStats() override { T("SaveDrawStats"); }
        void RestoreDrawStats() override { T("RestoreDrawStats"); }
        void SynchronizeStats() override { T("SynchronizeStats"); }
        void SetGlobalDepthBias(float f, float u) override { T("SetGlobalDepthBias", f, u); }
        void UpdateBufferRanges(GfxBuffer* b, const GfxUpdateBufferRange* r, int n, size_t s, size_t e, GfxUpdateBufferFlags f) override
        {
            // Each range prints as offset+size and a hash of its own data. Hashing the range array
            // as raw memory would include the data pointers, which differ once the stream has
            // copied the bytes. The row with three ranges gives 0+5, then 10+0 with no data, then
            // 20+7, so the empty middle range must survive too.
            std::string ranges;
            for (int i = 0; i < n; ++i)
                ranges += std::to_string(r[i].offset) + "+" + std::to_string(r[i].size) + ":" + Text(*this, Bytes{ r[i].data, r[i].size }) + " ";
            T("UpdateBufferRanges", (const void*)b, ranges.c_str(), n, (unsigned long)s, (unsigned long)e, unsigned(f));
        }
        void DrawBuffersIndirect(GfxBuffer* ib, unsigned stride, GfxBuffer* const* vbs, const unsigned* strides, int n, VertexDeclaration* decl, GfxPrimitiveType t,
                                 ComputeBufferID a, unsigned int o) override
        {
            std::string buffers;
            for (int i = 0; i < n; ++i)
                buffers += NameOfPointer(vbs[i]) + (strides != nullptr ? "/" + std::to_string(strides[i]) : std::string()) + " ";
            T("DrawBuffersIndirect", (const void*)ib, stride, buffers.c_str(), n, (const void*)decl, int(t), a, o);
        }
        RenderSurfaceBase* AllocRenderSurface(bool color) override
        {
            // The base device really allocates here, because the commands that follow act on the
            // surface it returns.
            T("AllocRenderSurface", color);
            return RecordingGfxDevice::AllocRenderSurface(color);
        }
        void CopyRenderSurfaceDesc(RenderSurfaceBase* d, const RenderSurfaceBase* s) override { T("CopyRenderSurfaceDesc", (const void*)d, (const void*)s); }
        void DeallocRenderSurface(RenderSurfaceBase* s) override
        {
            // A surface the device allocated has no stable name: "real".
            const std::string name = names.count(s) ? NameOfPointer(s) : std::string("real");
            // The entry is built before the base call releases the surface. The surface test
            // expects exactly this text, quotes included.
            T("DeallocRenderSurface", name.c_str());
            RecordingGfxDevice::DeallocRenderSurface(s);
        }
        void BeginProfileEvent(profiling::Marker* m) override { T("BeginProfileEvent", (const void*)m); }
        void EndProfileEvent(profiling::Marker* m) override { T("EndProfileEvent", (const void*)m); }
        void InsertCustomMarker(int e) override { T("InsertCustomMarker", e); }
        void InsertCustomMarkerCallbackAndData(void (*c)(int, void*), int e, void* d, size_t n) override
        {
            // With a size, the contents are compared and the address is logged as null, since the
            // bytes may reach the device at another address. With size zero the pointer is an
            // opaque value that must come through unchanged, so it is the address that is logged.
            T("InsertCustomMarkerCallbackAndData", (const void*)c, e, n != 0 ? Bytes{ d, n } : Bytes{ nullptr, 0 }, n != 0 ? nullptr : (const void*)d);
        }
        void InsertCustomMarkerCallback(void (*c)(int), int e) override { T("InsertCustomMarkerCallback", (const void*)c, e); }
        void SetComputeBufferData(GfxBuffer* b, const void* d, size_t n, size_t o) override { T("SetComputeBufferData", (const void*)b, Bytes{ d, n }, (unsigned long)o); }
        // The destination is logged by address and not hashed, since it is memory to be filled and
        // its contents mean nothing at this point.
        void GetComputeBufferData(GfxBuffer* b, void* d, size_t n, size_t o) override { T("GetComputeBufferData", (const void*)b, d, (unsigned long)n, (unsigned long)o); }
        void SetComputeBufferCounterValue(ComputeBufferID i, unsigned int v) override { T("SetComputeBufferCounterValue", i, v); }
        void CopyComputeBufferCount(ComputeBufferID s, ComputeBufferID d, unsigned int o) override { T("CopyComputeBufferCount", s, d, o); }
        void CopyBuffer(GfxBuffer* s, GfxBuffer* d) override { T("CopyBuffer", (const void*)s, (const void*)d); }
        void SetRandomWriteTargetTexture(int i, TextureID t) override { T("SetRandomWriteTargetTexture", i, t); }
        void SetRandomWriteTargetBuffer(int i, ComputeBufferID b) override { T("SetRandomWriteTargetBuffer", i, b); }
        void ClearRandomWriteTargets() override { T("ClearRandomWriteTargets"); }
        void SetComputeProgram(ComputeProgramHandle p) override { T("SetComputeProgram", (unsigned long)p.object); }
        void DispatchComputeProgram(ComputeProgramHandle p, unsigned int x, unsigned int y, unsigned int z) override { T("DispatchComputeProgram", (unsigned long)p.object, x, y, z); }
        // Told apart from the direct dispatch by its name, because both overloads take a program
        // handle followed by plain integers.
        void DispatchComputeProgram(ComputeProgramHandle p, ComputeBufferID a, unsigned int o) override { T("DispatchComputeProgramIndirect", (unsigned long)p.object, a, o); }
        void DrawNullGeometryIndirect(GfxPrimitiveType t, ComputeBufferID a, unsigned int o) override { T("DrawNullGeometryIndirect", int(t), a, o); }
        void DrawIndexedNullGeometry(GfxPrimitiveType t, GfxBuffer* b, int c, int i, int v) override { T("DrawIndexedNullGeometry", int(t), (const void*)b, c, i, v); }
        void DrawIndexedNullGeometryIndirect(GfxPrimitiveType t, GfxBuffer* b, ComputeBufferID a, unsigned int o) override
        {
            T("DrawIndexedNullGeometryIndirect", int(t), (const void*)b, a, o);
        }
        void DestroyGpuProgram(const GpuProgram* p) override { T("DestroyGpuProgram", (const void*)p); }
        void SetStereoTarget(StereoscopicEye e) override { T("SetStereoTarget", int(e)); }
        void EndStereoEye(StereoscopicEye e) override { T("EndStereoEye", int(e)); }
        void SetSinglePassStereo(SinglePassStereo m) override { T("SetSinglePassStereo", int(m)); }
        void SendVRDeviceEvent(unsigned int e, unsigned int d) override { T("SendVRDeviceEvent", e, d); }
        void SetInstanceCountMultiplier(int m) override { T("SetInstanceCountMultiplier", m); }
        void BeginRenderPassImpl(const RenderPassSetup& s) override
        {
            // Each sub-pass prints as its inputs, colours and depth use in brackets: the row's
            // first pass gives [c0c1d] and its second [i1c0]. Each attachment then prints as
            // surface/companion/load/store, a hash of its 16-byte clear value and its target word;
            // the depth one starts depth/color2/1. The call is logged before the base device
            // starts the pass.
            std::string text;
            for (const RenderPassSetup::SubPass& p : s.subPasses)
            {
                text += "[";
                for (int i : p.inputs)
                    text += "i" + std::to_string(i);
                for (int c : p.colors)
                    text += "c" + std::to_string(c);
                text += p.depth ? "d]" : "]";
            }
            for (const RenderPassSetup::Attachment& a : s.attachments)
                text += NameOfPointer(a.surface.object) + "/" + NameOfPointer(a.companion.object) + "/" + std::to_string(a.loadAction) + "/" +
                        std::to_string(a.storeAction) + "/" + Text(*this, Bytes{ &a.clearValue, 16 }) + "/" + std::to_string(a.targetWord) + " ";
            T("BeginRenderPassImpl", text.c_str(), s.depthAttachment);
            RecordingGfxDevice::BeginRenderPassImpl(s);
        }
        void NextSubPassImpl() override
        {
            // The index is read from the device before the base call, so the two devices must
            // agree on which sub-pass they are in as well as on the call itself.
            T("NextSubPassImpl", GetCurrentSubPass());
            RecordingGfxDevice::NextSubPassImpl();
        }
        void EndRenderPassImpl() override { T("EndRenderPassImpl"); }
        void SetTextureName(TextureID t, const char* n) override { T("SetTextureName", t, n); }
        void SetRenderSurfaceName(RenderSurfaceBase* s, const char* n) override { T("SetRenderSurfaceName", (const void*)s, n); }
        void SetBufferName(GfxBuffer* b, const char* n) override { T("SetBufferName", (const void*)b, n); }
        void SetGpuProgramName(GpuProgram* p, const char* n) override { T("SetGpuProgramName", (const void*)p, n); }
        void SetTargetQueueType(ComputeQueueType t) override { T("SetTargetQueueType", int(t)); }
        void CreateGPUFence(GPUFenceInternals* f, GPUFenceType t, SynchronisationStage s) override { T("CreateGPUFence", (const void*)f, int(t), int(s)); }
        void WaitOnGPUFence(GPUFenceInternals* f, SynchronisationStage s) override { T("WaitOnGPUFence", (const void*)f, int(s)); }
        void SetDebugSettings(const DebugSettings& s) override { T("SetDebugSettings", s.flags); }
        void SetPaperWhiteInNits(float n) override { T("SetPaperWhiteInNits", n); }
        void RecreatePrimarySwapchain() override { T("RecreatePrimarySwapchain"); }
    };

    std::string Text(const TraceDevice& d, const void* p) { return d.NameOfPointer(p); }

    // ---- the objects a row names, made on each device in the same order ------------------------------

    struct Objects
    {
        // The sizes match the data the rows send: 64 bytes for this buffer, 32 for the index
        // buffer, and 9000 for the big one, the same as the large data block.
        GfxBuffer* vb = nullptr;
        GfxBuffer* ib = nullptr;
        GfxBuffer* big = nullptr;
        RenderSurfaceHandle color, color2, depth, msaa;
        RenderSurfaceBase clientSurface;  // a surface record the device never allocated
        const DeviceBlendState* blend = nullptr;
        const DeviceDepthState* depthState = nullptr;
        const DeviceStencilState* stencil = nullptr;
        const DeviceRasterState* raster = nullptr;
    };

    GfxBuffer* MakeBuffer(TraceDevice& d, uint64_t size, const char* name)
    {
        // All three buffers get the same stride and target, the index buffer included; the rows
        // tell them apart by name and size only.
        GfxBufferDesc desc;
        desc.size = size;
        desc.stride = 4;
        desc.target = kGfxBufferTargetVertex;
        GfxBuffer* b = d.AllocateBufferInternal(desc);
        // Named at once, so that anything logged about the buffer from here on prints the same on
        // both devices.
        d.names[b] = name;
        return b;
    }

    void MakeObjects(TraceDevice& d, Objects& o)
    {
        // The names given here must be the same text on both devices, since they are what makes
        // the two logs comparable. A new object that a row passes by pointer needs a name as well,
        // or its address would show up as a difference.
        o.vb = MakeBuffer(d, 64, "vb");
        o.ib = MakeBuffer(d, 32, "ib");
        o.big = MakeBuffer(d, 9000, "big");
        o.color = d.CreateRenderColorSurface(TextureID(21), 64, 32, 1, 1, kTexDim2D, GraphicsFormat(4), kSurfaceCreateFlagNone);
        o.color2 = d.CreateRenderColorSurface(TextureID(22), 64, 32, 1, 1, kTexDim2D, GraphicsFormat(4), kSurfaceCreateFlagNone);
        o.depth = d.CreateRenderDepthSurface(TextureID(23), 64, 32, 1, 1, kTexDim2D, kDepthFormatMin24bits_Stencil, kSurfaceCreateFlagNone);
        o.msaa = d.CreateRenderColorSurface(TextureID(24), 64, 32, 4, 1, kTexDim2D, GraphicsFormat(4), kSurfaceCreateFlagNone);
        // The multisampled surface resolves into the second colour surface, the pair that the
        // ResolveColorSurface row uses.
        o.msaa.object->resolveSurface = o.color2.object;
        d.names[o.color.object] = "color";
        d.names[o.color2.object] = "color2";
        d.names[o.depth.object] = "depth";
        d.names[o.msaa.object] = "msaa";
        // The key is an address inside the Objects value itself, so that value must stay where it
        // is after this call. DevicePair keeps it as a plain member for that reason.
        d.names[&o.clientSurface] = "client";
        o.blend = d.CreateBlendState(GfxBlendState());
        o.depthState = d.CreateDepthState(GfxDepthState());
        o.stencil = d.CreateStencilState(GfxStencilState());
        o.raster = d.CreateRasterState(GfxRasterState());
        d.names[o.blend] = "blend";
        d.names[o.depthState] = "depthState";
        d.names[o.stencil] = "stencil";
        d.names[o.raster] = "raster";
    }

    void DestroyObjects(TraceDevice& d, Objects& o)
    {
        // The client surface is not destroyed here, as it is a plain member and not something the
        // device allocated. The names stay in the table, so the device should not be used for new
        // objects afterwards: one at a reused address would print an old name.
        d.DeleteBuffer(o.vb);
        d.DeleteBuffer(o.ib);
        d.DeleteBuffer(o.big);
        d.DestroyRenderSurface(o.color);
        d.DestroyRenderSurface(o.color2);
        d.DestroyRenderSurface(o.depth);
        d.DestroyRenderSurface(o.msaa);
    }

    // ---- data the rows carry ---------------------------------------------------------------------------------

    std::vector<uint8_t> Pattern(size_t size, uint8_t seed)
    {
        // Multiplying by 7 gives 256 different bytes before the sequence repeats, and adding i >>
        // 8 shifts each following run of 256. With seed 1 the block starts 1, 8, 15, while byte
        // 256 is 1 + 1792 + 1, which is 2 after truncation. A piece that lands 256 bytes off
        // therefore does not match.
        std::vector<uint8_t> v(size);
        for (size_t i = 0; i < size; ++i)
            v[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
        return v;
    }

    // The blocks are static because some upload forms put only the caller's pointer in the stream,
    // and the player reads through it later, possibly on another thread. Data in a temporary would
    // be gone by then. At 300 bytes this one fits in the 4 KiB ring in one piece.
    const std::vector<uint8_t>& SmallData() { static const std::vector<uint8_t> v = Pattern(300, 1); return v; }
    // At 9000 bytes this is larger than the whole 4 KiB ring, so it can only pass in pieces or by
    // pointer.
    const std::vector<uint8_t>& LargeData() { static const std::vector<uint8_t> v = Pattern(9000, 2); return v; }
    // Thirteen bytes is not a multiple of four, so whatever is written next needs padding, and a
    // writer and reader that disagree about it fall out of step.
    const std::vector<uint8_t>& OddData() { static const std::vector<uint8_t> v = Pattern(13, 3); return v; }

    Matrix4x4f Mat(float start)
    {
        // Sixteen different values in steps of a quarter, which a float holds exactly. Mat(0) ends
        // with 15 x 0.25 = 3.75, the number the placement test looks for, and Mat(499) ends with
        // 502.75, still within the six digits the log prints.
        Matrix4x4f m;
        for (int i = 0; i < 16; ++i)
            m.m_Data[i] = start + static_cast<float>(i) * 0.25f;
        return m;
    }

    // Makes a pointer from a number for calls where the trace device logs the address and does
    // nothing else. It must not be passed where the pointer is dereferenced, such as the buffer of
    // EndBufferWrite. Both sides of a row get the same number, so the printed addresses agree.
    template<class P>
    P* Fake(uintptr_t v) { return reinterpret_cast<P*>(v); }

    // Only the addresses of these two functions matter: they are written, played and compared, and
    // the trace device does not call them.
    void MarkerCallback(int) {}
    void MarkerDataCallback(int, void*) {}

    // ---- rows -------------------------------------------------------------------------------------------------

    // The stream side and the direct side of one row; most operations are
    // spelled the same on the writer and the device, so one generic lambda
    // serves both.
    typedef std::function<void(GfxCommandWriter&, Objects&)> WriteFn;
    // Takes the base device type, so a row goes through the public entry points, such as
    // SetRenderTargets, just as the player's calls do, and not directly to the overrides that log.
    typedef std::function<void(GfxDevice&, Objects&)> DirectFn;
    struct Row
    {
        // The value that must be the first word the write side puts in the stream; one test checks
        // it against the bytes. Several rows may share an id when a command has more than one
        // form.
        GfxCommand id;
        WriteFn write;
        DirectFn direct;
    };

    // Lets a row branch where the writer and the device take different arguments, for example the
    // explicit size the writer needs for buffer data. The type has to be decayed first because
    // decltype of the lambda's parameter is a reference.
    template<class T>
    constexpr bool kIsWriter = std::is_same_v<std::decay_t<T>, GfxCommandWriter>;

    // Copies one generic lambda into two functions. Its body is compiled twice, once with the
    // writer and once with the device, so a row that uses a call only one of them has fails to
    // compile unless it branches with if constexpr.
    template<class F>
    Row MakeRow(GfxCommand id, F f)
    {
        return Row{ id, [f](GfxCommandWriter& w, Objects& o) { f(w, o); }, [f](GfxDevice& d, Objects& o) { f(d, o); } };
    }

// The statements are taken as variadic arguments because the preprocessor splits them at commas
// that are not inside parentheses, such as those in a braced array; __VA_ARGS__ puts them back
// together. The lambda captures nothing, so a row declares the values it needs inside itself.
#define SAME(id, ...) MakeRow(id, [](auto& t, Objects& o) { (void)o; __VA_ARGS__; })

    const std::vector<Row>& Rows()
    {
        // Built once and kept for the whole run, so pointers to rows stay valid. Locals of a row
        // are gone when its lambda returns, so they suit only commands that copy them; data passed
        // on by pointer has to be static. Order matters where all rows are played in turn: the
        // pass is begun, advanced and ended by three rows that follow each other.
        static const std::vector<Row> rows = {
            SAME(kGfxCmd_InvalidateState, t.InvalidateState()),
            SAME(kGfxCmd_SetMaxBufferedFrames, t.SetMaxBufferedFrames(3)),
            SAME(kGfxCmd_Clear, t.Clear(kGfxClearAll, ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f), 0.75f, 0x5Au)),
            SAME(kGfxCmd_SetUserBackfaceMode, t.SetUserBackfaceMode(true)),
            SAME(kGfxCmd_SetForceCullMode, t.SetForceCullMode(kCullFront)),
            SAME(kGfxCmd_SetInvertProjectionMatrix, t.SetInvertProjectionMatrix(true)),
            SAME(kGfxCmd_RenderTargetBarrier, t.RenderTargetBarrier()),
            SAME(kGfxCmd_SetBlendState, t.SetBlendState(o.blend)),
            SAME(kGfxCmd_SetDepthState, t.SetDepthState(o.depthState)),
            SAME(kGfxCmd_SetStencilState, t.SetStencilState(o.stencil, -7)),
            SAME(kGfxCmd_SetRasterState, t.SetRasterState(o.raster)),
            SAME(kGfxCmd_SetSRGBWrite, t.SetSRGBWrite(true)),
            SAME(kGfxCmd_SetWorldMatrix, t.SetWorldMatrix(Mat(1))),
            SAME(kGfxCmd_SetViewMatrix, t.SetViewMatrix(Mat(2))),
            SAME(kGfxCmd_SetProjectionMatrix, t.SetProjectionMatrix(Mat(3))),
            SAME(kGfxCmd_UpdateViewProjectionMatrix, t.UpdateViewProjectionMatrix()),
            SAME(kGfxCmd_SetStereoMatrix, t.SetStereoMatrix(kMonoOrStereoscopicEyeRight, BuiltinShaderMatrixParam(2), Mat(4))),
            SAME(kGfxCmd_UpdateStereoViewProjectionMatrix, t.UpdateStereoViewProjectionMatrix(kMonoOrStereoscopicEyeLeft)),
            SAME(kGfxCmd_SetSinglePassStereoEyeMask, t.SetSinglePassStereoEyeMask(kTargetEyeMaskRight)),
            SAME(kGfxCmd_SaveStereoConstants, t.SaveStereoConstants()),
            SAME(kGfxCmd_RestoreStereoConstants, t.RestoreStereoConstants()),
            SAME(kGfxCmd_SetBackfaceMode, t.SetBackfaceMode(true)),
            SAME(kGfxCmd_SetViewport, t.SetViewport(RectInt(1, 2, 300, 400))),
            SAME(kGfxCmd_SetStereoViewport, t.SetStereoViewport(kStereoscopicEyeRight, RectInt(5, 6, 7, 8))),
            SAME(kGfxCmd_SetStereoScissorRects, RectInt r[2] = { RectInt(1, 1, 2, 2), RectInt(3, 3, 4, 4) }; t.SetStereoScissorRects(r)),
            SAME(kGfxCmd_SetScissorRect, t.SetScissorRect(RectInt(-4, 0, 16, 9))),
            SAME(kGfxCmd_DisableScissor, t.DisableScissor()),
            SAME(kGfxCmd_SetTextures, GfxTextureParam p[3] = { { 0, 1, 0, TextureID(30) }, { 2, -1, 1, TextureID(31) }, { 5, 3, 0, TextureID(32) } };
                 t.SetTextures(kShaderFragment, 3, p)),
            SAME(kGfxCmd_SetSamplers, GfxSamplerParam p[2] = { { 7, 1 }, { 9, 4 } }; t.SetSamplers(kShaderVertex, 2, p)),
            SAME(kGfxCmd_SetTextureSamplingParams, GfxTextureSamplingParams p; p.filterMode = 2; p.wrapV = 1; p.mipBias = -0.5f; p.hasMipMaps = true;
                 t.SetTextureSamplingParams(TextureID(40), p)),
            SAME(kGfxCmd_DestroySubProgram, t.DestroySubProgram(Fake<SubProgram>(0x5110))),
            SAME(kGfxCmd_UpdateConstantBuffer, t.UpdateConstantBuffer(0x0000004000000011ull, SmallData().data(), SmallData().size())),
            SAME(kGfxCmd_AdjustInstancingConstantBufferBindings, CbKey k[2] = { 1, 2 }; CbKey r[2] = { 3, 4 }; t.AdjustInstancingConstantBufferBindings(k, r, 2, 9)),
            SAME(kGfxCmd_SetStereoConstantBuffers, t.SetStereoConstantBuffers(11, 12, 13, 4096)),
            SAME(kGfxCmd_EndGeometryJobFrame, t.EndGeometryJobFrame()),
            SAME(kGfxCmd_EndAsyncJobFrame, t.EndAsyncJobFrame()),
            SAME(kGfxCmd_PutGeometryJobFence, GeometryJobFence f = 0x80000005u; t.PutGeometryJobFence(f)),
            SAME(kGfxCmd_AcquireSharedDynamicVBOChunk, t.AcquireSharedDynamicVBOChunk(kGfxBufferTargetIndex, 600, 2)),
            SAME(kGfxCmd_BeginDynamicBatching, t.BeginDynamicBatching(0x1F, 0xFF, 1000, Fake<VertexDeclaration>(0xDEC0), 36, 3000, kPrimitiveTriangleStrip)),
            SAME(kGfxCmd_DynamicBatchMesh, GfxTransformVerticesParams p; p.packed = 0x0102030405060708ull;
                 t.DynamicBatchMesh(Mat(5), Fake<const uint8_t>(0x7770), 3, 40, Fake<const uint16_t>(0x8880), 60, p, kTransformNormals, 0xFFu)),
            SAME(kGfxCmd_EndDynamicBatching, t.EndDynamicBatching(2)),
            SAME(kGfxCmd_AddSetPassStat, t.AddSetPassStat()),
            SAME(kGfxCmd_ReleaseSharedMeshData, t.ReleaseSharedMeshData(Fake<const SharedMeshData>(0x3330))),
            SAME(kGfxCmd_ReleaseSharedTextureData, t.ReleaseSharedTextureData(Fake<const SharedTextureData>(0x3340))),
            SAME(kGfxCmd_ReleaseAsyncCommandHeader, t.ReleaseAsyncCommandHeader(Fake<GfxDeviceAsyncCommand::Arg>(0x3350))),
            SAME(kGfxCmd_InitializeGPUSkinPoseBufferInternal, t.InitializeGPUSkinPoseBufferInternal(Fake<GPUSkinPoseBuffer>(0x4440))),
            SAME(kGfxCmd_DeleteGPUSkinPoseBuffer, t.DeleteGPUSkinPoseBuffer(Fake<GPUSkinPoseBuffer>(0x4440))),
            SAME(kGfxCmd_UpdateSkinPoseBuffer, t.UpdateSkinPoseBuffer(Fake<GPUSkinPoseBuffer>(0x4440), Fake<MatrixArrayJobOutput>(0x4450))),
            SAME(kGfxCmd_SkinOnGPU, GfxBuffer* s[2] = { o.vb, o.ib }; t.SkinOnGPU(s, 2, Fake<GPUSkinPoseBuffer>(0x4440), o.big, 100, 4, Fake<VertexDeclaration>(0xDEC0), 0x3)),
            SAME(kGfxCmd_UpdateComputeSkinPoseBuffer, t.UpdateComputeSkinPoseBuffer(o.vb, Fake<MatrixArrayJobOutput>(0x4450))),
            SAME(kGfxCmd_CreateColorRenderSurfacePlatform, t.CreateColorRenderSurfacePlatform(&o.clientSurface, GraphicsFormat(8))),
            SAME(kGfxCmd_CreateDepthRenderSurfacePlatform, t.CreateDepthRenderSurfacePlatform(&o.clientSurface, kDepthFormatMin16bits_NoStencil)),
            SAME(kGfxCmd_CreateStencilViewPlatform, t.CreateStencilViewPlatform(TextureID(50), o.depth.object, GraphicsFormat(9))),
            SAME(kGfxCmd_DestroyStencilViewPlatform, t.DestroyStencilViewPlatform(TextureID(50), o.depth.object)),
            SAME(kGfxCmd_SwitchColorRenderSurfaceOutOfFastMemoryPlatform, t.SwitchColorRenderSurfaceOutOfFastMemoryPlatform(o.color.object, true)),
            SAME(kGfxCmd_SwitchDepthRenderSurfaceOutOfFastMemoryPlatform, t.SwitchDepthRenderSurfaceOutOfFastMemoryPlatform(o.depth.object, false)),
            SAME(kGfxCmd_SwitchColorRenderSurfaceIntoFastMemoryPlatform,
                 t.SwitchColorRenderSurfaceIntoFastMemoryPlatform(o.color.object, SurfaceUsage(1), FastMemoryFlags(2), true, 0.5f)),
            SAME(kGfxCmd_SwitchDepthRenderSurfaceIntoFastMemoryPlatform,
                 t.SwitchDepthRenderSurfaceIntoFastMemoryPlatform(o.depth.object, true, SurfaceUsage(0), FastMemoryFlags(1), false, 0.25f)),
            SAME(kGfxCmd_ResizeRenderSurface, t.ResizeRenderSurface(o.color.object, 0.5f, 0.75f)),
            SAME(kGfxCmd_AliasRenderSurfacePlatform, t.AliasRenderSurfacePlatform(o.color.object, TextureID(51))),
            SAME(kGfxCmd_DestroyRenderSurfacePlatform, t.DestroyRenderSurfacePlatform(&o.clientSurface)),
            SAME(kGfxCmd_SetScalableBufferFrameData, t.SetScalableBufferFrameData(Fake<ScalableBufferFrameData>(0x6660))),
            SAME(kGfxCmd_DiscardContents, t.DiscardContents(o.color)),
            SAME(kGfxCmd_SetRenderTargets, GfxRenderTargetSetup s; s.colorCount = 2; s.color[0] = o.color; s.color[1] = o.color2; s.depth = o.depth; s.mipLevel = 1;
                 s.cubemapFace = 3; s.depthSlice = 2; s.flags = 0x10; s.colorLoadAction[1] = 1; s.colorStoreAction[0] = 3; s.depthLoadAction = 2; t.SetRenderTargets(s)),
            SAME(kGfxCmd_ResolveColorSurface, t.ResolveColorSurface(o.msaa, o.color2)),
            SAME(kGfxCmd_ResolveDepthIntoTexture, t.ResolveDepthIntoTexture(o.color, o.depth)),
            SAME(kGfxCmd_SetBackBufferColorDepthSurface, if constexpr (kIsWriter<decltype(t)>) { t.SetBackBufferColorDepthSurface(o.color.object, o.depth.object, nullptr, nullptr); } else { t.SetBackBufferColorDepthSurface(o.color.object, o.depth.object); }),
            SAME(kGfxCmd_SetSurfaceFlags, t.SetSurfaceFlags(o.color, 0x8001u)),
            SAME(kGfxCmd_GenerateRenderSurfaceMips, t.GenerateRenderSurfaceMips(o.color.object)),
            SAME(kGfxCmd_RegisterNativeTexture, t.RegisterNativeTexture(TextureID(60), intptr_t(0x123456789A), kTexDim3D)),
            SAME(kGfxCmd_UnregisterNativeTexture, t.UnregisterNativeTexture(TextureID(60))),
            SAME(kGfxCmd_UploadTexture2D, t.UploadTexture2D(TextureID(61), kTexDim2D, LargeData().data(), int(LargeData().size()), 45, 50, GraphicsFormat(4), 1,
                                                            TextureUploadFlags(0), TextureUsageMode(0))),
            SAME(kGfxCmd_UploadTexture2D, t.UploadTexture2D(TextureID(62), kTexDim2D, LargeData().data(), int(LargeData().size()), 45, 50, GraphicsFormat(4), 2,
                                                            TextureUploadFlags(1), TextureUsageMode(1))),
            SAME(kGfxCmd_UploadTextureSubData2D, t.UploadTextureSubData2D(TextureID(61), OddData().data(), int(OddData().size()), 0, 3, 4, 1, 13,
                                                                          GraphicsFormat(4), TextureUploadFlags(0))),
            SAME(kGfxCmd_UploadTextureCube, t.UploadTextureCube(TextureID(63), SmallData().data(), int(SmallData().size()), 50, 5, GraphicsFormat(4), 1,
                                                                TextureUploadFlags(0))),
            SAME(kGfxCmd_UploadTexture3D, t.UploadTexture3D(TextureID(64), LargeData().data(), int(LargeData().size()), 10, 10, 9, GraphicsFormat(4), 1,
                                                            TextureUploadFlags(0))),
            SAME(kGfxCmd_UploadTexture2DArray, t.UploadTexture2DArray(TextureID(65), SmallData().data(), 100, 5, 5, 3, GraphicsFormat(4), 1, TextureUploadFlags(0))),
            SAME(kGfxCmd_UploadTextureCubeArray, t.UploadTextureCubeArray(TextureID(66), LargeData().data(), 500, 4, 3, GraphicsFormat(4), 1, TextureUploadFlags(0))),
            SAME(kGfxCmd_DeleteTexture, t.DeleteTexture(TextureID(61))),
            SAME(kGfxCmd_CopyTexture, t.CopyTexture(TextureID(70), TextureID(71))),
            SAME(kGfxCmd_CopyTextureElements, t.CopyTexture(TextureID(70), 1, 2, 3, TextureID(71), 4, 5, 6)),
            SAME(kGfxCmd_CopyTextureRegion, t.CopyTexture(TextureID(70), 1, 2, 3, 4, 5, 6, 7, 8, 9, TextureID(71), 10, 11, 12, 13, 14, 15)),
            SAME(kGfxCmd_EndBatchModeUpdate, t.EndBatchModeUpdate()),
            SAME(kGfxCmd_BeginFrame, t.BeginFrame()),
            SAME(kGfxCmd_EndFrame, t.EndFrame()),
            SAME(kGfxCmd_PresentFrame, if constexpr (kIsWriter<decltype(t)>) { t.PresentFrame(false, 0xFFFFFFFFu, 1); } else { t.PresentFrame(); }),
            SAME(kGfxCmd_PresentFrame, if constexpr (kIsWriter<decltype(t)>) { t.PresentFrame(false, 0x7u, 2); } else { t.PresentFrame(ShaderChannelMask(0x7u)); }),
            SAME(kGfxCmd_Flush, t.Flush()),
            SAME(kGfxCmd_ImmediateVertex, t.ImmediateVertex(1, 2, 3)),
            SAME(kGfxCmd_ImmediateNormal, t.ImmediateNormal(0, 1, 0)),
            SAME(kGfxCmd_ImmediateColor, t.ImmediateColor(1, 0.5f, 0.25f, 0)),
            SAME(kGfxCmd_ImmediateTexCoordAll, t.ImmediateTexCoordAll(0.5f, 0.5f, 0)),
            SAME(kGfxCmd_ImmediateTexCoord, t.ImmediateTexCoord(3, 0.1f, 0.2f, 0.3f)),
            SAME(kGfxCmd_ImmediateBegin, t.ImmediateBegin(kPrimitiveQuads, 0x13)),
            SAME(kGfxCmd_ImmediateEnd, t.ImmediateEnd()),
            SAME(kGfxCmd_GrabIntoRenderTexture, t.GrabIntoRenderTexture(o.color, o.depth, 1, 2, 30, 20)),
            SAME(kGfxCmd_ResetFrameStats, t.ResetFrameStats()),
            SAME(kGfxCmd_BeginFrameStats, t.BeginFrameStats()),
            SAME(kGfxCmd_EndFrameStats, t.EndFrameStats()),
            SAME(kGfxCmd_SaveDrawStats, t.SaveDrawStats()),
            SAME(kGfxCmd_RestoreDrawStats, t.RestoreDrawStats()),
            SAME(kGfxCmd_SynchronizeStats, t.SynchronizeStats()),
            SAME(kGfxCmd_SetGlobalDepthBias, t.SetGlobalDepthBias(1.5f, -2.0f)),
            SAME(kGfxCmd_SetWireframe, t.SetWireframe(true)),
            SAME(kGfxCmd_InitializeBufferInternal, if constexpr (kIsWriter<decltype(t)>) { t.InitializeBufferInternal(o.big, LargeData().data(), 9000, GfxUpdateBufferFlags(0)); } else { t.InitializeBufferInternal(o.big, LargeData().data(), GfxUpdateBufferFlags(0)); }),
            SAME(kGfxCmd_InitializeBufferInternal, if constexpr (kIsWriter<decltype(t)>) { t.InitializeBufferInternal(o.vb, nullptr, 64, GfxUpdateBufferFlags(0)); } else { t.InitializeBufferInternal(o.vb, nullptr, GfxUpdateBufferFlags(0)); }),
            SAME(kGfxCmd_UpdateBuffer, if constexpr (kIsWriter<decltype(t)>) { t.UpdateBuffer(o.vb, SmallData().data(), 64, GfxUpdateBufferFlags(1)); } else { t.UpdateBuffer(o.vb, SmallData().data(), GfxUpdateBufferFlags(1)); }),
            SAME(kGfxCmd_UpdateBuffer, if constexpr (kIsWriter<decltype(t)>) { t.UpdateBuffer(o.ib, SmallData().data() + 1, 32, GfxUpdateBufferFlags(0)); } else { t.UpdateBuffer(o.ib, SmallData().data() + 1, GfxUpdateBufferFlags(0)); }),
            SAME(kGfxCmd_EndBufferWrite, if constexpr (kIsWriter<decltype(t)>) { t.EndBufferWrite(o.vb, 8, OddData().data(), 13); } else { if (void* p = t.BeginBufferWrite(o.vb, 8, 13)) std::memcpy(p, OddData().data(), 13); t.EndBufferWrite(o.vb, 13); }),
            SAME(kGfxCmd_UpdateBufferRanges, GfxUpdateBufferRange r[3] = { { 0, 5, OddData().data() }, { 10, 0, nullptr }, { 20, 7, SmallData().data() } }; t.UpdateBufferRanges(o.vb, r, 3, 0, 27, GfxUpdateBufferFlags(0))),
            SAME(kGfxCmd_UpdateBufferRanges, static const GfxUpdateBufferRange r[1] = { { 4, 4, OddData().data() } }; t.UpdateBufferRanges(o.vb, r, 1, 4, 8, GfxUpdateBufferFlags(1))),
            SAME(kGfxCmd_DrawBuffers, GfxBuffer* vb[2] = { o.vb, o.big }; unsigned s[2] = { 12, 16 }; DrawBuffersRange r[2]; r[0].indexCount = 6; r[1].firstVertex = 3; r[1].vertexCount = 9;
                 t.DrawBuffers(o.ib, 2, vb, s, 2, r, 2, Fake<VertexDeclaration>(0xDEC0))),
            SAME(kGfxCmd_DrawBuffers, GfxBuffer* vb[1] = { o.vb }; DrawBuffersRange r[1]; r[0].vertexCount = 3; t.DrawBuffers(nullptr, 0, vb, nullptr, 1, r, 1, nullptr)),
            SAME(kGfxCmd_DrawBuffersIndirect, GfxBuffer* vb[1] = { o.vb }; unsigned s[1] = { 20 };
                 t.DrawBuffersIndirect(o.ib, 4, vb, s, 1, Fake<VertexDeclaration>(0xDEC0), kPrimitiveLines, 77, 16)),
            SAME(kGfxCmd_CopyRenderSurfaceDesc, t.CopyRenderSurfaceDesc(o.color2.object, o.color.object)),
            SAME(kGfxCmd_BeginProfileEvent, t.BeginProfileEvent(Fake<profiling::Marker>(0x9990))),
            SAME(kGfxCmd_EndProfileEvent, t.EndProfileEvent(Fake<profiling::Marker>(0x9990))),
            SAME(kGfxCmd_InsertCustomMarker, t.InsertCustomMarker(42)),
            SAME(kGfxCmd_InsertCustomMarkerCallbackAndData, t.InsertCustomMarkerCallbackAndData(MarkerDataCallback, 5, const_cast<uint8_t*>(OddData().data()), OddData().size())),
            SAME(kGfxCmd_InsertCustomMarkerCallbackAndData, t.InsertCustomMarkerCallbackAndData(MarkerDataCallback, 6, Fake<void>(0xABC0), 0)),
            SAME(kGfxCmd_InsertCustomMarkerCallback, t.InsertCustomMarkerCallback(MarkerCallback, 8)),
            SAME(kGfxCmd_SetComputeBufferData, t.SetComputeBufferData(o.big, LargeData().data(), LargeData().size(), 16)),
            SAME(kGfxCmd_SetComputeBufferCounterValue, t.SetComputeBufferCounterValue(3, 99)),
            SAME(kGfxCmd_CopyComputeBufferCount, t.CopyComputeBufferCount(3, 4, 12)),
            SAME(kGfxCmd_CopyBuffer, t.CopyBuffer(o.vb, o.ib)),
            SAME(kGfxCmd_SetRandomWriteTargetTexture, t.SetRandomWriteTargetTexture(1, TextureID(80))),
            SAME(kGfxCmd_SetRandomWriteTargetBuffer, t.SetRandomWriteTargetBuffer(2, 81)),
            SAME(kGfxCmd_ClearRandomWriteTargets, t.ClearRandomWriteTargets()),
            SAME(kGfxCmd_SetComputeProgram, ComputeProgramHandle h; h.object = 0xC0DE0; t.SetComputeProgram(h)),
            SAME(kGfxCmd_DispatchComputeProgram, ComputeProgramHandle h; h.object = 0xC0DE0; t.DispatchComputeProgram(h, 8u, 4u, 2u)),
            SAME(kGfxCmd_DispatchComputeProgramIndirect, ComputeProgramHandle h; h.object = 0xC0DE0; t.DispatchComputeProgram(h, ComputeBufferID(5), 32u)),
            SAME(kGfxCmd_DrawNullGeometry, t.DrawNullGeometry(kPrimitivePoints, 100, 2)),
            SAME(kGfxCmd_DrawNullGeometryIndirect, t.DrawNullGeometryIndirect(kPrimitiveTriangles, 6, 48)),
            SAME(kGfxCmd_DrawIndexedNullGeometry, t.DrawIndexedNullGeometry(kPrimitiveTriangles, o.ib, 12, 3, -2)),
            SAME(kGfxCmd_DrawIndexedNullGeometryIndirect, t.DrawIndexedNullGeometryIndirect(kPrimitiveLineStrip, o.ib, 6, 0)),
            SAME(kGfxCmd_DestroyGpuProgram, t.DestroyGpuProgram(Fake<const GpuProgram>(0x6780))),
            SAME(kGfxCmd_SetStereoTarget, t.SetStereoTarget(kStereoscopicEyeLeft)),
            SAME(kGfxCmd_EndStereoEye, t.EndStereoEye(kStereoscopicEyeRight)),
            SAME(kGfxCmd_SetSinglePassStereo, t.SetSinglePassStereo(kSinglePassStereoInstancing)),
            SAME(kGfxCmd_SendVRDeviceEvent, t.SendVRDeviceEvent(3, 0xFEEDu)),
            SAME(kGfxCmd_SetInstanceCountMultiplier, t.SetInstanceCountMultiplier(2)),
            SAME(kGfxCmd_BeginRenderPass, RenderPassSetup s; RenderPassSetup::SubPass a; a.colors.push_back(0); a.colors.push_back(1); a.depth = true; RenderPassSetup::SubPass b;
                 b.inputs.push_back(1); b.colors.push_back(0); s.subPasses.push_back(a); s.subPasses.push_back(b);
                 RenderPassSetup::Attachment c0; c0.surface = o.color; c0.loadAction = 1; c0.SetClearColor(ColorRGBAf(1, 0, 0, 1)); c0.targetWord = MakeRenderPassTargetWord(0, 1, -1);
                 RenderPassSetup::Attachment c1; c1.surface = o.color2; c1.storeAction = 3; RenderPassSetup::Attachment d; d.surface = o.depth; d.companion = o.color2;
                 d.loadAction = 1; d.SetClearDepthStencil(0.25f, 3); s.attachments.push_back(c0); s.attachments.push_back(c1); s.attachments.push_back(d);
                 s.depthAttachment = 2; t.BeginRenderPass(s)),
            SAME(kGfxCmd_NextSubPass, t.NextSubPass()),
            SAME(kGfxCmd_EndRenderPass, t.EndRenderPass()),
            SAME(kGfxCmd_SetTextureName, t.SetTextureName(TextureID(90), "albedo")),
            SAME(kGfxCmd_SetRenderSurfaceName, t.SetRenderSurfaceName(o.color.object, "colour target")),
            SAME(kGfxCmd_SetBufferName, t.SetBufferName(o.vb, "verts")),
            SAME(kGfxCmd_SetGpuProgramName, t.SetGpuProgramName(Fake<GpuProgram>(0x6780), "")),
            SAME(kGfxCmd_SetTargetQueueType, t.SetTargetQueueType(ComputeQueueType(1))),
            SAME(kGfxCmd_CreateGPUFence, t.CreateGPUFence(Fake<GPUFenceInternals>(0xFE0), GPUFenceType(1), SynchronisationStage(0))),
            SAME(kGfxCmd_WaitOnGPUFence, t.WaitOnGPUFence(Fake<GPUFenceInternals>(0xFE0), SynchronisationStage(1))),
            SAME(kGfxCmd_SetDebugSettings, GfxDevice::DebugSettings s; s.flags = 0x80000001u; t.SetDebugSettings(s)),
            SAME(kGfxCmd_SetPaperWhiteInNits, t.SetPaperWhiteInNits(160.0f)),
            SAME(kGfxCmd_RecreatePrimarySwapchain, t.RecreatePrimarySwapchain()),
        };
        return rows;
    }

    // The commands with replies, ownership and results are checked by their
    // own tests below; these ids have a writer and a player case but no row.
    const std::set<uint32_t>& IdsTestedElsewhere()
    {
        // An id that the player handles must either have a row or stand here. Otherwise the
        // coverage test expects a not-handled message for it and fails.
        static const std::set<uint32_t> ids = { kGfxCmd_ExecuteCallback, kGfxCmd_FinishRendering, kGfxCmd_InsertCPUFence, kGfxCmd_CaptureScreenshot,
                                                kGfxCmd_ReadbackImage, kGfxCmd_BlitTexture, kGfxCmd_SetActiveContext, kGfxCmd_SetDisplayTarget, kGfxCmd_Quit,
                                                kGfxCmd_EndOfDisplayList, kGfxCmd_AllocRenderSurface, kGfxCmd_DeallocRenderSurface,
                                                kGfxCmd_ReleaseThreadOwnership, kGfxCmd_AcquireThreadOwnership, kGfxCmd_GetComputeBufferData,
                                                kGfxCmd_DeleteBuffer, kGfxCmd_NoOperation, kGfxCmd_EndOfCommandStream,
                                                // Per-draw sheets and present callbacks: the client's tests.
                                                kGfxCmd_SetShaderPropertiesCopied, kGfxCmd_SetShaderPropertiesShared,
                                                kGfxCmd_SubmitPresentFrameCallbacks,
                                                // Geometry jobs and batch draws: the client's three-mode test.
                                                kGfxCmd_DrawSharedGeometryJobs, kGfxCmd_ScheduleGeometryJobsInternal,
                                                kGfxCmd_ScheduleSharedGeometryJobsInternal, kGfxCmd_DrawBuffersBatchMode,
                                                // Asynchronous upload passes: the client's three-mode test.
                                                kGfxCmd_AsyncResourceUpload, kGfxCmd_SyncAsyncResourceUpload };
        return ids;
    }

    // ---- running rows through a stream ---------------------------------------------------------------------------

    struct DevicePair
    {
        // Two devices with the same set of objects: one is driven by the player, the other by
        // direct calls. Whatever differs between their logs was changed by the stream.
        TraceDevice streamed;
        TraceDevice direct;
        Objects streamedObjects;
        Objects directObjects;

        DevicePair()
        {
            MakeObjects(streamed, streamedObjects);
            MakeObjects(direct, directObjects);
            // Making the objects logs calls of its own, such as creating the surfaces. Both logs
            // of both devices are emptied here so that a comparison covers the rows alone.
            streamed.trace.clear();
            direct.trace.clear();
            streamed.ClearCalls();
            direct.ClearCalls();
        }
        ~DevicePair()
        {
            // This body runs before the members are destroyed, so the devices still exist. It acts
            // on the streamed device from the current thread, which is why a test that lent that
            // device to another thread has to take ownership back first.
            DestroyObjects(streamed, streamedObjects);
            DestroyObjects(direct, directObjects);
        }

        void ExpectSameCalls()
        {
            // A difference in length does not end the check, because the first differing entry
            // tells more. The loop covers the part both logs have and stops at the first mismatch:
            // after one lost or extra call all later entries are shifted and would only repeat the
            // same failure.
            EXPECT_EQ(direct.trace.size(), streamed.trace.size());
            for (size_t i = 0; i < direct.trace.size() && i < streamed.trace.size(); ++i)
            {
                if (direct.trace[i] != streamed.trace[i])
                {
                    ADD_FAILURE() << "call " << i << ": direct " << direct.trace[i] << " streamed " << streamed.trace[i];
                    break;
                }
            }
            // The recording device's own log is compared as well, and the streamed device must not
            // have been used by a thread that did not own it.
            EXPECT_EQ(direct.GetCallStrings(), streamed.GetCallStrings());
            EXPECT_EQ(0, streamed.GetOwnershipViolations());
        }
    };

    // Writes the rows (in the given order) into a ring that another thread
    // plays, ending with Quit.
    void PlayThroughRing(DevicePair& pair, const std::vector<const Row*>& rows, uint32_t ringSize, int* wraps = nullptr)
    {
        ThreadedStreamBuffer ring(ThreadedStreamBuffer::kModeThreaded, ringSize, kMemGfxThread);
        ring.SetSpinCount(100);
        GfxCommandWriter writer(ring);
        // The playing thread takes the device before its first command, which puts an ownership
        // entry at the front of the trace. Its checks are EXPECT, since a fatal assertion in a
        // thread's lambda would only leave the lambda.
        std::thread reader([&] {
            pair.streamed.AcquireThreadOwnership();
            GfxStreamReader in(ring);
            GfxCommandPlayer player(pair.streamed);
            EXPECT_EQ(kGfxPlayQuit, player.PlayUntilEnd(in));
        });
        uint32_t lastPosition = 0;
        int wrapCount = 0;
        for (const Row* row : rows)
        {
            // The stream side only writes here; the calls on the streamed device happen on the
            // reader thread. The direct device is used by this thread alone, so the two sides need
            // no locking between them.
            row->write(writer, pair.streamedObjects);
            row->direct(pair.direct, pair.directObjects);
            // Reserving zero bytes returns the current 4-aligned write position without adding
            // anything to the stream.
            uint8_t* probe = static_cast<uint8_t*>(writer.Reserve(0, 4));
            const uint32_t position = static_cast<uint32_t>(probe - static_cast<const uint8_t*>(ring.GetBuffer()));
            // A position lower than the last one means that the writer went back to the start of
            // the ring, for instance from 3900 to 120. The count is a lower bound, since a row
            // that goes round more than once counts once at most.
            if (position < lastPosition)
                ++wrapCount;
            lastPosition = position;
        }
        // Without Quit the reader would wait for more commands and the join below would not
        // return. No separate publish follows, so Quit itself has to make the remaining commands
        // visible.
        writer.Quit();
        reader.join();
        // The trace device's own acquisition is the first entry; drop it.
        ASSERT_FALSE(pair.streamed.trace.empty());
        // After the join this thread may read the trace. The entry from the reader's own
        // acquisition must be first; it has no counterpart on the direct side, so it is removed
        // before the logs are compared.
        EXPECT_EQ("AcquireThreadOwnership()", pair.streamed.trace.front());
        pair.streamed.trace.erase(pair.streamed.trace.begin());
        // Takes the device back for this thread, which later destroys its objects, and drops the
        // entry this adds at the end of the trace.
        pair.streamed.AcquireThreadOwnership();
        pair.streamed.trace.pop_back();
        if (wraps != nullptr)
            *wraps = wrapCount;
    }

    void PlayThroughOneThread(DevicePair& pair, ThreadedStreamBuffer& stream, const std::vector<const Row*>& rows)
    {
        // All rows are written before any is read, so this needs a stream that can grow. A fixed
        // ring would fill up and wait for a reader that has not started yet.
        GfxCommandWriter writer(stream);
        for (const Row* row : rows)
        {
            row->write(writer, pair.streamedObjects);
            row->direct(pair.direct, pair.directObjects);
        }
        // The end marker is what makes PlayUntilEnd return, and the publish after it makes
        // everything written visible to the reader.
        writer.EndOfDisplayList();
        writer.Publish();
        GfxStreamReader in(stream);
        GfxCommandPlayer player(pair.streamed);
        EXPECT_EQ(kGfxPlayEndOfStream, player.PlayUntilEnd(in));
    }

    std::vector<const Row*> AllRows()
    {
        // The pointers lead into the static table, so they remain valid and repeating or shuffling
        // them copies no rows.
        std::vector<const Row*> out;
        for (const Row& r : Rows())
            out.push_back(&r);
        return out;
    }

    // The two functions form a pair: memory allocated under one label must be freed under the same
    // one. The stream passes the size back on release, where it is not needed.
    void* AllocateBlock(uint32_t size) { return ZELTO_MALLOC(kMemGfxThread, size); }
    void ReleaseBlock(void* block, uint32_t) { ZELTO_FREE(kMemGfxThread, block); }

    class GfxCommandStreamTest : public ::testing::Test
    {
    protected:
        // Runs after each test whether it passed or not, so capabilities changed while one test
        // ran do not carry over to the next.
        void TearDown() override { ResetGraphicsCapsForTests(); }
    };
}

TEST_F(GfxCommandStreamTest, EveryRowStartsWithItsIdAndReachesTheDeviceUnchanged)
{
    for (const Row& row : Rows())
    {
        SCOPED_TRACE(GetGfxCommandName(row.id));
        // A new pair of devices for each row, so that no row can depend on state left by the one
        // before it and a failure points to a single command.
        DevicePair pair;
        ThreadedStreamBuffer stream(ThreadedStreamBuffer::kModeGrowable, 0, kMemGfxThread);
        GfxCommandWriter writer(stream);
        GfxStreamReader in(stream);
        GfxCommandPlayer player(pair.streamed);
        // Moving on in a pass and ending it need a running pass.
        if (row.id == kGfxCmd_NextSubPass || row.id == kGfxCmd_EndRenderPass)
        {
            // Finds the row that begins a pass and plays it on both sides first, through the same
            // stream, so that the devices are in equal states when the row under test arrives.
            for (const Row& begin : Rows())
            {
                if (begin.id != kGfxCmd_BeginRenderPass)
                    continue;
                begin.write(writer, pair.streamedObjects);
                begin.direct(pair.direct, pair.directObjects);
                EXPECT_EQ(kGfxPlayContinue, player.PlayOne(in));
            }
        }
        // Where this row's bytes begin: 0 for most rows, but after the begin-pass record for the
        // two that need a running pass. The id is then looked for at this offset and not at the
        // start of the buffer.
        const size_t start = stream.GetCurrentSize();
        row.write(writer, pair.streamedObjects);
        writer.Publish();
        uint32_t first = 0;
        std::memcpy(&first, static_cast<const uint8_t*>(stream.GetBuffer()) + start, 4);
        EXPECT_EQ(static_cast<uint32_t>(row.id), first);
        row.direct(pair.direct, pair.directObjects);
        EXPECT_EQ(kGfxPlayContinue, player.PlayOne(in));
        EXPECT_EQ(static_cast<uint32_t>(row.id), player.GetLastCommand());
        // Two empty logs would compare equal, so a row that reaches neither device has to be
        // caught here.
        EXPECT_FALSE(pair.direct.trace.empty());
        pair.ExpectSameCalls();
    }
}

TEST_F(GfxCommandStreamTest, EveryHandledIdHasARowAndOnlyTheUnassignedAreNotHandled)
{
    // A set, because several ids have two rows and must be counted once in the sum at the end.
    std::set<uint32_t> covered;
    for (const Row& row : Rows())
        covered.insert(row.id);
    for (uint32_t id : IdsTestedElsewhere())
        covered.insert(id);
    // Ids whose operations come with other parts of the threaded device
    // (mirrors, program creation, display lists, dynamic vertex chunks,
    // native jobs) are reported as not handled by this player.
    int notHandled = 0;
    TraceDevice device;
    // The id is written alone, without arguments. That is enough for an id the player does not
    // handle, as it reads nothing further; the covered ones are skipped because playing them would
    // read a record that is not there. A new player for each id makes the message report 0 as the
    // last command.
    for (uint32_t id = kGfxCommandFirst; id <= kGfxCommandLast; ++id)
    {
        ThreadedStreamBuffer stream(ThreadedStreamBuffer::kModeGrowable, 0, kMemGfxThread);
        GfxStreamWriter writer(stream);
        writer.PutU32(id);
        writer.Publish();
        GfxStreamReader in(stream);
        GfxCommandPlayer player(device);
        if (covered.count(id) != 0)
            continue;
        ScopedLogCapture log;
        player.PlayOne(in);
        const std::string expected = "Gfx command not handled: " + std::to_string(id) + " (Last command: 0)";
        EXPECT_TRUE(log.Contains(expected.c_str())) << id;
        ++notHandled;
    }
    // The ids just outside the range have no name. With 10001 as the first and 10234 as the last
    // there are 234 ids, the number the final check uses.
    EXPECT_EQ(nullptr, GetGfxCommandName(10000));
    EXPECT_EQ(nullptr, GetGfxCommandName(10235));
    EXPECT_STREQ("BlitTexture", GetGfxCommandName(kGfxCmd_BlitTexture));
    EXPECT_STREQ("SetViewport", GetGfxCommandName(kGfxCmd_SetViewport));
    EXPECT_STREQ("Unassigned10050", GetGfxCommandName(10050));
    // 234 ids: the rows and the reply tests cover the rest.
    EXPECT_EQ(234 - static_cast<int>(covered.size()), notHandled);
}

TEST_F(GfxCommandStreamTest, AnUnknownIdIsSkippedAndTheStreamStaysInStep)
{
    TraceDevice device;
    ThreadedStreamBuffer stream(ThreadedStreamBuffer::kModeGrowable, 0, kMemGfxThread);
    GfxCommandWriter writer(stream);
    writer.SetViewport(RectInt(1, 2, 3, 4));
    // Both unknown ids are written without arguments: 10050 lies inside the range but is
    // unassigned, 99999 lies outside it. The player must step over just the four bytes of each, or
    // SetWireframe would be read from the wrong place.
    writer.PutU32(10050);
    writer.PutU32(99999);
    writer.SetWireframe(true);
    writer.EndOfDisplayList();
    writer.Publish();
    GfxStreamReader in(stream);
    GfxCommandPlayer player(device);
    ScopedLogCapture log;
    EXPECT_EQ(kGfxPlayEndOfStream, player.PlayUntilEnd(in));
    // The last command is the id played before the failing one: 10027 is SetViewport. In the
    // second message it is 10050, so an id that was not handled still counts as the last command.
    EXPECT_TRUE(log.Contains("Gfx command not handled: 10050 (Last command: 10027)"));
    EXPECT_TRUE(log.Contains("Gfx command not handled: 99999 (Last command: 10050)"));
    EXPECT_EQ((std::vector<std::string>{ "SetViewport([1 2 3 4])", "SetWireframe(true)" }), device.trace);
}

TEST_F(GfxCommandStreamTest, AllRowsThroughASmallRingReadByAnotherThread)
{
    // A 4 KiB ring holds items up to 2 KiB: the 9000-byte blocks stream in
    // pieces while the reader consumes them, and the rows wrap the ring
    // many times.
    DevicePair pair;
    std::vector<const Row*> rows;
    // Repeating the rows places each command at several positions in the ring, so different
    // records meet its end from one round to the next.
    for (int round = 0; round < 6; ++round)
        for (const Row* r : AllRows())
            rows.push_back(r);
    int wraps = 0;
    PlayThroughRing(pair, rows, 4096, &wraps);
    EXPECT_GT(wraps, 10);
    pair.ExpectSameCalls();
}

TEST_F(GfxCommandStreamTest, AllRowsThroughAGrowableBuffer)
{
    DevicePair pair;
    ThreadedStreamBuffer stream(ThreadedStreamBuffer::kModeGrowable, 0, kMemGfxThread);
    PlayThroughOneThread(pair, stream, AllRows());
    pair.ExpectSameCalls();
    EXPECT_GE(stream.GetBufferCapacity(), stream.GetCurrentSize());
}

TEST_F(GfxCommandStreamTest, AllRowsThroughBlockBuffers)
{
    DevicePair pair;
    // The stream is set up in two steps: it gets its block size and its allocation functions, and
    // is then made writable before the writer uses it.
    ThreadedBlockAllocatingBuffer stream;
    stream.CreateBlockAllocating(4096, AllocateBlock, ReleaseBlock);
    stream.SetReadOnly(false);
    PlayThroughOneThread(pair, stream, AllRows());
    pair.ExpectSameCalls();
    // More than three blocks shows that the rows really crossed from one block to another, which
    // is the case this test is for.
    EXPECT_GT(stream.GetBlockCount(), 3u);
}

TEST_F(GfxCommandStreamTest, SeededRandomSequencesMatchTheDirectCalls)
{
    // Fixed seeds make a failure repeatable. The output of mt19937 is defined by the standard, and
    // taking the remainder avoids the library distributions, whose results may differ between
    // implementations.
    for (uint32_t seed : { 1u, 7u, 12345u, 99u })
    {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        const std::vector<const Row*> all = AllRows();
        std::vector<const Row*> rows;
        // The order may make little sense for a real device, such as ending a pass that was not
        // begun. That does not matter here: both devices get the same sequence and have to react
        // to it in the same way.
        for (int i = 0; i < 1500; ++i)
            rows.push_back(all[random() % all.size()]);
        {
            DevicePair pair;
            // The ring size varies a little with the seed, so records meet the end at different
            // offsets: seed 1 gives 4104 bytes, 7 gives 4112, 12345 gives 4096 and 99 gives 4128.
            PlayThroughRing(pair, rows, 4096 + 8 * (seed % 5));
            pair.ExpectSameCalls();
        }
        {
            DevicePair pair;
            ThreadedBlockAllocatingBuffer stream;
            // The block size varies as well: seed 7 gives 2048 bytes, 1 and 99 give 2052, and
            // 12345 gives 2064.
            stream.CreateBlockAllocating(2048 + 4 * (seed % 7), AllocateBlock, ReleaseBlock);
            stream.SetReadOnly(false);
            PlayThroughOneThread(pair, stream, rows);
            pair.ExpectSameCalls();
        }
    }
}

TEST_F(GfxCommandStreamTest, PlacementFollowsTheRules)
{
    ThreadedStreamBuffer stream(ThreadedStreamBuffer::kModeGrowable, 0, kMemGfxThread);
    GfxCommandWriter writer(stream);
    // A pointer after a 4-byte id is preceded by 4 skipped bytes.
    writer.SetBlendState(reinterpret_cast<const DeviceBlendState*>(0x1122334455667788ull));
    // A matrix after an id is 4-aligned: no gap.
    writer.SetWorldMatrix(Mat(0));
    // The texture array is 4-aligned.
    GfxTextureParam p = { 1, 2, 3, TextureID(4) };
    // Takes 28 bytes: the id, the shader type and the count at 4 bytes each, then one 16-byte
    // entry.
    writer.SetTextures(kShaderVertex, 1, &p);
    writer.Publish();
    const uint8_t* b = static_cast<const uint8_t*>(stream.GetBuffer());
    uint32_t word;
    uint64_t pointer;
    // Fields are copied out with memcpy, which needs neither alignment nor a matching type. The
    // first command covers bytes 0 to 15: the id at 0, a gap of 4, and the pointer at 8.
    std::memcpy(&word, b, 4);
    EXPECT_EQ(uint32_t(kGfxCmd_SetBlendState), word);
    std::memcpy(&pointer, b + 8, 8);
    EXPECT_EQ(0x1122334455667788ull, pointer);
    std::memcpy(&word, b + 16, 4);
    EXPECT_EQ(uint32_t(kGfxCmd_SetWorldMatrix), word);
    float f;
    // The matrix starts at byte 20, straight after its id at 16. Its last element is therefore at
    // 20 + 60 = 80 and holds 15 x 0.25 = 3.75, which shows that all sixteen values are in place.
    std::memcpy(&f, b + 20 + 4 * 15, 4);
    EXPECT_EQ(3.75f, f);
    // The matrix command takes 4 + 64 = 68 bytes, so the next id is at 16 + 68 = 84.
    std::memcpy(&word, b + 84, 4);
    EXPECT_EQ(uint32_t(kGfxCmd_SetTextures), word);
    int32_t count;
    // The shader type is at 88 and the count at 92, so the array begins at 96 and ends at 112,
    // which is also the total size checked below.
    std::memcpy(&count, b + 92, 4);
    EXPECT_EQ(1, count);
    GfxTextureParam back;
    std::memcpy(&back, b + 96, 16);
    EXPECT_EQ(4u, back.textureID.m_ID);
    EXPECT_EQ(112u, stream.GetCurrentSize());
}

TEST_F(GfxCommandStreamTest, ABoolSlotIsReadByItsFirstByteOnly)
{
    // Uses the plain stream writer, because the test needs to place a whole word of its own
    // choosing in the bool slot. On a little-endian machine 0xFFFFFF00 is stored as 00 FF FF FF; a
    // player that tested the whole word would read true.
    ThreadedStreamBuffer stream(ThreadedStreamBuffer::kModeGrowable, 0, kMemGfxThread);
    GfxStreamWriter writer(stream);
    writer.PutU32(kGfxCmd_SetWireframe);
    writer.PutU32(0xFFFFFF00u);  // first byte 0, garbage after it
    writer.PutU32(kGfxCmd_SetSRGBWrite);
    writer.PutU32(0xABCDEF01u);  // first byte 1
    writer.PutU32(kGfxCmd_EndOfDisplayList);
    writer.Publish();
    TraceDevice device;
    GfxStreamReader in(stream);
    GfxCommandPlayer player(device);
    player.PlayUntilEnd(in);
    EXPECT_EQ((std::vector<std::string>{ "SetWireframe(false)", "SetSRGBWrite(true)" }), device.trace);
}

TEST_F(GfxCommandStreamTest, DataBlocksTakeTheirThreeForms)
{
    ThreadedStreamBuffer ring(ThreadedStreamBuffer::kModeThreaded, 4096, kMemGfxThread);
    GfxCommandWriter writer(ring);
    const std::vector<uint8_t>& large = LargeData();
    // By pointer: one pointer after the fixed record, however large.
    writer.UploadTexture2D(TextureID(5), kTexDim2D, large.data(), int(large.size()), 1, 1, GraphicsFormat(4), 1, TextureUploadFlags(1), TextureUsageMode(0));
    const uint8_t* base = static_cast<const uint8_t*>(ring.GetBuffer());
    // Gives the write position after the command without adding anything; the distances between
    // such positions are the sizes being checked. 48 bytes for a 9000-byte image shows that only
    // the pointer was written.
    uint8_t* end = static_cast<uint8_t*>(writer.Reserve(0, 4));
    EXPECT_EQ(48u, static_cast<uint32_t>(end - base));
    // Inline: a 13-byte block occupies 16 bytes (after the id, 4 bytes of
    // alignment and the 16-byte record).
    writer.UpdateConstantBuffer(1, OddData().data(), OddData().size());
    uint8_t* end2 = static_cast<uint8_t*>(writer.Reserve(0, 4));
    // The command starts at 48: id up to 52, alignment to 56, record up to 72, block up to 85, and
    // the next position rounded up to 88. 88 - 48 = 40.
    EXPECT_EQ(40u, static_cast<uint32_t>(end2 - end));
    // A zero-length block occupies nothing.
    writer.UpdateConstantBuffer(2, nullptr, 100);
    uint8_t* end3 = static_cast<uint8_t*>(writer.Reserve(0, 4));
    EXPECT_EQ(24u, static_cast<uint32_t>(end3 - end2));

    TraceDevice device;
    GfxStreamReader in(ring);
    GfxCommandPlayer player(device);
    player.PlayOne(in);
    player.PlayOne(in);
    player.PlayOne(in);
    // Fatal, because the checks below index into the trace.
    ASSERT_EQ(3u, device.trace.size());
    // The pointer form hands the device the caller's own bytes.
    EXPECT_NE(std::string::npos, device.trace[0].find(Text(device, Bytes{ large.data(), large.size() })));
    EXPECT_EQ("UpdateConstantBuffer(2,nodata/0)", device.trace[2]);
}

// Blocks at the one-piece limit of a ring (half its size), one byte below
// and one above: the writer and the reader place each the same way (inline
// up to the limit, streamed above it), so the block and the item after it
// read back as written.
TEST_F(GfxCommandStreamTest, DataBlocksAtTheOnePieceLimitReadBackAsWritten)
{
    // Half of the 4096-byte ring is 2048, so the sizes tried are 2047, 2048 and 2049. The first
    // also leaves the next item in need of one byte of padding, and the last is the first size
    // that has to be streamed.
    for (int delta : { -1, 0, 1 })
    {
        SCOPED_TRACE(delta);
        ThreadedStreamBuffer ring(ThreadedStreamBuffer::kModeThreaded, 4096, kMemGfxThread);
        const uint32_t limit = uint32_t(ring.GetMaxNonStreamSize());
        ASSERT_EQ(2048u, limit);
        const uint32_t size = uint32_t(int64_t(limit) + delta);
        std::vector<uint8_t> block(size);
        for (uint32_t i = 0; i < size; ++i)
            block[i] = uint8_t(i * 7 + 3);
        uint32_t head = 0, tail = 0;
        std::vector<uint8_t> read;
        // The reader needs its own thread because a streamed block is consumed while it is being
        // written. Writing it all first could fill the ring with nobody to empty it.
        std::thread reader([&] {
            GfxStreamReader in(ring);
            head = in.GetU32();
            // The size is not in the stream here, so the reader has to ask for the same size and
            // flag that the writer used; a different value could make the two sides choose
            // different forms. The bytes are copied at once, before further reads or the release
            // let the writer reuse the space.
            const uint8_t* bytes = static_cast<const uint8_t*>(in.GetDataBlock(size, false));
            if (bytes != nullptr)
                read.assign(bytes, bytes + size);
            // Reading this word correctly shows that both sides agreed on where the block ended,
            // padding included.
            tail = in.GetU32();
            in.Release();
        });
        GfxStreamWriter out(ring);
        out.PutU32(0x1234);
        out.PutDataBlock(block.data(), size, false);
        out.PutU32(0xBEEF);
        // Without this the last word could stay invisible, and the reader, and with it the join,
        // would wait for good.
        out.Publish();
        // The three results are written by the reader thread, so they may be looked at only after
        // this.
        reader.join();
        EXPECT_EQ(0x1234u, head);
        EXPECT_EQ(block, read);
        EXPECT_EQ(0xBEEFu, tail);
    }
}

TEST_F(GfxCommandStreamTest, ARangeUpdateWithoutRangesWritesOnlyItsRecord)
{
    // Flags 0 and 1 are both tried, since they choose how range data is passed and neither form
    // may write anything for an empty list.
    for (uint32_t flags : { 0u, 1u })
    {
        ThreadedStreamBuffer stream(ThreadedStreamBuffer::kModeGrowable, 0, kMemGfxThread);
        GfxCommandWriter writer(stream);
        // The buffer pointer is made up and must not reach the device: an update without ranges is
        // to be played as no call at all, so the trace holds only the wireframe command.
        writer.UpdateBufferRanges(reinterpret_cast<GfxBuffer*>(0x100), nullptr, 0, 0, 0, GfxUpdateBufferFlags(flags));
        writer.SetWireframe(false);
        writer.EndOfDisplayList();
        writer.Publish();
        // 8 bytes for the id and the alignment after it, then the record; 8 for the wireframe id
        // and its bool slot; 4 for the end marker. Any extra array or padding for the empty list
        // would change the sum.
        EXPECT_EQ(8u + sizeof(GfxCmdUpdateBufferRanges) + 8u + 4u, stream.GetCurrentSize());
        TraceDevice device;
        GfxStreamReader in(stream);
        GfxCommandPlayer player(device);
        player.PlayUntilEnd(in);
        EXPECT_EQ((std::vector<std::string>{ "SetWireframe(false)" }), device.trace);
    }
}

TEST_F(GfxCommandStreamTest, AGrowableStreamGrowsByDoublingFrom4KiB)
{
    ThreadedStreamBuffer stream(ThreadedStreamBuffer::kModeGrowable, 0, kMemGfxThread);
    GfxStreamWriter writer(stream);
    uint8_t ten[10] = {};
    writer.PutBytes(ten, 10, 4);
    EXPECT_EQ(4096u, stream.GetBufferCapacity());
    // The next item starts at byte 12, since 10 is rounded up to a multiple of 4. 12 + 4090 = 4102
    // no longer fits in 4096, so the capacity has to double once.
    std::vector<uint8_t> more(4090);
    writer.PutBytes(more.data(), uint32_t(more.size()), 4);
    EXPECT_EQ(8192u, stream.GetBufferCapacity());
}

namespace
{
    struct Replies
    {
        // The events in the order the player raised them. When the player runs on a worker thread,
        // read this only after joining it.
        std::vector<int> events;
        // Static, because the player takes a plain function and a context pointer; the pointer
        // brings the object back in.
        static void Handle(void* user, int event) { static_cast<Replies*>(user)->events.push_back(event); }
    };

    // A file-level counter, because the callback is a plain function that receives only the device
    // and the thread kind. A test that uses it resets it first.
    int s_PresentCallbackCount = 0;
    void CountPresentCallback(GfxDevice&, GfxDeviceCallbackThread thread)
    {
        EXPECT_EQ(kGfxDeviceCallbackRenderThread, thread);
        ++s_PresentCallbackCount;
    }
}

TEST_F(GfxCommandStreamTest, CommandsThatAnswerWriteThroughTheirPointersAndSignal)
{
    TraceDevice device;
    ThreadedStreamBuffer stream(ThreadedStreamBuffer::kModeGrowable, 0, kMemGfxThread);
    GfxCommandWriter writer(stream);
    std::vector<uint8_t> pixels(4 * 4 * 4, 0);
    // Both result bytes start at 7, a value neither success nor failure writes, so the checks for
    // 1 and 0 prove that the player stored an answer.
    uint8_t screenshotResult = 7;
    uint8_t readbackResult = 7;
    uint32_t computeBytes[2] = {};
    s_PresentCallbackCount = 0;
    // The clear to red is played before the screenshot, so the first byte of the first pixel has a
    // known value of 255.
    writer.Clear(kGfxClearColor, ColorRGBAf(1, 0, 0, 1), 1, 0);
    writer.CaptureScreenshot(0, 0, 4, 4, pixels.data(), &screenshotResult);
    writer.ReadbackImage(*Fake<ImageReference>(0x1230), 0, 0, 1, 1, 0, 0, &readbackResult);
    writer.PresentFrame(true, 0xFFFFFFFFu, 1);
    writer.PresentFrame(false, 0xFFFFFFFFu, 2);
    // The passed fence value read at the end must be 2, one for each of these two.
    writer.InsertCPUFence();
    writer.InsertCPUFence();
    writer.FinishRendering();
    writer.ExecuteCallback(CountPresentCallback);
    writer.GetComputeBufferData(nullptr, computeBytes, 8, 0);
    writer.Quit();
    Replies replies;
    GfxStreamReader in(stream);
    GfxCommandPlayer player(device);
    // Set before playing, so that no event is raised without a receiver.
    player.SetReplyHandler(Replies::Handle, &replies);
    EXPECT_EQ(kGfxPlayQuit, player.PlayUntilEnd(in));
    EXPECT_EQ(1, screenshotResult);
    EXPECT_EQ(255, pixels[0]);  // red from the clear
    EXPECT_EQ(0, readbackResult);
    EXPECT_EQ(2u, player.GetPassedCPUFence());
    EXPECT_EQ(1, s_PresentCallbackCount);
    // The two fences give the two 2s. The 0 appears once although there are two presents, of which
    // only the first passes true. The order follows the stream, so an event raised too early or
    // twice shows up here as well.
    EXPECT_EQ((std::vector<int>{ 3, 3, 0, 2, 2, 3, 3, 3 }), replies.events);
}

TEST_F(GfxCommandStreamTest, SurfaceCommandsReachTheRealSurfaceBehindAClientSurface)
{
    TraceDevice device;
    ThreadedStreamBuffer stream(ThreadedStreamBuffer::kModeGrowable, 0, kMemGfxThread);
    GfxCommandWriter writer(stream);
    RenderSurfaceBase client;
    // The client's record gets a name so that its text would appear in the trace if the player
    // passed it on in place of the device's own surface.
    device.names[&client] = "clientSurface";
    writer.AllocRenderSurface(&client, true);
    writer.CreateColorRenderSurfacePlatform(&client, GraphicsFormat(4));
    writer.DiscardContents(RenderSurfaceHandle(&client));
    writer.DiscardContents(RenderSurfaceHandle());  // nothing written
    writer.DestroyRenderSurfacePlatform(&client);
    writer.DeallocRenderSurface(&client);
    writer.EndOfDisplayList();
    writer.Publish();
    GfxStreamReader in(stream);
    GfxCommandPlayer player(device);
    player.PlayUntilEnd(in);
    // Five entries for six calls, because discarding a null handle writes nothing. The check is
    // fatal since the following ones use the indices.
    ASSERT_EQ(5u, device.trace.size());
    EXPECT_EQ("AllocRenderSurface(true)", device.trace[0]);
    // The device saw its own surface, not the client's record.
    EXPECT_EQ(std::string::npos, device.trace[1].find("clientSurface"));
    EXPECT_EQ(std::string::npos, device.trace[2].find("clientSurface"));
    EXPECT_EQ("DeallocRenderSurface('real')", device.trace[4]);
    // Once the real surface is freed, the client's record must no longer point to it, or a later
    // command could reach freed memory through it.
    EXPECT_EQ(nullptr, client.wrapped);
}

TEST_F(GfxCommandStreamTest, AFailedSurfaceCreationReachesTheClientFlags)
{
    RecordingGfxDeviceOptions options;
    options.failColorSurfaceCreation = true;
    // The plain recording device is used, because the trace device has no way to take options.
    RecordingGfxDevice device(options);
    ThreadedStreamBuffer stream(ThreadedStreamBuffer::kModeGrowable, 0, kMemGfxThread);
    GfxCommandWriter writer(stream);
    RenderSurfaceBase surface;
    writer.CreateColorRenderSurfacePlatform(&surface, GraphicsFormat(4));
    writer.EndOfDisplayList();
    writer.Publish();
    GfxStreamReader in(stream);
    GfxCommandPlayer player(device);
    player.PlayUntilEnd(in);
    // The write returns before the surface is created, so the failure cannot be a return value.
    // The player records it in the flags of the surface it was given, which must therefore outlive
    // playback.
    EXPECT_NE(0u, surface.flags & kSurfaceCreateNeverUsed);
    device.DestroyRenderSurfacePlatform(&surface);
}

TEST_F(GfxCommandStreamTest, OwnershipMovesWithTheHandOverCommands)
{
    TraceDevice device;
    ThreadedStreamBuffer ring(ThreadedStreamBuffer::kModeThreaded, 4096, kMemGfxThread);
    GfxCommandWriter writer(ring);
    Replies replies;
    // The worker does not take the device itself, unlike in the other threaded tests: the commands
    // in the stream have to move the ownership in both directions.
    std::thread worker([&] {
        GfxStreamReader in(ring);
        GfxCommandPlayer player(device);
        player.SetReplyHandler(Replies::Handle, &replies);
        EXPECT_EQ(kGfxPlayQuit, player.PlayUntilEnd(in));
    });
    // The worker takes the device, draws, and hands it back.
    writer.ReleaseThreadOwnership();
    writer.DrawNullGeometry(kPrimitiveTriangles, 3, 1);
    writer.AcquireThreadOwnership();
    writer.Quit();
    worker.join();
    // Taken again for this thread, which goes on to query and destroy the device. No violations
    // means that the draw was played while the worker owned it.
    device.AcquireThreadOwnership();
    EXPECT_EQ(0, device.GetOwnershipViolations());
    // Four commands but three events: the draw answers nothing, while both hand-overs and Quit do.
    EXPECT_EQ((std::vector<int>{ 3, 3, 3 }), replies.events);
    EXPECT_EQ(1u, device.CountCalls("DrawNullGeometry"));
}

TEST_F(GfxCommandStreamTest, AWrittenGeometryFenceIsSpentAndAnInvalidOneWritesNothing)
{
    ThreadedStreamBuffer stream(ThreadedStreamBuffer::kModeGrowable, 0, kMemGfxThread);
    GfxCommandWriter writer(stream);
    GeometryJobFence fence = 0x80000009u;
    // The writer takes the fence by reference and clears it, since a fence may be handed over only
    // once. For the same reason the row for this command declares its own fence inside the lambda,
    // so each side starts with a valid one.
    writer.PutGeometryJobFence(fence);
    EXPECT_TRUE(IsGeometryJobFenceNone(fence));
    const size_t size = stream.GetCurrentSize();
    // The fence is now none, so this must add no bytes, not even an id.
    writer.PutGeometryJobFence(fence);
    EXPECT_EQ(size, stream.GetCurrentSize());
}

TEST_F(GfxCommandStreamTest, AFullRingOfUnpublishedStateReachesAWaitingReader)
{
    // State commands are not published one by one; more of them than the
    // ring holds must still flow: the writer publishes before it waits for
    // room, or both sides would wait for each other.
    TraceDevice device;
    ThreadedStreamBuffer ring(ThreadedStreamBuffer::kModeThreaded, 4096, kMemGfxThread);
    ring.SetSpinCount(10);
    GfxCommandWriter writer(ring);
    std::thread worker([&] {
        device.AcquireThreadOwnership();
        GfxStreamReader in(ring);
        GfxCommandPlayer player(device);
        player.PlayUntilEnd(in);
    });
    const int kCount = 500;  // 500 x 68 bytes: eight times the ring
    // Each command is an id and a matrix, 4 + 64 = 68 bytes, so 500 of them make 34000 bytes
    // against a ring of 4096. Nothing in the loop publishes explicitly.
    for (int i = 0; i < kCount; ++i)
        writer.SetWorldMatrix(Mat(float(i)));
    writer.Quit();
    worker.join();
    device.AcquireThreadOwnership();
    // The two extra entries are the worker's acquisition at index 0 and this thread's at the end.
    // The matrices stand at 1 to 500, so index 500 must hold the last one written, Mat(499).
    ASSERT_EQ(size_t(kCount) + 2, device.trace.size());
    EXPECT_EQ("SetWorldMatrix(" + Text(device, Mat(float(kCount - 1))) + ")", device.trace[kCount]);
}
} // namespace GfxCommandStreamTestsFile
