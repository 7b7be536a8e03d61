#pragma once
// A complete tracker data folder made of tiny networks that really look at
// the frame, and synthetic frames to feed them, so the whole tracker can run
// end to end (find a face, track it, lose it, find it again) without trained
// models.
//
// How the networks respond:
// - The face finder ("ff") averages its 256 x 256 input over 8 x 8 cells,
//   takes for every scripted face the mean brightness of the cells in the
//   middle of that face's box, and turns it into that face's score with a
//   logistic step around mid-grey. Its one anchor per face carries the
//   scripted box in its regressions. A bright face at the scripted place
//   gives a face; a dark frame gives none.
// - The first alignment network ("d1qy") gives zero offsets (the mean shape
//   placed in the face box) and, as every landmark's quality, the same
//   logistic step over the middle of its 96 x 96 input: about 1 on a bright
//   face, about 0 on a dark frame, well apart from the tracker's 0.38 and
//   0.22 thresholds. The second stage ("d2") gives zero offsets.
// - The pupil network ("pr") puts the pupil in the middle of the eye crop.
// - The ear cascades ("efa.lbf", "efc.lbf") keep the ear points where the
//   face model put them (written only when the regression model writer is
//   part of the build).
// The mean shape is the fixture face model's own feature points seen from
// the front, squared up so that the face box the tracker derives from the
// points stays the box it started from.
//
// Where the faces are: face i of n sits at a fixed place of the face
// finder's 256 x 256 input (side by side, centred vertically); FaceBoxInFrame
// maps that place into a frame of any size the way the finder letterboxes it.

#include "FaceCore/Tracker/KalethTracker.h"

#include <cstdint>
#include <string>
#include <vector>

namespace TrackerFixtures
{
    // Frames use the tracker's format codes (KalethTracker::RGB ... BGRA) and
    // its channel counts (KalethTracker::channelsOf); FaceCore/TestSupport/FrameFormats.h
    // names them.

    constexpr int kMaxFaceCount = 5;

    // How the fixture face looks. Plain: a skin ellipse with round eyes,
    // line brows and a diamond outline for a mouth. Closed and Open: a face
    // of real proportions drawn from the feature points the tracker reports
    // for it (lips of real thickness, closed or open, almond eyes with lids,
    // brows with width, the skin to the face model's outline), in flat
    // colours without anti-aliasing, so that MakeLabels gives every pixel's
    // true region. The style changes the face model's points too, so the
    // data folder and the frames must be written with the same style.
    enum class FaceStyle
    {
        Plain,
        Closed,
        Open,
    };

    // Region bits of MakeLabels, one byte per pixel.
    constexpr uint8_t kLabelFace = 1;   // inside the face's outline
    constexpr uint8_t kLabelLips = 2;   // between the outer and the inner lip contours
    constexpr uint8_t kLabelMouth = 4;  // inside the inner lip contours (the opening)
    constexpr uint8_t kLabelEye = 8;    // the eye openings
    constexpr uint8_t kLabelBrow = 16;  // the brows
    constexpr uint8_t kLabelCheek = 32; // below the eyes, above the mouth's corners, beside the nose
    constexpr uint8_t kLabelLid = 64;   // between each eye's upper contour and its crease

    struct Options
    {
        int faceCount = 1;        // faces the finder can report, 1 to kMaxFaceCount
        bool pupils = true;       // "pr" and process_eyes 3 (else process_eyes 1, no "pr")
        bool ears = true;         // ear cascades and refine_ears 1, when the build can write them
        bool faceModel = true;    // the Candide-3 face model, its feature points and the fitting lists
        bool twoStage = false;    // "d2" and refine_landmarks 1
        float recoveryTimeout = 300.0f; // milliseconds
        float cameraFocus = 3.0f;
        FaceStyle face = FaceStyle::Plain;
    };

    // What WriteDataFolder made, as absolute paths.
    struct DataFolder
    {
        std::string folder;
        std::string configPath;   // <folder>/tracker.cfg
        bool earsWritten = false; // false when ears were asked for but the build cannot write cascades
    };

    // Writes the folder (created when missing; files in it are replaced):
    //   tracker.cfg            the tracker configuration, data paths relative to it
    //   NeuralNet.cfg          processor backend, one thread
    //   detector/ff.tflite     face finder
    //   alignment/aux_file.bin, d1qy.tflite (and d2.tflite)
    //   pupils/pr.tflite       (with pupils)
    //   ears/efa.lbf, efc.lbf  (with ears)
    //   face.wfm, face.fdp     (with the face model)
    // Returns false with a message in *error (when given) on failure.
    bool WriteDataFolder(const std::string& folder, const Options& options, DataFolder* written = nullptr,
                         std::string* error = nullptr);

    // The fixture face model (face.wfm) as written, in the file's units
    // (the eye centres 0.7 apart, x towards the face's left, y up, z towards
    // the camera). It has the standard whole-face topology: 341 vertices,
    // the feature-point vertices first, then the face's surface; the
    // outline's widest points are vertices 338 (+x) and 340 (-x) and the
    // forehead's top edge and the row below it are vertices 91 to 103. The
    // triangles (three indices each, counter-clockwise seen from the front)
    // cover the face inside its outline.
    struct ModelVertex
    {
        float x = 0, y = 0, z = 0;
    };
    std::vector<ModelVertex> FaceModelVertices(FaceStyle style = FaceStyle::Plain);
    const std::vector<int>& FaceModelTriangles(FaceStyle style = FaceStyle::Plain);

    // True when this build writes ear cascades.
    bool CanWriteEarCascades();

    // The face tracker resolves every data path inside its data bundle (the
    // folder Utilities::appendPath joins paths to). This gives the path to
    // hand it for a file anywhere on disk: the file's path relative to the
    // current bundle folder (with ".." steps as needed).
    std::string BundleRelativePath(const std::string& path);

    // A square face box in frame pixels.
    struct FaceBox
    {
        float x = 0, y = 0, side = 0;
        float centreX() const { return x + side * 0.5f; }
        float centreY() const { return y + side * 0.5f; }
    };
    // Where face `index` of `faceCount` must be drawn in a width x height
    // frame for the finder to report it (its scripted box mapped back).
    FaceBox FaceBoxInFrame(int index, int faceCount, int width, int height);
    // The same box in the finder's 256 x 256 input.
    FaceBox FaceBoxInInput(int index, int faceCount);

    struct Frame
    {
        int width = 0, height = 0, format = KalethSDK::KalethTracker::BGR;
        int widthStep = 0; // bytes per row (rows are padded to 4 bytes)
        std::vector<uint8_t> pixels;
        const uint8_t* data() const { return pixels.data(); }
    };

    // A dark frame with a bright face (skin-coloured ellipse with darker eyes,
    // brows and mouth) at the place of every face i whose present[i] is true.
    // present may be shorter than faceCount (missing entries: absent).
    // Returns an empty frame for a size below 16 x 16 or an unknown format.
    // With a drawn style (Closed, Open) the faces are drawn as that style.
    Frame MakeFrame(int width, int height, int format, int faceCount, const std::vector<bool>& present,
                    FaceStyle style = FaceStyle::Plain);
    // The region bits (kLabel...) of every pixel of the frame MakeFrame
    // draws with the same arguments, row after row (width x height bytes);
    // empty for the plain style or a size below 16 x 16.
    std::vector<uint8_t> MakeLabels(int width, int height, int faceCount, const std::vector<bool>& present,
                                    FaceStyle style);

    // A scripted clip: per frame, which faces are present.
    using Clip = std::vector<std::vector<bool>>;
    // One face over `frames` frames: present from `appear` (inclusive) to
    // `disappear` (exclusive), absent for `gap` frames, then present again
    // until the end. The default is the demonstration clip of 60 frames:
    // absent 0-4, present 5-24, absent 25-39, present 40-59.
    Clip AppearDisappearClip(int frames = 60, int appear = 5, int disappear = 25, int gap = 15);
    // Every face present in every frame.
    Clip ConstantClip(int frames, int faceCount);
}
