#pragma once
// The tracker's store of shared detection data and the entry point of
// landmark detection: the face finder's model, the deep-alignment data, the
// pupil network and the two ear cascades, each loaded from a data folder and
// read by every face slot in parallel. It also completes feature points from
// their equivalents in other groups and writes the scrambled copy of the
// feature points kept in the result record.
//
// Threads: the owner (the tracker) loads, deletes and sets the flags only
// under its tracking lock while no slot runs; the slots then read the data
// and flags in parallel and never change them. The detector itself takes no
// lock.

#include "FaceCore/NeuralNet/ModelKeySetting.h"

#include <opencv2/core/core_c.h>

#include <cstdint>
#include <initializer_list>
#include <memory>

namespace Qett
{
    class INNFrontend;
}

namespace KalethSDK
{
    class AlignmentRuntime;
    class DeepAlignmentData;
    class DeepAlignmentRuntime;
    class FDP;
    class QettFaceFinderData;
    class KalethDetectorTestAccess;

    class KalethDetector
    {
    public:
        // What isInitialized reports missing, one bit each.
        enum MissingData : int
        {
            MISSING_FACE_DETECTOR = 1,
            MISSING_ALIGNMENT = 2,
            MISSING_EAR_CASCADES = 4,
            MISSING_PUPIL_MODEL = 8,
        };

        // The pupil network must give at least the pupil's x and y and the
        // iris radius.
        static constexpr int kPupilOutputCount = 3;

        // A feature point named by group and index.
        struct PointId
        {
            int group;
            int index;
        };

        // dataDir: the detector's data folder; the network runtime is set up
        // from the folder two levels above it (only the first set-up of the
        // process counts).
        explicit KalethDetector(const char* dataDir);
        ~KalethDetector();
        KalethDetector(const KalethDetector&) = delete;
        KalethDetector& operator=(const KalethDetector&) = delete;

        // Each loader creates its data only when it is absent and reports
        // nothing itself: the caller asks isInitialized afterwards. A network
        // the runtime cannot create is a fatal error (the process ends).
        void loadFaceDetectorData(const char* dir); // dir + "/ff"
        void loadAlignData(const char* dir);        // the folder itself
        void loadPupilNNModel(const char* dir);     // dir + "/pr"
        void loadEarsCascades(const char* dir);     // dir + "/efa.lbf", "/efc.lbf"
        void deleteFaceDetectorData();
        void deleteAlignData();
        void deletePupilNNModel();
        void deleteEarsCascades();

        void setRefinePupils(bool on) { m_RefinePupils = on; }
        void setRefineEars(bool on) { m_RefineEars = on; }
        void setUseQett(unsigned mode) { m_UseQett = int(mode); }
        // The lowest tracking quality detectFeaturePointsQett accepts when
        // asked to check it.
        void setMinQuality(float quality) { m_MinQuality = quality; }

        bool refinePupils() const { return m_RefinePupils; }
        bool refineEars() const { return m_RefineEars; }
        int useQett() const { return m_UseQett; }
        float minQuality() const { return m_MinQuality; }

        // A bit set of MissingData; 0 when everything needed is loaded. Ear
        // cascades and the pupil network count only while their refinement
        // is on.
        int isInitialized() const;

        // Detects the points in the face box of the grey frame; with refit,
        // again in the box of the first detection's points. With checkQuality
        // a result whose tracking quality is below minQuality (or has none)
        // is refused. Returns 1 on success, else 0.
        int detectFeaturePointsQett(const IplImage* grey, CvRect box, DeepAlignmentRuntime* runtime, FDP* points,
                                    float* maskProbability, bool refit, bool checkQuality);
        // One detection: the set is reset, filled by the runtime and
        // completed by setMatchingPoints. Returns the runtime's result.
        int detectPointsQett(const IplImage* grey, CvRect box, DeepAlignmentRuntime* runtime, FDP* points,
                             float* maskProbability);

        // Fills points that are neither defined nor detected from their
        // equivalents in other groups (nose tip, chin, lip corners).
        static void setMatchingPoints(FDP* points);
        // The target takes a copy of the first candidate that is defined and
        // detected, unless it is itself defined or detected.
        static void setToMatchingIfNotDefined(FDP* points, int group, int index,
                                              std::initializer_list<PointId> candidates);

        // Scrambles the set into words (or, with scramble false, restores it
        // from them). Returns the number of words: 4 per point, 820 for a
        // full set; 0 for a null argument.
        static int transformData(FDP* points, std::uint32_t* words, bool scramble);
        // The first set from the start of words and the second (when not
        // null) right after it, each keyed from the start of the sequence.
        // Returns the total number of words.
        static int transformData(FDP* first, FDP* second, std::uint32_t* words, bool scramble);

        // The key the pupil network is opened with; a host whose network
        // files carry another key sets that one.
        static ModelKeySetting& pupilModelKey();

        // The loaded data, owned by the detector; null until loaded and
        // after deletion. The slots' runtimes borrow them for as long as
        // the detector keeps them (the owner rebuilds the slots' cores after
        // a reload).
        AlignmentRuntime* earCascadeA() const { return m_EarCascadeA.get(); }
        AlignmentRuntime* earCascadeB() const { return m_EarCascadeB.get(); }
        DeepAlignmentData* alignData() const { return m_AlignData.get(); }
        QettFaceFinderData* faceDetectorData() const { return m_FaceDetectorData.get(); }
        Qett::INNFrontend* pupilModel() const { return m_PupilModel.get(); }

    private:
        // What the tests may look at and drive (FaceCore/TestSupport).
        friend class KalethDetectorTestAccess;

        std::unique_ptr<AlignmentRuntime> m_EarCascadeA;
        std::unique_ptr<AlignmentRuntime> m_EarCascadeB;
        std::unique_ptr<DeepAlignmentData> m_AlignData;
        std::unique_ptr<QettFaceFinderData> m_FaceDetectorData;
        std::unique_ptr<Qett::INNFrontend> m_PupilModel;
        float m_MinQuality = 0.5125f;
        bool m_RefinePupils = false;
        bool m_RefineEars = false;
        int m_UseQett = 0;
    };
}
