/*
 * Holds two values of independent types and compares them member by member, first before second;
 * make_pair builds one with its types deduced from the arguments.
 */
#pragma once
// The engine's pair: hash maps store their entries as (key, value) pairs.
#include <type_traits>
#include <utility>

namespace core
{
    template<class T1, class T2>
    struct pair
    {
        typedef T1 first_type;
        typedef T2 second_type;

        T1 first;
        T2 second;

        // Value-initialises both members, so an int starts at 0 and a pointer at null.
        pair() : first(), second() {}
        pair(const T1& a, const T2& b) : first(a), second(b) {}
        template<class U1, class U2>
        pair(U1&& a, U2&& b) : first(std::forward<U1>(a)), second(std::forward<U2>(b)) {}
        template<class U1, class U2>
        pair(const pair<U1, U2>& o) : first(o.first), second(o.second) {}
        pair(const pair&) = default;
        pair(pair&&) = default;
        pair& operator=(const pair&) = default;
        pair& operator=(pair&&) = default;
    };

    // Decay drops references and const and turns arrays into pointers: make_pair("a", 1) gives
    // pair<const char*, int>.
    template<class T1, class T2>
    inline pair<std::decay_t<T1>, std::decay_t<T2> > make_pair(T1&& a, T2&& b)
    {
        return pair<std::decay_t<T1>, std::decay_t<T2> >(std::forward<T1>(a), std::forward<T2>(b));
    }

    template<class T1, class T2>
    inline bool operator==(const pair<T1, T2>& a, const pair<T1, T2>& b) { return a.first == b.first && a.second == b.second; }
    template<class T1, class T2>
    inline bool operator!=(const pair<T1, T2>& a, const pair<T1, T2>& b) { return !(a == b); }
    template<class T1, class T2>
    inline bool operator<(const pair<T1, T2>& a, const pair<T1, T2>& b)
    {
        // Needs only operator< on the members: (1, 5) sorts before (1, 7) because neither first is
        // smaller and 5 < 7.
        return a.first < b.first || (!(b.first < a.first) && a.second < b.second);
    }
}
