#pragma once
// Named begin/end markers. A marker nobody listens to costs one load and one
// test; listeners attach callback nodes to individual markers.
#include <atomic>
#include <cstdint>

namespace core { template<class T, class S> class basic_string; }

namespace profiling
{
    struct Marker;

    enum MarkerEventType : uint16_t
    {
        kMarkerEventBegin = 0,
        kMarkerEventEnd = 1,
    };

    typedef void (*MarkerCallbackFunction)(const Marker* marker, uint16_t eventType, uint16_t metadataCount, const void* metadata, void* userData);

    struct Marker
    {
        struct Callback
        {
            MarkerCallbackFunction function;
            void* userData;
            Callback* next;
        };

        struct MetadataDescription;

        // Read without a lock by begin/end; written under the manager's spin lock.
        std::atomic<Callback*> callbacks{nullptr};
        int32_t id = -1;
        uint16_t flags = 0;
        uint16_t category = 0;
        const char* name = nullptr;
        MetadataDescription* metadata = nullptr;
        Marker* nextStatic = nullptr;

        // Links the marker into the process-wide static list and registers it
        // when the manager already runs. Meant for objects of static duration.
        Marker(uint16_t category, const char* name, uint16_t flags);
        ~Marker();
        Marker(const Marker&) = delete;
        Marker& operator=(const Marker&) = delete;

        // Attaches a description that the marker owns and frees.
        void AddMetadataDescription(const char* text);
        int GetMetadataDescriptionCount() const;

        static Marker*& GetLastStaticMarker();

    private:
        friend class ProfilerManager;
        struct ManagerOwned {};
        // A marker owned by the manager: not on the static list.
        Marker(uint16_t category, const char* name, uint16_t flags, ManagerOwned);
    };

    void InvokeMarkerCallbacksWithData(const Marker* marker, uint16_t eventType, uint16_t metadataCount, const void* metadata);

    const char* GetBuiltinCategoryName(int index);
    // Red, green, blue, alpha bytes.
    uint32_t GetBuiltinCategoryRgbaColor(int index);
    enum { kBuiltinCategoryCount = 31 };
}

inline void profiler_begin(const profiling::Marker* marker)
{
    if (marker->callbacks.load(std::memory_order_acquire) != nullptr)
        profiling::InvokeMarkerCallbacksWithData(marker, profiling::kMarkerEventBegin, 0, nullptr);
}

inline void profiler_end(const profiling::Marker* marker)
{
    if (marker->callbacks.load(std::memory_order_acquire) != nullptr)
        profiling::InvokeMarkerCallbacksWithData(marker, profiling::kMarkerEventEnd, 0, nullptr);
}

void profiler_start_new_frame();

// Seconds since the engine clock started (its first use).
double GetTimeSinceStartup();

// Begin on construction, end on destruction.
class ProfilerMarkerScope
{
public:
    explicit ProfilerMarkerScope(const profiling::Marker& marker) : m_Marker(&marker) { profiler_begin(m_Marker); }
    ~ProfilerMarkerScope() { profiler_end(m_Marker); }
    ProfilerMarkerScope(const ProfilerMarkerScope&) = delete;
    ProfilerMarkerScope& operator=(const ProfilerMarkerScope&) = delete;
private:
    const profiling::Marker* m_Marker;
};
