/*
 * Converts between orientation numbers and rotations, and reports the part of a view its safe-area
 * insets leave free. A controller's orientation is read from where its screen's origin lands, two
 * orientations give the rotation between them, and OrientView applies that rotation to a view. The
 * opposite path takes a rotation and looks up the orientation it leads to. Nothing is remembered
 * between calls, so each answer reflects the views and device settings at that moment.
 */
#include "Classes/UI/OrientationSupport.h"

#include "Classes/Zelto/DeviceSettings.h"
#include "Platform/UIKit/Screen.h"
#include "Platform/UIKit/View.h"

#include "PlatformDependent/iPhonePlayer/ScreenManagerIPhone.h"

#include <cmath>
#include <cstdio>

namespace
{
    constexpr double kPi = 3.14159265358979323846;
    constexpr float kEpsilon = 1.1920928955078125e-07f;
} // namespace

int EnabledAutorotationInterfaceOrientations()
{
    int mask = 0;
    // The orientation number is also the bit number, so with 1 and 3 enabled the mask is 2 + 8 =
    // 10. Bit 0 stays clear.
    for (int o = 1; o <= 4; ++o)
        if (ZeltoIsOrientationEnabled(o) != 0)
            mask |= 1 << o;
    return mask;
}

uikit::AffineTransform TransformForOrientation(int orientation)
{
    switch (orientation)
    {
        case 2: return uikit::AffineTransform::Rotation(kPi);
        case 3: return uikit::AffineTransform::Rotation(kPi / 2);
        case 4: return uikit::AffineTransform::Rotation(-kPi / 2);
        // Portrait, unknown and out-of-range values all mean no rotation.
        default: return uikit::AffineTransform();
    }
}

uikit::AffineTransform TransformBetweenOrientations(int from, int to)
{
    // From 3 to 4 this undoes +90 degrees and then applies -90, which makes a half turn.
    return TransformForOrientation(from).Inverted().Concat(TransformForOrientation(to));
}

int ConvertToIosScreenOrientation(int orientation)
{
    return orientation >= 0 && orientation <= 4 ? orientation : 1;
}

int ConvertToZeltoScreenOrientation(int orientation)
{
    return orientation >= 0 && orientation <= 4 ? orientation : 1;
}

int UIViewControllerInterfaceOrientation(const uikit::ViewController* controller)
{
    uikit::Point p;
    if (controller != nullptr && controller->GetView() != nullptr)
        if (uikit::Window* window = controller->GetView()->GetWindow(); window != nullptr && window->GetScreen() != nullptr)
            p = window->GetScreen()->ConvertToFixedCoordinateSpace(uikit::Point{});
    // Coordinates within kEpsilon of zero count as zero, so rounding residue does not change the
    // answer. Only which coordinates are non-zero matters: (0, 812) gives 4, (375, 0) gives 3 and
    // (375, 812) gives 2.
    const bool xZero = std::fabs(float(p.x)) < kEpsilon, yZero = std::fabs(float(p.y)) < kEpsilon;
    if (xZero && yZero)
        return 1;
    if (xZero)
        return 4;
    if (yZero)
        return 3;
    return 2;
}

int UIViewControllerOrientation(const uikit::ViewController* controller)
{
    return ConvertToZeltoScreenOrientation(UIViewControllerInterfaceOrientation(controller));
}

int OrientationAfterTransform(int orientation, const uikit::AffineTransform& t)
{
    const float radians = std::atan2(float(t.b), float(t.a));
    // Rounding absorbs float error, so 89.99999 becomes 90. A matrix whose a and b are both zero
    // gives angle 0 and keeps the orientation.
    const int angle = int(std::round(float(radians * 57.29577951308232)));
    if (angle == 0)
        return orientation;
    if (angle != 90 && angle != -90 && angle != 180 && angle != -180)
    {
        std::printf("OrientationAfterTransform: a rotation of %d degrees is not a quarter turn\n", angle);
        return orientation;
    }
    if (orientation < 1 || orientation > 4)
    {
        std::printf("rotation unhandled: %d\n", angle);
        return orientation;
    }
    // Indexed by the current orientation; slot 0 is never read because of the range check above.
    // The entries must agree with TransformForOrientation: +90 leads from 1 to 3, 2, 4 and back to
    // 1, and kMinus90 follows the same ring backwards.
    static const int kHalf[5] = {0, 2, 1, 4, 3};
    static const int kPlus90[5] = {0, 3, 4, 2, 1};
    static const int kMinus90[5] = {0, 4, 3, 1, 2};
    if (angle == 180 || angle == -180)
        return kHalf[orientation];
    return angle == 90 ? kPlus90[orientation] : kMinus90[orientation];
}

void OrientView(const uikit::ViewController* controller, uikit::View* view, int orientation)
{
    if (view == nullptr)
        return;
    const int current = UIViewControllerOrientation(controller);
    const uikit::AffineTransform t = TransformBetweenOrientations(current, orientation);
    // Undoing the view's present transform first means a repeated call with the same orientation
    // does not swap the sides again. A quarter turn makes 375 by 812 into 812 by 375; rotation can
    // give negative sides, hence fabs below.
    const uikit::Size mapped = view->Transform().Inverted().Concat(t).ApplyToSize(view->Bounds().size);
    view->SetTransform(t);
    view->SetBounds(uikit::Rect{uikit::Point{}, uikit::Size{std::fabs(mapped.width), std::fabs(mapped.height)}});
}

SafeAreaPixels ComputeSafeArea(const uikit::View* view)
{
    if (view == nullptr)
        return SafeAreaPixels();
    const uikit::Rect bounds = view->Bounds();
    const uikit::EdgeInsets insets = view->SafeAreaInsets();
    double x = 0, y = 0, w = bounds.size.width, h = bounds.size.height;
    x += insets.left;
    // The origin is at the bottom, so y starts from the bottom inset. With height 812, insets of
    // 44 and 34 and scale 3, y is 102 and the height is 734 * 3 = 2202.
    y += insets.bottom;
    w -= insets.left + insets.right;
    h -= insets.top + insets.bottom;
    const float scale = float(view->ContentScaleFactor());
    // Negative values are raised to 0 before the unsigned conversion, which would be undefined for
    // them; fractions are cut off.
    auto pixels = [scale](double v) { return uint32_t(std::max(0.0f, float(v) * scale)); };
    return SafeAreaPixels{pixels(x), pixels(y), pixels(w), pixels(h)};
}

void ReportSafeAreaChangeForView(const uikit::View* view)
{
    const SafeAreaPixels area = ComputeSafeArea(view);
    ZeltoReportSafeAreaChange(float(area.x), float(area.y), float(area.width), float(area.height));
    float x = 0, y = 0, w = 0, h = 0;
    switch (ZeltoDeviceGeneration())
    {
        case 39: case 40: x = 250; y = 2346; w = 625; h = 90; break;
        case 41: x = 308; y = 2598; w = 626; h = 90; break;
        case 42: x = 184; y = 1726; w = 460; h = 66; break;
        default:
            ZeltoReportDisplayCutouts(nullptr, nullptr, nullptr, nullptr, 0);
            return;
    }
    ZeltoReportDisplayCutouts(&x, &y, &w, &h, 1);
}
