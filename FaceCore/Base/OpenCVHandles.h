#pragma once
// Owning handles for OpenCV's C images and matrices, so a
// refused operation (an OpenCV exception) cannot leak what a face slot
// created for one frame, and an owner says so in its type.

#include <opencv2/core/core_c.h>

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
    using ImageHandle = std::unique_ptr<IplImage, IplImageRelease>;
    using MatHandle = std::unique_ptr<CvMat, CvMatRelease>;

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
        explicit OwnedMat(const OwnedMat& other) : m_Mat(other.m_Mat ? cvCloneMat(other.m_Mat.get()) : nullptr) {}
        OwnedMat(OwnedMat&&) noexcept = default;
        OwnedMat& operator=(const OwnedMat& other)
        {
            if (this != &other)
                m_Mat.reset(other.m_Mat ? cvCloneMat(other.m_Mat.get()) : nullptr);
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
