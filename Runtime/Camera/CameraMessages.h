#pragma once
// The camera notifications shared by culling and rendering: an engine
// message sent to the camera's game object ("OnPreCull", "OnPreRender",
// "OnPostRender"), then the static script method of the core scripting
// classes that takes the camera (ZeltoEngine.Camera.FireOnPreCull and kin),
// when the script side has it. Main thread.
#include "Runtime/Scripting/ScriptingClassTables.h"

class Camera;

void SendCameraMessageAndScriptCallback(Camera& camera, const char* message, ScriptingMethodPtr (*method)(const CoreScriptingClasses&));
