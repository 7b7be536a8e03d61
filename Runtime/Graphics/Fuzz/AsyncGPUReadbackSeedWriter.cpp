// Seeds of the asynchronous-readback fuzz target: a granted request of each
// source kind, a whole-mip request, and the wrapping regions the validation
// must refuse.
#include "Runtime/Graphics/Fuzz/AsyncGPUReadbackInput.h"
#include "cmake/FuzzSeedWriter.h"

using readbackfuzz::Input;

// Builds one request per seed and writes each through the shared input layout into the folder
// given as the only argument. Later requests copy an earlier one and change a few fields, so
// editing tex2D also alters the seeds derived from it. The exit code is 2 for wrong usage and 1 if
// a write failed.
int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    bool ok = true;
    // The write stands before "&& ok", so one failure is remembered without skipping the remaining
    // seeds.
    auto seed = [&](const char* name, Input in) { ok = fuzzseeds::WriteSeed(argv[1], name, in.Write()) && ok; };

    Input tex2D;
    tex2D.kind = readbackfuzz::kTexture2D;
    tex2D.width = 15;  // 16 x 16 after folding
    tex2D.height = 15;
    tex2D.regionWidth = 8;
    tex2D.regionHeight = 8;
    tex2D.regionDepth = 1;
    tex2D.x = 4;
    tex2D.y = 4;
    tex2D.capacity = 4096;
    seed("texture2d-region", tex2D);

    Input wrapping = tex2D;
    // In 32 bits, 0xFFFFFFFE + 4 wraps to 2, which would pass a plain end-against-width test.
    wrapping.x = 0xFFFFFFFEu;
    wrapping.regionWidth = 4;
    seed("texture2d-wrapping-x", wrapping);

    Input whole = tex2D;
    whole.wholeMip = 1;
    whole.mipChain = 1;
    whole.mip = 2;
    seed("texture2d-whole-mip", whole);

    Input volume = tex2D;
    volume.kind = readbackfuzz::kTexture3D;
    volume.depth = 3;
    volume.regionDepth = 4;
    volume.format = 3;  // half floats
    // 8 x 8 x 4 texels at 8 bytes each: exactly 2048 bytes.
    volume.capacity = 8 * 8 * 4 * 8;
    seed("texture3d-region", volume);

    Input array = volume;
    array.kind = readbackfuzz::kTexture2DArray;
    array.z = 1;
    array.regionDepth = 3;
    seed("texture2darray-slices", array);

    Input buffer;
    buffer.kind = readbackfuzz::kBuffer;
    buffer.bufferSize = 256;
    buffer.size = 64;
    buffer.offset = 128;
    buffer.capacity = 64;
    seed("buffer-range", buffer);

    Input bufferWrap = buffer;
    // 0xFFFFFFF0 + 64 wraps to 48, below the 256-byte buffer size.
    bufferWrap.offset = 0xFFFFFFF0u;
    seed("buffer-wrapping-offset", bufferWrap);
    return ok ? 0 : 1;
}
