#pragma once
// The engine's one shared pass context: the enabled global keywords and the
// global property sheet that every pass set-up of the render loops reads.
//
// Ownership: the runtime's start-up creates it (with an empty keyword set,
// an empty global sheet it owns, and stencil states applied) and its
// clean-up destroys it; the context's `properties` points at that sheet.
// Render-state blocks built for a shader's default key read the same sheet
// (installed as the default pass-context sheet for as long as it lives).
//
// Threads: used by the thread that sets passes (the main or render-loop
// thread); created and destroyed on the main thread.
struct ShaderPassContext;
class ShaderPropertySheet;

void ShaderPassContextInitialize();
void ShaderPassContextCleanup();

// Null before start-up and after clean-up.
ShaderPassContext* GetSharedPassContext();
ShaderPropertySheet* GetSharedGlobalProperties();
