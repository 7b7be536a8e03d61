/*
 * Describes the names, markers and pools of each stripped module as constant tables and turns
 * every set into a set-up row. The arrays are gathered in kSpecs, and a set's position there ties
 * together its spec, its start order in kOrders, its ModuleStatics object and its pair of row
 * functions. The rows are generated from an index sequence, so kSpecs and kOrders are the only
 * lists to keep in step. When a row runs, its function fetches the object through Statics and
 * calls Build or Destroy; FindStrippedModuleStatics reaches the same object by name.
 */
#include "Modules/SharedInternals/StrippedModuleStatics.h"

#include <memory>
#include <utility>

#include <cstring>

namespace
{
    // Takes the length from the array type, so a table can grow without a count to update, and a
    // bare pointer does not compile. A name array fits both overloads; this more specialised one
    // is then chosen, and both give N.
    template<size_t N>
    constexpr size_t Count(const char* const (&)[N]) { return N; }
    template<class T, size_t N>
    constexpr size_t Count(const T (&)[N]) { return N; }


    // ---- user interface: canvases and their batches
    const char* const kUINames[] = {"_MainTex", "_AlphaTex", "_MainTex_TexelSize", "_TextureSampleAdd", "_UseClipRect", "_ClipRect"};
    // GetMarker takes the position in this array as its index, just as GetProperty does with the
    // names: 0 is Canvas.RenderSubBatch and 7 is Layout. Inserting an entry in the middle shifts
    // the index of every later one.
    const ModuleMarkerSpec kUIMarkers[] = {
        {0, "Canvas.RenderSubBatch"}, {0, "GraphicsHelper.SetRayTracingGeometryShader"},
        {27, "UGUI.Rendering.RenderOverlays"}, {27, "UGUI.Rendering.EmitScreenSpaceCamerasGeometryForCamera"},
        {27, "UGUI.Rendering.EmitGeometryForCamera"}, {27, "UGUI.Rendering.EmitWorldScreenspaceCameraGeometry"},
        {27, "UGUI.Rendering.UpdateBatches"}, {26, "Layout"}, {27, "Render"}, {27, "Canvas.RenderOverlays"},
        {27, "Canvas.BuildBatch"}, {0, "CanvasRenderer.SyncTransform"}, {0, "CanvasRenderer.SyncWorldRect"},
        {0, "CanvasRenderer.SyncClipRect"},
    };
    // This pool is left out of the static pool list, so Build and Destroy skip the registration
    // steps for it.
    const ModulePoolSpec kUIPools[] = {{"CanvasBatchIntermediateRenderer", kMemPoolAlloc, 352, 65536, false}};

    // ---- immediate-mode GUI
    const char* const kIMGUINames[] = {"_Color", "_MainTex"};
    const ModuleMarkerSpec kIMGUIMarkers[] = {{4, "GUI.Repaint"}, {4, "GUI.ProcessEvents"}, {0, "GraphicsHelper.SetRayTracingGeometryShader"}};
    // The terrain's block pool has the same pool name; the two differ in block size, 56 against
    // 232 bytes, and are found through their set names, IMGUIPools and TerrainBlockPools.
    const ModulePoolSpec kIMGUIPools[] = {{"MemPoolAlloc", kMemPoolAlloc, 56, 32768, true}};

    // ---- visual effects
    const char* const kVFXNames[] = {"OnPlay", "OnStop"};
    const ModuleMarkerSpec kVFXMarkers[] = {
        {28, "VFX.Update"}, {28, "VFX.PrepareCamera"}, {28, "VFX.ProcessCamera"}, {28, "VFX.FillIndirectRenderArgs"},
        {28, "VFX.CopyBuffer"}, {28, "VFX.InitializeDeadListBuffer"}, {28, "VFX.ZeroInitializeBuffer"}, {28, "VFX.SortBuffer"},
        {28, "VFX.NotifyModifiedAsset"}, {28, "VFX.NotifyDeletedAsset"}, {28, "VFX.MeshSystem.Render"},
        {28, "VFX.ParticleSystem.Init"}, {28, "VFX.ParticleSystem.Update"}, {28, "VFX.ParticleSystem.PerStripUpdate"},
        {28, "VFX.ParticleSystem.RenderPoint"}, {28, "VFX.ParticleSystem.RenderPointIndirect"},
        {28, "VFX.ParticleSystem.RenderLine"}, {28, "VFX.ParticleSystem.RenderLineIndirect"},
        {28, "VFX.ParticleSystem.RenderTriangle"}, {28, "VFX.ParticleSystem.RenderTriangleIndirect"},
        {28, "VFX.ParticleSystem.RenderQuad"}, {28, "VFX.ParticleSystem.RenderQuadIndirect"},
        {28, "VFX.ParticleSystem.RenderOctagon"}, {28, "VFX.ParticleSystem.RenderOctagonIndirect"},
        {28, "VFX.ParticleSystem.RenderHexahedron"}, {28, "VFX.ParticleSystem.RenderHexahedronIndirect"},
        {28, "VFX.ParticleSystem.RenderMesh"}, {28, "VFX.ParticleSystem.RenderMeshIndirect"},
    };


    // ---- tilemaps
    const char* const kTilemapNames[] = {"_MainTex", "_MainTex_TexelSize", "_MaskInteraction"};
    const ModuleMarkerSpec kTilemapMarkers[] = {
        {0, "TilemapRenderer.CameraBoundsJob"}, {0, "TilemapRenderer.BuildChunkJob"}, {0, "TilemapRenderer.DispatchJob"},
        {0, "TilemapRenderer.GeometryJob"}, {0, "TilemapRenderer.Render"}, {0, "TilemapRenderer.IndividualJob"},
        {0, "TilemapRenderer.ScheduleIndividual"},
    };


    // ---- particle system, UI elements renderer
    const char* const kParticleNames[] = {"_MainTex", "zelto_ParticleUVShiftData", "zelto_ParticleUseMeshColors",
                                          "zelto_ParticleInstanceData", "_BaseMap", "_AlphaTex", "_EnableExternalAlpha",
                                          "_Color", "_TintColor"};
    const ModuleMarkerSpec kUIElementsMarkers[] = {{0, "UIR.DrawRanges"}, {0, "UIR.DrawChain"}, {0, "UIR.ImmediateRenderer"}};

    // ---- terrain
    const char* const kTerrainNames[] = {
        "_Cutoff", "_TerrainNormalmapGenSize", "_TerrainTilesScaleOffsets", "_TerrainHeightmapTexture", "_TerrainNormalmapTexture",
        "_TerrainHolesTexture", "_ZTestGBuffer", "_MainTex", "_Wind", "_WindQuality", "_WindEnabled", "_GlobalWindTime",
        "_TerrainPatchInstanceData", "_TerrainHeightmapRecipSize", "_TerrainHeightmapScale", "_maxDistanceSqr", "_CameraPosition",
        "_WaveAndDistance", "_WavingTint", "_CameraRight", "_CameraUp", "_TerrainTreeLightDirections", "_TerrainTreeLightColors",
        "_TreeBillboardCameraRight", "_TreeBillboardCameraUp", "_TreeBillboardCameraFront", "_TreeBillboardCameraPos",
        "_TreeBillboardDistances",
    };
    const ModuleMarkerSpec kTerrainMarkers[] = {
        {0, "Terrain.UpdateTreeBillboardTexture"}, {0, "QuadTreeNode.Render"}, {0, "Terrain.UpdateMaterials"},
        {0, "GraphicsHelper.SetRayTracingGeometryShader"}, {0, "QuadTreeBatchNode.Render"}, {0, "Terrain.GenerateBasemap"},
    };
    // The two node-renderer pools start before everything else of the
    // module (order -1); the 232-byte pool with the splat statics (order 1).
    const ModulePoolSpec kTerrainRendererPools[] = {{"QuadTreeNodeRenderer", kMemTerrain, 296, 3600, false},
                                                    {"QuadTreeBatchedNodeRenderer", kMemTerrain, 352, 17600, false}};
    // Registered as a static pool, so its clean-up takes it off that list before deleting it. Its
    // unit of 32768 is already eight whole pages and is not changed by the rounding.
    const ModulePoolSpec kTerrainBlockPools[] = {{"MemPoolAlloc", kMemPoolAlloc, 232, 32768, true}};

    // ---- animation

#define NAMES(a) a, Count(a)
// Each macro stands for two fields, a pointer and its count, so a row is the set name and three
// pairs. The UIPools row expands to nullptr, 0, nullptr, 0, kUIPools, 1. A count of 0 keeps Build
// from touching the null pointer.
#define NONE nullptr, 0
    // A row has a single order number, so a module whose pools start at another time than its
    // names is split into several sets. Looking up Terrain thus gives names and markers but no
    // pools; those are under TerrainRendererPools and TerrainBlockPools.
    const ModuleStaticsSpec kSpecs[] = {
        {"UIPools", NONE, NONE, NAMES(kUIPools)},
        {"TerrainRendererPools", NONE, NONE, NAMES(kTerrainRendererPools)},
        {"UI", NAMES(kUINames), NAMES(kUIMarkers), NONE},
        {"IMGUI", NAMES(kIMGUINames), NAMES(kIMGUIMarkers), NONE},
        {"VFX", NAMES(kVFXNames), NAMES(kVFXMarkers), NONE},
        {"Tilemap", NAMES(kTilemapNames), NAMES(kTilemapMarkers), NONE},
        {"ParticleSystem", NAMES(kParticleNames), NONE, NONE},
        {"UIElements", NONE, NAMES(kUIElementsMarkers), NONE},
        {"Terrain", NAMES(kTerrainNames), NAMES(kTerrainMarkers), NONE},
        {"IMGUIPools", NONE, NONE, NAMES(kIMGUIPools)},
        {"TerrainBlockPools", NONE, NONE, NAMES(kTerrainBlockPools)},
    };
#undef NAMES
#undef NONE
    // The size of kOrders follows this count, 11 at present. A set added to kSpecs without its own
    // order still compiles: the missing last entry becomes 0, and a set inserted in the middle
    // shifts the orders of those after it.
    constexpr size_t kSpecCount = sizeof(kSpecs) / sizeof(kSpecs[0]);
    // Start order of each set: pools the renderers draw from first, the
    // small-block pools last.
    constexpr int kOrders[kSpecCount] = {-1, -1, 0, 0, 0, 0, 0, 0, 0, 1, 1};

    // Returns the one object of set i, which must be below kSpecCount as it is not checked here.
    // The caller gets an unbuilt object, not null, when the set's row has not run.
    ModuleStatics* Statics(size_t i)
    {
        // Built on first use (the list registers before runtime start);
        // each set's objects are made only by its row.
        static std::unique_ptr<ModuleStatics> s_All[kSpecCount];
        // The object keeps a reference to its spec, which is sound because kSpecs has static
        // storage.
        if (s_All[i] == nullptr)
            s_All[i] = std::make_unique<ModuleStatics>(kSpecs[i]);
        return s_All[i].get();
    }

    // A row's function takes no arguments, so the set's index is baked in as a template parameter:
    // BuildSet<0> builds UIPools and BuildSet<10> builds TerrainBlockPools.
    template<size_t I>
    void BuildSet() { Statics(I)->Build(); }
    template<size_t I>
    void DestroySet() { Statics(I)->Destroy(); }

    // Exists to give the index pack a static array to fill, so that the rows have a lasting
    // address to hand out.
    template<size_t... I>
    struct RowTable
    {
        static constexpr size_t kCount = sizeof...(I);
        static const ModuleSetupRow rows[kCount];
    };
    // Expands to one row for each index. Index 0 gives UIPools with order -1, BuildSet<0> and
    // DestroySet<0>; index 9 gives IMGUIPools with order 1, BuildSet<9> and DestroySet<9>.
    template<size_t... I>
    const ModuleSetupRow RowTable<I...>::rows[kCount] = {{kSpecs[I].module, kOrders[I], &BuildSet<I>, &DestroySet<I>}...};

    // The argument carries no data; it is there only so that the compiler can deduce the indices.
    template<size_t... I>
    const ModuleSetupRow* Rows(std::index_sequence<I...>) { return RowTable<I...>::rows; }
}

// Matches the whole set name, case included, and returns null for a null or unknown name. The
// result stays owned by the table in Statics, so callers must not delete it. The null test has to
// come before strcmp, which may not be given a null pointer.
ModuleStatics* FindStrippedModuleStatics(const char* module)
{
    for (size_t i = 0; i < kSpecCount; ++i)
        if (module != nullptr && std::strcmp(kSpecs[i].module, module) == 0)
            return Statics(i);
    return nullptr;
}

// The rows come in kSpecs order, which already ascends by start order; the merged list is sorted
// again because other tables are added to it.
const ModuleSetupRow* GetStrippedModuleStaticsRows(size_t& count)
{
    count = kSpecCount;
    return Rows(std::make_index_sequence<kSpecCount>());
}

// Six 4 by 4 matrices, sixteen numbers each. The first is the identity; the others swap axes and
// flip signs so that each stays a pure rotation with determinant 1, without mirroring or scaling.
// The second, in groups of four, is (1,0,0,0), (0,0,1,0), (0,-1,0,0), (0,0,0,1). A changed sign
// would turn a rotation into a mirror image.
const float kTileOrientationMatrices[6][16] = {
    {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},  {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1},
    {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}, {0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1},
    {0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1},  {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1},
};

// The number after each name must equal the count of corners listed: 6 for the hexagon, 4 for the
// rest, whose unused corner entries are zero. Corners go round the outline clockwise, with x to
// the right and y up: the rectangle runs (0,0), (0,1), (1,1), (1,0). The hexagon is centred on the
// origin, while the other shapes start at it. The last two shapes share all their numbers and
// differ only in name.
const GridCellShape kGridCellShapes[4] = {
    {"RectangleCellLayout", 4, {{0, 0, 0, 0}, {0, 1, 0, 0}, {1, 1, 0, 0}, {1, 0, 0, 0}}, {0.5f, 0.5f, 0.5f, 0.5f}},
    {"HexagonalCellLayout", 6,
     {{0, 0.5f, 0, 0}, {0.5f, 0.25f, 0, 0}, {0.5f, -0.25f, 0, 0}, {0, -0.5f, 0, 0}, {-0.5f, -0.25f, 0, 0}, {-0.5f, 0.25f, 0, 0}},
     {0, 0, 0, 0}},
    {"IsometricCellLayout", 4, {{0, 0, 0, 0}, {-0.5f, 0.5f, 0, 0}, {0, 1, 0, 0}, {0.5f, 0.5f, 0, 0}}, {0.5f, 0.5f, 0.5f, 0.5f}},
    {"IsomatricZAsYCellLayout", 4, {{0, 0, 0, 0}, {-0.5f, 0.5f, 0, 0}, {0, 1, 0, 0}, {0.5f, 0.5f, 0, 0}}, {0.5f, 0.5f, 0.5f, 0.5f}},
};
