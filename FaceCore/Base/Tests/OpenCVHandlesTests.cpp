// Owned matrices copy deeply, matrices without elements included (a model
// file may declare no vertices or no units), and assignment keeps the copy
// apart from its source.

#include "FaceCore/Base/OpenCVHandles.h"

#include <gtest/gtest.h>

// Its own namespace: test files share translation units in unity builds.
namespace OpenCVHandlesTestsFile
{

using KalethSDK::OwnedMat;

TEST(OwnedMat, CopiesAreDeepEmptyMatricesIncluded)
{
    const struct
    {
        int rows;
        int cols;
    } shapes[] = {{3, 2}, {0, 1}, {6, 0}};
    for (const auto& shape : shapes)
    {
        SCOPED_TRACE(testing::Message() << shape.rows << " x " << shape.cols);
        OwnedMat source = KalethSDK::NewZeroMat(shape.rows, shape.cols);
        if (shape.rows * shape.cols > 0)
            source->data.fl[0] = 7.0f;
        const OwnedMat copy(source);
        ASSERT_NE(copy.get(), nullptr);
        EXPECT_NE(copy.get(), source.get());
        EXPECT_EQ(copy->rows, shape.rows);
        EXPECT_EQ(copy->cols, shape.cols);
        if (shape.rows * shape.cols > 0)
        {
            source->data.fl[0] = 1.0f;
            EXPECT_EQ(copy->data.fl[0], 7.0f);
        }
        OwnedMat assigned;
        assigned = copy;
        EXPECT_NE(assigned.get(), copy.get());
        EXPECT_EQ(assigned->rows, shape.rows);
    }
    const OwnedMat none;
    const OwnedMat copyOfNone(none);
    EXPECT_EQ(copyOfNone.get(), nullptr);
}
} // namespace OpenCVHandlesTestsFile
