#pragma once
// Pieces both per-instance fills share (draw calls and render-loop
// instances): which member types have a writer, the conversion of sheet
// floats to a member's base type, and the view of a sheet's array property.
// Internal to the instancing fill; reentrant.
#include "Runtime/Graphics/Batching/InstancingProps.h"
#include "Runtime/Math/FloatToHalfConverter.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace Instancing
{
namespace Fill
{
    inline bool IsSupported(uint8_t dataType, uint32_t count)
    {
        switch (dataType)
        {
            case kDataInt: return count >= 1 && count <= 4;
            case kDataHalf: return (count >= 1 && count <= 4) || count == 6 || count == 8 || count == 12 || count == 16;
            case kDataFloat: return (count >= 1 && count <= 4) || count == 6 || count == 8 || count == 12 || count == 16 || count == 32;
            default: return false;
        }
    }

    // Writes `count` values converted to the member's base type.
    inline void WriteValues(uint8_t* dst, uint8_t dataType, const float* src, uint32_t count)
    {
        switch (dataType)
        {
            case kDataFloat:
                std::memcpy(dst, src, count * 4);
                break;
            case kDataHalf:
                for (uint32_t i = 0; i < count; ++i)
                {
                    const uint16_t h = FloatToHalfConverter::Convert(src[i]);
                    std::memcpy(dst + i * 2, &h, 2);
                }
                break;
            default:
                for (uint32_t i = 0; i < count; ++i)
                {
                    const int32_t v = static_cast<int32_t>(src[i]);
                    std::memcpy(dst + i * 4, &v, 4);
                }
                break;
        }
    }

    inline int SheetTypeOf(uint8_t shape)
    {
        return shape == kShapeMatrix ? kShaderPropertyMatrix : (shape == kShapeVector ? kShaderPropertyVector : kShaderPropertyFloat);
    }

    inline uint32_t ElementFloats(int type) { return type == kShaderPropertyMatrix ? 16 : (type == kShaderPropertyVector ? 4 : 1); }

    // An array property of a sheet: its floats and element count.
    struct ArrayView
    {
        const float* data = nullptr;
        uint32_t length = 0;
    };
    inline ArrayView FindArray(const ShaderPropertySheet* sheet, ZezadoDad::FastPropertyName name, int type)
    {
        ArrayView view;
        if (!sheet)
            return view;
        const int index = sheet->FindPropertyIndex(name, type);
        if (index < 0)
            return view;
        const uint32_t desc = sheet->GetDesc(index);
        view.data = sheet->GetValueAt<float>(ShaderPropertySheet::GetDescOffset(desc));
        view.length = std::max(1u, ShaderPropertySheet::GetDescArraySize(desc));
        return view;
    }
}
}
