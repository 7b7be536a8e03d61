// The makeup logic's script assembly, "TavrinMakeup.dll": the template
// records of the shared JSON model and the effect event notifier. It links
// the script runtime only; the JSON utility is reached through the runtime
// and the host's callbacks through the host interface's exported table.
#include "MakeupScripts/Makeup/EventNotifier.h"
#include "MakeupScripts/Makeup/TemplateClasses.h"

extern "C" __attribute__((visibility("default"))) int pelmar_assembly_register(PelmarImage* image)
{
    pelmar::Registration registration(image);
    tavrin::scripts::RegisterTemplateClasses(registration);
    tavrin::scripts::RegisterEventNotifier(registration);
    return registration.Result();
}
