#pragma once
// Orientation arithmetic shared by the view, the view controllers and the
// application controller.
//
// Engine orientations (ScreenOrientation: 0 unknown, 1 portrait, 2 portrait
// upside down, 3 landscape left, 4 landscape right) and interface
// orientations (the platform's: 1 portrait, 2 upside down, 3 landscape
// right, 4 landscape left) convert by keeping the number; anything outside
// 0..4 becomes portrait. An interface-orientation mask has bit 1 << o.
//
// Threads: main thread (the safe-area report reaches the engine's screen
// manager).
#include "Platform/UIKit/Geometry.h"

#include <cstdint>

namespace uikit { class View; class ViewController; }

struct SafeAreaPixels
{
    uint32_t x = 0, y = 0, width = 0, height = 0;
};

int EnabledAutorotationInterfaceOrientations();
uikit::AffineTransform TransformForOrientation(int orientation);
// The inverse of from's transform, then to's.
uikit::AffineTransform TransformBetweenOrientations(int from, int to);
int ConvertToIosScreenOrientation(int orientation);
int ConvertToZeltoScreenOrientation(int orientation);
// From where the controller's screen puts its origin in the fixed space;
// portrait for a controller without view, window or screen.
int UIViewControllerInterfaceOrientation(const uikit::ViewController* controller);
int UIViewControllerOrientation(const uikit::ViewController* controller);
// The orientation after turning by t (whole quarter turns only; any other
// angle is reported and leaves the orientation).
int OrientationAfterTransform(int orientation, const uikit::AffineTransform& t);
// Turns the view to show orientation o in the controller's frame.
void OrientView(const uikit::ViewController* controller, uikit::View* view, int orientation);
// The safe area in pixels, origin at the bottom left.
SafeAreaPixels ComputeSafeArea(const uikit::View* view);
// Reports the safe area, then the display cutout of the device generation
// (one rectangle for the notched phones, none otherwise).
void ReportSafeAreaChangeForView(const uikit::View* view);
