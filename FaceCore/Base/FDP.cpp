#include "FaceCore/Base/FDP.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <locale>
#include <sstream>

namespace KalethSDK
{
    template <>
    std::string toString<int>(int value)
    {
        return std::to_string(value);
    }

    namespace
    {
        constexpr std::array<int, 16> kGroupSizes = {0, 0, 14, 14, 6, 4, 4, 1, 10, 15, 24, 6, 47, 17, 26, 17};

        constexpr std::array<int, 17> MakeGroupOffsets()
        {
            std::array<int, 17> offsets{};
            int total = 0;
            for (int g = 0; g < 16; ++g)
            {
                offsets[g] = total;
                total += kGroupSizes[g];
            }
            offsets[16] = total;
            return offsets;
        }
        constexpr std::array<int, 17> kGroupOffsets = MakeGroupOffsets();
        static_assert(kGroupOffsets[16] == FDP::kPointCount, "group table and point count disagree");

        enum PointType
        {
            kUnclassified = -1,
            kLeft = 1,
            kMiddle = 2,
            kRight = 3
        };

        // A classified range of point codes (100 * group + index): inside it,
        // bit (code - first) of each mask tells the type.
        struct TypeRange
        {
            int first;
            int last;
            std::uint32_t left;
            std::uint32_t middle;
            std::uint32_t right;
        };

        constexpr std::uint32_t Bits(std::initializer_list<int> indices, int firstIndex)
        {
            std::uint32_t mask = 0;
            for (int i : indices)
                mask |= 1u << (i - firstIndex);
            return mask;
        }

        constexpr std::uint32_t OddBits(int from, int to, int firstIndex)
        {
            std::uint32_t mask = 0;
            for (int i = from; i <= to; i += 2)
                mask |= 1u << (i - firstIndex);
            return mask;
        }

        constexpr TypeRange kTypeRanges[] = {
            {201, 209, Bits({4, 6, 8}, 1), Bits({1, 2, 3}, 1), Bits({5, 7, 9}, 1)},
            {301, 314, OddBits(1, 13, 1), 0, OddBits(2, 14, 1)},
            {401, 406, OddBits(1, 5, 1), 0, OddBits(2, 6, 1)},
            {801, 810, Bits({3, 5, 7, 10}, 1), Bits({1, 2}, 1), Bits({4, 6, 8, 9}, 1)},
            {901, 915, Bits({1, 5}, 1), Bits({3, 15}, 1), Bits({2, 4}, 1)},
            {1001, 1024, OddBits(1, 23, 1), 0, OddBits(2, 24, 1)},
            {1205, 1212, Bits({5, 7, 9, 11}, 5), 0, Bits({6, 8, 10, 12}, 5)},
            {1301, 1317, OddBits(1, 15, 1), Bits({17}, 1), OddBits(2, 16, 1)},
            {1401, 1425, Bits({1, 3, 5, 7, 10, 11, 14, 16, 18, 20}, 1), Bits({21, 22, 23, 24, 25}, 1),
             Bits({2, 4, 6, 8, 9, 12, 13, 15, 17, 19}, 1)},
            {1501, 1517, OddBits(1, 15, 1), Bits({17}, 1), OddBits(2, 16, 1)},
        };

        // Group 12 pairs its eyebrow points crosswise.
        constexpr int kGroup12Mirror[][2] = {{5, 10}, {7, 12}, {9, 6}, {11, 8}};

        const FeaturePoint& UndefinedPoint()
        {
            static const FeaturePoint point;
            return point;
        }

        bool IsBlank(const std::string& line)
        {
            for (char c : line)
                if (c != ' ' && c != '\t' && c != '\r')
                    return false;
            return true;
        }

        bool IsLetter(char c)
        {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        }

        // Leading decimal digits with an optional sign; no digits give 0.
        int ParseLeadingInt(const std::string& text)
        {
            std::size_t i = 0;
            while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
                ++i;
            bool negative = false;
            if (i < text.size() && (text[i] == '+' || text[i] == '-'))
                negative = text[i++] == '-';
            long long value = 0;
            for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            {
                value = value * 10 + (text[i] - '0');
                if (value > 0x7fffffffLL)
                    value = 0x80000000LL; // saturates; no valid point is that large
            }
            if (negative)
                value = -value;
            if (value > 0x7fffffffLL)
                value = 0x7fffffffLL;
            return static_cast<int>(value);
        }
    }

    FDP::FDP()
        : points(kPointCount)
    {
    }

    FDP::FDP(const char* fileName)
        : FDP()
    {
        initialized = readFromFile(fileName) == 1;
    }

    int FDP::groupSize(int group)
    {
        if (group < kFirstGroup || group > kLastGroup)
            return 0;
        return kGroupSizes[group];
    }

    bool FDP::FPIsValid(int group, int n)
    {
        return group >= kFirstGroup && group <= kLastGroup && n >= 1 && n <= kGroupSizes[group];
    }

    bool FDP::FPIsValid(const std::string& name)
    {
        int group, n;
        parseFPName(name, group, n);
        return FPIsValid(group, n);
    }

    std::string FDP::getFPName(int group, int n)
    {
        return std::to_string(group) + "." + std::to_string(n);
    }

    void FDP::parseFPName(const std::string& name, int& group, int& n)
    {
        const std::size_t dot = name.find('.');
        group = ParseLeadingInt(name.substr(0, dot));
        // Without a "." there is no index; 0 is never a valid one.
        n = dot == std::string::npos ? 0 : ParseLeadingInt(name.substr(dot + 1));
    }

    int FDP::getPointType(int group, int n)
    {
        if (group < kFirstGroup || group > kLastGroup || n < 1 || n > 99)
            return kUnclassified;
        const int code = 100 * group + n;
        for (const TypeRange& range : kTypeRanges)
        {
            if (code < range.first || code > range.last)
                continue;
            const std::uint32_t bit = 1u << (code - range.first);
            if (range.left & bit)
                return kLeft;
            if (range.middle & bit)
                return kMiddle;
            if (range.right & bit)
                return kRight;
            return kUnclassified;
        }
        return kUnclassified;
    }

    int FDP::getMirrorPointIndex(int group, int n)
    {
        const int type = getPointType(group, n);
        if (type == kUnclassified)
            return -1;
        if (type == kMiddle)
            return n;

        if (group == 12)
        {
            for (const auto& pair : kGroup12Mirror)
            {
                if (pair[0] == n)
                    return pair[1];
                if (pair[1] == n)
                    return pair[0];
            }
            return -1;
        }

        const int code = 100 * group + n;
        switch (code)
        {
            case 307: return 12;
            case 312: return 7;
            case 308: return 11;
            case 311: return 8;
            case 809: return 10;
            case 810: return 9;
            case 904: return 5;
            case 905: return 4;
            default: break;
        }
        if (group == 14)
        {
            switch (n)
            {
                case 10: case 14: case 16: case 18: case 20: return n - 1;
                case 9: case 13: case 15: case 17: case 19: return n + 1;
                default: break;
            }
        }
        return type == kLeft ? n + 1 : n - 1;
    }

    int FDP::pointIndex(int group, int n)
    {
        if (!FPIsValid(group, n))
            return -1;
        return kGroupOffsets[group] + n - 1;
    }

    FeaturePoint* FDP::find(int group, int n)
    {
        const int index = pointIndex(group, n);
        return index < 0 ? nullptr : &points[index];
    }

    const FeaturePoint& FDP::getFP(int group, int n) const
    {
        const int index = pointIndex(group, n);
        return index < 0 ? UndefinedPoint() : points[index];
    }

    void FDP::setFP(int group, int n, const FeaturePoint& f)
    {
        if (FeaturePoint* p = find(group, n))
            *p = f;
    }

    const float* FDP::getFPPos(int group, int n) const
    {
        return getFP(group, n).pos;
    }

    void FDP::setFPPos(int group, int n, const float* pos)
    {
        if (pos == nullptr)
            return;
        setFPPos(group, n, pos[0], pos[1], pos[2]);
    }

    void FDP::setFPPos(int group, int n, float x, float y, float z)
    {
        if (FeaturePoint* p = find(group, n))
        {
            p->pos[0] = x;
            p->pos[1] = y;
            p->pos[2] = z;
            p->defined = 1;
        }
    }

    float FDP::getFPQuality(int group, int n) const
    {
        return getFP(group, n).quality;
    }

    void FDP::setFPQuality(int group, int n, float quality)
    {
        if (FeaturePoint* p = find(group, n))
            p->quality = quality;
    }

    void FDP::setFPSurfVert(int group, int n, const std::string& surf, int vert)
    {
        if (FeaturePoint* p = find(group, n))
        {
            p->surf = surf;
            p->vert = vert;
            p->defined = 1;
        }
    }

    bool FDP::getFPSurfVert(int group, int n, std::string& surf, int& vert) const
    {
        const FeaturePoint& p = getFP(group, n);
        if (!p.defined)
            return false;
        surf = p.surf;
        vert = p.vert;
        return p.vert != -1;
    }

    bool FDP::FPIsDefined(int group, int n) const
    {
        return getFP(group, n).defined != 0;
    }

    bool FDP::FPIsDetected(int group, int n) const
    {
        return getFP(group, n).detected != 0;
    }

    const float* FDP::getFPPos(const char* fpName) const
    {
        int group = 0, n = 0;
        if (fpName != nullptr)
            parseFPName(fpName, group, n);
        return getFPPos(group, n);
    }

    float FDP::getFPQuality(const char* fpName) const
    {
        int group = 0, n = 0;
        if (fpName != nullptr)
            parseFPName(fpName, group, n);
        return getFPQuality(group, n);
    }

    bool FDP::FPIsDefined(const std::string& fpName) const
    {
        int group, n;
        parseFPName(fpName, group, n);
        return FPIsDefined(group, n);
    }

    bool FDP::FPIsDetected(const std::string& fpName) const
    {
        int group, n;
        parseFPName(fpName, group, n);
        return FPIsDetected(group, n);
    }

    void FDP::reset()
    {
        normalized = false;
        for (FeaturePoint& p : points)
        {
            p.defined = 0;
            p.detected = 0;
            p.pos[0] = p.pos[1] = p.pos[2] = 0.0f;
            p.vert = -1;
            p.surf.clear();
            p.reserved = 0;
        }
    }

    int FDP::readFromFile(const char* fileName)
    {
        if (fileName == nullptr)
        {
            std::printf("FDP::readFromFile: Could not open the FDP file %s! (file missing?)\n", "(null)");
            return 0;
        }
        std::ifstream file(fileName, std::ios::in | std::ios::binary);
        if (!file.is_open())
        {
            std::printf("FDP::readFromFile: Could not open the FDP file %s! (file missing?)\n", fileName);
            return 0;
        }

        // Header: comments and lines too short to matter, then the version.
        std::string line;
        bool haveVersion = false;
        while (std::getline(file, line))
        {
            if ((!line.empty() && line[0] == '#') || line.size() < 2)
                continue;
            haveVersion = true;
            break;
        }
        if (!haveVersion)
        {
            // A file that is cut off before its version line is not a valid
            // (if empty) definition: nothing says which format it is in.
            std::printf("FDP::readFromFile: FDP file %s ends before its version line!\n", fileName);
            return 0;
        }
        if (line.find("1.0") == std::string::npos)
        {
            std::printf("Error 072\nFDP file format error: wrong version!");
            return 0;
        }

        // Fill a copy so a file that turns out bad part-way leaves this set
        // as it was.
        FDP staged(*this);
        bool everyLineHasVertex = true;
        int lineNumber = 1;
        while (std::getline(file, line))
        {
            ++lineNumber;
            if (IsBlank(line) || line.find('#') != std::string::npos || IsLetter(line[0]))
                continue;

            std::istringstream in(line);
            in.imbue(std::locale::classic());
            int group = 0, n = 0;
            char separator = 0;
            float x = 0.0f, y = 0.0f, z = 0.0f;
            in >> group >> separator >> n >> x >> y >> z;
            if (in.fail())
            {
                std::printf("FDP::readFromFile: malformed data line %d in FDP file %s!\n", lineNumber, fileName);
                return 0;
            }
            const bool skipped = group == 16 || group == 17;
            if (!(skipped ? n >= 1 : FPIsValid(group, n)))
            {
                std::printf("FDP::readFromFile: invalid feature point %d.%d on line %d of FDP file %s!\n", group, n,
                            lineNumber, fileName);
                return 0;
            }

            // All three coordinates below -9999 mark a point without a
            // position: the whole line is ignored.
            if (x < -9999.0f && y < -9999.0f && z < -9999.0f)
                continue;
            if (!skipped)
                staged.setFPPos(group, n, x, y, z);

            std::string rest;
            std::getline(in, rest);
            if (rest.find('.') == std::string::npos)
            {
                everyLineHasVertex = false;
                continue;
            }
            std::istringstream vertexIn(rest);
            vertexIn.imbue(std::locale::classic());
            int surface = 0, vertex = 0;
            vertexIn >> surface >> separator >> vertex;
            if (vertexIn.fail())
            {
                std::printf("FDP::readFromFile: malformed mesh vertex on line %d of FDP file %s!\n", lineNumber,
                            fileName);
                return 0;
            }
            if (surface >= 0 && vertex < 0)
            {
                std::printf("FDP::readFromFile: invalid mesh vertex %d.%d on line %d of FDP file %s!\n", surface,
                            vertex, lineNumber, fileName);
                return 0;
            }
            if (skipped)
                continue;
            if (surface < 0)
                staged.setFPSurfVert(group, n, std::string(), -1);
            else
                staged.setFPSurfVert(group, n, toString<int>(surface), vertex);
        }

        staged.name = fileName;
        *this = std::move(staged);
        return everyLineHasVertex ? 1 : -1;
    }
}
