#include "ScriptAPI/CoreModule/MemoryProfiler.h"

#include "ScriptAPI/CoreModule/Assertions.h"

namespace ZeltoEngine
{
namespace
{
// Room for count bytes at offset, or System.IndexOutOfRangeException.
uint8_t* Room(pelmar::ArrayRef<uint8_t> array, int32_t offset, size_t count)
{
    const std::span<uint8_t> bytes = array.MutableElements();
    if (offset < 0 || static_cast<size_t>(offset) > bytes.size() || bytes.size() - static_cast<size_t>(offset) < count)
        pelmar::Throw("IndexOutOfRangeException", "Index was outside the bounds of the array.");
    return bytes.data() + offset;
}

PelmarClass* RegisterScreenshotCallback(PelmarImage* image, PelmarClass* profiler)
{
    PelmarClassDesc desc{};
    desc.nameSpace = "";
    desc.name = ScreenshotCallback::kNestedName;
    desc.parent = pelmar::CoreClass("System", "MulticastDelegate");
    desc.declaringType = profiler;
    desc.flags = PELMAR_TYPE_ATTR_NESTED_PUBLIC | PELMAR_TYPE_ATTR_SEALED | PELMAR_TYPE_ATTR_SERIALIZABLE;
    desc.instanceSize = sizeof(pelmar::PelmarDelegate);
    return pelmar_register_class(image, &desc);
}
} // namespace

int32_t MemoryProfiler::WriteIntToByteArray(pelmar::ArrayRef<uint8_t> array, int32_t offset, int32_t value)
{
    std::memcpy(Room(array, offset, sizeof(value)), &value, sizeof(value));
    return offset + static_cast<int32_t>(sizeof(value));
}

int32_t MemoryProfiler::WriteStringToByteArray(pelmar::ArrayRef<uint8_t> array, int32_t offset, PelmarString* text)
{
    const std::u16string_view units = pelmar::StringRef(text).View();
    if (units.empty())
        return offset;
    const size_t bytes = units.size() * sizeof(char16_t);
    std::memcpy(Room(array, offset, bytes), units.data(), bytes);
    return offset + static_cast<int32_t>(bytes);
}

pelmar::ArrayRef<uint8_t> MemoryProfiler::PrepareMetadata()
{
    const pelmar::ActionRef<MetaData*> fill = Fields().createMetaData;
    if (fill.IsNull())
        return pelmar::ArrayRef<uint8_t>::New(0);
    auto* data = reinterpret_cast<MetaData*>(pelmar_object_new(pelmar::RegisteredClass<MetaData>()));
    if (data == nullptr)
        pelmar::Throw("OutOfMemoryException", "Out of memory.");
    fill.Invoke(data);
    if (data->content == nullptr)
        pelmar::StoreReference(&data->header, &data->content, pelmar::NewString(""));
    if (data->platform == nullptr)
        pelmar::StoreReference(&data->header, &data->platform, pelmar::NewString(""));
    const int64_t size = 12 + 2 * (static_cast<int64_t>(data->content->length) + data->platform->length);
    auto record = pelmar::ArrayRef<uint8_t>::New(static_cast<size_t>(size));
    int32_t offset = WriteIntToByteArray(record, 0, data->content->length);
    offset = WriteStringToByteArray(record, offset, data->content);
    offset = WriteIntToByteArray(record, offset, data->platform->length);
    offset = WriteStringToByteArray(record, offset, data->platform);
    offset = WriteIntToByteArray(record, offset, 0);
    // Guards the writers: the record is exactly full.
    Assert::AreEqualInt(static_cast<int32_t>(record.Length()), offset);
    return record;
}

void MemoryProfiler::FinalizeSnapshot(PelmarString* path, bool success)
{
    Statics& fields = Fields();
    const pelmar::ActionRef<PelmarString*, bool> callback = fields.m_SnapshotFinished;
    if (callback.IsNull())
        return;
    // One-shot: cleared before it runs, so a raising callback is gone too.
    pelmar::StoreReference(nullptr, &fields.m_SnapshotFinished, nullptr);
    callback.Invoke(path, success);
}

void MemoryProfiler::SaveScreenshotToDisk(PelmarString* path, bool success, IntPtr pixels, int32_t byteCount, int32_t format,
                                          int32_t width, int32_t height)
{
    Statics& fields = Fields();
    const ScreenshotCallback callback = fields.m_SaveScreenshotToDisk;
    if (callback.IsNull())
        return;
    pelmar::StoreReference(nullptr, &fields.m_SaveScreenshotToDisk, nullptr);
    DebugScreenCapture capture{};
    NativeArrayLifetime* lent = nullptr;
    if (success)
    {
        capture.rawImageDataReference = NativeArrayUnsafeUtility::ConvertExistingDataToRevocableView<uint8_t>(pixels, byteCount, lent);
        capture.height = height;
        capture.width = width;
        capture.imageFormat = format;
    }
    // The engine keeps its pixels: whatever the callback kept of the view
    // stops working when it returns, by a normal return or an exception.
    struct Revoke
    {
        NativeArrayLifetime* lifetime;
        ~Revoke()
        {
            if (lifetime != nullptr)
                lifetime->Release();
        }
    } revoke{lent};
    callback.Invoke(path, success, capture);
}

void RegisterMemoryProfiler(pelmar::Registration& registration)
{
    constexpr uint32_t kStatic = PELMAR_METHOD_ATTR_PUBLIC | PELMAR_METHOD_ATTR_STATIC;
    constexpr uint32_t kPrivateStatic = PELMAR_METHOD_ATTR_PRIVATE | PELMAR_METHOD_ATTR_STATIC;
    registration.Class<MetaData>().Field(PELMAR_MEMBER(MetaData, content)).Field(PELMAR_MEMBER(MetaData, platform)).Constructor<&MetaData::Construct>();
    registration.Class<DebugScreenCapture>(PELMAR_TYPE_ATTR_PUBLIC)
        .Field(PELMAR_MEMBER(DebugScreenCapture, rawImageDataReference), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(DebugScreenCapture, imageFormat), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(DebugScreenCapture, width), PELMAR_FIELD_ATTR_PRIVATE)
        .Field(PELMAR_MEMBER(DebugScreenCapture, height), PELMAR_FIELD_ATTR_PRIVATE)
        .Property<&DebugScreenCapture::GetRawImageDataReference, &DebugScreenCapture::SetRawImageDataReference>("rawImageDataReference")
        .Property<&DebugScreenCapture::GetImageFormat, &DebugScreenCapture::SetImageFormat>("imageFormat")
        .Property<&DebugScreenCapture::GetWidth, &DebugScreenCapture::SetWidth>("width")
        .Property<&DebugScreenCapture::GetHeight, &DebugScreenCapture::SetHeight>("height");
    auto profiler = registration.Class<MemoryProfiler>(PELMAR_TYPE_ATTR_PUBLIC | PELMAR_TYPE_ATTR_SEALED);
    registration.Check(profiler.Get() != nullptr && RegisterScreenshotCallback(registration.Image(), profiler.Get()) != nullptr,
                       "MemoryProfiler/ScreenshotCallback", "the delegate type cannot be registered");
    const auto requiredByNativeCode = RequiredByNativeCodeUse(false, false);
    profiler.StaticField(PELMAR_STATIC_MEMBER(MemoryProfiler, m_SnapshotFinished), PELMAR_FIELD_ATTR_PRIVATE)
        .StaticField(PELMAR_STATIC_MEMBER(MemoryProfiler, m_SaveScreenshotToDisk), PELMAR_FIELD_ATTR_PRIVATE)
        .StaticField(PELMAR_STATIC_MEMBER(MemoryProfiler, createMetaData), PELMAR_FIELD_ATTR_PRIVATE)
        .Method<&MemoryProfiler::AddSnapshotFinished>("add_snapshotFinished", kStatic)
        .Method<&MemoryProfiler::RemoveSnapshotFinished>("remove_snapshotFinished", kStatic)
        .Method<&MemoryProfiler::AddScreenshotFinished>("add_screenshotFinished", kStatic)
        .Method<&MemoryProfiler::RemoveScreenshotFinished>("remove_screenshotFinished", kStatic)
        .Method<&MemoryProfiler::AddCreateMetaData>("add_createMetaData", kStatic)
        .Method<&MemoryProfiler::RemoveCreateMetaData>("remove_createMetaData", kStatic)
        .Method<&MemoryProfiler::PrepareMetadata>("PrepareMetadata", kPrivateStatic, {requiredByNativeCode})
        .Method<&MemoryProfiler::FinalizeSnapshot>("FinalizeSnapshot", kPrivateStatic, {requiredByNativeCode})
        .Method<&MemoryProfiler::SaveScreenshotToDisk>("SaveScreenshotToDisk", kPrivateStatic, {requiredByNativeCode})
        .Method<&MemoryProfiler::WriteIntToByteArray>("WriteIntToByteArray", kPrivateStatic)
        .Method<&MemoryProfiler::WriteStringToByteArray>("WriteStringToByteArray", kPrivateStatic);
}
} // namespace ZeltoEngine
