/*
 * Checks layer presents and reads across threads, view geometry and layout marking, transform
 * composition, and the screen list with its notifications and fixed-space conversion. Most tests
 * build their own objects; the connect and disconnect test works on the process-wide screen list
 * and default centre, so it has to restore both.
 */
#include "Platform/UIKit/Layer.h"
#include "Platform/UIKit/NotificationCenter.h"
#include "Platform/UIKit/Screen.h"
#include "Platform/UIKit/View.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

// Its own namespace: test files share translation units in unity builds.
namespace ViewTestsFile
{

namespace
{
    // The host reads the presented image where the layer keeps it: the
    // reader sees the pixels the presenter wrote, in the layer's own
    // buffer, and a present on another thread waits until the read is
    // over, so a reader never sees an image half written.
    TEST(EAGLLayerTest, APresentedImageIsReadInPlaceAndAPresentWaitsForTheReader)
    {
        uikit::EAGLLayer layer;
        // Two pixels by one row at four bytes each, hence the eight bytes written below.
        uint8_t* written = layer.BeginPresent(2, 1);
        for (int i = 0; i < 8; ++i)
            written[i] = uint8_t(10 + i);
        layer.CommitPresent();
        const uint8_t* seen = nullptr;
        layer.ReadPresentedImage([&](const uikit::LayerImage& image) {
            seen = image.pixels.data();
            EXPECT_EQ(image.width, 2);
            EXPECT_EQ(image.height, 1);
            EXPECT_EQ(image.presentCount, 1u);
            // An assertion, so the callback returns before indexing if the size is wrong.
            ASSERT_EQ(image.pixels.size(), 8u);
            EXPECT_EQ(image.pixels[0], 10);
            EXPECT_EQ(image.pixels[7], 17);
        });
        // Equal addresses show that the reader was given the very buffer the presenter filled;
        // equal contents would not rule out a copy.
        EXPECT_EQ(seen, written) << "the reader got a copy";

        // The first flag holds the presenter back until the read has begun, the second marks the
        // read's end, and the third records whether the present finished before that end.
        std::atomic<bool> reading{false}, readDone{false}, presentedDuringRead{false};
        std::thread presenter([&] {
            while (!reading.load())
                std::this_thread::yield();
            const uint8_t next[4] = {1, 2, 3, 4};
            layer.Present(1, 1, next);
            // Evaluated after Present returns: if Present waited for the reader, readDone is
            // already true and this stores false.
            presentedDuringRead = !readDone.load();
        });
        layer.ReadPresentedImage([&](const uikit::LayerImage& image) {
            reading = true;
            // Gives the other thread time to reach Present while the read is still open; without
            // the pause, a present that does not wait could go unnoticed.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            EXPECT_EQ(image.width, 2) << "the image changed under the reader";
            // Set inside the callback, so it is true before the layer can let a waiting present
            // continue.
            readDone = true;
        });
        // Joined before the checks, so the second present is complete and its result can be read.
        presenter.join();
        EXPECT_FALSE(presentedDuringRead.load());
        EXPECT_EQ(layer.PresentedImage().presentCount, 2u);
        EXPECT_EQ(layer.PresentedImage().width, 1);
    }

    // Each present says its channel order, and the image carries it with
    // where red and blue lie in a pixel.
    TEST(EAGLLayerTest, ThePresentedImageDeclaresTheOrderItWasPresentedIn)
    {
        uikit::EAGLLayer layer;
        // Blue, green, red, alpha: red is the 10 at offset 2 and blue the 30 at offset 0.
        const uint8_t bgra[4] = {30, 20, 10, 255};
        layer.Present(1, 1, bgra, uikit::LayerPixelFormat::kBGRA8);
        uikit::LayerImage image = layer.PresentedImage();
        EXPECT_EQ(image.format, uikit::LayerPixelFormat::kBGRA8);
        EXPECT_EQ(image.pixels[size_t(image.RedOffset())], 10);
        EXPECT_EQ(image.pixels[size_t(image.BlueOffset())], 30);
        // No format is passed here, and the image is expected to report RGBA rather than keep the
        // order of the previous present.
        layer.BeginPresent(1, 1)[0] = 10;
        layer.CommitPresent();
        image = layer.PresentedImage();
        EXPECT_EQ(image.format, uikit::LayerPixelFormat::kRGBA8) << "a present in the other order says so";
        EXPECT_EQ(image.RedOffset(), 0);
        EXPECT_EQ(image.BlueOffset(), 2);
    }

    TEST(ViewTest, LeavingAWindowKeepsTheViewsGeometry)
    {
        auto window = std::make_shared<uikit::Window>(uikit::Rect{{0, 0}, {375, 812}});
        auto view = std::make_shared<uikit::View>(uikit::Rect{{0, 0}, {375, 812}});
        // Set before joining the window, to show that neither joining nor leaving replaces it.
        view->SetContentScaleFactor(3);
        window->AddSubview(view);
        EXPECT_EQ(view->GetWindow(), window.get());
        // The test's own shared pointer keeps the view alive for the checks that follow.
        view->RemoveFromSuperview();
        EXPECT_EQ(view->GetWindow(), nullptr);
        EXPECT_EQ(view->Bounds().size, (uikit::Size{375, 812}));
        EXPECT_EQ(view->ContentScaleFactor(), 3);
        EXPECT_TRUE(window->Subviews().empty());
    }

    TEST(ViewTest, LayoutRunsOnceWhenMarkedAndANewSizeMarks)
    {
        // Counts the layout passes through the virtual hook, since nothing else here shows whether
        // one ran.
        struct Counting : uikit::View
        {
            int layouts = 0;
            void LayoutSubviews() override { ++layouts; }
        };
        auto view = std::make_shared<Counting>();
        // A new view is expected to start out marked, so the first call lays out and the second
        // finds nothing to do.
        view->LayoutIfNeeded();
        view->LayoutIfNeeded();
        EXPECT_EQ(view->layouts, 1);
        // Setting equal bounds must not mark the view, so the count stays at 1.
        view->SetBounds(view->Bounds());
        view->LayoutIfNeeded();
        EXPECT_EQ(view->layouts, 1);
        view->SetBounds(uikit::Rect{{0, 0}, {10, 20}});
        view->LayoutIfNeeded();
        EXPECT_EQ(view->layouts, 2);
    }

    TEST(ViewTest, TransformsComposeAsRotations)
    {
        const double pi = 3.14159265358979323846;
        const uikit::AffineTransform quarter = uikit::AffineTransform::Rotation(pi / 2);
        // Two quarter turns make a half turn: a is cos(pi) = -1 and b is sin(pi) = 0, within
        // rounding because pi is inexact.
        const uikit::AffineTransform half = quarter.Concat(quarter);
        EXPECT_NEAR(half.a, -1, 1e-12);
        EXPECT_NEAR(half.b, 0, 1e-12);
        // A transform joined with its inverse gives the identity, whose a is 1 and b is 0.
        const uikit::AffineTransform none = quarter.Inverted().Concat(quarter);
        EXPECT_NEAR(none.a, 1, 1e-12);
        EXPECT_NEAR(none.b, 0, 1e-12);
        const uikit::Size s = quarter.ApplyToSize(uikit::Size{10, 20});
        // Turning the vector (10, 20) by a quarter makes one component negative, so the lengths
        // are compared without sign.
        EXPECT_NEAR(std::abs(s.width), 20, 1e-9);
        EXPECT_NEAR(std::abs(s.height), 10, 1e-9);
    }

    TEST(ScreenTest, ConnectAndDisconnectPostWithTheScreen)
    {
        // Other tests in the process share the list, so start from the main screen alone.
        uikit::Screen::ResetScreens();
        std::vector<std::pair<std::string, const void*>> seen;
        const int observer = 0;
        // Captures the local vector by reference, so both subscriptions must be removed before the
        // test returns.
        auto record = [&](const uikit::Notification& n) { seen.emplace_back(n.name, n.object); };
        uikit::NotificationCenter::Default().AddObserver(&observer, uikit::kScreenDidConnectNotification, record);
        uikit::NotificationCenter::Default().AddObserver(&observer, uikit::kScreenDidDisconnectNotification, record);
        uikit::Screen* second = uikit::Screen::Connect(std::make_shared<uikit::Screen>(uikit::Size{1920, 1080}, 1.0));
        EXPECT_EQ(uikit::Screen::Screens().size(), 2u);
        EXPECT_EQ(uikit::Screen::Screens()[0], uikit::Screen::Main());
        uikit::Screen::Disconnect(second);
        // Disconnecting the main screen must do nothing: one screen remains and no third
        // notification is recorded.
        uikit::Screen::Disconnect(uikit::Screen::Main());
        EXPECT_EQ(uikit::Screen::Screens().size(), 1u);
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].first, uikit::kScreenDidConnectNotification);
        EXPECT_EQ(seen[1].first, uikit::kScreenDidDisconnectNotification);
        // Compared as addresses only; the list was the sole owner of the second screen, so it is
        // already destroyed.
        EXPECT_EQ(seen[0].second, seen[1].second);
        uikit::NotificationCenter::Default().RemoveObserver(&observer);
        uikit::Screen::ResetScreens();
    }

    TEST(ScreenTest, OriginInTheFixedSpaceFollowsTheOrientation)
    {
        uikit::Screen screen(uikit::Size{375, 667}, 2);
        struct Row { int orientation; bool xZero, yZero; };
        // With bounds of 375 x 667 the origin maps to (0, 0), (375, 667), (667, 0) and (0, 375) in
        // turn; the flags say which coordinates are zero.
        const Row rows[] = {{1, true, true}, {2, false, false}, {3, false, true}, {4, true, false}};
        for (const Row& row : rows)
        {
            screen.SetInterfaceOrientation(row.orientation);
            const uikit::Point p = screen.ConvertToFixedCoordinateSpace(uikit::Point{});
            // Exact comparison works because the zeros come straight from the input point, without
            // rounding.
            EXPECT_EQ(p.x == 0, row.xZero) << row.orientation;
            EXPECT_EQ(p.y == 0, row.yZero) << row.orientation;
        }
    }
} // namespace
} // namespace ViewTestsFile
