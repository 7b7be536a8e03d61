#pragma once
// GUI texture drawing: a textured rectangle in screen space with the
// current matrices (normally a pixel matrix, LoadPixelMatrix), plain or
// nine-sliced (borders keep their pixel size, the centre stretches), tinted
// by a vertex colour, through the internal GUI material or a given one,
// pass by pass; and the material values the GUI shaders read for rounded
// corners and borders. The player's on-screen overlays draw with it.
//
// Vertices (24 bytes): position x, y, z (z 0), colour (RGBA bytes), u, v.
// A plain rectangle is 4 vertices and 6 indices (0 2 1, 1 2 3); a nine-slice
// one a 4 x 4 grid, row 0 first, and 54 indices (per cell with top-left
// vertex i: i, i+4, i+1, i+1, i+4, i+5).
//
// The three internal GUI materials are made on first use from their hidden
// shaders and forgotten by the run-time clean-up; a missing shader leaves
// its material missing. Errors ("DrawGUITexture: texture is null",
// "DrawGUITexture: material is null", an invalid pass) are logged; without
// a dynamic vertex buffer chunk nothing is drawn and nothing logged.
//
// Threads: main thread only.
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/ValueTypes/Rect.h"
#include "Runtime/ValueTypes/Vector2.h"

#include <cstdint>

class Material;
class ShaderPropertySheet;
class Texture;

struct GUIVertex
{
    float x, y, z;
    ColorRGBA32 color;
    float u, v;
};
static_assert(sizeof(GUIVertex) == 24, "GUI vertices are 24 bytes");

namespace GUITexture
{
    constexpr int kPlainVertexCount = 4;
    constexpr int kPlainIndexCount = 6;
    constexpr int kSlicedVertexCount = 16;
    constexpr int kSlicedIndexCount = 54;

    extern bool s_ManualTex2SRGBEnabled;

    // No device alignment state is ever set in this build: both return
    // their input (the point is also written to `pixel`).
    Vector2f AlignPointToDevice(const Vector2f& point, Vector2f& pixel);
    Rectf AlignRectToDevice(const Rectf& rect, Rectf& out);

    // Fills the vertices and indices of one draw (room for the sliced
    // counts is needed); returns the vertex count and sets `indexCount`.
    int FillGUITextureVBOChunkInverted(const Rectf& screenRect, const Texture& texture, const Rectf& sourceRect, int leftBorder, int rightBorder,
                                       int topBorder, int bottomBorder, ColorRGBA32 color, GUIVertex* vertices, uint16_t* indices, int& indexCount);

    // The internal materials (created when missing; null when their shader is).
    Material* GetGUITextureMaterial();
    Material* GetRoundedRectMaterial();
    Material* GetRoundedRectWithColorPerBorderMaterial();
    // Forgets the three materials (run-time clean-up).
    void CleanupGUITexture();
}

// Full form. A null material selects the plain GUI material; a negative
// pass draws every pass.
void DrawGUITexture(const Rectf& screenRect, Texture* texture, const Rectf& sourceRect, int leftBorder, int rightBorder, int topBorder, int bottomBorder,
                    ColorRGBA32 color, const ColorRGBA32 borderColors[4], const Vector4f& borderWidths, const Vector4f& cornerRadiuses,
                    bool smoothCorners, Material* material, int pass);
void DrawGUITexture(const Rectf& screenRect, Texture* texture, int leftBorder, int rightBorder, int topBorder, int bottomBorder, ColorRGBA32 color,
                    Material* material, int pass);
void DrawGUITexture(const Rectf& screenRect, Texture* texture, ColorRGBA32 color, Material* material, int pass);

// "_MainTex" with its placement for padded NPOT textures, and
// "_ManualTex2SRGB".
void HandleGUITextureProps(ShaderPropertySheet& sheet, Texture* texture);
// "_Rect", "_CornerRadiuses" (clamped to half the smaller side),
// "_BorderWidths" (clamped to the side less the radius; the whole size
// without borders), "_BorderColors" (with borders only), "_SmoothCorners".
void HandleRoundedCornerProps(ShaderPropertySheet& sheet, const Rectf& rect, const Vector4f& borderWidths, const Vector4f& cornerRadiuses,
                              const ColorRGBA32 borderColors[4], bool smoothCorners);
