// The memory profiler's script side: what the engine asks script code when
// it takes a memory snapshot. PrepareMetadata turns what the createMetaData
// callback fills into the snapshot's metadata record; FinalizeSnapshot and
// SaveScreenshotToDisk tell the one-shot callbacks that the snapshot, and
// the screenshot taken with it, are done.
//
// Metadata record (integers 32-bit little-endian, text UTF-16 code units
// without terminator): content length n, content, platform length m,
// platform, a zero; 12 + 2 (n + m) bytes. No createMetaData: an empty
// record.
//
// Ownership of the screenshot's pixels: the engine's. The capture handed to
// the callback views them (allocator None: Dispose frees nothing) for the
// duration of the callback only; afterwards every copy of the capture's
// array refuses access with System.ObjectDisposedException. A receiver that
// wants the pixels later copies them during the callback.
//
// Threads: the engine calls these on the main thread; the static callback
// fields are plain fields (setting one while the engine calls is not
// supported). A callback's exception propagates to the engine's call, the
// one-shot callback already cleared.
#pragma once

#include "ScriptAPI/CoreModule/NativeContainers.h"

#include <cstring>

namespace ZeltoEngine
{
// What createMetaData fills; both texts start null.
struct MetaData
{
    static constexpr const char* kScriptName = "ZeltoEngine.Profiling.Memory.Experimental.MetaData";
    PelmarObject header;
    PelmarString* content;
    PelmarString* platform;

    void Construct() {}
};

// A screenshot taken with a snapshot: its pixels (see the header comment
// on their lifetime), texture format and size. The default value has no
// pixels and zeros.
struct DebugScreenCapture
{
    static constexpr const char* kScriptName = "ZeltoEngine.Profiling.Memory.Experimental.DebugScreenCapture";
    static constexpr bool kValueType = true;
    NativeArray<uint8_t> rawImageDataReference;
    int32_t imageFormat;
    int32_t width;
    int32_t height;

    NativeArray<uint8_t> GetRawImageDataReference() { return rawImageDataReference; }
    void SetRawImageDataReference(NativeArray<uint8_t> value) { rawImageDataReference = value; }
    int32_t GetImageFormat() { return imageFormat; }
    void SetImageFormat(int32_t value) { imageFormat = value; }
    int32_t GetWidth() { return width; }
    void SetWidth(int32_t value) { width = value; }
    int32_t GetHeight() { return height; }
    void SetHeight(int32_t value) { height = value; }
};

// The screenshot callback (path, success, capture), a multicast callback
// nested in MemoryProfiler.
class ScreenshotCallback : public pelmar::detail::TypedDelegate<void, PelmarString*, bool, DebugScreenCapture>
{
    using Base = pelmar::detail::TypedDelegate<void, PelmarString*, bool, DebugScreenCapture>;

public:
    using Base::Base;
    static constexpr const char* kNestedName = "ScreenshotCallback";
    static PelmarClass* Class();
    static ScreenshotCallback Create(PelmarObject* target, PelmarMethod* method)
    {
        return ScreenshotCallback(Base::CreateOf(Class(), target, method).Get());
    }
    static ScreenshotCallback FromFunctionPointer(void (*function)(PelmarString*, bool, DebugScreenCapture))
    {
        return ScreenshotCallback(pelmar::DelegateFromFunctionPointer(Class(), reinterpret_cast<void*>(function)));
    }
};
} // namespace ZeltoEngine

template<>
struct pelmar::ScriptClassTraits<ZeltoEngine::ScreenshotCallback>
{
    static constexpr uint8_t kTypeCode = PELMAR_TYPE_CLASS;
    static PelmarClass* Class() { return ZeltoEngine::ScreenshotCallback::Class(); }
};

namespace ZeltoEngine
{
struct MemoryProfiler
{
    static constexpr const char* kScriptName = "ZeltoEngine.Profiling.Memory.Experimental.MemoryProfiler";
    PelmarObject header;
    struct Statics
    {
        pelmar::ActionRef<PelmarString*, bool> m_SnapshotFinished; // one-shot
        ScreenshotCallback m_SaveScreenshotToDisk;                  // one-shot
        pelmar::ActionRef<MetaData*> createMetaData;                // every snapshot
    };

    // The subscription points script code uses ("+=" and "-=").
    static void AddSnapshotFinished(pelmar::ActionRef<PelmarString*, bool> handler)
    {
        pelmar::EventAdd(nullptr, &Fields().m_SnapshotFinished, handler);
    }
    static void RemoveSnapshotFinished(pelmar::ActionRef<PelmarString*, bool> handler)
    {
        pelmar::EventRemove(nullptr, &Fields().m_SnapshotFinished, handler);
    }
    static void AddScreenshotFinished(ScreenshotCallback handler) { pelmar::EventAdd(nullptr, &Fields().m_SaveScreenshotToDisk, handler); }
    static void RemoveScreenshotFinished(ScreenshotCallback handler)
    {
        pelmar::EventRemove(nullptr, &Fields().m_SaveScreenshotToDisk, handler);
    }
    static void AddCreateMetaData(pelmar::ActionRef<MetaData*> handler) { pelmar::EventAdd(nullptr, &Fields().createMetaData, handler); }
    static void RemoveCreateMetaData(pelmar::ActionRef<MetaData*> handler)
    {
        pelmar::EventRemove(nullptr, &Fields().createMetaData, handler);
    }

    // The engine's entry points.
    static pelmar::ArrayRef<uint8_t> PrepareMetadata();
    static void FinalizeSnapshot(PelmarString* path, bool success);
    static void SaveScreenshotToDisk(PelmarString* path, bool success, IntPtr pixels, int32_t byteCount, int32_t format, int32_t width,
                                     int32_t height);

    // The record's writers: each answers the offset after what it wrote.
    static int32_t WriteIntToByteArray(pelmar::ArrayRef<uint8_t> array, int32_t offset, int32_t value);
    static int32_t WriteStringToByteArray(pelmar::ArrayRef<uint8_t> array, int32_t offset, PelmarString* text);

    static Statics& Fields() { return pelmar::Statics<MemoryProfiler>(); }
};

void RegisterMemoryProfiler(pelmar::Registration& registration);

inline PelmarClass* ScreenshotCallback::Class()
{
    PelmarClass* profiler = pelmar::RegisteredClass<MemoryProfiler>();
    void* iterator = nullptr;
    while (PelmarClass* nested = pelmar_class_get_nested_types(profiler, &iterator))
        if (std::strcmp(pelmar_class_get_name(nested), kNestedName) == 0)
            return nested;
    pelmar::Throw("TypeLoadException", "MemoryProfiler/ScreenshotCallback is not registered");
}
} // namespace ZeltoEngine
