#pragma once
// Material assets of the data folder: each is written to the shared assets
// (from local ID kFirstMaterialID, in source order) with one of the shader
// pack's shared-asset shaders, and listed by its resource path in the
// resource manager's index, so script code finds it with
// Resources.Load(path, Material). Its name is the path's last part.
//
// Source form (optional key "materials"):
//   [{"path": "Materials/Copy",            required: "/"-separated plain
//                                          names (no "..", ".", empty part,
//                                          backslash or leading "/")
//     "shader": "Tavrin/Compositing/Copy"}] required: a packed shader the
//                                          shared assets hold (one without a
//                                          built-in resource row)
// Resource paths are compared without regard to case by the engine, so two
// entries whose paths differ only in case are refused.
//
// Main thread; needs the object system.
#include "rapidjson/fwd.h"

#include <cstdint>
#include <string>
#include <vector>

struct DataFolderMaterial
{
    std::string path;
    std::string shader;
};

namespace DataFolder
{
    // Local ID of the first material in the shared assets.
    inline constexpr int64_t kFirstMaterialID = 2000000;

    // Parses the "materials" key (absent: none); false with `error` naming
    // the entry ("materials[0].path: ...").
    bool ParseMaterials(const rapidjson::Value& top, std::vector<DataFolderMaterial>& materials, std::string& error);
    // The asset's name: the path's last part.
    std::string MaterialName(const DataFolderMaterial& material);
}
