#include "MakeupScripts/Makeup/BridgeTrackerFactory.h"

#include "MakeupScripts/Makeup/TrackerComponent.h"

#include "Platform/Pelmar/Authoring/ScriptClass.h"
#include "Platform/Pelmar/Pelmar.h"
#include "Platform/Pelmar/ScriptArray.h"
#include "Platform/Pelmar/ScriptString.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace tavrin::makeup
{
namespace
{
constexpr const char* kNamespace = "Tavrin.Bridge";

// A strong GC handle of one script object, freed with its holder.
class Held
{
public:
    Held() = default;
    explicit Held(PelmarObject* object) { Keep(object); }
    ~Held() { Keep(nullptr); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    PelmarObject* Get() const { return m_Handle ? pelmar_gchandle_get_target(m_Handle) : nullptr; }
    // Holds `object` instead (null: nothing); the object held already keeps
    // its handle.
    void Keep(PelmarObject* object)
    {
        if (m_Handle && object == Get())
            return;
        if (m_Handle)
            pelmar_gchandle_free(m_Handle);
        m_Handle = object ? pelmar_gchandle_new(object, 0) : 0;
    }

private:
    uint32_t m_Handle = 0;
};

// The proxies one snapshot keeps: the bridge's snapshot proxy and the proxy
// of the image in it. A snapshot's slot goes back to its tracker's free
// slots when the snapshot is released, and the next snapshot is refreshed
// into it: after the first frames no snapshot makes a script object.
struct SnapshotSlot
{
    Held snapshot;
    Held image;
};

// The proxies and arrays a snapshot's reads refresh, one of each kind per
// tracker: each read is over (its proxy disposed, its numbers copied out)
// before the next one starts.
struct KeptReads
{
    Held plane;
    Held format;
    Held vector;
    Held points;
    std::array<Held, 3> positions; // by component count
    Held vertices, vertexArray;
    Held triangles, triangleArray;
    Held texCoords, texCoordArray;
    std::vector<std::unique_ptr<SnapshotSlot>> freeSlots;
};

std::string ExceptionText(PelmarObject* exception)
{
    if (!exception)
        return {};
    PelmarClass* klass = pelmar_object_get_class(exception);
    std::string text = pelmar_class_get_name(klass);
    for (PelmarClass* c = klass; c; c = pelmar_class_get_parent(c))
        if (PelmarField* field = pelmar_class_get_field_from_name(c, "_message"))
        {
            PelmarString* message;
            std::memcpy(&message, reinterpret_cast<char*>(exception) + pelmar_field_get_offset(field), sizeof(message));
            if (message)
            {
                char* utf8 = pelmar_string_to_utf8(message);
                text += ": ";
                text += utf8;
                pelmar_free(utf8);
            }
            break;
        }
    return text;
}

// The bridge's methods the tracker needs, looked up once per binding, and
// the proxies its reads keep. Every per-frame read goes through a form that
// refreshes a kept proxy (the ones named ...Into), so a warm tracker asks
// the collector for nothing.
struct BridgeMethods
{
    PelmarMethod* providerCtor = nullptr;
    PelmarClass* providerClass = nullptr;
    PelmarMethod* createAndSubscribe = nullptr;
    PelmarMethod* trackerGet = nullptr;
    PelmarMethod* observerDispose = nullptr;
    PelmarMethod* status = nullptr;
    PelmarMethod* translation = nullptr;
    PelmarMethod* rotation = nullptr;
    PelmarMethod* image = nullptr;
    PelmarMethod* points3D = nullptr;
    PelmarMethod* points2D = nullptr;
    PelmarMethod* vertices = nullptr;
    PelmarMethod* triangles = nullptr;
    PelmarMethod* texCoords = nullptr;
    PelmarMethod* snapshotDispose = nullptr;
    PelmarMethod* x = nullptr;
    PelmarMethod* y = nullptr;
    PelmarMethod* z = nullptr;
    PelmarMethod* vectorDispose = nullptr;
    PelmarMethod* getPositions = nullptr;
    PelmarMethod* fdpDispose = nullptr;
    PelmarMethod* getPlane = nullptr;
    PelmarMethod* width = nullptr;
    PelmarMethod* height = nullptr;
    PelmarMethod* planeDispose = nullptr;
    // Plane 0's pixels and the image's format, for the filter graph; a
    // bridge without them still tracks (the frames then carry no pixels).
    PelmarMethod* buffer = nullptr;
    PelmarMethod* planeSize = nullptr;
    PelmarMethod* bytesPerPixel = nullptr;
    PelmarMethod* imageFormat = nullptr;
    PelmarMethod* formatEquals = nullptr;
    PelmarMethod* formatDispose = nullptr;
    PelmarMethod* predefinedFormat = nullptr;
    // The format code the last image had: a camera keeps its format, so it
    // is compared first and the other codes only when it no longer holds.
    mutable int32_t lastFormat = 0;
    // Every feature point's (group, index) pair, made at the first read and
    // kept for the methods' life: one request reads the whole table.
    mutable std::unique_ptr<Held> allPairs;
    // The predefined formats an image's format is compared with, by code
    // (1 to 9), each asked of the bridge once: they never change.
    mutable std::array<std::unique_ptr<Held>, 10> predefinedFormats;
    PelmarMethod* floatsToArray = nullptr;
    PelmarMethod* floatsDispose = nullptr;
    PelmarMethod* intsToArray = nullptr;
    PelmarMethod* intsDispose = nullptr;
    PelmarMethod* trackerGetInto = nullptr;
    PelmarMethod* imageInto = nullptr;
    PelmarMethod* translationInto = nullptr;
    PelmarMethod* rotationInto = nullptr;
    PelmarMethod* points3DInto = nullptr;
    PelmarMethod* points2DInto = nullptr;
    PelmarMethod* verticesInto = nullptr;
    PelmarMethod* trianglesInto = nullptr;
    PelmarMethod* texCoordsInto = nullptr;
    PelmarMethod* getPlaneInto = nullptr;
    PelmarMethod* imageFormatInto = nullptr;
    PelmarMethod* getPositionsInto = nullptr;
    PelmarMethod* floatsToArrayInto = nullptr;
    PelmarMethod* intsToArrayInto = nullptr;
    mutable KeptReads kept;

    // The method of the class (or a base) with that name and parameter
    // count, the first parameter's type name checked when given.
    static PelmarMethod* Find(PelmarImage* image, const char* klassName, const char* name, int params,
                              const char* firstParam, std::string& missing)
    {
        for (PelmarClass* klass = pelmar_class_from_name(image, kNamespace, klassName); klass;
             klass = pelmar_class_get_parent(klass))
        {
            void* iter = nullptr;
            while (PelmarMethod* method = pelmar_class_get_methods(klass, &iter))
            {
                if (std::strcmp(pelmar_method_get_name(method), name) != 0 ||
                    pelmar_method_get_param_count(method) != params)
                    continue;
                if (firstParam)
                {
                    char* type = pelmar_type_get_name(pelmar_method_get_param(method, 0));
                    const bool same = std::strcmp(type, firstParam) == 0;
                    pelmar_free(type);
                    if (!same)
                        continue;
                }
                return method;
            }
        }
        if (missing.empty())
            missing = std::string(kNamespace) + "." + klassName + "::" + name;
        return nullptr;
    }

    bool Load(std::string& error)
    {
        PelmarAssembly* assembly = pelmar_domain_assembly_open(pelmar_domain_get(), BridgeTrackerFactory::kBridgeAssembly);
        if (!assembly)
        {
            error = std::string("the bridge assembly ") + BridgeTrackerFactory::kBridgeAssembly + " cannot be opened";
            return false;
        }
        PelmarImage* img = pelmar_assembly_get_image(assembly);
        std::string missing;
        providerClass = pelmar_class_from_name(img, kNamespace, "FrameProvider");
        providerCtor = Find(img, "FrameProvider", ".ctor", 2, "System.IntPtr", missing);
        createAndSubscribe = Find(img, "FaceTracker", "CreateAndSubscribe", 2, nullptr, missing);
        trackerGet = Find(img, "FaceTracker", "Get", 0, nullptr, missing);
        observerDispose = Find(img, "IFrameObserver", "Dispose", 0, nullptr, missing);
        status = Find(img, "BeautyFaceData", "get_status", 0, nullptr, missing);
        translation = Find(img, "BeautyFaceData", "GetFaceTranslation", 0, nullptr, missing);
        rotation = Find(img, "BeautyFaceData", "GetFaceRotation", 0, nullptr, missing);
        image = Find(img, "BeautyFaceData", "GetImage", 0, nullptr, missing);
        points3D = Find(img, "BeautyFaceData", "GetFeaturePoints3DRelative", 0, nullptr, missing);
        points2D = Find(img, "BeautyFaceData", "GetFeaturePoints2D", 0, nullptr, missing);
        vertices = Find(img, "BeautyFaceData", "GetFaceModelVertices", 0, nullptr, missing);
        triangles = Find(img, "BeautyFaceData", "GetFaceModelTriangles", 0, nullptr, missing);
        texCoords = Find(img, "BeautyFaceData", "GetFaceModelTextureCoords", 0, nullptr, missing);
        snapshotDispose = Find(img, "BeautyFaceData", "Dispose", 0, nullptr, missing);
        x = Find(img, "Vector3", "get_x", 0, nullptr, missing);
        y = Find(img, "Vector3", "get_y", 0, nullptr, missing);
        z = Find(img, "Vector3", "get_z", 0, nullptr, missing);
        vectorDispose = Find(img, "Vector3", "Dispose", 0, nullptr, missing);
        getPositions = Find(img, "FDP", "GetPositions", 2, nullptr, missing);
        fdpDispose = Find(img, "FDP", "Dispose", 0, nullptr, missing);
        getPlane = Find(img, "Image", "GetPlane", 1, "System.Int32", missing);
        width = Find(img, "Plane", "GetWidth", 0, nullptr, missing);
        height = Find(img, "Plane", "GetHeight", 0, nullptr, missing);
        planeDispose = Find(img, "Plane", "Dispose", 0, nullptr, missing);
        std::string optional;
        buffer = Find(img, "Plane", "GetBuffer", 0, nullptr, optional);
        planeSize = Find(img, "Plane", "GetSize", 0, nullptr, optional);
        bytesPerPixel = Find(img, "Plane", "GetBytesPerPixel", 0, nullptr, optional);
        imageFormat = Find(img, "Image", "GetFormat", 0, nullptr, optional);
        formatEquals = Find(img, "IFormat", "Equals", 1, nullptr, optional);
        formatDispose = Find(img, "IFormat", "Dispose", 0, nullptr, optional);
        predefinedFormat = Find(img, "LumoraCore", "GetFormat", 1, nullptr, optional);
        imageFormatInto = Find(img, "Image", "GetFormat", 1, nullptr, optional);
        if (!optional.empty())
            buffer = nullptr;
        floatsToArray = Find(img, "GlueArrayFloat", "ToArray", 0, nullptr, missing);
        floatsDispose = Find(img, "GlueArrayFloat", "Dispose", 0, nullptr, missing);
        intsToArray = Find(img, "GlueArrayInt", "ToArray", 0, nullptr, missing);
        intsDispose = Find(img, "GlueArrayInt", "Dispose", 0, nullptr, missing);
        trackerGetInto = Find(img, "FaceTracker", "Get", 1, nullptr, missing);
        imageInto = Find(img, "BeautyFaceData", "GetImage", 1, nullptr, missing);
        translationInto = Find(img, "BeautyFaceData", "GetFaceTranslation", 1, nullptr, missing);
        rotationInto = Find(img, "BeautyFaceData", "GetFaceRotation", 1, nullptr, missing);
        points3DInto = Find(img, "BeautyFaceData", "GetFeaturePoints3DRelative", 1, nullptr, missing);
        points2DInto = Find(img, "BeautyFaceData", "GetFeaturePoints2D", 1, nullptr, missing);
        verticesInto = Find(img, "BeautyFaceData", "GetFaceModelVertices", 1, nullptr, missing);
        trianglesInto = Find(img, "BeautyFaceData", "GetFaceModelTriangles", 1, nullptr, missing);
        texCoordsInto = Find(img, "BeautyFaceData", "GetFaceModelTextureCoords", 1, nullptr, missing);
        getPlaneInto = Find(img, "Image", "GetPlane", 2, "System.Int32", missing);
        getPositionsInto = Find(img, "FDP", "GetPositions", 3, nullptr, missing);
        floatsToArrayInto = Find(img, "GlueArrayFloat", "ToArray", 1, nullptr, missing);
        intsToArrayInto = Find(img, "GlueArrayInt", "ToArray", 1, nullptr, missing);
        if (!missing.empty() || !providerClass)
        {
            error = "the bridge has no " + (missing.empty() ? std::string("FrameProvider class") : missing);
            return false;
        }
        return true;
    }

    // Invokes; null (the exception swallowed) when the call raised. The
    // bridge's calls take at most a few arguments, held on the stack.
    static constexpr size_t kMaxArguments = 4;
    static PelmarObject* Call(PelmarMethod* method, PelmarObject* self, std::initializer_list<void*> args = {},
                              std::string* error = nullptr)
    {
        void* arguments[kMaxArguments] = {};
        std::copy_n(args.begin(), std::min(args.size(), kMaxArguments), arguments);
        PelmarObject* exception = nullptr;
        PelmarObject* result = pelmar_runtime_invoke(method, self, args.size() ? arguments : nullptr, &exception);
        if (exception)
        {
            if (error)
                *error = ExceptionText(exception);
            return nullptr;
        }
        return result;
    }
    // Calls a form that refreshes the kept proxy (or array), which goes as
    // its last argument, and keeps what comes back: the kept object itself,
    // or a new one the first time (or when a kept array had another
    // length). Null when the call raised or the result is absent.
    static PelmarObject* Refresh(PelmarMethod* method, PelmarObject* self, Held& kept,
                                 std::initializer_list<void*> args = {})
    {
        void* arguments[kMaxArguments] = {};
        const size_t count = std::min(args.size(), kMaxArguments - 1);
        std::copy_n(args.begin(), count, arguments);
        arguments[count] = kept.Get();
        PelmarObject* exception = nullptr;
        PelmarObject* result = pelmar_runtime_invoke(method, self, arguments, &exception);
        if (exception || !result)
            return nullptr;
        kept.Keep(result);
        return result;
    }
    // A number read without a box: the snapshot's every-frame reads then
    // allocate nothing for the collector to find. 0 when the call raised.
    template<class T>
    static T Value(PelmarMethod* method, PelmarObject* self, std::initializer_list<void*> args = {})
    {
        T value{};
        PelmarObject* exception = nullptr;
        void* arguments[kMaxArguments] = {};
        std::copy_n(args.begin(), std::min(args.size(), kMaxArguments), arguments);
        if (!pelmar_runtime_invoke_value(method, self, args.size() ? arguments : nullptr, &value, sizeof(T),
                                         &exception))
            return T{};
        return value;
    }
    Vec3 ReadVector(PelmarMethod* getter, PelmarObject* snapshot) const
    {
        PelmarObject* vector = snapshot ? Refresh(getter, snapshot, kept.vector) : nullptr;
        if (!vector)
            return {};
        const Vec3 v{Value<float>(x, vector), Value<float>(y, vector), Value<float>(z, vector)};
        Call(vectorDispose, vector);
        return v;
    }
};

template<class T>
void CopyArray(PelmarObject* array, std::vector<T>& into)
{
    into.clear();
    if (!array)
        return;
    auto ref = pelmar::ArrayRef<T>(reinterpret_cast<PelmarArray*>(array));
    into.assign(ref.Elements().begin(), ref.Elements().end());
}

class BridgeSnapshot final : public TrackingSnapshot
{
public:
    // `slot` holds the bridge's snapshot proxy, just refreshed.
    BridgeSnapshot(std::shared_ptr<const BridgeMethods> methods, std::unique_ptr<SnapshotSlot> slot)
        : m_Methods(std::move(methods)), m_Slot(std::move(slot))
    {
        const BridgeMethods& m = *m_Methods;
        PelmarObject* snapshot = m_Slot->snapshot.Get();
        m_Status = BridgeMethods::Value<int32_t>(m.status, snapshot);
        if (PelmarObject* image = BridgeMethods::Refresh(m.imageInto, snapshot, m_Slot->image))
        {
            m_HasImage = true;
            int32_t plane0 = 0;
            if (PelmarObject* plane = BridgeMethods::Refresh(m.getPlaneInto, image, m.kept.plane, {&plane0}))
            {
                m_Width = BridgeMethods::Value<int32_t>(m.width, plane);
                m_Height = BridgeMethods::Value<int32_t>(m.height, plane);
                if (m.buffer)
                    ReadPixels(m, image, plane);
                BridgeMethods::Call(m.planeDispose, plane);
            }
        }
    }
    ~BridgeSnapshot() override
    {
        // Disposing the snapshot proxy deletes the native snapshot and the
        // image in it; the image's borrowing proxy is refreshed before it is
        // read again. The slot then serves the tracker's next snapshot.
        if (PelmarObject* snapshot = m_Slot->snapshot.Get())
            BridgeMethods::Call(m_Methods->snapshotDispose, snapshot);
        m_Methods->kept.freeSlots.push_back(std::move(m_Slot));
    }

    int32_t Status() const override { return m_Status; }
    // Each pose vector is a proxy of its own: read only when asked for.
    Vec3 Translation() const override
    {
        if (!m_Translation)
            m_Translation = m_Methods->ReadVector(m_Methods->translationInto, m_Slot->snapshot.Get());
        return *m_Translation;
    }
    Vec3 RotationRadians() const override
    {
        if (!m_Rotation)
            m_Rotation = m_Methods->ReadVector(m_Methods->rotationInto, m_Slot->snapshot.Get());
        return *m_Rotation;
    }
    std::optional<TrackedFrame> Image() const override
    {
        if (!m_HasImage)
            return std::nullopt;
        TrackedFrame frame{m_Width,  m_Height,        reinterpret_cast<uint64_t>(m_Slot->image.Get()),
                           m_Pixels, m_Size,          m_BytesPerPixel,
                           m_Format};
        frame.planes[0] = m_Planes[0];
        frame.planes[1] = m_Planes[1];
        return frame;
    }
    void ReadFaceModel(std::vector<float>& vertices, std::vector<int32_t>& triangles,
                       std::vector<float>& texCoords) const override
    {
        const BridgeMethods& m = *m_Methods;
        KeptReads& kept = m.kept;
        PelmarObject* snapshot = m_Slot->snapshot.Get();
        ReadGlue(m.verticesInto, m.floatsToArrayInto, m.floatsDispose, snapshot, kept.vertices, kept.vertexArray, vertices);
        ReadGlue(m.trianglesInto, m.intsToArrayInto, m.intsDispose, snapshot, kept.triangles, kept.triangleArray, triangles);
        ReadGlue(m.texCoordsInto, m.floatsToArrayInto, m.floatsDispose, snapshot, kept.texCoords, kept.texCoordArray,
                 texCoords);
    }
    // The snapshot reads each point set once, whole (every generator of a
    // frame asks for its own few points; reading them one request each cost
    // three script allocations per request), and answers from that table.
    bool ReadPoints(PointSet set, std::span<const FeaturePointAddress> points, int components,
                    float* out) const override
    {
        if (components < 1 || components > 3)
            return false;
        const PointTable& table = Table(set, components);
        if (!table.ok)
            return false;
        for (const FeaturePointAddress& point : points)
        {
            const int32_t row = TableRow(point);
            if (row < 0)
                return false;
            const float* from = table.values.data() + static_cast<size_t>(row) * static_cast<size_t>(components);
            out = std::copy(from, from + components, out);
        }
        return true;
    }

private:
    struct PointTable
    {
        bool read = false;
        bool ok = false;
        std::vector<float> values; // every point in table order, `components` each
    };

    // The row of a point in the table (groups in order, indices from 1), or
    // -1 for an address outside the feature points.
    static int32_t TableRow(const FeaturePointAddress& point)
    {
        if (!IsValidFeaturePoint(point))
            return -1;
        int32_t row = 0;
        for (int32_t group = kFirstFeaturePointGroup; group < point.group; ++group)
            row += FeaturePointGroupSize(group);
        return row + point.index - 1;
    }

    static PelmarArray* AllPairs(const BridgeMethods& m)
    {
        if (!m.allPairs)
        {
            std::vector<int32_t> pairs;
            for (int32_t group = kFirstFeaturePointGroup; group <= kLastFeaturePointGroup; ++group)
                for (int32_t index = 1; index <= FeaturePointGroupSize(group); ++index)
                {
                    pairs.push_back(group);
                    pairs.push_back(index);
                }
            auto array = pelmar::ArrayRef<int32_t>::New(pairs.size());
            std::copy(pairs.begin(), pairs.end(), array.MutableElements().begin());
            m.allPairs = std::make_unique<Held>(reinterpret_cast<PelmarObject*>(array.Get()));
        }
        return reinterpret_cast<PelmarArray*>(m.allPairs->Get());
    }

    const PointTable& Table(PointSet set, int components) const
    {
        PointTable& table =
            m_Tables[(set == PointSet::Relative3D ? 0 : 3) + static_cast<size_t>(components - 1)];
        if (table.read)
            return table;
        table.read = true;
        const BridgeMethods& m = *m_Methods;
        PelmarObject* fdp = BridgeMethods::Refresh(set == PointSet::Relative3D ? m.points3DInto : m.points2DInto,
                                                   m_Slot->snapshot.Get(), m.kept.points);
        if (!fdp)
            return table;
        PelmarArray* pairs = AllPairs(m);
        int32_t count = components;
        PelmarObject* positions = BridgeMethods::Refresh(m.getPositionsInto, fdp,
                                                         m.kept.positions[static_cast<size_t>(components - 1)],
                                                         {pairs, &count});
        BridgeMethods::Call(m.fdpDispose, fdp);
        if (!positions)
            return table;
        auto ref = pelmar::ArrayRef<float>(reinterpret_cast<PelmarArray*>(positions));
        const size_t points = pelmar::ArrayRef<int32_t>(pairs).Length() / 2;
        if (ref.Length() != points * static_cast<size_t>(components))
            return table;
        table.values.assign(ref.Elements().begin(), ref.Elements().end());
        table.ok = true;
        return table;
    }

    // Plane 0's bytes (the image's own, not copied) and which predefined
    // format the image has, compared as the bridge compares formats.
    void ReadPixels(const BridgeMethods& m, PelmarObject* image, PelmarObject* plane)
    {
        m_Pixels = reinterpret_cast<const uint8_t*>(BridgeMethods::Value<intptr_t>(m.buffer, plane));
        const int32_t size = BridgeMethods::Value<int32_t>(m.planeSize, plane);
        m_Size = size > 0 ? static_cast<size_t>(size) : 0;
        m_BytesPerPixel = static_cast<int32_t>(BridgeMethods::Value<float>(m.bytesPerPixel, plane));
        PelmarObject* format = BridgeMethods::Refresh(m.imageFormatInto, image, m.kept.format);
        if (!format)
            return;
        constexpr int32_t kPredefinedFormats = 9;
        auto matches = [&](int32_t code) {
            std::unique_ptr<Held>& held = m.predefinedFormats[static_cast<size_t>(code)];
            if (!held || !held->Get())
                if (PelmarObject* made = BridgeMethods::Call(m.predefinedFormat, nullptr, {&code}))
                    held = std::make_unique<Held>(made);
            PelmarObject* predefined = held ? held->Get() : nullptr;
            return predefined && BridgeMethods::Value<bool>(m.formatEquals, format, {predefined});
        };
        if (m.lastFormat != 0 && matches(m.lastFormat))
            m_Format = m.lastFormat;
        for (int32_t code = 1; code <= kPredefinedFormats && m_Format == 0; ++code)
            if (code != m.lastFormat && matches(code))
                m_Format = code;
        m.lastFormat = m_Format;
        BridgeMethods::Call(m.formatDispose, format);
        // The planar layouts' further planes (Y/U/V: 3 planes, Y/UV: 2), read
        // only for them: a packed frame costs no more calls.
        constexpr int32_t kYUV = 8, kYUV2 = 9;
        const int32_t extra = m_Format == kYUV ? 2 : m_Format == kYUV2 ? 1 : 0;
        for (int32_t index = 1; index <= extra; ++index)
            if (PelmarObject* planeN = BridgeMethods::Refresh(m.getPlaneInto, image, m.kept.plane, {&index}))
            {
                TrackedPlane& into = m_Planes[static_cast<size_t>(index - 1)];
                into.width = BridgeMethods::Value<int32_t>(m.width, planeN);
                into.height = BridgeMethods::Value<int32_t>(m.height, planeN);
                into.pixels = reinterpret_cast<const uint8_t*>(BridgeMethods::Value<intptr_t>(m.buffer, planeN));
                const int32_t bytes = BridgeMethods::Value<int32_t>(m.planeSize, planeN);
                into.size = bytes > 0 ? static_cast<size_t>(bytes) : 0;
                into.bytesPerPixel = static_cast<int32_t>(BridgeMethods::Value<float>(m.bytesPerPixel, planeN));
                BridgeMethods::Call(m.planeDispose, planeN);
            }
    }

    template<class T>
    static void ReadGlue(PelmarMethod* getter, PelmarMethod* toArray, PelmarMethod* dispose, PelmarObject* snapshot,
                         Held& keptGlue, Held& keptArray, std::vector<T>& into)
    {
        into.clear();
        PelmarObject* glue = BridgeMethods::Refresh(getter, snapshot, keptGlue);
        if (!glue)
            return;
        CopyArray<T>(BridgeMethods::Refresh(toArray, glue, keptArray), into);
        BridgeMethods::Call(dispose, glue);
    }

    std::shared_ptr<const BridgeMethods> m_Methods;
    std::unique_ptr<SnapshotSlot> m_Slot;
    bool m_HasImage = false;
    int32_t m_Status = 0;
    mutable std::optional<Vec3> m_Translation;
    mutable std::optional<Vec3> m_Rotation;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    const uint8_t* m_Pixels = nullptr;
    size_t m_Size = 0;
    int32_t m_BytesPerPixel = 0;
    int32_t m_Format = 0;
    TrackedPlane m_Planes[2];
    // Relative 3D then 2D, by component count.
    mutable std::array<PointTable, 6> m_Tables;
};

class BridgeTracker final : public FaceTrackerInstance
{
public:
    BridgeTracker(std::shared_ptr<const BridgeMethods> methods, PelmarObject* tracker, PelmarObject* provider)
        : m_Methods(std::move(methods)), m_Tracker(tracker), m_Provider(provider)
    {
    }
    ~BridgeTracker() override
    {
        // The owning proxy's disposal takes the tracker off its provider,
        // joins its worker and frees it.
        if (PelmarObject* tracker = m_Tracker.Get())
            BridgeMethods::Call(m_Methods->observerDispose, tracker);
    }
    // The new snapshot is refreshed into a free slot (a new one while fewer
    // snapshots were released than are alive).
    std::unique_ptr<TrackingSnapshot> Get() override
    {
        std::vector<std::unique_ptr<SnapshotSlot>>& free = m_Methods->kept.freeSlots;
        std::unique_ptr<SnapshotSlot> slot;
        if (free.empty())
            slot = std::make_unique<SnapshotSlot>();
        else
        {
            slot = std::move(free.back());
            free.pop_back();
        }
        if (!BridgeMethods::Refresh(m_Methods->trackerGetInto, m_Tracker.Get(), slot->snapshot))
        {
            free.push_back(std::move(slot));
            return nullptr;
        }
        return std::make_unique<BridgeSnapshot>(m_Methods, std::move(slot));
    }

private:
    std::shared_ptr<const BridgeMethods> m_Methods;
    Held m_Tracker;
    Held m_Provider; // the borrowed provider's proxy, never owning
};
} // namespace

std::unique_ptr<FaceTrackerInstance> BridgeTrackerFactory::CreateAndSubscribe(std::string_view configFile,
                                                                              int64_t providerAddress,
                                                                              std::string& error)
{
    auto methods = std::make_shared<BridgeMethods>();
    if (!methods->Load(error))
        return nullptr;
    if (providerAddress == 0)
    {
        error = "no frame provider at address 0";
        return nullptr;
    }
    PelmarObject* provider = pelmar_object_new(methods->providerClass);
    pelmar::IntPtr address = static_cast<pelmar::IntPtr>(providerAddress);
    bool owns = false;
    PelmarObject* exception = nullptr;
    void* ctorArgs[] = {&address, &owns};
    pelmar_runtime_invoke(methods->providerCtor, provider, ctorArgs, &exception);
    if (exception)
    {
        error = ExceptionText(exception);
        return nullptr;
    }
    PelmarObject* tracker = BridgeMethods::Call(
        methods->createAndSubscribe, nullptr,
        {pelmar::NewString(std::string(configFile)), provider}, &error);
    if (!tracker)
    {
        if (error.empty())
            error = "the bridge made no tracker";
        return nullptr;
    }
    return std::make_unique<BridgeTracker>(std::move(methods), tracker, provider);
}
} // namespace tavrin::makeup
