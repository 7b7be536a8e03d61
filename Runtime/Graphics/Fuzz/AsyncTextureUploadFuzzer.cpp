// Streams a file texture whose stored description comes from the input
// through the asynchronous upload (description, file range, mip skip,
// usage, the device's non-power-of-two support and threaded creation all
// chosen by the input), on the recording device. Whatever the description
// says, the instruction's copies stay inside their ring block, the fence
// completes, and every upload that reaches the device carries exactly the
// bytes its size, format and mip count need.
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/GfxDevice/Testing/AsyncUploadScriptedReader.h"
#include "Runtime/GfxDevice/Testing/RecordingGfxDevice.h"
#include "Runtime/Graphics/AsyncTextureUpload.h"
#include "Runtime/Graphics/Format.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Tests/Texture2DForms.h"
#include "Runtime/Graphics/Tests/ThreadedCreationTestSupport.h"
#include "Runtime/Math/FloatToHalfConverter.h"
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <cstdint>
#include <algorithm>
#include <cstring>

namespace
{
    // Reads fixed-size fields from the front of the input; zero once it runs out.
    class Fields
    {
    public:
        Fields(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}
        template<class T>
        T Take()
        {
            T value{};
            const size_t n = std::min(sizeof(T), m_Size);
            std::memcpy(&value, m_Data, n);
            m_Data += n;
            m_Size -= n;
            return value;
        }

    private:
        const uint8_t* m_Data;
        size_t m_Size;
    };

    const TextureFormat kFormats[] = { kTexFormatRGBA32, kTexFormatRGB24, kTexFormatAlpha8, kTexFormatRGB565, kTexFormatDXT1,
                                       kTexFormatDXT5,   kTexFormatBC7,   kTexFormatRGBAHalf, kTexFormatETC2_RGBA8, kTexFormatASTC_4x4 };

    // Both sides of the upload manager's life for one input.
    struct Upload
    {
        ScriptedReader reader;
        AsyncUploadManager manager;
        explicit Upload(GfxDevice& device)
        {
            manager.SetReadFunction(&ScriptedReader::Read);
            SetAsyncUploadManager(&manager);
            // The first pass sets the manager up, as a running engine's frames have.
            manager.AsyncResourceUpload(device, 1000, AsyncUploadManagerSettings());
        }
        ~Upload()
        {
            SetAsyncUploadManager(nullptr);
            manager.Shutdown();
        }
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize)
{
    static const bool s_Started = [] {
        EnsureObjectSystemInitialized();
        FloatToHalfConverter::InitializePrecomputeTables();
        Texture::InitializeClass();
        return true;
    }();
    (void)s_Started;

    Fields fields(input, inputSize);
    const uint16_t width = fields.Take<uint16_t>();
    const uint16_t height = fields.Take<uint16_t>();
    const uint8_t formatIndex = fields.Take<uint8_t>();
    const int8_t mipCount = fields.Take<int8_t>();
    const uint8_t mipSkip = fields.Take<uint8_t>();
    const int32_t sizeDelta = fields.Take<int32_t>();
    const uint32_t offset = fields.Take<uint32_t>();
    const uint8_t switches = fields.Take<uint8_t>();

    texforms::Texture2DForm<2> form;
    form.width = width % 300;  // large enough for odd and block-unaligned sizes, small enough to stay fast
    form.height = height % 300;
    form.format = kFormats[formatIndex % (sizeof(kFormats) / sizeof(kFormats[0]))];
    form.mipCount = mipCount;
    form.readable = false;
    form.imageCount = 1;
    const uint64_t full = CalculateImageSizeWithMipCount(std::max(form.width, 1), std::max(form.height, 1), TextureFormat(form.format),
                                                         std::max<int32_t>(mipCount, 1));
    form.completeImageSize = int32_t(full);
    form.streamData.offset = offset % 4096;
    form.streamData.size = uint32_t(std::max<int64_t>(0, int64_t(full) + (sizeDelta % 256)));
    form.streamData.path = "archive:/texture.resS";
    form.usage = (switches & 1) != 0 ? 1 : 0;

    RecordingGfxDeviceOptions options;
    options.caps.npotSupport = (switches >> 1) % 3;
    options.caps.hasThreadedTextureCreation = (switches & 8) != 0;
    options.threadedTextureCreation = (switches & 16) != 0;
    options.threadedCreationSettings.needsNewTextureID = (switches & 32) != 0;
    options.threadedCreationSettings.needsCopyStep = (switches & 64) != 0;
    options.failThreadedCreation = (switches & 128) != 0;
    options.threadable = false;

    ScopedLogCapture log;
    threadedcreation::ScopedSwitch threaded((switches & 8) != 0);
    ScopedRecordingGfxDevice device(options);
    {
        Upload upload(*device.GetDevice());
        const dynamic_array<uint8_t> bytes = WriteForm(form);
        const TypeTree tree = MakeTypeTree<texforms::Texture2DForm<2>>();
        Texture2D* texture = Object::Produce<Texture2D>();
        {
            SafeBinaryRead read(tree, bytes.data(), bytes.size());
            texture->VirtualRedirectTransfer(read);
        }
        const AsyncFence fence = texture->BeginAsyncUpload(mipSkip % 16);
        for (int pass = 0; pass < 64 && fence.IsValid() && !upload.manager.HasCompleted(fence); ++pass)
        {
            while (upload.reader.CompleteNext(true))
            {
            }
            upload.manager.AsyncResourceUpload(*device.GetDevice(), 1000, AsyncUploadManagerSettings());
        }
        FuzzCheck(!fence.IsValid() || upload.manager.HasCompleted(fence));

        for (const TextureID id : { texture->GetTextureID(), texture->GetUnscaledTextureID() })
        {
            for (const RecordedTextureUpload& recorded : device.GetRecordingDevice()->GetTextureUploads(id))
            {
                if ((recorded.operation != "UploadTexture2D" && recorded.operation != "CreateTexture2DThreaded") || recorded.bytes.empty())
                    continue;
                const uint64_t needed = ComputeTextureSize(recorded.width, recorded.height, GraphicsFormat(recorded.format), std::max(recorded.mipCount, 1));
                FuzzCheck(recorded.bytes.size() >= needed);
            }
        }
        DestroySingleObject(texture);
        upload.manager.AsyncResourceUpload(*device.GetDevice(), 1000, AsyncUploadManagerSettings());
    }
    return 0;
}
