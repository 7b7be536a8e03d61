#pragma once
// What a host application does to run the library, on this machine: the
// application folder laid out over the engine's data folder and the
// tracker's data, the folders named, the screen sized to the camera image,
// the engine started through the host interface (provider -> makeup engine
// -> the engine's start-up -> application controller), and the main run
// loop turned one display-link interval per frame on a clock of its own, so
// every turn renders exactly one frame however long the last one took.
//
// One engine per process: the engine's runtime starts once and the host
// layer never makes a second application controller, so Start succeeds at
// most once. Main thread only. Stop ends the application (its controller
// terminates) and gives the run loop its own clock back; the destructor
// stops a started host.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

class ZeltoAppController;
namespace uikit { class EAGLLayer; struct LayerImage; }
namespace fpr { class FrameProvider; }
namespace tavrin
{
class IMakeUpObserver;
class RozaZiRadide;
}

namespace tryon
{
// The application folder: Data/<each entry of the engine's data folder>,
// Data/Raw/<the data folder's Raw entries> and Data/Raw/Tracker (the
// tracker's data folder, where the game loop finds its configuration), all
// links; and a sandbox folder for the host's documents. A Data folder left
// by an earlier layout (links only) is replaced; one holding anything else
// is refused. False with `error` when a folder or link cannot be made.
bool LayOutApplication(const std::filesystem::path& application, const std::filesystem::path& engineData,
                       const std::filesystem::path& trackerData, std::string& error);

// Makes the host's rendering-API choice ask for Metal, on an in-memory
// Metal device of our own (call before Start; the choice holds for the
// process).
void AskForMetal();

class TryOnHost
{
public:
    TryOnHost();
    ~TryOnHost();
    TryOnHost(const TryOnHost&) = delete;
    TryOnHost& operator=(const TryOnHost&) = delete;

    // Starts the engine over a laid-out application folder with a screen of
    // the camera's size (scale 1); `observer` is registered after the
    // library's own. False with `error` when the engine did not come up
    // through the host layer.
    bool Start(const std::filesystem::path& application, int cameraWidth, int cameraHeight,
               std::shared_ptr<tavrin::IMakeUpObserver> observer, std::string& error);
    // One frame: the clock moves one display-link interval and the run loop
    // turns once; it returns once the frame's rendering and present are
    // done (on the render worker too, when the engine's graphics run
    // threaded), so the layer holds this frame's image. Only a turn whose
    // present may still be under way (a render worker, a client device, or
    // Metal) asks the device to finish; on OpenGL ES driven directly the
    // present's own read has already waited for the frame.
    void Turn();
    // The engine's graphics threading mode (0 direct, 2 render worker, ...).
    int GraphicsThreadingMode() const;
    void Stop();

    tavrin::RozaZiRadide& Engine() const { return *m_Engine; }
    fpr::FrameProvider& FrameProvider() const;
    // The view's layer, which keeps the last presented image.
    uikit::EAGLLayer& Layer() const { return *m_Layer; }
    // The frame just presented: the OpenGL ES layer's image, or on Metal the
    // engine's back buffer read back through the Metal device (its count
    // grows with every frame read so; nothing read leaves it unchanged).
    uikit::LayerImage PresentedImage();
    // The same frame read in place, without the copy PresentedImage makes:
    // `read` gets the OpenGL ES layer's own image under the layer's lock
    // (a present waits meanwhile), or on Metal the back buffer read into a
    // buffer this host keeps and reuses. `read` must not keep the image
    // past its return nor call back into the host.
    void ReadPresentedImage(const std::function<void(const uikit::LayerImage&)>& read);
    double FrameInterval() const { return m_Interval; }
    // How many OpenGL ES presents filled the layer from the frame's camera
    // image on the CPU, reading back only what was drawn over it (0 on
    // Metal).
    uint64_t PresentsFromCameraImage() const;
    // How many of those computed the makeup's change on the CPU instead of
    // reading it back (nothing was drawn onto the screen then).
    uint64_t PresentsWithChangeComputed() const;

private:
    std::shared_ptr<tavrin::RozaZiRadide> m_Engine;
    std::shared_ptr<uikit::EAGLLayer> m_Layer;
    ZeltoAppController* m_Controller = nullptr;
    double m_Now = 1000.0;
    double m_Interval = 0.0;
    bool m_ClockInstalled = false;
    bool m_Metal = false;
    int m_Width = 0;
    int m_Height = 0;
    uint64_t m_MetalFramesRead = 0;
    // Whether the engine's device is a client of another (a render worker's
    // or a non-threaded one), or not yet there: then a turn finishes.
    bool RendersThroughAClient() const;
    // Reads the Metal back buffer into `image`, reusing its buffer.
    void ReadMetalBackBuffer(uikit::LayerImage& image);
    std::unique_ptr<uikit::LayerImage> m_MetalImage;
};
} // namespace tryon
