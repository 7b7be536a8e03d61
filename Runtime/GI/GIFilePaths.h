#pragma once
// Where realtime GI data lives: one small file per data item, named by the
// item's Hash128 under the scene's GI folder ("<2 hex digits>/<32 hex
// digits>.<extension>"), how the folder is made absolute, how a file is
// opened (with the fallback for data inside an asset bundle), and the chart
// mask, the one GI data kind the engine parses itself.
//
// Chart mask file ("ecm"): int32 width, int32 height, then width * height
// int32 chart indices row by row, little-endian, no header.
//
// Threads: any (the files are read on the scene-loading thread). Failures:
// a file that cannot be opened is logged ("Failed opening GI file at
// relative path: ...") unless quiet; a chart mask that does not load
// answers false. Nothing throws.
#include "Platform/GIKit/GeoCore.h"
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Identifiers/Hash128.h"

#include <cstdint>

class FileAccessor;

// Extensions by data kind.
extern const char* const kGIExtInputWorkspace;   // "iws", solver suffix
extern const char* const kGIExtVisibility;       // "vis"
extern const char* const kGIExtSystemCore;       // "rsc", solver suffix
extern const char* const kGIExtRGBXTexture;      // "rgb"
extern const char* const kGIExtChartMask;        // "ecm"
extern const char* const kGIExtAlbedoWorkspace;  // "caw"
extern const char* const kGIExtProbeSetCore;     // "rpc", solver suffix
extern const char* const kGIExtProbePositions;   // "pos"

// "ref" (0), "sse" (1), "nil" (2, 3, 4 and anything unknown), "neo" (5 and
// -1, the platform default).
const char* GetCurrentPlatformExtension(int solverType);
// The kind's extension with ".<solver extension>" appended (readers pass -1).
core::string GetSolverFileExtension(const char* kindExtension, int solverType = -1);

core::string GetRelativeHashFilePath(const Hash128& hash, core::string_ref extension);
// An absolute folder is joined as it is; a relative one is made absolute
// through the file system.
core::string GetAbsoluteHashFilePath(core::string_ref folder, core::string_ref relativePath);

// Opens the file for reading. When that fails and `bundlePrefix` (what the
// asset-bundle interface reports as its path prefix, null without one)
// begins `folder`, tries again with the last two components of the folder
// replaced by "Lightmaps". Logs the failure with the last path tried unless
// quiet.
bool OpenFileForReading(FileAccessor& file, core::string_ref folder, core::string_ref relativePath, bool quiet,
                        const char* bundlePrefix = nullptr);

// The GI folder of a scene: beside the scene, "GI/<scene name without
// extension>" ("Assets/Levels/Town.zelto" -> "Assets/Levels/GI/Town").
void GetEnlightenDataPathFromScenePath(core::string_ref scenePath, core::string& dataPath);

// For each texel of a system's albedo/emissive atlas, the UV chart it
// belongs to. Allocated with Create, freed with Release.
class ChartMask
{
public:
    enum { kMaxTexels = 1 << 24 };

    // Null when the record cannot be allocated; values left undefined.
    static ChartMask* Create(int32_t width, int32_t height);
    void Release();

    // Reads a chart mask file. False when the header or the values are not
    // all there, a size is negative, or width * height passes kMaxTexels;
    // the mask keeps what it had. A header with a zero width or height is
    // accepted and changes nothing.
    bool Load(Geo::IGeoStream& stream);

    int32_t GetWidth() const { return m_Width; }
    int32_t GetHeight() const { return m_Height; }
    const int32_t* GetValues() const { return m_Values; }
    int32_t* GetValues() { return m_Values; }

private:
    ChartMask() = default;
    ~ChartMask() = default;

    int32_t* m_Values = nullptr;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
};
