#pragma once
// Textures of the service's images, made on the main thread and handed to
// the script side as their script wrappers: a blank 76 x 76 placeholder,
// or the image's PNG decoded into a texture (32-bit ARGB, full mip chain,
// uncompressed, readable).
#include "Platform/GameServices/GameServices.h"
#include "Runtime/Scripting/ScriptingTypes.h"

class Texture2D;

namespace GameCenter
{
Texture2D* CreateEmptyUserImage();
// Null when the PNG does not decode.
Texture2D* GCImageToTexture2D(const gameservices::Image& image);
// With an error: the image when one came anyway, else a placeholder;
// without: the image's texture (a placeholder when it does not decode).
Texture2D* CreateUserImage(const std::optional<gameservices::Image>& image, const gameservices::MaybeError& error);
ScriptingObjectPtr TextureWrapper(Texture2D* texture);
} // namespace GameCenter
