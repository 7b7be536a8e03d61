/*
 * Keeps the view tree and each view's geometry, and runs layout from a view down through its
 * subviews. Position is stored as a centre and size as bounds, with the frame derived from both.
 * Parent and child links are changed together, so a view sits under one superview at a time.
 */
#include "Platform/UIKit/View.h"

#include <algorithm>

namespace uikit
{
View::View(Rect frame)
{
    SetFrame(frame);
}

View::~View()
{
    // Children held elsewhere outlive this view, so their raw back pointers must be cleared.
    for (const std::shared_ptr<View>& child : m_Subviews)
        child->m_Superview = nullptr;
}

void View::SetBounds(Rect bounds)
{
    if (!(bounds.size == m_Bounds.size))
        m_NeedsLayout = true;
    m_Bounds = bounds;
}

Rect View::Frame() const
{
    return Rect{Point{m_Center.x - m_Bounds.size.width / 2, m_Center.y - m_Bounds.size.height / 2}, m_Bounds.size};
}

void View::SetFrame(Rect frame)
{
    SetBounds(Rect{m_Bounds.origin, frame.size});
    // A frame at (10, 20) sized 100 by 50 gives centre (60, 45), from which Frame() gets (10, 20)
    // back.
    m_Center = Point{frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2};
}

void View::SetSafeAreaInsets(EdgeInsets insets)
{
    const bool changed = insets.top != m_SafeArea.top || insets.left != m_SafeArea.left || insets.bottom != m_SafeArea.bottom ||
                         insets.right != m_SafeArea.right;
    m_SafeArea = insets;
    if (changed)
        SafeAreaInsetsDidChange();
}

void View::AddSubview(const std::shared_ptr<View>& view)
{
    if (view == nullptr || view.get() == this)
        return;
    // Detaching first keeps a view out of two lists; adding it again to the same parent moves it
    // to the end.
    view->RemoveFromSuperview();
    view->m_Superview = this;
    m_Subviews.push_back(view);
}

void View::RemoveFromSuperview()
{
    View* parent = m_Superview;
    if (parent == nullptr)
        return;
    m_Superview = nullptr;
    // Keep this view alive while the parent lets go of it.
    std::shared_ptr<View> self = shared_from_this();
    auto& siblings = parent->m_Subviews;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), self), siblings.end());
}

Window* View::GetWindow()
{
    return m_Superview != nullptr ? m_Superview->GetWindow() : nullptr;
}

void View::LayoutIfNeeded()
{
    if (m_NeedsLayout)
    {
        // Cleared before the call, so a SetNeedsLayout made inside LayoutSubviews survives for the
        // next pass.
        m_NeedsLayout = false;
        LayoutSubviews();
    }
    // A child's layout may add or remove subviews here; the copy keeps the iteration valid and the
    // children alive.
    const std::vector<std::shared_ptr<View>> children = m_Subviews;
    for (const std::shared_ptr<View>& child : children)
        child->LayoutIfNeeded();
}

void Window::SetRootViewController(std::shared_ptr<ViewController> controller)
{
    m_Root = std::move(controller);
    if (m_Root != nullptr && m_Root->GetView() != nullptr)
        AddSubview(m_Root->GetView());
}
const std::vector<KeyCommand>& View::KeyCommands()
{
    static const std::vector<KeyCommand> none;
    return none;
}

bool View::PressKey(const KeyCommand& pressed)
{
    // The list is asked at each press: a responder may offer other commands
    // from one moment to the next.
    for (const KeyCommand& command : KeyCommands())
        if (command.input == pressed.input && command.modifierFlags == pressed.modifierFlags)
        {
            const KeyCommand fired = command; // the handler may change what is offered
            HandleKeyCommand(fired);
            return true;
        }
    return false;
}
} // namespace uikit
