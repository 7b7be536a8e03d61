#pragma once
// The MPEG-4 facial feature points every stage of the tracker exchanges: a
// point is addressed by a group (2 to 15) and a 1-based index within the
// group, written as the name "group.index".

#include <cstdint>
#include <string>
#include <vector>

namespace KalethSDK
{
    // The decimal text of a value (used for surface names).
    template <typename T>
    std::string toString(T value);

    template <>
    std::string toString<int>(int value);

    struct FeaturePoint
    {
        float pos[3] = {0.0f, 0.0f, 0.0f};
        // 1 when the point has a position or a mesh vertex in its set.
        int defined = 0;
        // 1 when an alignment stage found the point in the current frame.
        int detected = 0;
        // Detector confidence; -1 when unknown.
        float quality = -1.0f;
        // Face-mesh vertex the point is attached to, -1 when none.
        int vert = -1;
        // Name of the mesh (surface) `vert` belongs to; empty when none.
        std::string surf;
        // Carried along with the point but read by nothing in the tracker.
        std::uint64_t reserved = 0;
    };

    class FDP
    {
    public:
        static constexpr int kFirstGroup = 2;
        static constexpr int kLastGroup = 15;
        // Number of points over all groups 2 to 15.
        static constexpr int kPointCount = 205;

        FDP();
        explicit FDP(const char* fileName);
        FDP(const FDP& other) = default;
        FDP& operator=(const FDP& other) = default;
        ~FDP() = default;

        // Reads a feature-point definition file into this set. Returns 1 on
        // success, -1 when at least one data line had no mesh vertex, 0 on
        // failure (the set is then left exactly as it was).
        int readFromFile(const char* fileName);

        // Every point back to undefined; quality, name and the initialised
        // flag are kept.
        void reset();

        // Access by group and index. An invalid point reads as an undefined
        // point and writes to it are ignored, so a bad id from a script or a
        // file can never reach outside the set.
        const FeaturePoint& getFP(int group, int n) const;
        void setFP(int group, int n, const FeaturePoint& f);
        const float* getFPPos(int group, int n) const;
        void setFPPos(int group, int n, const float* pos);
        void setFPPos(int group, int n, float x, float y, float z);
        float getFPQuality(int group, int n) const;
        void setFPQuality(int group, int n, float quality);
        void setFPSurfVert(int group, int n, const std::string& surf, int vert);
        bool getFPSurfVert(int group, int n, std::string& surf, int& vert) const;
        bool FPIsDefined(int group, int n) const;
        bool FPIsDetected(int group, int n) const;

        // Access by name ("group.index").
        const float* getFPPos(const char* name) const;
        float getFPQuality(const char* name) const;
        bool FPIsDefined(const std::string& name) const;
        bool FPIsDetected(const std::string& name) const;

        bool isNormalized() const { return normalized; }
        bool isInitialized() const { return initialized; }
        // The path of the file the set was last read from.
        const std::string& getName() const { return name; }

        // Points in group order; groupOffset(g) is where group g starts.
        static int groupSize(int group);
        static std::string getFPName(int group, int n);
        static void parseFPName(const std::string& name, int& group, int& n);
        static bool FPIsValid(int group, int n);
        static bool FPIsValid(const std::string& name);
        // 1 left, 2 middle, 3 right, -1 unclassified.
        static int getPointType(int group, int n);
        // Index of the mirror point in the same group; the index itself for
        // a middle point, -1 for an unclassified one.
        static int getMirrorPointIndex(int group, int n);

    private:
        static int pointIndex(int group, int n);
        FeaturePoint* find(int group, int n);

        std::string name;
        bool normalized = false;
        // One array for all groups; group g's index n lives at
        // groupOffset(g) + n - 1.
        std::vector<FeaturePoint> points;
        bool initialized = true;
    };
}
