#pragma once
// Axis-aligned rectangle given by its corner (x, y) and its size.
#include <cstdint>
#include <type_traits>

template<class T>
struct RectT
{
    T x, y, width, height;

    RectT() = default;
    constexpr RectT(T inX, T inY, T inWidth, T inHeight) : x(inX), y(inY), width(inWidth), height(inHeight) {}

    bool operator==(const RectT& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
    bool operator!=(const RectT& o) const { return !(*this == o); }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The float form is versioned (its layout once changed); the integer
        // form never was.
        if constexpr (std::is_same<T, float>::value)
            transfer.SetVersion(2);
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
        transfer.Transfer(width, "width");
        transfer.Transfer(height, "height");
    }
    static const char* GetTypeString() { return std::is_same<T, float>::value ? "Rectf" : "RectInt"; }
};

typedef RectT<float> Rectf;
typedef RectT<int32_t> RectInt;
