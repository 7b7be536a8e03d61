#pragma once
// Passes a pipe builds but need not render, because no pass reads their
// picture or another pass already draws it:
// - The blank mask (the element's mesh at alpha 0) is read only by a
//   filter whose mask parameter names it; without one, its camera stays off.
// - The shape mask (the mesh in white, alpha 1) is the alpha of the colour
//   pass whenever the colour pass draws the white texture in a colour of
//   alpha 1 (an element with a colour and no texture of its own): both are
//   plain mesh passes of the same mesh, cleared to transparent black, so
//   the alpha channels are equal texel for texel. The segment blends then
//   read their mask from the colour pass and the shape camera stays off. A
//   blurred shape mask, a colour pass over a copy of the input (the
//   default blend), a finish's colour from another pipe, an element
//   texture (its own alpha) or a filter that names the shape mask keeps
//   the shape pass.
// - A finish right after its lipstick: its colour copy and its own copy
//   of its input are one picture, the lipstick's output unchanged, so its
//   blend reads that output itself and neither copy renders (Pipe.h).
// - The last blur's two passes, when its segment's blend, read by that blur
//   alone, draws the x axis of its own picture and the combine the y axis
//   (Pipe.h, Blend::UseBlurAlongX).
// - A blurred shape mask's y pass, when the one blend that reads the mask
//   does that axis itself (Pipe.h, Blend::UseMaskBlurAlongY), and its x
//   pass too when that blend does both (Blend::UseMaskBlurBothAxes).
// - The clear of a pass that draws a screen plane over its whole view
//   (SkipPlaneClears).
// What a look file declares is unchanged: the passes exist, are filed in
// their queues and keep their names; only the cameras whose picture nobody
// reads are switched off.
//
// The general path stays for comparison: with the environment variable
// "TAVRIN_COMPOSITING_EVERY_PASS" set to a non-empty value other than "0"
// when a pipe is built, every pass renders as declared.
//
// Main thread only; no state of its own.
#include "MakeupScripts/Compositing/PipeParts.h"

#include <string_view>

namespace tavrin::compositing
{
// Whether pipes built now leave out the passes above (the variable unset).
bool PassElisionEnabled();

// Whether a filter of the template (any segment's pre- or post-process)
// reads the mask of that name through a mask parameter.
bool TemplateReadsMask(const PipeTemplate& pipeTemplate, std::string_view mask);

// Switches off the clear of every camera of `pass` that draws a screen
// plane over its whole view: a blend, a single-input GPU filter (the video
// input's copy, the blurs, the plane filters), and such members of a
// composite filter, however deep (a blurred mask's blur passes, but not its
// mesh pass). The compositing's plane shaders write every fragment they
// shade, with no blending, no discard and no depth test or write, so such
// a pass's picture inside its box never depends on what its target held:
// the clear is pure cost. A mesh pass (a colour pass, a mask) keeps its
// clear: its mesh leaves the rest of its box as the clear made it. Nothing
// when every declared pass renders; a null pass or one without a camera
// changes nothing. The passes' objects are alive (just built).
void SkipPlaneClears(const FilterPtr& pass);
} // namespace tavrin::compositing
