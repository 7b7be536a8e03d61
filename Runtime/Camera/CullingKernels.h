#pragma once
// The node-by-node visibility tests of culling: layer mask, the renderer's
// own switches, LOD masks, layer cull distances and culling planes. Every
// list pass reads one renderer set (parallel node and bounds arrays) and
// compacts the entries it keeps to the front of an IndexList, in order,
// then sets its size; none grows a list or allocates.
//
// Threads: stateless; any number of jobs may run them over disjoint lists
// while the nodes, bounds, parameters and LOD data stay unchanged.
#include "Runtime/Camera/CullingParameters.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Vector4.h"

// Shadows-only renderers (cast-shadows mode 3) are never camera-visible.
enum { kShadowCastingShadowsOnly = 3 };

bool IsNodeVisibleFast(const SceneNode& node, const CullingParameters& parameters, const LODDataArray* lodDataArrays);
bool IsNodeVisibleSlow(const SceneNode& node, const AABB& bounds, const CullingParameters& parameters);
// Spherical layer distance test; true = culled.
bool IsLayerDistanceCulled(uint32_t layer, const AABB& bounds, const CullingParameters& parameters);

// Writes from slot 0 the indices begin..end-1 that are not shadows-only and
// pass IsNodeVisibleFast.
void ProcessCameraIndexListIsNodeVisibleStep1(const SceneCullingParameters& parameters, const SceneNode* nodes, int begin, int end, IndexList& list);
void ProcessIndexListIsNodeVisibleStep2(const SceneCullingParameters& parameters, const SceneNode* nodes, const AABB* bounds, IndexList& list);
void ProcessCameraIndexListIsNodeVisibleInOut(const SceneCullingParameters& parameters, const SceneNode* nodes, const AABB* bounds, IndexList& list);
void ProcessShadowsIndexListIsNodeVisibleInOut(const CullingParameters& parameters, const LODDataArray* lodDataArrays, const SceneNode* nodes, const AABB* bounds, IndexList& list);
// Keeps dynamic occludees; appends the others to skipList (caller sized).
void ProcessSkipOcclusionIndexList(const SceneNode* nodes, IndexList& list, IndexList& skipList);
// Appends skipList to list (caller sized) and sorts list ascending.
void MergeSkipCullingList(IndexList& list, const IndexList& skipList);
// Keeps boxes inside or crossing every culling plane, four planes at a time.
void CullObjectsWithoutUmbra(const CullingParameters& parameters, const AABB* bounds, IndexList& list);
MinMaxAABB CombineBoundingVolumes(const AABB* bounds, const IndexList& list);
// Sets `bit` of flags[i] for spheres (centre, radius) inside every plane;
// clears it for the others when clearWhenOutside.
void CullBoundingSpheresWithoutUmbra(const CullingParameters& parameters, const Vector4f* spheres, int begin, int end, uint8_t* flags, uint8_t bit, bool clearWhenOutside);
// Shadow-caster culling over begin..end-1, writing from slot 0: fast test,
// the layer test of the parameters' mode and the planes. A plane count of 0
// or less leaves the list untouched.
void ProcessShadowCasterNodeVisibilityAndCullWithoutUmbra(IndexList& list, const CullingParameters& parameters, const LODDataArray* lodDataArrays,
    const SceneNode* nodes, const AABB* bounds, int begin, int end);
// Grows *out to contain the boxes; a null out does nothing.
void CombineOutputShadowCasterBounds(const AABB* boxes, int count, MinMaxAABB* out);
