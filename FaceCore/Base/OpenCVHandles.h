#pragma once
// Owning handles for OpenCV's C images and matrices, so a
// refused operation (an OpenCV exception) cannot leak what a face slot
// created for one frame, and an owner says so in its type.

#include <opencv2/core/core_c.h>

#include <cstddef>
#include <cstring>
#include <memory>

namespace KalethSDK
{
    struct IplImageRelease
    {
        void operator()(IplImage* image) const { cvReleaseImage(&image); }
    };
    struct CvMatRelease
    {
        void operator()(CvMat* mat) const { cvReleaseMat(&mat); }
    };
    // Releases a header made by cvCreateImageHeader over pixels that someone
    // else owns: the header (and its region of interest) goes, the pixels
    // stay.
    struct IplImageHeaderRelease
    {
        void operator()(IplImage* header) const { cvReleaseImageHeader(&header); }
    };
    using ImageHandle = std::unique_ptr<IplImage, IplImageRelease>;
    // An owned header that is only a view of borrowed pixels.
    using ImageHeaderHandle = std::unique_ptr<IplImage, IplImageHeaderRelease>;
    using MatHandle = std::unique_ptr<CvMat, CvMatRelease>;

    // A copy of m (null for null). Unlike cvCloneMat it also copies a matrix
    // without elements (0 rows or 0 columns), which a model file may give.
    inline CvMat* CloneMat(const CvMat* m)
    {
        if (m == nullptr)
            return nullptr;
        CvMat* copy = cvCreateMat(m->rows, m->cols, CV_MAT_TYPE(m->type));
        const std::size_t bytes = std::size_t(m->rows) * std::size_t(m->step);
        if (bytes != 0)
            std::memcpy(copy->data.ptr, m->data.ptr, bytes);
        return copy;
    }

    // An owned matrix with value semantics: a copy is a deep copy, so a
    // holder of several (the configuration) copies, assigns and swaps as a
    // whole. Converts to the C pointer for the OpenCV calls and readers;
    // null when absent.
    class OwnedMat
    {
    public:
        OwnedMat() = default;
        explicit OwnedMat(CvMat* owned) : m_Mat(owned) {}
        // Explicit, so that a brace list of matrices ({a, b}) cannot copy
        // them silently where their pointers were meant.
        explicit OwnedMat(const OwnedMat& other) : m_Mat(CloneMat(other.m_Mat.get())) {}
        OwnedMat(OwnedMat&&) noexcept = default;
        OwnedMat& operator=(const OwnedMat& other)
        {
            if (this != &other)
                m_Mat.reset(CloneMat(other.m_Mat.get()));
            return *this;
        }
        OwnedMat& operator=(OwnedMat&&) noexcept = default;
        friend void swap(OwnedMat& a, OwnedMat& b) noexcept { a.m_Mat.swap(b.m_Mat); }

        CvMat* get() const { return m_Mat.get(); }
        CvMat* operator->() const { return m_Mat.get(); }
        operator CvMat*() const { return m_Mat.get(); }
        void reset(CvMat* owned = nullptr) { m_Mat.reset(owned); }

    private:
        MatHandle m_Mat;
    };

    // A new rows x cols matrix of the type, every element 0.
    inline OwnedMat NewZeroMat(int rows, int cols, int type = CV_32FC1)
    {
        OwnedMat m(cvCreateMat(rows, cols, type));
        if (rows > 0 && cols > 0)
            cvZero(m);
        return m;
    }
}
