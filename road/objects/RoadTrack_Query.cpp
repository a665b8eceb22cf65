// Track queries: the point, direction and curvature of one track at an arc length and the
// lengths of a list's tracks. The point query runs per cycle in the line sensors: it searches
// the pieces by bisection and allocates nothing.
#include "road/objects/RoadTrack.h"

#include <cmath>
#include <cstdlib>

namespace {

// Pieces begin this much early, so that an arc length summed up from the pieces' lengths still
// finds the piece that begins there.
constexpr double Early = 2.01e-7;

} // namespace

int trjCompare(const void *u, const void *piece)
{
    const double s = *static_cast<const double *>(u);
    const tRoadTrjPiece *p = static_cast<const tRoadTrjPiece *>(piece);
    if (s < p->start - Early) return -1;
    if (s >= p[1].start - Early) return 1;
    return 0;
}

int roadEvalTrajectory(tRoadInst *, const tRoadTrj *track, double u, double xy[2], double dir[2], double *curvature)
{
    if (!track || track->nPieces < 2 || !track->pieces) return -1;
    const tRoadTrjPiece *first = &track->pieces[0], *end = &track->pieces[track->nPieces - 1];
    if (u < -1e-9 || u > end->start + 1e-9) return -1;
    const tRoadTrjPiece *p = nullptr;
    if (std::fabs(u - first->start) <= Early) {
        p = first;
    } else if (std::fabs(u - end->start) <= Early) {
        p = end - 1;
    } else {
        // Every piece but the end piece has a successor to compare with.
        p = static_cast<const tRoadTrjPiece *>(
            std::bsearch(&u, first, track->nPieces - 1, sizeof(tRoadTrjPiece), trjCompare));
        if (!p) return -1;
    }
    const double a = u - p->start;
    xy[0] = roadCubicPolyCalc(p->x, a);
    xy[1] = roadCubicPolyCalc(p->y, a);
    if (!dir) return 0;
    const double dx = roadCubicPolyDeriv(p->x, a), dy = roadCubicPolyDeriv(p->y, a);
    const double l = std::hypot(dx, dy);
    if (l <= 0) return -1;
    dir[0] = dx / l, dir[1] = dy / l;
    if (curvature) {
        // The pieces run by arc length, |(x', y')| close to 1: the fourth power keeps the
        // line's own result.
        const double ddx = 2 * p->x.c + 6 * p->x.d * a, ddy = 2 * p->y.c + 6 * p->y.d * a;
        const double l2 = l * l;
        *curvature = (dx * ddy - dy * ddx) / (l2 * l2);
    }
    return 0;
}

double roadTrajectoryListLen(const tRoadTrjList *list, int mode, int *n, double **lengths)
{
    if (!list) return 0;
    *n = list->nTrj;
    *lengths = nullptr;
    if (list->nTrj <= 0) return 0;
    double *a = static_cast<double *>(std::malloc(sizeof(double) * list->nTrj));
    if (!a) return 0;
    double sum = 0;
    for (int k = 0; k < list->nTrj; k++) {
        const tRoadTrj &t = list->trj[k];
        a[k] = mode == 1 ? t.sEnd - t.sStart : t.length;
        sum += a[k];
    }
    *lengths = a;
    return sum;
}
