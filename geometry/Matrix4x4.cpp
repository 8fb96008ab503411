#include "Matrix4x4.h"

#include <utility>

namespace kestor::geometry {

bool CMatrix4x4::Inverse(CMatrix4x4& out) const
{
  // The rows of [M | I]; the pointers are swapped, not the numbers.
  double rows[4][8];
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      rows[r][c] = m[4 * c + r];
      rows[r][4 + c] = r == c ? 1.0 : 0.0;
    }
  }
  double* row[4] = {rows[0], rows[1], rows[2], rows[3]};

  for (int col = 0; col < 4; ++col) {
    // The largest magnitude rises to the pivot position; ties keep the upper row.
    for (int i = 3; i > col; --i) {
      if (std::fabs(row[i][col]) > std::fabs(row[i - 1][col])) std::swap(row[i], row[i - 1]);
    }
    const double pivot = row[col][col];
    if (pivot == 0.0) {
      out = CMatrix4x4();
      return false;
    }
    for (int i = col + 1; i < 4; ++i) {
      const double f = row[i][col] / pivot;
      for (int j = col + 1; j < 8; ++j) {
        const double e = row[col][j];
        if (e != 0.0) row[i][j] -= f * e;
      }
    }
  }

  for (int i = 3; i >= 0; --i) {
    const double k = 1.0 / row[i][i];
    for (int j = 4; j < 8; ++j) row[i][j] *= k;
    for (int h = 0; h < i; ++h) {
      const double f = row[h][i];
      for (int j = 4; j < 8; ++j) row[h][j] -= row[i][j] * f;
    }
  }

  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) out.m[4 * c + r] = row[r][4 + c];
  }
  return true;
}

}  // namespace kestor::geometry
