#pragma once
// Test support for meshes: the object system, a fresh mesh per test, a
// recorder object that counts the mesh messages it receives, and an
// intermediate user that counts its calls.
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Receives the three mesh messages and logs them by name.
class MeshMessageRecorder : public NamedObject
{
    ZELTO_DECLARE_OBJECT(MeshMessageRecorder, NamedObject)
public:
    MeshMessageRecorder(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode), m_Node(this) {}
    static void InitializeClass();
    void OnModified(MessageData& data) { Record("Modified", data); }
    void OnBounds(MessageData& data) { Record("Bounds", data); }
    void OnDeleted(MessageData& data) { Record("Deleted", data); }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }

    std::vector<std::string> m_Messages;
    MeshObjectUserNode m_Node;
    // Unlinks its node when told (a user that leaves while being notified).
    bool m_UnlinkOnMessage = false;

private:
    void Record(const char* what, MessageData& data)
    {
        m_Messages.push_back(what);
        m_LastSender = data.data.object;
        if (m_UnlinkOnMessage)
            m_Node.Unlink();
    }
    Object* m_LastSender = nullptr;
};

class CountingIntermediateUser : public MeshIntermediateUser
{
public:
    void OnMeshCleanup(Mesh&) override { ++cleanups; }
    void OnMeshBoundsChanged(Mesh&) override { ++boundsChanges; }
    int cleanups = 0;
    int boundsChanges = 0;
};

class MeshTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureObjectSystemInitialized();
        m_Mesh = Object::Produce<Mesh>();
    }
    void TearDown() override
    {
        if (m_Mesh != nullptr)
            DestroySingleObject(m_Mesh);
    }
    // A mesh with `n` vertices at (i, 2i, 3i).
    void SetLine(uint32_t n)
    {
        std::vector<Vector3f> p(n);
        for (uint32_t i = 0; i < n; ++i)
            p[i] = Vector3f(float(i), float(2 * i), float(3 * i));
        m_Mesh->SetVertices(p.data(), n);
    }
    std::vector<uint32_t> Indices(uint32_t subMesh) const
    {
        dynamic_array<uint32_t> out(kMemTempAlloc);
        const SubMesh& sm = m_Mesh->GetSubMesh(subMesh);
        const dynamic_array<uint8_t>& bytes = m_Mesh->GetIndexBytes();
        std::vector<uint32_t> result;
        for (uint32_t i = 0; i < sm.indexCount; ++i)
        {
            if (m_Mesh->GetIndexFormat() == 1)
                result.push_back(reinterpret_cast<const uint32_t*>(bytes.data() + sm.firstByte)[i]);
            else
                result.push_back(reinterpret_cast<const uint16_t*>(bytes.data() + sm.firstByte)[i]);
        }
        return result;
    }

    Mesh* m_Mesh = nullptr;
};
