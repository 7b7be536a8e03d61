#pragma once
// The device's screens: the main screen (always present) and screens that
// connect and disconnect (an external display). Connecting or disconnecting
// posts kScreenDidConnectNotification / kScreenDidDisconnectNotification on
// the default centre with the screen as object.
//
// A screen has bounds in points, a scale (pixels per point), a native scale,
// a maximum refresh rate, a brightness, the software-dimming flag, and the
// interface orientation the system shows it in, from which the origin's
// place in the screen's fixed (portrait) coordinate space follows.
//
// Ownership: the screen list owns its screens (shared pointers); a
// disconnected screen lives while someone holds it.
// Threads: main thread only.
#include "Platform/UIKit/Geometry.h"

#include <memory>
#include <vector>

namespace uikit
{
class Screen
{
public:
    Screen(Size pointSize, double scale) : m_Bounds{Point{}, pointSize}, m_Scale(scale), m_NativeScale(scale) {}

    static Screen* Main();
    // The main screen first, then connected screens in connection order.
    static std::vector<Screen*> Screens();
    // Adds a screen and posts the connect notification.
    static Screen* Connect(std::shared_ptr<Screen> screen);
    // Removes a connected screen (never the main one) and posts the
    // disconnect notification; the screen stays alive through the post.
    static void Disconnect(Screen* screen);
    // Back to one main screen of 375 x 667 points at scale 2 (tests).
    static void ResetScreens();

    Rect Bounds() const { return m_Bounds; }
    void SetBounds(Size size) { m_Bounds.size = size; }
    double Scale() const { return m_Scale; }
    void SetScale(double scale) { m_Scale = scale; }
    double NativeScale() const { return m_NativeScale; }
    void SetNativeScale(double scale) { m_NativeScale = scale; }
    int MaximumFramesPerSecond() const { return m_MaxFPS; }
    void SetMaximumFramesPerSecond(int fps) { m_MaxFPS = fps; }
    double Brightness() const { return m_Brightness; }
    void SetBrightness(double value) { m_Brightness = value; }
    bool WantsSoftwareDimming() const { return m_SoftwareDimming; }
    void SetWantsSoftwareDimming(bool value) { m_SoftwareDimming = value; }
    // 1 sRGB, 0 unknown; 1 also when the display shows P3 (display gamut 1).
    int DisplayGamut() const { return m_Gamut; }
    void SetDisplayGamut(int gamut) { m_Gamut = gamut; }
    // The current mode's pixel size (bounds x scale).
    Size CurrentModeSize() const { return Size{m_Bounds.size.width * m_Scale, m_Bounds.size.height * m_Scale}; }
    // The overscan compensation (2: none).
    int OverscanCompensation() const { return m_Overscan; }
    void SetOverscanCompensation(int value) { m_Overscan = value; }

    // The interface orientation the screen is shown in (1 portrait, 2
    // upside down, 3 and 4 the landscapes).
    int InterfaceOrientation() const { return m_Orientation; }
    void SetInterfaceOrientation(int orientation) { m_Orientation = orientation; }
    // The point converted from the screen's coordinate space into its
    // fixed (portrait) space.
    Point ConvertToFixedCoordinateSpace(Point p) const;

private:
    Rect m_Bounds;
    double m_Scale;
    double m_NativeScale;
    int m_MaxFPS = 60;
    double m_Brightness = 0.5;
    bool m_SoftwareDimming = false;
    int m_Gamut = 0;
    int m_Overscan = 0;
    int m_Orientation = 1;
};
} // namespace uikit
