// Writes the settings managers' fuzz seeds: each manager as the data-folder
// writer makes it, and an init-on-load manager with methods in every list,
// in both transfer modes.
#include "cmake/FuzzSeedWriter.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/RuntimeInitializeOnLoadManager.h"
#include "Runtime/SceneManager/Fuzz/SceneDataFuzzReader.h"
#include "Tools/DataFolderWriter/DataFolderSettings.h"

#include <string>

namespace
{
    // Writes one seed per selector, with the selector in decimal in the name: "player" gives
    // player-0, player-140 and player-19. A failed write does not stop the others.
    template<class T>
    bool WriteSeeds(const char* folder, const std::string& name, T& manager)
    {
        bool ok = true;
        for (uint8_t selector : { uint8_t(0x00), uint8_t(0x8C), uint8_t(0x13) })
            ok = fuzzseeds::WriteSeed(folder, name + "-" + std::to_string(selector), scenefuzz::Seed(manager, selector)) && ok;
        return ok;
    }

    template<class T>
    bool WriteWritersManager(const char* folder, const std::string& name)
    {
        T* manager = Object::Produce<T>();
        // Reset has to come before Configure, since it would otherwise wipe the configured values.
        // The manager belongs to this function and is destroyed once its seeds are written.
        manager->Reset();
        DataFolderSettings::Configure(*manager);
        const bool ok = WriteSeeds(folder, name, *manager);
        DestroySingleObject(manager);
        return ok;
    }
}

int main(int argc, char** argv)
{
    if (argc != 2)
        return 1;
    // The object system must be up before the first Object::Produce.
    EnsureObjectSystemInitialized();
    bool ok = WriteWritersManager<PlayerSettings>(argv[1], "player");
    // The call stands left of the &&, so each manager gets its seeds even when an earlier one
    // failed.
    ok = WriteWritersManager<BuildSettings>(argv[1], "build") && ok;
    ok = WriteWritersManager<QualitySettings>(argv[1], "quality") && ok;
    ok = WriteWritersManager<RuntimeInitializeOnLoadManager>(argv[1], "init-on-load") && ok;

    RuntimeInitializeOnLoadManager* lists = Object::Produce<RuntimeInitializeOnLoadManager>();
    // Each list gets two methods, one with a namespace and one without, which also differ in the
    // final flag. List 0 holds Register0 and Run0; the number in the name makes each list's
    // entries distinct.
    for (int32_t loadType = 0; loadType < kRuntimeInitializeLoadTypeCount; ++loadType)
    {
        lists->AddMethod(loadType, core::string("ZeltoEngine.dll"), core::string("ZeltoEngine"), core::string("Startup"),
                         core::string("Register") + core::string(std::to_string(loadType).c_str()), true);
        lists->AddMethod(loadType, core::string("DemoScripts.dll"), core::string(""), core::string("Boot"),
                         core::string("Run") + core::string(std::to_string(loadType).c_str()), false);
    }
    ok = WriteSeeds(argv[1], "init-on-load-methods", *lists) && ok;
    DestroySingleObject(lists);
    return ok ? 0 : 1;
}
