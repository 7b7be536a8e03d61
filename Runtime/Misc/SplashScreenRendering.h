#pragma once
// The splash sequence (SplashScreen.h) bound to the engine: its settings
// read from the player settings' splash record, the engine logo from the
// built-in resources ("ZeltoSplash-cube.png" as a sprite), the screen size
// from the screen manager, the clock and colour space of the engine, and
// its picture drawn on the graphics device.
//
// Drawing: a background material ("Hidden/Internal-GUITexture") and a
// foreground material ("Sprites/Default"), each made once, hidden and never
// saved, the error shader standing in for a shader that cannot be found
// (with the error "Could not find splash screen shader: '<name>'"). The
// background quad is one immediate-mode quad in screen pixels, its vertex
// colour half the wanted colour (the shader doubles it); a logo is its
// sprite's own mesh under a pixel matrix that puts the sprite's centre on
// the quad's centre and fits its bounds to the quad. The device's matrices
// are restored afterwards.
//
// Ownership: the materials live for the rest of the process once made (the
// object registry holds them); ReleaseSplashScreenMaterials destroys them
// (tests, and hosts that tear the engine down and start it again).
//
// Threads: main thread, with the graphics device present for drawing.
#include "Runtime/Misc/SplashScreen.h"

class Material;

// The engine's services for the sequence (every hook set).
SplashScreenServices MakeEngineSplashScreenServices();

// Makes the two materials when they do not exist yet; always true (a
// missing shader is replaced by the error shader, logged).
bool CreateSplashScreenMaterials();
// The engine's draw hook: the quads with the materials, on the current
// device, in screen pixels of the screen manager's size.
void DrawSplashScreenQuads(const std::vector<SplashQuad>& quads);
// The pixel rectangle, in the sprite's own units, under which a sprite with
// bounds centre (cx, cy) and extents (ex, ey) fills `quad` of a W x H screen.
Rectf SplashSpriteViewRect(const Rectf& quad, float cx, float cy, float ex, float ey, float W, float H);

Material* GetSplashScreenBackgroundMaterial();
Material* GetSplashScreenForegroundMaterial();
void ReleaseSplashScreenMaterials();
