#pragma once
// The engine's data folder made from a small readable source (JSON): the
// global managers that exist as classes, at local file ID = manager-context
// slot + 1 (the tag manager takes the source's tags and layers), the global
// managers' asset file, the first scene and its shared assets (game objects
// with transforms, in the hierarchy the source describes), and the built-in
// resources file. Every file is written at the current format with type
// trees, from the live classes through their own transfer.
//
// Source form:
//   { "tags": ["name", ...],                        user tags, in tag order
//     "layers": [{"index": 8-31, "name": "..."}],   user layers
//     "assemblies": [{"name": "...", "type": n}],   script assemblies in
//                                                   load order, with their
//                                                   type bits
//     "level0": [<game object>...],                 scene roots
//     "sharedassets0.assets": [<game object>...],   its assets, after the
//                                                   PreloadData listing them
//                                                   at local ID 1
//     "zelto default resources": [<game object>...], game objects of the
//                                                   built-in resource file,
//                                                   after its table's IDs
//     "scripts": [<script>...],                     script assets, written
//                                                   to the managers' asset
//                                                   file from local ID 2
//     "textAssets": [{"name": "...", "text": "..."}], text assets, written
//                                                   after the shared assets'
//                                                   game objects
//     "meshes": [<mesh>...],                       meshes, written to the
//                                                   shared assets after the
//                                                   text assets (see
//                                                   DataFolderMeshes.h)
//     "textures": [<texture>...],                  textures, written to the
//                                                   shared assets after the
//                                                   meshes (see
//                                                   DataFolderTextures.h)
//     "materials": [...],                          material assets in the
//                                                   shared assets, indexed by
//                                                   resource path (see
//                                                   DataFolderMaterials.h)
//     "areaMasks": {...},                          the makeup area masks, PNG
//                                                   files under Raw (see
//                                                   DataFolderAreaMasks.h)
//     "shaders": "Shaders/Shaders.json" }           the shader pack's
//                                                   description (relative to
//                                                   the source's folder; see
//                                                   Tools/ShaderPack): shaders
//                                                   with a "resource" fill
//                                                   that built-in resource
//                                                   row, the others go to the
//                                                   shared assets from local
//                                                   ID kFirstPackedShaderID;
//                                                   every one is registered by
//                                                   name in the shader name
//                                                   map (manager slot 4)
//   <script>: {"class": "Outer/Inner", "namespace": "...",
//              "assembly": "File.dll", "executionOrder": n, "name": "..."}
//   <game object>: {"name": "...", "layer": 0-31, "tag": n,
//                   "position": [x, y, z], "children": [<game object>...],
//                   "scripts": ["...", ...], "camera": <camera>}
//   <camera>: {"enabled": bool, "orthographic": bool, "orthographicSize": f,
//              "depth": f, "clearFlags": 1-4, "cullingMask": n (bits, may
//              be negative: -1 is every layer), "backgroundColor": [r, g,
//              b, a], "near": f, "far": f}; every key optional
//   A game object's "scripts" name entries of "scripts" (by "name", or by
//   "class" for one without a name); each becomes a script component after
//   the transform, referring to its script asset in the managers' asset
//   file.
// Every key is optional except each game object's "name".
//
// Main thread only; needs the object system initialised (classes registered
// and numbered). Writing installs a persistent manager for its duration, so
// references between objects are stored as local file IDs; a caller's own
// persistent manager is put back afterwards.
#include "Tools/DataFolderWriter/DataFolderAreaMasks.h"
#include "Tools/DataFolderWriter/DataFolderMaterials.h"
#include "Tools/DataFolderWriter/DataFolderMeshes.h"
#include "Tools/DataFolderWriter/DataFolderTextures.h"
#include "Tools/DataFolderWriter/LayoutAlteration.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A camera component of a game object: the settings that scenes author.
struct DataFolderCamera
{
    bool enabled = true;
    bool orthographic = false;
    float orthographicSize = 5.0f;
    float depth = 0.0f;
    int clearFlags = 1;
    uint32_t cullingMask = 0xFFFFFFFFu;
    std::array<float, 4> backgroundColor{0.0f, 0.0f, 0.0f, 0.0f};
    float nearClip = 0.3f;
    float farClip = 1000.0f;
};

struct DataFolderGameObject
{
    std::string name;
    int layer = 0;
    unsigned tag = 0;
    std::array<float, 3> position{0.0f, 0.0f, 0.0f};
    std::vector<DataFolderGameObject> children;
    // Names of the source's script assets, one script component each.
    std::vector<std::string> scripts;
    // A camera component after the transform, when present.
    std::optional<DataFolderCamera> camera;
};

struct DataFolderScript
{
    std::string name;
    std::string className;
    std::string nameSpace;
    std::string assembly;
    int executionOrder = 0;
};

struct DataFolderTextAsset
{
    std::string name;
    std::string text;
};

struct DataFolderSource
{
    std::vector<std::string> tags;
    std::vector<std::pair<int, std::string> > layers;
    // Listed by the script manager (file name under Managed, type bits).
    std::vector<std::pair<std::string, int> > assemblies;
    std::vector<DataFolderGameObject> level0;
    std::vector<DataFolderGameObject> sharedAssets;
    std::vector<DataFolderScript> scripts;
    std::vector<DataFolderTextAsset> textAssets;
    std::vector<DataFolderGameObject> builtinResources;
    std::vector<DataFolderMesh> meshes;
    std::vector<DataFolderTexture> textures;
    // Grey-ellipse area masks under the streaming-assets folder.
    DataFolderAreaMasks areaMasks;
    // Materials over the packed shaders, found by resource path.
    std::vector<DataFolderMaterial> materials;
    // The shader pack's description, as written in the source; the caller
    // resolves a relative path (ResolveShaderPath). Empty: no shaders.
    std::string shaders;
};

namespace DataFolder
{
    // File names inside the data folder.
    inline constexpr const char* kGlobalManagers = "globalgamemanagers";
    inline constexpr const char* kGlobalManagersAssets = "globalgamemanagers.assets";
    inline constexpr const char* kLevel0 = "level0";
    inline constexpr const char* kSharedAssets0 = "sharedassets0.assets";
    inline constexpr const char* kBuiltinResources = "zelto default resources";

    // Local ID of the first shader of the pack written to the shared assets.
    inline constexpr int64_t kFirstPackedShaderID = 1000000;

    // A relative "shaders" path taken from the folder of the source file.
    void ResolveShaderPath(DataFolderSource& source, const std::string& sourcePath);

    // Parses the source text; false with `error` saying what is wrong.
    bool ParseSource(const std::string& json, DataFolderSource& source, std::string& error);
    // Writes every file into `folder` (which must exist); false with `error`
    // naming the file that could not be written. `notes` receives what was
    // left out because the build has no class for it.
    // `alterations` store the named classes in altered (older) layouts, for
    // fixtures of the safe reader.
    bool Write(const DataFolderSource& source, const std::string& folder, std::string& error, std::vector<std::string>& notes,
        const std::vector<LayoutAlteration>& alterations = {});
}
