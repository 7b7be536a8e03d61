#pragma once
// Where a scene file written by the data-folder writer stores the links
// between its game objects, transforms and components, so that tests and the
// scene-load fuzz target can point them elsewhere and load the damaged file
// through the real scene load.
//
// Links found (each the offset of a stored reference's 64-bit local ID):
// a transform's father and each of its children, every component's game
// object, and each entry of a game object's component list. The offsets
// follow the classes' binary forms (a reference is a 32-bit file index and a
// 64-bit local ID, unpadded); Find checks that every link it reports holds 0
// or a local ID of the file, so a layout change fails loudly, not silently.
// Main thread; needs the object system initialised.
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Serialize/MemoryCacher.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Transform/Transform.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace scenetest
{
    struct SceneFileLinks
    {
        enum Kind
        {
            kFather,
            kChild,
            kComponentOwner,
            kComponentEntry,
        };
        struct Link
        {
            Kind kind;
            int64_t holder;   // local ID of the object holding the link
            size_t offset;    // of the stored local ID in the file
        };
        std::vector<Link> links;
        // Local IDs of the file's objects, and of its transforms.
        std::vector<int64_t> objects;
        std::vector<int64_t> transforms;
        std::vector<int64_t> gameObjects;
        std::vector<std::pair<std::string, int64_t> > names;

        // False when the bytes are no serialized file or a link does not
        // hold what its class's form puts there.
        bool Find(const std::string& bytes)
        {
            SerializedFile* file = ZELTO_NEW(SerializedFile, kMemSerialization)(kMemSerialization);
            ResourceImageGroup images;
            const bool opened = file->InitializeReadFromReader(
                ZELTO_NEW(MemoryCacheReader, kMemSerialization)(bytes.data(), bytes.size(), 4096), images, 0) == 0;
            bool ok = opened && !file->IsSwapped();
            if (ok)
                for (const auto& entry : file->GetObjects())
                {
                    objects.push_back(entry.first);
                    const Zelto::Type* type = file->GetTypeIfExists(entry.first);
                    if (type == nullptr)
                        continue;
                    const size_t start = entry.second.byteStart;
                    const size_t end = start + entry.second.byteSize;
                    if (type->IsDerivedFrom(TypeOf<Zelto::Component>()))
                        Add(kComponentOwner, entry.first, start + 4);
                    if (type->IsDerivedFrom(TypeOf<Transform>()))
                    {
                        transforms.push_back(entry.first);
                        // Owner (12), rotation (16), position and scale (12 each).
                        const size_t countAt = start + 52;
                        const uint32_t count = end >= countAt + 4 ? Read<uint32_t>(bytes, countAt) : 0;
                        for (uint32_t i = 0; i < count && countAt + 4 + 12 * (i + 1) <= end; ++i)
                            Add(kChild, entry.first, countAt + 4 + 12 * i + 4);
                        Add(kFather, entry.first, countAt + 4 + 12 * size_t(count) + 4);
                    }
                    if (type->IsDerivedFrom(TypeOf<GameObject>()))
                    {
                        gameObjects.push_back(entry.first);
                        const uint32_t count = Read<uint32_t>(bytes, start);
                        for (uint32_t i = 0; i < count && start + 4 + 12 * (i + 1) <= end; ++i)
                            Add(kComponentEntry, entry.first, start + 4 + 12 * i + 4);
                        // Then the layer and the name (length and bytes).
                        const size_t nameAt = start + 4 + 12 * size_t(count) + 4;
                        const uint32_t length = nameAt + 4 <= end ? Read<uint32_t>(bytes, nameAt) : 0;
                        if (nameAt + 4 + length <= end)
                            names.push_back({ bytes.substr(nameAt + 4, length), entry.first });
                    }
                }
            file->Release();
            for (const Link& link : links)
            {
                const int64_t id = link.offset + 8 <= bytes.size() ? Read<int64_t>(bytes, link.offset) : -1;
                bool known = id == 0;
                for (int64_t object : objects)
                    known = known || object == id;
                ok = ok && known;
            }
            return ok;
        }

        // The local ID of the game object with that name, and of its
        // transform (the component whose owner link names it); 0 if none.
        int64_t GameObjectNamed(const std::string& name) const
        {
            for (const auto& entry : names)
                if (entry.first == name)
                    return entry.second;
            return 0;
        }
        int64_t TransformOf(const std::string& bytes, const std::string& name) const
        {
            const int64_t gameObject = GameObjectNamed(name);
            for (int64_t transform : transforms)
                for (size_t offset : Of(kComponentOwner, transform))
                    if (gameObject != 0 && Read<int64_t>(bytes, offset) == gameObject)
                        return transform;
            return 0;
        }

        // The links of one kind held by one object, in file order.
        std::vector<size_t> Of(Kind kind, int64_t holder) const
        {
            std::vector<size_t> found;
            for (const Link& link : links)
                if (link.kind == kind && link.holder == holder)
                    found.push_back(link.offset);
            return found;
        }

        template<class T>
        static T Read(const std::string& bytes, size_t offset)
        {
            T value{};
            if (offset + sizeof(T) <= bytes.size())
                std::memcpy(&value, bytes.data() + offset, sizeof(T));
            return value;
        }
        static void Point(std::string& bytes, size_t offset, int64_t localID)
        {
            std::memcpy(&bytes[offset], &localID, sizeof(localID));
        }

    private:
        void Add(Kind kind, int64_t holder, size_t offset) { links.push_back(Link{ kind, holder, offset }); }
    };
}
