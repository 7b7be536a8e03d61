// The layered texture kinds together: cubemap arrays (limits, upload, mips),
// script creation of every kind, level-0 extraction, files of older versions
// and files written in the other byte order.
#include "Runtime/Graphics/Tests/TextureTestSupport.h"

#include "Runtime/BaseClasses/Tests/SerializedFormSupport.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/CubemapArrayTexture.h"
#include "Runtime/Graphics/Texture2DArray.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"

#include <algorithm>
#include <cstring>

// Its own namespace: test files share translation units in unity builds.
namespace LayeredTextureTestsFile
{

namespace
{
    // Assigning to the pointer builds the new device before the old one is destroyed. A test that
    // needs several devices in turn therefore resets the pointer between them, as
    // CubemapArrayCreationLimits does at the end of each pass.
    void StartLayeredDevice(std::unique_ptr<ScopedRecordingGfxDevice>& device, bool cubeArrays, int maxSlices = 2048)
    {
        RecordingGfxDeviceOptions options;
        options.caps.maxTextureSize = 8192;
        // Cubemap arrays are held to this limit in faces, not cubemaps: 2048 / 6 gives 341 whole
        // cubemaps.
        options.caps.maxTextureArraySlices = maxSlices;
        options.caps.hasCubeArrayTextures = cubeArrays;
        options.threadable = false;
        device = std::make_unique<ScopedRecordingGfxDevice>(options);
    }

    // Copies the bit pattern out with memcpy, so any four-byte type can be passed without breaking
    // the aliasing rules. The result stays an unsigned integer, because swapped bits need not be a
    // meaningful T. Swapped(1) is 0x01000000.
    template<class T>
    uint32_t Swapped(T value)
    {
        static_assert(sizeof(T) == 4, "four-byte fields only");
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        return __builtin_bswap32(bits);
    }

    // A volume or 2D-array file written field by field, as files of each
    // version hold it, optionally in the other byte order (every multi-byte
    // value written swapped; the name is empty so its length reads the same).
    template<bool Volume, int Version>
    struct LayeredForm
    {
        bool swap = false;
        // The meaning of format depends on Version: volumes up to version 2 and arrays of version
        // 1 hold a legacy format here, later versions a graphics format. A version 1 volume writes
        // mipMap and ignores mipCount.
        int32_t colorSpace = 0, format = 0, width = 0, height = 0, depth = 0, mipCount = 1;
        bool mipMap = false;
        std::vector<uint8_t> bytes;

        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            // The version is a template parameter because MakeTypeTree<Form>() in SafeRead is
            // given no instance: whatever shapes the tree has to come from the type itself.
            transfer.SetVersion(Version);
            core::string name;
            transfer.Transfer(name, "m_Name");
            Int(transfer, 4, "m_ForcedFallbackFormat");
            bool downscale = false;
            transfer.Transfer(downscale, "m_DownscaleFallback");
            transfer.Align();
            Int(transfer, colorSpace, "m_ColorSpace");
            Int(transfer, format, "m_Format");
            Int(transfer, width, "m_Width");
            Int(transfer, height, "m_Height");
            Int(transfer, depth, "m_Depth");
            // Version 1 of the volume has only a flag for its mips, so the reader has to work out
            // the level count from the dimensions.
            if constexpr (Volume && Version <= 1)
                transfer.Transfer(mipMap, "m_MipMap");
            else
                Int(transfer, mipCount, "m_MipCount");
            // Pads after the one-byte m_MipMap of version 1. After the four-byte m_MipCount there
            // is nothing to pad, and the array form writes no alignment here at all.
            if constexpr (Volume)
                transfer.Align();
            Int(transfer, int32_t(bytes.size()), "m_DataSize");
            Settings settings{swap};
            transfer.Transfer(settings, "m_TextureSettings");
            bool readable = true;
            transfer.Transfer(readable, "m_IsReadable");
            transfer.Align();
            int32_t count = int32_t(bytes.size());
            // Only the length stored in front of the pixels is swapped. TransferTypelessData gets
            // the native count, since that says how many bytes to take from memory. The pixels go
            // out as they are, so a test that sets swap must also supply bytes already in the
            // other order.
            uint32_t stored = swap ? Swapped(count) : uint32_t(count);
            transfer.TransferTypeless(reinterpret_cast<int32_t*>(&stored), "image data");
            transfer.TransferTypelessData(count, bytes.data());
            StreamingInfo stream;
            transfer.Transfer(stream, "m_StreamData");
        }
        // Takes the value by copy and transfers a local, so writing a swapped form leaves its
        // fields untouched and the same form can be written again.
        template<class TransferFunction>
        void Int(TransferFunction& transfer, int32_t value, const char* name)
        {
            // A width of 2 is stored as 0x02000000, which a reader that swaps turns back into 2.
            int32_t stored = swap ? int32_t(Swapped(value)) : value;
            transfer.Transfer(stored, name);
        }
        struct Settings
        {
            bool swap;
            template<class TransferFunction>
            void Transfer(TransferFunction& transfer)
            {
                transfer.SetVersion(2);
                int32_t filter = swap ? int32_t(Swapped(1)) : 1, aniso = swap ? int32_t(Swapped(1)) : 1;
                // Zero has the same bytes in either order, so the bias and the wrap modes need no
                // swapping. Giving one of them another value would mean swapping it like filter
                // and aniso.
                float bias = 0;
                int32_t wrap = 0;
                transfer.Transfer(filter, "m_FilterMode");
                transfer.Transfer(aniso, "m_Aniso");
                transfer.Transfer(bias, "m_MipBias");
                transfer.Transfer(wrap, "m_WrapU");
                transfer.Transfer(wrap, "m_WrapV");
                transfer.Transfer(wrap, "m_WrapW");
            }
            static const char* GetTypeString() { return "GLTextureSettings"; }
        };
        // The tree carries the name of the texture class, not of this form, so the stored data
        // presents itself as that class.
        static const char* GetTypeString() { return Volume ? "Texture3D" : "Texture2DArray"; }
    };

    // Reads a form back through its own type tree, so stored fields are matched by name and type
    // instead of by position. That is how fields an older version stored differently, such as
    // m_MipMap, reach the current class. The bytes and the tree are locals declared before the
    // reader, so both outlive it.
    template<class Form>
    void SafeRead(Texture& texture, Form& form)
    {
        const dynamic_array<uint8_t> bytes = WriteForm(form);
        TypeTree tree = MakeTypeTree<Form>();
        SafeBinaryRead reader(tree, bytes.data(), bytes.size());
        texture.VirtualRedirectTransfer(reader);
    }
}

// Runs each row on a fresh device. A refused row must log exactly one line and leave no image
// data, so a row that breaks more than one limit still gets a single message. An accepted row must
// log nothing.
TEST_F(TextureTest, CubemapArrayCreationLimits)
{
    struct Case
    {
        bool supported;
        int size, height, count;
        GraphicsFormat format;
        const char* message;  // null: created
    };
    // Messages are matched as substrings, so a row may give only part of the line. In the wrapping
    // row, 0x2AAAAAAB * 6 is 2^32 + 2, which would look like 2 slices in 32 bits. In the 2GB row
    // one face is 8192 * 8192 * 16 bytes, or 1 GiB, so twelve faces take 12 GiB, which is 0 when
    // cut to 32 bits.
    const Case cases[] = {
        { false, 4, 4, 1, kFormatRGBA8_UNorm, "TextureCubeArray is not supported on this platform/GPU" },
        { true, 4, 4, 1, kFormatNone, "Invalid texture format (0) for TextureCubeArray" },
        { true, 4, 4, 1, GraphicsFormat(151), "Invalid texture format (151) for TextureCubeArray" },
        { true, 0, 4, 1, kFormatRGBA8_UNorm, "TextureCubeArray has out of range width (got 0 max supported 8192)" },
        { true, 8193, 4, 1, kFormatRGBA8_UNorm, "TextureCubeArray has out of range width (got 8193 max supported 8192)" },
        { true, 4, 9000, 1, kFormatRGBA8_UNorm, "TextureCubeArray has out of range height (got 9000 max supported 8192)" },
        // 2048 slices: 341 cubemaps fit, 342 (2052 slices) do not.
        { true, 1, 1, 342, kFormatRGBA8_UNorm, "TextureCubeArray has out of range cubemap count (got 342 max supported 341)" },
        { true, 1, 1, 0, kFormatRGBA8_UNorm, "out of range cubemap count (got 0" },
        // Six times this count wraps a 32-bit int; refused, not wrapped under the limit.
        { true, 1, 1, 0x2AAAAAAB, kFormatRGBA8_UNorm, "out of range cubemap count" },
        { true, 8192, 8192, 2, kFormatRGBA32_SFloat, "TextureCubeArray is too large; only support up to 2GB sizes" },
        { true, 1, 1, 341, kFormatRGBA8_UNorm, nullptr },
        { true, 4, 4, 2, kFormatRGBA16_SFloat, nullptr },
    };
    for (const Case& c : cases)
    {
        StartLayeredDevice(m_Device, c.supported);
        CubemapArray* texture = Object::Produce<CubemapArray>();
        ScopedLogCapture log;
        EXPECT_EQ(c.message == nullptr, texture->InitTexture(c.size, c.height, c.count, c.format, 0, 1)) << c.count;
        if (c.message != nullptr)
        {
            EXPECT_TRUE(log.Contains(c.message)) << c.message;
            EXPECT_EQ(1u, log.GetLines().size());
            EXPECT_EQ(nullptr, texture->GetImageData());
        }
        else
        {
            EXPECT_EQ(0u, log.GetLines().size());
            // Layers are faces: 341 cubemaps give 2046 layers, just inside the 2048 slices.
            EXPECT_EQ(6 * c.count, texture->GetTextureLayerCount());
            // The count is widened before the multiplication so that the expected size is computed
            // in 64 bits.
            EXPECT_EQ(texture->GetFaceSize() * 6 * uint64_t(c.count), texture->GetDataSize());
        }
        // The texture is destroyed while its device still exists. Only then is the device dropped,
        // so that the next row starts without one.
        DestroySingleObject(texture);
        m_Device.reset();
    }
}

// Fills level 0 alone and lets UpdateImageData build the rest. Averaging a constant gives the same
// constant, so the lower levels of a face must repeat its own value, and a mip built from a
// neighbouring face would show.
TEST_F(TextureTest, CubemapArrayUploadsEveryFaceInOneCallAndRebuildsEachFacesMips)
{
    StartLayeredDevice(m_Device, true);
    CubemapArray* texture = Object::Produce<CubemapArray>();
    ASSERT_TRUE(texture->InitTexture(4, 4, 2, kFormatRGBA8_UNorm, 1, 0));
    EXPECT_EQ(3, texture->GetMipmapCount());
    EXPECT_EQ(4, texture->GetDataHeight());
    EXPECT_EQ(kTexDimCubeArray, texture->GetDimension());
    const uint64_t face = texture->GetFaceSize();
    // One face with its whole chain is 64 + 16 + 4 = 84 bytes. Faces follow each other at this
    // stride, each with its mips directly behind its level 0.
    EXPECT_EQ(uint64_t(4 * 4 * 4 + 2 * 2 * 4 + 4), face);
    // Level 0 of face i is all 10 * (i + 1): each face's chain is its own.
    for (int i = 0; i < 12; ++i)
        std::memset(texture->GetImageData() + i * face, 10 * (i + 1), 4 * 4 * 4);
    texture->UpdateImageData(true);
    const auto& uploads = Recorder().GetTextureUploads(texture->GetTextureID());
    ASSERT_EQ(1u, uploads.size());
    EXPECT_EQ("UploadTextureCubeArray", uploads[0].operation);
    // The upload's depth counts cubemaps, not faces, while its bytes cover all twelve faces: 12 *
    // 84 = 1008.
    EXPECT_EQ(2, uploads[0].depth);
    EXPECT_EQ(3, uploads[0].mipCount);
    ASSERT_EQ(size_t(face * 12), uploads[0].bytes.size());
    for (int i = 0; i < 12; ++i)
    {
        // Level 1 starts after the 64 bytes of level 0, and level 2 after another 16, at 80.
        EXPECT_EQ(10 * (i + 1), uploads[0].bytes[i * face + 64]) << "level 1 of face " << i;
        EXPECT_EQ(10 * (i + 1), uploads[0].bytes[i * face + 80]) << "level 2 of face " << i;
    }
    DestroySingleObject(texture);
}

// Checks both outcomes of Create: a texture that is already uploaded once without a further call,
// or null with one logged line.
TEST_F(TextureTest, ScriptCreationOfLayeredKindsUploadsOrLeavesNothing)
{
    StartLayeredDevice(m_Device, true);
    {
        ScopedLogCapture log;
        Texture3D* volume = Texture3DScripting::Create(4, 4, 4, 0, kFormatRGBA8_UNorm, 1);
        Texture2DArray* array = Texture2DArrayScripting::Create(4, 4, 3, 1, kFormatR8_UNorm, 0);
        CubemapArray* cubes = CubemapArrayScripting::Create(2, 1, 0, kFormatRGBA8_UNorm, 1);
        ASSERT_NE(nullptr, volume);
        ASSERT_NE(nullptr, array);
        ASSERT_NE(nullptr, cubes);
        EXPECT_EQ(0u, log.GetLines().size());
        // A volume of edge 4 has levels 4, 2 and 1; cubemaps of edge 2 have levels 2 and 1.
        EXPECT_EQ(3, volume->GetMipmapCount());
        EXPECT_EQ(2, cubes->GetMipmapCount());
        // The casts give the braced list one element type; three different pointer types would not
        // deduce to a common one.
        for (Texture* texture : {static_cast<Texture*>(volume), static_cast<Texture*>(array), static_cast<Texture*>(cubes)})
        {
            EXPECT_TRUE(texture->IsUploadedToDevice());
            EXPECT_EQ(1u, Recorder().GetTextureUploads(texture->GetTextureID()).size());
            DestroySingleObject(texture);
        }
    }
    // A new capture, opened after the one above has closed, so only the refusals are counted. The
    // volume is refused for its DXT5 format, the array for having no slices, and the cubemaps
    // because 400 * 6 = 2400 faces exceed 2048.
    ScopedLogCapture log;
    EXPECT_EQ(nullptr, Texture3DScripting::Create(4, 4, 4, 1, kFormatRGBA_DXT5_UNorm, 0));
    EXPECT_EQ(nullptr, Texture2DArrayScripting::Create(4, 4, 0, 1, kFormatR8_UNorm, 0));
    EXPECT_EQ(nullptr, CubemapArrayScripting::Create(2, 400, 1, kFormatR8_UNorm, 0));
    EXPECT_EQ(3u, log.GetLines().size());
}

// Nothing here calls UpdateImageData, so extraction has to work from the image data in memory. The
// filler values differ from the expected ones, so a copy from a wrong face, slice or level is
// noticed.
TEST_F(TextureTest, ExtractImageGivesLevelZeroOfTheFirstLayer)
{
    StartLayeredDevice(m_Device, true);
    CubemapArray* cubes = Object::Produce<CubemapArray>();
    ASSERT_TRUE(cubes->InitTexture(2, 2, 2, kFormatRGBA8_UNorm, 1, 0));
    // Face 0 of cubemap 0 is 1, 2, 3, ...; every later face 0xEE.
    std::memset(cubes->GetImageData(), 0xEE, size_t(cubes->GetDataSize()));
    // Sixteen bytes are exactly level 0 of a 2x2 RGBA8 face. Its level 1 right behind them stays
    // 0xEE.
    for (int i = 0; i < 16; ++i)
        cubes->GetImageData()[i] = uint8_t(i + 1);
    Texture3D* volume = Object::Produce<Texture3D>();
    ASSERT_TRUE(volume->InitTexture(2, 2, 2, kFormatR8_UNorm, 0, 1));
    // The first four bytes are slice 0 and the last four slice 1; only slice 0 may come out.
    const uint8_t slices[8] = {9, 8, 7, 6, 1, 1, 1, 1};
    std::memcpy(volume->GetImageData(), slices, 8);

    uint8_t rgba[16] = {};
    // The third argument is the row size in bytes: two pixels of four bytes here, two of one byte
    // for the R8 view.
    ImageReference rgbaView(2, 2, 8, kFormatRGBA8_UNorm, rgba);
    EXPECT_TRUE(cubes->ExtractImageImpl(rgbaView, kImageBlitCopy));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(i + 1, rgba[i]);
    uint8_t r8[4] = {};
    ImageReference r8View(2, 2, 2, kFormatR8_UNorm, r8);
    EXPECT_TRUE(volume->ExtractImageImpl(r8View, kImageBlitCopy));
    EXPECT_EQ(0, std::memcmp(slices, r8, 4));

    // Produced but never initialised, so there is no level 0 to copy and extraction must report
    // failure.
    Texture2DArray* empty = Object::Produce<Texture2DArray>();
    EXPECT_FALSE(empty->ExtractImageImpl(r8View, kImageBlitCopy));
    for (Texture* texture : {static_cast<Texture*>(cubes), static_cast<Texture*>(volume), static_cast<Texture*>(empty)})
        DestroySingleObject(texture);
}

TEST_F(TextureTest, VersionOneVolumeMipFlagGivesTheFullChainOrOneLevel)
{
    StartDevice();
    for (bool mipMap : {true, false})
    {
        LayeredForm<true, 1> form;
        form.format = 4;  // legacy RGBA32: older files store the legacy format
        form.width = form.height = form.depth = 4;
        form.mipMap = mipMap;
        const int mips = mipMap ? 3 : 1;
        // The data is sized for the chain the flag stands for. Without mips that is 4 * 4 * 4 * 4
        // = 256 bytes. The check of the last byte further down then shows that the data was read
        // to its end.
        form.bytes.assign(size_t(ComputeTextureSize(4, 4, 4, kFormatRGBA8_UNorm, mips)), 0x5A);
        Texture3D* texture = Object::Produce<Texture3D>();
        ScopedLogCapture log;
        SafeRead(*texture, form);
        EXPECT_EQ(0u, log.GetLines().size()) << (log.GetLines().empty() ? "" : log.GetLines()[0]);
        EXPECT_EQ(mips, texture->GetMipmapCount());
        EXPECT_EQ(kFormatRGBA8_UNorm, texture->GetFormat());
        ASSERT_NE(nullptr, texture->GetImageData());
        EXPECT_EQ(0x5A, texture->GetImageData()[form.bytes.size() - 1]);
        DestroySingleObject(texture);
    }
}

// Volumes up to version 2 and arrays of version 1 store legacy formats. The mapping depends on the
// project's colour space as well as the stored one, so both are varied together.
TEST_F(TextureTest, OlderLayeredFilesStoreLegacyFormatsMappedToTheProjectsTwin)
{
    StartDevice();
    struct Case
    {
        ColorSpace project;
        int32_t colorSpace;
        GraphicsFormat expected;
    };
    // Legacy 4 is RGBA32: its sRGB form only in a linear project for a
    // texture stored as sRGB.
    const Case cases[] = {
        { kGammaColorSpace, 1, kFormatRGBA8_UNorm },
        { kLinearColorSpace, 1, kFormatRGBA8_SRGB },
        { kLinearColorSpace, 0, kFormatRGBA8_UNorm },
    };
    for (const Case& c : cases)
    {
        // This is global state read during loading, so it must be set before SafeRead.
        Texture::SetActiveColorSpace(c.project);
        LayeredForm<true, 2> volumeForm;
        volumeForm.colorSpace = c.colorSpace;
        volumeForm.format = 4;
        volumeForm.width = volumeForm.height = volumeForm.depth = 2;
        // 2 * 2 * 2 pixels of four bytes make 32. The array below has three slices of 16 bytes, 48
        // in all.
        volumeForm.bytes.assign(32, 1);
        Texture3D* volume = Object::Produce<Texture3D>();
        SafeRead(*volume, volumeForm);
        EXPECT_EQ(c.expected, volume->GetFormat());
        EXPECT_EQ(32u, volume->GetDataSize());

        LayeredForm<false, 1> arrayForm;
        arrayForm.colorSpace = c.colorSpace;
        arrayForm.format = 4;
        arrayForm.width = arrayForm.height = 2;
        arrayForm.depth = 3;
        arrayForm.bytes.assign(48, 2);
        Texture2DArray* array = Object::Produce<Texture2DArray>();
        SafeRead(*array, arrayForm);
        EXPECT_EQ(c.expected, array->GetFormat());
        EXPECT_EQ(16u, array->GetSliceSize());
        DestroySingleObject(volume);
        DestroySingleObject(array);
    }
    // Puts the shared colour space back so that later tests do not inherit the linear one. The
    // loop uses EXPECT and not ASSERT, so a failed check still gets here.
    Texture::SetActiveColorSpace(kGammaColorSpace);
    // Legacy 1 (alpha 8) means graphics format 54 in every project; read as
    // a graphics format it would be 1 (R8 sRGB).
    LayeredForm<false, 1> alphaForm;
    alphaForm.format = 1;
    alphaForm.width = alphaForm.height = 2;
    alphaForm.depth = 2;
    alphaForm.bytes.assign(8, 9);
    Texture2DArray* alphaArray = Object::Produce<Texture2DArray>();
    SafeRead(*alphaArray, alphaForm);
    EXPECT_EQ(kFormatAlpha8_UNorm, alphaArray->GetFormat());
    EXPECT_EQ(8u, alphaArray->GetDataSize());
    DestroySingleObject(alphaArray);
    // The current version stores the graphics format itself (8 is RGBA8 UNorm, not a legacy value).
    LayeredForm<true, 3> current;
    current.format = int32_t(kFormatR16_SFloat);
    current.width = current.height = current.depth = 2;
    // Two bytes for each of the eight pixels.
    current.bytes.assign(16, 3);
    Texture3D* volume = Object::Produce<Texture3D>();
    SafeRead(*volume, current);
    EXPECT_EQ(kFormatR16_SFloat, volume->GetFormat());
    DestroySingleObject(volume);
}

// The same pixels are prepared in both byte orders. The swapped ones go into the file, and the
// loaded texture must hold the native ones, which needs the reader to swap the image data by the
// element size of its format and not only the header fields.
TEST_F(TextureTest, LayeredFilesOfTheOtherByteOrderReadTheSameValues)
{
    StartDevice();
    struct Case
    {
        GraphicsFormat format;
        // This is the unit that gets swapped, not the pixel: RGBA16 is four separate two-byte
        // values, whereas RGB10A2 is packed into a single four-byte one.
        int element;  // bytes of one stored value
    };
    const Case cases[] = {
        { kFormatRGBA16_SFloat, 2 },
        { kFormatR32_SFloat, 4 },
        { kFormatRGBA8_UNorm, 1 },
        { kFormatRGB10A2_UNorm, 4 },
    };
    for (const Case& c : cases)
    {
        const uint64_t size = ComputeTextureSize(2, 2, 2, c.format, 1);
        std::vector<uint8_t> native(static_cast<size_t>(size));
        // The step 13 is odd, so values repeat only after 256 bytes. The largest case has 64, so
        // every byte is distinct and a swap of the wrong width cannot go unnoticed.
        for (size_t i = 0; i < native.size(); ++i)
            native[i] = uint8_t(i * 13 + 5);
        std::vector<uint8_t> other = native;
        // With two-byte elements 5, 18, 31, 44 becomes 18, 5, 44, 31. With one-byte elements
        // nothing changes.
        for (size_t at = 0; at + size_t(c.element) <= other.size(); at += size_t(c.element))
            std::reverse(other.begin() + long(at), other.begin() + long(at) + c.element);

        LayeredForm<true, 3> volumeForm;
        volumeForm.swap = true;
        volumeForm.format = int32_t(c.format);
        volumeForm.width = volumeForm.height = volumeForm.depth = 2;
        volumeForm.bytes = other;
        LayeredForm<false, 2> arrayForm;
        arrayForm.swap = true;
        arrayForm.format = int32_t(c.format);
        arrayForm.width = arrayForm.height = arrayForm.depth = 2;
        arrayForm.bytes = other;

        Texture3D* volume = Object::Produce<Texture3D>();
        Texture2DArray* array = Object::Produce<Texture2DArray>();
        ScopedLogCapture log;
        {
            const dynamic_array<uint8_t> bytes = WriteForm(volumeForm);
            // This reader is given no type tree, so it takes the fields in sequence. The forms
            // must therefore match the order, sizes and alignment of what the classes themselves
            // transfer in these versions.
            StreamedBinaryRead reader(bytes.data(), bytes.size(), TransferInstructionFlags(kTransferSwapEndianess));
            volume->VirtualRedirectTransfer(reader);
        }
        {
            const dynamic_array<uint8_t> bytes = WriteForm(arrayForm);
            StreamedBinaryRead reader(bytes.data(), bytes.size(), TransferInstructionFlags(kTransferSwapEndianess));
            array->VirtualRedirectTransfer(reader);
        }
        EXPECT_EQ(0u, log.GetLines().size());
        for (LayeredTexture* texture : {static_cast<LayeredTexture*>(volume), static_cast<LayeredTexture*>(array)})
        {
            EXPECT_EQ(c.format, texture->GetFormat());
            // An ASSERT, because the memcmp below reads this many bytes from the texture.
            ASSERT_EQ(size, texture->GetDataSize()) << int(c.format);
            EXPECT_EQ(0, std::memcmp(native.data(), texture->GetImageData(), native.size())) << int(c.format);
        }
        DestroySingleObject(volume);
        DestroySingleObject(array);
    }
}
} // namespace LayeredTextureTestsFile
