#include "Runtime/Graphics/TextureDecompression.h"

bool DecompressNativeTextureFormat(GraphicsFormat, GraphicsFormat, int, int, const void*, int, int, void*)
{
    return false;
}
