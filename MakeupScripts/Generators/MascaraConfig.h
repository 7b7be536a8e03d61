#pragma once
// CurvedMascaraConfig: the tuning values of the curved mascara, twenty
// single-precision fields with the product's defaults. Angles are in
// half-turns (the generator multiplies them by pi). A plain value the
// script side fills from the scene's component when the scene holds one;
// the generator reads its fields anew every frame, so a change shows on the
// next frame. Main thread only.
namespace tavrin::makeup
{
struct CurvedMascaraConfig
{
    float topOffset = -0.0004f;     // vertical shift of the upper lid lines
    float bottomOffset = 0.0f;      // vertical shift of the lower lid lines
    float leftOffset = -0.001f;     // horizontal shift of the right eye's lines
    float rightOffset = 0.001f;     // horizontal shift of the left eye's lines
    float magnitudeStart = 0.108f;  // lash radius at the inner corner, fraction of the line's width
    float magnitudeEnd = 0.323f;    // the same at the outer corner
    float magnitudeBottomScale = 0.8f;
    float fanStart = -0.25f;
    float fanEnd = 0.4f;
    float fanBottomScale = 0.9f;
    float phiYStart = -0.12f;
    float phiYEnd = 0.46f;
    float phiYBottomScale = 0.9f;
    float phiXStart = -0.25f;       // the absolute value of the interpolated tilt is used
    float phiXEnd = 0.27f;
    float phiXBottomScale = 0.9f;
    float blinkRotation = 0.0f;     // extra turn of the upper lashes of a closed eye
    float curl = 0.7f;              // sweep of a lash arc
    float curlPhiTop = -0.04f;
    float curlPhiBottom = 0.04f;
};
} // namespace tavrin::makeup
