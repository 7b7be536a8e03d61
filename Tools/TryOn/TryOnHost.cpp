#include "Tools/TryOn/TryOnHost.h"

#include "Classes/UI/ZeltoView.h"
#include "Classes/Zelto/ZeltoAppController.h"
#include "FaceCore/Base/Utilities.h"
#include "Libraries/Plugins/iOS/RozaZiRadide.h"
#include "Libraries/Plugins/iOS/SDKProvider.h"
#include "Platform/Foundation/HostFolders.h"
#include "Platform/UIKit/DisplayLink.h"
#include "Platform/UIKit/Layer.h"
#include "Platform/UIKit/RunLoop.h"
#include "Platform/UIKit/Screen.h"
#include "PlatformDependent/iPhonePlayer/HostGraphicsInterface.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Classes/Zelto/DisplayManager.h"
#include "Classes/Zelto/DisplaySurfaceMTL.h"
#include "Classes/Zelto/EngineEntries.h"
#include "Platform/Metal/Metal.h"

namespace tryon
{
namespace fs = std::filesystem;

bool LayOutApplication(const fs::path& application, const fs::path& engineData, const fs::path& trackerData, std::string& error)
{
    std::error_code ec;
    const fs::path data = application / "Data";
    // A folder laid out before holds only links (and Raw, holding only
    // links): those are replaced. Anything else is the user's and is left
    // alone, so a mistyped --app never deletes real files.
    if (fs::exists(fs::symlink_status(data, ec)))
    {
        auto onlyLinks = [&ec](const fs::path& folder, bool allowRaw) {
            for (const auto& entry : fs::directory_iterator(folder, ec))
            {
                const bool raw = allowRaw && entry.path().filename() == "Raw" && !entry.is_symlink() && entry.is_directory();
                if (!entry.is_symlink() && !raw)
                    return false;
            }
            return !ec;
        };
        if (fs::is_symlink(data) || !fs::is_directory(data) || !onlyLinks(data, true) ||
            (fs::exists(data / "Raw") && !onlyLinks(data / "Raw", false)))
        {
            error = data.string() + " exists and is not a layout of links this tool made; not replacing it";
            return false;
        }
        fs::remove_all(data, ec);
    }
    fs::create_directories(data / "Raw", ec);
    if (ec)
    {
        error = "cannot create " + (data / "Raw").string() + ": " + ec.message();
        return false;
    }
    for (const auto& entry : fs::directory_iterator(engineData, ec))
        if (entry.path().filename() != "Raw")
            fs::create_symlink(entry.path(), data / entry.path().filename(), ec);
    if (!ec && fs::is_directory(engineData / "Raw"))
        for (const auto& entry : fs::directory_iterator(engineData / "Raw", ec))
            if (entry.path().filename() != "Tracker")
                fs::create_symlink(entry.path(), data / "Raw" / entry.path().filename(), ec);
    if (!ec)
        fs::create_directory_symlink(trackerData, data / "Raw" / "Tracker", ec);
    if (!ec)
        fs::create_directories(application / "sandbox", ec);
    if (ec)
    {
        error = "cannot lay out " + data.string() + ": " + ec.message();
        return false;
    }
    return true;
}

TryOnHost::TryOnHost() = default;

TryOnHost::~TryOnHost()
{
    Stop();
}

bool TryOnHost::Start(const fs::path& application, int cameraWidth, int cameraHeight,
                      std::shared_ptr<tavrin::IMakeUpObserver> observer, std::string& error)
{
    // The screen is the camera image's size, as a host sizes the engine's
    // view to its camera preview: presented frames map pixel for pixel onto
    // the input.
    if (uikit::Screen* screen = uikit::Screen::Main())
    {
        screen->SetBounds(uikit::Size{double(cameraWidth), double(cameraHeight)});
        screen->SetScale(1.0);
        screen->SetNativeScale(1.0);
    }
    foundation::SetMainBundlePath(application.c_str());
    foundation::SetSandboxRoot((application / "sandbox").c_str());
    // The tracker's relative data paths resolve inside the application.
    Utilities::setDataBundle(application.string());
    uikit::RunLoop::Main().SetClock([this] { return m_Now; });
    m_ClockInstalled = true;

    m_Engine = tavrin::SDKProvider::GetProvider().CreateRozaZiRadide();
    if (observer != nullptr)
        m_Engine->AddObserver(std::move(observer));
    // The engine's graphics and first scene start in the next turn.
    uikit::RunLoop::Main().RunOnce();
    m_Controller = GetAppController();
    if (m_Controller != nullptr && m_Controller->zeltoView() != nullptr)
        m_Layer = m_Controller->zeltoView()->eaglLayer();
    // A Metal view has no OpenGL ES layer: an empty one stands in, so the
    // frames run but no image is kept.
    if (m_Controller != nullptr && m_Layer == nullptr && ZeltoSelectedRenderingAPI() == zelto::apiMetal)
        m_Layer = std::make_shared<uikit::EAGLLayer>();
    if (m_Controller == nullptr || m_Controller->zeltoDisplayLink() == nullptr || m_Layer == nullptr)
    {
        error = "the engine did not start through the host layer";
        m_Controller = nullptr;
        return false;
    }
    m_Interval = m_Controller->zeltoDisplayLink()->FrameInterval();
    m_Metal = ZeltoSelectedRenderingAPI() == zelto::apiMetal;
    m_Width = cameraWidth;
    m_Height = cameraHeight;
    return true;
}

void TryOnHost::ReadMetalBackBuffer(uikit::LayerImage& image)
{
    GfxDevice* device = IsGfxDevice() ? GetGfxDevice() : nullptr;
    image.width = image.height = 0;
    if (device != nullptr && m_Width > 0 && m_Height > 0)
    {
        // A screenshot is red first whatever the back buffer stores.
        image.format = uikit::LayerPixelFormat::kRGBA8;
        image.pixels.resize(size_t(m_Width) * size_t(m_Height) * 4);
        if (device->CaptureScreenshot(0, 0, m_Width, m_Height, image.pixels.data()))
        {
            image.width = m_Width;
            image.height = m_Height;
            ++m_MetalFramesRead;
        }
        else
            image.pixels.clear();
    }
    else
        image.pixels.clear();
    image.presentCount = m_MetalFramesRead;
}

uikit::LayerImage TryOnHost::PresentedImage()
{
    if (!m_Metal)
        return m_Layer != nullptr ? m_Layer->PresentedImage() : uikit::LayerImage();
    uikit::LayerImage image;
    ReadMetalBackBuffer(image);
    return image;
}

void TryOnHost::ReadPresentedImage(const std::function<void(const uikit::LayerImage&)>& read)
{
    if (!m_Metal)
    {
        if (m_Layer != nullptr)
            m_Layer->ReadPresentedImage(read);
        else
            read(uikit::LayerImage());
        return;
    }
    if (m_MetalImage == nullptr)
        m_MetalImage = std::make_unique<uikit::LayerImage>();
    ReadMetalBackBuffer(*m_MetalImage);
    read(*m_MetalImage);
}

fpr::FrameProvider& TryOnHost::FrameProvider() const
{
    return tavrin::SDKProvider::GetProvider().GetFrameProviderObject();
}

void TryOnHost::Turn()
{
    m_Now += m_Interval;
    uikit::RunLoop::Main().RunOnce();
    // With a render worker the frame's present runs on that thread after
    // the turn: the layer's image is this frame's only once it has, so the
    // turn waits for the worker. On Metal the turn still finishes, as the
    // back buffer is read through the device afterwards. Rendering directly
    // on OpenGL ES, the present's read of the system buffer into the layer
    // already waited for the frame's rendering: a finish would only make
    // the driver flush and wait on nothing.
    if (m_Controller != nullptr && (m_Metal || RendersThroughAClient()))
        ZeltoFinishRendering();
}

bool TryOnHost::RendersThroughAClient() const
{
    GfxDevice* device = IsGfxDevice() ? GetGfxDevice() : nullptr;
    return device == nullptr || device->IsThreadedClient();
}

int TryOnHost::GraphicsThreadingMode() const
{
    return int(g_GfxThreadingMode);
}

uint64_t TryOnHost::PresentsFromCameraImage() const
{
    const ZeltoDisplaySurfaceBase* main = GetMainDisplaySurface();
    return main != nullptr && main->api != zelto::apiMetal ? static_cast<const ZeltoDisplaySurfaceGLES*>(main)->presentsFromBase : 0;
}

uint64_t TryOnHost::PresentsWithChangeComputed() const
{
    const ZeltoDisplaySurfaceBase* main = GetMainDisplaySurface();
    return main != nullptr && main->api != zelto::apiMetal ? static_cast<const ZeltoDisplaySurfaceGLES*>(main)->changesComputed : 0;
}

void TryOnHost::Stop()
{
    if (m_Controller != nullptr)
        m_Controller->applicationWillTerminate();
    m_Controller = nullptr;
    if (m_ClockInstalled)
        uikit::RunLoop::Main().SetClock(nullptr);
    m_ClockInstalled = false;
}
void AskForMetal()
{
    SetMetalDeviceForTests(std::make_shared<mtl::Device>());
    zelto::SetRenderingAPIProbes({[] { return true; }, nullptr});
    zelto::EngineEntries entries = zelto::GetEngineEntries();
    entries.getRenderingAPIs = [](int capacity, int* out) {
        if (capacity < 1 || out == nullptr)
            return 0;
        out[0] = zelto::apiMetal;
        return 1;
    };
    zelto::SetEngineEntries(entries);
}
} // namespace tryon
