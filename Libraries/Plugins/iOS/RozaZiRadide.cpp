/*
 * Starts the engine and turns the host's commands into text messages for named scene objects.
 * Start fills the process-wide state first, then loads the templates, brings up the host layer and
 * finally announces the frame provider. After that each create, display, refresh, hide, remove or
 * clear command builds its text and goes through Send, without waiting for a result. Observers,
 * sender and application controller live in HostProcessState and not in the engine object, so two
 * engine objects share them.
 */
#include "Libraries/Plugins/iOS/RozaZiRadide.h"

#include "Libraries/Plugins/iOS/HostProcessState.h"
#include "Runtime/Logging/LogAssert.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace tavrin
{
namespace
{
    // The pointer handed on belongs to `text`, which is often a temporary of the caller, so it is
    // good only for the duration of the call.
    void Send(const char* objectName, const char* methodName, const std::string& text)
    {
        GetHostServices().sendMessage(objectName, methodName, text.c_str());
    }

    // The whole file, or nullopt when it cannot be read.
    std::optional<std::string> ReadFile(const std::string& path)
    {
        // Binary mode keeps the bytes as they are in the file, so a byte offset in a parse error
        // points at the same place in the file.
        std::ifstream file(path, std::ios::binary);
        if (!file)
            return std::nullopt;
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (file.bad())
            return std::nullopt;
        // An empty file arrives here as an empty string; nullopt is kept for a file that could not
        // be read.
        return text;
    }

    // `format` must hold exactly one %s, which takes the bundle path. The first snprintf only
    // measures: with the bundle "/App", kFeaturesPath gives
    // "/App/Data/Raw/Features/features.json", a length of 36.
    std::string TemplatePath(const char* format)
    {
        const std::string bundle = GetHostServices().mainBundlePath();
        const int length = std::snprintf(nullptr, 0, format, bundle.c_str());
        std::string path(size_t(length), '\0');
        // The size passed counts the terminating NUL, which falls on the string's own terminator;
        // without the + 1 the last character of the path would be cut off.
        std::snprintf(path.data(), path.size() + 1, format, bundle.c_str());
        return path;
    }

    // The process's arguments, each NUL-terminated, as the host platform
    // gives them; kept for the rest of the process, as the engine may hold on
    // to them.
    char** ProcessArguments(int& count)
    {
        // Built on the first call and reused by later ones, so a second engine gets the same array
        // and the pointers handed out earlier stay good.
        static std::vector<std::string>* texts = nullptr;
        static std::vector<char*>* pointers = nullptr;
        if (pointers == nullptr)
        {
            texts = new std::vector<std::string>();
            std::ifstream commandLine("/proc/self/cmdline", std::ios::binary);
            std::string argument;
            // The arguments are separated by NUL bytes, so NUL is the line delimiter here. If the
            // file cannot be opened, the loop ends at once and the count is 0.
            while (std::getline(commandLine, argument, '\0'))
                texts->push_back(argument);
            pointers = new std::vector<char*>();
            // The pointers are taken only once the list is complete: a push_back that grows the
            // vector moves the strings, and a short string keeps its characters inside itself.
            for (std::string& text : *texts)
                pointers->push_back(text.data());
            // A null entry closes the array, as in the argv of main, and is left out of the count:
            // two arguments make three entries and a count of 2.
            pointers->push_back(nullptr);
        }
        count = int(pointers->size()) - 1;
        return pointers->data();
    }
} // namespace

// Only stores the pointer. The rest waits for Start, because shared_from_this works only once a
// shared pointer owns the engine.
RozaZiRadide::RozaZiRadide(fpr::FrameProvider* provider) : frameProvider(provider)
{
}

RozaZiRadide::~RozaZiRadide() = default;

void RozaZiRadide::Start()
{
    HostProcessState& state = HostProcessState::Get();
    handler = std::make_shared<IApplicationLifecycleHandler>();
    internalObserver = std::make_shared<InternalMakeUpObserver>();
    state.observers = std::make_unique<std::vector<std::shared_ptr<IMakeUpObserver>>>();
    state.sender = shared_from_this();
    // Must follow the creation of the new list, since AddObserver appends to whatever list the
    // process state holds. Being the first call, it also puts the internal observer ahead of the
    // host's.
    AddObserver(internalObserver);
    featureTemplates = LoadFeatureTemplates();
    finishTemplates = LoadFinishTemplates();
    // Observers, sender and templates are in place before the engine runs, so code reached during
    // its start-up finds them set.
    InitZelto();
    // Sent after the engine's start-up. The address travels as a signed 64-bit decimal number:
    // 0x1000 is sent as "4096".
    Send(kGameLoopObject, kSetFrameProviderPointer, std::to_string(int64_t(reinterpret_cast<uintptr_t>(frameProvider))));
}

void RozaZiRadide::InitZelto()
{
    const HostServices& services = GetHostServices();
    if (!services.initialize || !services.createAppController)
    {
        // The controller in the process state is left as it was; for a first engine that is null,
        // so GetView returns null.
        ErrorString("RozaZiRadide: this build has no engine host layer; the engine is not started");
        return;
    }
    int count = 0;
    char** arguments = ProcessArguments(count);
    // The engine sees only the first argument.
    services.initialize(count > 0 ? 1 : 0, arguments);
    HostProcessState& state = HostProcessState::Get();
    std::shared_ptr<ZeltoAppControllerInterface> controller = services.createAppController();
    if (controller == nullptr)
    {
        // The host layer keeps one controller per process: a second engine
        // leaves the running one in place, so the lifecycle events still
        // reach a controller.
        ErrorString("RozaZiRadide: the engine host layer made no application controller");
        return;
    }
    // Stored before the lifecycle calls, so that code running inside them can already reach the
    // view through GetView. Launch comes before activation, the order in which iOS reports them.
    state.appController = std::move(controller);
    state.appController->applicationDidFinishLaunchingWithOptions();
    state.appController->applicationDidBecomeActive();
}

// Reads the file afresh on each call and returns a new repository; only Start stores the result,
// so calling this later does not change what GetFeatures returns.
std::shared_ptr<FeatureTemplateRepository> RozaZiRadide::LoadFeatureTemplates()
{
    const std::optional<std::string> text = ReadFile(TemplatePath(kFeaturesPath));
    return text ? FeatureTemplateRepository::FromJSONString(*text) : std::make_shared<FeatureTemplateRepository>();
}

std::shared_ptr<FinishTemplateRepository> RozaZiRadide::LoadFinishTemplates()
{
    const std::optional<std::string> text = ReadFile(TemplatePath(kFinishesPath));
    return text ? FinishTemplateRepository::FromJSONString(*text) : std::make_shared<FinishTemplateRepository>();
}

void RozaZiRadide::AddObserver(std::shared_ptr<IMakeUpObserver> observer)
{
    if (observer == nullptr)
    {
        ErrorString("RozaZiRadide::AddObserver: no observer was given");
        return;
    }
    HostProcessState& state = HostProcessState::Get();
    // Start makes the list, so it is missing here only when the engine has outlived
    // ResetHostProcessStateForTesting.
    if (state.observers == nullptr)
        state.observers = std::make_unique<std::vector<std::shared_ptr<IMakeUpObserver>>>();
    // The list belongs to the process: an observer added through an earlier engine joins the
    // current engine's list.
    state.observers->push_back(std::move(observer));
}

void RozaZiRadide::CreateMakeup(const std::shared_ptr<FeatureTemplate>& feature, const std::shared_ptr<FinishTemplate>& finish)
{
    CreateMakeup(feature, finish, std::nullopt);
}

void RozaZiRadide::CreateMakeup(const std::shared_ptr<FeatureTemplate>& feature, const std::shared_ptr<FinishTemplate>& finish,
                                const std::optional<std::vector<float>>& box)
{
    if (feature == nullptr)
    {
        ErrorString("RozaZiRadide::CreateMakeup: no feature template was given; nothing is created");
        return;
    }
    // Already JSON text, so the combined messages below embed it without quotes as a nested
    // object.
    const std::string featureText = feature->ToJSONString();
    if (!box)
    {
        if (finish == nullptr)
            Send(kEffectControllerObject, "CreateWithFeature", featureText);
        else
            Send(kEffectControllerObject, "CreateWithFeatureAndFinish",
                 "{ \"featureTemplate\" : " + featureText + ", \"finishTemplate\" : " + finish->ToJSONString() + " }");
        return;
    }
    BoundingBox corners;
    // The four numbers are passed on in order, without a range check here. A box of three numbers,
    // say, keeps the default corners and is still sent as a create with a box.
    if (box->size() == 4)
        corners = BoundingBox((*box)[0], (*box)[1], (*box)[2], (*box)[3]);
    const std::string boxText = corners.ToJSONString();
    if (finish == nullptr)
        Send(kEffectControllerObject, "CreateWithFeatureAndBoundingBox",
             "{ \"featureTemplate\" : " + featureText + ", \"boundingBox\" : " + boxText + " }");
    else
        Send(kEffectControllerObject, "CreateWithFeatureAndFinishAndBoundingBox",
             "{ \"featureTemplate\" : " + featureText + ", \"finishTemplate\" : " + finish->ToJSONString() +
                 ", \"boundingBox\" : " + boxText + " }");
}

// `method` serves both as the message name and as the name in the error, which tells the four
// callers apart in the log.
void RozaZiRadide::SendEffect(const char* method, const std::shared_ptr<Effect>& effect)
{
    if (effect == nullptr)
    {
        ErrorStringMsg("RozaZiRadide: no effect was given to %s; nothing is sent", method);
        return;
    }
    Send(kEffectControllerObject, method, effect->ToJSONString());
}

void RozaZiRadide::DisplayMakeup(const std::shared_ptr<Effect>& effect)
{
    SendEffect("Display", effect);
}

void RozaZiRadide::UpdateMakeup(const std::shared_ptr<Effect>& effect)
{
    SendEffect("Refresh", effect);
}

void RozaZiRadide::HideMakeUp(const std::shared_ptr<Effect>& effect)
{
    SendEffect("Hide", effect);
}

void RozaZiRadide::RemoveMakeUp(const std::shared_ptr<Effect>& effect)
{
    SendEffect("Remove", effect);
}

void RozaZiRadide::ClearMakeup()
{
    Send(kEffectControllerObject, "Clear", std::string());
}

void RozaZiRadide::SetCameraDevice(uint32_t device)
{
    ErrorStringMsg("RozaZiRadide::SetCameraDevice: the camera is chosen by the host's capture code, which feeds the "
                   "frame provider; device %u is not selected",
                   device);
}

// The view comes from the process's controller, not from this object, so an earlier engine still
// held by the host returns the current view as well.
void* RozaZiRadide::GetView()
{
    const std::shared_ptr<ZeltoAppControllerInterface>& controller = HostProcessState::Get().appController;
    return controller != nullptr ? controller->zeltoView() : nullptr;
}
} // namespace tavrin
