/*
 * Turns a JSON description into a folder of serialized engine files. ParseSource checks the text
 * and fills a DataFolderSource, ResolveShaderPath resolves its shader path against the source
 * file's directory, and Write produces live engine objects, numbers them in a LocalIdentifierTable
 * and stores them through a SerializedFileWriter, file by file. References between files hold only
 * because the writers agree on the local IDs and on the order in which external files are added.
 * Failures travel as false plus an error text that names the offending place.
 */
#include "Tools/DataFolderWriter/DataFolder.h"
#include "Tools/DataFolderWriter/DataFolderSettings.h"
#include "Runtime/2D/Common/Sprite.h"
#include "Tools/DataFolderWriter/BuiltinMeshes.h"
#include "Tools/DataFolderWriter/BuiltinTextures.h"
#include "Tools/DataFolderWriter/BuiltinSprites.h"
#include "Runtime/Graphics/Texture2D.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/IPersistentManager.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/BaseClasses/TypeManager.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/GraphicsSettings.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/RediZizudezor.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Scripting/TextAsset.h"
#include "Runtime/SceneManager/PreloadData.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderNameRegistry.h"
#include "Runtime/Transform/Transform.h"
#include "Tools/ShaderPack/ShaderPack.h"
#include "Tools/ShaderPack/MetalPrograms.h"
#include "Tools/ShaderPack/ComputeShaderPack.h"
#include "Runtime/Shaders/ComputeShader.h"
#include "Tools/DataFolderWriter/LocalIdentifierTable.h"
#include "Tools/DataFolderWriter/SerializedFileWriter.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <map>

namespace
{
    // Destroys what a file's writing produced, children before parents.
    class ProducedObjects
    {
    public:
        ProducedObjects() = default;
        ProducedObjects(const ProducedObjects&) = delete;
        ProducedObjects& operator=(const ProducedObjects&) = delete;
        // Walks the list backwards, so what was added last goes first, and compares each stored
        // pointer with what its stored ID resolves to now. A pointer may already dangle, so it is
        // only compared until the ID has confirmed that the object is alive.
        ~ProducedObjects()
        {
            // Destroying a node may take others with it; only the living go.
            for (size_t i = m_Objects.size(); i-- > 0;)
                if (Object::IDToPointer(m_IDs[i]) == m_Objects[i])
                    DestroySingleObject(m_Objects[i]);
        }
        // Takes ownership of an object. The order of the calls matters twice: WriteGameObjects
        // hands out local IDs in the order of this list, and the destructor runs through it
        // backwards.
        void Add(Object* object)
        {
            m_Objects.push_back(object);
            m_IDs.push_back(object->GetInstanceID());
        }
        const std::vector<Object*>& All() const { return m_Objects; }

    private:
        std::vector<Object*> m_Objects;
        // Parallel to m_Objects. The ID is taken while the object is alive, since a destroyed one
        // can no longer be asked for it.
        std::vector<int32_t> m_IDs;
    };

    // The shader pack's shaders, made once and written into three files:
    // built-in ones with their resource rows, the others into the shared
    // assets, all named in the shader name map.
    class PackedShaders
    {
    public:
        PackedShaders() = default;
        // Not copyable: the destructor of a copy would destroy the same shaders a second time.
        PackedShaders(const PackedShaders&) = delete;
        PackedShaders& operator=(const PackedShaders&) = delete;
        ~PackedShaders()
        {
            for (const Entry& e : m_Entries)
                DestroySingleObject(e.shader);
            for (const auto& compute : m_Compute)
                DestroySingleObject(compute.second);
        }

        // Parses the pack and fills one Shader per description, then does the same for the compute
        // shaders in the same file. An empty path succeeds with no shaders, after which the
        // lookups below find nothing. On failure the shaders made so far stay in m_Entries and go
        // with the destructor.
        bool Load(const std::string& path, std::string& error)
        {
            if (path.empty())
                return true;
            ShaderPackSource source;
            if (!ShaderPack::ParseFile(path, source, error))
            {
                error = "shaders: " + error;
                return false;
            }
            // Counts up only for shaders without a resource row. With descriptions A (no
            // resource), B (a resource) and C (no resource), A gets kFirstPackedShaderID, B keeps
            // 0 and C gets kFirstPackedShaderID + 1.
            int64_t shared = DataFolder::kFirstPackedShaderID;
            const ShaderPackMetalTools metalTools = ShaderPackMetalTools::Installed();
            for (const ShaderPackShader& description : source.shaders)
            {
                Shader* shader = Object::Produce<Shader>();
                Entry entry{ shader, description.resource, description.name, 0 };
                // Listed before it is filled, so a shader whose Fill fails is still destroyed.
                m_Entries.push_back(entry);
                // Metal programs beside the OpenGL ES ones, when the build
                // has the translators.
                if (!ShaderPack::Fill(description, *shader, error, 64 * 1024, &metalTools))
                {
                    error = "shaders: " + error;
                    return false;
                }
                if (description.resource.empty())
                    m_Entries.back().sharedID = shared++;
                else if (BuiltinRowID(description.resource) == 0)
                {
                    error = "shaders: " + description.name + ": no built-in resource row \"" + description.resource + "\" of class Shader";
                    return false;
                }
            }
            return LoadCompute(path, error);
        }

        // The built-in compute shaders: each fills the built-in row it names.
        bool LoadCompute(const std::string& path, std::string& error)
        {
            std::vector<ComputeShaderPackShader> computeShaders;
            if (!ComputeShaderPack::ParseFile(path, computeShaders, error))
            {
                error = "shaders: " + error;
                return false;
            }
            for (const ComputeShaderPackShader& description : computeShaders)
            {
                // Checked before the object is produced, so a refused description leaves nothing
                // to release. The row must be of class ComputeShader; a Shader row of the same
                // name does not count.
                if (BuiltinRowID(description.resource, "ComputeShader") == 0)
                {
                    error = "shaders: " + description.name + ": no built-in resource row \"" + description.resource + "\" of class ComputeShader";
                    return false;
                }
                ComputeShader* shader = Object::Produce<ComputeShader>();
                m_Compute.emplace_back(description.resource, shader);
                ComputeShaderPack::Fill(description, *shader);
            }
            return true;
        }

        // The built-in row's compute shader, or null.
        ComputeShader* ComputeForResource(const char* name) const
        {
            for (const auto& compute : m_Compute)
                if (compute.first == name)
                    return compute.second;
            return nullptr;
        }

        // The built-in row's shader, or null.
        Shader* ForResource(const char* name) const
        {
            for (const Entry& e : m_Entries)
                if (!e.resource.empty() && e.resource == name)
                    return e.shader;
            return nullptr;
        }

        // The shared-asset shader of that name, or null.
        Shader* SharedByName(const std::string& name) const
        {
            // A sharedID of 0 marks a built-in shader, which a material cannot use:
            // PackedMaterials::Make turns the null returned here into an error that names the
            // shader.
            for (const Entry& e : m_Entries)
                if (e.sharedID != 0 && e.name == name)
                    return e.shader;
            return nullptr;
        }

        // The pairs follow the order of the pack and so ascend in ID, which WriteGameObjects
        // expects of its extra objects.
        std::vector<std::pair<int64_t, Object*> > SharedAssets() const
        {
            std::vector<std::pair<int64_t, Object*> > out;
            for (const Entry& e : m_Entries)
                if (e.sharedID != 0)
                    out.emplace_back(e.sharedID, e.shader);
            return out;
        }

        // Registers every shader in the name map and assigns each its place
        // for the global managers' file: file index 1 is the built-in
        // resources, 2 the shared assets.
        void Register(ScriptMapper& mapper, LocalIdentifierTable& table) const
        {
            // A name goes into the map whichever file holds its shader; only the file index and
            // the local ID differ. The indices stand for the order in which WriteGlobalManagers
            // adds its external files, so the two must change together.
            for (const Entry& e : m_Entries)
            {
                mapper.GetShaders().Add(PPtr<Shader>(e.shader), core::string(e.name.c_str(), kMemString));
                if (e.sharedID != 0)
                    table.Assign(*e.shader, e.sharedID, 2);
                else
                    table.Assign(*e.shader, BuiltinRowID(e.resource), 1);
            }
        }

        // Looks at the ordinary shaders alone. A pack with nothing but compute shaders counts as
        // empty, since those are not entered in the name map.
        bool Empty() const { return m_Entries.empty(); }

        // Searches the built-in table for a row that matches in both name and class and returns
        // its local ID, or 0 when there is none. Load and LoadCompute take 0 as not found, so a
        // usable row cannot have that ID.
        static int64_t BuiltinRowID(const std::string& name, const char* className = "Shader")
        {
            for (const BuiltinResourceManager::TableRow& row : BuiltinResourceManager::GetBuiltinTable())
                if (name == row.name && std::string(row.className) == className)
                    return row.localFileID;
            return 0;
        }

    private:
        struct Entry
        {
            Shader* shader;
            // Name of the built-in row to fill; empty for a shader of the shared assets.
            std::string resource;
            std::string name;
            // Local ID in the shared assets, or 0 for a shader that fills a built-in row.
            int64_t sharedID;
        };
        std::vector<Entry> m_Entries;
        // The built-in row's name and the compute shader made for it, which is owned here.
        std::vector<std::pair<std::string, ComputeShader*> > m_Compute;
    };

    // The source's materials, made once over the packed shaders and written
    // into two files: the objects into the shared assets, their resource
    // paths into the resource manager's index.
    class PackedMaterials
    {
    public:
        PackedMaterials() = default;
        PackedMaterials(const PackedMaterials&) = delete;
        PackedMaterials& operator=(const PackedMaterials&) = delete;
        ~PackedMaterials()
        {
            for (const Entry& e : m_Entries)
                DestroySingleObject(e.material);
        }

        // Makes one material per source entry, with consecutive IDs from kFirstMaterialID in
        // source order. The shader is looked up among the shared-asset shaders alone, so with an
        // empty pack the first material already fails, with an error that begins with
        // materials[0].shader.
        bool Make(const std::vector<DataFolderMaterial>& sources, const PackedShaders& shaders, std::string& error)
        {
            int64_t id = DataFolder::kFirstMaterialID;
            for (size_t i = 0; i < sources.size(); ++i)
            {
                Shader* shader = shaders.SharedByName(sources[i].shader);
                if (shader == nullptr)
                {
                    error = "materials[";
                    error.append(std::to_string(i)).append("].shader: \"");
                    error += sources[i].shader;
                    error += "\" is no packed shader of the shared assets";
                    return false;
                }
                Material* material = Object::Produce<Material>();
                m_Entries.push_back(Entry{ material, sources[i].path, id++ });
                material->Reset();
                material->SetShader(shader);
                material->SetName(DataFolder::MaterialName(sources[i]).c_str());
            }
            return true;
        }

        // Lists every material under its path and places it in the shared
        // assets (file index 2 of the global managers' file).
        void Register(ResourceManager& resources, LocalIdentifierTable& table) const
        {
            // The index refers to a material by its instance ID, and the table says which file and
            // local ID that object has. Both calls are needed for the reference to reach the
            // shared assets.
            for (const Entry& e : m_Entries)
            {
                resources.AddResource(core::string(e.path.c_str(), kMemString), e.material->GetInstanceID());
                table.Assign(*e.material, e.sharedID, 2);
            }
        }

        // The shared assets' extra objects with the materials after them.
        std::vector<std::pair<int64_t, Object*> > AppendTo(std::vector<std::pair<int64_t, Object*> > extra) const
        {
            // The materials are appended without sorting, so the list stays in ascending ID order
            // only while kFirstMaterialID lies above the packed shaders' IDs.
            for (const Entry& e : m_Entries)
                extra.emplace_back(e.sharedID, e.material);
            return extra;
        }

        bool Empty() const { return m_Entries.empty(); }

    private:
        struct Entry
        {
            Material* material;
            // The path the resource manager lists the material under; the object's own name comes
            // from DataFolder::MaterialName.
            std::string path;
            int64_t sharedID;
        };
        std::vector<Entry> m_Entries;
    };

    // --- source parsing ---

    bool Fail(std::string& error, const std::string& where, const char* what)
    {
        // Gives texts such as "layers[0].index: must be an integer from 8 to 31". The constant
        // false lets a caller set the error and leave in a single return statement.
        error = where + ": " + what;
        return false;
    }

    // Reads a camera over the defaults already in `out`: a missing key leaves its field alone, so
    // {} is a valid camera. An unknown key or a bad value stops the walk with the earlier fields
    // already changed, and the callers then give up the whole source.
    bool ParseCamera(const rapidjson::Value& value, const std::string& where, DataFolderCamera& out, std::string& error)
    {
        if (!value.IsObject())
            return Fail(error, where, "a camera must be an object");
        for (auto member = value.MemberBegin(); member != value.MemberEnd(); ++member)
        {
            const std::string key = member->name.GetString();
            const rapidjson::Value& v = member->value;
            const std::string here = where + "." + key;
            if (key == "enabled" || key == "orthographic")
            {
                if (!v.IsBool())
                    return Fail(error, here, "must be true or false");
                (key == "enabled" ? out.enabled : out.orthographic) = v.GetBool();
            }
            else if (key == "orthographicSize" || key == "depth" || key == "near" || key == "far")
            {
                // IsNumber accepts whole numbers as well, so 5 and 5.0 both pass, while a number
                // in quotes does not.
                if (!v.IsNumber() || !std::isfinite(v.GetDouble()))
                    return Fail(error, here, "must be a finite number");
                // A reference to the chosen field lets one check and one assignment serve four
                // keys.
                float& field = key == "orthographicSize" ? out.orthographicSize
                             : key == "depth"            ? out.depth
                             : key == "near"             ? out.nearClip
                                                         : out.farClip;
                field = v.GetFloat();
            }
            else if (key == "clearFlags")
            {
                // IsInt refuses a number written with a decimal point: 2 passes, 2.0 does not.
                if (!v.IsInt() || v.GetInt() < 1 || v.GetInt() > 4)
                    return Fail(error, here, "must be an integer from 1 to 4");
                out.clearFlags = v.GetInt();
            }
            else if (key == "cullingMask")
            {
                // Takes the mask in signed or unsigned spelling: -1 and 4294967295 both become
                // 0xFFFFFFFF in the cast below, and -2147483648 becomes 0x80000000.
                if (!v.IsInt64() || v.GetInt64() < INT32_MIN || v.GetInt64() > UINT32_MAX)
                    return Fail(error, here, "must be a 32-bit integer");
                out.cullingMask = uint32_t(v.GetInt64());
            }
            else if (key == "backgroundColor")
            {
                if (!v.IsArray() || v.Size() != 4)
                    return Fail(error, here, "must be an array of four numbers");
                // The order is red, green, blue, alpha, as MakeGameObject passes them on to
                // ColorRGBAf.
                for (unsigned i = 0; i < 4; ++i)
                {
                    if (!v[i].IsNumber())
                        return Fail(error, here, "must be an array of four numbers");
                    out.backgroundColor[i] = v[i].GetFloat();
                }
            }
            else
            {
                // A misspelt key would otherwise be dropped and leave a default in the file
                // unnoticed.
                return Fail(error, here, "unknown key");
            }
        }
        return true;
    }

    // Reads one object and, by recursion, its children. `where` grows with each level, so a
    // message can point at [0].children[2].name within its section. Only the name is required;
    // other missing keys keep the field's default. Roots come in with depth 0, and an object at
    // depth 65 is refused.
    bool ParseGameObject(const rapidjson::Value& value, const std::string& where, int depth, DataFolderGameObject& out, std::string& error)
    {
        // Deep enough for any scene the source describes; bounds the recursion.
        if (depth > 64)
            return Fail(error, where, "game objects nested deeper than 64 levels");
        if (!value.IsObject())
            return Fail(error, where, "a game object must be an object");
        // The keys are checked before a value is read, so an unknown key is reported ahead of a
        // bad value.
        for (auto member = value.MemberBegin(); member != value.MemberEnd(); ++member)
        {
            const std::string key = member->name.GetString();
            if (key != "name" && key != "layer" && key != "tag" && key != "position" && key != "children" && key != "scripts" &&
                key != "camera")
                return Fail(error, where + "." + key, "unknown key");
        }
        auto name = value.FindMember("name");
        if (name == value.MemberEnd() || !name->value.IsString() || name->value.GetStringLength() == 0)
            return Fail(error, where + ".name", "a non-empty string is required");
        out.name = name->value.GetString();
        auto layer = value.FindMember("layer");
        if (layer != value.MemberEnd())
        {
            if (!layer->value.IsInt() || layer->value.GetInt() < 0 || layer->value.GetInt() >= TagManager::kLayerCount)
                return Fail(error, where + ".layer", "must be an integer from 0 to 31");
            out.layer = layer->value.GetInt();
        }
        auto tag = value.FindMember("tag");
        if (tag != value.MemberEnd())
        {
            // The upper bound is that of the uint16_t to which MakeGameObject casts the tag; a
            // larger number would lose its high bits there.
            if (!tag->value.IsUint() || tag->value.GetUint() > 0xFFFFu)
                return Fail(error, where + ".tag", "must be an integer from 0 to 65535");
            out.tag = tag->value.GetUint();
        }
        auto position = value.FindMember("position");
        if (position != value.MemberEnd())
        {
            const rapidjson::Value& p = position->value;
            if (!p.IsArray() || p.Size() != 3 || !p[0].IsNumber() || !p[1].IsNumber() || !p[2].IsNumber())
                return Fail(error, where + ".position", "must be an array of three numbers");
            for (unsigned i = 0; i < 3; ++i)
                out.position[i] = p[i].GetFloat();
        }
        auto scripts = value.FindMember("scripts");
        if (scripts != value.MemberEnd())
        {
            if (!scripts->value.IsArray())
                return Fail(error, where + ".scripts", "must be an array of script names");
            for (unsigned i = 0; i < scripts->value.Size(); ++i)
            {
                // Names are checked only for their form here. Whether such a script exists is
                // settled by CheckScriptComponents, because the scripts section is parsed after
                // the game objects.
                if (!scripts->value[i].IsString() || scripts->value[i].GetStringLength() == 0)
                    return Fail(error, where + ".scripts[" + std::to_string(i) + "]", "a non-empty string is required");
                out.scripts.emplace_back(scripts->value[i].GetString(), scripts->value[i].GetStringLength());
            }
        }
        auto camera = value.FindMember("camera");
        if (camera != value.MemberEnd())
        {
            // The engaged optional is what makes MakeGameObject add a camera, so an empty object
            // already yields one with the default settings.
            out.camera.emplace();
            if (!ParseCamera(camera->value, where + ".camera", *out.camera, error))
                return false;
        }
        auto children = value.FindMember("children");
        if (children != value.MemberEnd())
        {
            if (!children->value.IsArray())
                return Fail(error, where + ".children", "must be an array");
            for (unsigned i = 0; i < children->value.Size(); ++i)
            {
                // The child is appended first and filled in place. The reference from back() stays
                // valid during the call, because the recursion grows only the child's own vectors.
                out.children.emplace_back();
                if (!ParseGameObject(children->value[i], where + ".children[" + std::to_string(i) + "]", depth + 1, out.children.back(), error))
                    return false;
            }
        }
        return true;
    }

    // An absent section is no error and leaves `out` as it was. The key also begins the error path
    // of the objects below it.
    bool ParseGameObjects(const rapidjson::Value& root, const char* key, std::vector<DataFolderGameObject>& out, std::string& error)
    {
        auto member = root.FindMember(key);
        if (member == root.MemberEnd())
            return true;
        if (!member->value.IsArray())
            return Fail(error, key, "must be an array of game objects");
        for (unsigned i = 0; i < member->value.Size(); ++i)
        {
            out.emplace_back();
            if (!ParseGameObject(member->value[i], std::string(key) + "[" + std::to_string(i) + "]", 0, out.back(), error))
                return false;
        }
        return true;
    }

    // --- writing ---

    bool WriteFile(const SerializedFileWriter& writer, const std::string& folder, const char* name, std::string& error)
    {
        const std::string path = folder + "/" + name;
        if (writer.WriteToFile(path))
            return true;
        error = path + ": cannot be written";
        return false;
    }

    // The name a game object's "scripts" entry refers to a script by.
    const std::string& ScriptName(const DataFolderScript& script)
    {
        return script.name.empty() ? script.className : script.name;
    }

    // Stand-ins for the script assets of the managers' asset file: each
    // takes the asset's place in references written from another file.
    typedef std::map<std::string, MonoScript*> ScriptAssetStandIns;

    // Produces the game object, its transform and its script components,
    // then its children's.
    Transform* MakeGameObject(const DataFolderGameObject& source, Transform* parent, ProducedObjects& produced,
        const ScriptAssetStandIns& scriptAssets)
    {
        // Objects join `produced` in the order game object, transform, scripts, camera, children,
        // and that order becomes their local IDs. A root with one script and a camera, numbered
        // from 1, takes 1 to 4, and its first child starts at 5.
        GameObject* go = Object::Produce<GameObject>();
        go->Reset();
        go->SetName(source.name.c_str());
        go->SetLayer(source.layer);
        go->SetTag(uint16_t(source.tag));
        // Written active, as an authored scene's objects are; activated
        // before any component exists, so nothing is woken while writing.
        go->SetSelfActive(true);
        produced.Add(go);
        Transform* transform = Object::Produce<Transform>();
        transform->Reset();
        go->AddFirstTransformComponentInternal(transform);
        produced.Add(transform);
        transform->SetLocalPosition(Vector3f(source.position[0], source.position[1], source.position[2]));
        // Keeping the local values means that the source's position is read relative to the
        // parent, not to the scene.
        if (parent != nullptr)
            transform->SetParent(parent, kSetParentKeepLocal);
        for (const std::string& name : source.scripts)
        {
            auto asset = scriptAssets.find(name);
            if (asset == scriptAssets.end())
                continue;
            RediZizudezor* behaviour = Object::Produce<RediZizudezor>();
            behaviour->Reset();
            go->AddComponentInternal(behaviour);
            // Set once added, so adding binds nothing while writing.
            behaviour->SetScript(PPtr<MonoScript>(asset->second));
            produced.Add(behaviour);
        }
        if (source.camera)
        {
            const DataFolderCamera& settings = *source.camera;
            Camera* camera = Object::Produce<Camera>();
            camera->Reset();
            // Set before it joins the object, so nothing registers it while
            // writing.
            camera->SetEnabled(settings.enabled);
            camera->SetOrthographic(settings.orthographic);
            camera->SetOrthographicSize(settings.orthographicSize);
            camera->SetDepth(settings.depth);
            camera->SetClearFlags(settings.clearFlags);
            camera->SetCullingMask(settings.cullingMask);
            camera->SetBackgroundColor(ColorRGBAf(settings.backgroundColor[0], settings.backgroundColor[1],
                                                  settings.backgroundColor[2], settings.backgroundColor[3]));
            camera->SetNear(settings.nearClip);
            camera->SetFar(settings.farClip);
            go->AddComponentInternal(camera);
            produced.Add(camera);
        }
        // The recursion goes as deep as the source tree, which ParseGameObject has limited.
        for (const DataFolderGameObject& child : source.children)
            MakeGameObject(child, transform, produced, scriptAssets);
        return transform;
    }

    SerializedFileWriteOptions Options(const std::vector<LayoutAlteration>& alterations)
    {
        SerializedFileWriteOptions options;
        options.alterations = alterations;
        return options;
    }

    // The objects of the game objects in `roots`, each followed by its
    // transform, from local ID `firstID` on; with `preload`, a PreloadData
    // listing all of them comes first at local ID 1. `extra` objects
    // (ascending IDs below firstID, after the PreloadData) come before;
    // `textAssets` (then meshes, textures and `managers`, the scene's level
    // managers) follow the game objects.
    bool WriteGameObjects(const std::vector<DataFolderGameObject>& roots, const std::string& folder, const char* name,
        std::string& error, const std::vector<LayoutAlteration>& alterations, bool preload, int64_t firstID = 1,
        const std::vector<std::pair<int64_t, Object*> >& extra = {}, const std::vector<DataFolderTextAsset>& textAssets = {},
        const std::vector<DataFolderScript>& scripts = {}, const std::vector<DataFolderMesh>& meshes = {},
        const std::vector<DataFolderTexture>& textures = {}, const std::vector<Object*>& managers = {})
    {
        // Script components refer to the managers' asset file, where the
        // script assets are written from local ID 2 in source order.
        ProducedObjects standIns;
        ScriptAssetStandIns scriptAssets;
        for (const DataFolderScript& script : scripts)
        {
            MonoScript* standIn = Object::Produce<MonoScript>();
            standIn->Reset();
            standIns.Add(standIn);
            scriptAssets.emplace(ScriptName(script), standIn);
        }
        ProducedObjects produced;
        for (const DataFolderGameObject& root : roots)
            MakeGameObject(root, nullptr, produced, scriptAssets);
        for (const DataFolderTextAsset& source : textAssets)
        {
            TextAsset* asset = Object::Produce<TextAsset>();
            asset->Reset();
            asset->SetName(source.name.c_str());
            // Passed with its length, so a text with embedded NULs is not cut at the first one.
            asset->SetText(core::string(source.text.data(), source.text.size()));
            produced.Add(asset);
        }
        for (const DataFolderMesh& source : meshes)
            produced.Add(DataFolder::MakeMesh(source));
        for (const DataFolderTexture& source : textures)
            produced.Add(DataFolder::MakeTexture(source));
        // Ownership passes here: the managers are destroyed with `produced` when the function
        // returns, so the caller must neither use nor destroy them afterwards. The objects in
        // `extra` stay the caller's.
        for (Object* manager : managers)
            produced.Add(manager);
        LocalIdentifierTable table;
        PreloadData* preloadData = nullptr;
        if (preload)
        {
            // Kept out of `produced`, which would number it a second time and list it in itself.
            // For that reason it is destroyed by hand at the end.
            preloadData = Object::Produce<PreloadData>();
            preloadData->Reset();
            table.Assign(*preloadData, 1);
            // ID 1 belongs to the preload table, so produced objects start at 2 or later: a
            // firstID of 1 becomes 2, while 4 stays 4.
            firstID = firstID < 2 ? 2 : firstID;
        }
        // Extra objects get an ID but no entry in the preload table, which lists the produced
        // objects only.
        for (const auto& object : extra)
            table.Assign(*object.second, object.first);
        // Script i of the source lies at local ID i + 2 in the managers' asset file, behind that
        // file's preload table at 1. File index 1 is the external file added to the writer below.
        for (size_t i = 0; i < standIns.All().size(); ++i)
            table.Assign(*standIns.All()[i], int64_t(i) + 2, 1);
        // Each game object is followed by its transform, so IDs ascend in
        // the order the objects were produced.
        int64_t id = firstID - 1;
        // The IDs are assigned before the first object is stored, so an object can refer to one
        // that comes later in the file, as a parent transform does to its children.
        for (Object* object : produced.All())
        {
            table.Assign(*object, ++id);
            if (preloadData != nullptr)
                preloadData->GetAssets().push_back(PPtr<Object>(object));
        }
        SerializedFileWriter writer(Options(alterations));
        if (!scripts.empty())
            writer.AddExternal(FileIdentifier{ Hash128(), 0, DataFolder::kGlobalManagersAssets });
        // From here on `written` guards each step: after the first failure no further object is
        // added, so GetError still tells of that one.
        bool written = preloadData == nullptr || writer.AddObject(1, *preloadData);
        // Objects are stored in ascending local ID: extra objects below the
        // produced ones first, those above them (the packed shaders) last.
        for (const auto& object : extra)
            if (object.first < firstID)
                written = written && writer.AddObject(object.first, *object.second);
        // Counts again from the same start over the same list, so each object is stored under the
        // ID the table gave it. The two loops have to stay in step.
        id = firstID - 1;
        for (Object* object : produced.All())
            written = written && writer.AddObject(++id, *object);
        for (const auto& object : extra)
            if (object.first >= firstID)
                written = written && writer.AddObject(object.first, *object.second);
        if (!written)
            error = std::string(name) + ": " + writer.GetError();
        written = written && WriteFile(writer, folder, name, error);
        if (preloadData != nullptr)
            DestroySingleObject(preloadData);
        return written;
    }

    // The built-in resource file: an object of each table row whose class
    // this build has, named after the row, at the row's local ID; then the
    // source's game objects after the highest table ID.
    bool WriteBuiltinResources(const std::vector<DataFolderGameObject>& roots, const std::string& folder, std::string& error,
        std::vector<std::string>& notes, const std::vector<LayoutAlteration>& alterations, const PackedShaders& shaders)
    {
        // `rows` holds the objects made here, which are destroyed at the end; `packedRows` holds
        // those borrowed from PackedShaders, which goes on owning them. Both maps sort by local
        // ID.
        std::map<int64_t, Object*> rows;
        std::map<int64_t, Object*> packedRows;
        int64_t highest = 0;
        for (const BuiltinResourceManager::TableRow& row : BuiltinResourceManager::GetBuiltinTable())
        {
            // Taken before a row can be skipped, so the game objects start at the same ID
            // whichever classes the build has. With a highest table ID of 200 they start at 201.
            highest = row.localFileID > highest ? row.localFileID : highest;
            const Zelto::Type* type = Zelto::Type::FindTypeByName(row.className);
            // Such a row is left out of the file and its ID stays unused.
            if (type == nullptr || type->IsAbstract())
                continue;
            // A row the shader pack fills is written from the pack's shader.
            if (Shader* packed = shaders.ForResource(row.name))
            {
                packedRows[row.localFileID] = packed;
                continue;
            }
            if (ComputeShader* packed = shaders.ComputeForResource(row.name); packed != nullptr && type == TypeOf<ComputeShader>())
            {
                packedRows[row.localFileID] = packed;
                continue;
            }
            // A built-in mesh row gets its shape's geometry.
            DataFolderMesh shape;
            // Only a Mesh row is offered to MakeBuiltinMeshSource. If its name is no known shape,
            // the second branch produces a plain Mesh, as it does an object for the other classes.
            Object* object = type == TypeOf<Mesh>() && DataFolder::MakeBuiltinMeshSource(row.name, shape)
                                 ? DataFolder::MakeMesh(shape)
                                 : Object::Produce(type, type, 0, kMemBaseObject, kObjectCreationDefault);
            if (object == nullptr)
                continue;
            // A built-in mesh already has its geometry at this point, so meshes are passed over;
            // objects of the other classes still have to get their defaults.
            if (!object->Is<Mesh>())
                object->Reset();
            // A built-in texture row gets its pixels.
            if (Texture2D* texture = dynamic_cast<Texture2D*>(object); texture != nullptr && type == TypeOf<Texture2D>())
                DataFolder::FillBuiltinTexture(row.name, *texture);
            // A built-in sprite row shows the texture row of its name.
            if (Sprite* sprite = dynamic_cast<Sprite*>(object))
                for (const auto& made : rows)
                    if (Texture2D* texture = dynamic_cast<Texture2D*>(made.second); texture != nullptr && row.name == std::string(texture->GetName()))
                        DataFolder::FillBuiltinSprite(row.name, *sprite, texture);
            // The sprite search above finds a texture by this name among the rows made so far. A
            // texture's row therefore has to come before its sprite's row in the table, or the
            // sprite keeps its reset state.
            object->SetName(row.name);
            rows[row.localFileID] = object;
        }
        // Not a failure: the file is still written with whatever else there is.
        if (rows.empty())
            notes.push_back(std::string(DataFolder::kBuiltinResources) + ": no class of the built-in table exists yet; only game objects written");
        std::map<int64_t, Object*> all(rows);
        // Merging into a map puts the packed rows and those made here into one ascending sequence,
        // as WriteGameObjects needs for its extra objects.
        all.insert(packedRows.begin(), packedRows.end());
        std::vector<std::pair<int64_t, Object*> > extra(all.begin(), all.end());
        // A first ID of highest + 1 lies above the ID of each row, so the rows are stored before
        // the game objects.
        const bool written = WriteGameObjects(roots, folder, DataFolder::kBuiltinResources, error, alterations, false, highest + 1, extra);
        // WriteGameObjects does not own its extra objects, so the rows made here are released by
        // hand, whether or not the write succeeded.
        for (const auto& row : rows)
            DestroySingleObject(row.second);
        return written;
    }

    // Produces a manager for each slot with a usable class, fills in what the source says about it
    // and writes them in slot order. It runs in three passes: produce and configure; assign IDs
    // and register shaders and materials; store. A slot without a class ends up in a note and does
    // not fail the write, while a manager that cannot be created does.
    bool WriteGlobalManagers(const DataFolderSource& source, const std::string& folder, std::string& error, std::vector<std::string>& notes,
        const std::vector<LayoutAlteration>& alterations, const PackedShaders& shaders, const PackedMaterials& materials)
    {
        // Not owned: both point at managers held by `produced`, and stay null when no slot yields
        // an object of the class.
        ScriptMapper* mapper = nullptr;
        ResourceManager* resources = nullptr;
        ProducedObjects produced;
        std::vector<std::pair<int64_t, Object*> > managers;
        const ManagerContext& context = GetManagerContext();
        std::string missing;
        for (int slot = 0; slot < ManagerContext::kGlobalManagerCount; ++slot)
        {
            const Zelto::Type* type = context.m_ManagerClasses[slot];
            if (type == nullptr || type->IsAbstract())
            {
                missing += (missing.empty() ? "" : ", ") + std::to_string(slot) + " " + ManagerContext::GetSlotClassName(slot);
                continue;
            }
            Object* manager = Object::Produce(type, type, 0, kMemBaseObject, kObjectCreationDefault);
            if (manager == nullptr)
            {
                error = std::string("the manager of slot ") + std::to_string(slot) + " cannot be created";
                return false;
            }
            produced.Add(manager);
            manager->Reset();
            if (TagManager* tags = dynamic_cast<TagManager*>(manager))
            {
                // A tag's number follows from its position in the source: entry 0 becomes
                // kFirstUserTag, entry 1 the number after it. Game objects refer to tags by
                // number, so reordering the list changes which tag they have.
                for (size_t i = 0; i < source.tags.size(); ++i)
                    tags->RegisterTag(uint32_t(TagManager::kFirstUserTag + i), core::string(source.tags[i].c_str(), kMemString));
                for (const auto& layer : source.layers)
                    tags->RegisterLayer(uint32_t(layer.first), core::string(layer.second.c_str(), kMemString));
            }
            if (MonoManager* scripts = dynamic_cast<MonoManager*>(manager))
            {
                // Two parallel arrays: types[i] belongs to names[i], in source order.
                dynamic_array<core::string> names(kMemScriptManager);
                dynamic_array<int32_t> types(kMemScriptManager);
                for (const auto& assembly : source.assemblies)
                {
                    names.emplace_back(assembly.first.c_str());
                    types.push_back(assembly.second);
                }
                scripts->SetAssemblies(names, types);
            }
            if (ScriptMapper* found = dynamic_cast<ScriptMapper*>(manager))
                mapper = found;
            if (ResourceManager* found = dynamic_cast<ResourceManager*>(manager))
                resources = found;
            // Cameras left at rendering path -1 take their tier's path: forward.
            if (GraphicsSettings* graphics = dynamic_cast<GraphicsSettings*>(manager))
                for (int tier = 0; tier < GraphicsSettings::kTierCount; ++tier)
                {
                    // A copy is changed and put back, so the tier's other settings keep their
                    // values.
                    TierGraphicsSettings settings = graphics->GetTierSettings(tier);
                    settings.renderingPath = kRenderPathForward;
                    graphics->SetTierSettings(tier, settings);
                }
            // Runs for each produced manager after the steps above, so what it sets is not
            // overwritten by them.
            DataFolderSettings::Configure(*manager);
            // The local ID is tied to the slot, not to the number of managers made: slot 4 is at
            // ID 5 even when slot 3 has no class and leaves a gap at 4.
            managers.emplace_back(int64_t(slot) + 1, manager);
        }
        if (!missing.empty())
            notes.push_back(std::string(DataFolder::kGlobalManagers) + ": no class yet for slots " + missing);
        LocalIdentifierTable table;
        for (const auto& manager : managers)
            table.Assign(*manager.second, manager.first);
        SerializedFileWriter writer(Options(alterations));
        if (mapper != nullptr && !shaders.Empty())
        {
            // The order sets the file indices: the first file added is 1 and the second 2, which
            // is what the two Register methods put into the table. Swapping these lines would send
            // the references to the wrong file.
            writer.AddExternal(FileIdentifier{ Hash128(), 0, "library/zelto default resources" });
            writer.AddExternal(FileIdentifier{ Hash128(), 0, DataFolder::kSharedAssets0 });
            shaders.Register(*mapper, table);
            if (resources != nullptr)
                materials.Register(*resources, table);
        }
        else if (!materials.Empty())
        {
            // Reached when there are materials but no ScriptMapper was made. An empty pack does
            // not get this far with materials, because PackedMaterials::Make has refused them
            // before.
            error = std::string(DataFolder::kGlobalManagers) + ": materials need the shader pack and its name map";
            return false;
        }
        // Registration has to be finished by now, so that the name map and the resource index are
        // stored with their entries and the table knows the objects they refer to.
        for (const auto& manager : managers)
            if (!writer.AddObject(manager.first, *manager.second))
            {
                error = std::string(DataFolder::kGlobalManagers) + ": " + writer.GetError();
                return false;
            }
        return WriteFile(writer, folder, DataFolder::kGlobalManagers, error);
    }

    // The managers' asset file: its preload table at local ID 1 (listing
    // nothing yet), script assets from ID 2 in source order.
    bool WriteGlobalManagersAssets(const DataFolderSource& source, const std::string& folder, std::string& error,
        const std::vector<LayoutAlteration>& alterations)
    {
        // Keeps the script assets alive until the file is written. WriteGameObjects receives them
        // as extra objects, which it does not release.
        ProducedObjects produced;
        std::vector<std::pair<int64_t, Object*> > scripts;
        int64_t id = 1;
        for (const DataFolderScript& script : source.scripts)
        {
            MonoScript* asset = Object::Produce<MonoScript>();
            asset->Reset();
            asset->SetName(ScriptName(script).c_str());
            asset->Initialize(core::string(), core::string(script.className.c_str()),
                core::string(script.nameSpace.c_str()), core::string(script.assembly.c_str()));
            asset->SetExecutionOrder(script.executionOrder);
            produced.Add(asset);
            scripts.emplace_back(++id, asset);
        }
        // With two scripts at 2 and 3, id + 1 is 4, so both lie below the first produced ID and
        // directly follow the preload table. There are no game objects, and extra objects are not
        // listed, which is why that table stays empty.
        return WriteGameObjects({}, folder, DataFolder::kGlobalManagersAssets, error, alterations, true, id + 1, scripts);
    }

    // Calls each(object, where) for every element of the optional array
    // top[key]; false (with error) for a non-array, a non-object element or
    // the first element each refuses.
    template<class Each>
    bool ParseObjectArray(const rapidjson::Value& top, const char* key, const char* shape, std::string& error, Each each)
    {
        auto found = top.FindMember(key);
        if (found == top.MemberEnd())
            return true;
        if (!found->value.IsArray())
            return Fail(error, key, shape);
        for (unsigned i = 0; i < found->value.Size(); ++i)
        {
            // Handed on to `each`, so the errors it reports begin with the same path, such as
            // scripts[1].
            const std::string where = std::string(key) + "[" + std::to_string(i) + "]";
            const rapidjson::Value& value = found->value[i];
            if (!value.IsObject())
                return Fail(error, where, "must be an object");
            // `each` must have set the error itself when it returns false; nothing is added to it
            // here.
            if (!each(value, where))
                return false;
        }
        return true;
    }

    enum StringRule
    {
        // The key may be missing, but if it is present its value has to be a string.
        kOptionalString,
        // The key must be present; an empty string is accepted.
        kRequiredString,
        // The key must be present, with at least one character.
        kRequiredNonEmptyString,
    };

    // The string value[key] into out, by the rule. Kept by length, so
    // embedded NULs stay.
    bool ParseString(const rapidjson::Value& value, const std::string& where, const char* key, StringRule rule,
        std::string& out, std::string& error)
    {
        auto found = value.FindMember(key);
        const char* what = rule == kRequiredNonEmptyString ? "a non-empty string is required" : "a string is required";
        // The || calls Fail only for a required key, so a missing optional one returns true with
        // both `out` and `error` untouched. A default set by the caller therefore survives.
        if (found == value.MemberEnd())
            return rule == kOptionalString || Fail(error, where + "." + key, what);
        if (!found->value.IsString() || (rule == kRequiredNonEmptyString && found->value.GetStringLength() == 0))
            return Fail(error, where + "." + key, what);
        out.assign(found->value.GetString(), found->value.GetStringLength());
        return true;
    }

    bool ParseScripts(const rapidjson::Value& top, DataFolderSource& source, std::string& error)
    {
        return ParseObjectArray(top, "scripts", "must be an array of {\"class\", \"namespace\", \"assembly\"}", error,
            [&](const rapidjson::Value& value, const std::string& where) {
                for (auto member = value.MemberBegin(); member != value.MemberEnd(); ++member)
                {
                    const std::string key = member->name.GetString();
                    if (key != "class" && key != "namespace" && key != "assembly" && key != "executionOrder" &&
                        key != "name")
                        return Fail(error, where + "." + key, "unknown key");
                }
                // Filled apart from the source and moved in only after its checks, so a refused
                // script does not end up in the list.
                DataFolderScript script;
                if (!ParseString(value, where, "class", kRequiredNonEmptyString, script.className, error) ||
                    !ParseString(value, where, "assembly", kRequiredNonEmptyString, script.assembly, error) ||
                    !ParseString(value, where, "namespace", kOptionalString, script.nameSpace, error) ||
                    !ParseString(value, where, "name", kOptionalString, script.name, error))
                    return false;
                auto order = value.FindMember("executionOrder");
                if (order != value.MemberEnd())
                {
                    if (!order->value.IsInt())
                        return Fail(error, where + ".executionOrder", "must be an integer");
                    script.executionOrder = order->value.GetInt();
                }
                source.scripts.push_back(std::move(script));
                return true;
            });
    }

    bool ParseTextAssets(const rapidjson::Value& top, DataFolderSource& source, std::string& error)
    {
        return ParseObjectArray(top, "textAssets", "must be an array of {\"name\", \"text\"}", error,
            [&](const rapidjson::Value& value, const std::string& where) {
                DataFolderTextAsset asset;
                // Name and text must both be given, but either may be empty.
                if (!ParseString(value, where, "name", kRequiredString, asset.name, error) ||
                    !ParseString(value, where, "text", kRequiredString, asset.text, error))
                    return false;
                source.textAssets.push_back(std::move(asset));
                return true;
            });
    }
}

namespace
{
    // Only scene objects carry script components, and each names a script.
    bool CheckScriptComponents(const std::vector<DataFolderGameObject>& objects, const std::string& where,
        const DataFolderSource& source, bool allowed, std::string& error)
    {
        // Walks the tree and refuses the first object that has scripts where none are allowed, or
        // that names a script the source lacks. Children follow the same rule as their parent,
        // with the path growing to something like [0].children[1].scripts.
        for (size_t i = 0; i < objects.size(); ++i)
        {
            const std::string here = where + "[" + std::to_string(i) + "]";
            const DataFolderGameObject& object = objects[i];
            if (!object.scripts.empty() && !allowed)
                return Fail(error, here + ".scripts", "only game objects of level0 can have script components");
            for (const std::string& name : object.scripts)
            {
                bool found = false;
                // Compares against ScriptName, so a component can use the class name only for a
                // script that has no name of its own.
                for (const DataFolderScript& script : source.scripts)
                    found = found || ScriptName(script) == name;
                // The message is a temporary string, which lives until Fail has returned; Fail
                // copies the text into `error`, so the pointer is not kept.
                if (!found)
                    return Fail(error, here + ".scripts", ("no script named \"" + name + "\"").c_str());
            }
            if (!CheckScriptComponents(object.children, here + ".children", source, allowed, error))
                return false;
        }
        return true;
    }

    bool CheckScriptComponents(const DataFolderSource& source, std::string& error)
    {
        return CheckScriptComponents(source.level0, DataFolder::kLevel0, source, true, error) &&
            CheckScriptComponents(source.sharedAssets, DataFolder::kSharedAssets0, source, false, error) &&
            CheckScriptComponents(source.builtinResources, DataFolder::kBuiltinResources, source, false, error);
    }
}

// Checks in stages: valid JSON, known top-level keys, the sections one after another, and last the
// script names that game objects refer to. `source` is cleared first and after a failure may hold
// the sections read so far, so use it only when the result is true.
bool DataFolder::ParseSource(const std::string& json, DataFolderSource& source, std::string& error)
{
    source = DataFolderSource();
    rapidjson::Document document;
    document.Parse(json.c_str(), json.size());
    if (document.HasParseError())
    {
        error = std::string("not valid JSON at offset ") + std::to_string(document.GetErrorOffset()) + ": " +
            rapidjson::GetParseError_En(document.GetParseError());
        return false;
    }
    // Read through a const view: its iterators compare unambiguously in C++20.
    const rapidjson::Value& top = document;
    if (!top.IsObject())
        return Fail(error, "source", "the top level must be an object");
    // Done before a section is read, so a misspelt section name fails instead of giving a folder
    // that lacks the content.
    for (auto member = top.MemberBegin(); member != top.MemberEnd(); ++member)
    {
        const std::string key = member->name.GetString();
        if (key != "tags" && key != "layers" && key != "assemblies" && key != kLevel0 && key != kSharedAssets0 &&
            key != "scripts" && key != "textAssets" && key != kBuiltinResources && key != "shaders" &&
            key != "meshes" && key != "textures" && key != "areaMasks" && key != "materials")
            return Fail(error, key, "unknown key");
    }
    // Here "source" only begins the error text: a number under "shaders" gives "source.shaders: a
    // string is required".
    if (!ParseString(top, "source", "shaders", kOptionalString, source.shaders, error))
        return false;
    auto tags = top.FindMember("tags");
    if (tags != top.MemberEnd())
    {
        if (!tags->value.IsArray())
            return Fail(error, "tags", "must be an array of names");
        if (tags->value.Size() > TagManager::kLastUserTag - TagManager::kFirstUserTag)
            return Fail(error, "tags", "too many tags");
        for (unsigned i = 0; i < tags->value.Size(); ++i)
        {
            if (!tags->value[i].IsString() || tags->value[i].GetStringLength() == 0)
                return Fail(error, "tags[" + std::to_string(i) + "]", "a non-empty string is required");
            source.tags.emplace_back(tags->value[i].GetString());
        }
    }
    auto layers = top.FindMember("layers");
    if (layers != top.MemberEnd())
    {
        if (!layers->value.IsArray())
            return Fail(error, "layers", "must be an array of {\"index\", \"name\"}");
        for (unsigned i = 0; i < layers->value.Size(); ++i)
        {
            const std::string where = "layers[" + std::to_string(i) + "]";
            const rapidjson::Value& layer = layers->value[i];
            if (!layer.IsObject())
                return Fail(error, where, "must be an object");
            auto index = layer.FindMember("index");
            auto name = layer.FindMember("name");
            // The layers below kFirstUserLayer cannot be named from the source, so 7 is refused,
            // as is 32, which lies past the last layer.
            if (index == layer.MemberEnd() || !index->value.IsInt() || index->value.GetInt() < TagManager::kFirstUserLayer ||
                index->value.GetInt() >= TagManager::kLayerCount)
                return Fail(error, where + ".index", "must be an integer from 8 to 31");
            if (name == layer.MemberEnd() || !name->value.IsString() || name->value.GetStringLength() == 0)
                return Fail(error, where + ".name", "a non-empty string is required");
            source.layers.emplace_back(index->value.GetInt(), name->value.GetString());
        }
    }
    // An assembly needs a name, while its type may be left out and is then 0.
    const bool assembliesParsed = ParseObjectArray(top, "assemblies", "must be an array of {\"name\", \"type\"}", error,
        [&](const rapidjson::Value& assembly, const std::string& where) {
            std::string name;
            if (!ParseString(assembly, where, "name", kRequiredString, name, error))
                return false;
            auto type = assembly.FindMember("type");
            if (type != assembly.MemberEnd() && !type->value.IsInt())
                return Fail(error, where + ".type", "must be an integer");
            source.assemblies.emplace_back(std::move(name), type != assembly.MemberEnd() ? type->value.GetInt() : 0);
            return true;
        });
    // The && chain stops at the first section that fails, so `error` describes that one.
    // CheckScriptComponents has to come after ParseScripts, because it looks names up in
    // source.scripts.
    return assembliesParsed && ParseGameObjects(top, kLevel0, source.level0, error) &&
        ParseGameObjects(top, kSharedAssets0, source.sharedAssets, error) &&
        ParseGameObjects(top, kBuiltinResources, source.builtinResources, error) && ParseScripts(top, source, error) &&
        ParseTextAssets(top, source, error) && DataFolder::ParseMeshes(top, source.meshes, error) &&
        DataFolder::ParseTextures(top, source.textures, error) &&
        DataFolder::ParseAreaMasks(top, source.areaMasks, error) && DataFolder::ParseMaterials(top, source.materials, error) &&
        CheckScriptComponents(source, error);
}

void DataFolder::ResolveShaderPath(DataFolderSource& source, const std::string& sourcePath)
{
    if (source.shaders.empty() || source.shaders[0] == '/')
        return;
    const size_t slash = sourcePath.find_last_of('/');
    if (slash != std::string::npos)
        source.shaders = sourcePath.substr(0, slash + 1) + source.shaders;
}

// Makes the packed shaders and the materials once, since several files refer to them, then writes
// the files in turn. It stops at the first failure and leaves the files already written in the
// folder. Notes are appended to the caller's list and do not make the result false.
bool DataFolder::Write(const DataFolderSource& source, const std::string& folder, std::string& error, std::vector<std::string>& notes,
    const std::vector<LayoutAlteration>& alterations)
{
    PackedShaders shaders;
    if (!shaders.Load(source.shaders, error))
        return false;
    // Declared after the shaders and so destroyed before them, while the shaders the materials use
    // still exist.
    PackedMaterials materials;
    if (!materials.Make(source.materials, shaders, error))
        return false;
    if (!WriteGlobalManagers(source, folder, error, notes, alterations, shaders, materials))
        return false;
    if (!WriteGlobalManagersAssets(source, folder, error, alterations))
        return false;
    // The scene carries its baked-lighting settings, as every scene does:
    // none baked (no lightmaps, no probes), the defaults otherwise; written
    // after the scene's objects, so their local IDs stay where they are.
    LightmapSettings* lightmapSettings = Object::Produce<LightmapSettings>();
    lightmapSettings->Reset();
    // WriteGameObjects owns the settings object from here on and destroys it even when the write
    // fails, so the pointer must not be used after this call.
    const bool level0Written = WriteGameObjects(source.level0, folder, kLevel0, error, alterations, false, 1, {}, {},
        source.scripts, {}, {}, {lightmapSettings});
    // The shared assets have a preload table at ID 1 and number their own objects from 2. The
    // packed shaders and materials keep the fixed IDs already written into the global managers'
    // file, so the two ranges must not run into each other.
    if (!level0Written ||
        !WriteGameObjects(source.sharedAssets, folder, kSharedAssets0, error, alterations, true, 1,
            materials.AppendTo(shaders.SharedAssets()), source.textAssets, {},
            source.meshes, source.textures))
        return false;
    // The area masks are attempted only when the built-in resources have been written, so `error`
    // comes from the call that failed.
    return WriteBuiltinResources(source.builtinResources, folder, error, notes, alterations, shaders) &&
        DataFolder::WriteAreaMasks(source.areaMasks, folder, error);
}
