#pragma once
// The try-on's measuring hosts put effects on the running product the way a
// host application does: for each named effect the makeup engine is asked
// to create it from its feature template (and finish template), frames are
// fed until it is created, then it is displayed and frames are fed until it
// shows. A name is a feature template's name, or "feature:finish".
//
// `feed` adds one camera frame and turns the run loop once. Main thread, on
// a started host; the observer must be the one the host was started with.
#include "Tools/TryOn/EffectArrivalObserver.h"

#include <functional>
#include <string>
#include <vector>

namespace tavrin
{
class RozaZiRadide;
}

namespace tryon
{
// False with `error` when a template is missing or an effect was not
// created within 10 frames; effects worn before it stay worn.
bool WearEffects(tavrin::RozaZiRadide& engine, tavrin::tryon::EffectArrivalObserver& observer,
                 const std::vector<std::string>& names, const std::function<void()>& feed, std::string& error);
} // namespace tryon
