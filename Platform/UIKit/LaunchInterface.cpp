/*
 * Looks up interface files by name in two separate tables of loaders, one for storyboards and one
 * for nibs. Registering a name again replaces its loader, and each load calls the loader anew,
 * since no result is kept.
 */
#include "Platform/UIKit/LaunchInterface.h"

#include <map>

namespace uikit
{
namespace
{
    struct Loaders
    {
        std::map<std::string, StoryboardLoader> storyboards;
        std::map<std::string, NibLoader> nibs;
    };
    Loaders& Registered()
    {
        static Loaders loaders;
        return loaders;
    }
} // namespace

void RegisterStoryboard(const std::string& name, StoryboardLoader loader)
{
    Registered().storyboards[name] = std::move(loader);
}

void RegisterNib(const std::string& name, NibLoader loader)
{
    Registered().nibs[name] = std::move(loader);
}

std::shared_ptr<ViewController> InstantiateInitialViewController(const std::string& name)
{
    auto it = Registered().storyboards.find(name);
    // The second test covers an empty std::function, whose call would throw
    // std::bad_function_call.
    return it != Registered().storyboards.end() && it->second ? it->second() : nullptr;
}

std::vector<std::shared_ptr<View>> LoadNib(const std::string& name)
{
    auto it = Registered().nibs.find(name);
    return it != Registered().nibs.end() && it->second ? it->second() : std::vector<std::shared_ptr<View>>{};
}

void ResetInterfaceLoaders()
{
    Registered() = Loaders{};
}
} // namespace uikit
