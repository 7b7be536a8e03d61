// The internal calls of ZeltoEngine.Screen: the main view's rendering size
// from the installed screen manager, asked on every call (0 while the
// player has none).
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Scripting/Bindings/GraphicsCallWrappers.h"

int32_t Screen_Get_Custom_PropWidth()
{
    const ScreenManager* screen = GetScreenManagerPtr();
    return screen != nullptr ? screen->GetWidth() : 0;
}

int32_t Screen_Get_Custom_PropHeight()
{
    const ScreenManager* screen = GetScreenManagerPtr();
    return screen != nullptr ? screen->GetHeight() : 0;
}
