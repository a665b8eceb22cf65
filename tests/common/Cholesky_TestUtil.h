// The plain Cholesky factorisation of a symmetric matrix, for tests that check that a mass or
// system matrix is positive definite: the matrix is given by its lower triangle, and the count of
// leading positive pivots tells where the factorisation stops.
#pragma once

#include <cmath>
#include <vector>

namespace choleskytest {

// How many of the leading pivots of the plain Cholesky factorisation of the symmetric n-by-n
// matrix with lower triangle at(i, j) (j <= i) are positive: n where the matrix is positive
// definite, else the index of the first pivot that is not. The pivots before their roots go to
// pivots where given, up to and with the first that is not positive.
template <class At>
int positivePivots(int n, At at, double *pivots = nullptr)
{
    std::vector<double> L(static_cast<size_t>(n) * n, 0.0);
    for (int j = 0; j < n; j++) {
        double d = at(j, j);
        for (int k = 0; k < j; k++) d -= L[j * n + k] * L[j * n + k];
        if (pivots != nullptr) pivots[j] = d;
        if (!(d > 0)) return j;
        L[j * n + j] = std::sqrt(d);
        for (int i = j + 1; i < n; i++) {
            double s = at(i, j);
            for (int k = 0; k < j; k++) s -= L[i * n + k] * L[j * n + k];
            L[i * n + j] = s / L[j * n + j];
        }
    }
    return n;
}

// Whether the symmetric n-by-n matrix of lower triangle at(i, j) is positive definite.
template <class At>
bool positiveDefinite(int n, At at)
{
    return positivePivots(n, at) == n;
}

} // namespace choleskytest
