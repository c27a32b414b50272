/*
 * Provides small helpers on row-ordered Matrix4 values: a test for scale-and-translate shape, a
 * product, and the scale of the first two columns.
 */
#include "math/Matrix4.h"

#include "math/Tolerances.h"

#include <cmath>

namespace mirzel {

bool IsScaleTranslate(const Matrix4& m)
{
    constexpr int OffDiagonal[] = {1, 2, 4, 6, 8, 9, 12, 13, 14};
    for (int index : OffDiagonal) {
        // Negated so that a NaN term does not pass.
        if (!(std::fabs(m.M[index]) <= ZeroTolerance))
            return false;
    }
    return true;
}

void MultiplyMatrix4x4(Matrix4& out, const Matrix4& a, const Matrix4& b)
{
    // Summing into a temporary is what lets out alias a or b.
    Matrix4 product;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a.M[row * 4 + k] * b.M[k * 4 + column];
            product.M[row * 4 + column] = sum;
        }
    }
    out = product;
}

Vec2 GetMatrixScale(const Matrix4& m)
{
    // M[0] = 3 and M[4] = 4 give an x scale of 5.
    return Vec2{std::sqrt(m.M[0] * m.M[0] + m.M[4] * m.M[4]), std::sqrt(m.M[1] * m.M[1] + m.M[5] * m.M[5])};
}

} // namespace mirzel
