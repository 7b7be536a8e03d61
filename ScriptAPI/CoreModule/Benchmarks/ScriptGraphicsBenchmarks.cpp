// The script graphics API's per-frame paths against their native peers:
//  - a 1,000-vertex mesh rewritten every frame by script code (positions,
//    texture coordinates, bounds; with and without normals) against the
//    same frame made with the native mesh calls, with the allocations of a
//    frame after the first counted: engine allocations at the engine's two
//    allocation entry points, script allocations at the script runtime's
//    object, array, box and string entry points (both interposed by this
//    executable, whose definitions win over the libraries');
//  - a camera image uploaded by script code (LoadRawTextureData + Apply,
//    and UploadRawTextureData into a texture no longer readable) and a
//    target read back by script code (ReadPixels into an existing
//    texture + GetRawTextureData into an existing array) at 640x480 and
//    1280x720 on the OpenGL ES device (Mesa, surfaceless EGL), against a
//    bare glTexSubImage2D and glReadPixels of the same bytes through the
//    device's function table (calls the compiler cannot inline).
#include "Platform/EAGL/EAGLContext.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/IncludesGLES.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/RenderTextureMap.h"
#include "Runtime/Graphics/Texture2D.h"
#include "ScriptAPI/CoreModule/Benchmarks/BootedScriptRuntime.h"
#include "cmake/EngineBenchmarkMain.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
// Both counters only grow and cover the whole process, so a benchmark loads them before its timed
// loop and reports the difference afterwards. Relaxed increments are enough, because nothing else
// is ordered by them.
std::atomic<uint64_t> g_EngineAllocations{0};
std::atomic<uint64_t> g_ScriptAllocations{0};

// Looks the name up in the libraries searched after this executable, which skips the interposer of
// the same name below; a plain call would come back to the interposer and recurse. The function
// must therefore be exported by a shared library under exactly this name.
template<class Function>
Function* Next(const char* name)
{
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}
} // namespace

// ---- counting interposers: the executable's definitions win ---------------------------------

void* malloc_internal(size_t size, size_t align, MemLabelId label, AllocateOptions options, const char* file, int line)
{
    using F = void*(size_t, size_t, MemLabelId, AllocateOptions, const char*, int);
    // A C++ function is exported under its mangled name, which encodes the parameter types. A
    // change to the signature needs a new string here as well as a new F. The static keeps the
    // lookup to the first call.
    static F* next = Next<F>("_Z15malloc_internalmm10MemLabelId15AllocateOptionsPKci");
    g_EngineAllocations.fetch_add(1, std::memory_order_relaxed);
    return next(size, align, label, options, file, line);
}

// One call counts as one allocation, whether or not the block has to move.
void* realloc_internal(void* ptr, size_t size, size_t align, MemLabelId label, AllocateOptions options, const char* file, int line)
{
    using F = void*(void*, size_t, size_t, MemLabelId, AllocateOptions, const char*, int);
    static F* next = Next<F>("_Z16realloc_internalPvmm10MemLabelId15AllocateOptionsPKci");
    g_EngineAllocations.fetch_add(1, std::memory_order_relaxed);
    return next(ptr, size, align, label, options, file, line);
}

// With C linkage the exported name is the plain one, so the definition overrides the library's and
// the lookup string needs no mangling. This holds for the three script entry points below too.
extern "C" PelmarObject* pelmar_object_new(PelmarClass* klass)
{
    using F = PelmarObject*(PelmarClass*);
    static F* next = Next<F>("pelmar_object_new");
    g_ScriptAllocations.fetch_add(1, std::memory_order_relaxed);
    return next(klass);
}

extern "C" PelmarArray* pelmar_array_new(PelmarClass* elementClass, uintptr_t length)
{
    using F = PelmarArray*(PelmarClass*, uintptr_t);
    static F* next = Next<F>("pelmar_array_new");
    g_ScriptAllocations.fetch_add(1, std::memory_order_relaxed);
    return next(elementClass, length);
}

extern "C" PelmarObject* pelmar_value_box(PelmarClass* klass, const void* value)
{
    using F = PelmarObject*(PelmarClass*, const void*);
    static F* next = Next<F>("pelmar_value_box");
    g_ScriptAllocations.fetch_add(1, std::memory_order_relaxed);
    return next(klass, value);
}

extern "C" PelmarString* pelmar_string_new_len(const char* utf8, uint32_t byteCount)
{
    using F = PelmarString*(const char*, uint32_t);
    static F* next = Next<F>("pelmar_string_new_len");
    g_ScriptAllocations.fetch_add(1, std::memory_order_relaxed);
    return next(utf8, byteCount);
}

namespace
{
using scriptbench::Booted;
using scriptbench::BootedScriptRuntime;

constexpr int32_t kVertices = 1000;
// Frames run by one script call, so the cost of entering script code is spread over ten of them.
// The native peer makes the same number per iteration, and both report frames as items, which
// keeps their rates comparable.
constexpr int32_t kFramesPerIteration = 10;
// Uploads or reads per timed iteration, in the script benchmarks and their raw peers alike. The
// upload benchmarks wait for the GPU once per iteration, so that wait is shared by four uploads on
// both sides.
constexpr int32_t kCallsPerIteration = 4;
// The peers' copy, through a pointer the compiler cannot inline.
void* (*volatile g_Copy)(void*, const void*, size_t) = &std::memcpy;

// ---- the mesh -------------------------------------------------------------------------------

void BM_MeshRewrite1000_Script(benchmark::State& state)
{
    const bool normals = state.range(0) != 0;
    ScriptingClassPtr klass = Booted().TestClass("MeshRewriter");
    bool ok = false;
    ScriptingObjectPtr rewriter = BootedScriptRuntime::Call(BootedScriptRuntime::Method(klass, "New", 1),
                                                            [](ScriptingArguments& a) { a.AddInt(kVertices); }, ok);
    // From here on native code holds just a raw pointer to the rewriter, which the handle keeps
    // alive for the collector until the end of the benchmark.
    const uint32_t handle = scripting_gchandle_new(rewriter, false);
    ScriptingMethodPtr run = BootedScriptRuntime::Method(klass, "Run", 3);
    // Runs count frames in a single script call. The rewriter is passed as the first of Run's
    // three arguments, and a raise in any batch marks the benchmark as failed.
    const auto frames = [&](int32_t count) {
        BootedScriptRuntime::Call(run, [&](ScriptingArguments& a) {
            a.AddObject(rewriter);
            a.AddInt(count);
            a.AddBoolean(normals);
        }, ok);
        if (!ok)
            state.SkipWithError("the script raised");
    };
    frames(1); // the first frame makes the mesh's storage and triangles
    // Taken after the first frame, so the storage made once is left out and the counters show what
    // a repeated frame costs.
    const uint64_t engineBefore = g_EngineAllocations.load();
    const uint64_t scriptBefore = g_ScriptAllocations.load();
    uint64_t frameCount = 0;
    for (auto _ : state)
    {
        frames(kFramesPerIteration);
        frameCount += kFramesPerIteration;
    }
    state.counters["engineAllocsPerFrame"] = double(g_EngineAllocations.load() - engineBefore) / double(frameCount);
    state.counters["scriptAllocsPerFrame"] = double(g_ScriptAllocations.load() - scriptBefore) / double(frameCount);
    state.SetItemsProcessed(int64_t(frameCount));
    // Finds the engine mesh behind the script field m_Mesh: the field's offset counts from the
    // start of the object, the wrapper is read there, and its cached pointer is the engine object.
    // This has to come before the handle is freed, while the rewriter is still held.
    if (Object* mesh = Scripting::GetCachedPtrFromScriptingWrapper(
            *reinterpret_cast<ScriptingObjectPtr*>(reinterpret_cast<char*>(rewriter) +
                                                   scripting_field_get_offset(scripting_class_get_field_from_name(klass, "m_Mesh")))))
        DestroySingleObject(mesh);
    scripting_gchandle_free(handle);
    // Collects this run's garbage now, so it is not left for a later benchmark to pay for.
    pelmar_gc_collect(0);
}
BENCHMARK(BM_MeshRewrite1000_Script)->Arg(0)->Arg(1)->ArgName("normals");

// The native peer of the script mesh benchmark: a grid 40 vertices wide whose height is a moving
// sine wave, rewritten each frame through direct mesh calls. Script allocations are not reported,
// as the loop runs no script code.
void BM_MeshRewrite1000_Native(benchmark::State& state)
{
    const bool normals = state.range(0) != 0;
    // Called for its effect alone; the returned runtime is not used here.
    Booted();
    Mesh* mesh = Object::Produce<Mesh>();
    mesh->Reset();
    std::vector<Vector3f> vertices(kVertices);
    std::vector<float> uv(2 * kVertices);
    std::vector<uint32_t> triangles;
    // With 1,000 vertices there are 25 rows of 40, so (1000 - 1) / 40 gives 24 rows of cells with
    // 39 cells each: 936 cells, 1,872 triangles, 5,616 indices.
    for (int32_t r = 0; r < (kVertices - 1) / 40; ++r)
        for (int32_t c = 0; c < 39; ++c)
        {
            const uint32_t v = uint32_t(r * 40 + c);
            // Two triangles per cell with the same winding; the first cell gives 0, 40, 1 and 1,
            // 40, 41. The last cell starts at 23 * 40 + 38 = 958 and reaches 999, so at 1,000
            // vertices every index is in range. A count that leaves the last row partly filled,
            // such as 990, would have its indices from 990 up replaced by 0.
            for (uint32_t index : {v, v + 40, v + 1, v + 1, v + 40, v + 41})
                triangles.push_back(index < uint32_t(kVertices) ? index : 0);
        }
    // Drives the wave's phase and also marks the first frame, the one that sets the triangles.
    int32_t frame = 0;
    const auto makeFrame = [&] {
        // The phase moves on every frame, so the positions really change and the bounds have to be
        // worked out from new data.
        const float phase = 0.05f * float(frame);
        for (int32_t i = 0; i < kVertices; ++i)
        {
            // The integer division gives the row: vertex 85 is at x 5, y 2, with texture
            // coordinates 0.125 and 0.05.
            const float x = float(i % 40), y = float(i / 40);
            vertices[size_t(i)] = Vector3f(x, y, std::sin(0.3f * x + phase));
            uv[size_t(2 * i)] = x / 40.0f;
            uv[size_t(2 * i + 1)] = y / 40.0f;
        }
        mesh->SetVertices(vertices.data(), uint32_t(kVertices));
        mesh->SetUv(0, uv.data(), 2, uint32_t(kVertices));
        // The triangles stay the same from frame to frame, so they are set once, after the
        // vertices they refer to.
        if (frame == 0)
        {
            mesh->SetSubMeshCount(1, false);
            mesh->SetIndices(triangles.data(), uint32_t(triangles.size()), 0, kPrimitiveTriangles);
        }
        // Comes after the new positions, from which the bounds are computed; the same goes for the
        // normals.
        mesh->RecalculateBounds();
        if (normals)
            mesh->RecalculateNormals();
        ++frame;
    };
    // The untimed first frame, like the script benchmark's, keeps the triangle setup and first
    // storage out of the time and the count.
    makeFrame();
    const uint64_t engineBefore = g_EngineAllocations.load();
    uint64_t frameCount = 0;
    for (auto _ : state)
    {
        for (int32_t i = 0; i < kFramesPerIteration; ++i)
            makeFrame();
        frameCount += kFramesPerIteration;
        // Uses the bounds, so the compiler cannot treat the work behind them as unneeded.
        benchmark::DoNotOptimize(mesh->GetLocalAABB());
    }
    state.counters["engineAllocsPerFrame"] = double(g_EngineAllocations.load() - engineBefore) / double(frameCount);
    state.SetItemsProcessed(int64_t(frameCount));
    DestroySingleObject(mesh);
}
BENCHMARK(BM_MeshRewrite1000_Native)->Arg(0)->Arg(1)->ArgName("normals");

// ---- textures on the OpenGL ES device -------------------------------------------------------------

GfxDevice* MakeDeviceOnCurrentContext(GfxDeviceRenderer renderer)
{
    // The device adopts whatever context is current on this thread, so SetUp makes its context
    // current before the device is created.
    return CreateGLESGfxDevice(renderer, GfxDeviceGLES::kUseCurrentContext);
}

// Shared by the texture benchmarks, filled by SetUp and released by TearDown. A null s_Device
// means there is no usable context: those benchmarks then skip with an error, while the mesh
// benchmarks do not look at it.
std::unique_ptr<eagl::Context> s_Context;
GfxDevice* s_Device = nullptr;

void SetUp()
{
    std::string error;
    s_Context = eagl::Context::Create(eagl::RenderingAPI::kOpenGLES3, nullptr, &error);
    // Failure is not reported here: the message is dropped and s_Device stays null, which each
    // texture benchmark checks first. A context that was created but could not be made current
    // stays in s_Context until TearDown.
    if (s_Context == nullptr || !eagl::Context::SetCurrent(s_Context.get(), &error))
        return;
    EnsureObjectSystemInitialized();
    Texture::InitializeClass();
    // The factory must be registered before InitializeGfxDevice, which makes the device through
    // it. The render buffer manager follows once the device exists.
    SetRealGfxDeviceFactory(kGfxRendererOpenGLES3x, &MakeDeviceOnCurrentContext);
    s_Device = InitializeGfxDevice();
    RenderBufferManager::InitRenderBufferManager();
}

void TearDown()
{
    // The device goes while its context is still current, since deleting GL objects needs one. The
    // backbuffer is made active first, so no render texture is the active target when the buffers
    // are cleaned up.
    if (s_Device != nullptr)
    {
        RenderTexture::SetBackbufferActive();
        RenderBufferManager::CleanupRenderBufferManager();
        DestroyGfxDevice();
        RenderTextureMap::Cleanup();
        s_Device = nullptr;
    }
    // Reached without a device too. The context is released from the thread before it is
    // destroyed.
    eagl::Context::SetCurrent(nullptr, nullptr);
    s_Context.reset();
}

// The cast relies on SetUp's factory, which makes a GLES device; s_Device must not be null. Calls
// made through this table bypass the device's cached state, so a caller that changes a binding has
// to put it back.
ApiGLES& Api()
{
    return static_cast<GfxDeviceGLES*>(s_Device)->GetApi();
}

std::vector<uint8_t> Pixels(int width, int height)
{
    // Widening the width first keeps the whole product in size_t. A 640x480 image takes 1,228,800
    // bytes and a 1280x720 one 3,686,400.
    std::vector<uint8_t> bytes(size_t(width) * height * 4);
    // i * 31 alone would repeat every 256 bytes; the shifted term moves the pattern on every
    // 1,024. Byte 1023 is 225 and byte 1024 is 1, where the product alone would give 0.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 31 + (i >> 10));
    return bytes;
}

// Makes a one-dimensional script byte array holding a copy of the bytes. The result is not rooted,
// so each caller takes a handle on it straight away.
ScriptingArrayPtr ByteArray(const std::vector<uint8_t>& bytes)
{
    ScriptingArrayPtr array = scripting_array_new(scripting_class_from_name(scripting_get_corlib(), "System", "Byte"), 1, bytes.size());
    std::memcpy(scripting_array_element_ptr(array, 0, 1), bytes.data(), bytes.size());
    return array;
}

// A script Texture2D (RGBA32, one level) of the size.
ScriptingObjectPtr NewScriptTexture(int width, int height, uint32_t& handle)
{
    bool ok = false;
    ScriptingObjectPtr texture = BootedScriptRuntime::Call(
        BootedScriptRuntime::Method(Booted().TestClass("GraphicsCalls"), "NewLegacyTexture", 4),
        [&](ScriptingArguments& a) {
            a.AddInt(width);
            a.AddInt(height);
            a.AddInt(4);
            a.AddBoolean(false);
        },
        ok);
    // The handle is made even when the script raised and null is returned. The caller owns it and
    // gives it back through DestroyScriptObject.
    handle = scripting_gchandle_new(texture, false);
    return ok ? texture : nullptr;
}

// Destroys the engine object behind the wrapper, then lets the wrapper go. The handle is freed
// after the lookup, because the wrapper must still be alive when its cached pointer is read.
void DestroyScriptObject(ScriptingObjectPtr wrapper, uint32_t handle)
{
    if (Object* object = Scripting::GetCachedPtrFromScriptingWrapper(wrapper))
    {
        object->MainThreadCleanup();
        DestroySingleObject(object);
    }
    scripting_gchandle_free(handle);
    pelmar_gc_collect(0);
}

void BM_Upload_ScriptLoadRawTextureDataApply(benchmark::State& state)
{
    if (s_Device == nullptr)
        return state.SkipWithError("no context");
    const int width = int(state.range(0)), height = int(state.range(1));
    uint32_t textureHandle = 0;
    ScriptingObjectPtr texture = NewScriptTexture(width, height, textureHandle);
    ScriptingArrayPtr bytes = ByteArray(Pixels(width, height));
    // The lambda below passes the raw array pointer on every call, so the handle has to last until
    // the final upload.
    const uint32_t bytesHandle = scripting_gchandle_new(reinterpret_cast<ScriptingObjectPtr>(bytes), false);
    ScriptingMethodPtr load = BootedScriptRuntime::Method(Booted().TestClass("GLESCalls"), "LoadAndApplyTimes", 3);
    bool ok = texture != nullptr;
    // The loop over times runs inside the script method, so a batch of four uploads enters script
    // code once.
    const auto uploads = [&](int32_t times) {
        BootedScriptRuntime::Call(load, [&](ScriptingArguments& a) {
            a.AddObject(texture);
            a.AddArray(bytes);
            a.AddInt(times);
        }, ok);
        // Waits for the GPU to finish, so the time covers the transfers and not just the queuing
        // of commands. The raw peer waits at the same point.
        Api().glFinish();
    };
    uploads(1); // the texture's storage is made private on its first load
    const uint64_t engineBefore = g_EngineAllocations.load();
    const uint64_t scriptBefore = g_ScriptAllocations.load();
    for (auto _ : state)
        uploads(kCallsPerIteration);
    if (!ok)
        state.SkipWithError("the script raised");
    // The lower bound of one iteration keeps the divisions below from dividing by zero when the
    // loop never ran.
    const double calls = double(std::max<int64_t>(1, state.iterations()) * kCallsPerIteration);
    state.counters["engineAllocsPerCall"] = double(g_EngineAllocations.load() - engineBefore) / calls;
    state.counters["scriptAllocsPerCall"] = double(g_ScriptAllocations.load() - scriptBefore) / calls;
    // Four uploads of four bytes per pixel: at 640x480 an iteration counts 4,915,200 bytes.
    state.SetBytesProcessed(int64_t(state.iterations()) * kCallsPerIteration * width * height * 4);
    scripting_gchandle_free(bytesHandle);
    DestroyScriptObject(texture, textureHandle);
}
BENCHMARK(BM_Upload_ScriptLoadRawTextureDataApply)->Args({640, 480})->Args({1280, 720});

// The camera-image upload of a texture only the GPU reads: made no longer
// readable once (its CPU copy dropped), then each frame's bytes sent
// straight to the GPU by script code (UploadRawTextureData).
void BM_Upload_ScriptUploadRawTextureDataNoCpuCopy(benchmark::State& state)
{
    if (s_Device == nullptr)
        return state.SkipWithError("no context");
    const int width = int(state.range(0)), height = int(state.range(1));
    uint32_t textureHandle = 0;
    ScriptingObjectPtr texture = NewScriptTexture(width, height, textureHandle);
    ScriptingArrayPtr bytes = ByteArray(Pixels(width, height));
    const uint32_t bytesHandle = scripting_gchandle_new(reinterpret_cast<ScriptingObjectPtr>(bytes), false);
    bool ok = texture != nullptr;
    // The first frame through the CPU copy, which Apply(false, true) drops.
    BootedScriptRuntime::Call(BootedScriptRuntime::Method(Booted().TestClass("GLESCalls"), "LoadAndApply", 2), [&](ScriptingArguments& a) {
        a.AddObject(texture);
        a.AddArray(bytes);
    }, ok);
    BootedScriptRuntime::Call(BootedScriptRuntime::Method(Booted().TestClass("GLESCalls"), "MakeNoLongerReadable", 1),
                              [&](ScriptingArguments& a) { a.AddObject(texture); }, ok);
    // Fetched once, outside the timed loop, so the lookup by name is not measured.
    ScriptingMethodPtr upload = BootedScriptRuntime::Method(Booted().TestClass("GLESCalls"), "UploadDirectTimes", 3);
    const auto uploads = [&](int32_t times) {
        BootedScriptRuntime::Call(upload, [&](ScriptingArguments& a) {
            a.AddObject(texture);
            a.AddArray(bytes);
            a.AddInt(times);
        }, ok);
        Api().glFinish();
    };
    // One untimed direct upload, so that any work done just the first time stays out of the time
    // and the counts.
    uploads(1);
    const uint64_t engineBefore = g_EngineAllocations.load();
    const uint64_t scriptBefore = g_ScriptAllocations.load();
    for (auto _ : state)
        uploads(kCallsPerIteration);
    if (!ok)
        state.SkipWithError("the script raised");
    const double calls = double(std::max<int64_t>(1, state.iterations()) * kCallsPerIteration);
    state.counters["engineAllocsPerCall"] = double(g_EngineAllocations.load() - engineBefore) / calls;
    state.counters["scriptAllocsPerCall"] = double(g_ScriptAllocations.load() - scriptBefore) / calls;
    state.SetBytesProcessed(int64_t(state.iterations()) * kCallsPerIteration * width * height * 4);
    scripting_gchandle_free(bytesHandle);
    DestroyScriptObject(texture, textureHandle);
}
BENCHMARK(BM_Upload_ScriptUploadRawTextureDataNoCpuCopy)->Args({640, 480})->Args({1280, 720});

// The lower bound for the two script uploads: the same bytes sent to a texture of its own through
// the device's function table, with or without the extra copy.
void BM_Upload_RawTexSubImage2D(benchmark::State& state)
{
    if (s_Device == nullptr)
        return state.SkipWithError("no context");
    const int width = int(state.range(0)), height = int(state.range(1));
    const std::vector<uint8_t> bytes = Pixels(width, height);
    ApiGLES& api = Api();
    // The device caches its bindings: the one it made is put back after.
    GLint previous = 0;
    api.glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    GLuint name = 0;
    api.glGenTextures(1, &name);
    api.glBindTexture(GL_TEXTURE_2D, name);
    // Allocates the storage without data, outside the timing; the loop then replaces the contents
    // and never reallocates.
    api.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // With the copy: the bytes first copied into storage of the texture's
    // own, as LoadRawTextureData must (its caller may reuse them), then
    // uploaded from there.
    const bool withCopy = state.range(2) != 0;
    // Allocated whether or not the copy is on, so the timed loop itself allocates nothing.
    std::vector<uint8_t> own(bytes.size());
    for (auto _ : state)
    {
        for (int32_t i = 0; i < kCallsPerIteration; ++i)
        {
            const uint8_t* from = bytes.data();
            if (withCopy)
            {
                g_Copy(own.data(), bytes.data(), bytes.size());
                from = own.data();
            }
            api.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, from);
        }
        api.glFinish();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kCallsPerIteration * width * height * 4);
    // The old binding comes back before the delete: GL resets the binding to 0 when a bound
    // texture is deleted, which would leave the device's cached binding out of step.
    api.glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    api.glDeleteTextures(1, &name);
}
// The last argument turns the copy on, so each size is measured both as a bare upload and as a
// copy plus an upload.
BENCHMARK(BM_Upload_RawTexSubImage2D)->Args({640, 480, 0})->Args({1280, 720, 0})->Args({640, 480, 1})->Args({1280, 720, 1})->ArgNames({"w", "h", "copy"});

// A render target of the size, active and cleared.
RenderTexture* ActiveTarget(int width, int height)
{
    RenderTextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.colorFormat = kFormatRGBA8_UNorm;
    RenderTexture* target = Object::Produce<RenderTexture>();
    target->Reset();
    target->SetRenderTextureDesc(desc);
    target->AwakeFromLoad(AwakeFromLoadMode(4));
    // A target that could not be created or activated is still returned, merely not cleared, so
    // the caller can destroy it the same way in every case.
    if (!target->Create() || !RenderTexture::SetActive(target))
        return target;
    // Gives the target defined contents and binds its framebuffer for drawing;
    // BM_ReadBack_RawReadPixels depends on that binding to find the framebuffer.
    s_Device->Clear(kGfxClearColor, ColorRGBAf(0.2f, 0.4f, 0.6f, 1.0f), 1.0f, 0);
    return target;
}

void BM_ReadBack_ScriptReadPixelsGetRawTextureData(benchmark::State& state)
{
    if (s_Device == nullptr)
        return state.SkipWithError("no context");
    const int width = int(state.range(0)), height = int(state.range(1));
    RenderTexture* target = ActiveTarget(width, height);
    uint32_t textureHandle = 0;
    ScriptingObjectPtr texture = NewScriptTexture(width, height, textureHandle);
    // Sized for the whole image up front, so each read fills the same array instead of needing a
    // new one.
    ScriptingArrayPtr bytes = ByteArray(std::vector<uint8_t>(size_t(width) * height * 4));
    const uint32_t bytesHandle = scripting_gchandle_new(reinterpret_cast<ScriptingObjectPtr>(bytes), false);
    ScriptingMethodPtr read = BootedScriptRuntime::Method(Booted().TestClass("GLESCalls"), "ReadBackTimes", 5);
    bool ok = texture != nullptr;
    // There is no glFinish here, unlike in the uploads: the pixels have to reach the CPU before a
    // read can return, so the wait is already in the time.
    const auto reads = [&](int32_t times) {
        BootedScriptRuntime::Call(read, [&](ScriptingArguments& a) {
            a.AddObject(texture);
            a.AddInt(width);
            a.AddInt(height);
            a.AddArray(bytes);
            a.AddInt(times);
        }, ok);
    };
    reads(1); // the texture's storage is made private on its first write
    const uint64_t engineBefore = g_EngineAllocations.load();
    const uint64_t scriptBefore = g_ScriptAllocations.load();
    for (auto _ : state)
        reads(kCallsPerIteration);
    if (!ok)
        state.SkipWithError("the script raised");
    const double calls = double(std::max<int64_t>(1, state.iterations()) * kCallsPerIteration);
    state.counters["engineAllocsPerCall"] = double(g_EngineAllocations.load() - engineBefore) / calls;
    state.counters["scriptAllocsPerCall"] = double(g_ScriptAllocations.load() - scriptBefore) / calls;
    state.SetBytesProcessed(int64_t(state.iterations()) * kCallsPerIteration * width * height * 4);
    scripting_gchandle_free(bytesHandle);
    DestroyScriptObject(texture, textureHandle);
    // The target must stop being the active one before it is destroyed. The same order is used in
    // the raw peer.
    RenderTexture::SetBackbufferActive();
    target->MainThreadCleanup();
    DestroySingleObject(target);
}
BENCHMARK(BM_ReadBack_ScriptReadPixelsGetRawTextureData)->Args({640, 480})->Args({1280, 720});

void BM_ReadBack_RawReadPixels(benchmark::State& state)
{
    if (s_Device == nullptr)
        return state.SkipWithError("no context");
    const int width = int(state.range(0)), height = int(state.range(1));
    RenderTexture* target = ActiveTarget(width, height);
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    ApiGLES& api = Api();
    // The target's framebuffer, bound for drawing by its clear, read from.
    GLint framebuffer = 0, previousRead = 0;
    api.glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    api.glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    // Reads follow the read binding, which may differ from the draw binding. The previous one is
    // restored after the loop, so the device finds its state as it left it.
    api.glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(framebuffer));
    // With the copy: read into storage of the texture's own, then copied
    // out to the caller, as ReadPixels and GetRawTextureData must.
    const bool withCopy = state.range(2) != 0;
    std::vector<uint8_t> own(pixels.size());
    for (auto _ : state)
    {
        for (int32_t i = 0; i < kCallsPerIteration; ++i)
        {
            // Reading into client memory blocks until the bytes have arrived. A row of four-byte
            // pixels is always a multiple of GL's default pack alignment of 4, so no padding is
            // added and the buffer of width * height * 4 bytes is filled exactly.
            api.glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, withCopy ? own.data() : pixels.data());
            if (withCopy)
                g_Copy(pixels.data(), own.data(), own.size());
        }
        // Marks the buffer as used, so the copies into it cannot be dropped.
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kCallsPerIteration * width * height * 4);
    api.glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previousRead));
    RenderTexture::SetBackbufferActive();
    target->MainThreadCleanup();
    DestroySingleObject(target);
}
BENCHMARK(BM_ReadBack_RawReadPixels)->Args({640, 480, 0})->Args({1280, 720, 0})->Args({640, 480, 1})->Args({1280, 720, 1})->ArgNames({"w", "h", "copy"});
} // namespace

int main(int argc, char** argv)
{
    // The hooks carry the device's set-up and teardown to the shared runner, whose result becomes
    // the exit code.
    EngineBenchmarkHooks hooks;
    hooks.setUp = SetUp;
    hooks.tearDown = TearDown;
    return RunEngineBenchmarks(argc, argv, hooks);
}
