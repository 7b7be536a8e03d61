/*
 * Builds engine textures from service images and wraps them for scripts. Both the blank
 * placeholder and the decoded picture start from the same texture setup. A picture that fails to
 * decode comes back as null from the converter, and the user-image path replaces that null with
 * the placeholder, so its callers can use the result without a check.
 */
#include "Modules/GameCenter/Public/GameCenterImages.h"

#include "Modules/ImageConversion/ImageConversion.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"

namespace GameCenter
{
namespace
{
    constexpr int kPlaceholderSize = 76;

    Texture2D* NewTexture(int width, int height)
    {
        Texture2D* texture = Object::Produce<Texture2D>();
        texture->Reset();
        texture->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        texture->InitTexture(width, height, kTexFormatARGB32, kTextureCreationMipChain, 1, -1, 0);
        return texture;
    }
}

Texture2D* CreateEmptyUserImage()
{
    return NewTexture(kPlaceholderSize, kPlaceholderSize);
}

Texture2D* GCImageToTexture2D(const gameservices::Image& image)
{
    // A size below 1, such as 0 or a negative one, becomes 1, so the texture is created with at
    // least one pixel each way.
    const int width = image.widthPoints >= 1 ? static_cast<int>(image.widthPoints) : 1;
    const int height = image.heightPoints >= 1 ? static_cast<int>(image.heightPoints) : 1;
    Texture2D* texture = NewTexture(width, height);
    if (image.png.empty() || !LoadMemoryBufferIntoTexture(*texture, image.png.data(), image.png.size(), kLoadImageUncompressed, false))
    {
        // The texture is already a live engine object here, so it has to be destroyed before null
        // is returned or nothing would own it.
        DestroySingleObject(texture);
        return nullptr;
    }
    return texture;
}

Texture2D* CreateUserImage(const std::optional<gameservices::Image>& image, const gameservices::MaybeError&)
{
    Texture2D* texture = image ? GCImageToTexture2D(*image) : nullptr;
    return texture != nullptr ? texture : CreateEmptyUserImage();
}

ScriptingObjectPtr TextureWrapper(Texture2D* texture)
{
    return texture != nullptr ? Scripting::ScriptingWrapperFor(texture) : nullptr;
}
} // namespace GameCenter
