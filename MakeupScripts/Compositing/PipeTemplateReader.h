#pragma once
// A pipe template from its JSON text, as the template files and the host's
// effect commands write it: "filters", a list of segments ("blend",
// "origin", "preprocess" and "postprocess" lists of filters with "name" and
// "parameters" of "name", "value", "type"; "switchLayers"), and "masks"
// ("name", "texture"). A key left out keeps the record's default; a key of
// the wrong kind refuses the whole text (nullopt, with the reason).
// Any thread; no state.
#include "MakeupScripts/Compositing/PipeParts.h"

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::compositing
{
std::optional<PipeTemplate> ReadPipeTemplate(std::string_view json, std::string& error);
} // namespace tavrin::compositing
