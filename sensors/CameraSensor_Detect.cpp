// Camera object detection: the tracking slots of one instance, the candidates in range and in
// front, the decision from the pixels each won (visible share weakened by rain and fog against a
// distance-dependent threshold, hysteresis, distance noise), the nearest-first output entries.
// The calculation runs on the instance's worker or inline; nothing here allocates per cycle.
#include "sensors/CameraSensor_Internal.h"

#include "core/num/MathUtils.h"
#include "core/num/ObjectId.h"
#include "sensors/Surrounding.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Kind codes of the road's sensor objects the camera tells apart.
enum { KindCode_TrfSign = 11, KindCode_TrfLight = 12, KindCode_Geometry = 60 };
// Hysteresis: a detection raises the counter to at most HitsMax, a miss counts down from at
// most MissFrom.
constexpr int HitsMax = 7, MissFrom = 8, HitsStart = 2;

bool isRoad(const tSurroundingObj &o)
{
    return o.ObjKind == ObjIdType_RoadObj;
}

bool roadKindSeen(const tSurroundingObj &o)
{
    return o.Type == KindCode_TrfSign || o.Type == KindCode_TrfLight || o.Type == KindCode_Geometry;
}

// The range test relies on the order of the object kinds in their enumeration, so every kind
// placed between Vehicle and Traffic also counts as a road user.
bool isRoadUser(const tSurroundingObj &o)
{
    return o.ObjKind >= ObjIdType_Vehicle && o.ObjKind <= ObjIdType_Traffic;
}

// Identifies the object held by a record, so that a reused record is noticed. The 1 added keeps
// creation number 0 apart from 0, which stands for an empty record or an unlinked slot.
int serialOf(const tSurroundingObj &o)
{
    return o.ObjId >= 0 ? o.CreationNo + 1 : 0;
}

// Record k of the set: the traffic records first, then the road objects.
const tSurroundingObj *itemOf(const tSurrounding *set, int k)
{
    // With a traffic capacity of 10, k = 3 is traffic record 3 and k = 12 is road-object record 2.
    // A segment without storage gives NULL.
    const int nT = set->Capacity[SurSeg_Traffic];
    if (k < nT) return set->Seg[SurSeg_Traffic] ? &set->Seg[SurSeg_Traffic][k] : nullptr;
    return set->Seg[SurSeg_RoadObj] ? &set->Seg[SurSeg_RoadObj][k - nT] : nullptr;
}

// Counts road objects of every kind, also those the camera ignores. The update loop compares its
// own count with this one to stop early.
int objectsIn(const tSurrounding *set)
{
    return set->InUse[SurSeg_Traffic] + set->InUse[SurSeg_RoadObj];
}

// Unlinks the slot and forgets its tracking. OutIdx and Noise stay untouched, because
// cameraSensor_ClearSlot still needs them to give the output entry back.
void resetSlot(tCameraObjSlot &s)
{
    s.R.RenderIdx = -1;
    s.SObj = nullptr;
    s.Serial = 0;
    s.R.nPixels = 0;
    s.Reported = s.Hits = 0;
    s.State = CameraSlot_None;
    std::memset(s.MBR, 0, sizeof s.MBR);
}

// The box of the linked record as the renderer takes it. A road user's reference point lies on
// the ground at its rear: the box rises from it.
void fillBox(const tSurroundingObj &o, tCameraRenderItem &r)
{
    if (isRoad(o)) {
        const tSurRoadObjItem &b = o.RoadObj;
        r.RoadObj = 1;
        r.L = b.Ext[0], r.W = b.Ext[1], r.H = b.Ext[2];
        for (int k = 0; k < 3; k++) {
            r.Ref[k] = b.Centre[k];
            // The box axes become the columns of the row-major matrix, so Rot[0], Rot[3] and
            // Rot[6] form the x axis. The in-view test reads them that way.
            r.Rot[3 * k + 0] = b.xAxis[k];
            r.Rot[3 * k + 1] = b.yAxis[k];
            r.Rot[3 * k + 2] = b.zAxis[k];
        }
        return;
    }
    const tSurTrafficItem &t = o.Traffic;
    r.RoadObj = 0;
    r.L = t.Length, r.W = t.Width, r.H = t.Height;
    std::memcpy(r.Rot, t.Rot, sizeof r.Rot);
    // a road user's reference point already sits at its mid height, where the box is centred
    std::memcpy(r.Ref, t.t_0, sizeof r.Ref);
}

const double *refPos(const tSurroundingObj &o)
{
    return isRoad(o) ? o.RoadObj.Centre : o.Traffic.t_0;
}

// A standard normal sample by the polar method, scaled to sigma/3 and cut at +-sigma.
double distNoise(unsigned *rand, double sigma)
{
    double u, v, s;
    do {
        u = 2.0 * rand_r(rand) / 2147483647.0 - 1;
        v = 2.0 * rand_r(rand) / 2147483647.0 - 1;
        // Points outside the unit circle are drawn again, and so is s = 0, for which the logarithm
        // and the division below are undefined.
        s = u * u + v * v;
    } while (!(s > 0 && s < 1));
    // For u = v = 0.5, s is 0.5 and the normal sample about 0.83; with sigma = 0.3 m the error
    // becomes about 0.083 m.
    double e = u * std::sqrt(-2 * std::log(s) / s) * sigma / 3;
    // A sample beyond the limit becomes 0, not the limit itself. As sigma is three standard
    // deviations here, this is rare.
    if (e > sigma || e < -sigma) e = 0;
    return e;
}

// The share of the image the weather leaves: rain up to RainRateMax takes it all, fog below
// VisRangeMax takes its part; negative readings count as 0.
double weatherFactor(const tCameraSettings &set, const tCameraStepIn &in)
{
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires. With a maximum of 50 mm/h, rain of 10 leaves 0.8; with a VisRangeMax of 200 m, a
    // visibility of 100 leaves 0.5; together 0.4.
    const double rain = std::clamp(in.RainRate, 0.0, std::max(set.RainRateMax, 0.0));
    const double fog = std::clamp(in.VisRangeInFog, 0.0, std::max(set.VisRangeMax, 0.0));
    const double wRain = set.RainRateMax > 0 ? 1 - rain / set.RainRateMax : 0.0;
    const double wFog = set.VisRangeMax > 0 ? fog / set.VisRangeMax : (in.VisRangeInFog > 0);
    return wRain * wFog;
}

// Takes one successful detection into the slot: raises the hysteresis counter, projects the
// extreme pixels back to points, disturbs the distance and lays the bounding rectangle at it.
void detected(const tCameraSettings &set, const tCameraRenderCtx *ctx, unsigned *rand,
              double H, tCameraObjSlot &s)
{
    s.Hits = s.Hits < -1 ? 0 : std::min(s.Hits, HitsMax - 1) + 1;
    double xmin = 1000000, ymin = 1000000;
    for (int k = 0; k < 4; k++) {
        double p[3];
        if (cameraSensor_RenderContexGetObjCoordinatesFromPixel(ctx, s.R.ExtremePix[k][0],
                                                                s.R.ExtremePix[k][1],
                                                                set.Resolution, p) != 0)
            continue; // the point of the previous detection stays
        std::memcpy(s.ExtremePts[k], p, sizeof p);
        xmin = std::min(xmin, p[0]);
        ymin = std::min(ymin, p[1]);
    }
    // The stereo error grows with the square of the distance: 0.5 pixels at 20 m with a focal
    // length of 1000 pixels and a 0.5 m base give 0.5 * 400 / 500 = 0.4 m. Dist2 still holds the
    // value from before this detection, as it is renewed only at the end.
    const double sigma = set.Kind == CameraKind_Stereo
                             ? set.DisparityError * s.Dist2 / (set.FocalLength * set.Baseline)
                             : cameraSensor_TableAt(&set.Accuracy, H);
    const double e = distNoise(rand, sigma);
    const double d = WienerProc_Calc(s.Noise, set.CycleTime, e) + xmin;
    // the extreme points along their rays onto the plane x = d
    const double(&P)[4][3] = s.ExtremePts;
    // Scaling along the ray keeps the direction in which the camera sees the point: (20, 4, 1)
    // moved to d = 21 has y = 4.2. A point with x = 0 has no such scale and yields 0.
    auto onPlane = [d](const double *p, int axis) { return p[0] != 0 ? p[axis] * d / p[0] : 0.0; };
    // Both corners share x = d. Extreme points 0 and 1 supply the y values, points 2 and 3 the z
    // values.
    s.MBR[0] = d;
    s.MBR[1] = onPlane(P[0], 1);
    s.MBR[2] = onPlane(P[2], 2);
    s.MBR[3] = d;
    s.MBR[4] = onPlane(P[1], 1);
    s.MBR[5] = onPlane(P[3], 2);
    // Built from the undisturbed points, not from d. The next calculation looks up its threshold
    // with this distance, and the output selection sorts by it.
    s.Dist2 = xmin * xmin + ymin * ymin;
}

// Counts a miss. A new slot drops to 0 at once and is not reported, while a tracked one is held
// for a while: a counter of 3 survives two misses and runs out at the third, a full counter of 7
// at the seventh.
void missed(tCameraObjSlot &s)
{
    if (s.State == CameraSlot_New)
        s.Hits = 0;
    else
        s.Hits = s.Hits <= 0 ? 0 : std::min(s.Hits, MissFrom) - 1;
}

} // namespace

double cameraSensor_TableAt(const tCameraTable *t, double d)
{
    if (t->n <= 0) return 0;
    // below the first row the first row's value holds, as at and beyond the last the last's
    if (d <= t->Dist[0]) return t->Val[0];
    for (int i = 1; i < t->n; i++) {
        if (d < t->Dist[i]) {
            const double span = t->Dist[i] - t->Dist[i - 1];
            // Rows (10, 0.2) and (30, 0.6) give f = 0.25 and the value 0.3 at d = 15.
            const double f = span > 0 ? (d - t->Dist[i - 1]) / span : 1.0;
            return t->Val[i - 1] + f * (t->Val[i] - t->Val[i - 1]);
        }
    }
    return t->Val[t->n - 1];
}

// ---- object list ----

int cameraSensor_ObjListCreate(const tSurrounding *set, double cycleTime, int nOut,
                               tCameraObjList *list, tCameraSensorObj **out)
{
    *list = tCameraObjList{};
    *out = nullptr;
    const int n = set->Capacity[SurSeg_Traffic] + set->Capacity[SurSeg_RoadObj];
    list->nSlots = n;
    list->nOut = nOut;
    // At least one element is requested, because a zero-size allocation may return NULL and would
    // then look like a lack of memory.
    list->Slots = static_cast<tCameraObjSlot *>(std::calloc(std::max(n, 1), sizeof(tCameraObjSlot)));
    list->Cand = static_cast<tCameraObjSlot **>(std::calloc(std::max(n, 1), sizeof(void *)));
    list->Items = static_cast<tCameraRenderItem **>(std::calloc(std::max(n, 1), sizeof(void *)));
    list->OutTaken = static_cast<int *>(std::malloc(std::max(nOut, 1) * sizeof(int)));
    *out = static_cast<tCameraSensorObj *>(std::calloc(std::max(nOut, 1), sizeof(tCameraSensorObj)));
    // After a failure the blocks obtained so far stay in list and out, for
    // cameraSensor_ObjListDestroy to release.
    if (!list->Slots || !list->Cand || !list->Items || !list->OutTaken || !*out) return -1;
    for (int k = 0; k < nOut; k++) {
        list->OutTaken[k] = -1;
        (*out)[k].ObjID = -1;
    }
    for (int k = 0; k < n; k++) {
        tCameraObjSlot &s = list->Slots[k];
        // The zeroed memory would read as holding output entry 0, and resetSlot does not touch
        // this field.
        s.OutIdx = -1;
        resetSlot(s);
        s.Noise = WienerProc_New(cycleTime, 1.0);
        if (s.Noise == nullptr) return -1;
    }
    return 0;
}

void cameraSensor_ObjListDestroy(tCameraObjList *list, tCameraSensorObj **out)
{
    if (list->Slots != nullptr)
        for (int k = 0; k < list->nSlots; k++) WienerProc_Delete(list->Slots[k].Noise);
    std::free(list->Slots);
    std::free(list->Cand);
    std::free(list->Items);
    std::free(list->OutTaken);
    *list = tCameraObjList{};
    std::free(*out);
    *out = nullptr;
}

// Also drops the link to the record. The next cameraSensor_ObjListUpdate finds Serial 0 and links
// the slot again if the object is still present and may be seen.
void cameraSensor_ClearSlot(tCameraObjList *list, tCameraObjSlot *s)
{
    resetSlot(*s);
    if (s->OutIdx >= 0) {
        list->OutTaken[s->OutIdx] = -1;
        s->OutIdx = -1;
        WienerProc_Reset(s->Noise);
    }
}

// Slots keep pointers into the set, so its records must stay where they are while the list is
// used. nInSet is not set here: on a fresh list cameraSensor_PrepareCandidates visits nothing
// until cameraSensor_ObjListUpdate has run.
void cameraSensor_ObjListInit(const tSurrounding *set, tCameraObjList *list)
{
    for (int k = 0; k < list->nSlots; k++) {
        const tSurroundingObj *o = itemOf(set, k);
        if (o == nullptr || o->ObjId < 0) continue;
        if (o->Kind != SurKind_RoadObj && o->Kind != SurKind_Traffic) continue;
        if (isRoad(*o) && !roadKindSeen(*o)) continue;
        tCameraObjSlot &s = list->Slots[k];
        s.SObj = o;
        s.OutIdx = -1;
        s.Serial = serialOf(*o);
    }
}

void cameraSensor_ObjListUpdate(const tSurrounding *set, tCameraObjList *list,
                                bool (*valid)(const tSurroundingObj *))
{
    list->nInSet = objectsIn(set);
    // A differing serial means that the record now holds another object or none. The old tracking
    // state and output entry are given up before the new object is linked, so it cannot inherit
    // them.
    auto checkSerial = [list](tCameraObjSlot &s, const tSurroundingObj *o) {
        const int serial = serialOf(*o);
        if (s.Serial == serial) return;
        cameraSensor_ClearSlot(list, &s);
        if (o->ObjId >= 0) {
            s.Serial = serial;
            s.SObj = o;
        }
    };
    for (int k = 0, passed = 0; k < list->nSlots && passed < list->nInSet; k++) {
        const tSurroundingObj *o = itemOf(set, k);
        if (o == nullptr) break;
        tCameraObjSlot &s = list->Slots[k];
        const bool present = o->ObjId >= 0;
        // Counted before the kind filter, since nInSet includes the road objects the camera
        // ignores.
        if (present) passed++;
        if (isRoad(*o) && !roadKindSeen(*o)) continue;
        // Road objects bypass valid(), which is asked about road users only.
        if (!isRoadUser(*o)) {
            if (present || s.Serial != 0) checkSerial(s, o);
            continue;
        }
        if (!present && s.Serial == 0) continue;
        if (present && valid(o))
            checkSerial(s, o);
        else
            cameraSensor_ClearSlot(list, &s);
    }
}

// ---- one calculation ----

void cameraSensor_PrepareCandidates(const tCameraSettings *set, const tCameraStepIn *in,
                                    tCameraObjList *list)
{
    list->nCand = 0;
    for (int k = 0, passed = 0; k < list->nSlots && passed < list->nInSet; k++) {
        tCameraObjSlot &s = list->Slots[k];
        if (s.SObj == nullptr) continue;
        passed++;
        const tSurroundingObj &o = *s.SObj;
        // The record behind a link can be empty by now; such a slot does not become a candidate.
        if (o.ObjId < 0) continue;
        const double *ref = refPos(o);
        double d[3];
        for (int r = 0; r < 3; r++) d[r] = ref[r] - in->Pos_0[r];
        s.Dist = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        fillBox(o, s.R);
        bool inView = s.Dist >= set->Range[0] && s.Dist <= set->Range[1];
        if (inView) {
            // a road object's box begins half its length before its centre
            double q[3];
            for (int r = 0; r < 3; r++)
                q[r] = d[r] - (s.R.RoadObj ? s.R.Rot[3 * r] * s.R.L / 2 : 0.0);
            // The first column of Rot_0 is the sensor's x axis in Fr0, so this is the distance
            // ahead of the camera, negative behind it.
            const double xs = in->Rot_0[0][0] * q[0] + in->Rot_0[1][0] * q[1] + in->Rot_0[2][0] * q[2];
            const double dx = std::fabs(ref[0] - in->Pos_0[0]);
            // A box whose tested point lies behind the camera can still reach past it, so one
            // longer or wider than the separation in Fr0 x stays in view.
            inView = xs >= 0 || s.R.L > dx || s.R.W > dx;
        }
        if (inView) {
            s.InView = 1;
            // An object not yet reported starts afresh in each calculation. From HitsStart = 2 a
            // single detection raises the counter to 3 and gets it reported.
            if (!s.Reported) {
                s.State = CameraSlot_None;
                s.Hits = HitsStart;
                WienerProc_Reset(s.Noise);
            }
        } else {
            s.InView = 0;
            // A reported object that left the view remains a candidate, so that
            // cameraSensor_Decide counts it as missed and the hysteresis lets it fade out. An
            // unreported one has nothing to hold.
            if (!s.Reported) {
                cameraSensor_ClearSlot(list, &s);
                continue;
            }
        }
        s.R.InView = s.InView;
        s.State = s.State == CameraSlot_None ? CameraSlot_New : CameraSlot_Tracked;
        // An inverted, empty box: minima at the image size, maxima at -1. A last entry still
        // negative after the read-back tells cameraSensor_Decide that the object won no pixel.
        s.R.PixBox[0] = set->Resolution[0];
        s.R.PixBox[1] = -1;
        s.R.PixBox[2] = set->Resolution[1];
        s.R.PixBox[3] = -1;
        s.R.nPixels = 0;
        // The render index equals the position in both Cand and Items. This holds only until
        // cameraSensor_PrepareOutput sorts Cand, so drawing and read-back must come first.
        s.R.RenderIdx = list->nCand;
        list->Cand[list->nCand] = &s;
        list->Items[list->nCand] = &s.R;
        list->nCand++;
    }
}

void cameraSensor_Decide(const tCameraSettings *set, const tCameraStepIn *in,
                         const tCameraRenderCtx *ctx, unsigned *rand, tCameraObjList *list)
{
    const double W = weatherFactor(*set, *in);
    for (int i = 0; i < list->nCand; i++) {
        tCameraObjSlot &s = *list->Cand[i];
        if (s.SObj == nullptr) continue;
        // Geometry is drawn only to take pixels from what it hides and is never reported. The next
        // update links it again.
        if (isRoad(*s.SObj) && s.SObj->Type == KindCode_Geometry) {
            cameraSensor_ClearSlot(list, &s);
            continue;
        }
        if (s.InView && s.R.PixBox[3] >= 0) {
            const double H = s.Dist2 > 0 ? std::sqrt(s.Dist2) : s.Dist;
            // The box limits are inclusive, hence the added 1: columns 100 to 119 and rows 50 to
            // 59 make 200 pixels. With 150 of them won and a weather factor of 0.8 the confidence
            // is 0.6.
            const double area = double(s.R.ProjBox[1] - s.R.ProjBox[0] + 1) *
                                double(s.R.ProjBox[3] - s.R.ProjBox[2] + 1);
            s.Confidence = area > 0 ? s.R.nPixels / area * W : 0.0;
            const double t = cameraSensor_TableAt(&set->Threshold, H);
            // A confidence equal to the threshold counts as detected.
            if (!(t > s.Confidence)) {
                detected(*set, ctx, rand, H, s);
                continue;
            }
        }
        // Reached when the object is out of view, won no pixel or stayed below the threshold.
        missed(s);
    }
    cameraSensor_PrepareOutput(list, set->nObj);
}

void cameraSensor_PrepareOutput(tCameraObjList *list, int nObj)
{
    tCameraObjSlot **c = list->Cand;
    const int n = list->nCand;
    for (int i = 0; i < n; i++) {
        if (c[i]->Hits > 0)
            c[i]->Reported = 1;
        else if (c[i]->Reported)
            cameraSensor_ClearSlot(list, c[i]);
    }
    // nearest first; equal distances in no defined order (a strict order, as the sort needs)
    std::sort(c, c + n, [](const tCameraObjSlot *a, const tCameraObjSlot *b) {
        return a->Dist2 < b->Dist2;
    });
    // Surplus objects are cleared before any entry is handed out, so a nearer newcomer can take
    // the entry of a farther object in the same calculation.
    for (int i = 0, count = 0; i < n; i++) {
        if (c[i]->Reported) count++;
        if (count > nObj) cameraSensor_ClearSlot(list, c[i]);
    }
    for (int i = 0, placed = 0; i < n && placed <= nObj; i++) {
        tCameraObjSlot &s = *c[i];
        if (!s.Reported) continue;
        // Only a new slot looks for an entry, the lowest free one. Tracked objects keep theirs, so
        // an object stays at the same output index while it is reported, whatever its rank by
        // distance.
        if (s.State == CameraSlot_New) {
            int free = -1;
            for (int k = 0; k < list->nOut && free < 0; k++)
                if (list->OutTaken[k] < 0) free = k;
            if (free < 0) {
                s.OutIdx = -1;
                // Without an entry the object counts as unreported and tries again as new in the
                // next calculation.
                s.Reported = 0;
                continue;
            }
            list->OutTaken[free] = 1;
            s.OutIdx = free;
            placed++;
        } else if (s.OutIdx >= 0) {
            placed++;
        }
    }
}

// The order is fixed: the candidates supply the render items, the read-back fills in their pixel
// counts and boxes, and the decision reads these. The list must already follow the set through
// cameraSensor_ObjListUpdate.
void cameraSensor_CalcStep(const tCameraSettings *set, const tCameraStepIn *in,
                           tCameraRenderCtx *ctx, unsigned *rand, tCameraObjList *list)
{
    cameraSensor_PrepareCandidates(set, in, list);
    cameraSensor_RenderContextDrawSurroundings(list->nCand, list->Items, in->Rot_0, in->Pos_0,
                                               set->Resolution, ctx);
    cameraSensor_RenderContextEvaluateBuffer(ctx, set->Resolution, list->nCand, list->Items);
    cameraSensor_Decide(set, in, ctx, rand, list);
}

// ---- output copy ----

namespace {

// Only traffic objects are split into classes; other road users and class numbers not listed come
// out as Unknown.
int typeOf(const tSurroundingObj &o)
{
    if (o.ObjKind == ObjIdType_Traffic) {
        // the traffic's categories as the radar classes number them
        switch (o.RCSClass) {
        case 0: return CameraObj_Pedestrian;
        case 1: return CameraObj_Bicycle;
        case 3: return CameraObj_Car;
        case 4: return CameraObj_Truck;
        default: return CameraObj_Unknown;
        }
    }
    if (isRoad(o) && o.Type == KindCode_TrfSign) return CameraObj_TSign;
    if (isRoad(o) && o.Type == KindCode_TrfLight) return CameraObj_TLight;
    return CameraObj_Unknown;
}

} // namespace

void cameraSensor_CopyOutput(const tCameraObjList *list, const double rot[3][3],
                             const tCameraOutLookup *lookup, int nObjMax, double timeStamp,
                             tCameraSensor *pub)
{
    pub->nObj = 0;
    for (int k = 0; k < nObjMax; k++) {
        tCameraSensorObj &e = pub->Obj[k];
        // All-ones bytes read as -1 in the integers and as NaN in the doubles, so sign values that
        // are not filled in below cannot pass for real ones.
        std::memset(&e, 0xff, sizeof e);
        e.MBR.BL_X = e.MBR.BL_Y = e.MBR.BL_Z = e.MBR.TR_X = e.MBR.TR_Y = e.MBR.TR_Z = 0;
    }
    pub->TimeStamp = timeStamp;
    if (nObjMax <= 0) return;
    for (int i = 0; i < list->nCand; i++) {
        const tCameraObjSlot &s = *list->Cand[i];
        // Entries are addressed by OutIdx and may leave gaps: with entries 0 and 2 taken, nObj is
        // 2 and entry 1 keeps ObjID -1. Readers should test ObjID instead of stopping at nObj.
        if (!s.Reported || s.SObj == nullptr || s.OutIdx < 0 || s.OutIdx >= nObjMax) continue;
        const tSurroundingObj &o = *s.SObj;
        tCameraSensorObj &e = pub->Obj[s.OutIdx];
        e.ObjID = o.ObjId;
        e.MBR.BL_X = s.MBR[0], e.MBR.BL_Y = s.MBR[1], e.MBR.BL_Z = s.MBR[2];
        e.MBR.TR_X = s.MBR[3], e.MBR.TR_Y = s.MBR[4], e.MBR.TR_Z = s.MBR[5];
        e.Type = typeOf(o);
        e.Facing = 0;
        e.LightState = 0;
        const double p[3] = {s.MBR[3], s.MBR[4], s.MBR[5]};
        if (e.Type == CameraObj_TLight) {
            // the light's x axis points the way it shines: towards the camera it faces it
            double a[3];
            for (int r = 0; r < 3; r++)
                a[r] = rot[0][r] * o.RoadObj.xAxis[0] + rot[1][r] * o.RoadObj.xAxis[1] +
                       rot[2][r] * o.RoadObj.xAxis[2];
            // Both vectors are in the sensor frame here, p pointing from the camera to the object.
            // A negative product means that the light shines against the viewing direction.
            if (a[0] * p[0] + a[1] * p[1] + a[2] * p[2] < 0) {
                e.Facing = 1;
                const int st = lookup->LightState != nullptr ? lookup->LightState(&o) : -1;
                // An unknown phase leaves the 0 set above.
                if (st >= 0) e.LightState = st;
            }
        } else if (e.Type == CameraObj_TSign && lookup->Sign != nullptr) {
            double dir[3], val[6];
            int twoSided = 0;
            if (lookup->Sign(o.ObjId, dir, &twoSided, val) == 0) {
                double p0[3];
                for (int r = 0; r < 3; r++)
                    p0[r] = rot[r][0] * p[0] + rot[r][1] * p[1] + rot[r][2] * p[2];
                // The sign's direction is given in Fr0, so here the viewing direction is turned
                // into that frame instead. A sign seen exactly edge-on counts as facing, unlike a
                // light.
                const bool faces = p0[0] * dir[0] + p0[1] * dir[1] + p0[2] * dir[2] <= 0;
                // A two-sided sign seen from behind delivers its values with Facing 0; a one-sided
                // one seen from behind delivers none.
                if (faces || twoSided) {
                    e.SignMain.Val0 = val[0], e.SignMain.Val1 = val[1];
                    e.SignSupp0[0] = val[2], e.SignSupp0[1] = val[3];
                    e.SignSupp1[0] = val[4], e.SignSupp1[1] = val[5];
                    e.Facing = faces ? 1 : 0;
                }
            }
        }
        // For an object held through misses the pixel count is that of this calculation, while the
        // rectangle is still that of its last detection.
        e.nVisPixels = s.R.nPixels;
        e.Confidence = s.Confidence;
        if (++pub->nObj >= nObjMax) break;
    }
}
