// Driver-model library: queries on the planned course (point, normal, heading, course
// coordinate of a position, curvature), the vertical and lateral-inclination corrections of
// the permitted speed and accelerations, the end-of-road checks, the host's result-file rows,
// the diagnostic course file and the applied lateral course offset. The cycle calls these with
// remembered indices; they allocate nothing (the course file is written at set-up).
#include "driver/qordrv/qordriver_Internal.h"

#include "core/num/Vec3.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double G = 9.81;

// Mode 2 reads the SpGenX/SpGenY pair and every other mode value reads SpX/SpY. Both helpers must
// choose alike, since x and y of one point have to come from the same pair.
inline const tQORDrvSpline *spX(const tQORDrvRoad *r, int mode) { return mode == 2 ? r->SpGenX : r->SpX; }
inline const tQORDrvSpline *spY(const tQORDrvRoad *r, int mode) { return mode == 2 ? r->SpGenY : r->SpY; }

} // namespace

// Finds the segment whose polynomial holds at s and stores it in *index for the next call.
int qorDrv_CourseSeg(const tQORDrvRoad *road, double s, int *index)
{
    int i;
    // The index is the whole number of units since sFirst, so the Equidistant flag requires points
    // spaced exactly 1 apart: with sFirst = 10, s = 13.7 gives segment 3. The clamp maps s before
    // the road to segment 0 and s beyond it to the last point, whose polynomial then extrapolates.
    if (road->Equidistant) i = std::clamp((int)(s - road->sFirst), 0, road->nPoints - 1);
    else i = QORDrv_Locate_Lin(road->s, road->nPoints, *index, s);
    *index = i;
    return i;
}

// xyz6: x, x', x'', y, y', y'' of the course at s in segment i.
void qorDrv_CourseEval(const tQORDrvRoad *road, int i, double s, int mode, double *o)
{
    const tQORDrvSpline *sx = spX(road, mode), *sy = spY(road, mode);
    // The coefficients are relative to the start of their segment, so i must belong to s. With a =
    // 10, b = 1, c = 0.1, d = 0 and e = 2 this gives x = 12.4, x' = 1.4 and x'' = 0.2.
    double e = s - road->s[i];
    o[0] = ((sx->d[i] * e + sx->c[i]) * e + sx->b[i]) * e + sx->a[i];
    o[1] = (3 * sx->d[i] * e + 2 * sx->c[i]) * e + sx->b[i];
    o[2] = 6 * sx->d[i] * e + 2 * sx->c[i];
    o[3] = ((sy->d[i] * e + sy->c[i]) * e + sy->b[i]) * e + sy->a[i];
    o[4] = (3 * sy->d[i] * e + 2 * sy->c[i]) * e + sy->b[i];
    o[5] = 6 * sy->d[i] * e + 2 * sy->c[i];
}

// Returns the point on the course and, if both pointers are given, the unit normal. The return
// value depends on this: y without a normal, the normal's x component with one.
double QORDrv_SDCGetXY(tQORDrvRoad *road, double s, int *index, double *x, double *y, double *nx,
                       double *ny, int mode)
{
    int i = qorDrv_CourseSeg(road, s, index);
    const tQORDrvSpline *sx = spX(road, mode), *sy = spY(road, mode);
    double e = s - road->s[i];
    *x = ((sx->d[i] * e + sx->c[i]) * e + sx->b[i]) * e + sx->a[i];
    *y = ((sy->d[i] * e + sy->c[i]) * e + sy->b[i]) * e + sy->a[i];
    // One missing pointer is enough to skip the normal; the other one is then not written either.
    if (!nx || !ny) return *y;
    double dx = (3 * sx->d[i] * e + 2 * sx->c[i]) * e + sx->b[i];
    double dy = (3 * sy->d[i] * e + 2 * sy->c[i]) * e + sy->b[i];
    // The tangent (dx, dy) is turned by +90 degrees, so the normal points left of increasing s.
    // The lower bound avoids a division by zero where the tangent vanishes.
    double len = std::max(1e-10, sqrt(dx * dx + dy * dy));
    *nx = -dy / len;
    *ny = dx / len;
    return *nx;
}

namespace {

// End and begin of the road: reported with 102, which stops the driver.
void endOfRoadChecks(tQORDrv *d, const tQORDrvRoad *road, double s, const char *fn)
{
    if (d->Prm.Course.IdentifyEndofCourse && s > road->sMax) {
        QORDrv_ThrowEx(102, "End of road identified (s=%.3fm, roadlen=%.3fm)", s, road->sMax);
        QORDrv_ThrowEx(10, "\tsimulation time = %.3f s", d->t);
        QORDRV_FN(fn);
        // A pending error of 300 or above is more severe and is not overwritten by 102.
        if (d->ErrInd <= 299) d->ErrInd = 102;
    }
    // The begin of the road matters only when reversing. The speed, time and 0.5 m margins keep a
    // start close to the first point from triggering it; on a lap road s must also lie more than 1
    // m before sLapBeginRef.
    if (d->DriveDir == -1 && d->vact > 0.5 && d->t > 0.1 && road->sFirst > s + 0.5 &&
        (!road->LapFlag || s < road->sLapBeginRef - 1)) {
        QORDrv_ThrowEx(102, "Begin of road identified (s=%.3fm, roadstart=%.3fm (for lap driving: %.3fm))",
                       s, road->sFirst, road->sLapBeginRef);
        QORDrv_ThrowEx(10, "\tsimulation time = %.3f s", d->t);
        QORDRV_FN(fn);
        if (d->ErrInd <= 299) d->ErrInd = 102;
    }
}

void noCourse(const tQORDrv *d)
{
    QORDrv_ThrowEx(400, "No SDC defined!");
    QORDrv_ThrowEx(10, "\tsimulation time = %.3f s", d->t);
    QORDRV_FN("QORDrv_SDCGetPos");
}

} // namespace

// Converts course coordinates (s, t) to a global position: the course point at s, moved by t along
// the left normal, so a negative t lies to the right.
void QORDrv_SDCGetPos(tQORDrvDr *drv, tQORDrvRoad *road, double s, double t, int *index,
                      double *x, double *y, double *nx, double *ny, int mode)
{
    tQORDrv *d = qorDrv(drv);
    // This test must come before the evaluation, which dereferences the splines and reads segment
    // 0 even for an empty road.
    if (road->nPoints <= 0 || !spX(road, mode) || !spY(road, mode)) {
        noCourse(d);
        *x = *y = 0;
        *index = 0;
        return;
    }
    endOfRoadChecks(d, road, s, "QORDrv_SDCGetPos");
    double ox, oy;
    QORDrv_SDCGetXY(road, s, index, x, y, &ox, &oy, mode);
    if (nx) *nx = ox;
    if (ny) *ny = oy;
    // Offsets up to 1 mm are ignored, and the point stays on the course.
    if (fabs(t) > 0.001) {
        *x += t * ox;
        *y += t * oy;
    }
}

// Heading from the tangent, in the range -pi to pi. No segment search and no range check happens
// here: i must already be the segment that contains s.
double QORDrv_GetAng_SDC(tQORDrvDr *drv, double s, int i, int mode)
{
    double o[6];
    qorDrv_CourseEval(qorDrv(drv)->Road, i, s, mode, o);
    return atan2(o[4], o[1]);
}

// Inverse of QORDrv_SDCGetPos, done as one linear step: the vector from (xG, yG) to the vehicle is
// split along and across the tangent at sGuess. The result is good only while sGuess is close to
// the true position, because the curvature in between is not followed. *index is read and clamped
// but not updated.
void QORDrv_SDCGetS(tQORDrvDr *drv, double xV, double yV, double sGuess, double xG, double yG,
                    int *index, double *s, double *ds, double *t, int mode)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvRoad *road = d->Road;
    double o[6];
    qorDrv_CourseEval(road, std::clamp(*index, 0, road->nPoints - 1), sGuess, mode, o);
    double sn, cs;
    QORDrv_SinCos(o[1], o[4], &sn, &cs);
    double xi, eta;
    QORDrv_RotInLocalSys(xV - xG, yV - yG, sn, cs, &xi, &eta);
    double dsv = xi;
    if (d->StandStillSteering == 2) dsv += 0.5 * fabs(d->yOffsetFilt);
    double sv = sGuess + dsv;
    if (d->Prm.Course.IdentifyEndofCourse && d->LatControlMode == LatFollowCourse && sv > road->sMax) {
        // The message appears once; while ErrInd stays 102, later calls only limit s.
        if (d->ErrInd != 102) {
            QORDrv_ThrowEx(102, "End of road identified (t=%.3f, s=%.3fm, roadlen=%.3fm) (2)", d->t,
                           sv, road->sMax);
            QORDRV_FN("QORDrv_SDCGetS");
            if (d->ErrInd < 300) d->ErrInd = 102;
            dsv = xi;
        }
        sv = road->sMax;
    }
    *s = sv;
    *ds = dsv;
    *t = eta;
}

double QORDrv_SDCGetCurv(tQORDrvRoad *road, int *index, double s, int mode)
{
    // Beyond the end the course counts as straight, and *index keeps its value.
    if (road->nPoints <= 0 || s > road->sMax || !spX(road, mode)) return 0;
    double o[6];
    qorDrv_CourseEval(road, qorDrv_CourseSeg(road, s, index), s, mode, o);
    double v2 = o[1] * o[1] + o[4] * o[4];
    double len = sqrt(v2);
    if (len <= 1e-20) return 0;
    // Signed curvature, positive in a left turn. Dividing by the cubed tangent length keeps it
    // right even where the spline parameter is not exactly the arc length.
    return (o[1] * o[5] - o[4] * o[2]) / (v2 * len);
}

// ---- vertical corrections ----

namespace {

// Elevation, gradient and vertical radius at s (crest positive, dip negative, 1e10 flat);
// false with fewer than 5 elevation points.
bool verticalShape(int nZ, const double *sZ, const double *z, double s, int *index, double ds,
                   double *z1, double *r, double *rho)
{
    if (nZ < 5) return false;
    double zv, z2;
    QORDrv_2ndDeriv3Pts(sZ, z, nZ, index, s, &zv, z1, &z2, ds);
    *r = sqrt(1 + *z1 * *z1);
    // Curvature of the elevation profile. On level ground z'' = -0.01 gives kv = -0.01 and rho =
    // 100, a crest. Radii of 10 km and more count as flat, and radii below 1 m are set to 1 m with
    // the sign kept.
    double kv = *r > 1e-20 ? z2 / (*r * *r * *r) : 0;
    if (fabs(kv) <= 1e-4) *rho = 1e10;
    else if (fabs(kv) <= 1) *rho = -1 / kv;
    else *rho = kv > 0 ? -1 : 1;
    return true;
}

} // namespace

// Lowers the permitted speed for crests and slopes and scales ay to match. With fewer than 5
// elevation points both stay as they are.
void QORDrv_SDCGetV_ZPos(tQORDrvRoad *road, double s, int *index, double *ay, double *v, double ds,
                         double k3)
{
    double z1, r, rho;
    if (!verticalShape(road->nZ, road->sZ, road->z, s, index, ds, &z1, &r, &rho)) return;
    double vIn = *v, u = vIn * vIn;
    // On a crest the wheel loads fall with speed; in a dip they rise.
    double h = rho > 0 ? sqrt(G * rho) * (1 - k3) * 0.95 - 2 : (u / fabs(rho) / G * (1 - k3) + 1) * vIn;
    // The correction can only lower the speed. In a dip h is not below vIn as long as k3 does not
    // exceed 1, so only the slope factor acts there.
    double vv = h < vIn ? h : vIn;
    // Searches downwards for a squared speed B that the reduced wheel load still supports, in
    // steps of 2.5 % of the starting value, so the loop ends after about 40 passes at most. For
    // rho = 100, k3 = 0 and vIn = 30, h is 27.75 and B starts at 770; after 17 steps B = 443 meets
    // u * e > B, which gives 21.0 m/s.
    if (rho > 0 && rho < 10000) {
        double B = std::min(vv, h);
        B *= B;
        double delta = 0.025 * B;
        for (;;) {
            double e = 1 - (k3 + 1) * 1.05 / rho / G * B;
            if (B <= 0 || e < 0 || u * e > B) break;
            B -= delta;
        }
        if (B >= 0 && sqrt(B) < vv) vv = sqrt(B);
    }
    vv *= sqrt(1 / r);
    // Since vv is never above vIn, this return also keeps a zero vIn out of the division below. ay
    // follows the square of the speed ratio, as v * v * curvature does on an unchanged curve.
    if (vv < 2.7777777777777777) return; // below 10 km/h the input stands
    *ay *= (vv / vIn) * (vv / vIn);
    *v = vv;
}

// Corrects a longitudinal acceleration for slope and vertical curvature. With ax = 2, gradient
// 0.05, v = 20 and a crest of rho = 100, the slope takes 0.49, the load factor is 1 - 400 / 981 =
// 0.59, and 0.89 remains.
void QORDrv_SDCGetAx_ZPos(int nZ, const double *sZ, const double *z, double s, double v,
                          int *index, double *ax, double ds)
{
    double z1, r, rho;
    if (!verticalShape(nZ, sZ, z, s, index, ds, &z1, &r, &rho)) return;
    double f = G * z1 / r; // share of the slope
    // If the slope uses up the whole acceleration, the result is 0 and never changes sign.
    // Downhill f is negative, so a positive ax grows and a braking one shrinks.
    double m = ((*ax > 0 && *ax > f) || (*ax < 0 && *ax < f)) ? *ax - f : 0;
    // The factor exceeds 1 in a dip, where rho is negative, and stops at 0 where the wheels would
    // lift on a crest.
    double q = std::max(0.0, 1 - v * v / rho / G);
    *ax = q * m;
}

// ---- lateral inclination ----

namespace {

double latIncValue(const tQORDrvRoad *road, double s, int *index)
{
    int n = road->nLatInc;
    if (n <= 0) return 0;
    const double *sl = road->sLatInc, *li = road->LatInc;
    // These two returns also cover a table with a single entry, so the interpolation below has two
    // neighbours to work with.
    if (s >= sl[n - 1]) return li[n - 1];
    // Before the first entry the inclination rises linearly from 0 at s = 0: with the first entry
    // 0.04 at 50 m, s = 25 gives 0.02.
    if (s < sl[0]) return sl[0] > 0 ? s * li[0] / sl[0] : li[0];
    int i = QORDrv_Locate_Lin(sl, n, *index, s);
    *index = i;
    return li[i] + (li[i + 1] - li[i]) * (s - sl[i]) / (sl[i + 1] - sl[i]);
}

// The bank angle that counts for a curve: helping (towards the inside) reduced by k3, against
// it raised by k3.
double effectiveBank(double phi, double curv, double k3)
{
    // Opposite signs of curv and phi mean a helping bank; a straight counts as helping too. With
    // k3 = 0.2, a bank of 0.05 rad counts as 0.04 when helping and as -0.06 when adverse.
    return curv * phi <= 0 ? (1 - k3) * fabs(phi) : -(1 + k3) * fabs(phi);
}

} // namespace

double QORDrv_SDCGetLatIncAngle(tQORDrvRoad *road, double s, int *index)
{
    return atan(latIncValue(road, s, index));
}

// Converts a lateral acceleration for the flat road into the one possible on the bank, which is G
// * tan(atan(ay / G) + pe). For ay = 5, pe = 0.04 gives 5.5 and pe = -0.06 gives 4.3. The bound of
// 0.01 on the denominator keeps the result finite on very steep banks.
double QORDrv_SDCGetayLatInc(tQORDrvRoad *road, double s, double curv, double ay, int *index,
                             double k3)
{
    double phi = QORDrv_SDCGetLatIncAngle(road, s, index);
    double pe = effectiveBank(phi, curv, k3);
    double a = ay / G;
    double res = (cos(pe) * a + sin(pe)) * G / std::max(0.01, cos(pe) - sin(pe) * a);
    if (res < 0) {
        QORDrv_ThrowEx(200, "Lateral inclination too big (s=%.3fm, LatInc=%.3fdeg, ay_LatInc=%.3fm/ss)",
                       s, phi * num::Rad2DegShort, res);
        QORDrv_ThrowEx(10, "Lateral acceleration is set to zero -> vehicle may stop here.");
        QORDRV_FN("QORDrv_SDCGetLatInc");
    }
    return res;
}

double QORDrv_SDCGetLatIncay(tQORDrvRoad *road, double s, double curv, double ay, double k3)
{
    int index = 0;
    double phi = atan(latIncValue(road, s, &index));
    double pe = effectiveBank(phi, curv, k3);
    double a = fabs(ay);
    return (cos(pe) * a - sin(pe) * G) / std::max(0.01, a * sin(pe) + cos(pe) * G) * G;
}

// ---- the host's result file ----

int QORDrv_SDCGetnCourse(tQORDrvDr *drv)
{
    return drv && qorDrv(drv)->Road ? qorDrv(drv)->Road->nPoints : 0;
}

int QORDrv_SDCGetInfo(tQORDrvDr *drv, int i, double *s, double *x, double *y, double *z,
                      double *dz, double *ddz, double *curv, double *w, double *wl, double *wr,
                      double *xl, double *yl, double *xc, double *yc, double *xr, double *yr)
{
    tQORDrv *d = qorDrv(drv);
    tQORDrvRoad *road = d->Road;
    if (i < 0 || i >= road->nPoints) return 0;
    *s = road->s[i];
    *w = road->Weight[i];
    endOfRoadChecks(d, road, *s, "QORDrv_SDCGetPos");
    // A zero normal lets both edge points fall onto the centre line when there is no course to
    // take a normal from.
    double nx = 0, ny = 0;
    if (!road->SpX || !road->SpY) {
        noCourse(d);
        *x = *y = 0;
    } else {
        QORDrv_SDCGetXY(road, *s, &d->iSDCInfo, x, y, &nx, &ny, 1);
    }
    *curv = QORDrv_SDCGetCurv(road, &d->iSDCInfo, *s, 1);
    *z = *dz = *ddz = 0;
    if (road->nZ > 0)
        QORDrv_2ndDeriv3Pts(road->sZ, road->z, road->nZ, &d->iSDCInfoZ, *s, z, dz, ddz,
                            1.5 * d->WheelBase);
    // Usable width on each side for the vehicle's centre, scaled by the corner-cutting
    // coefficient. With kc = 0.8, wLeft = 2 and a 1.8 m wide vehicle, wl = 0.88. wr is negative,
    // so adding it along the left normal leads to the right edge.
    double kc = d->Prm.Course.CornerCutCoef, w2 = d->VhclWidth / 2;
    *wl = kc * std::max(0.05, road->wLeft[i] - w2);
    *wr = -kc * std::max(0.05, road->wRight[i] - w2);
    *xc = road->x[i];
    *yc = road->y[i];
    *xl = *xc + nx * *wl;
    *yl = *yc + ny * *wl;
    *xr = *xc + nx * *wr;
    *yr = *yc + ny * *wr;
    return 0;
}

// ---- diagnostic files ----

void qorDrv_DiagFileName(char *out, int size, const char *fname, const char *ending)
{
    // Cuts at the first ".input", so "run.input.txt" with ".sdc" becomes "run.sdc"; a name without
    // it is kept whole. snprintf shortens the result if it does not fit.
    const char *cut = strstr(fname, ".input");
    int keep = cut ? (int)(cut - fname) : (int)strlen(fname);
    snprintf(out, size, "%.*s%s", keep, fname, ending);
}

int qorDrv_WriteDescription(const char *fn, const char *prefix, int n, const char *const *names,
                            const char *const *units)
{
    FILE *f = fopen(fn, "w");
    if (!f) return -1;
    fprintf(f, "# Description file\n\nFile.Format =\t\tASCII\n");
    for (int k = 0; k < n; k++) {
        fprintf(f, "File.At.%d.Name =\t%s%s\n", k + 1, prefix, names[k]);
        fprintf(f, "File.At.%d.Type =\tDouble\n", k + 1);
        fprintf(f, "Quantity.%s.Unit = \t%s\n", names[k], units[k]);
    }
    fclose(f);
    return 0;
}

// Opens the data file and writes the name and unit header lines. The caller owns the returned
// handle and must close it.
FILE *qorDrv_OpenDiagData(const char *fn, const char *prefix, int n, const char *const *names,
                          const char *const *units)
{
    FILE *f = fopen(fn, "wb");
    if (!f) return nullptr;
    fprintf(f, "#Name\t");
    for (int k = 0; k < n; k++) fprintf(f, "%s%s\t", prefix, names[k]);
    fprintf(f, "\n#Unit\t");
    for (int k = 0; k < n; k++) fprintf(f, "%s\t", units[k]);
    fprintf(f, "\n");
    return f;
}

// Writes the description file first, then the data file; returns 0, or 320 if either cannot be
// opened. Mode 2 is used throughout, so SpGenX and SpGenY must exist before the call.
int QORDrv_SDCWrite(tQORDrvRoad *road, double VehWidth, double WheelBase, const char *FName)
{
    static const char *const names[14] = {"s", "x", "y", "z", "dz", "ddz", "k",
                                           "w", "trlx", "trly", "trmx", "trmy", "trrx", "trry"};
    static const char *const units[14] = {"m", "m", "m", "m", "-", "-", "1/m",
                                          "-", "m", "m", "m", "m", "m", "m"};
    char fn[2100];
    qorDrv_DiagFileName(fn, sizeof fn, FName, ".sdc.info");
    if (qorDrv_WriteDescription(fn, "SDC.", 14, names, units)) {
        QORDrv_ThrowEx(320, "Write static desired course '%s' (.info)\n", fn);
        QORDRV_FN("QORDrv_SDCWrite");
        return 320;
    }
    qorDrv_DiagFileName(fn, sizeof fn, FName, ".sdc");
    FILE *f = qorDrv_OpenDiagData(fn, "SDC.", 14, names, units);
    if (!f) {
        QORDrv_ThrowEx(320, "Write static desired course '%s' (.sdc)\n", fn);
        QORDRV_FN("QORDrv_SDCWrite");
        return 320;
    }
    // Local indices leave the remembered ones of the driver untouched.
    int iC = 0, iZ = 0;
    double w2 = VehWidth / 2;
    for (int i = 0; i < road->nPoints; i++) {
        double s = road->s[i], x, y, nx, ny, z = 0, dz = 0, ddz = 0;
        QORDrv_SDCGetXY(road, s, &iC, &x, &y, &nx, &ny, 2);
        double k = QORDrv_SDCGetCurv(road, &iC, s, 2);
        if (road->nZ > 0)
            QORDrv_2ndDeriv3Pts(road->sZ, road->z, road->nZ, &iZ, s, &z, &dz, &ddz, 1.5 * WheelBase);
        double xm = road->x[i], ym = road->y[i];
        // Unlike in QORDrv_SDCGetInfo there is no lower bound or scaling: a side narrower than
        // half the vehicle gives a negative width, and the edge point crosses the centre line.
        double wl = road->wLeft[i] - w2, wr = road->wRight[i] - w2;
        // The order of the values must match names and units above.
        fprintf(f, " %f  %f  %f  %f  %f %f  %f  %f  %f  %f  %f  %f  %f  %f\n", s, x, y, z, dz, ddz,
                k, road->Weight[i], xm + wl * nx, ym + wl * ny, xm, ym, xm - wr * nx, ym - wr * ny);
    }
    fclose(f);
    return 0;
}

// ---- applied lateral course offset ----

void QORDrv_ReCon_IniSDCOffset(tQORDrvDr *drv, double offset)
{
    auto &R = qorDrv(drv)->ReCon;
    // All three offsets and the filter get the same value, so the offset starts settled, without a
    // transition.
    R.SDCOffset = R.SDCOffset_trgt = R.SDCOffset_f = offset;
    QORDrv_TPInit(&R.OffsetTP, offset);
}

void QORDrv_CalcSDCOffset_all(tQORDrvDr *drv)
{
    tQORDrv *d = qorDrv(drv);
    auto &R = d->ReCon;
    int k = R.ShiftActPath;
    double b = R.LaneWidth, b0;
    // States 2 and 12 move one lane width between b0 and SDCOffset_f. Their sum is b in both
    // cases; only the split differs.
    if (k == 2) {
        QORDrv_ReCon_IniSDCOffset(drv, 0);
        b0 = b;
    } else if (k == 12) {
        QORDrv_ReCon_IniSDCOffset(drv, b);
        b0 = 0;
    } else {
        b0 = (k < 3 || k == 4) ? 0 : b;
    }
    R.ShiftOffset = b * R.nLane + b0;
    R.SDCOffset_all = d->yOffsetFilt;
    // ShiftOffset is already updated here, but the applied offset remains yOffsetFilt alone.
    if (d->Dr.Drvlite_lat) return;
    double h = b * R.nLane + b0 + R.SDCOffset_f - R.RouteLCOffset;
    double T = d->Prm.Traffic.Overtake.tLPOffset;
    if (T > 0) {
        tQORDrvTP &f = R.AllTP;
        // The history advances only after an accepted step, so a repeated step starts again from
        // the same values.
        if (d->Accepted) {
            f.y1Prev = f.y1;
            f.y2Prev = f.y2;
        }
        // Two lags in series, with T and T / 2. The implicit form keeps each gain below 1 for any
        // positive dt: T = 1 and dt = 0.01 give 0.0099 for the first.
        f.y1 = f.y1Prev + (h - f.y1Prev) * d->dt / (T + d->dt);
        f.y2 = f.y2Prev + (f.y1 - f.y2Prev) * d->dt / (T / 2 + d->dt);
        // At rest y1 and y2 both equal h, so the target is reached exactly. On a steady ramp y1
        // trails by T and y2 by 1.5 T, so the combination trails by only T / 2.
        h = 2 * f.y1 - f.y2;
    }
    // Left-hand traffic mirrors the lane shift but not yOffsetFilt.
    R.SDCOffset_all = R.LeftHandTraffic ? d->yOffsetFilt - h : d->yOffsetFilt + h;
}
