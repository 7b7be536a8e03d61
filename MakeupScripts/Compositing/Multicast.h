#pragma once
// A multicast handler list with the script runtime's delegate rules: any
// number of subscribers, called in subscription order; a subscriber is a
// (target object, method) pair, and two handlers made for the same target
// and method are equal, so removal works with a freshly made handler.
// Removal takes out the last equal subscription. Raising walks the list as
// it was when the raise began: a handler added or removed meanwhile takes
// effect from the next raise (the list is replaced, never changed in place,
// so subscribing from inside a handler is safe).
//
// Subscription costs an allocation (wiring time); raising allocates
// nothing. Main thread only.
#include <cstddef>
#include <memory>
#include <vector>

namespace tavrin::compositing
{
template<class... Args>
class Multicast
{
public:
    struct Handler
    {
        void* target = nullptr;
        void (*invoke)(void* target, Args... args) = nullptr;
        friend bool operator==(const Handler&, const Handler&) = default;
    };

    // A handler on `target`'s member function `Method`.
    template<auto Method, class T>
    static Handler Bind(T* target)
    {
        return Handler{static_cast<void*>(target), [](void* self, Args... args) {
                           (static_cast<T*>(self)->*Method)(args...);
                       }};
    }

    void Add(const Handler& handler)
    {
        auto next = m_Handlers ? std::make_shared<List>(*m_Handlers) : std::make_shared<List>();
        next->push_back(handler);
        m_Handlers = std::move(next);
    }

    // False when no equal handler is subscribed.
    bool Remove(const Handler& handler)
    {
        if (!m_Handlers)
            return false;
        for (size_t i = m_Handlers->size(); i-- > 0;)
        {
            if ((*m_Handlers)[i] == handler)
            {
                auto next = std::make_shared<List>(*m_Handlers);
                next->erase(next->begin() + static_cast<std::ptrdiff_t>(i));
                m_Handlers = next->empty() ? nullptr : std::move(next);
                return true;
            }
        }
        return false;
    }

    size_t Count() const { return m_Handlers ? m_Handlers->size() : 0; }
    bool Contains(const Handler& handler) const
    {
        if (m_Handlers)
            for (const Handler& h : *m_Handlers)
                if (h == handler)
                    return true;
        return false;
    }

    // Calls every subscriber; an exception of one ends the raise and passes
    // on (the subscribers after it are not called).
    void Raise(Args... args) const
    {
        const std::shared_ptr<const List> handlers = m_Handlers;
        if (handlers)
            for (const Handler& h : *handlers)
                h.invoke(h.target, args...);
    }

    // Calls every subscriber; `onError(exception_ptr)` gets each one's
    // exception and the raise goes on with the next.
    template<class OnError>
    void RaiseEach(OnError&& onError, Args... args) const
    {
        const std::shared_ptr<const List> handlers = m_Handlers;
        if (!handlers)
            return;
        for (const Handler& h : *handlers)
        {
            try
            {
                h.invoke(h.target, args...);
            }
            catch (...)
            {
                onError(std::current_exception());
            }
        }
    }

private:
    using List = std::vector<Handler>;
    std::shared_ptr<const List> m_Handlers;
};
} // namespace tavrin::compositing
