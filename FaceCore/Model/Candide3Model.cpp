/*
 * Loads a deformable face mesh from a text file, fits it to a set of numbered feature points and
 * projects it through a pinhole camera. init() reads the mesh, the use lists, the sensitivities
 * and the limits, scales the mesh to the eye distance, allocates the work arrays and resets the
 * state. From then on callers set the pose and the unit parameters, and update() recomputes the
 * deformed, transformed and projected vertices from them. The texture, feature point, head centre
 * and error methods read those arrays, so they show the state at the last update(). initReduced()
 * builds a smaller model holding just the feature point vertices.
 */
#include "FaceCore/Model/Candide3Model.h"

#include "FaceCore/Base/KalethConfiguration.h"
#include "FaceCore/Base/Utilities.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>

namespace KalethSDK
{
    namespace
    {
        constexpr float kPi = 3.14159265358979f;
        // Above this many unit entries (3N times the unit count) a mesh file
        // is taken as corrupt: the tracker's meshes hold a few thousand.
        constexpr long long kMaxUnitEntries = 1LL << 26;

        OwnedMat Clone(const CvMat* m)
        {
            return OwnedMat(CloneMat(m));
        }

        // A null matrix counts as empty, so one test covers both a list that was never created and
        // one with no entries.
        int Elements(const CvMat* m)
        {
            return m != nullptr ? m->rows * m->cols : 0;
        }

        // A list from the configuration that fits a model with `count`
        // entries (rows), or null.
        const CvMat* Matching(const CvMat* list, int count)
        {
            return list != nullptr && Elements(list) == count ? list : nullptr;
        }

        std::string WorkingDirectory()
        {
            // getcwd() leaves the buffer's contents undefined when it fails, for example on a path
            // longer than the buffer, so the first byte is reset to give an empty string.
            char buffer[1024] = "";
            if (::getcwd(buffer, sizeof(buffer)) == nullptr)
                buffer[0] = '\0';
            return buffer;
        }

        // Directory and name are joined as plain text, so the directory must end in its own
        // separator: "maps/" and "a.wfm" give "maps/a.wfm", while "maps" would give "mapsa.wfm". A
        // null directory adds nothing.
        std::string BundlePath(const char* directory, const std::string& name)
        {
            return Utilities::appendPath(std::string(directory != nullptr ? directory : "") + name,
                                         Utilities::dataBundle());
        }

        // Reads lines up to and including the first one that contains
        // `keyword`. False at the end of the file.
        bool SkipToLineWith(std::istream& in, const char* keyword)
        {
            // On success the stream stands at the start of the line after the match. A match is a
            // substring test, so leading "#" signs, trailing colons and carriage returns do no
            // harm.
            std::string line;
            while (std::getline(in, line))
            {
                if (line.find(keyword) != std::string::npos)
                    return true;
            }
            return false;
        }

        // Thrown by the reading helpers below and caught in read_gSuAu_wfm(), which prints the
        // reason. The pointer is not owned, so it has to point at a string literal.
        struct WfmError
        {
            const char* reason;
        };

        // Skips white space, line breaks included, so numbers may be laid out freely. Text that is
        // no number, a value out of range for T and the end of the file all throw.
        template <typename T>
        T ReadNumber(std::istream& in)
        {
            T value{};
            if (!(in >> value))
                throw WfmError{"the file ends or holds text where a number belongs"};
            return value;
        }

        // Reads as long long so that a count too big for an int, such as 3000000000, is still
        // compared with the limit and reported as too large. A count equal to the limit is
        // accepted, and so is zero.
        int ReadCount(std::istream& in, int limit)
        {
            const long long count = ReadNumber<long long>(in);
            if (count < 0 || count > limit)
                throw WfmError{"a count is negative or too large"};
            return static_cast<int>(count);
        }

        // Reads `unitCount` units into the columns of `units` (3N x unitCount).
        void ReadUnits(std::istream& in, CvMat* units, int unitCount, int vertexCount)
        {
            for (int u = 0; u < unitCount; ++u)
            {
                // Reading a number that ends exactly at the end of the file sets the end-of-file
                // flag, and a search started with that flag up would fail at once. The header
                // search also steps over whatever is left of the previous record's line.
                in.clear();
                if (!SkipToLineWith(in, "#"))
                    throw WfmError{"a unit's header line is missing"};
                const int records = ReadCount(in, Candide3Model::kMaxVertexCount);
                for (int r = 0; r < records; ++r)
                {
                    // One record is a vertex index and its displacement. The index is checked
                    // after the whole record is read but before it is used as a row, since
                    // CV_MAT_ELEM would otherwise write outside the matrix.
                    const long long v = ReadNumber<long long>(in);
                    const float dx = ReadNumber<float>(in);
                    const float dy = ReadNumber<float>(in);
                    const float dz = ReadNumber<float>(in);
                    if (v < 0 || v >= vertexCount)
                        throw WfmError{"a unit moves a vertex that the mesh does not have"};
                    // Vertex v owns rows 3v to 3v + 2 for x, y and z, so vertex 7 fills rows 21,
                    // 22 and 23 of column u. Vertices without a record keep a displacement of
                    // zero, and a vertex listed twice in one unit keeps its last record.
                    const int row = 3 * static_cast<int>(v);
                    CV_MAT_ELEM(*units, float, row, u) = dx;
                    CV_MAT_ELEM(*units, float, row + 1, u) = dy;
                    CV_MAT_ELEM(*units, float, row + 2, u) = dz;
                }
            }
        }

        void ScaleAll(CvMat* m, float k)
        {
            if (m == nullptr)
                return;
            for (int r = 0; r < m->rows; ++r)
            {
                // Rows are found through the byte step instead of rows * cols, because a matrix
                // may carry padding at the end of each row.
                float* row = reinterpret_cast<float*>(m->data.ptr + static_cast<std::size_t>(r) * m->step);
                for (int c = 0; c < m->cols; ++c)
                    row[c] *= k;
            }
        }

        // Does for one point what update() does for the whole mesh: rotate, scale, translate, then
        // divide by depth. The two must be changed together, or the gaze search would compare
        // pupils with positions that update() does not produce. The depth Z must not be zero.
        void ProjectPoint(const Candide3Model& model, const float* R, const float* p, float* out)
        {
            const float X = model.scale * (R[0] * p[0] + R[1] * p[1] + R[2] * p[2]) + model.translation[0];
            const float Y = model.scale * (R[3] * p[0] + R[4] * p[1] + R[5] * p[2]) + model.translation[1];
            const float Z = model.scale * (R[6] * p[0] + R[7] * p[1] + R[8] * p[2]) + model.translation[2];
            out[0] = X * model.cameraFocus / Z;
            out[1] = Y * model.cameraFocus / Z;
        }
    }

    Candide3Model::Candide3Model() = default;

    // Written out by hand because fdp is a unique_ptr, which cannot be copied: the copy gets its
    // own FDP. A field added to the class has to be added here as well, otherwise a copy silently
    // starts with that field's default.
    Candide3Model::Candide3Model(const Candide3Model& other)
        : baseVertices(other.baseVertices)
        , vertices(other.vertices)
        , shapeUnits(other.shapeUnits)
        , actionUnits(other.actionUnits)
        , triangles(other.triangles)
        , texCoords(other.texCoords)
        , auUse(other.auUse)
        , suUse(other.suUse)
        , auNames(other.auNames)
        , cameraFocus(other.cameraFocus)
        , scale(other.scale)
        , suParams(other.suParams)
        , auParams(other.auParams)
        , deformed(other.deformed)
        , transformed(other.transformed)
        , projected(other.projected)
        , texCoordsDynamic(other.texCoordsDynamic)
        , vertexCount(other.vertexCount)
        , fdp(other.fdp != nullptr ? std::make_unique<FDP>(*other.fdp) : nullptr)
        , processEyes(other.processEyes)
        , fileName(other.fileName)
        , initialized(other.initialized)
        , ipd(other.ipd)
        , poseSensitivity(other.poseSensitivity)
        , auSensitivity(other.auSensitivity)
        , suSensitivity(other.suSensitivity)
        , rotationLimit(other.rotationLimit)
        , translationLimit(other.translationLimit)
        , auLimits(other.auLimits)
    {
        // Plain arrays cannot be copied from another array in the initializer list, so they are
        // copied here.
        std::copy(other.rotation, other.rotation + 3, rotation);
        std::copy(other.translation, other.translation + 3, translation);
        std::copy(other.eyeClosure, other.eyeClosure + 2, eyeClosure);
        std::copy(other.eyeRotation, other.eyeRotation + 2, eyeRotation);
    }

    Candide3Model::~Candide3Model()
    {
        releaseAll();
    }

    // Empties the mesh, the lists and the work arrays but keeps plain settings such as ipd,
    // cameraFocus and the pose. init() depends on this: a distance given to setIPD() survives a
    // reload and is used to scale the new mesh.
    void Candide3Model::releaseAll()
    {
        for (OwnedMat* m : {&baseVertices, &vertices, &shapeUnits, &actionUnits, &triangles, &texCoords, &auUse, &suUse,
                            &suParams, &auParams, &deformed, &transformed, &projected, &texCoordsDynamic,
                            &poseSensitivity, &auSensitivity, &suSensitivity, &rotationLimit, &translationLimit,
                            &auLimits})
            m->reset();
        auNames.clear();
        fdp.reset();
        vertexCount = 0;
        initialized = false;
    }

    int Candide3Model::actionUnitCount() const
    {
        return actionUnits != nullptr ? actionUnits->cols : 0;
    }

    int Candide3Model::shapeUnitCount() const
    {
        return shapeUnits != nullptr ? shapeUnits->cols : 0;
    }

    // The index list is flat, three entries per triangle, so 12 entries mean 4 triangles.
    int Candide3Model::triangleCount() const
    {
        return Elements(triangles) / 3;
    }

    // Gives -1 for a missing point set, an unassigned point and an index outside the mesh alike,
    // so callers need just one test before they index vertex data. vertexCount has to be set
    // before this is called.
    int Candide3Model::featurePointVertex(int group, int n) const
    {
        if (fdp == nullptr)
            return -1;
        const int v = fdp->getFP(group, n).vert;
        return v >= 0 && v < vertexCount ? v : -1;
    }

    bool Candide3Model::read_gSuAu_wfm(const std::string& name, const char* directory)
    {
        const std::string path = BundlePath(directory, name);
        // Binary mode keeps tellg() and seekg() positions as exact byte offsets, which the step
        // back after the face list needs. A carriage return is white space to the number reader,
        // so files with either kind of line ending work.
        std::ifstream in(path, std::ios::in | std::ios::binary);
        if (!in.is_open())
        {
            std::printf("Error opening file %s.\nWorking directory: %s", name.c_str(), WorkingDirectory().c_str());
            return false;
        }

        // Everything is read into locals first, so a refused file leaves the
        // model exactly as it was.
        OwnedMat newVertices;
        OwnedMat newTexCoords;
        OwnedMat newTriangles;
        OwnedMat newActionUnits;
        OwnedMat newShapeUnits;
        try
        {
            if (!SkipToLineWith(in, "VERTEX LIST"))
                throw WfmError{"there is no vertex list"};
            const int n = ReadCount(in, kMaxVertexCount);
            // The coordinates lie flat as x, y, z per vertex in a single column, the same row
            // layout that the unit matrices use. This is what lets update() add them row by row.
            newVertices = NewZeroMat(3 * n, 1, CV_32FC1);
            for (int i = 0; i < 3 * n; ++i)
                newVertices->data.fl[i] = ReadNumber<float>(in);

            // The texture list is optional and comes before the face list, so
            // look for whichever of the two comes first.
            std::string line;
            bool faceList = false;
            while (!faceList && std::getline(in, line))
            {
                if (line.find("TEXCOORD LIST") != std::string::npos)
                {
                    // The number of texture coordinates is the file's own and is not compared with
                    // the vertex count.
                    const int t = ReadCount(in, kMaxVertexCount);
                    newTexCoords = NewZeroMat(2 * t, 1, CV_32FC1);
                    for (int i = 0; i < 2 * t; ++i)
                        newTexCoords->data.fl[i] = ReadNumber<float>(in);
                }
                else if (line.find("FACE LIST") != std::string::npos)
                    faceList = true;
            }
            if (!faceList)
                throw WfmError{"there is no face list"};
            const int f = ReadCount(in, kMaxTriangleCount);
            newTriangles = NewZeroMat(3 * f, 1, CV_32SC1);
            for (int i = 0; i < 3 * f; ++i)
            {
                // Triangle indices are checked against n while loading, so code that walks the
                // triangles can index the vertices without testing again.
                const long long index = ReadNumber<long long>(in);
                if (index < 0 || index >= n)
                    throw WfmError{"a triangle names a vertex that the mesh does not have"};
                newTriangles->data.i[i] = static_cast<int>(index);
            }

            // Both unit lists are optional, and a missing one gives zero units rather than an
            // error. If both are present the animation units must come first: the search below
            // runs past a shape list standing in front of them, and that list would then not be
            // found.
            int a = 0;
            in.clear();
            // tellg() reports -1 if the last face index ended at the end of the file and left its
            // flag set, hence the clear() before it.
            const std::streampos afterFaces = in.tellg();
            if (SkipToLineWith(in, "ANIMATION UNITS LIST"))
                a = ReadCount(in, kMaxUnitCount);
            else
            {
                // The failed search has consumed the rest of the file. Going back to the end of
                // the faces lets the shape unit search see the lines just skipped.
                in.clear();
                in.seekg(afterFaces);
            }
            // The product is formed in long long, because 3 * n * a could overflow an int before
            // it is compared. With 1000 vertices and 100 units it is 300000 entries, far below the
            // limit.
            if (3LL * n * a > kMaxUnitEntries)
                throw WfmError{"the action units are too large"};
            newActionUnits = NewZeroMat(3 * n, a, CV_32FC1);
            ReadUnits(in, newActionUnits, a, n);

            int s = 0;
            in.clear();
            if (SkipToLineWith(in, "SHAPE UNITS LIST"))
                s = ReadCount(in, kMaxUnitCount);
            if (3LL * n * s > kMaxUnitEntries)
                throw WfmError{"the shape units are too large"};
            newShapeUnits = NewZeroMat(3 * n, s, CV_32FC1);
            ReadUnits(in, newShapeUnits, s, n);
        }
        catch (const WfmError& error)
        {
            std::printf("Error reading file %s: %s.\n", name.c_str(), error.reason);
            return false;
        }

        // The clone has to be taken before the move on the next line, which gives newVertices
        // away. Both members start out with the same coordinates.
        vertices = Clone(newVertices);
        baseVertices = std::move(newVertices);
        texCoords = std::move(newTexCoords);
        triangles = std::move(newTriangles);
        actionUnits = std::move(newActionUnits);
        shapeUnits = std::move(newShapeUnits);
        // Use lists, feature points and work arrays are not touched here. They must be rebuilt for
        // the new counts before update() runs, as init() does.
        vertexCount = baseVertices->rows / 3;
        return true;
    }

    // A null configuration or an unknown type is refused before anything is released, so the model
    // stays as it was. A failure after that point, in the mesh or the feature point file, leaves
    // it empty and not initialized.
    bool Candide3Model::init(const KalethConfiguration* cfg, const char* directory, MODEL_TYPE type)
    {
        if (cfg == nullptr)
            return false;
        const std::string* meshName = nullptr;
        const std::string* fdpName = nullptr;
        const CvMat* auUseList = nullptr;
        const CvMat* suUseList = nullptr;
        const CvMat* poseSens = nullptr;
        const CvMat* auSens = nullptr;
        const CvMat* suSens = nullptr;
        if (type == BASIC_MODEL)
        {
            meshName = &cfg->model_filename;
            fdpName = &cfg->fdp_filename;
        }
        else if (type == POSE_FITTING_MODEL || type == AU_FITTING_MODEL || type == MESH_FITTING_MODEL)
        {
            // The fitting types are the configuration's roles, in its order.
            static_assert(AU_FITTING_MODEL - POSE_FITTING_MODEL == KalethConfiguration::AU_ROLE &&
                          MESH_FITTING_MODEL - POSE_FITTING_MODEL == KalethConfiguration::MESH_ROLE);
            // Subtracting the first fitting type turns the model type into a role index. The role
            // holds pointers to members, so cfg->*role.model picks that role's field out of this
            // configuration.
            const FittingRoleSettings& role =
                KalethConfiguration::fittingRole(KalethConfiguration::FittingRole(type - POSE_FITTING_MODEL));
            meshName = &(cfg->*role.model);
            fdpName = &(cfg->*role.fdp);
            auUseList = cfg->*role.auUse;
            suUseList = cfg->*role.suUse;
            auSens = cfg->*role.auSensitivity;
            suSens = cfg->*role.suSensitivity;
            // A role may have no pose sensitivity, and a null member pointer must not be applied
            // to an object.
            if (role.poseSensitivity != nullptr)
                poseSens = cfg->*role.poseSensitivity;
        }
        else
            return false;

        // A model may be loaded again (a new configuration): start empty.
        releaseAll();
        if (!read_gSuAu_wfm(*meshName, directory))
            return false;

        const int a = actionUnitCount();
        const int s = shapeUnitCount();
        // A unit is usable unless a use list of this model's size says
        // otherwise: the basic model has no list at all.
        auUse = NewZeroMat(a, 1, CV_32SC1);
        suUse = NewZeroMat(s, 1, CV_32SC1);
        const CvMat* auList = Matching(auUseList, a);
        const CvMat* suList = Matching(suUseList, s);
        for (int i = 0; i < a; ++i)
            auUse->data.i[i] = auList != nullptr ? auList->data.i[i] : 1;
        for (int i = 0; i < s; ++i)
            suUse->data.i[i] = suList != nullptr ? suList->data.i[i] : 1;
        // Six entries belong to the pose: three rotations and three translations. A list of the
        // wrong size is treated like a missing one, so lists made for another mesh are not applied
        // to this one.
        poseSensitivity = Clone(Matching(poseSens, 6));
        auSensitivity = Clone(Matching(auSens, a));
        suSensitivity = Clone(Matching(suSens, s));

        const std::string joined = std::string(directory != nullptr ? directory : "") + *fdpName;
        const std::string fdpPath = Utilities::appendPath(joined, Utilities::dataBundle());
        // The points must be loaded after the mesh and before scaleToEyeDistance(), which looks up
        // the eye centres in them and checks their indices against vertexCount.
        fdp = std::make_unique<FDP>(fdpPath.c_str());
        if (!fdp->isInitialized())
        {
            std::printf("Error opening file %s.\nWorking directory: %s", joined.c_str(), WorkingDirectory().c_str());
            releaseAll();
            return false;
        }

        cameraFocus = cfg->camera_focus;
        // Just the lowest bit counts: 3 switches eye processing on, 2 does not.
        processEyes = cfg->process_eyes & 1u;
        scaleToEyeDistance();
        if (type == AU_FITTING_MODEL)
            loadAuNames(cfg);
        zeroUnusedColumns();
        createWorkArrays();

        rotationLimit = Clone(Matching(cfg->rotation_limit, 6));
        translationLimit = Clone(Matching(cfg->translation_limit, 6));
        if (rotationLimit == nullptr)
            rotationLimit = NewZeroMat(6, 1, CV_32FC1);
        if (translationLimit == nullptr)
            translationLimit = NewZeroMat(6, 1, CV_32FC1);
        // Unit limits are stored by unit number, so they make sense just for the mesh they were
        // written for. Another model type may use them if it loads that same mesh file.
        const bool auModelLimits = type == AU_FITTING_MODEL || *meshName == cfg->au_fitting_model;
        const CvMat* limits = auModelLimits ? Matching(cfg->action_unit_limit, 2 * a) : nullptr;
        auLimits = NewZeroMat(2 * a, 1, CV_32FC1);
        for (int i = 0; i < a; ++i)
        {
            // Limits come in pairs, low then high: unit 3 has entries 6 and 7. Without a fitting
            // list each unit may run from -10 to 10.
            auLimits->data.fl[2 * i] = limits != nullptr ? limits->data.fl[2 * i] : -10.0f;
            auLimits->data.fl[2 * i + 1] = limits != nullptr ? limits->data.fl[2 * i + 1] : 10.0f;
        }

        // Comes last because it clears the parameter arrays made by createWorkArrays() and marks
        // the model as initialized.
        resetState();
        return true;
    }

    // Clears the columns of switched-off units instead of removing them, so unit numbers still
    // match the parameters, names and limits. The parameter of such a unit can still be set, but
    // it moves no vertex.
    void Candide3Model::zeroUnusedColumns()
    {
        for (int u = 0; u < actionUnitCount(); ++u)
        {
            if (auUse != nullptr && u < Elements(auUse) && auUse->data.i[u] == 0)
                for (int r = 0; r < actionUnits->rows; ++r)
                    CV_MAT_ELEM(*actionUnits, float, r, u) = 0.0f;
        }
        for (int u = 0; u < shapeUnitCount(); ++u)
        {
            if (suUse != nullptr && u < Elements(suUse) && suUse->data.i[u] == 0)
                for (int r = 0; r < shapeUnits->rows; ++r)
                    CV_MAT_ELEM(*shapeUnits, float, r, u) = 0.0f;
        }
    }

    // Sizes everything from the current unit and vertex counts, so the unit matrices and
    // vertexCount must be in place first. deformed and transformed hold three floats per vertex,
    // projected and texCoordsDynamic two.
    void Candide3Model::createWorkArrays()
    {
        suParams = NewZeroMat(shapeUnitCount(), 1, CV_32FC1);
        auParams = NewZeroMat(actionUnitCount(), 1, CV_32FC1);
        deformed = NewZeroMat(3 * vertexCount, 1, CV_32FC1);
        transformed = NewZeroMat(3 * vertexCount, 1, CV_32FC1);
        projected = NewZeroMat(2 * vertexCount, 1, CV_32FC1);
        texCoordsDynamic = NewZeroMat(2 * vertexCount, 1, CV_32FC1);
    }

    // Returns pose, gaze and unit parameters to neutral. The computed arrays keep their old
    // contents until the next update().
    void Candide3Model::resetState()
    {
        scale = 1.0f;
        rotation[0] = 0.0f;
        // Half a turn about y is the neutral pose: the matrix becomes diag(-1, 1, -1), which flips
        // x and z. calculatePose() takes the same half turn off again, so a reset model reports a
        // rotation of zero.
        rotation[1] = kPi;
        rotation[2] = 0.0f;
        std::fill(translation, translation + 3, 0.0f);
        // A model may have no units at all, so the arrays are cleared just when they hold
        // something.
        if (Elements(suParams) > 0)
            cvZero(suParams);
        if (Elements(auParams) > 0)
            cvZero(auParams);
        eyeRotation[0] = eyeRotation[1] = 0.0f;
        initialized = true;
    }

    void Candide3Model::loadAuNames(const KalethConfiguration* cfg)
    {
        auNames.clear();
        if (cfg != nullptr)
            auNames = cfg->auNames;
    }

    // Scales the mesh so that its eye centres, points 3.5 and 3.6, lie ipd apart, and moves the
    // origin midway between them. reset_pose() relies on that origin when it turns the middle of
    // the eyes into a translation.
    void Candide3Model::scaleToEyeDistance()
    {
        const int left = featurePointVertex(3, 5);
        const int right = featurePointVertex(3, 6);
        // Without both eye centres there is nothing to measure the mesh by:
        // it keeps the size and position of its file.
        if (left < 0 || right < 0 || vertices == nullptr || baseVertices == nullptr)
            return;
        const float* l = vertices->data.fl + 3 * left;
        const float* r = vertices->data.fl + 3 * right;
        // Measured in x and y alone, so a difference in depth between the two eyes does not count.
        const float distance = std::hypot(l[0] - r[0], l[1] - r[1]);
        // Written as a negated test so that a NaN distance is refused together with zero.
        if (!(distance > 0.0f) || !std::isfinite(distance))
            return;
        // With an ipd of 0.06 and eyes 0.3 apart in the file, k is 0.2. The midpoint m is computed
        // before the loop because l and r point into the vertices that the loop rewrites.
        const float k = ipd / distance;
        const float m[3] = {(l[0] + r[0]) * 0.5f, (l[1] + r[1]) * 0.5f, (l[2] + r[2]) * 0.5f};
        // Units are displacements, not positions: they take the scale but not the shift to the new
        // origin.
        ScaleAll(shapeUnits, k);
        ScaleAll(actionUnits, k);
        for (CvMat* copy : {vertices.get(), baseVertices.get()})
        {
            for (int i = 0; i < vertexCount; ++i)
                for (int c = 0; c < 3; ++c)
                    copy->data.fl[3 * i + c] = k * (copy->data.fl[3 * i + c] - m[c]);
            // Moves the eye centres along z after scaling, so the amount is in final model units
            // and does not depend on the size of the mesh in its file.
            copy->data.fl[3 * left + 2] += 0.006f;
            copy->data.fl[3 * right + 2] += 0.006f;
        }
    }

    // Rescales the loaded mesh and its units by the ratio of new to old distance: going from 0.06
    // to 0.066 multiplies them by 1.1. Without a loaded mesh nothing changes, not even ipd. The
    // computed arrays follow at the next update().
    void Candide3Model::setIPD(float newIpd)
    {
        if (shapeUnits == nullptr || actionUnits == nullptr || vertices == nullptr || baseVertices == nullptr)
            return;
        // A zero or broken old distance would make the ratio meaningless.
        if (!(ipd > 0.0f) || !std::isfinite(newIpd))
            return;
        const float k = newIpd / ipd;
        ScaleAll(shapeUnits, k);
        ScaleAll(actionUnits, k);
        ScaleAll(vertices, k);
        // update() starts from baseVertices, so the scaled coordinates have to reach it too.
        cvCopy(vertices, baseVertices);
        ipd = newIpd;
    }

    // Rebuilds this model with one vertex per placed feature point of the source, numbered in
    // group order. The unit columns, lists and limits carry over, so parameters and unit numbers
    // mean the same in both models. An unusable source is refused before anything is released.
    bool Candide3Model::initReduced(const Candide3Model* source)
    {
        if (source == nullptr || source->fdp == nullptr || source->vertexCount == 0)
            return false;
        // The source may be this model itself: build from a private copy.
        const Candide3Model from(*source);
        releaseAll();
        cameraFocus = from.cameraFocus;
        processEyes = from.processEyes;
        ipd = from.ipd;
        fdp = std::make_unique<FDP>(*from.fdp);

        // This pass must count by exactly the same test as the copying loop below, since the
        // matrices are allocated from its result. Two points on one source vertex count twice and
        // get a vertex each.
        int count = 0;
        for (int g = FDP::kFirstGroup; g <= FDP::kLastGroup; ++g)
            for (int n = 1; n <= FDP::groupSize(g); ++n)
                if (from.featurePointVertex(g, n) >= 0)
                    ++count;

        const int a = from.actionUnitCount();
        const int s = from.shapeUnitCount();
        vertexCount = count;
        baseVertices = NewZeroMat(3 * count, 1, CV_32FC1);
        vertices = NewZeroMat(3 * count, 1, CV_32FC1);
        actionUnits = NewZeroMat(3 * count, a, CV_32FC1);
        shapeUnits = NewZeroMat(3 * count, s, CV_32FC1);
        int next = 0;
        for (int g = FDP::kFirstGroup; g <= FDP::kLastGroup; ++g)
        {
            for (int n = 1; n <= FDP::groupSize(g); ++n)
            {
                const int v = from.featurePointVertex(g, n);
                if (v < 0)
                    continue;
                // The point keeps its surface name but now refers to the new row: if the first two
                // placed points sat on vertices 40 and 12, they become 0 and 1. Old indices are
                // read from the copy, because this model's own set is being renumbered.
                fdp->setFPSurfVert(g, n, from.fdp->getFP(g, n).surf, next);
                for (int c = 0; c < 3; ++c)
                {
                    baseVertices->data.fl[3 * next + c] = from.baseVertices->data.fl[3 * v + c];
                    vertices->data.fl[3 * next + c] = from.vertices->data.fl[3 * v + c];
                    for (int u = 0; u < a; ++u)
                        CV_MAT_ELEM(*actionUnits, float, 3 * next + c, u) =
                            CV_MAT_ELEM(*from.actionUnits, float, 3 * v + c, u);
                    for (int u = 0; u < s; ++u)
                        CV_MAT_ELEM(*shapeUnits, float, 3 * next + c, u) =
                            CV_MAT_ELEM(*from.shapeUnits, float, 3 * v + c, u);
                }
                ++next;
            }
        }
        // Points the source had but could not place on its mesh are not
        // part of the reduced mesh either.
        for (int g = FDP::kFirstGroup; g <= FDP::kLastGroup; ++g)
            for (int n = 1; n <= FDP::groupSize(g); ++n)
                if (from.featurePointVertex(g, n) < 0 && fdp->getFP(g, n).vert >= 0)
                    fdp->setFPSurfVert(g, n, std::string(), -1);

        poseSensitivity = Clone(from.poseSensitivity);
        auSensitivity = Clone(from.auSensitivity);
        suSensitivity = Clone(from.suSensitivity);
        auNames = from.auNames;
        auUse = Clone(from.auUse);
        suUse = Clone(from.suUse);
        zeroUnusedColumns();
        rotationLimit = Clone(from.rotationLimit);
        translationLimit = Clone(from.translationLimit);
        auLimits = Clone(from.auLimits);
        // The source's faces name vertices by their old numbers, so they are not carried over. A
        // single triangle with all three corners at vertex 0 takes their place.
        triangles = NewZeroMat(3, 1, CV_32SC1);
        createWorkArrays();
        resetState();
        return true;
    }

    // Builds a row-major matrix from angles in radians, equal to Ry * Rx * Rz: a point is turned
    // about z first, then x, then y. Another order would give a different pose for the same three
    // angles.
    void Candide3Model::rotationMatrix(const float* r, float* R)
    {
        const float cx = std::cos(r[0]), sx = std::sin(r[0]);
        const float cy = std::cos(r[1]), sy = std::sin(r[1]);
        const float cz = std::cos(r[2]), sz = std::sin(r[2]);
        R[0] = cy * cz + sx * sy * sz;
        R[1] = sx * sy * cz - cy * sz;
        R[2] = cx * sy;
        R[3] = cx * sz;
        R[4] = cx * cz;
        R[5] = -sx;
        R[6] = sx * cy * sz - sy * cz;
        R[7] = sy * sz + sx * cy * cz;
        R[8] = cx * cy;
    }

    // Gives the shift of a point on a sphere of radius kEyeballOffset whose centre lies that far
    // behind it in z. Looking straight ahead gives no shift; a quarter turn in eh gives (radius,
    // 0, -radius).
    void Candide3Model::eyeOffset(float* offset) const
    {
        const float ev = eyeRotation[0];
        const float eh = eyeRotation[1];
        offset[0] = kEyeballOffset * std::cos(ev) * std::sin(eh);
        offset[1] = -kEyeballOffset * std::sin(ev);
        offset[2] = kEyeballOffset * (std::cos(ev) * std::cos(eh) - 1.0f);
    }

    // Recomputes all vertex arrays from the parameters and the pose. It must be called after any
    // change to them, since the setters leave the arrays alone. Each pass starts again from
    // baseVertices, so repeated calls do not add up.
    void Candide3Model::update()
    {
        if (deformed == nullptr || baseVertices == nullptr)
            return;
        const int rows = 3 * vertexCount;
        const int s = shapeUnitCount();
        const int a = actionUnitCount();
        // Each coordinate is its base value plus the sum of unit entry times parameter, shape
        // units first. With a base of 0.5, one unit entry of 0.1 and a parameter of 2, the result
        // is 0.7.
        for (int r = 0; r < rows; ++r)
        {
            float value = baseVertices->data.fl[r];
            if (s > 0)
            {
                const float* unitRow = reinterpret_cast<const float*>(shapeUnits->data.ptr + r * shapeUnits->step);
                for (int u = 0; u < s; ++u)
                    value += unitRow[u] * suParams->data.fl[u];
            }
            if (a > 0)
            {
                const float* unitRow = reinterpret_cast<const float*>(actionUnits->data.ptr + r * actionUnits->step);
                for (int u = 0; u < a; ++u)
                    value += unitRow[u] * auParams->data.fl[u];
            }
            deformed->data.fl[r] = value;
        }
        if (rows < 3)
            return;

        float R[9];
        rotationMatrix(rotation, R);
        const int leftEye = featurePointVertex(3, 5);
        const int rightEye = featurePointVertex(3, 6);
        float offset[3];
        eyeOffset(offset);
        for (int i = 0; i < vertexCount; ++i)
        {
            float p[3] = {deformed->data.fl[3 * i], deformed->data.fl[3 * i + 1], deformed->data.fl[3 * i + 2]};
            // The gaze shift goes into the local copy p, before rotation, so it turns with the
            // head while deformed keeps the unshifted eye. estimate_eye_rotations() needs that,
            // because it adds its own trial shifts to deformed.
            if (i == leftEye || i == rightEye)
                for (int c = 0; c < 3; ++c)
                    p[c] += offset[c];
            float* t = transformed->data.fl + 3 * i;
            for (int c = 0; c < 3; ++c)
                t[c] = scale * (R[3 * c] * p[0] + R[3 * c + 1] * p[1] + R[3 * c + 2] * p[2]) + translation[c];
            // Perspective division: x and y are scaled by focus over depth, so a vertex twice as
            // far away lands half as far from the image centre. The translation has to keep the
            // depth away from zero.
            projected->data.fl[2 * i] = t[0] * cameraFocus / t[2];
            projected->data.fl[2 * i + 1] = t[1] * cameraFocus / t[2];
        }
    }

    // Estimates a starting pose from the two observed eye centres. Image positions run from 0 to
    // 1, aspect is width over height, and ry is stored as it is, so it must already include the
    // half turn of the neutral pose.
    void Candide3Model::reset_pose(const FDP* points, float aspect, float ry)
    {
        rotation[0] = 0.0f;
        rotation[1] = ry;
        rotation[2] = 0.0f;
        const int left = featurePointVertex(3, 5);
        const int right = featurePointVertex(3, 6);
        const bool measurable = points != nullptr && points->FPIsDefined(3, 5) && points->FPIsDefined(3, 6) &&
                                left >= 0 && right >= 0 && vertices != nullptr && aspect > 0.0f;
        float k = 0.0f;
        float X5 = 0.0f, X6 = 0.0f, Y5 = 0.0f, Y6 = 0.0f;
        if (measurable)
        {
            // Maps the image to a range where the shorter side runs from -1 to 1 and the longer
            // one further: with an aspect of 2, x runs from -2 to 2. These are the units of
            // projected.
            const float ax = std::max(aspect, 1.0f);
            const float ay = aspect < 1.0f ? 1.0f / aspect : 1.0f;
            const float* p5 = points->getFPPos(3, 5);
            const float* p6 = points->getFPPos(3, 6);
            X5 = ax * 2.0f * (p5[0] - 0.5f);
            X6 = ax * 2.0f * (p6[0] - 0.5f);
            Y5 = ay * 2.0f * (0.5f - p5[1]);
            Y6 = ay * 2.0f * (0.5f - p6[1]);
            const float dImage = std::hypot(X5 - X6, Y5 - Y6);
            const float* v5 = vertices->data.fl + 3 * left;
            const float* v6 = vertices->data.fl + 3 * right;
            const float dModel = std::hypot(v5[0] - v6[0], v5[1] - v6[1]);
            // k is the number of model units per image unit at the depth of the eyes. Eyes 0.06
            // apart in the model and 0.3 apart in the image give 0.2.
            if (dImage > 0.0f && std::isfinite(dImage))
                k = dModel / dImage;
        }
        // Eyes on one spot (or none at all) give no distance: the pose then
        // starts as it would without points.
        if (!(k > 0.0f))
        {
            std::fill(translation, translation + 3, 0.0f);
            return;
        }
        // The x sign is reversed to match the mirrored x in calculateFDP(). At a depth of
        // cameraFocus * k the projection divides by k, which brings the eyes back to their
        // observed distance when scale is 1.
        translation[0] = -(X5 + X6) * 0.5f * k;
        translation[1] = (Y5 + Y6) * 0.5f * k;
        translation[2] = cameraFocus * k;
        eyeRotation[0] = eyeRotation[1] = 0.0f;
    }

    // Takes six floats, three rotations and then three translations, stored unchanged. The second
    // angle includes the half turn that calculatePose() removes, so values from there need it
    // added back before they are passed in here.
    void Candide3Model::set_pose(const float* pose)
    {
        if (pose == nullptr)
            return;
        std::copy(pose, pose + 3, rotation);
        std::copy(pose + 3, pose + 6, translation);
    }

    // Each output may be null and is then skipped. Rotation and translation are the current
    // values, but the head centre, point 7.1, comes from transformed and is as old as the last
    // update(). It is zero when the mesh lacks that point.
    void Candide3Model::calculatePose(float* rotationOut, float* translationOut, float* headCentreOut) const
    {
        if (rotationOut != nullptr)
        {
            rotationOut[0] = rotation[0];
            rotationOut[1] = rotation[1] - kPi;
            rotationOut[2] = rotation[2];
        }
        if (translationOut != nullptr)
            std::copy(translation, translation + 3, translationOut);
        if (headCentreOut != nullptr)
        {
            const int v = featurePointVertex(7, 1);
            for (int c = 0; c < 3; ++c)
                headCentreOut[c] = v >= 0 && transformed != nullptr ? transformed->data.fl[3 * v + c] : 0.0f;
        }
    }

    // Finds the gaze by trying whole-degree angles and keeping, for each eye, the pair whose
    // projected point lies nearest the observed pupil. Pupils are x, y pairs in the units of
    // projected. update() must have run so that deformed is current, and has to run again to show
    // the new gaze.
    void Candide3Model::estimate_eye_rotations(CvMat* pupils, int* pupilIndices)
    {
        const int left = featurePointVertex(3, 5);
        const int right = featurePointVertex(3, 6);
        if (pupils == nullptr || left < 0 || right < 0 || deformed == nullptr)
            return;
        const int first = pupilIndices != nullptr ? pupilIndices[0] : 0;
        const int second = pupilIndices != nullptr ? pupilIndices[1] : 1;
        // Two floats make one pupil, and both indices must lie inside the list, because the
        // observed pointers below are read without another check.
        const int available = Elements(pupils) / 2;
        if (first < 0 || second < 0 || first >= available || second >= available)
            return;

        // Holds the best match for one eye. If no trial comes closer than the starting distance,
        // the angles stay at zero.
        struct Pair
        {
            int vertex;
            const float* observed;
            float bestDistance = 10000.0f;
            float bestV = 0.0f;
            float bestH = 0.0f;
        };
        // The order matters below: entry 0 is the right eye (point 3.6) with the second pupil,
        // entry 1 the left eye (point 3.5) with the first.
        Pair pairs[2] = {{right, pupils->data.fl + 2 * second}, {left, pupils->data.fl + 2 * first}};
        float R[9];
        rotationMatrix(rotation, R);
        const float toRadians = kPi / 180.0f;
        // 56 vertical by 91 horizontal steps make 5096 trials per eye, so this costs far more than
        // one update() on a small mesh.
        for (int vDeg = -25; vDeg <= 30; ++vDeg)
        {
            const float v = static_cast<float>(vDeg) * toRadians;
            for (int hDeg = -45; hDeg <= 45; ++hDeg)
            {
                const float h = static_cast<float>(hDeg) * toRadians;
                // Straight ahead, with both angles zero, this gives (0, 0.0035, 0.005) relative to
                // the eye vertex.
                const float offset[3] = {0.012f * std::cos(v) * std::sin(h), -0.012f * std::sin(v) + 0.0035f,
                                         0.012f * std::cos(v) * std::cos(h) - 0.007f};
                for (Pair& pair : pairs)
                {
                    const float* base = deformed->data.fl + 3 * pair.vertex;
                    const float p[3] = {base[0] + offset[0], base[1] + offset[1], base[2] + offset[2]};
                    float image[2];
                    ProjectPoint(*this, R, p, image);
                    const float distance = std::hypot(image[0] - pair.observed[0], image[1] - pair.observed[1]);
                    // A strict comparison keeps the first of several equal matches and also
                    // rejects a NaN distance.
                    if (distance < pair.bestDistance)
                    {
                        pair.bestDistance = distance;
                        pair.bestV = v;
                        pair.bestH = h;
                    }
                }
            }
        }
        // Head turn in degrees as seen from the camera: the half turn and the direction to the
        // head are taken off. A head turned by 20 degrees straight ahead of the camera gives 20,
        // but with x equal to a positive depth it gives 20 - 45 = -25.
        const float yaw = (rotation[1] - kPi - std::atan2(translation[0], translation[2])) / toRadians;
        // Beyond 15 degrees to one side a single eye decides: the left one below -15, the right
        // one above 15. In between the two results are averaged.
        if (yaw < -15.0f)
        {
            eyeRotation[0] = pairs[1].bestV;
            eyeRotation[1] = pairs[1].bestH;
        }
        else if (yaw > 15.0f)
        {
            eyeRotation[0] = pairs[0].bestV;
            eyeRotation[1] = pairs[0].bestH;
        }
        else
        {
            eyeRotation[0] = (pairs[0].bestV + pairs[1].bestV) * 0.5f;
            eyeRotation[1] = (pairs[0].bestH + pairs[1].bestH) * 0.5f;
        }
    }

    // Turns the projected vertices into texture coordinates, so update() must have run for the
    // current pose. The returned array belongs to the model, holds two floats per vertex and is
    // overwritten by the next call.
    const float* Candide3Model::getTexCoord(float aspect)
    {
        if (texCoordsDynamic == nullptr)
            return nullptr;
        for (int i = 0; i < vertexCount; ++i)
        {
            const float a = projected->data.fl[2 * i];
            const float b = projected->data.fl[2 * i + 1];
            float* uv = texCoordsDynamic->data.fl + 2 * i;
            if (aspect >= 1.0f)
            {
                // The longer image side spans more than -1 to 1. With an aspect of 2, an a of -2
                // gives 0 and an a of 2 gives 1; v is flipped, so a b of 1 gives 0.
                uv[0] = (a + aspect) / (2.0f * aspect);
                uv[1] = 1.0f - (b + 1.0f) * 0.5f;
            }
            else
            {
                uv[0] = (a + 1.0f) * 0.5f;
                // In a tall image b has the longer range: with an aspect of 0.5, a b of 2 becomes
                // 1 and then v = 0.
                uv[1] = 1.0f - (b * aspect + 1.0f) * 0.5f;
            }
        }
        return texCoordsDynamic->data.fl;
    }

    // These are the coordinates read from the mesh file, or null if it had no such list, as in a
    // reduced model. The pointer stays valid only as long as the model keeps its mesh.
    const float* Candide3Model::getTexCoordStatic() const
    {
        return texCoords != nullptr ? texCoords->data.fl : nullptr;
    }

    // Copies surface names and vertex indices of the defined points. Points not defined in this
    // model leave the target's entries as they are.
    void Candide3Model::setFDPIndices(FDP* points) const
    {
        if (points == nullptr || fdp == nullptr)
            return;
        for (int g = FDP::kFirstGroup; g <= FDP::kLastGroup; ++g)
        {
            for (int n = 1; n <= FDP::groupSize(g); ++n)
            {
                const FeaturePoint& p = fdp->getFP(g, n);
                if (p.defined != 0)
                    points->setFPSurfVert(g, n, p.surf, p.vert);
            }
        }
    }

    // Fills in point positions from a per-vertex array, using this model's own point-to-vertex
    // table. The array holds three floats per vertex if threeD is set, otherwise two; a point
    // whose vertex lies beyond its end is skipped.
    void Candide3Model::calculateFDP(FDP* points, int width, int height, CvMat* source, bool threeD) const
    {
        if (points == nullptr || source == nullptr || fdp == nullptr || width <= 0 || height <= 0)
            return;
        const int stride = threeD ? 3 : 2;
        const int available = Elements(source) / stride;
        // At most one of the two factors exceeds 1: an image of 640 by 480 gives c = 1.333 and d =
        // 1.
        const float c = width > height ? static_cast<float>(width) / static_cast<float>(height) : 1.0f;
        const float d = height > width ? static_cast<float>(height) / static_cast<float>(width) : 1.0f;
        for (int g = FDP::kFirstGroup; g <= FDP::kLastGroup; ++g)
        {
            for (int n = 1; n <= FDP::groupSize(g); ++n)
            {
                const int v = fdp->getFP(g, n).vert;
                if (v < 0 || v >= available)
                    continue;
                const float* s = source->data.fl + stride * v;
                if (threeD)
                    points->setFPPos(g, n, s[0], s[1], s[2]);
                else
                    points->setFPPos(g, n, 0.5f - s[0] * 0.5f / c, s[1] * 0.5f / d + 0.5f, 0.0f);
            }
        }
    }

    // Mean distance in pixels between observed and projected points, divided by size, which must
    // not be zero. It reads projected, so update() has to come first. A result of 0 can also mean
    // that there was nothing to compare.
    float Candide3Model::calculateFittingError(const FDP* points, int width, int height, float size) const
    {
        if (points == nullptr || projected == nullptr)
            return 0.0f;
        FDP model;
        setFDPIndices(&model);
        calculateFDP(&model, width, height, projected, false);
        float sum = 0.0f;
        int count = 0;
        for (int g = FDP::kFirstGroup; g <= FDP::kLastGroup; ++g)
        {
            // Groups 13 and 15 are left out of both the sum and the count, so they do not affect
            // the mean.
            if (g == 13 || g == 15)
                continue;
            for (int n = 1; n <= FDP::groupSize(g); ++n)
            {
                if (!points->FPIsDefined(g, n) || !model.FPIsDefined(g, n) || featurePointVertex(g, n) < 0)
                    continue;
                const float* p = points->getFPPos(g, n);
                const float* q = model.getFPPos(g, n);
                // Positions run from 0 to 1, so each axis is first brought to pixels. A difference
                // of 0.01 in x alone at a width of 640 is 6.4 pixels, which with a size of 64 adds
                // 0.1.
                sum += std::hypot((p[0] - q[0]) * static_cast<float>(width), (p[1] - q[1]) * static_cast<float>(height)) /
                       size;
                ++count;
            }
        }
        return count > 0 ? sum / static_cast<float>(count) : 0.0f;
    }
}
