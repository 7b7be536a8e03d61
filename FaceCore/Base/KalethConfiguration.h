#pragma once
// Every setting the tracker, the detector, the face models and the fitters
// read from a tracker configuration file, with the per-model lists of which
// action and shape units are fitted with which sensitivity.
//
// Keys are looked up in the whole text (see FileIO); a missing key keeps its
// default. The change mask tells the tracker what to rebuild: it has every
// bit set after each read and is cleared by getChanges.

#include "FaceCore/Base/OpenCVHandles.h"

#include <opencv2/core/core_c.h>

#include <string>
#include <vector>

namespace KalethSDK
{
    class KalethConfiguration;

    // The settings of one fitting role (pose, AU or mesh) as member pointers
    // into the configuration, with their key names. The three roles are
    // read, and handed to the face models, through this one table; a role's
    // keys are "<role>_fitting_model", "<role>_fitting_fdp",
    // "<role>_fitting_au_use", "<role>_fitting_su_use",
    // "<role>_fitting_au_sensitivity" and "<role>_fitting_su_sensitivity".
    struct FittingRoleSettings
    {
        const char* keyPrefix; // "pose_fitting", "au_fitting", "mesh_fitting"
        std::string KalethConfiguration::*model;
        std::string KalethConfiguration::*fdp;
        OwnedMat KalethConfiguration::*auUse;
        OwnedMat KalethConfiguration::*suUse;
        OwnedMat KalethConfiguration::*auSensitivity;
        OwnedMat KalethConfiguration::*suSensitivity;
        int KalethConfiguration::*auCount;
        int KalethConfiguration::*suCount;
        // Only the pose role has pose sensitivities; the AU and mesh roles
        // take the previous role's counts when they name its file (or none),
        // and are skipped when a file of their own declares no action units.
        OwnedMat KalethConfiguration::*poseSensitivity;
        bool KalethConfiguration::*skip;
    };

    class KalethConfiguration
    {
    public:
        enum FittingRole
        {
            POSE_ROLE = 0,
            AU_ROLE = 1,
            MESH_ROLE = 2,
        };
        static constexpr int kFittingRoleCount = 3;
        // The table of the three roles, in reading order.
        static const FittingRoleSettings& fittingRole(FittingRole role);

        // Counts above this in a model file are refused as corrupt.
        static constexpr int kMaxUnitCount = 1024;

        // Copies are deep (every list is cloned); a copy or an assignment
        // carries the change mask too.
        explicit KalethConfiguration(const char* path);

        void swap(KalethConfiguration& other) noexcept;
        friend void swap(KalethConfiguration& a, KalethConfiguration& b) noexcept { a.swap(b); }

        // Reads the file at `path` (resolved in the data bundle) from the
        // defaults on. A null path leaves the defaults. Returns 1.
        int setConfigurationFile(const char* path);

        // Returns the change mask and clears it.
        int getChanges();

        // Defaults (every list released and absent, mask all bits).
        void init();
        // Releases every list and the names.
        void clean();

        // Action-unit and shape-unit counts declared by a face model file
        // (`directory` + `fileName` in the data bundle). True when both are
        // non-zero. An unopenable file leaves the outputs unchanged; a count
        // out of range sets both to 0.
        static bool getAuSuFromWfm(const std::string& fileName, const char* directory, int& auCount, int& suCount);

        int changes;

        std::string vft_data_path;
        std::string vfd_data_path;
        std::string pr_data_path;
        std::string er_data_path;
        std::string pose_fitting_model;
        std::string au_fitting_model;
        std::string mesh_fitting_model;
        std::string model_filename;
        std::string fdp_filename;
        std::string pose_fitting_fdp;
        std::string au_fitting_fdp;
        std::string mesh_fitting_fdp;

        // Owned lists; null when not read. "use" lists are n x 1 32-bit
        // signed ints, the others n x 1 32-bit floats.
        OwnedMat mesh_fitting_au_use;
        OwnedMat mesh_fitting_su_use;
        OwnedMat mesh_fitting_au_sensitivity;
        OwnedMat mesh_fitting_su_sensitivity;
        OwnedMat au_fitting_au_use;
        OwnedMat au_fitting_su_use;
        OwnedMat au_fitting_au_sensitivity;
        OwnedMat au_fitting_su_sensitivity;
        OwnedMat pose_fitting_au_use;
        OwnedMat pose_fitting_su_use;
        OwnedMat pose_fitting_au_sensitivity;
        OwnedMat pose_fitting_su_sensitivity;
        OwnedMat pose_fitting_pose_sensitivity;
        OwnedMat rotation_limit;
        OwnedMat translation_limit;
        OwnedMat action_unit_limit;
        OwnedMat smoothing_factors;

        float camera_focus;
        float recovery_timeout;
        float min_face_scale;
        float max_face_scale;
        float face_detector_sensitivity;
        unsigned int process_eyes;
        unsigned int refine_landmarks;
        unsigned int refine_ears;

        bool skipAuModel;
        bool skipMeshModel;

        std::string log_filename;
        // Directory part of the configuration path, with its final separator.
        std::string configDir;
        // One name per action unit of the AU fitting model; empty when none.
        std::vector<std::string> auNames;

        int poseAuCount;
        int meshAuCount;
        int auAuCount;
        int poseSuCount;
        int auSuCount;
        int meshSuCount;

    private:
        void read(const char* path);
    };
}
