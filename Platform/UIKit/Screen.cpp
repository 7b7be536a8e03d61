/*
 * Holds the process-wide list of screens and announces changes to it through the default
 * notification centre. The main screen is stored apart from the connected ones, which is why
 * Disconnect cannot remove it.
 */
#include "Platform/UIKit/Screen.h"

#include "Platform/UIKit/NotificationCenter.h"

#include <algorithm>

namespace uikit
{
namespace
{
    struct ScreenList
    {
        std::shared_ptr<Screen> main = std::make_shared<Screen>(Size{375, 667}, 2.0);
        std::vector<std::shared_ptr<Screen>> others;
    };
    ScreenList& List()
    {
        // Built on first use and never deleted.
        static ScreenList* list = new ScreenList();
        return *list;
    }
} // namespace

Screen* Screen::Main()
{
    return List().main.get();
}

std::vector<Screen*> Screen::Screens()
{
    std::vector<Screen*> screens{List().main.get()};
    for (const std::shared_ptr<Screen>& screen : List().others)
        screens.push_back(screen.get());
    return screens;
}

Screen* Screen::Connect(std::shared_ptr<Screen> screen)
{
    if (screen == nullptr)
        return nullptr;
    Screen* raw = screen.get();
    // Listed before the post, so observers already find the screen in Screens().
    List().others.push_back(std::move(screen));
    NotificationCenter::Default().Post(kScreenDidConnectNotification, raw);
    return raw;
}

void Screen::Disconnect(Screen* screen)
{
    auto& others = List().others;
    auto it = std::find_if(others.begin(), others.end(), [screen](const std::shared_ptr<Screen>& s) { return s.get() == screen; });
    if (it == others.end())
        return;
    // A second owner: erasing may drop the list's last reference, and observers still receive the
    // pointer.
    std::shared_ptr<Screen> keep = *it;
    others.erase(it);
    NotificationCenter::Default().Post(kScreenDidDisconnectNotification, keep.get());
}

void Screen::ResetScreens()
{
    // Posts nothing, and pointers returned earlier by Main() no longer refer to the listed screen.
    List().main = std::make_shared<Screen>(Size{375, 667}, 2.0);
    List().others.clear();
}

Point Screen::ConvertToFixedCoordinateSpace(Point p) const
{
    // The fixed space is the portrait one; the current space is turned by
    // the interface orientation.
    const double w = m_Bounds.size.width, h = m_Bounds.size.height;
    // Width and height are the bounds as set; changing the orientation does not swap them. With
    // landscape bounds of 667 x 375, the origin maps to (375, 0) in orientation 3 and to (0, 667)
    // in 4.
    switch (m_Orientation)
    {
        case 2: return Point{w - p.x, h - p.y};
        // Landscape with the home side right: origin at the fixed space's
        // top right.
        case 3: return Point{h - p.y, p.x};
        case 4: return Point{p.y, w - p.x};
        default: return p;
    }
}
} // namespace uikit
