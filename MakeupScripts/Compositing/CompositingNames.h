#pragma once
// The fixed texts the compositing shares between its filters, pipes, queues,
// layer configurations, materials and shaders: layer names, queue names,
// layer-configuration keys, material names, shader property names and the
// names of scene objects. Each text is written once, here; texts the
// template files also use (blend types, filter names, mask names) come from
// the template vocabulary so both sides stay equal.
//
// Keep each group alphabetical: two people add to this file.
// Plain constants: no runtime, no state, any thread.
#include "MakeupScripts/Makeup/TemplateVocabulary.h"

#include <string_view>

namespace tavrin::compositing::names
{
// --- Filter names and layer-configuration keys -----------------------------
// The copy filter: the filter that draws its input unchanged; the upload
// plane and the display endpoint use its material.
inline constexpr std::string_view kCopyFilter = vocabulary::kCopyFilter;
// The default blend type: the blur camera's reference-camera key.
inline constexpr std::string_view kDefaultBlend = vocabulary::kDefaultBlend;

// --- Layer names ------------------------------------------------------------
inline constexpr std::string_view kBlendLayer = "Blend";
inline constexpr std::string_view kColorLayer = "Color";
inline constexpr std::string_view kDisplayLayer = "Display";
inline constexpr std::string_view kFilterLayer = "Filter";
inline constexpr std::string_view kMaskLayer = "Mask";
inline constexpr std::string_view kVideoLayer = "Video";

// --- Mask names (also render-queue names) -----------------------------------
// The area mask: the key a pipe records its element's area mask under, and
// the default of a mask-type filter parameter.
inline constexpr std::string_view kAreaMask = "area";

// --- Material names and folders ---------------------------------------------
inline constexpr std::string_view kBlendMaterialPrefix = "Blend_";
inline constexpr std::string_view kColorMaterial = "Color";
inline constexpr std::string_view kCopyMaterial = "Copy";
inline constexpr std::string_view kFilterMaterialPrefix = "Filters/";
// Materials are engine resources under this folder.
inline constexpr std::string_view kMaterialsFolder = "Materials/";
// Texture files lie below this folder of the streaming-assets folder.
inline constexpr std::string_view kTexturesFolder = "Textures";

// --- Object names -----------------------------------------------------------
inline constexpr std::string_view kUploadCamera = "UploadCamera";

// --- Parameter type names (filter templates) --------------------------------
inline constexpr std::string_view kFloatParameterType = "float";
inline constexpr std::string_view kIntParameterType = "int";
inline constexpr std::string_view kMaskParameterType = "mask";

// --- Shader property names --------------------------------------------------
inline constexpr std::string_view kBoundingBoxProperty = "_BoundingBox";
inline constexpr std::string_view kColorProperty = "_Color";
inline constexpr std::string_view kInputTextureProperty = "_InputTex";
inline constexpr std::string_view kMainTextureProperty = "_MainTex";
inline constexpr std::string_view kMaskTextureProperty = "_MaskTex";
// 1 when the texture holds a frame's blue in red and red in blue (a BGR
// frame uploaded as RGB): the copy shader swaps them back.
inline constexpr std::string_view kSwapRedBlueProperty = "_SwapRedBlue";
inline constexpr std::string_view kTopTextureProperty = "_TopTex";
} // namespace tavrin::compositing::names
