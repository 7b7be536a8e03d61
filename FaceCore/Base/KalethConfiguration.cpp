/*
 * Turns a tracker configuration file into the fields of one KalethConfiguration.
 * setConfigurationFile drops the old lists, restores the defaults and calls read, which loads the
 * text once and looks the keys up in it. Order matters in read: configDir is needed to locate the
 * other files, and the model names must be known before unit counts are taken from the model
 * files, since those counts size the lists read next. The three fitting roles share one code path
 * through the table in fittingRole.
 */
#include "FaceCore/Base/KalethConfiguration.h"
#include "FaceCore/Base/Common.h"
#include "FaceCore/Base/FileIO.h"
#include "FaceCore/Base/Utilities.h"

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>
#include <utility>

namespace KalethSDK
{
    namespace
    {
        // Every owned list, for the operations that treat them alike.
        constexpr OwnedMat KalethConfiguration::*kLists[] = {
            &KalethConfiguration::mesh_fitting_au_use,
            &KalethConfiguration::mesh_fitting_su_use,
            &KalethConfiguration::mesh_fitting_au_sensitivity,
            &KalethConfiguration::mesh_fitting_su_sensitivity,
            &KalethConfiguration::au_fitting_au_use,
            &KalethConfiguration::au_fitting_su_use,
            &KalethConfiguration::au_fitting_au_sensitivity,
            &KalethConfiguration::au_fitting_su_sensitivity,
            &KalethConfiguration::pose_fitting_au_use,
            &KalethConfiguration::pose_fitting_su_use,
            &KalethConfiguration::pose_fitting_au_sensitivity,
            &KalethConfiguration::pose_fitting_su_sensitivity,
            &KalethConfiguration::pose_fitting_pose_sensitivity,
            &KalethConfiguration::rotation_limit,
            &KalethConfiguration::translation_limit,
            &KalethConfiguration::action_unit_limit,
            &KalethConfiguration::smoothing_factors,
        };

        // A column of `rows` elements with every element set to `fill` (the
        // elements a short list does not reach keep this value).
        CvMat* NewColumn(int rows, int type, double fill)
        {
            // cvCreateMat leaves the elements uninitialised, so the fill is needed; the caller
            // takes ownership of the matrix.
            CvMat* list = cvCreateMat(rows, 1, type);
            cvSet(list, cvScalarAll(fill));
            return list;
        }

        OwnedMat ReadFloats(const std::string& text, const char* key, int rows, double fill = 0.0)
        {
            // An absent key is no error here: the column still comes back at full size, holding
            // only the fill.
            OwnedMat list(NewColumn(rows, CV_32FC1, fill));
            FileIO::read_settings_list_f32(text, key, list);
            return list;
        }

        OwnedMat ReadInts(const std::string& text, const char* key, int rows)
        {
            OwnedMat list(NewColumn(rows, CV_32SC1, 0.0));
            FileIO::read_settings_list_iu32(text, key, list);
            return list;
        }

        // The log file name comes from the configuration file: it may only
        // name a file inside the data folder (no absolute path, no step up).
        bool IsNameInsideFolder(const std::string& name)
        {
            // A zero byte would cut the path short once it is passed as a C string, so the name
            // opened would differ from the one tested.
            if (name.empty() || name[0] == '/' || name.find('\0') != std::string::npos)
                return false;
            std::size_t start = 0;
            // Compares each part between slashes as a whole: "logs/../x" is refused at its second
            // part, while "..log" passes.
            while (start <= name.size())
            {
                std::size_t end = name.find('/', start);
                if (end == std::string::npos)
                    end = name.size();
                if (name.compare(start, end - start, "..") == 0)
                    return false;
                start = end + 1;
            }
            return true;
        }

        // Each successful call starts the log afresh, as an existing file is truncated. Null means
        // no log, and read carries on without one.
        std::FILE* OpenLog(const std::string& configDir, const std::string& name)
        {
            if (!IsNameInsideFolder(name))
            {
                std::printf("log_filename %s is not a file inside the data folder; no log is written.\n",
                            name.c_str());
                return nullptr;
            }
            const std::string path = Utilities::appendPath(configDir + name, Utilities::dataBundle());
            // A link planted in the data folder must not redirect the write.
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd < 0)
                return nullptr;
            // On success the stream owns the descriptor and fclose closes both; only when fdopen
            // fails must fd be closed by itself.
            std::FILE* file = ::fdopen(fd, "w");
            if (file == nullptr)
                ::close(fd);
            return file;
        }

        // The unsigned count after the first line that holds the heading; 0
        // when the heading is absent or no number follows.
        unsigned int CountAfterHeading(std::ifstream& file, const char* heading)
        {
            // An earlier search may have run to the end of the file and set the fail state;
            // without the clear, the seek would do nothing and the next heading would seem absent.
            file.clear();
            file.seekg(0, std::ios::beg);
            std::string line;
            while (std::getline(file, line))
            {
                if (line.find(heading) != std::string::npos)
                {
                    // getline has consumed the whole heading line, so the count is taken from the
                    // lines below it.
                    unsigned int count = 0;
                    file >> count;
                    return file.fail() ? 0u : count;
                }
            }
            return 0;
        }
    }

    KalethConfiguration::KalethConfiguration(const char* path)
    {
        init();
        setConfigurationFile(path);
    }

    // Exchanges whole objects through a temporary, so a new member is covered as soon as the move
    // operations carry it.
    void KalethConfiguration::swap(KalethConfiguration& other) noexcept
    {
        KalethConfiguration held(std::move(other));
        other = std::move(*this);
        *this = std::move(held);
    }

    // Reading resets the value: the first call after a load gives the -1 set by init, and a second
    // call straight after gives 0.
    int KalethConfiguration::getChanges()
    {
        const int result = changes;
        changes = 0;
        return result;
    }

    // A member left out here would keep its value from the previous file whenever the new one
    // lacks its key. The skip flags depend on this too, as read only ever sets them to true.
    void KalethConfiguration::init()
    {
        // Whatever an earlier read left is released first, so a second init
        // cannot leak it.
        clean();
        changes = -1;
        for (std::string* text : {&vft_data_path, &vfd_data_path, &pr_data_path, &er_data_path, &pose_fitting_model,
                                  &au_fitting_model, &mesh_fitting_model, &model_filename, &fdp_filename,
                                  &pose_fitting_fdp, &au_fitting_fdp, &mesh_fitting_fdp, &log_filename, &configDir})
            text->clear();
        camera_focus = 0.0f;
        recovery_timeout = 0.0f;
        min_face_scale = 0.15f;
        max_face_scale = 1.0f;
        face_detector_sensitivity = 0.5f;
        process_eyes = 3;
        refine_landmarks = 0;
        refine_ears = 0;
        skipAuModel = false;
        skipMeshModel = false;
        auNames.clear();
        poseAuCount = meshAuCount = auAuCount = 0;
        poseSuCount = auSuCount = meshSuCount = 0;
    }

    // Leaves the unit counts alone, so init must follow before they are used again. An owned list
    // missing from kLists could survive a reload, because read replaces the per-role lists only
    // when their count is not 0.
    void KalethConfiguration::clean()
    {
        for (auto list : kLists)
            (this->*list).reset();
        auNames.clear();
    }

    // Returns 1 in every case, also for a null path or a file that cannot be read, which acts as
    // an empty text. The path must not point into this object's own strings, as init clears them
    // before read runs.
    int KalethConfiguration::setConfigurationFile(const char* path)
    {
        clean();
        init();
        if (path != nullptr)
            read(path);
        return 1;
    }

    void KalethConfiguration::read(const char* path)
    {
        Common::setCfgDirPath(path, configDir);
        const std::string fullPath(path);
        const std::size_t separator = fullPath.find_last_of("/\\");
        const std::string fileName = separator == std::string::npos ? fullPath : fullPath.substr(separator + 1);
        const std::string text = FileIO::read_file(fileName, configDir.c_str());

        FileIO::read_setting(text, "camera_focus", camera_focus);
        FileIO::read_setting(text, "recovery_timeout", recovery_timeout);
        FileIO::read_setting(text, "log_filename", log_filename);
        std::FILE* log = nullptr;
        if (log_filename.size() > 1)
        {
            log = OpenLog(configDir, log_filename);
            if (log != nullptr)
                std::fprintf(log, "kaleth|SDK version: %s.%s\n", "9.0", "0");
        }

        // A factor the text does not reach stays at -1, unlike the limits below, which fall back
        // to 0.
        smoothing_factors = ReadFloats(text, "smoothing_factors", 8, -1.0);

        FileIO::read_setting(text, "vft_data_path", vft_data_path);
        FileIO::read_setting(text, "vfd_data_path", vfd_data_path);
        FileIO::read_setting(text, "pr_data_path", pr_data_path);
        FileIO::read_setting(text, "er_data_path", er_data_path);
        FileIO::read_setting(text, "process_eyes", process_eyes);
        FileIO::read_setting(text, "refine_ears", refine_ears);
        FileIO::read_setting(text, "min_face_scale", min_face_scale);
        FileIO::read_setting(text, "max_face_scale", max_face_scale);
        FileIO::read_setting(text, "refine_landmarks", refine_landmarks);
        FileIO::read_setting(text, "face_detector_sensitivity", face_detector_sensitivity);

        // Joined whether or not the key was found: an absent key leaves the bare configDir here,
        // not an empty string. The model names below stay as written, and getAuSuFromWfm gets the
        // directory separately.
        vfd_data_path = configDir + vfd_data_path;
        vft_data_path = configDir + vft_data_path;
        pr_data_path = configDir + pr_data_path;
        er_data_path = configDir + er_data_path;

        if (log != nullptr)
        {
            std::fprintf(log, "Initialising the detector\n");
            std::fclose(log);
        }

        // The prefix "au_fitting" gives the keys "au_fitting_model" and "au_fitting_fdp".
        for (int r = 0; r < kFittingRoleCount; ++r)
        {
            const FittingRoleSettings& role = fittingRole(FittingRole(r));
            const std::string prefix = role.keyPrefix;
            FileIO::read_setting(text, (prefix + "_model").c_str(), this->*role.model);
            FileIO::read_setting(text, (prefix + "_fdp").c_str(), this->*role.fdp);
        }
        FileIO::read_setting(text, "model_filename", model_filename);
        FileIO::read_setting(text, "fdp_filename", fdp_filename);

        rotation_limit = ReadFloats(text, "rotation_limit", 6);
        translation_limit = ReadFloats(text, "translation_limit", 6);

        // The fitting roles in order: pose, AU, mesh. A role that names the
        // previous role's file (or none) takes its counts.
        for (int r = 0; r < kFittingRoleCount; ++r)
        {
            const FittingRoleSettings& role = fittingRole(FittingRole(r));
            const std::string& model = this->*role.model;
            int& auCount = this->*role.auCount;
            int& suCount = this->*role.suCount;
            if (r == POSE_ROLE)
            {
                // Pose has no previous role to borrow from, so without a model its counts stay at
                // the 0 from init.
                if (!model.empty())
                    getAuSuFromWfm(model, configDir.c_str(), auCount, suCount);
            }
            else
            {
                // Only the role just before is compared. With pose on a.wfm, AU on b.wfm and mesh
                // on a.wfm again, the mesh counts are read from a.wfm a second time.
                const FittingRoleSettings& previous = fittingRole(FittingRole(r - 1));
                if (model.empty() || model == this->*previous.model)
                {
                    auCount = this->*previous.auCount;
                    suCount = this->*previous.suCount;
                }
                else
                {
                    getAuSuFromWfm(model, configDir.c_str(), auCount, suCount);
                    // The count decides, not the return value, which is also false for a model
                    // with action units but no shape units. The pose role has a null skip pointer
                    // but never gets here.
                    if (auCount == 0)
                        this->*role.skip = true;
                }
            }
            const std::string prefix = role.keyPrefix;
            if (auCount != 0)
            {
                this->*role.auUse = ReadInts(text, (prefix + "_au_use").c_str(), auCount);
                if (role.poseSensitivity != nullptr)
                    this->*role.poseSensitivity = ReadFloats(text, (prefix + "_pose_sensitivity").c_str(), 6);
                this->*role.auSensitivity = ReadFloats(text, (prefix + "_au_sensitivity").c_str(), auCount);
                // The limits take two rows per action unit, so 11 units give 22 rows.
                if (r == AU_ROLE)
                {
                    // The AU model's limits and names.
                    action_unit_limit = ReadFloats(text, "action_unit_limit", 2 * auCount);
                    // Must be sized before the look-up, which writes through the raw pointer into
                    // auCount strings. Names the text does not reach stay empty.
                    auNames.assign(static_cast<std::size_t>(auCount), std::string());
                    FileIO::read_settings_list_string(text, "au_names", auCount, auNames.data());
                }
            }
            if (suCount != 0)
            {
                this->*role.suUse = ReadInts(text, (prefix + "_su_use").c_str(), suCount);
                this->*role.suSensitivity = ReadFloats(text, (prefix + "_su_sensitivity").c_str(), suCount);
            }
        }
    }

    // Ties a role to its key prefix and member pointers. The row order must follow the values of
    // FittingRole, as the role is used directly as the index, without a range check. A null
    // pointer marks what a role lacks: pose has no skip flag, AU and mesh have no pose
    // sensitivity.
    const FittingRoleSettings& KalethConfiguration::fittingRole(FittingRole role)
    {
        using C = KalethConfiguration;
        static const FittingRoleSettings kRoles[kFittingRoleCount] = {
            {"pose_fitting", &C::pose_fitting_model, &C::pose_fitting_fdp, &C::pose_fitting_au_use,
             &C::pose_fitting_su_use, &C::pose_fitting_au_sensitivity, &C::pose_fitting_su_sensitivity,
             &C::poseAuCount, &C::poseSuCount, &C::pose_fitting_pose_sensitivity, nullptr},
            {"au_fitting", &C::au_fitting_model, &C::au_fitting_fdp, &C::au_fitting_au_use, &C::au_fitting_su_use,
             &C::au_fitting_au_sensitivity, &C::au_fitting_su_sensitivity, &C::auAuCount, &C::auSuCount, nullptr,
             &C::skipAuModel},
            {"mesh_fitting", &C::mesh_fitting_model, &C::mesh_fitting_fdp, &C::mesh_fitting_au_use,
             &C::mesh_fitting_su_use, &C::mesh_fitting_au_sensitivity, &C::mesh_fitting_su_sensitivity,
             &C::meshAuCount, &C::meshSuCount, nullptr, &C::skipMeshModel},
        };
        return kRoles[role];
    }

    // If the file cannot be opened, the counts keep what they held; if either count is too large,
    // both become 0.
    bool KalethConfiguration::getAuSuFromWfm(const std::string& fileName, const char* directory, int& auCount,
                                             int& suCount)
    {
        const std::string path =
            Utilities::appendPath(std::string(directory != nullptr ? directory : "") + fileName, Utilities::dataBundle());
        std::ifstream file(path, std::ios::in | std::ios::binary);
        if (!file.is_open())
        {
            char workingDirectory[500] = "";
            if (::getcwd(workingDirectory, sizeof(workingDirectory)) == nullptr)
                workingDirectory[0] = '\0';
            std::printf("getAuSuFromWfm(): Error opening file %s.\nWorking directory: %s", fileName.c_str(),
                        workingDirectory);
            return false;
        }
        // Each search starts at the top of the file, so the two sections may come in either order.
        const unsigned int au = CountAfterHeading(file, "ANIMATION UNITS LIST");
        const unsigned int su = CountAfterHeading(file, "SHAPE UNITS LIST");
        // Compared as unsigned before the casts, so a value beyond the range of int cannot turn
        // negative and slip under the limit.
        if (au > static_cast<unsigned int>(kMaxUnitCount) || su > static_cast<unsigned int>(kMaxUnitCount))
        {
            std::printf("getAuSuFromWfm(): unit count out of range (%u action units, %u shape units) in file %s.\n",
                        au, su, fileName.c_str());
            auCount = 0;
            suCount = 0;
            return false;
        }
        auCount = static_cast<int>(au);
        suCount = static_cast<int>(su);
        // Both counts are stored even when the result is false: 20 action units and no shape units
        // give 20 and 0 with false.
        return auCount != 0 && suCount != 0;
    }
}
