#pragma once
// The camera notifications shared by culling and rendering: an engine
// message sent to the camera's game object ("OnPreCull", "OnPreRender",
// "OnPostRender"), then the static script method of the core scripting
// classes that takes the camera (ZeltoEngine.Camera.FireOnPreCull and kin),
// when the script side has it. The message is named by a lookup its sender
// keeps, so it is not searched for by name on every camera. Main thread.
#include "Runtime/BaseClasses/MessageIdentifierLookup.h"
#include "Runtime/Scripting/ScriptingClassTables.h"

class Camera;

void SendCameraMessageAndScriptCallback(Camera& camera, MessageIdentifierLookup& message, ScriptingMethodPtr (*method)(const CoreScriptingClasses&));
