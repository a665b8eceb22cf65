// Grid tire from a measured set of the tire library: its thin-plate characteristics sampled on
// equidistant grids (deriving a missing longitudinal or lateral force), and the grid blocks of a
// set written in the form the grid reader reads. Test-run start thread or a tool; one call at a
// time (static out-of-range codes, the static model reference line).
#include "vehicle/tire/lib/TireLib.h"
#include "vehicle/tire/lib/TireLib_Meas.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

int32_t limit[4]; // out-of-range codes of the grid builder (read by nothing)

// Equidistant axis of n nodes from lo to hi.
void space(double *axis, int n, double lo, double hi)
{
    for (int i = 0; i < n; i++) axis[i] = lo + i * (hi - lo) / (n - 1);
}

// A grid over the axes of from, with the slip axis scaled by f and limited to [-lim, lim]: the
// nodes are spread evenly over the limited range, so that the axis keeps increasing strictly.
tFSpline *derivedGrid(const tFSpline *from, int ndim, const int counts[3], double f, double lim)
{
    tFSpline *g = InitFSpline(ndim, counts);
    if (g == nullptr) return nullptr;
    for (int k = 0; k < ndim; k++) {
        const int n = from->gridsize[k];
        if (k != 1) {
            std::copy(from->axis[k], from->axis[k] + n, g->axis[k]);
            continue;
        }
        const double lo = std::clamp(from->axis[1][0] * f, -lim, lim);
        const double hi = std::clamp(from->axis[1][n - 1] * f, -lim, lim);
        if (!(hi > lo)) {
            EndFSpline(g);
            return nullptr;
        }
        space(g->axis[1], n, lo, hi);
    }
    return g;
}

// Node value loop over a grid: fn(node, load, slip, third).
template <class Fn> void forNodes(const tFSpline *g, Fn fn)
{
    const int d = g->ndim;
    for (int node = 0; node < g->nnodes; node++) {
        double x[3] = {0, 0, 0};
        for (int k = 0; k < d && k < 3; k++) x[k] = g->axis[k][(node / g->node_stride[k]) % g->gridsize[k]];
        fn(node, x[0], x[1], x[2]);
    }
}

} // namespace

int JTMakeGridTire(tTireMeas *m, const int counts[3])
{
    const bool hasFx = m->nPoints[TireChar_Fx] > 0 && m->tps[TireChar_Fx] != nullptr;
    const bool hasFy = m->nPoints[TireChar_Fy] > 0 && m->tps[TireChar_Fy] != nullptr;
    if (!hasFx && !hasFy) return -1;
    // 1. Grids over the data ranges of the present characteristics.
    for (int c = 0; c < 4; c++) {
        const tTpSpline *t = m->tps[c];
        if (m->nPoints[c] <= 0 || t == nullptr) continue;
        EndFSpline(m->grid[c]);
        m->grid[c] = InitFSpline(t->ndim, counts);
        if (m->grid[c] == nullptr) return -1;
        for (int k = 0; k < t->ndim; k++) space(m->grid[c]->axis[k], counts[k], t->x_min[k], t->x_max[k]);
    }
    // 2., 3. The missing force over the other's grid.
    if (!hasFx) {
        EndFSpline(m->grid[TireChar_Fx]);
        m->grid[TireChar_Fx] =
            derivedGrid(m->grid[TireChar_Fy], m->tps[TireChar_Fy]->ndim, counts, 0.5, 1.0);
        if (m->grid[TireChar_Fx] == nullptr) return -1;
    }
    if (!hasFy) {
        for (int c : {TireChar_Fy, TireChar_Mz}) {
            EndFSpline(m->grid[c]);
            m->grid[c] = derivedGrid(m->grid[TireChar_Fx], m->tps[TireChar_Fx]->ndim, counts, 2.0,
                                     std::numbers::pi / 2);
            if (m->grid[c] == nullptr) return -1;
        }
    }
    // A node value beyond what a grid file holds (its reader takes numbers up to 3e38, the grid
    // keeps floats) would write a grid that no reader takes back: such a set gives no grid.
    bool holds = true;
    auto put = [&](float *dst, double v, int c, double L, double slip) {
        if (std::fabs(v) <= 3e38) {
            *dst = tireToFloat(v);
        } else if (holds) {
            holds = false;
            tireSendMsg(TireMsg_Fatal,
                        "Grid tire: the %s reaches %g at wheel load %g N and slip %g: no grid "
                        "holds it",
                        tireCharName(c), v, L, slip);
        }
    };
    // 4. Longitudinal pass; a derived Fx is zero at zero slip for every load.
    double timers[2] = {0, 0};
    tFSpline *gx = m->grid[TireChar_Fx];
    forNodes(gx, [&](int node, double L, double k, double g) {
        double fx, fy, mz, mx;
        JTCalcTpSTire(m, 0, 0, 0.0, limit, timers, k, 0.0, g, L, &fx, &fy, &mz, &mx);
        if (!hasFx) {
            double f0;
            JTCalcTpSTire(m, 0, 0, 0.0, limit, timers, 0.0, 0.0, g, L, &f0, &fy, &mz, &mx);
            fx -= f0;
        }
        put(&gx->coef[node][0], fx, TireChar_Fx, L, k);
    });
    // 5. Lateral pass at the nodes of the Fy grid; Mz and Mx lie over the same axes.
    tFSpline *gy = m->grid[TireChar_Fy];
    for (int c : {TireChar_Mz, TireChar_Mx}) {
        tFSpline *g = m->grid[c];
        if (g == nullptr || g == gy) continue;
        if (g->ndim != gy->ndim || g->nnodes != gy->nnodes) return -1;
        for (int k = 0; k < g->ndim; k++) std::copy(gy->axis[k], gy->axis[k] + gy->gridsize[k], g->axis[k]);
    }
    forNodes(gy, [&](int node, double L, double a, double g) {
        double fx, fy, mz, mx;
        JTCalcTpSTire(m, 0, 0, 0.0, limit, timers, 0.0, a, g, L, &fx, &fy, &mz, &mx);
        put(&gy->coef[node][0], fy, TireChar_Fy, L, a);
        if (m->grid[TireChar_Mz] != nullptr)
            put(&m->grid[TireChar_Mz]->coef[node][0], mz, TireChar_Mz, L, a);
        if (m->grid[TireChar_Mx] != nullptr)
            put(&m->grid[TireChar_Mx]->coef[node][0], mx, TireChar_Mx, L, a);
    });
    return holds ? 0 : -1;
}

namespace {

int values(FILE *f, const tFSpline *g)
{
    int rc = 0;
    for (int i = 0; i < g->nnodes; i++) {
        rc = fprintf(f, "%e ", (double)g->coef[i][0]);
        if ((i + 1) % 5 == 0) rc = fprintf(f, "\n");
    }
    if (g->nnodes % 5 != 0) rc = fprintf(f, "\n");
    return rc = fprintf(f, "\n");
}

int coefficients(FILE *f, const tTireMeas *m, const tFSpline *g)
{
    fprintf(f, "\n**MODELCOEFFICIENTS\n\n");
    fprintf(f, "iaddparam  = %d\n", m->thirdKind);
    fprintf(f, "rho   = %10.3e\n", rho_input);
    fprintf(f, "ndim  = %d\n", g->ndim);
    fprintf(f, "n_val =");
    for (int k = 0; k < g->ndim; k++) fprintf(f, "   %d", g->gridsize[k]);
    fprintf(f, "\n\n");
    fprintf(f, "x_val_min    [1 ... ndim] = ");
    for (int k = 0; k < g->ndim; k++) fprintf(f, "%e ", g->axis[k][0]);
    fprintf(f, "\n");
    fprintf(f, "x_val_max    [1 ... ndim] = ");
    for (int k = 0; k < g->ndim; k++) fprintf(f, "%e ", g->axis[k][g->gridsize[k] - 1]);
    fprintf(f, "\n\n");
    fprintf(f, "f_values\n\n");
    return values(f, g);
}

} // namespace

int JTStoreGridTire(FILE *f, const tTireMeas *m)
{
    const tFSpline *gx = m->grid[TireChar_Fx], *gy = m->grid[TireChar_Fy], *gz = m->grid[TireChar_Mz];
    const tFSpline *gm = m->grid[TireChar_Mx];
    if (f == nullptr || gx == nullptr || gy == nullptr || gz == nullptr) return EOF;
    fprintf(f, "\n**MODELDEFINITION\n\n%s\n", getmodelref());
    fprintf(f, "FXC       Longitudinal Force            N\n");
    coefficients(f, m, gx);
    fprintf(f, "\n**MODELDEFINITION\n\n%s\n", getmodelref());
    fprintf(f, "FYC       Lateral Force                 N\n");
    fprintf(f, "MZC       Aligning Torque               N\n");
    if (gm != nullptr) fprintf(f, "MXC       Camber Torque                 N\n");
    int rc = coefficients(f, m, gy);
    fprintf(f, "f_values\n\n");
    rc = values(f, gz);
    if (gm != nullptr) {
        fprintf(f, "f_values\n\n");
        rc = values(f, gm);
    }
    return rc;
}
