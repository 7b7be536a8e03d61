/*
 * Turns a hash and a data kind into a file path, opens that file with one fallback folder for
 * bundled data, and reads and owns chart masks. Paths are built in two steps, relative from the
 * hash and then absolute from the folder, and the opener repeats the second step for its fallback.
 * A chart mask is a record with a separately allocated value array, which loading replaces only
 * once the new values are complete.
 */
#include "Runtime/GI/GIFilePaths.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/dynamic_array.h"
#include "Runtime/VirtualFileSystem/FileSystemEntry.h"
#include "Runtime/VirtualFileSystem/FileUtilities.h"
#include "Runtime/VirtualFileSystem/PathNameUtility.h"

#include <algorithm>
#include <string>
#include <cstring>
#include <new>

const char* const kGIExtInputWorkspace = "iws";
const char* const kGIExtVisibility = "vis";
const char* const kGIExtSystemCore = "rsc";
const char* const kGIExtRGBXTexture = "rgb";
const char* const kGIExtChartMask = "ecm";
const char* const kGIExtAlbedoWorkspace = "caw";
const char* const kGIExtProbeSetCore = "rpc";
const char* const kGIExtProbePositions = "pos";

const char* GetCurrentPlatformExtension(int solverType)
{
    switch (solverType)
    {
        case 0: return "ref";
        case 1: return "sse";
        case -1:
        case 5: return "neo";
        default: return "nil";
    }
}

// For example "rsc" with solver type -1 becomes "rsc.neo".
core::string GetSolverFileExtension(const char* kindExtension, int solverType)
{
    core::string ext(kindExtension);
    ext += ".";
    ext += GetCurrentPlatformExtension(solverType);
    return ext;
}

// The first two digits of the hash name the subfolder and are repeated in the file name: a hash
// starting "3f" lands in folder "3f".
core::string GetRelativeHashFilePath(const Hash128& hash, core::string_ref extension)
{
    const core::string name = Hash128ToString(hash);
    const core::string folder = name.substr(0, 2);
    return AppendPathNameExtension(AppendPathName(folder, name), extension);
}

core::string GetAbsoluteHashFilePath(core::string_ref folder, core::string_ref relativePath)
{
    const core::string joined = AppendPathName(folder, relativePath);
    if (IsAbsoluteFilePath(folder))
        return joined;
    return PathToAbsolutePath(joined);
}

bool OpenFileForReading(FileAccessor& file, core::string_ref folder, core::string_ref relativePath, bool quiet, const char* bundlePrefix)
{
    const FileAutoBehavior kBehavior = FileAutoBehavior(3);
    core::string path = GetAbsoluteHashFilePath(folder, relativePath);
    if (file.Open(path.c_str(), kFilePermissionRead, kBehavior))
        return true;
    // The length is compared first, so memcmp never reads past the end of `folder`.
    if (bundlePrefix != nullptr && *bundlePrefix != '\0' && folder.size() >= std::strlen(bundlePrefix) &&
        std::memcmp(folder.data(), bundlePrefix, std::strlen(bundlePrefix)) == 0)
    {
        // A folder ending in "Levels/GI/Town" is retried as "Levels/Lightmaps". `path` is
        // overwritten, which is why the message below names the last attempt.
        const core::string fallback = AppendPathName(DeleteLastPathNameComponent(DeleteLastPathNameComponent(folder)), "Lightmaps");
        path = GetAbsoluteHashFilePath(fallback, relativePath);
        if (file.Open(path.c_str(), kFilePermissionRead, kBehavior))
            return true;
    }
    if (!quiet)
    {
        const core::string relative(relativePath.data(), relativePath.size());
        ErrorStringMsg("Failed opening GI file at relative path: '%s'. Absolute path: '%s'.\n", relative.c_str(), path.c_str());
    }
    return false;
}

// The size is recorded even when no values were allocated (a size of 0 or less, too many texels,
// or no memory), so callers must test GetValues() for null before writing.
ChartMask* ChartMask::Create(int32_t width, int32_t height)
{
    void* block = ZELTO_MALLOC_ALIGNED_NULL(kMemGI, sizeof(ChartMask), 16);
    if (block == nullptr)
        return nullptr;
    ChartMask* mask = new (block) ChartMask();
    // Multiplied in 64 bits: 65536 x 65536 would not fit an int32 and could slip under the limit.
    const int64_t count = int64_t(width) * int64_t(height);
    if (width > 0 && height > 0 && count <= kMaxTexels)
        mask->m_Values = static_cast<int32_t*>(ZELTO_MALLOC_ALIGNED_NULL(kMemGI, size_t(count) * sizeof(int32_t), 16));
    mask->m_Width = width;
    mask->m_Height = height;
    return mask;
}

// Mirrors Create: the values go first, then the destructor is run by hand because the record was
// built with placement new, then its block is freed. The pointer is dead afterwards.
void ChartMask::Release()
{
    if (m_Values != nullptr)
        ZELTO_FREE(kMemGI, m_Values);
    m_Values = nullptr;
    this->~ChartMask();
    ZELTO_FREE(kMemGI, this);
}

bool ChartMask::Load(Geo::IGeoStream& stream)
{
    int32_t width = 0, height = 0;
    if (stream.Read(&width, 4, 1) != 1 || stream.Read(&height, 4, 1) != 1)
        return false;
    if (width == 0 || height == 0)
        return true;
    // Both negative would make a positive product: a size is never negative.
    const int64_t count = int64_t(width) * int64_t(height);
    // 4096 x 4096 is exactly kMaxTexels and still accepted.
    if (width < 0 || height < 0 || count > kMaxTexels)
        return false;
    // The values arrive in pieces first, so a header claiming more than the
    // file holds never allocates what it claims.
    dynamic_array<int32_t> values(kMemGI);
    const size_t kPiece = 16384;
    while (values.size() < size_t(count))
    {
        const size_t at = values.size();
        // The last piece is cut to what remains: 40000 values arrive as 16384, 16384 and 7232.
        const size_t n = std::min(kPiece, size_t(count) - at);
        values.resize_uninitialized(at + n);
        if (stream.Read(values.data() + at, 4, n) != n || !stream.IsOk())
            return false;
    }
    // The old values are freed only after the new block exists and is filled, so a failed load
    // leaves the mask usable.
    int32_t* block = static_cast<int32_t*>(ZELTO_MALLOC_ALIGNED_NULL(kMemGI, size_t(count) * sizeof(int32_t), 16));
    if (block == nullptr)
        return false;
    std::memcpy(block, values.data(), size_t(count) * sizeof(int32_t));
    if (m_Values != nullptr)
        ZELTO_FREE(kMemGI, m_Values);
    m_Values = block;
    m_Width = width;
    m_Height = height;
    return true;
}

void GetEnlightenDataPathFromScenePath(core::string_ref scenePath, core::string& dataPath)
{
    const std::string path(scenePath.data(), scenePath.size());
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Only the last dot of the file name counts, and a leading one is kept: "Town.v2.zelto" gives
    // "Town.v2", while ".town" stays whole.
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    const std::string result = (folder.empty() ? std::string() : folder + "/") + "GI/" + name;
    dataPath = core::string(result.c_str());
}
