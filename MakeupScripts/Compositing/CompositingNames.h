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

#include <array>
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
// The colour material for a pass over the white texture: the colour alone,
// exactly what white times the colour is, without the texture read.
inline constexpr std::string_view kColorUntexturedMaterial = "ColorUntextured";
// The colour materials that also draw the element's area mask into the
// pass's second colour target (textured, and untextured as above).
inline constexpr std::string_view kColorAreaMaterial = "ColorArea";
inline constexpr std::string_view kColorAreaUntexturedMaterial = "ColorAreaUntextured";
inline constexpr std::string_view kCopyMaterial = "Copy";
// The display shows the camera image at its own size plus the makeup's
// change; without this material it falls back to the copy material.
inline constexpr std::string_view kDisplayMaterial = "Display";
// The display's change plane alone, drawn only where the view shows the
// camera image pixel for pixel (it fetches each pixel's own camera texel);
// without it the display material draws that plane too.
inline constexpr std::string_view kDisplayChangeMaterial = "DisplayChange";
// The display's camera image alone, pixel for pixel, for frames in which
// nothing was composited.
inline constexpr std::string_view kDisplayCameraMaterial = "DisplayCamera";
inline constexpr std::string_view kFilterMaterialPrefix = "Filters/";
// Materials are engine resources under this folder.
inline constexpr std::string_view kMaterialsFolder = "Materials/";
// Texture files lie below this folder of the streaming-assets folder.
inline constexpr std::string_view kTexturesFolder = "Textures";

// Mask blurs (filter-material folder + name), by feature type: lower-case
// feature types of the templates to the blur their shape mask gets.
inline constexpr std::string_view kMaskBlurLargeMaterial = "MaskBlurLarge";
inline constexpr std::string_view kMaskBlurSmallMaterial = "MaskBlurSmall";
// Their radii in texels (the blur materials' defaults), given to the blur's
// passes as their radius parameter, so the fixed-radius variant draws them
// and the pipe knows how far outside its box the blurred mask reads.
inline constexpr float kMaskBlurLargeRadius = 5.0f;
inline constexpr float kMaskBlurSmallRadius = 2.0f;
// The blur shaders' axis property (0: along x, 1: along y), and what ends
// the name of a blur's second (y) pass after the first pass's name.
inline constexpr std::string_view kBlurAxisProperty = "_BlurAxis";
inline constexpr std::string_view kBlurAlongYSuffix = " along y";
// The blur with its radius fixed (prefix + 1 ... 8) and the normal blend
// that does such a blur's y axis over its top (prefix + 1 ... 8): the same
// pictures as the general blur and blend with that radius, without the
// loop over a uniform count (SeparableBlur.h).
inline constexpr std::string_view kFixedBlurMaterialPrefix = "Blur";
inline constexpr std::string_view kFixedTopBlurCombinePrefix = "TopBlurCombine";
// A segment blend that also does the x axis of the blur right after it
// (prefix + blend type + radius, for the blend types and radii that have
// one, Blend::UseBlurAlongX): the
// two passes' picture in one render (Blend.h).
inline constexpr std::string_view kBlurAlongXBlendPrefix = "BlurXBlend_";
// A segment blend that reads the x pass of its blurred shape mask and does
// the mask blur's y axis itself (prefix + blend type + radius, for the
// blend types and mask blur radii that have one, Blend::UseMaskBlurAlongY).
inline constexpr std::string_view kMaskBlurAlongYBlendPrefix = "MaskYBlend_";
// Such a blend that does both of the mask blur's axes over what its x pass
// reads (prefix + blend type + radius, Blend::UseMaskBlurBothAxes).
inline constexpr std::string_view kMaskBlurBothAxesBlendPrefix = "MaskXYBlend_";
// A combine that draws its pipe's one segment blend itself (prefix + blend
// type, for the blend types that have one, Blend::UseSegmentBlend).
inline constexpr std::string_view kSegmentInCombinePrefix = "BlendInCombine_";
// The normal blend that never blurs its top (its _TopBlur not read): the
// combines that fold no blur, the general blend's picture without its
// switch.
inline constexpr std::string_view kPlainTopCombineMaterial = "PlainTopCombine";
// A combine that draws the lip gloss over its top itself
// (Blend::UseGlossOnTop), and the gloss's own float properties (the
// template's parameter names and the two measured lip levels) that it
// reads from the gloss.
inline constexpr std::string_view kGlossInCombineMaterial = "GlossInCombine";
inline constexpr std::array<std::string_view, 4> kLipGlossFloatProperties = {"strength", "size", "_LipLuminanceAvg",
                                                                            "_LipLuminanceMax"};

// --- Object names -----------------------------------------------------------
// The global filters' queue and the name prefix of their camera objects.
inline constexpr std::string_view kGlobalFilter = "GlobalFilter";
inline constexpr std::string_view kUploadCamera = "UploadCamera";

// --- Parameter type names (filter templates) --------------------------------
inline constexpr std::string_view kFloatParameterType = "float";
inline constexpr std::string_view kIntParameterType = "int";
inline constexpr std::string_view kMaskParameterType = "mask";

// --- Shader property names --------------------------------------------------
inline constexpr std::string_view kBoundingBoxProperty = "_BoundingBox";
inline constexpr std::string_view kAreaColorProperty = "_AreaColor";
inline constexpr std::string_view kAreaTextureProperty = "_AreaTex";
inline constexpr std::string_view kColorProperty = "_Color";
inline constexpr std::string_view kInputTextureProperty = "_InputTex";
inline constexpr std::string_view kMainTextureProperty = "_MainTex";
inline constexpr std::string_view kMaskTextureProperty = "_MaskTex";
// 1 when the texture holds a frame's blue in red and red in blue (a BGR
// frame uploaded as RGB): the copy shader swaps them back.
inline constexpr std::string_view kSwapRedBlueProperty = "_SwapRedBlue";
inline constexpr std::string_view kTopTextureProperty = "_TopTex";
// The normal blend's second blur axis over its top (1: the top is a blur's
// x pass, blurred along y by _TopBlurRadius texels here; 0: the top as is).
inline constexpr std::string_view kTopBlurProperty = "_TopBlur";
inline constexpr std::string_view kTopBlurRadiusProperty = "_TopBlurRadius";
// A combine's folded segment blend (Blend::UseSegmentBlend): the segment's
// bottom and mask, and its box.
inline constexpr std::string_view kSegmentBottomTextureProperty = "_SegmentBottomTex";
inline constexpr std::string_view kSegmentMaskTextureProperty = "_SegmentMaskTex";
inline constexpr std::string_view kSegmentBoxProperty = "_SegmentBox";
// --- Camera objects, planes and tags ------------------------------------------
// Appended to a render tag to name a filter, blend, mesh or mask camera's
// object; a fake filter camera's object ends with the fake suffix.
inline constexpr std::string_view kCameraSuffix = "_Camera";
inline constexpr std::string_view kFakeCameraSuffix = "_FakeCamera";
// A mesh camera's render tag: name, reference key, reference depth.
inline constexpr std::string_view kMeshCameraFormat = "MeshCamera_{0}_{1}_{2}";
// Renderable objects: prefix + render tag.
inline constexpr std::string_view kMeshObjectPrefix = "Mesh_";
inline constexpr std::string_view kPlaneObjectPrefix = "Plane_";

// --- Error texts --------------------------------------------------------------
inline constexpr std::string_view kMissingReferenceCamera = "No reference camera for the key: ";
inline constexpr std::string_view kMissingReferenceObject = "No reference camera object in the scene named: ";
inline constexpr std::string_view kUnknownLayer = "No layer of the name: ";
inline constexpr std::string_view kDuplicateQueue = "A render queue of this name exists already: ";
inline constexpr std::string_view kUnknownQueueKind = "No render queue kind: ";
inline constexpr std::string_view kUnsupportedFillStrategy = "Unsupported fill strategy: ";

// --- Global filters (registered on the video input at start-up) --------------
inline constexpr std::string_view kFirstGlobalFilter = vocabulary::kFilterNames[4]; // sharpen
inline constexpr std::string_view kSecondGlobalFilter = vocabulary::kFilterNames[3]; // shimmer
// The lip-gloss bright-spots filter.
inline constexpr std::string_view kLipGlossFilter = vocabulary::kFilterNames[2]; // gloss
// The blur filter template: a box blur made of two one-axis passes.
inline constexpr std::string_view kBlurFilter = vocabulary::kFilterNames[1]; // blur
// The blur template parameter (and shader property) naming its reach in texels.
inline constexpr std::string_view kBlurRadiusParameter = "radius";

// --- Layer-configuration keys ---------------------------------------------------
// The perspective configuration's key of the mask reference camera, and the
// start of every mask camera's render tag.
inline constexpr std::string_view kMaskKey = "Mask";

// --- Masks and pass suffixes ------------------------------------------------------
inline constexpr std::string_view kAreaSuffix = "_Area";
inline constexpr std::string_view kBlankMask = "blank";
inline constexpr std::string_view kBlankSuffix = "_Blank";
inline constexpr std::string_view kShapeMask = "shape";
inline constexpr std::string_view kShapeSuffix = "_Shape";

// --- Reference camera objects of the scene ----------------------------------------
// Orthographic: one each for four blend types, the blur, the second global
// filter, the colour and mask layers' filters; one shared by the other keys.
inline constexpr std::string_view kRefBlurCamera = "RefCamera_Blur";
inline constexpr std::string_view kRefColorCamera = "RefCamera_Color";
inline constexpr std::string_view kRefMaskLayerCamera = "RefCamera_Mask";
inline constexpr std::string_view kRefMultiplyCamera = "RefCamera_Multiply";
inline constexpr std::string_view kRefNormalCamera = "RefCamera_Normal";
inline constexpr std::string_view kRefOverlayCamera = "RefCamera_Overlay";
inline constexpr std::string_view kRefSecondGlobalCamera = "RefCamera_SecondGlobal";
inline constexpr std::string_view kRefSharedCamera = "RefCamera_Shared";
inline constexpr std::string_view kRefSoftLightCamera = "RefCamera_SoftLight";
// Perspective: the mesh cameras of five blend types and the mask camera.
inline constexpr std::string_view kRefMaskCamera = "RefMaskCamera";
inline constexpr std::string_view kRefMeshMultiplyCamera = "RefMeshCamera_Multiply";
inline constexpr std::string_view kRefMeshNormalCamera = "RefMeshCamera_Normal";
inline constexpr std::string_view kRefMeshOverlayCamera = "RefMeshCamera_Overlay";
inline constexpr std::string_view kRefMeshScreenCamera = "RefMeshCamera_Screen";
inline constexpr std::string_view kRefMeshSoftLightCamera = "RefMeshCamera_SoftLight";

// --- Render queues --------------------------------------------------------------
// Queue objects: prefix + queue name, under the queue root object.
inline constexpr std::string_view kPostProcessQueue = "PostProcess";
inline constexpr std::string_view kPreProcessQueue = "PreProcess";
inline constexpr std::string_view kQueueObjectPrefix = "Queue_";
inline constexpr std::string_view kQueueRoot = "RenderQueues";

// --- Scene objects ------------------------------------------------------------------
// The video and display endpoints' objects carry the layer names.
inline constexpr std::string_view kDisplayObject = kDisplayLayer;
inline constexpr std::string_view kVideoObject = kVideoLayer;
// --- Pipes ----------------------------------------------------------------------
// A pipe's tag: prefix + its effect object's instance ID (unsigned) + suffix.
inline constexpr std::string_view kPipeTagPrefix = "Pipe";
inline constexpr std::string_view kPipeTagSuffix = "_";
// The containers under a pipe's parent; the effect controller finds the
// pipes container by this name.
inline constexpr std::string_view kInternalQueuesContainer = "InternalQueues";
inline constexpr std::string_view kPipesContainer = "PipesLocation";
// Area mask textures: area folder / feature type / area.
inline constexpr std::string_view kAreaFolder = "Areas";
// Segment pass names, each formatted with (segment index, tag); chain steps
// with (position from 1, chain name).
inline constexpr std::string_view kBlendNameFormat = "{1}Blend{0}";
inline constexpr std::string_view kChainStepFormat = "{1}_{0}";
inline constexpr std::string_view kCombinePrefix = "Combine_";
inline constexpr std::string_view kPostProcessChainFormat = "{1}Post{0}";
inline constexpr std::string_view kPreProcessChainFormat = "{1}Pre{0}";
// Pipe errors.
inline constexpr std::string_view kDuplicateMask = "A mask of this name is recorded already in the pipe: ";
inline constexpr std::string_view kMissingMaskPrefix = "No pass for the mask ";
inline constexpr std::string_view kMissingMaskMiddle = " of the pipe ";
inline constexpr std::string_view kMissingMaskEnd = "; the pipe is not ready";
inline constexpr std::string_view kMissingTemplateMaskPrefix = "No texture for the template mask ";
inline constexpr std::string_view kMissingTemplateMaskEnd = "; its queue stays empty";
inline constexpr std::string_view kSegmentBlendError = "Segment {0} of the pipe {1}: no blend material for \"{2}\"";

// --- Pipeline manager ------------------------------------------------------------
// A pipe's object: prefix + tag while detached; position and tag while in
// the chain. Segment objects are named with their index.
inline constexpr std::string_view kConnectNameFormat = "{0}_{1}";
inline constexpr std::string_view kPipeObjectPrefix = "PipeObject_";
inline constexpr std::string_view kSegmentNameFormat = "Segment{0}";
} // namespace tavrin::compositing::names
