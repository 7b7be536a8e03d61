// The entry point of "ZeltoEngine.GameCenterModule.dll": the social-platform
// objects, the Game Center records and the platform, one of the engine's
// script modules (marked as the core module marks its modules).
#include "ScriptAPI/GameCenterModule/GameCenterPlatform.h"

extern "C" __attribute__((visibility("default"))) int pelmar_assembly_register(PelmarImage* image)
{
    pelmar::Registration registration(image);
    PelmarAssembly* core = pelmar_domain_assembly_open(pelmar_domain_get(), "ZeltoEngine.CoreModule.dll");
    if (!registration.Check(core != nullptr, "ZeltoEngine.CoreModule.dll", "cannot be opened"))
        return registration.Result();
    PelmarImage* coreImage = pelmar_assembly_get_image(core);
    if (PelmarClass* marker = pelmar_class_from_name(coreImage, "ZeltoEngine", "ZeltoEngineModuleAssembly"))
        registration.AssemblyAttribute({marker});
    // The profiles' and descriptions' images are the core module's
    // textures; its Debug logs the plain messages.
    registration.Import<ZeltoEngine::Object>(coreImage);
    registration.Import<ZeltoEngine::Texture2D>(coreImage);
    ZeltoEngine::SocialPlatforms::RegisterSocialPlatformTypes(registration);
    ZeltoEngine::SocialPlatforms::GameCenter::RegisterGameCenterPlatform(registration);
    if (registration.Result() != 0)
        return 1;
    ZeltoEngine::SocialPlatforms::GameCenter::GameCenterPlatform::InitializeStatics();
    return 0;
}
