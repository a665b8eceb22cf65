// Radar sensor model building blocks: field of view, extended cross section, groups, random
// values, radar equation, occlusion, detection, existence, filters, clutter, mirror targets,
// size and obstacle probability, the list's stable slots. The per-cycle ones take no memory,
// lock or log; the working memory, clutter map and class check are made at the start.
#include "sensors/RadarSensor_Internal.h"

#include "core/num/LM.h"
#include "core/num/Vec3.h"
#include "core/rt/Log.h"
#include "road/eval/RoadEval.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr double FourPiCubed = 1984.4017075391882; // (4 pi)^3
// Ceiling of the existence counter: an established object that stops being detected falls from 7
// to 1 in six runs and is still listed, since the list asks for at least 1; the seventh miss
// brings 0.
constexpr int ExistMax = 7;
// Size of the fixed clipping arrays; clipAt stops adding points at this number, so the arrays
// cannot be overrun.
constexpr int ClipMax = 20; // points of a clipped footprint

// Side of plane k a point lies on: positive inside the view [m].
double planeDist(const tRadarFoV &f, int k, const double p[3])
{
    return vec3::dot(f.N[k], p) - f.Off[k];
}

// The footprint boundaries a point lies outside: the two side planes, nearer than the
// minimum range, beyond the maximum range.
enum { OutLeft = 1, OutRight = 2, OutNear = 4, OutFar = 8 };
// Collects the boundaries as bits, so a point too near and left of the view gives OutLeft |
// OutNear = 5. The comparisons are strict: a point exactly on a plane or at a range limit counts
// as inside. Range is the full 3D distance to the sensor.
int outFlags(const tRadarFoV &f, const double p[3])
{
    int fl = 0;
    if (planeDist(f, RadarFoV_Left, p) < 0) fl |= OutLeft;
    if (planeDist(f, RadarFoV_Right, p) < 0) fl |= OutRight;
    const double d = std::sqrt(vec3::distSq(p, f.Pos));
    if (d < f.RangeMin) fl |= OutNear;
    if (d > f.RangeMax) fl |= OutFar;
    return fl;
}

// The point where the segment from the inner point a to the outer point b crosses boundary
// flag: a side plane, or the sphere about the sensor of the boundary's range.
void crossing(const tRadarFoV &f, int flag, const double a[3], const double b[3], double out[3])
{
    double t = 0;
    if (flag == OutLeft || flag == OutRight) {
        const int k = flag == OutLeft ? RadarFoV_Left : RadarFoV_Right;
        const double sa = planeDist(f, k, a), sb = planeDist(f, k, b);
        // a is inside (sa >= 0) and b outside (sb < 0), so the divisor is positive; sa = 3 and sb
        // = -1 put the crossing at 0.75 of the way from a to b.
        t = sa / (sa - sb);
    } else {
        const double R = flag == OutNear ? f.RangeMin : f.RangeMax;
        double e[3], q[3];
        for (int r = 0; r < 3; r++) e[r] = b[r] - a[r], q[r] = a[r] - f.Pos[r];
        // |q + t e|² = R² written as A t² + B t + C = 0. A is not 0 because a and b lie on
        // different sides of the sphere and so differ.
        const double A = vec3::dot(e, e), B = 2 * vec3::dot(q, e), C = vec3::dot(q, q) - R * R;
        const double disc = std::sqrt(std::max(0.0, B * B - 4 * A * C));
        const double t1 = (-B - disc) / (2 * A), t2 = (-B + disc) / (2 * A);
        // the root on the segment nearest its inner end
        t = t1 >= 0 && t1 <= 1 ? t1 : t2;
    }
    // Rounding may put t a little beyond the ends; the clamp keeps the point on the segment, so
    // clipping cannot enlarge the footprint.
    t = std::clamp(t, 0.0, 1.0);
    for (int r = 0; r < 3; r++) out[r] = a[r] + t * (b[r] - a[r]);
}

} // namespace

// ---- random values ----

double radarSensor_Uniform(unsigned *state)
{
    // Both ends of the range can come up, so a caller that cannot take 0 or 1 has to guard against
    // it itself. Each call advances *state; the same seed and order of calls give the same run.
    return rand_r(state) / 2147483647.0;
}

// The rejection loop makes the number of uniform draws vary from call to call, so an added or
// removed call shifts the random values of whatever uses the same state afterwards.
double radarSensor_Normal(unsigned *state, double m, double a)
{
    double u1 = 0, s = 0;
    do {
        u1 = 2 * radarSensor_Uniform(state) - 1;
        const double u2 = 2 * radarSensor_Uniform(state) - 1;
        s = u1 * u1 + u2 * u2;
    } while (!(s > 0 && s < 1));
    const double z = u1 * std::sqrt(-2 * std::log(s) / s);
    double dev = z * a / 3;
    // A deviate out of bounds becomes 0 instead of being clamped, so no values pile up at ±a. With
    // a = 0.05 the standard deviation is 0.0167 and the result stays within m ± 0.05.
    if (dev > a || dev < -a) dev = 0;
    return m + dev;
}

// Inverse of the exponential distribution with mean power 1: u = 0.632 gives -ln(0.368) = 1, hence
// 0 dB. A u of 1 is drawn again because it would take the logarithm of 0.
double radarSensor_Fluctuation(unsigned *state)
{
    double u = 0;
    do u = radarSensor_Uniform(state);
    while (u >= 1);
    return 10 * std::log10(-std::log(1 - u));
}

// ---- signal model and detection ----

double radarSensor_RadarEquation(double pt, double lambda, double g, double rcs, double ls,
                                 double dist, double loss)
{
    // The 30 turns dBm into dBW, the gain counts twice for the way out and back, and 40 log10 is
    // the fourth power of the distance: twice the distance costs 12 dB. Losses ls are positive and
    // subtracted, loss is already negative and added. dist must be above 0.
    return pt - 30 + 10 * std::log10(lambda * lambda / FourPiCubed) + 2 * g + rcs - ls -
           40 * std::log10(dist) + loss;
}

double radarSensor_OcclusionLoss(double h, double v)
{
    // h = v = 0.5 leaves q = 0.75, which is -2.5 dB. The floor of 1e-9 stands in for a fully
    // hidden object, whose logarithm would be minus infinity, and also catches a q slightly below
    // 0 from rounding.
    double q = 1 - h * v;
    if (std::fabs(q) < static_cast<double>(1e-9f)) q = static_cast<double>(1e-9f);
    return 20 * std::log10(q);
}

// Without any signal this falls to 0.5 erfc(e), which for e = erfcinv(2·10^-i) is the false alarm
// probability 10^-i itself. It reaches 0.5 where sqrt(SNR_lin / 2) equals e.
double radarSensor_ProbDetect(double e, double snr)
{
    const double lin = std::pow(10.0, snr / 10);
    return 0.5 * std::erfc(e - std::sqrt(lin / 2));
}

// A detected object gains 1 up to the ceiling, an undetected one loses 1, so 7 becomes 6 and 1
// becomes 0. A negative counter is first lifted to 0 by a detection, and an input above 8 returns
// to the ceiling.
int radarSensor_ExistStep(int pe, double probDetect, double probDetectMin, int measStat)
{
    if (probDetect > probDetectMin) {
        if (pe <= -1) return 0;
        return pe < ExistMax ? pe + 1 : ExistMax;
    }
    if (measStat == RadarMeas_New || pe <= 0) return 0;
    return pe <= 8 ? pe - 1 : ExistMax;
}

double radarSensor_Attenuation(double f, double rain, double fog)
{
    const double gases = 0.00136 * f * f - 0.2325 * f + 10.255;
    const double wet =
        rain < 1e-9 ? 0.0 : (0.013 * f + 0.1319) * std::pow(rain, 0.8787 - 0.002 * f);
    const double mist = 800.8 * std::pow(fog, -1.43);
    return gases + wet + mist;
}

double radarSensor_MovAvg(tRadarMovAvg *f, int objId, double x)
{
    const int window = std::min<int>(f->Window, RadarFilter_History);
    if (f->ObjId == objId) {
        if (f->Count < window) f->Count++;
    } else {
        f->ObjId = objId;
        // Older values of another object stay in Hist, but Count = 1 keeps them out of the mean
        // until they are shifted away or overwritten.
        f->Count = window < 1 ? 0 : 1;
    }
    for (int k = RadarFilter_History - 1; k > 0; k--) f->Hist[k] = f->Hist[k - 1];
    f->Hist[0] = x;
    // A window below 1 switches the filter off and x passes through. With a window of 3 the inputs
    // 2, 4, 9, 6 return 2, 3, 5 and 6.33, the last being the mean of 4, 9 and 6.
    if (f->Count < 1) return x;
    double sum = 0;
    for (int k = 0; k < f->Count; k++) sum += f->Hist[k];
    return sum / f->Count;
}

// Powers 0 dB and 10 dB average to 5.5, so 7.4 dB and not 5. The history then holds linear powers:
// do not feed the same filter through radarSensor_MovAvg with dB values.
double radarSensor_MovAvgPower(tRadarMovAvg *f, int objId, double x)
{
    return 10 * std::log10(radarSensor_MovAvg(f, objId, std::pow(10.0, x / 10)));
}

// Here Count is the step between two random values and not a number of averaged samples, so a
// filter struct must not serve both this and a moving average. Hist is left alone.
double radarSensor_GradientNoise(tRadarMovAvg *f, unsigned *state, int objId, double a, double x)
{
    const int n = std::max(f->Window, 1);
    double out = 0;
    if (f->ObjId != objId) {
        f->ObjId = objId;
        f->PrevTarget = 0;
        f->Target = radarSensor_Normal(state, 0, a);
        f->Count = 1;
    } else if (f->Count != 0) {
        // With a window of 4 and a first target T the noise runs 0, T/4, T/2, 3T/4, T; Count
        // returning to 0 marks the run on which the target is reached and the next one drawn.
        out = f->PrevTarget + f->Count * (f->Target - f->PrevTarget) / n;
        f->Count = f->Count + 1 < n ? f->Count + 1 : 0;
    } else {
        f->PrevTarget = f->Target;
        f->Target = radarSensor_Normal(state, 0, a);
        out = f->PrevTarget;
        f->Count = 1;
    }
    return x + out;
}

// ---- object list ----

int radarSensor_GetFreeId(int *idMap, int n)
{
    // Taking the lowest free slot keeps the output dense. The slot stays taken until
    // radarSensor_Release gives it back, so whoever stores it must release it through the entry.
    for (int k = 0; k < n; k++)
        if (idMap[k] < 0) {
            idMap[k] = 1;
            return k;
        }
    return -1;
}

// Can be called again on an entry that holds no slot. The rest of Obj is kept, including ObjId, by
// which the mirror targets recognise the image of the same object later.
void radarSensor_Release(tRadarEntry *e, int *idMap)
{
    if (e->Slot >= 0) idMap[e->Slot] = -1;
    e->Slot = -1;
    e->Active = 0;
    e->Obj.DynProp = 0;
}

int radarSensor_ListSlots(tRadarEntry **list, int n, int *idMap, int maxNumObj)
{
    for (int k = 0; k < n; k++) {
        tRadarEntry *e = list[k];
        if (e->Obj.ProbExist < 1 || e->Member) {
            if (e->Active) radarSensor_Release(e, idMap);
        } else {
            e->Active = 1;
        }
    }
    // By distance; equal distances keep the list's order, so that a run repeats bit for bit.
    // Insertion in place: the list is short and a stable sort of the library would take memory.
    for (int k = 1; k < n; k++) {
        // The strict comparison moves an entry only past greater distances; with >= equal
        // distances would swap their order.
        tRadarEntry *e = list[k];
        int j = k;
        for (; j > 0 && list[j - 1]->Obj.Dist > e->Obj.Dist; j--) list[j] = list[j - 1];
        list[j] = e;
    }
    // The farthest beyond the list's length lose their slots first, so that the nearer new
    // objects find free ones.
    int count = 0;
    for (int k = 0; k < n; k++) {
        if (!list[k]->Active) continue;
        // With maxNumObj 2, entries at 30 m (slot 0) and 50 m (slot 1) and a new one at 10 m, the
        // one at 50 m gives up slot 1 here and the new one takes it below, while the one at 30 m
        // keeps slot 0.
        if (++count > maxNumObj) radarSensor_Release(list[k], idMap);
    }
    count = 0;
    for (int k = 0; k < n && count < maxNumObj; k++) {
        tRadarEntry *e = list[k];
        if (!e->Active) continue;
        count++;
        // A held slot is not changed, so an object stays in the same place of the output while it
        // is reported. An active entry without a slot in another measurement state gets none here,
        // and radarSensor_Publish passes it over.
        if (e->Obj.MeasStat == RadarMeas_New && e->Slot < 0) {
            e->Slot = radarSensor_GetFreeId(idMap, maxNumObj);
            if (e->Slot < 0) e->Active = 0;
        }
    }
    return count;
}

// Clears the whole output first, so a slot whose object has gone reads ObjId -1 and not the data
// of the last run. objList must have room for maxNumObj entries.
void radarSensor_Publish(tRadarEntry *const *list, int n, tRadarObj *objList, int maxNumObj)
{
    for (int k = 0; k < maxNumObj; k++) {
        objList[k] = tRadarObj{};
        objList[k].ObjId = -1;
    }
    for (int k = 0; k < n; k++) {
        const tRadarEntry *e = list[k];
        if (e->Active && e->Slot >= 0 && e->Slot < maxNumObj) objList[e->Slot] = e->Obj;
    }
}

// ---- field of view ----

void radarSensor_FoVPlanes(const double pos[3], const double rot[3][3], const double fov[2],
                           double rangeMin, double rangeMax, tRadarFoV *out)
{
    // For a point at azimuth a and unit distance the left plane gives sin(fov/2 - a), which is 0
    // on the edge and positive to its right. The view is where the half spaces overlap, so the
    // horizontal angle must not exceed pi.
    const double sh = std::sin(fov[0] / 2), ch = std::cos(fov[0] / 2);
    const double sv = std::sin(fov[1] / 2), cv = std::cos(fov[1] / 2);
    // inside a side plane: azimuth within ±fov/2; inside a vertical one: elevation within
    for (int r = 0; r < 3; r++) {
        const double x = rot[r][0], y = rot[r][1], z = rot[r][2];
        out->N[RadarFoV_Left][r] = sh * x - ch * y;
        out->N[RadarFoV_Right][r] = sh * x + ch * y;
        out->N[RadarFoV_Lower][r] = sv * x + cv * z;
        out->N[RadarFoV_Upper][r] = sv * x - cv * z;
        out->Pos[r] = pos[r];
        out->Ax[r] = x;
    }
    for (int k = 0; k < 4; k++) out->Off[k] = vec3::dot(out->N[k], pos);
    out->RangeMin = rangeMin;
    out->RangeMax = rangeMax;
}

namespace {

// corners 0..3 the footprint, 4..7 the roof: factors of L (from the rear), W and H
const double BoxL[8] = {0, 0, 1, 1, 0, 0, 1, 1};
// With y pointing left, corners 0..3 run round the footprint: rear right, rear left, front left,
// front right. Clipping needs neighbours to follow one another, and radarSensor_AdaptFootprint
// counts on the same order.
const double BoxW[8] = {-0.5, 0.5, 0.5, -0.5, -0.5, 0.5, 0.5, -0.5};
const double BoxH[8] = {-0.5, -0.5, -0.5, -0.5, 0.5, 0.5, 0.5, 0.5};

// Corners of the box [x0, x1] x [y0, y1] x ±H/2 of a frame at origin o with axes ax.
void boxCorners(const double o[3], const double ax[3][3], double x0, double x1, double y0,
                double y1, double H, double out[8][3])
{
    for (int i = 0; i < 8; i++) {
        // BoxW runs from -0.5 to 0.5, so adding 0.5 makes it a share from 0 to 1 between y0 and
        // y1, as BoxL already is between x0 and x1.
        const double x = x0 + BoxL[i] * (x1 - x0), y = y0 + (BoxW[i] + 0.5) * (y1 - y0);
        for (int r = 0; r < 3; r++)
            out[i][r] = o[r] + x * ax[0][r] + y * ax[1][r] + BoxH[i] * H * ax[2][r];
    }
}

// The rejection by bounding radius rb: a box whose corners lie plainly outside.
bool plainlyOutside(const tRadarFoV &f, const double c[8][3], double rb, double big)
{
    // rb is at least the box's diagonal, so a single corner lying more than rb beyond a boundary
    // settles that the rest is outside too. rIn is tested for its sign because squaring a negative
    // value would reject near boxes wrongly.
    const double rOut = f.RangeMax + rb, rIn = f.RangeMin - rb;
    for (int i = 0; i < 4; i++) {
        const double d[3] = {c[i][0] - f.Pos[0], c[i][1] - f.Pos[1], c[i][2] - f.Pos[2]};
        const double hor = d[0] * d[0] + d[1] * d[1];
        if (vec3::dot(d, f.Ax) < -rb || std::fabs(d[0]) > rOut || std::fabs(d[1]) > rOut ||
            hor > rOut * rOut || (rIn >= 0 && hor < rIn * rIn) ||
            planeDist(f, RadarFoV_Left, c[i]) < -rb || planeDist(f, RadarFoV_Right, c[i]) < -rb)
            return true;
    }
    for (int i = 0; i < 8; i++)
        if (planeDist(f, RadarFoV_Lower, c[i]) < -rb ||
            planeDist(f, RadarFoV_Upper, c[i]) < -2 * big)
            return true;
    return false;
}

// The counterpart of plainlyOutside: one corner more than rb within the side planes and ranges
// carries the whole box with it. Vertically that corner merely has to be in view, as height is not
// clipped.
bool wellInside(const tRadarFoV &f, const double c[8][3], double rb)
{
    const double lo = f.RangeMin + rb, hi = f.RangeMax - rb;
    for (int i = 0; i < 4; i++) {
        const double dx = c[i][0] - f.Pos[0], dy = c[i][1] - f.Pos[1];
        const double hor = dx * dx + dy * dy;
        if (planeDist(f, RadarFoV_Left, c[i]) >= rb && planeDist(f, RadarFoV_Right, c[i]) >= rb &&
            planeDist(f, RadarFoV_Lower, c[i]) > 0 && planeDist(f, RadarFoV_Upper, c[i]) > 0 &&
            hor > lo * lo && hor < hi * hi)
            return true;
    }
    return false;
}

// No corner within both vertical planes, and neither plane crossed by the box.
bool verticallyOutside(const tRadarFoV &f, const double c[8][3])
{
    // A tall wall close by may have no corner in view, its foot below the lower plane and its top
    // above the upper one. Both planes are then crossed, and the box still counts as seen.
    int in = 0, lowIn = 0, upIn = 0;
    for (int i = 0; i < 8; i++) {
        const bool lo = planeDist(f, RadarFoV_Lower, c[i]) >= 0;
        const bool up = planeDist(f, RadarFoV_Upper, c[i]) >= 0;
        in += lo && up;
        lowIn += lo;
        upIn += up;
    }
    const bool lowCrossed = lowIn > 0 && lowIn<8, upCrossed = upIn> 0 && upIn < 8;
    return in == 0 && !lowCrossed && !upCrossed;
}

// Clips the polygon pts (n points, flags fl) at one boundary; returns the points left and
// counts the points inserted into *inserted.
int clipAt(const tRadarFoV &f, int flag, double pts[ClipMax][3], int fl[ClipMax], int n,
           int *inserted)
{
    // A separate buffer is needed because points are inserted while pts is still being read.
    double out[ClipMax][3];
    int outFl[ClipMax];
    int m = 0;
    for (int i = 0; i < n; i++) {
        const int j = (i + 1) % n;
        if (m < ClipMax) {
            for (int r = 0; r < 3; r++) out[m][r] = pts[i][r];
            outFl[m++] = fl[i];
        }
        const bool a = fl[i] & flag, b = fl[j] & flag;
        // Two points on the same side have no crossing between them. Otherwise the crossing is
        // computed with the inner point first, whichever way round the edge runs.
        if (a == b || m >= ClipMax) continue;
        double q[3];
        if (a)
            crossing(f, flag, pts[j], pts[i], q);
        else
            crossing(f, flag, pts[i], pts[j], q);
        for (int r = 0; r < 3; r++) out[m][r] = q[r];
        // the point lies on this boundary; its flags for the others are its own
        outFl[m++] = outFlags(f, q) & ~flag;
        (*inserted)++;
    }
    // Drops the outer points now that their edges have been cut. A rectangle with one corner
    // outside goes from 4 points to 6 with the two crossings and leaves here with 5.
    int k = 0;
    for (int i = 0; i < m; i++) {
        if (outFl[i] & flag) continue;
        for (int r = 0; r < 3; r++) pts[k][r] = out[i][r];
        fl[k++] = outFl[i];
    }
    return k;
}

} // namespace

// Two cheap tests with the bounding radius settle the clear cases, and just the boxes near a
// boundary are clipped. When the result is 0, out->Visible is the one field written, so the others
// must not be read.
int radarSensor_FieldOfView(const tRadarFoV *fov, const double centre[3], const double ax[3][3],
                            double L, double W, double H, tRadarView *out)
{
    const tRadarFoV &f = *fov;
    const double big = std::max({L, W, H});
    // The diagonal of a cube is 1.732 times its edge; 1.74 puts the radius just above the distance
    // between any two corners of the box.
    const double rb = 1.74 * big;
    double o[3]; // the frame's origin: the middle of the box's rear at its centre height
    for (int r = 0; r < 3; r++) o[r] = centre[r] - ax[0][r] * L / 2;
    double c[8][3];
    boxCorners(o, ax, 0, L, -W / 2, W / 2, H, c);
    out->Visible = 0;
    if (plainlyOutside(f, c, rb, big)) return 0;

    bool whole = wellInside(f, c, rb);
    if (!whole) {
        int fl[ClipMax], all = OutLeft | OutRight | OutNear | OutFar, any = 0;
        double pts[ClipMax][3];
        for (int i = 0; i < 4; i++) {
            fl[i] = outFlags(f, c[i]);
            all &= fl[i];
            any |= fl[i];
            for (int r = 0; r < 3; r++) pts[i][r] = c[i][r];
        }
        // A bit left in all means that the four footprint corners lie beyond one and the same
        // boundary, which counts as out of view.
        if (all != 0 || verticallyOutside(f, c)) return 0;
        whole = any == 0;
        if (!whole) {
            int n = 4, inserted = 0;
            // Just the footprint is cut, one boundary after the other, each pass working on what
            // the last one left. The visible part keeps the box's full height.
            for (int flag : {OutLeft, OutRight, OutNear, OutFar})
                if (n > 0) n = clipAt(f, flag, pts, fl, n, &inserted);
            if (inserted == 0 || n == 0) return 0;
            // The clipped polygon may have slanted edges; its bounding rectangle in the box's own
            // axes becomes the visible part. If 1 m of a 4 m long box is cut off at the rear, x0 =
            // 1, x1 = 4, VisLength = 3 and the reference point lies 2.5 m from the rear.
            double x0 = HUGE_VAL, x1 = -HUGE_VAL, y0 = HUGE_VAL, y1 = -HUGE_VAL;
            for (int i = 0; i < n; i++) {
                const double d[3] = {pts[i][0] - o[0], pts[i][1] - o[1], pts[i][2] - o[2]};
                const double x = vec3::dot(d, ax[0]), y = vec3::dot(d, ax[1]);
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
            out->VisLength = x1 - x0;
            out->VisWidth = y1 - y0;
            boxCorners(o, ax, x0, x1, y0, y1, H, out->Corner_0);
            for (int r = 0; r < 3; r++)
                out->Ref_0[r] = o[r] + (x0 + x1) / 2 * ax[0][r] + (y0 + y1) / 2 * ax[1][r];
        }
    }
    if (whole) {
        out->VisLength = L;
        out->VisWidth = W;
        std::memcpy(out->Corner_0, c, sizeof c);
        for (int r = 0; r < 3; r++) out->Ref_0[r] = centre[r];
    }
    out->Visible = 1;
    return 1;
}

// The angle is seen from the object: 0 when the sensor is straight ahead of it, positive when it
// is on the object's left, near ±pi when it is behind. It is the argument of the cross-section
// maps, not the azimuth at which the sensor sees the object.
double radarSensor_IncidentAzimuth(const double sensorPos[3], const double p[3],
                                   const double ax[3][3])
{
    const double back[3] = {sensorPos[0] - p[0], sensorPos[1] - p[1], sensorPos[2] - p[2]};
    return std::atan2(vec3::dot(back, ax[1]), vec3::dot(back, ax[0]));
}

// ---- cross section of an extended object ----

double radarSensor_RCSdB(const tRadarRCSMap *m, double x)
{
    const double v = m->Map != nullptr ? LMEval(m->Map, x) : 1.0;
    // A value stored as 20 log10 is halved, so 20 becomes 10 dB; a linear 100 becomes 20 dB.
    // Linear map values must be above 0 for the logarithm.
    return m->Scale == RadarRCS_10log10   ? v
           : m->Scale == RadarRCS_20log10 ? v / 2
                                          : 10 * std::log10(v);
}

namespace {

// The same scales as radarSensor_RCSdB but as a linear value, because the samples of a cell are
// averaged as powers. A 20 log10 value of 20 gives 10, which agrees with the 10 dB above.
double rcsLinear(const tRadarRCSMap &m, double x)
{
    const double v = m.Map != nullptr ? LMEval(m.Map, x) : 1.0;
    return m.Scale == RadarRCS_10log10   ? std::pow(10.0, v / 10)
           : m.Scale == RadarRCS_20log10 ? std::pow(10.0, v / 20)
                                         : v;
}

// Sorts a few values in place (no memory taken).
void sortSmall(double *v, int n)
{
    for (int k = 1; k < n; k++) {
        const double x = v[k];
        int j = k;
        for (; j > 0 && v[j - 1] > x; j--) v[j] = v[j - 1];
        v[j] = x;
    }
}

// Sorts v in place, so the caller's cells are out of azimuth order afterwards. n must be at least
// 1.
double median(double *v, int n)
{
    sortSmall(v, n);
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

// Repeats the cell count of radarSensor_ExtendedRCS for the largest span it walks, pi. The two
// must change together, or the buffer sized from here cuts cells off.
int radarSensor_ExtendedRCSCells(double resAz, double accAz)
{
    // both counts grow with the span
    int n = int(M_PI / resAz + 1);
    const int s = int(M_PI / accAz + 1);
    if (s / n > 5) n = s / 5;
    return std::max(1, std::min(n, s));
}

double radarSensor_ExtendedRCS(const tRadarRCSMap *m, double incMin, double incMax, double resAz,
                               double accAz, double *buf, int nBuf)
{
    double span = incMax - incMin, dir = 1;
    if (span > M_PI) { // the span crosses the rear: walk it the other way round
        // incMin = -3 and incMax = 3 are 6 rad apart, but the object shows the 0.28 rad across its
        // rear; the walk starts at incMin and goes downwards through -pi.
        span = 2 * M_PI - span;
        dir = -1;
    }
    int n = int(span / resAz + 1);
    const int s = int(span / accAz + 1);
    // More than five samples per cell are spread over more cells: 10 cells with 100 samples become
    // 20 cells.
    if (s / n > 5) n = s / 5;
    // A cell without a sample would count as no echo at all: no more cells than samples.
    n = std::min({n, s, nBuf});
    // Both counts are at least 1 for a span from 0 up, so this is the case of a buffer without
    // cells.
    if (n < 1) return radarSensor_RCSdB(m, incMin);
    double az = incMin;
    for (int j = 0; j < n; j++) {
        // Samples that do not divide evenly go to the first cells: 11 samples in 3 cells make 4, 4
        // and 3. az runs on from cell to cell, so no sample is taken twice.
        const int cnt = s / n + (j < s % n ? 1 : 0);
        // The weighted mean of the cell's samples: the map already gives the whole object's
        // cross section at an aspect, so a finer sampling must not make the object brighter.
        double sum = 0, wsum = 0;
        for (int k = 1; k <= cnt; k++) {
            // A bell-shaped weight: three samples get 0.5, 1, 0.5 and a single one gets 1.
            // Dividing by cnt + 1 keeps the end weights above 0, so wsum cannot vanish.
            const double w = (1 - std::cos(2 * M_PI * k / (cnt + 1))) / 2;
            sum += rcsLinear(*m, az) * w;
            wsum += w;
            az += dir * accAz;
            // Keeps the azimuth within ±pi, the range of the incident azimuth, when the walk
            // passes the rear.
            if (az > M_PI) az -= 2 * M_PI;
            if (az < -M_PI) az += 2 * M_PI;
        }
        buf[j] = sum / wsum;
    }
    // From five cells on, four around the middle of the span decide, chosen by position before
    // they are sorted: with 9 cells these are 2 to 5. The ends of the span then have no influence.
    const double value = n < 5 ? median(buf, n) : median(buf + (n - 5) / 2, 4);
    return 10 * std::log10(value);
}

// ---- grouping ----

void radarSensor_Group(const tRadarGroupIn *in, int n, double resAz, double resDist,
                       double resSpeed, double sep, int *groupId, int *next)
{
    for (int i = 0; i < n; i++) groupId[i] = next[i] = -1;
    for (int i = 0; i < n; i++) {
        // The first free visible candidate in list order becomes the leader, so the order of the
        // input decides who leads.
        if (groupId[i] >= 0 || !in[i].Visible) continue;
        int last = i;
        for (int j = i + 1; j < n; j++) {
            if (groupId[j] >= 0 || !in[j].Visible) continue;
            // Candidates are compared with the leader and not with the last member, so a row of
            // objects does not grow into one long group. Facing edges must be close in azimuth,
            // and distance and radial speed must agree as well.
            const bool touch = std::fabs(in[i].AzMax - in[j].AzMin) < resAz * sep ||
                               std::fabs(in[i].AzMin - in[j].AzMax) < resAz * sep;
            if (!touch || !(std::fabs(in[i].Dist - in[j].Dist) < resDist * sep) ||
                !(std::fabs(in[i].Vrel - in[j].Vrel) < resSpeed * sep))
                continue;
            // The leader gets its id with its first member, so a candidate that finds none keeps
            // -1. Key must not be negative, since a negative id reads as ungrouped.
            groupId[i] = groupId[j] = in[i].Key;
            next[last] = j;
            last = j;
        }
    }
}

// A leader of 10 dBm² and one member of 0 dBm² give (10 + 1) / 2 = 5.5, or 7.4 dBm². Without
// members rcs0 comes back unchanged.
double radarSensor_GroupRCS(double rcs0, const double *members, int n)
{
    double sum = std::pow(10.0, rcs0 / 10);
    for (int k = 0; k < n; k++) sum += std::pow(10.0, members[k] / 10);
    return 10 * std::log10(sum) - 10 * std::log10(n + 1.0);
}

// ---- clutter and false targets ----

tLinMap *radarSensor_ClutterMapNew(const tRadarSettings *s, const tRadarGainMap *gain, double h)
{
    const double lambda = s->Wavelength;
    // A wavelength above 4 mm (radars below 75 GHz) would take the arc sine beyond 1.
    const double theta0 = std::asin(std::min(1.0, lambda / 0.004));
    // The table starts at 1 m, or for a range below 1 m at a tenth of it, so that it has at least
    // one point above 0.
    const double b0 = s->Range_max < 1 ? s->Range_max / 10 : 1.0;
    // Room for points every half metre: a range of 100 m gives 200 places for the 199 points from
    // 1 to 100 m.
    const int nMax = std::max(2, int((s->Range_max - 1) * 2) + 2);
    double *x = static_cast<double *>(std::malloc(nMax * sizeof(double)));
    float *y = static_cast<float *>(std::malloc(nMax * sizeof(float)));
    tLinMap *map = nullptr;
    if (x != nullptr && y != nullptr) {
        // transmit power from dBm to W, as in the radar equation
        const double pt = std::pow(10.0, (s->TransmitPower - 30) / 10);
        int n = 0;
        // The distance is formed anew from the point number and not by adding 0.5 repeatedly, so
        // rounding does not build up; n has already been raised when the step runs.
        for (double b = b0; b <= s->Range_max && n < nMax; b = b0 + 0.5 * n) {
            // Closer than the mounting height there is no ground at that slant distance; the ratio
            // is held at 1 and the angle is straight down.
            const double psi = std::asin(std::min(1.0, h / b)); // grazing angle
            // The reflectivity climbs from -52.5 dB at a grazing angle of 0 towards -17.5 dB for
            // steep ones.
            const double sigma0 =
                std::pow(10.0, (-35 * std::exp(-psi * 3.506557897319982 / theta0) - 17.5) / 10);
            // the ground patch lies below the sensor's axis, at the elevation -psi
            const double g =
                gain != nullptr && gain->Map != nullptr ? LM2DEval(gain->Map, 0, -psi) : 0.0;
            const double gl = std::pow(10.0, g / 10);
            const double fb = 4 * M_PI * b;
            x[n] = b;
            // The patch is as deep as the distance resolution and as wide as the azimuth
            // resolution times b. This b cancels one of the four powers of distance, which is why
            // the echo falls with the cube.
            y[n] = float(10 *
                         std::log10(lambda * lambda * s->ResolutionDistance * s->ResolutionAzimuth *
                                    pt * sigma0 * gl * gl / (fb * fb * fb)));
            n++;
        }
        if (n > 0) map = LMInit2(x, y, n, LM_FORM_BREAKPOINTS);
        // Fallback to a map of one point when no table came about. If this fails too, NULL goes
        // back and radarSensor_WorkNew gives up.
        if (map == nullptr) {
            x[0] = s->Range_max;
            y[0] = 0;
            map = LMInit2(x, y, 1, LM_FORM_BREAKPOINTS);
        }
    }
    std::free(x);
    std::free(y);
    return map;
}

double radarSensor_Interference(double noise, double clutter)
{
    // Decibels cannot be added directly: -100 and -100 dBW together make -97 dBW.
    return 10 * std::log10(std::pow(10.0, noise / 10) + std::pow(10.0, clutter / 10));
}

int radarSensor_CheckClutterClass(const tRadarSettings *s, const tRadarRCSMap maps[])
{
    if (s->FalsePosActive && s->ClutterObjMean > 0 && maps[RadarRCS_Pedestrian].Map == nullptr) {
        LogErrF(EC_Init, "RCS-Map \"%s\" missing!", RadarRCSNames[RadarRCS_Pedestrian]);
        return -1;
    }
    return 0;
}

int radarSensor_Poisson(unsigned *state, double lambda)
{
    // Uniform draws are multiplied until the product is below exp(-lambda). For lambda = 1 the
    // limit is 0.368, and factors 0.8, 0.6, 0.5 give 0.8, 0.48, 0.24, so k = 2. lambda must be
    // small enough for the exponential to stay above 0, or the loop has no end.
    const double L = std::exp(-lambda);
    double p = 1 - radarSensor_Uniform(state);
    int k = 0;
    while (p >= L) {
        p *= 1 - radarSensor_Uniform(state);
        k++;
    }
    return k;
}

int radarSensor_ClutterCount(const tRadarSettings *s)
{
    // The mean plus one is cut to a whole number before doubling: 2.5 gives 6 entries and 10 gives
    // 22. A Poisson count above that is cut off in radarSensor_ClutterObjects.
    return 2 * int(s->ClutterObjMean + 1);
}

int radarSensor_ClutterObjects(const tRadarClutterIn *in, unsigned *state, tRadarEntry *e, int nMax,
                               int *idMap)
{
    const tRadarSettings &s = *in->Set;
    const int n = std::min(radarSensor_Poisson(state, s.ClutterObjMean), nMax);
    // Clutter lives for one run. The old entries return their slots before c.Slot is reset to -1
    // below; the other way round the slots would stay marked as used.
    for (int k = 0; k < nMax; k++) radarSensor_Release(&e[k], idMap);
    auto uniform = [state](double a, double b) { return a + (b - a) * radarSensor_Uniform(state); };
    for (int k = 0; k < n; k++) {
        tRadarEntry &c = e[k];
        tRadarObj &o = c.Obj;
        o = tRadarObj{};
        c.Slot = -1;
        c.Active = 1;
        c.Member = 0;
        // Shared by the clutter objects of a run; -1 is not free for this, as it marks an empty
        // output slot.
        o.ObjId = -2;
        const double inc = radarSensor_Uniform(state) * 6.28318512 - 3.14159256;
        const double d = uniform(s.Range_min, s.Range_max);
        o.DistX = d;
        o.DistY = std::tan(radarSensor_Uniform(state) * s.FoV[0] - s.FoV[0] / 2) * d;
        o.DistZ = uniform(0, 0.3);
        o.Dist = std::sqrt(o.DistX * o.DistX + o.DistY * o.DistY + o.DistZ * o.DistZ);
        o.VrelX = uniform(0, 30);
        o.VrelY = uniform(0, 30);
        o.Vrel = std::hypot(o.VrelX, o.VrelY);
        o.ArelX = 0;
        o.Length = uniform(0.1, 1.5);
        o.Width = uniform(0.1, 1.5);
        o.LengthClass = radarSensor_LengthClass(o.Length);
        o.WidthClass = radarSensor_WidthClass(o.Width);
        const double az = std::atan2(o.DistY, o.DistX);
        o.Elevation = std::atan2(o.DistZ, std::hypot(o.DistX, o.DistY));
        const double g = in->Gain != nullptr ? LM2DEval(in->Gain, az, o.Elevation) : 0.0;
        // The attenuation is per kilometre and the distance in metres: at 1 dB/km an object 100 m
        // away loses 0.2 dB. The sign is negative because the radar equation adds the loss.
        const double loss = -in->Atten * o.Dist * 0.002;
        o.RCS = radarSensor_RCSdB(in->Map, inc) - 10;
        o.SignalStrength = radarSensor_RadarEquation(in->TransmitPower, s.Wavelength, g, o.RCS,
                                                     s.SystemLosses, o.Dist, loss);
        o.SNR = o.SignalStrength - s.NoisePower;
        o.ProbDetect = radarSensor_ProbDetect(s.ErfcinvPFA, o.SNR);
        o.DynProp = 3;
        // An existence of 1 together with the state New lets radarSensor_ListSlots list the object
        // and give it a slot in the same run; detection is computed but does not decide. ProbObst
        // 0 keeps it from becoming the relevant target.
        o.ProbExist = 1;
        o.ProbObst = 0;
        o.MeasStat = RadarMeas_New;
        o.GroupId = -1;
        o.LeftInGroup = -1;
        o.RelCourseAngle = 0;
    }
    return n;
}

// ---- mirror false targets ----

bool radarSensor_PointInPath(const double p[3], double l1, double l2, const double vel0[3],
                             const double acc0[3], const double rot[3][3])
{
    // A curve either way bends the corridor: the circle below serves both turns (R and d change
    // sign together), so the lateral acceleration's size decides, not its sign.
    if (!(std::fabs(acc0[1]) >= 0.01)) return -l2 < p[1] && p[1] < l1;
    const double sp = std::hypot(vel0[0], vel0[1]);
    const double n0[3] = {sp > 0 ? -vel0[1] / sp : 0, sp > 0 ? vel0[0] / sp : 0, 0};
    // The component of the acceleration along the left normal of the velocity: positive in a left
    // turn, negative in a right one.
    const double aLat = acc0[0] * n0[0] + acc0[1] * n0[1];
    // The radius carries the sign of the turn: 20 m/s with 2 m/s² gives 200 m. The tiny term,
    // added with the sign of aLat, keeps the divisor away from 0.
    const double R = sp * sp < 1 ? 1e10 : sp * sp / (aLat + (aLat < 0 ? -1e-7 : 1e-7));
    double c[3]; // the circle's centre in the sensor frame
    for (int i = 0; i < 3; i++)
        c[i] = rot[0][i] * R * n0[0] + rot[1][i] * R * n0[1] + rot[2][i] * R * n0[2];
    double d = std::hypot(p[0] - c[0], p[1] - c[1]);
    if (aLat < 0) d = -d;
    // R - d is the offset to the left of the path in either turn: the left limit bounds it above
    const double e = R - d;
    // In a left turn of R = 200 a point 201 m from the centre has e = -1, one metre right of the
    // path. The curved corridor is half a metre wider on each side than the straight one.
    return -l2 - 0.5 <= e && e <= l1 + 0.5;
}

void radarSensor_MirrorPoint(const double s[3], const double o[3], double dS, double dO,
                             double m[3])
{
    // By similar triangles: a sensor 2 m and an object 6 m from the limit give q = 1/3 and r =
    // 0.25, a quarter of the way to the object. dO must not be 0, which radarSensor_MirrorTargets
    // rules out first.
    const double q = dS / dO, r = q / (q + 1);
    for (int k = 0; k < 3; k++) m[k] = s[k] + r * (o[k] - s[k]);
}

double radarSensor_ReflectionProb(double d, double h, double v)
{
    // For an unhidden object 0.98 close by, 0.7 at 80 m and towards 0.4 far away.
    return (1 - std::fabs(h * v)) * (0.7 - 0.6 * std::atan((d - 80) * 0.1) / M_PI);
}

namespace {

// Is the path from q to the reflection point b blocked by a candidate other than self: one
// not beyond b, on b's side of q, whose distance from the line, in whole metres, is below its
// width or length.
bool pathBlocked(const tRadarMirrorCand *cand, int n, int self, const double q[3],
                 const double b[3])
{
    const double bq[2] = {b[0] - q[0], b[1] - q[1]};
    const double lenB = std::sqrt(bq[0] * bq[0] + bq[1] * bq[1] + (b[2] - q[2]) * (b[2] - q[2]));
    const double lenH = std::hypot(bq[0], bq[1]);
    for (int k = 0; k < n; k++) {
        if (k == self) continue;
        const double *c = cand[k].Ref_0;
        const double cq[3] = {c[0] - q[0], c[1] - q[1], c[2] - q[2]};
        if (std::sqrt(vec3::dot(cq, cq)) > lenB) continue;
        if (cq[0] * bq[0] + cq[1] * bq[1] + cq[2] * (b[2] - q[2]) < 0) continue;
        // Cross product over length is the horizontal distance from the line. At 2.9 m it counts
        // as 2, so a candidate 2.5 m long blocks the path. A path without horizontal length counts
        // as distance 0.
        const double off = lenH > 0 ? std::fabs(cq[0] * bq[1] - cq[1] * bq[0]) / lenH : 0.0;
        const double whole = std::trunc(off);
        const tRadarObj &o = cand[k].E->Obj;
        if (whole < o.Width || whole < o.Length) return true;
    }
    return false;
}

// The image of candidate c in the limit dO away along the normal nObj (Fr0) at the object.
void makeGhost(const tRadarMirrorIn &in, const tRadarMirrorCand &c, double dO, const double nObj[2],
               tRadarEntry &g)
{
    const tRadarSettings &s = *in.Set;
    const int slot = g.Slot;
    const bool had = slot >= 0;
    g.Obj = c.E->Obj;
    g.Slot = slot;
    g.Member = 0;
    // An image without an output slot has to be New, whatever the state of its object, because
    // radarSensor_ListSlots hands slots to that state. One that holds a slot follows its object's
    // state.
    if (!had) g.Obj.MeasStat = RadarMeas_New;
    tRadarObj &o = g.Obj;
    const double n0[3] = {nObj[0], nObj[1], 0};
    double nS[3];
    for (int i = 0; i < 3; i++)
        nS[i] = in.Rot_0[0][i] * n0[0] + in.Rot_0[1][i] * n0[1] + in.Rot_0[2][i] * n0[2];
    // The image lies as far behind the limit as the object stands before it: 3 m to the limit
    // moves it 6 m along the normal, which was turned into the sensor frame above.
    o.DistX += 2 * dO * nS[0];
    o.DistY += 2 * dO * nS[1];
    o.DistZ += 2 * dO * nS[2];
    o.Dist = std::sqrt(o.DistX * o.DistX + o.DistY * o.DistY + o.DistZ * o.DistZ);
    o.Elevation = std::atan2(o.DistZ, std::hypot(o.DistX, o.DistY));
    // The negated id ties the image to its object; radarSensor_MirrorTargets compares it in the
    // next run to tell whether the slot still shows the same one.
    o.ObjId = -c.E->Obj.ObjId;
    o.Length *= 0.7;
    o.Width *= 0.7;
    // The factor acts on the dB value, so 10 dBm² becomes 4. Signal strength and SNR are then
    // worked out again for the longer distance, with the gain and loss of the real object.
    o.RCS *= 0.4;
    o.SignalStrength = radarSensor_RadarEquation(in.TransmitPower, s.Wavelength, c.Gain, o.RCS,
                                                 s.SystemLosses, o.Dist, c.Loss);
    o.SNR = o.SignalStrength - s.NoisePower;
    o.GroupId = -1;
    o.LeftInGroup = -1;
    o.LengthClass = radarSensor_LengthClass(o.Length);
    o.WidthClass = radarSensor_WidthClass(o.Width);
}

} // namespace

int radarSensor_RoadLimits(void *ctx, const double p[3], const double dir[2], tRadarLimits *out)
{
    if (ctx == nullptr) return -1;
    const tRoadGeoEvalIn q = {p[0], p[1], p[2], dir[0], dir[1]};
    tRoadLimEvalRes r;
    if (RoadLimEval(static_cast<tRoadEval *>(ctx), &q, &r) != 0) return -1;
    // the lateral vector points left of the reference line; left of the direction it is when
    // the direction follows the line
    const double len = std::hypot(r.lat[0], r.lat[1]);
    if (!(len > 0)) return -1;
    // Where the direction runs against the reference line, its left is the line's right, so both
    // normals turn round.
    const double sign = r.tang[0] * dir[0] + r.tang[1] * dir[1] > 0 ? 1.0 : -1.0;
    out->d[RadarLim_Left] = r.dLeft;
    out->d[RadarLim_Right] = r.dRight;
    for (int k = 0; k < 2; k++) {
        out->n[RadarLim_Left][k] = sign * r.lat[k] / len;
        out->n[RadarLim_Right][k] = -sign * r.lat[k] / len;
    }
    return 0;
}

int radarSensor_MirrorTargets(const tRadarMirrorIn *in, unsigned *state,
                              const tRadarMirrorCand *cand, int n, tRadarEntry *ghost, int nSlots,
                              int *idMap, tRadarEntry **out)
{
    const double ax[2] = {in->Rot_0[0][0], in->Rot_0[1][0]};
    tRadarLimits atS;
    if (in->Limits(in->Ctx, in->Ground_0, ax, &atS) != 0) return 0;
    // The 25 m for a missing limit serves the corridor test alone. The image itself uses atS.d,
    // where 0 still means that there is no limit to mirror in.
    const double lS[2] = {atS.d[0] > 0 ? atS.d[0] : 25, atS.d[1] > 0 ? atS.d[1] : 25};
    int made = 0, nextSlot = 0;
    for (int k = 0; k < n; k++) {
        const tRadarMirrorCand &c = cand[k];
        // nextSlot is the first pair not dealt with yet. With candidates in slots 1 and 3 of 5,
        // pair 0 is released, 1 handled, 2 released, 3 handled, and the loop at the end releases
        // 4. A slot out of rising order is skipped.
        if (c.Slot < nextSlot || c.Slot >= nSlots) continue;
        // the pairs of candidate slots without a candidate this run lose their images
        for (; nextSlot < c.Slot; nextSlot++)
            for (int side = 0; side < 2; side++)
                radarSensor_Release(&ghost[2 * nextSlot + side], idMap);
        nextSlot = c.Slot + 1;
        tRadarEntry *pair = &ghost[2 * c.Slot];
        const tRadarObj &obj = c.E->Obj;
        bool keep[2] = {false, false};
        tRadarLimits atO;
        const double oAx[2] = {c.Ax_0[0], c.Ax_0[1]};
        // The order of the terms matters: the road is asked last, after the cheap tests, and atO
        // is filled just when it answers, which is why the loop below reads it under this
        // condition.
        const bool candidate =
            !c.Road && c.Visible && (c.RCSClass == RadarRCS_Car || c.RCSClass == RadarRCS_Truck) &&
            obj.Dist <= 100 && obj.Dist >= 8 &&
            radarSensor_PointInPath(c.Ref_S, lS[0], lS[1], in->Vel_0, in->Acc_0, in->Rot_0) &&
            in->Limits(in->Ctx, c.Ref_0, oAx, &atO) == 0 && atO.d[0] <= 25 && atO.d[1] <= 25;
        for (int side = 0; candidate && side < 2; side++) {
            const double dO = atO.d[side], dS = atS.d[side];
            // A distance of 0 means no limit on that side and would also divide by 0 in the mirror
            // point.
            if (dO == 0 || dS == 0 || (dO - dS > 3 && obj.Dist < 20)) continue;
            // An object 20 m away with its limit at 5 m scores about 0.8 · 0.8 = 0.64 and gets an
            // image. At 50 m with the limit at 10 m the score is about 0.3, enough for a truck but
            // not for a car.
            const double plaus =
                radarSensor_Normal(state, (25 - dO) / 25 * ((100 - obj.Dist) / 100), 0.05);
            if (plaus < (c.RCSClass == RadarRCS_Truck ? 0.2 : 0.5)) continue;
            double m[3];
            radarSensor_MirrorPoint(in->Ground_0, c.Ref_0, dS, dO, m);
            const double los[2] = {c.Ref_0[0] - in->Ground_0[0], c.Ref_0[1] - in->Ground_0[1]};
            tRadarLimits atM;
            // The road is asked again at the mirror point, along the line of sight, because the
            // limit may run differently there than beside the sensor or the object.
            if (in->Limits(in->Ctx, m, los, &atM) != 0 || atM.d[side] == 0) continue;
            const double b[3] = {m[0] + atM.d[side] * atM.n[side][0],
                                 m[1] + atM.d[side] * atM.n[side][1], m[2]};
            // Both legs must be free: from the sensor to the reflection point and from the object
            // to it.
            if (pathBlocked(cand, n, k, in->Pos_0, b) || pathBlocked(cand, n, k, c.Ref_0, b))
                continue;
            // the image of another object in this slot starts anew
            if (pair[side].Obj.ObjId != -obj.ObjId) radarSensor_Release(&pair[side], idMap);
            makeGhost(*in, c, dO, atO.n[side], pair[side]);
            keep[side] = true;
            out[made++] = &pair[side];
        }
        for (int side = 0; side < 2; side++)
            if (!keep[side]) radarSensor_Release(&pair[side], idMap);
    }
    for (; nextSlot < nSlots; nextSlot++)
        for (int side = 0; side < 2; side++)
            radarSensor_Release(&ghost[2 * nextSlot + side], idMap);
    return made;
}

// ---- length, width and obstacle probability ----

double radarSensor_Normal01(unsigned *state)
{
    double u1 = 0, s = 0;
    do {
        u1 = 2 * radarSensor_Uniform(state) - 1;
        const double u2 = 2 * radarSensor_Uniform(state) - 1;
        s = u1 * u1 + u2 * u2;
    } while (!(s > 0 && s < 1));
    const double z = u1 * std::sqrt(-2 * std::log(s) / s) / 3;
    // Unlike a share, the result may lie anywhere from -0.5 to 1.5; a caller that needs 0..1 has
    // to draw again.
    return std::fabs(z) > 1 ? 0.5 : 0.5 + z;
}

int radarSensor_SizeEstimate(const tRadarSettings *s, const tRadarSizeIn *in, unsigned *state,
                             tRadarMovAvg *fLen, tRadarMovAvg *fWid, int objId, double *length,
                             double *width)
{
    double len = in->VisLength, wid = in->VisWidth;
    if (in->Merged) {
        len = in->Ext[1] - in->Ext[0];
        wid = in->Ext[3] - in->Ext[2];
        // mostly crossing traffic: its length lies across the line of sight
        if (std::fabs(in->VrelX) + 3 < std::fabs(in->VrelY)) std::swap(len, wid);
    }
    // The width of a resolution cell grows with distance: 0.02 rad at 50 m covers 1 m.
    const double d = in->Dist, azCell = s->ResolutionAzimuth * d, dR = s->ResolutionDistance;
    const double inc = std::fabs(in->IncAzimuth);
    const bool endOn = inc < M_PI / 4 || inc > 3 * M_PI / 4; // seen from front or back
    const double cell = endOn ? std::min(len, dR) * std::min(wid, azCell)
                              : std::min(wid, dR) * std::min(len, azCell);
    // An object of 4 by 2 m with cells of 1 by 1 m has 8 cells. An extent of 0 makes the cell 0
    // and gives no cells instead of a division by 0.
    const int nCells = cell > 0 ? int(len * wid / cell) : 0;
    const double p = radarSensor_ReflectionProb(d, in->HOccl, in->VOccl);
    int nr = 0;
    // Up to 50 cells each get a draw of their own; beyond that the expected number is taken, which
    // bounds the time a large object costs.
    if (nCells <= 50)
        for (int k = 0; k < nCells; k++) nr += radarSensor_Uniform(state) <= p;
    else
        nr = int(nCells * p);
    // At least one reflection is assumed for the estimates, while nr keeps the true number for the
    // decisions below and the return value.
    const int n = std::max(nr, 1);
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (int k = 0; k < n; k++) {
        double v = 0;
        // Each value is the place of a reflection across the object, as a share of its extent;
        // those off the object are drawn again.
        do v = radarSensor_Normal01(state);
        while (v < 0 || v > 1.05);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    // The extent across the line of sight is seen from the outermost reflections: many bring the
    // spread near the full size, a single one gives 0.
    const double spread = hi - lo;
    double lEst = 0, wEst = 0;
    if (endOn) {
        const double k = std::max(1.0, wid / azCell);
        // Seen end on, the reflections are shared among the azimuth cells across the width, and
        // what falls to one of them counts rows in depth. 8 reflections over 2 cells give m = 5
        // and a length of at least 4 dR.
        int m = int(n / k + 1);
        if (radarSensor_Uniform(state) < 0.5 && n > m) m++;
        const int j = m > 0 ? m - 1 : 0;
        lEst = std::max(std::fabs(radarSensor_Normal(state, j * dR, 2 * dR)), j * dR);
        wEst = spread * wid;
    } else {
        // Seen from the side, the roles change: the width comes from the reflections per azimuth
        // cell along the length. Without a whole cell they count together, which also avoids
        // dividing by 0.
        const int q = int(len / azCell);
        const int c = q > 0 ? n / q : n;
        wEst = std::max(std::fabs(radarSensor_Normal(state, c * dR, 2 * dR)), c * dR);
        lEst = spread * len;
    }
    double L = in->PrevLength, W = in->PrevWidth;
    if (in->MeasStat == RadarMeas_New) {
        if (nr < 2) lEst = wEst = 0;
        L = radarSensor_Normal(state, lEst, s->AccuracyDistance);
        W = radarSensor_Normal(state, wEst, s->AccuracyDistance);
    } else if (nr > 1) {
        // a new estimate far from the last one moves it by 30 % of the way only
        auto follow = [](double prev, double est) {
            // From 4 m an estimate of 6 m differs by more than 1.2 m and moves the size to 4.6 m;
            // an estimate of 5 m is taken as it is.
            return std::fabs(est - prev) > 0.3 * std::fabs(prev) ? prev + 0.3 * (est - prev) : est;
        };
        L = radarSensor_Normal(state, follow(L, lEst), s->AccuracyDistance);
        W = radarSensor_Normal(state, follow(W, wEst), s->AccuracyDistance);
    }
    // The added noise can turn a small size negative.
    L = std::fabs(L);
    W = std::fabs(W);
    if (in->MeasStat == RadarMeas_New) {
        *length = radarSensor_MovAvg(fLen, objId, L);
        *width = radarSensor_MovAvg(fWid, objId, W);
    } else if ((in->PrevLengthClass == 2 || in->PrevLengthClass == 3) && in->PrevLengthClass > n) {
        // a short object with few reflections keeps its size; the averages go on
        radarSensor_MovAvg(fLen, objId, L);
        radarSensor_MovAvg(fWid, objId, W);
        *length = in->PrevLength;
        *width = in->PrevWidth;
    } else {
        *width = radarSensor_MovAvg(fWid, objId, W);
        // From class 4 on a new length needs more reflections than the class plus one: class 5
        // takes it with 7, while with 6 the last length goes into the average again.
        const bool takeNew = in->PrevLengthClass + 1 < n || in->PrevLengthClass < 4;
        *length = radarSensor_MovAvg(fLen, objId, takeNew ? L : in->PrevLength);
    }
    return nr;
}

void radarSensor_AdaptFootprint(double cx[4], double cy[4], double cz[4], double psi,
                                double relCourse, double inc, double length, double width,
                                double visL, double visW, double ref[3])
{
    // A course close to the heading replaces it, and a course of exactly 0 sets the heading to 0
    // whatever psi was.
    if (std::fabs(psi - relCourse) < 1) psi = relCourse;
    if (relCourse == 0) psi = 0;
    // the corner nearest the sensor and its neighbour: 0 rear right, 1 rear left, 2 front
    // left, 3 front right
    int m = 0, o = 3;
    const bool mid = inc >= M_PI / 2 || (inc < 0 && inc > -M_PI / 2);
    if (inc >= 0 && inc < M_PI / 2)
        m = 2, o = 1;
    else if (inc >= M_PI / 2 && inc <= M_PI)
        m = 1, o = 2;
    else if (inc < 0 && inc > -M_PI / 2)
        m = 3, o = 0;
    // The sign changes every 45 degrees and tells whether the sensor looks more at an end or at a
    // side. At inc = 0.3 it faces the front, so the kept corner 2 moves along the width towards 3;
    // at 1.2 it faces the side and moves along the length towards 1.
    const bool s4 = std::sin(4 * inc) > 0;
    // A visible extent of 0 gives the ratio 1, so nothing is moved.
    const double rL = visL > 0 ? length / visL : 1, rW = visW > 0 ? width / visW : 1;
    double r = 1;
    if (!mid) {
        r = s4 ? rW : rL;
        if (s4) o = m + 1;
    } else {
        r = s4 ? rL : rW;
        if (!s4) o = m - 1;
    }
    // Seen nearly square on, the shift approaches (1 - r) / 2, which centres the smaller rectangle
    // on the visible edge. It fades to 0 at 45 degrees, where the neighbour changes, so the
    // footprint does not jump there.
    const double v = r < 1 ? std::fabs(std::cos(2 * inc)) / 2 * (1 - r) : 0.0;
    const double px = cx[m] + v * (cx[o] - cx[m]), py = cy[m] + v * (cy[o] - cy[m]);
    const double pz = cz[m] + v * (cz[o] - cz[m]);
    const double zOpp = cz[(m + 2) % 4];
    // the rectangle from the kept corner: corner i at (l_i L, (w_i + 1/2) W) from the rear right
    static const double lf[4] = {0, 0, 1, 1}, wf[4] = {0, 1, 1, 0};
    const double ux = std::cos(psi), uy = std::sin(psi), vx = -uy, vy = ux;
    // Steps back from the kept corner to the rear right one, from which the four are laid out. px
    // and py had to be taken before, as the loop overwrites the old corners.
    const double ox = px - lf[m] * length * ux - wf[m] * width * vx;
    const double oy = py - lf[m] * length * uy - wf[m] * width * vy;
    for (int i = 0; i < 4; i++) {
        cx[i] = ox + lf[i] * length * ux + wf[i] * width * vx;
        cy[i] = oy + lf[i] * length * uy + wf[i] * width * vy;
    }
    cz[m] = pz;
    ref[0] = ox + length / 2 * ux + width / 2 * vx;
    ref[1] = oy + length / 2 * uy + width / 2 * vy;
    ref[2] = (pz + zOpp) / 2;
}

double radarSensor_ProbObst(const double cx[4], const double cy[4], double left, double right,
                            const double vel0[3], const double acc0[3], const double rot[3][3])
{
    const double sp = std::hypot(vel0[0], vel0[1]);
    double R = 0, aLat = 0, c[3] = {0, 0, 0};
    // Below 1 m/s R stays 0, which marks a straight path for the loop over the corners.
    if (sp >= 1) {
        const double n0[3] = {-vel0[1] / sp, vel0[0] / sp, 0};
        aLat = acc0[0] * n0[0] + acc0[1] * n0[1];
        R = sp * sp / (aLat + (aLat < 0 ? -1e-7 : 1e-7));
        for (int i = 0; i < 3; i++)
            c[i] = rot[0][i] * R * n0[0] + rot[1][i] * R * n0[1] + rot[2][i] * R * n0[2];
    }
    // offsets to the left of the path: y when straight, R less the signed distance from the
    // circle's centre when curved (the same in a left and a right turn)
    const double upper = left + 0.3, lower = right - 0.3;
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (int k = 0; k < 4; k++) {
        double v = cy[k];
        if (R != 0) {
            const double dc = std::hypot(cx[k] - c[0], cy[k] - c[1]);
            v = R - (aLat < 0 ? -dc : dc);
        }
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    // With the upper bound at 1.3 m, an object from 1.8 to 3.5 m is 0.5 m outside and gets 0.5.
    // Touching the corridor with part of its width is enough for 1.
    if (lo > upper || hi < lower)
        return std::max(0.0, 1 - std::min(std::fabs(upper - lo), std::fabs(lower - hi)));
    return 1;
}

// ---- working memory ----

int radarSensor_WorkNew(tRadarWork *w, const tRadarSettings *s, const tRadarGainMap *gain, double h,
                        int nCand)
{
    *w = tRadarWork{};
    // At least one element, since an allocation of 0 bytes may return NULL and would then look
    // like a lack of memory.
    const int n = std::max(nCand, 1);
    w->nRCSCells = radarSensor_ExtendedRCSCells(s->ResolutionAzimuth, s->AccuracyAzimuth);
    w->RCSCells = static_cast<double *>(std::calloc(w->nRCSCells, sizeof(double)));
    w->GroupIn = static_cast<tRadarGroupIn *>(std::calloc(n, sizeof(tRadarGroupIn)));
    w->GroupId = static_cast<int *>(std::calloc(n, sizeof(int)));
    w->GroupNext = static_cast<int *>(std::calloc(n, sizeof(int)));
    w->GroupRCS = static_cast<double *>(std::calloc(n, sizeof(double)));
    w->nCand = n;
    w->Clutter = radarSensor_ClutterMapNew(s, gain, h);
    w->nClutterMax = s->FalsePosActive ? radarSensor_ClutterCount(s) : 0;
    w->ClutterObj =
        static_cast<tRadarEntry *>(std::calloc(std::max(w->nClutterMax, 1), sizeof(tRadarEntry)));
    // Zeroed memory would read as holding slot 0, and the first release would free that slot under
    // another object.
    for (int k = 0; w->ClutterObj && k < w->nClutterMax; k++) w->ClutterObj[k].Slot = -1;
    w->Mirror = static_cast<tRadarMirrorCand *>(std::calloc(n, sizeof(tRadarMirrorCand)));
    w->nGhostSlots = s->FalsePosActive ? n : 0;
    // Allocated even without false targets so that the check below can treat a NULL as failure;
    // nGhostSlots is what says whether the mirror slots are in use.
    w->Ghost = static_cast<tRadarEntry *>(std::calloc(2 * n, sizeof(tRadarEntry)));
    for (int k = 0; w->Ghost && k < 2 * n; k++) w->Ghost[k].Slot = -1;
    if (!w->RCSCells || !w->GroupIn || !w->GroupId || !w->GroupNext || !w->GroupRCS ||
        !w->Clutter || !w->ClutterObj || !w->Mirror || !w->Ghost) {
        radarSensor_WorkFree(w);
        return -1;
    }
    return 0;
}

// Also frees the road evaluation made by radarSensor_WorkRoad. Afterwards the struct is zeroed and
// holds no stale pointers; the struct itself stays the caller's.
void radarSensor_WorkFree(tRadarWork *w)
{
    std::free(w->RCSCells);
    std::free(w->GroupIn);
    std::free(w->GroupId);
    std::free(w->GroupNext);
    std::free(w->GroupRCS);
    LMDelete(w->Clutter);
    std::free(w->ClutterObj);
    std::free(w->Mirror);
    std::free(w->Ghost);
    RoadDeleteRoadEval(w->LimEval);
    *w = tRadarWork{};
}

int radarSensor_WorkRoad(tRadarWork *w, const tRadarSettings *s, tRoadInst *road, const char *name)
{
    // Call after radarSensor_WorkNew, which clears the struct and would lose the evaluation.
    // Without one LimEval stays NULL, and radarSensor_RoadLimits then answers -1, so no images are
    // made.
    if (!s->FalsePosActive || road == nullptr) return 0;
    w->LimEval = RoadNewRoadEval(road, 0, ROAD_EVAL_LATERAL | ROAD_EVAL_TANGENT, name);
    return w->LimEval != nullptr ? 0 : -1;
}

int radarSensor_WorkExtra(const tRadarWork *w)
{
    // A clutter mean of 10 and 50 candidates with false targets on make 22 + 100 = 122 entries,
    // which a run's list must hold on top of the candidates.
    return w->nClutterMax + 2 * w->nGhostSlots;
}
