#pragma once
// The feature-point addresses the lips, lip-analysis and eyebrow code reads,
// authored once here so the generators, the analysis and their tests agree.
// Numbering is the face core's: group 2 is the inner lip contour, group 8
// the outer lip contour, group 4 the eyebrows' upper line and group 14 the
// face core's additional eyebrow points. The face's own left side lies
// towards +x in the tracker's face-relative frame, and which side a point
// lies on is the face core's point classification: on the outer lip 8.3,
// 8.5, 8.7 and the cupid's-bow peak 8.10 are the left's, 8.4, 8.6, 8.8 and
// 8.9 the right's (a peak is named for its side, not by the odd-left rule
// of its neighbours); on the inner lip 2.4, 2.6, 2.8 are the left's.
//
// Every lip contour runs corner to corner and every eyebrow row end to end
// from -x to +x, so the edge bands and the brows, widened by moving their
// first point along -x and their last along +x, grow outwards. Constants
// only; any thread.
#include <array>
#include <cstdint>

namespace tavrin::makeup::facetables
{
// Lips: four contours, 22 points. Both inner contours share their group
// table and their corners (2.5 and 2.4), in the same direction.
inline constexpr std::array<int32_t, 5> kLowerLipInnerGroups = {2, 2, 2, 2, 2};
inline constexpr std::array<int32_t, 5> kLowerLipInnerIndices = {5, 9, 3, 8, 4};
inline constexpr std::array<int32_t, 5> kLowerLipOuterGroups = {8, 8, 8, 8, 8};
inline constexpr std::array<int32_t, 5> kLowerLipOuterIndices = {4, 8, 2, 7, 3};
inline constexpr std::array<int32_t, 5> kUpperLipInnerGroups = {2, 2, 2, 2, 2};
inline constexpr std::array<int32_t, 5> kUpperLipInnerIndices = {5, 7, 2, 6, 4};
inline constexpr std::array<int32_t, 7> kUpperLipOuterGroups = {8, 8, 8, 8, 8, 8, 8};
inline constexpr std::array<int32_t, 7> kUpperLipOuterIndices = {4, 6, 9, 1, 10, 5, 3};

// Lip analysis: 8 outer (group 8) and 8 inner (group 2) points, pair k
// naming corresponding places, in order around the mouth starting at the
// left corner along the upper lip. Pair 2 is the middle of the upper lip,
// whose vertical extent is the lip-thickness figure.
inline constexpr int32_t kLipAnalysisOuterGroup = 8;
inline constexpr int32_t kLipAnalysisInnerGroup = 2;
inline constexpr std::array<int32_t, 8> kLipAnalysisOuterIndices = {3, 5, 1, 6, 4, 8, 2, 7};
inline constexpr std::array<int32_t, 8> kLipAnalysisInnerIndices = {4, 6, 2, 7, 5, 9, 3, 8};

// Eyebrows: six points per brow, row 0 (points 0-2) the brow's upper line,
// row 1 (points 3-5) its lower edge, point k of row 0 beside point k + 3.
// Both rows run from -x to +x: the right brow (at -x) from its outer end,
// the left brow from its inner end.
inline constexpr std::array<int32_t, 6> kEyebrowGroups = {4, 4, 4, 14, 14, 14};
inline constexpr std::array<int32_t, 6> kEyebrowRightIndices = {6, 4, 2, 6, 4, 2};
inline constexpr std::array<int32_t, 6> kEyebrowLeftIndices = {1, 3, 5, 1, 3, 5};
// Displacement directions in whole degrees from +x towards +y: the upper
// line moves up, the lower edge down, so the band thickens.
inline constexpr std::array<int32_t, 6> kEyebrowAngles = {90, 90, 90, 270, 270, 270};
// Displacements in multiples of the brow's width before the mesh type's
// scale factor; the left table mirrors the right one, so mirrored brows
// give mirrored meshes.
inline constexpr std::array<float, 6> kEyebrowRightCoefficients = {0.05f, 0.15f, 0.25f, 0.1f, 0.2f, 0.3f};
inline constexpr std::array<float, 6> kEyebrowLeftCoefficients = {0.25f, 0.15f, 0.05f, 0.3f, 0.2f, 0.1f};

// Whole face: the face-model vertices moved by the face-mesh generator, and
// their coefficients (multiples of the face's width between vertices 338
// and 340, the standard model's widest outline points). The moved vertices
// are the forehead's top edge (91-97, from -x to +x) and the row below it
// (98-103): lifted most in the middle, and set back as they rise, they take
// the mesh up to the hairline along the brow's curve.
inline constexpr int32_t kFaceWidthVertexA = 338;
inline constexpr int32_t kFaceWidthVertexB = 340;
inline constexpr std::array<int32_t, 13> kFaceVerticesToChange = {91, 92, 93, 94, 95, 96, 97,
                                                                  98, 99, 100, 101, 102, 103};
inline constexpr std::array<float, 13> kFaceTranslateCoefficients = {0.01f, 0.02f, 0.03f, 0.04f, 0.03f,
                                                                     0.02f, 0.01f, 0.01f, 0.02f, 0.03f,
                                                                     0.03f, 0.02f, 0.01f};
inline constexpr float kFaceZYTranslateRatio = -0.5f;
inline constexpr int32_t kFaceMinimumVertexCount = 341;
} // namespace tavrin::makeup::facetables
