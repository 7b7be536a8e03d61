#pragma once
// Views for the launch interface: an image view (the image it shows, by
// name and file), an activity indicator (style, animating), and the
// interface files of the application's bundle. A storyboard or nib is a
// compiled interface this machine cannot read, so loading one goes through
// a loader that the host (or a test) registers under its name; without one
// the file loads nothing.
//
// Threads: main thread only.
#include "Platform/UIKit/View.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace uikit
{
struct Image
{
    std::string name;
    std::string path;
};

class ImageView : public View
{
public:
    explicit ImageView(Rect frame = Rect{}) : View(frame) {}
    // Null: no image.
    const std::shared_ptr<Image>& GetImage() const { return m_Image; }
    void SetImage(std::shared_ptr<Image> image) { m_Image = std::move(image); }

private:
    std::shared_ptr<Image> m_Image;
};

class ActivityIndicatorView : public View
{
public:
    explicit ActivityIndicatorView(int style) : m_Style(style) {}
    int Style() const { return m_Style; }
    bool IsAnimating() const { return m_Animating; }
    void StartAnimating() { m_Animating = true; }
    void StopAnimating() { m_Animating = false; }

private:
    int m_Style;
    bool m_Animating = false;
};

// Loaders of compiled interface files, by name.
using StoryboardLoader = std::function<std::shared_ptr<ViewController>()>;
using NibLoader = std::function<std::vector<std::shared_ptr<View>>()>;
void RegisterStoryboard(const std::string& name, StoryboardLoader loader);
void RegisterNib(const std::string& name, NibLoader loader);
// The initial view controller of the storyboard, or null.
std::shared_ptr<ViewController> InstantiateInitialViewController(const std::string& name);
// The nib's top-level objects (empty when it cannot be loaded).
std::vector<std::shared_ptr<View>> LoadNib(const std::string& name);
// Forgets every loader (tests).
void ResetInterfaceLoaders();
} // namespace uikit
