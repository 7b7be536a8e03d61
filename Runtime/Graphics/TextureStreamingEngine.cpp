// The texture streaming manager over the engine: its environment reads the
// current quality level, the master texture limit and the device's support,
// and offers every loaded Texture2D. Renderers and cameras reach the
// manager through its own seams once their subsystems publish them; until
// then none are offered, so textures stay at the level the budget pass
// gives them without renderer estimates.
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureStreamingManager.h"
#include "Runtime/Misc/QualitySettings.h"

namespace
{
    class EngineTextureStreamingEnvironment : public TextureStreamingEnvironment
    {
    public:
        Quality GetQuality() override
        {
            Quality quality;
            if (QualitySettings* settings = GetQualitySettingsPtr())
            {
                const QualitySetting& level = settings->GetCurrent();
                quality.addAllCameras = level.streamingMipmapsAddAllCameras;
                quality.maxLevelReduction = level.streamingMipmapsMaxLevelReduction;
                quality.maxFileIORequests = level.streamingMipmapsMaxFileIORequests;
            }
            return quality;
        }
        int GetMasterTextureLimit() override { return Texture::GetMasterTextureLimit(); }
        bool SupportsMipStreaming() override { return GetGraphicsCaps().hasMipStreaming; }
        void GetCameras(std::vector<TextureStreamingJobData::CameraParams>&) override {}
        void GetLoadedTextures(std::vector<StreamableTexture*>& out) override
        {
            dynamic_array<Object*> objects(kMemTempAlloc);
            Object::FindObjectsOfType(TypeOf<Texture2D>(), objects);
            for (Object* object : objects)
                if (Texture2D* texture = dynamic_cast<Texture2D*>(object))
                    out.push_back(texture);
        }
        void GetSceneRenderers(std::vector<StreamingRendererSource*>&) override {}
    };

    EngineTextureStreamingEnvironment* s_Environment = nullptr;
    TextureStreamingManager* s_Manager = nullptr;
}

void TextureStreamingManager::InitializeClass()
{
    if (s_Manager != nullptr)
        return;
    s_Environment = ZELTO_NEW(EngineTextureStreamingEnvironment, kMemTextureStreaming)();
    s_Manager = ZELTO_NEW(TextureStreamingManager, kMemTextureStreaming)(*s_Environment);
}

void TextureStreamingManager::CleanupClass()
{
    if (s_Manager == nullptr)
        return;
    ZELTO_DELETE(s_Manager, kMemTextureStreaming);
    s_Manager = nullptr;
    ZELTO_DELETE(s_Environment, kMemTextureStreaming);
    s_Environment = nullptr;
}

TextureStreamingManager* GetTextureStreamingManager()
{
    return s_Manager;
}
