/*
 * Streams the fields of a Texture2D in a fixed order and builds a valid example, so that a test
 * can damage one field and hand the resulting bytes to the real reader. One Transfer template
 * serves both writing and reading, and the Version parameter picks the layout at compile time.
 * Fields are not checked against each other here, so a contradictory description reaches the
 * stream exactly as it was set.
 */
#pragma once
// Serialized forms of Texture2D written field by field, as files of each
// version hold them; for tests and the fuzz target's seeds.
#include "Runtime/Graphics/TextureSettings.h"
#include "Runtime/Serialize/StreamingInfo.h"

#include <cstdint>
#include <vector>

namespace texforms
{
    template<int Version>
    struct Texture2DForm
    {
        core::string name;
        int32_t forcedFallback = 4;
        bool downscaleFallback = false;
        int32_t width = 0, height = 0, completeImageSize = 0, format = 0, mipCount = 1;
        bool mipMap = false;  // version 1
        bool readable = true, ignoreLimit = false, streaming = false;
        int32_t priority = 0, imageCount = 0, dimension = 2;
        TextureSettings settings;
        int32_t usage = 0, colorSpace = 1;
        std::vector<uint8_t> bytes;
        StreamingInfo streamData;

        // The order of these calls is the byte layout, so moving one changes what a plain binary
        // stream holds. Version 1 has a one-byte mip flag at the place where version 2 has a
        // four-byte count.
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.SetVersion(Version);
            transfer.Transfer(name, "m_Name");
            transfer.Transfer(forcedFallback, "m_ForcedFallbackFormat");
            transfer.Transfer(downscaleFallback, "m_DownscaleFallback");
            transfer.Align();
            transfer.Transfer(width, "m_Width");
            transfer.Transfer(height, "m_Height");
            transfer.Transfer(completeImageSize, "m_CompleteImageSize");
            transfer.Transfer(format, "m_TextureFormat");
            if constexpr (Version <= 1)
                transfer.Transfer(mipMap, "m_MipMap");
            else
                transfer.Transfer(mipCount, "m_MipCount");
            transfer.Transfer(readable, "m_IsReadable");
            transfer.Transfer(ignoreLimit, "m_IgnoreMasterTextureLimit");
            transfer.Transfer(streaming, "m_StreamingMipmaps");
            transfer.Align();
            transfer.Transfer(priority, "m_StreamingMipmapsPriority");
            transfer.Align();
            transfer.Transfer(imageCount, "m_ImageCount");
            transfer.Transfer(dimension, "m_TextureDimension");
            transfer.Transfer(settings, "m_TextureSettings");
            transfer.Transfer(usage, "m_LightmapFormat");
            transfer.Transfer(colorSpace, "m_ColorSpace");
            // When writing, the length comes from the vector and not from completeImageSize, so a
            // shortened vector gives a stream whose two sizes disagree.
            int32_t count = int32_t(bytes.size());
            transfer.TransferTypeless(&count, "image data");
            // The vector needs its final size before data() is taken for the transfer below.
            if constexpr (TransferFunction::IsReading())
                bytes.resize(size_t(count > 0 ? count : 0));
            transfer.TransferTypelessData(count, bytes.empty() ? nullptr : bytes.data());
            transfer.Transfer(streamData, "m_StreamData");
        }
        static const char* GetTypeString() { return "Texture2D"; }
    };

    // A consistent RGBA32 texture of the given size with a full mip chain.
    inline Texture2DForm<2> MakeRGBA32(int32_t width, int32_t height, int32_t mipCount, int32_t imageSize)
    {
        // The caller must pass an imageSize that fits the other arguments: 8 by 8 with 4 levels
        // needs (64 + 16 + 4 + 1) * 4 = 340.
        Texture2DForm<2> form;
        form.name = "form";
        form.width = width;
        form.height = height;
        form.format = 4;
        form.mipCount = mipCount;
        form.completeImageSize = imageSize;
        form.imageCount = 1;
        form.bytes.resize(size_t(imageSize));
        // Seven is odd, so 256 neighbouring bytes all differ and a shifted copy is noticed. Byte
        // 33 holds 33 * 7 + 3 = 234.
        for (size_t i = 0; i < form.bytes.size(); ++i)
            form.bytes[i] = uint8_t(i * 7 + 3);
        return form;
    }
}
