/*
 * Builds small filter graphs on top of fakes, pushes images or camera renders through them and
 * checks what comes out. CPU images enter through a source's SendCPU or a raw input's
 * SetInputImage, GPU passes run when world.Render is called with the filter's own camera, and a
 * Listener on the output records what it hears. FilterGraphTest owns the world and the processor
 * counters; RawInputTest adds a RawInputFilter built before and deleted after each test. Filters
 * hook into their inputs' listener lists and the world's render callbacks, which is why tests call
 * Delete while the world still lives and several check that the counts return to zero.
 */
#include "MakeupScripts/Compositing/CPUFilter.h"
#include "MakeupScripts/Compositing/RawInputFilter.h"
#include "MakeupScripts/Compositing/Tests/CompositingFakes.h"
#include "MakeupScripts/Compositing/TextureFormatConverter.h"

#include <gtest/gtest.h>

#include <stdexcept>

// Its own namespace: test files share translation units in unity builds.
namespace FilterGraphTestsFile
{
using namespace tavrin::compositing;
using namespace tavrin::compositing::testing;

// A processor that counts its calls and can be told to fail.
class CountingProcessor final : public IFilterProcessor
{
public:
    // The processor goes into the filter as a unique_ptr, so its counts live outside it, where the
    // test can read them. The three pointers are borrowed and must outlive the filter.
    explicit CountingProcessor(int* inits, int* processes, bool* fail)
        : m_Inits(inits), m_Processes(processes), m_Fail(fail) {}
    CameraImagePtr Input() const override { return m_Input; }
    // Keeps only the latest image. With several inputs it runs once for each input event, so inits
    // can grow faster than processes.
    void Init(CameraImagePtr image) override
    {
        ++*m_Inits;
        m_Input = std::move(image);
    }
    void Process() override
    {
        // Counted before the throw, so a failed round shows in the total as well.
        ++*m_Processes;
        // Read through the pointer on each call, so a test can switch the failure on and off
        // between two events of the same filter.
        if (*m_Fail)
            throw std::runtime_error("processor failed");
    }

private:
    int* m_Inits;
    int* m_Processes;
    bool* m_Fail;
    CameraImagePtr m_Input;
};

// A CPU filter over any number of inputs.
class MultiInputCPUFilter final : public CPUFilter
{
public:
    // Passes no masks and no template parameters, so these filters exercise only inputs, rounds
    // and depth.
    MultiInputCPUFilter(CompositingContext& context, GameObject* camera, std::unique_ptr<IFilterProcessor> processor,
                        std::vector<FilterPtr> inputs)
        : CPUFilter(context, camera, std::move(processor), std::move(inputs), nullptr, {})
    {
    }
    // Runs for each input event, ahead of Process. When two inputs send different images in one
    // round, the later one is what Input() returns.
    void OnCPUInputPreparedHandler(const CPUFilterEventArgs& args) override { m_Processor->Init(args.Image()); }
};

// A listener that records what it heard.
struct Listener
{
    int gpuEvents = 0;
    int cpuEvents = 0;
    // Borrowed, and used only to compare addresses.
    IFilter* lastSender = nullptr;
    bool lastCropped = false;
    ParameterPtr lastParameter;
    // A shared reference: while it is set, the listener counts as a holder of the picture. The
    // image reuse tests depend on this and call reset() to let the picture go.
    CameraImagePtr lastImage;
    // Shares lastSender and lastCropped with OnCPU, so a listener attached on both sides sees only
    // the latest event in them.
    void OnGPU(IFilter* sender, const GPUFilterEventArgs& e)
    {
        ++gpuEvents;
        lastSender = sender;
        lastCropped = e.IsCropped();
        lastParameter = e.Parameter();
    }
    void OnCPU(IFilter* sender, const CPUFilterEventArgs& e)
    {
        ++cpuEvents;
        lastSender = sender;
        lastCropped = e.IsCropped();
        lastImage = e.Image();
    }
    // Bound to this object's address, so the listener must neither move nor die while attached. A
    // handler made anew from the same listener detaches the earlier one, so callers need not keep
    // it.
    GPUOutputPreparedEventHandler GPU() { return GPUOutputPreparedEvent::Bind<&Listener::OnGPU>(this); }
    CPUOutputPreparedEventHandler CPU() { return CPUOutputPreparedEvent::Bind<&Listener::OnCPU>(this); }
};

// Fills the image with seed + 7 * i, cut to a byte. With seed 1 the first pixel is 1, 8, 15, 22,
// so its channels all differ and an exchange of red and blue or a shifted row shows. Another seed
// changes every byte, which tells two frames of the same size apart.
std::shared_ptr<OwnedImage> MakeImage(int32_t w, int32_t h, ImageFormat format, uint8_t seed = 1)
{
    auto image = std::make_shared<OwnedImage>(w, h, format);
    for (size_t i = 0; i < image->Bytes().size(); ++i)
        image->Bytes()[i] = static_cast<uint8_t>(seed + i * 7);
    return image;
}

// Googletest builds a new fixture for each test, so the counters start at zero and no filter of an
// earlier test is subscribed.
class FilterGraphTest : public ::testing::Test
{
protected:
    // Makes the camera, its plane and the plane's material first, because the filter is handed
    // camera and plane ready made. Masks may stay null as long as no template parameter is of type
    // mask.
    std::shared_ptr<SingleInputGPUFilter> MakeGPU(FilterPtr input, const FilterMasks* masks = nullptr,
                                                  std::vector<FilterParameterTemplate> parameters = {})
    {
        FakeGameObject* camera = world.objects.Make("Pass", true);
        GameObject* plane = world.objects.InitializePlaneObject(camera, "tag", names::kFilterLayer);
        plane->GetRenderer()->SetMaterial(std::make_shared<FakeMaterial>("pass"));
        return std::make_shared<SingleInputGPUFilter>(world.context, camera, plane, std::move(input), masks, parameters);
    }
    std::shared_ptr<SourceFilter> MakeSource(float depth)
    {
        return std::make_shared<SourceFilter>(world.context, world.objects, depth);
    }
    // The cast to FakeMaterial is unchecked, so it holds only for filters whose material came from
    // the fakes. A filter not derived from Filter makes the reference dynamic_cast throw.
    static FakeMaterial* MaterialOf(IFilter& filter)
    {
        return static_cast<FakeMaterial*>(dynamic_cast<Filter&>(filter).FindInputManager()->GetMaterial());
    }

    // Filters are locals of the test body, so they are gone before this member is destroyed and
    // can still reach the context in Delete.
    CompositingWorld world;
    int inits = 0;
    int processes = 0;
    bool fail = false;
};

TEST_F(FilterGraphTest, DepthIsOneMoreThanTheDeepestInput)
{
    auto shallow = MakeSource(2.0f);
    auto deep = MakeSource(5.0f);
    FakeGameObject* camera = world.objects.Make("Cpu", true);
    auto filter = std::make_shared<MultiInputCPUFilter>(
        world.context, camera, std::make_unique<CountingProcessor>(&inits, &processes, &fail),
        std::vector<FilterPtr>{shallow, deep});
    // The inputs lie at 2 and 5, and the deeper one counts: 5 + 1 = 6.
    EXPECT_FLOAT_EQ(camera->camera->depth, 6.0f);
    const FilterPtr detach[] = {deep};
    // Detaching has to work the depth out again. Only the input at 2 is left, which gives 3; a
    // stale 6 would keep the camera needlessly late.
    filter->DetachInput(detach);
    EXPECT_FLOAT_EQ(camera->camera->depth, 3.0f);
    // The upload camera stays right behind the filter's own camera, and the
    // depth consumers see is the upload camera's.
    EXPECT_FLOAT_EQ(filter->GetGPUFilter()->GetDepth(), 4.0f);
    EXPECT_FLOAT_EQ(filter->GetDepth(), 4.0f);
    filter->Delete();
}

TEST_F(FilterGraphTest, FilterWithoutInputsHasDepthOne)
{
    auto raw = std::make_shared<RawInputFilter>(world.context, world.objects.Make("Video", true));
    // The raw input's camera object went from 1 to 2 when its inner CPU
    // filter was built, and the upload camera renders at 3.
    EXPECT_FLOAT_EQ(raw->GetGameObject()->GetCamera()->GetDepth(), 2.0f);
    EXPECT_FLOAT_EQ(raw->GetCPUFilter()->GetGPUFilter()->GetGameObject()->GetCamera()->GetDepth(), 3.0f);
    raw->Delete();
}

TEST_F(FilterGraphTest, FirstPassRendersAfterTheUploadCamera)
{
    auto raw = std::make_shared<RawInputFilter>(world.context, world.objects.Make("Video", true));
    auto first = MakeGPU(raw);
    Camera* upload = raw->GetCPUFilter()->GetGPUFilter()->GetGameObject()->GetCamera();
    // The raw input reports the upload camera's depth, 3, and not its own camera's 2. From 2 the
    // first pass would land on 3, level with the camera that draws its input, and the order of the
    // two would be open.
    EXPECT_FLOAT_EQ(raw->GetDepth(), upload->GetDepth());
    EXPECT_GT(first->GetGameObject()->GetCamera()->GetDepth(), upload->GetDepth());
    // The consumer goes first, while the input it is subscribed to still exists.
    first->Delete();
    raw->Delete();
}

TEST_F(FilterGraphTest, CpuFilterProcessesOncePerRoundOfInputEvents)
{
    auto a = MakeSource(1.0f);
    auto b = MakeSource(1.0f);
    auto filter = std::make_shared<MultiInputCPUFilter>(
        world.context, world.objects.Make("Cpu", true),
        std::make_unique<CountingProcessor>(&inits, &processes, &fail), std::vector<FilterPtr>{a, b});
    auto image = MakeImage(2, 2, ImageFormat::RGBA);
    a->SendCPU(image, false);
    // One of two inputs has sent, so the round is still open.
    EXPECT_EQ(processes, 0);
    b->SendCPU(image, false);
    EXPECT_EQ(processes, 1);
    // Two events of the same input also make a round.
    a->SendCPU(image, false);
    a->SendCPU(image, false);
    // A round is a number of events equal to the number of inputs, whoever sends them. Four events
    // over two inputs make two rounds, while Init has run for all four.
    EXPECT_EQ(processes, 2);
    EXPECT_EQ(inits, 4);
    filter->Delete();
}

TEST_F(FilterGraphTest, FailedRoundDoesNotStopLaterRounds)
{
    auto source = MakeSource(1.0f);
    auto filter = std::make_shared<MultiInputCPUFilter>(
        world.context, world.objects.Make("Cpu", true),
        std::make_unique<CountingProcessor>(&inits, &processes, &fail), std::vector<FilterPtr>{source});
    auto image = MakeImage(2, 2, ImageFormat::RGBA);
    fail = true;
    // The processor's exception travels through the filter's handler back to whoever sent the
    // image.
    EXPECT_THROW(source->SendCPU(image, false), std::runtime_error);
    // The count is back at zero although Process threw. A leftover event would shift the start of
    // every later round.
    EXPECT_EQ(filter->GetInvocationCount(), 0);
    fail = false;
    Listener listener;
    filter->AttachListener(listener.CPU());
    source->SendCPU(image, false);
    // One failed call and one good one. The listener joined after the failure, so it hears only
    // the good round.
    EXPECT_EQ(processes, 2);
    EXPECT_EQ(listener.cpuEvents, 1);
    filter->Delete();
}

TEST_F(FilterGraphTest, CroppedInputMarksEveryLaterOutput)
{
    auto source = MakeSource(1.0f);
    auto filter = std::make_shared<MultiInputCPUFilter>(
        world.context, world.objects.Make("Cpu", true),
        std::make_unique<CountingProcessor>(&inits, &processes, &fail), std::vector<FilterPtr>{source});
    Listener listener;
    filter->AttachListener(listener.CPU());
    auto image = MakeImage(2, 2, ImageFormat::RGBA);
    source->SendCPU(image, false);
    EXPECT_FALSE(listener.lastCropped);
    source->SendCPU(image, true);
    // This frame is uncropped, yet the output stays marked: the filter remembers that a cropped
    // input has passed and does not take the flag from the latest event alone.
    source->SendCPU(image, false);
    EXPECT_TRUE(listener.lastCropped);
    // Listeners see the filter they attached to as the sender, not the source that started the
    // round.
    EXPECT_EQ(listener.lastSender, filter.get());
    filter->Delete();
}

TEST_F(FilterGraphTest, GpuListenersTurnTheUploadCameraOnAndOff)
{
    auto source = MakeSource(1.0f);
    auto filter = std::make_shared<MultiInputCPUFilter>(
        world.context, world.objects.Make("Cpu", true),
        std::make_unique<CountingProcessor>(&inits, &processes, &fail), std::vector<FilterPtr>{source});
    Camera* upload = filter->GetGPUFilter()->GetGameObject()->GetCamera();
    // Switched off by hand, so that finding it on below can only be the work of AttachListener.
    upload->SetEnabled(false);
    Listener first;
    Listener second;
    filter->AttachListener(first.GPU());
    EXPECT_TRUE(upload->IsEnabled());
    filter->AttachListener(second.GPU());
    EXPECT_EQ(filter->GetGPUFilter()->GPUListernersCount(), 1); // subscribed to the inner filter once
    // One GPU listener is left, so the camera has to stay on; it goes off with the last one.
    filter->DetachListener(first.GPU());
    EXPECT_TRUE(upload->IsEnabled());
    filter->DetachListener(second.GPU());
    EXPECT_FALSE(upload->IsEnabled());
    EXPECT_EQ(filter->GetGPUFilter()->GPUListernersCount(), 0);
    filter->Delete();
}

TEST_F(FilterGraphTest, GpuFilterReadsBackOnlyForCpuListeners)
{
    auto source = MakeSource(1.0f);
    auto filter = MakeGPU(source);
    // Each byte holds its own index, so the first stored row is 0 to 11 and the second starts at
    // 12. That makes a row flip visible below.
    auto target = std::make_shared<FakeRenderTexture>(3, 2);
    for (size_t i = 0; i < target->pixels.size(); ++i)
        target->pixels[i] = static_cast<uint8_t>(i);
    filter->SetTarget(target);
    Listener gpu;
    filter->AttachListener(gpu.GPU());
    world.Render(filter->GetGameObject()->GetCamera());
    EXPECT_EQ(gpu.gpuEvents, 1);
    EXPECT_TRUE(gpu.lastCropped);
    // The event carries the target itself and not a copy of it.
    EXPECT_EQ(std::static_pointer_cast<TextureParameter>(gpu.lastParameter)->Get(), target);
    EXPECT_EQ(world.graphics.targetReads, 0) << "no read-back without CPU listeners";

    Listener cpu;
    filter->AttachListener(cpu.CPU());
    world.Render(filter->GetGameObject()->GetCamera());
    ASSERT_EQ(cpu.cpuEvents, 1);
    EXPECT_TRUE(cpu.lastCropped);
    EXPECT_TRUE(cpu.lastImage->HasFormat(ImageFormat::RGBA));
    const ImagePlaneView plane = cpu.lastImage->GetPlane0();
    EXPECT_EQ(plane.width, 3);
    EXPECT_EQ(plane.height, 2);
    // Fatal on purpose: the comparisons below read the plane by the target's size and would run
    // past its end if it were smaller.
    ASSERT_EQ(plane.size, target->pixels.size());
    // The target's rows come bottom first; the image's run top first.
    const size_t row = 3 * 4;
    // Bytes 12 to 23 are the upper row of the target and come first in the image; bytes 0 to 11
    // follow.
    EXPECT_TRUE(std::equal(target->pixels.begin() + row, target->pixels.end(), plane.data));
    EXPECT_TRUE(std::equal(target->pixels.begin(), target->pixels.begin() + row, plane.data + row));
    // Another camera's render does nothing.
    FakeGameObject* other = world.objects.Make("Other", true);
    world.Render(other->camera.get());
    EXPECT_EQ(cpu.cpuEvents, 1);
    // The rows go straight into the image: no texture between.
    world.Render(filter->GetGameObject()->GetCamera());
    // This camera has rendered three times, but the first render had no CPU listener, and the
    // other camera's render adds nothing.
    EXPECT_EQ(world.graphics.targetReads, 2);
    EXPECT_EQ(world.graphics.texturesCreated, 0);
    filter->Delete();
}

// A listener may keep the picture it got: the next render reads into a new
// image, and once nobody holds the last one it is filled again in place
// (a frame then allocates no picture). Every picture holds its render's
// bytes, rows top first.
TEST_F(FilterGraphTest, GpuFilterReadBackPicturesStayAsTheyWere)
{
    auto filter = MakeGPU(MakeSource(1.0f));
    auto target = std::make_shared<FakeRenderTexture>(3, 2);
    filter->SetTarget(target);
    // Writes in the target's own order, bottom row first.
    const auto paint = [&](uint8_t seed) {
        for (size_t i = 0; i < target->pixels.size(); ++i)
            target->pixels[i] = static_cast<uint8_t>(seed + i);
    };
    // The picture expected after paint(seed), rows exchanged. It works for two rows only: (1 - i /
    // row) sends byte 0 to index 12, byte 12 to 0 and byte 14 to 2.
    const auto topFirst = [&](uint8_t seed) {
        std::vector<uint8_t> rows(target->pixels.size());
        const size_t row = 3 * 4;
        for (size_t i = 0; i < rows.size(); ++i)
            rows[(1 - i / row) * row + i % row] = static_cast<uint8_t>(seed + i);
        return rows;
    };
    // Copies the bytes out, since a plane view points into the image and would show whatever is
    // written there later.
    const auto bytesOf = [](const CameraImagePtr& image) {
        const ImagePlaneView plane = image->GetPlane0();
        return std::vector<uint8_t>(plane.data, plane.data + plane.size);
    };
    Listener cpu;
    filter->AttachListener(cpu.CPU());
    Camera* camera = filter->GetGameObject()->GetCamera();

    paint(10);
    world.Render(camera);
    // A second owner beside the listener: when the next event replaces lastImage, this picture is
    // still held and must not be refilled.
    const CameraImagePtr kept = cpu.lastImage;
    ASSERT_NE(kept, nullptr);
    paint(50);
    world.Render(camera);
    ASSERT_NE(cpu.lastImage, kept) << "a picture still held is not written again";
    EXPECT_EQ(bytesOf(kept), topFirst(10));
    EXPECT_EQ(bytesOf(cpu.lastImage), topFirst(50));

    // Nobody holds the last picture any more: the next render refills it.
    const CameraImage* released = cpu.lastImage.get();
    // Only the raw address is remembered. A shared pointer in its place would count as a holder
    // and force a new image.
    cpu.lastImage.reset();
    paint(90);
    world.Render(camera);
    EXPECT_EQ(cpu.lastImage.get(), released);
    EXPECT_EQ(bytesOf(cpu.lastImage), topFirst(90));
    // Two later renders, one into a new picture and one into a refilled one, have left the kept
    // bytes alone.
    EXPECT_EQ(bytesOf(kept), topFirst(10));

    // Another size: a new picture of that size.
    cpu.lastImage.reset();
    // The listener has let its picture go, so that one is free again; it is the size, 4 by 3
    // against 3 by 2, that rules out filling it.
    auto larger = std::make_shared<FakeRenderTexture>(4, 3);
    filter->SetTarget(larger);
    world.Render(camera);
    EXPECT_EQ(cpu.lastImage->GetPlane0().width, 4);
    EXPECT_EQ(cpu.lastImage->GetPlane0().height, 3);
    // Each of the four renders raised one event, whether its picture was new or refilled.
    EXPECT_EQ(cpu.cpuEvents, 4);
    filter->Delete();
}

// A demand beside a CPU listener: whether it reads this render's picture.
struct Demand final : ReadBackDemand
{
    bool wants = false;
    int asked = 0;
    int skipped = 0;
    // Asked before the target is read, so a no can still save the read-back.
    bool WantsPicture() override
    {
        ++asked;
        return wants;
    }
    // Heard when a render went by without a read-back, in place of the event the listener would
    // have received.
    void PictureSkipped() override { ++skipped; }
};

// Nothing is read while every CPU listener has a demand and none wants the
// picture; one that wants it, or a listener without a demand, gets it.
TEST_F(FilterGraphTest, GpuFilterReadsBackOnlyWhenAListenerWantsThePicture)
{
    auto filter = MakeGPU(MakeSource(1.0f));
    auto target = std::make_shared<FakeRenderTexture>(3, 2);
    filter->SetTarget(target);
    Camera* camera = filter->GetGameObject()->GetCamera();
    Listener gloss;
    Demand demand;
    filter->AttachListener(gloss.CPU());
    filter->AddReadBackDemand(demand);
    filter->AddReadBackDemand(demand); // counts once

    world.Render(camera);
    // One question for one render, although the demand was added twice.
    EXPECT_EQ(demand.asked, 1);
    EXPECT_EQ(demand.skipped, 1);
    EXPECT_EQ(gloss.cpuEvents, 0);
    EXPECT_EQ(world.graphics.targetReads, 0) << "no read-back nobody reads";

    demand.wants = true;
    world.Render(camera);
    // Still 1 from the first render: a render that is read is not reported as skipped.
    EXPECT_EQ(demand.skipped, 1);
    ASSERT_EQ(gloss.cpuEvents, 1);
    EXPECT_EQ(world.graphics.targetReads, 1);

    // A listener without a demand always reads.
    demand.wants = false;
    Listener plain;
    filter->AttachListener(plain.CPU());
    world.Render(camera);
    EXPECT_EQ(plain.cpuEvents, 1);
    // The demand said no, yet its listener hears this picture too. Once the plain listener has
    // caused the read, the event goes to both CPU listeners.
    EXPECT_EQ(gloss.cpuEvents, 2);
    EXPECT_EQ(demand.skipped, 1);

    // The demand gone with its listener: the plain one still reads.
    filter->DetachListener(gloss.CPU());
    // Listener and demand are registered by separate calls and are taken off separately. The
    // filter got the demand by reference, so it is removed while it still exists.
    filter->RemoveReadBackDemand(demand);
    world.Render(camera);
    EXPECT_EQ(plain.cpuEvents, 2);
    // Only the first two renders asked. In the third a listener without a demand was already
    // attached, which decided the matter.
    EXPECT_EQ(demand.asked, 2) << "a listener without a demand settles it unasked";
    filter->Delete();
}

TEST_F(FilterGraphTest, SingleInputGpuFilterBindsItsInputsTargetAtOnceAndFollowsIt)
{
    auto source = MakeSource(1.0f);
    auto filter = MakeGPU(source);
    Camera* camera = filter->GetGameObject()->GetCamera();
    FakeMaterial* material = MaterialOf(*filter);
    world.Render(camera);
    // Before the source has a target, the property is set, but to null. Has and TextureOf together
    // tell that apart from a property never written.
    EXPECT_TRUE(material->Has(std::string(names::kMainTextureProperty)));
    EXPECT_EQ(material->TextureOf(std::string(names::kMainTextureProperty)), nullptr);
    auto first = std::make_shared<FakeRenderTexture>(4, 4);
    source->SetTarget(first);
    world.Render(camera);
    EXPECT_EQ(material->TextureOf(std::string(names::kMainTextureProperty)), first);
    // The same input texture is bound under two property names, so a shader may read either.
    EXPECT_EQ(material->TextureOf(std::string(names::kInputTextureProperty)), first);
    // A render queue moves the input: the next render reads the new target.
    auto second = std::make_shared<FakeRenderTexture>(4, 4);
    source->SetTarget(second);
    // The target must be looked up at each render. A texture remembered from the first binding
    // would still be the old one here.
    world.Render(camera);
    EXPECT_EQ(material->TextureOf(std::string(names::kMainTextureProperty)), second);
    filter->Delete();
}

TEST_F(FilterGraphTest, ConnectSwitchesInputsAndNullOnlyDetaches)
{
    auto a = MakeSource(1.0f);
    auto b = MakeSource(4.0f);
    auto filter = MakeGPU(a);
    EXPECT_EQ(a->GPUListernersCount(), 1);
    filter->Connect(b);
    // Connect lets go of the old input before the counts are compared; an input left subscribed
    // would still show 1 here.
    EXPECT_EQ(a->GPUListernersCount(), 0);
    EXPECT_EQ(b->GPUListernersCount(), 1);
    // The new input lies at 4, so the depth becomes 5. A GPU pass has no upload camera behind it
    // that would add another step.
    EXPECT_FLOAT_EQ(filter->GetDepth(), 5.0f);
    filter->Connect(nullptr);
    EXPECT_EQ(b->GPUListernersCount(), 0);
    EXPECT_EQ(filter->InputFilter(), nullptr);
    // Neither the single input accessor nor the list keeps a trace of the detached filter.
    EXPECT_TRUE(filter->Inputs().empty());
    filter->Delete();
}

TEST_F(FilterGraphTest, TemplateParametersBecomePassParameters)
{
    auto source = MakeSource(1.0f);
    auto area = MakeSource(1.0f);
    auto skin = MakeSource(1.0f);
    // Masks are found by name. The area mask doubles as the fallback for a mask name that is not
    // in the map.
    FilterMasks masks{{std::string(names::kAreaMask), area}, {"skin", skin}};
    // Each row is a property name, a value as text and a type. Text that is not wholly a number of
    // its type drops that row and leaves the others working: "0,5" is no float and "3.5" no int,
    // so neither is cut to 0 or 3. A type not handled here, such as "vector", is dropped too. The
    // mask "skin" is found in the map, while "missing" is not and ends up with the area mask.
    auto filter = MakeGPU(source, &masks,
                          {{"_Strength", "0.5", "float"},
                           {"_Bad", "0,5", "float"},
                           {"_Count", "3", "int"},
                           {"_NotInt", "3.5", "int"},
                           {"_Mask", "skin", "mask"},
                           {"_Default", "missing", "mask"},
                           {"_Other", "1", "vector"}});
    RenderPassInputManager* manager = filter->FindInputManager();
    // Fatal if null, because the next line dereferences the result.
    ASSERT_NE(manager->Find("_Strength"), nullptr);
    EXPECT_FLOAT_EQ(std::static_pointer_cast<FloatParameter>(manager->Find("_Strength")->GetParameter())->Get(), 0.5f);
    EXPECT_EQ(manager->Find("_Bad"), nullptr);
    EXPECT_EQ(std::static_pointer_cast<IntParameter>(manager->Find("_Count")->GetParameter())->Get(), 3);
    EXPECT_EQ(manager->Find("_NotInt"), nullptr);
    // The pass parameter holds the mask filter itself. The pointer cast is unchecked and relies on
    // the row's type having chosen the parameter class.
    EXPECT_EQ(std::static_pointer_cast<RenderPassParameter>(manager->Find("_Mask")->GetParameter())->Get(), skin);
    EXPECT_EQ(std::static_pointer_cast<RenderPassParameter>(manager->Find("_Default")->GetParameter())->Get(), area);
    EXPECT_EQ(manager->Find("_Other"), nullptr);
    filter->Delete();
}

TEST_F(FilterGraphTest, MaskParameterWithoutAreaMaskFailsConstruction)
{
    auto source = MakeSource(1.0f);
    FilterMasks masks;
    // The map is empty, so "skin" is not found, and neither is the area mask it falls back to.
    // Unlike a bad number, this fails the whole construction.
    EXPECT_THROW(MakeGPU(source, &masks, {{"_Mask", "skin", "mask"}}), std::out_of_range);
    // Nothing stays subscribed after the failed construction.
    EXPECT_EQ(source->GPUListernersCount(), 0);
    // No other filter in this world is hooked to the render callbacks, so one left over from the
    // failed construction would show as 1.
    EXPECT_EQ(world.callbacks.OnPostRender().Count(), 0u);
    EXPECT_EQ(world.callbacks.OnPreRender().Count(), 0u);
}

TEST_F(FilterGraphTest, CpuFilterRefusedByItsTemplateLeavesNoUploadCamera)
{
    auto source = MakeSource(1.0f);
    FilterMasks masks; // no area mask
    // A named vector, because make_shared deduces the types of its arguments and cannot do so from
    // a braced list.
    const std::vector<FilterParameterTemplate> parameters = {{"_Mask", "skin", "mask"}};
    FakeGameObject* camera = world.objects.Make("Cpu", true);
    EXPECT_THROW(std::make_shared<SingleInputCPUFilter>(world.context, camera,
                                                        std::make_unique<CountingProcessor>(&inits, &processes, &fail),
                                                        source, &masks, parameters),
                 std::out_of_range);
    // An inner upload camera left behind would be a third object, owned by a filter that never
    // came to exist.
    EXPECT_EQ(world.objects.objects.size(), 2u) << "the source's and the filter's own camera objects only";
    EXPECT_TRUE(world.objects.registeredPlanes.empty());
    EXPECT_EQ(source->CPUListernersCount(), 0);
    EXPECT_EQ(world.callbacks.OnPostRender().Count(), 0u);
    EXPECT_EQ(world.callbacks.OnPreRender().Count(), 0u);
}

TEST_F(FilterGraphTest, DeleteUnhooksEverything)
{
    auto source = MakeSource(1.0f);
    auto filter = MakeGPU(source);
    Listener listener;
    filter->AttachListener(listener.GPU());
    Camera* camera = filter->GetGameObject()->GetCamera();
    filter->SetTarget(std::make_shared<FakeRenderTexture>(2, 2));
    filter->Delete();
    EXPECT_EQ(source->GPUListernersCount(), 0);
    EXPECT_EQ(world.callbacks.OnPostRender().Count(), 0u);
    EXPECT_EQ(world.callbacks.OnPreRender().Count(), 0u);
    // Delete gives up the filter's reference to its target too.
    EXPECT_EQ(filter->GetTarget(), nullptr);
    // The listener was not detached by the test, so a render callback that survived Delete would
    // reach it here.
    world.Render(camera);
    EXPECT_EQ(listener.gpuEvents, 0);
}

// The raw input wraps a CPU filter, which in turn owns the GPU filter with the upload camera. The
// accessors walk down that chain so the tests can look at the inner parts.
class RawInputTest : public FilterGraphTest
{
protected:
    void SetUp() override { raw = std::make_shared<RawInputFilter>(world.context, world.objects.Make("Video", true)); }
    // Runs even after a test that has deleted the raw input itself, so Delete has to bear a second
    // call.
    void TearDown() override { raw->Delete(); }
    // Null until something has been uploaded. The pointer is borrowed, and a change of size or
    // format brings another texture, so tests compare an earlier one but do not read it.
    FakeTexture2D* Upload() { return static_cast<FakeTexture2D*>(raw->GetCPUFilter()->GetUploadTexture().get()); }
    FakeMaterial* UploadMaterial() { return MaterialOf(*raw->GetCPUFilter()); }
    Camera* UploadCamera() { return raw->GetCPUFilter()->GetGPUFilter()->GetGameObject()->GetCamera(); }

    std::shared_ptr<RawInputFilter> raw;
};

TEST_F(RawInputTest, WithoutListenersNothingIsUploadedOrRaised)
{
    raw->SetInputImage(MakeImage(4, 2, ImageFormat::RGBA));
    EXPECT_EQ(Upload(), nullptr);
    EXPECT_EQ(world.graphics.texturesCreated, 0);
}

TEST_F(RawInputTest, UploadFollowsSizeAndFormat)
{
    Listener listener;
    // The listener has to be attached before the image is set, since without one no texture is
    // made.
    raw->AttachListener(listener.GPU());
    EXPECT_TRUE(UploadCamera()->IsEnabled());
    auto image = MakeImage(4, 2, ImageFormat::BGRA);
    raw->SetInputImage(image);
    ASSERT_NE(Upload(), nullptr);
    EXPECT_EQ(Upload()->width, 4);
    EXPECT_EQ(Upload()->height, 2);
    // BGRA goes up as it is, into a BGRA texture: no pass over its pixels.
    EXPECT_EQ(Upload()->format, kTextureBGRA32);
    EXPECT_FALSE(Upload()->mips);
    EXPECT_EQ(Upload()->data, image->Bytes());
    EXPECT_EQ(Upload()->applies, 1);
    FakeTexture2D* first = Upload();
    // The other seed gives new bytes in the same size and format, so only the contents change and
    // the texture object stays.
    raw->SetInputImage(MakeImage(4, 2, ImageFormat::BGRA, 9));
    EXPECT_EQ(Upload(), first) << "same size and format: reused";
    // The height alone changes here, so both dimensions have to match for a texture to be reused.
    raw->SetInputImage(MakeImage(4, 3, ImageFormat::BGRA));
    EXPECT_NE(Upload(), first);
    FakeTexture2D* second = Upload();
    raw->SetInputImage(MakeImage(4, 3, ImageFormat::RGBA));
    EXPECT_NE(Upload(), second) << "another format: a new texture";
    EXPECT_EQ(Upload()->format, kTextureRGBA32);
    EXPECT_EQ(Upload()->data, MakeImage(4, 3, ImageFormat::RGBA)->Bytes()) << "RGBA goes up unchanged";
    FakeTexture2D* third = Upload();
    raw->SetInputImage(MakeImage(4, 3, ImageFormat::RGB));
    EXPECT_NE(Upload(), third) << "another format: a new texture";
    EXPECT_EQ(Upload()->format, kTextureRGB24);
    raw->DetachListener(listener.GPU());
    EXPECT_FALSE(UploadCamera()->IsEnabled());
}

// RGBA and BGRA frames go up in the channel order the screen is stored in
// (as the graphics port answers for the frame's size), so that the
// display's copy onto the screen is a memory copy: a frame in the other
// order has red and blue exchanged on the way; where the port names no
// order (another size, a device without the copy) every frame goes up as
// it is; other layouts never change.
TEST_F(RawInputTest, FramesGoUpInTheScreensChannelOrder)
{
    Listener listener;
    raw->AttachListener(listener.GPU());
    // Exchanges bytes 0 and 2 of each pixel: 3, 10, 17, 24 becomes 17, 10, 3, 24. It takes its
    // argument by value, so the caller's bytes stay as they were.
    const auto swapped = [](std::vector<uint8_t> bytes) {
        for (size_t i = 0; i + 3 < bytes.size(); i += 4)
            std::swap(bytes[i], bytes[i + 2]);
        return bytes;
    };
    struct Case
    {
        const char* what;
        // The texture format the graphics port answers for the screen; 0 means it names none.
        int32_t screen;
        // The only size for which that answer holds. The frames below are all 4 by 2.
        std::pair<int32_t, int32_t> screenSize;
        ImageFormat frame;
        int32_t texture;
        bool exchanged;
    };
    // The bytes are exchanged only if the size matches, the port names an order and the frame has
    // the other four-byte order. The texture then takes the screen's format: RGBA onto a
    // blue-first screen gives a BGRA texture with red and blue exchanged. RGB and BGR share one
    // texture format and keep their bytes; the copy shader sorts out their order.
    const Case cases[] = {
        {"RGBA onto a blue-first screen", kTextureBGRA32, {4, 2}, ImageFormat::RGBA, kTextureBGRA32, true},
        {"BGRA onto a blue-first screen", kTextureBGRA32, {4, 2}, ImageFormat::BGRA, kTextureBGRA32, false},
        {"RGBA onto a red-first screen", kTextureRGBA32, {4, 2}, ImageFormat::RGBA, kTextureRGBA32, false},
        {"BGRA onto a red-first screen", kTextureRGBA32, {4, 2}, ImageFormat::BGRA, kTextureRGBA32, true},
        {"RGBA, a screen of another size", kTextureBGRA32, {8, 2}, ImageFormat::RGBA, kTextureRGBA32, false},
        {"BGRA, a screen of another size", kTextureRGBA32, {4, 4}, ImageFormat::BGRA, kTextureBGRA32, false},
        {"RGBA, no copy onto the screen", 0, {4, 2}, ImageFormat::RGBA, kTextureRGBA32, false},
        {"BGRA, no copy onto the screen", 0, {4, 2}, ImageFormat::BGRA, kTextureBGRA32, false},
        {"RGB onto a blue-first screen", kTextureBGRA32, {4, 2}, ImageFormat::RGB, kTextureRGB24, false},
        {"BGR onto a red-first screen", kTextureRGBA32, {4, 2}, ImageFormat::BGR, kTextureRGB24, false},
    };
    // One raw input runs through all cases, so each also has to cope with the texture left by the
    // case before.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        world.graphics.screenCopyFormat = c.screen;
        world.graphics.screenSize = c.screenSize;
        // Two frames per case: the second finds everything set up, and its different bytes would
        // show up contents left from the first.
        for (const uint8_t seed : {uint8_t(3), uint8_t(11)})
        {
            auto frame = MakeImage(4, 2, c.frame, seed);
            // Copied before the frame is handed over, so it serves both as the expected upload and
            // as proof that the exchange did not write into the frame.
            const std::vector<uint8_t> fed = frame->Bytes();
            raw->SetInputImage(frame);
            ASSERT_NE(Upload(), nullptr);
            EXPECT_EQ(Upload()->format, c.texture);
            EXPECT_EQ(Upload()->data, c.exchanged ? swapped(fed) : fed) << "seed " << int(seed);
            EXPECT_EQ(frame->Bytes(), fed) << "the camera's own frame is left as it came";
        }
    }
    // The screen made again in the other order: the next frame follows it.
    world.graphics.screenSize = {4, 2};
    world.graphics.screenCopyFormat = kTextureBGRA32;
    raw->SetInputImage(MakeImage(4, 2, ImageFormat::RGBA));
    EXPECT_EQ(Upload()->format, kTextureBGRA32);
    // Only the screen's answer changes, not the frame's layout or size, so the port has to be
    // asked for each frame and not once.
    world.graphics.screenCopyFormat = kTextureRGBA32;
    raw->SetInputImage(MakeImage(4, 2, ImageFormat::RGBA));
    EXPECT_EQ(Upload()->format, kTextureRGBA32);
    EXPECT_EQ(Upload()->data, MakeImage(4, 2, ImageFormat::RGBA)->Bytes());
}

// A plane short of its picture is not read past its end on the way to the
// screen's order: the upload refuses it as it would any short plane, and
// the next whole frame flows.
TEST_F(RawInputTest, AShortPlaneIsRefusedWhateverTheScreensOrder)
{
    // Claims 4 by 2 pixels of four bytes, which takes 32 bytes, but holds 28, so the last pixel is
    // missing.
    class ShortImage final : public CameraImage
    {
    public:
        explicit ShortImage(ImageFormat format) : m_Format(format), m_Bytes(4 * 2 * 4 - 4, 7) {}
        bool HasFormat(ImageFormat format) const override { return format == m_Format; }
        ImagePlaneView GetPlane0() const override { return ImagePlaneView{4, 2, 4, m_Bytes.data(), m_Bytes.size()}; }

    private:
        ImageFormat m_Format;
        std::vector<uint8_t> m_Bytes;
    };
    Listener listener;
    raw->AttachListener(listener.GPU());
    world.graphics.screenSize = {4, 2};
    // Screen and frame order are crossed so that both ways are covered: equal orders upload the
    // bytes directly, different ones read the plane earlier, for the exchange.
    for (const int32_t screen : {kTextureRGBA32, kTextureBGRA32})
    {
        world.graphics.screenCopyFormat = screen;
        for (const ImageFormat format : {ImageFormat::RGBA, ImageFormat::BGRA})
        {
            EXPECT_THROW(raw->SetInputImage(std::make_shared<ShortImage>(format)), std::runtime_error);
            // A whole frame right after the refusal shows that the throw left no state behind that
            // blocks the next upload.
            raw->SetInputImage(MakeImage(4, 2, format));
            ASSERT_NE(Upload(), nullptr);
            EXPECT_EQ(Upload()->format, screen);
        }
    }
}

TEST_F(RawInputTest, UploadIsBoundUncroppedAndForwardedAfterTheUploadCameraRenders)
{
    Listener listener;
    raw->AttachListener(listener.GPU());
    raw->SetInputImage(MakeImage(4, 2, ImageFormat::RGBA));
    FakeMaterial* material = UploadMaterial();
    FakeGameObject* plane = static_cast<FakeGameObject*>(raw->GetCPUFilter()->GetGPUFilter()->GetRenderableObject());
    EXPECT_EQ(plane->planeMode, 0) << "the camera image is not cropped";
    auto target = std::make_shared<FakeRenderTexture>(4, 2);
    // Set on the outer filter, but the inner upload camera has to draw into it; the event checked
    // below carries this same target.
    raw->SetTarget(target);
    world.Render(UploadCamera());
    EXPECT_EQ(material->TextureOf(std::string(names::kMainTextureProperty)).get(), Upload());
    ASSERT_EQ(listener.gpuEvents, 1);
    // The event starts in the inner GPU filter and is raised again on the way out, so the listener
    // sees the raw input as its sender.
    EXPECT_EQ(listener.lastSender, raw.get());
    EXPECT_EQ(std::static_pointer_cast<TextureParameter>(listener.lastParameter)->Get(), target);
}

TEST_F(RawInputTest, ChannelOrderReachesTheCopyShader)
{
    Listener listener;
    raw->AttachListener(listener.GPU());
    const std::string swap(names::kSwapRedBlueProperty);
    struct Case
    {
        ImageFormat format;
        int32_t texture;
        float swapped;
    };
    // BGR and RGB share a texture format that cannot tell them apart, so the shader flag has to.
    // BGRA has a format of its own and needs no flag. BGR comes round again at the end to show
    // that the flag is written for each frame, going 1, 0, 0, 1.
    for (const Case& c : {Case{ImageFormat::BGR, kTextureRGB24, 1.0f}, Case{ImageFormat::RGB, kTextureRGB24, 0.0f},
                          Case{ImageFormat::BGRA, kTextureBGRA32, 0.0f}, Case{ImageFormat::BGR, kTextureRGB24, 1.0f}})
    {
        raw->SetInputImage(MakeImage(2, 2, c.format));
        world.Render(UploadCamera());
        EXPECT_EQ(Upload()->format, c.texture);
        EXPECT_FLOAT_EQ(UploadMaterial()->FloatOf(swap), c.swapped) << static_cast<int>(c.format);
    }
}

TEST_F(RawInputTest, UnsupportedFormatFailsOnlyTheUpload)
{
    Listener cpu;
    raw->AttachListener(cpu.CPU());
    auto abgr = MakeImage(2, 2, ImageFormat::ABGR);
    raw->SetInputImage(abgr);
    EXPECT_EQ(cpu.cpuEvents, 1) << "CPU listeners alone need no conversion";
    // The very same object: a packed image reaches CPU listeners without a copy.
    EXPECT_EQ(cpu.lastImage, abgr);
    EXPECT_FALSE(cpu.lastCropped);

    Listener gpu;
    raw->AttachListener(gpu.GPU());
    EXPECT_THROW(raw->SetInputImage(abgr), NotSupportedError);
    // The upload fails before CPU listeners are told, so with a GPU listener attached they miss
    // this frame too.
    EXPECT_EQ(cpu.cpuEvents, 1);
    EXPECT_EQ(Upload(), nullptr);
    // The next good frame flows again.
    raw->SetInputImage(MakeImage(2, 2, ImageFormat::RGBA));
    EXPECT_EQ(cpu.cpuEvents, 2);
    EXPECT_NE(Upload(), nullptr);
}

// Planar camera layouts reach every listener as RGBA, converted into one of
// two images the filter reuses while nobody holds them; a frame whose
// planes do not make a picture is refused with one line naming its layout.
TEST_F(RawInputTest, PlanarLayoutsReachTheListenersAsBgraInReusedImages)
{
    Listener cpu, gpu;
    raw->AttachListener(cpu.CPU());
    raw->AttachListener(gpu.GPU());
    for (ImageFormat format : {ImageFormat::YUV2, ImageFormat::YUV})
    {
        SCOPED_TRACE(FormatName(format));
        auto frame = std::make_shared<OwnedPlanarImage>(4, 2, format);
        // Video-range red (Y 81, U 90, V 240): its channels tell the order.
        std::fill_n(frame->PlaneBytes(0), frame->GetPlane(0).size, uint8_t(81));
        // YUV2 keeps U and V interleaved in one plane, U at even and V at odd bytes; YUV gives
        // each its own plane.
        if (format == ImageFormat::YUV2)
            for (size_t i = 0; i < frame->GetPlane(1).size; ++i)
                frame->PlaneBytes(1)[i] = i % 2 == 0 ? 90 : 240;
        else
        {
            std::fill_n(frame->PlaneBytes(1), frame->GetPlane(1).size, uint8_t(90));
            std::fill_n(frame->PlaneBytes(2), frame->GetPlane(2).size, uint8_t(240));
        }
        raw->SetInputImage(frame);
        ASSERT_NE(cpu.lastImage, nullptr);
        EXPECT_TRUE(cpu.lastImage->HasFormat(ImageFormat::BGRA));
        const ImagePlaneView bgra = cpu.lastImage->GetPlane0();
        EXPECT_EQ(bgra.width, 4);
        EXPECT_EQ(bgra.height, 2);
        for (size_t i = 0; i + 3 < bgra.size; i += 4)
        {
            // With the usual BT.601 video-range weights this colour comes to about red 255, green
            // 0, blue 0. The margins leave room for rounding. Red and blue in the wrong order
            // would fail both of their checks.
            EXPECT_LE(bgra.data[i], 40) << "blue at " << i;
            EXPECT_LE(bgra.data[i + 1], 40) << "green at " << i;
            EXPECT_GE(bgra.data[i + 2], 230) << "red at " << i;
            EXPECT_EQ(bgra.data[i + 3], 255) << "alpha at " << i;
        }
        ASSERT_NE(Upload(), nullptr);
        EXPECT_EQ(Upload()->format, kTextureBGRA32);

        // Two images take turns while the last is held; let go, one is
        // reused, no new one is made.
        const CameraImage* first = cpu.lastImage.get();
        // The listener still holds the first image during this conversion, so the result has to go
        // into the other one.
        raw->SetInputImage(frame);
        const CameraImage* second = cpu.lastImage.get();
        EXPECT_NE(second, first);
        cpu.lastImage.reset();
        raw->SetInputImage(frame);
        const CameraImage* third = cpu.lastImage.get();
        // Which of the two comes back is left open; what matters is that it is no third one.
        EXPECT_TRUE(third == first || third == second);
        cpu.lastImage.reset();
    }

    // An odd size, or a chroma plane missing: refused, named, said once.
    world.log.errors.clear();
    // Each chroma sample covers two columns, so a width of 3 cannot be divided into whole pairs.
    auto odd = std::make_shared<OwnedPlanarImage>(3, 2, ImageFormat::YUV2);
    EXPECT_THROW(raw->SetInputImage(odd), NotSupportedError);
    EXPECT_THROW(raw->SetInputImage(odd), NotSupportedError);
    // Both calls threw, but only the first wrote a line, so a camera stuck in a bad layout does
    // not flood the log.
    ASSERT_EQ(world.log.errors.size(), 1u);
    EXPECT_NE(world.log.errors[0].find("Y/UV (NV12)"), std::string::npos) << world.log.errors[0];
    auto lumaOnly = MakeImage(4, 2, ImageFormat::YUV);
    EXPECT_THROW(raw->SetInputImage(lumaOnly), NotSupportedError);
    // A packed frame flows again.
    raw->SetInputImage(MakeImage(4, 2, ImageFormat::RGBA));
    EXPECT_TRUE(cpu.lastImage->HasFormat(ImageFormat::RGBA));
}

TEST_F(RawInputTest, NullImageIsRefused)
{
    // No listener is attached, so null is refused even when the frame would have gone nowhere.
    EXPECT_THROW(raw->SetInputImage(nullptr), std::invalid_argument);
}

TEST_F(RawInputTest, DeleteDestroysTheCameraObjectWithTheUploadCamera)
{
    // Both pointers are taken before Delete and afterwards serve only to ask whether the object
    // was destroyed.
    GameObject* video = raw->GetGameObject();
    GameObject* upload = raw->GetCPUFilter()->GetGPUFilter()->GetGameObject();
    raw->Delete();
    EXPECT_TRUE(world.objects.IsDestroyed(video));
    EXPECT_TRUE(world.objects.IsDestroyed(upload));
    EXPECT_TRUE(world.objects.registeredPlanes.empty());
    EXPECT_EQ(world.callbacks.OnPostRender().Count(), 0u);
}

TEST_F(RawInputTest, CpuFilterWithoutCopyReferenceCameraFailsClearly)
{
    // The fixture's raw input was built in SetUp, before the key went missing, so only the one
    // made below is affected.
    world.objects.missingKeys.insert(std::string(names::kCopyFilter));
    EXPECT_THROW(RawInputFilter(world.context, world.objects.Make("Video2", true)), std::runtime_error);
    // A second filter that failed halfway but stayed hooked would make this 2.
    EXPECT_EQ(world.callbacks.OnPostRender().Count(), 1u) << "only the fixture's raw input is subscribed";
}
} // namespace FilterGraphTestsFile
