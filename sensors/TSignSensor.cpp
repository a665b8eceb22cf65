// Traffic-sign sensors: the instances of the assembly's "TSign" entries with their settings,
// segment models and road sign evaluators, their quantities and configuration message 28, and
// the cycle that lists the signs facing each sensor. Owns the instance arrays and the
// evaluators. Simulation thread; everything is sized at the test-run start, the cycle
// allocates nothing.
#include "sensors/TSignSensor.h"

#include "core/dict/DataDict.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "road/eval/RoadAreaEval.h"
#include "road/objects/RoadSensorObjectTrfSign.h"
#include "sensors/FSpaceSegm.h"
#include "sensors/SensorAssembly.h"
#include "sensors/SensorCycle.h"
#include "sensors/SensorModule.h"
#include "sensors/SensorMsg.h"
#include "sensors/SensorParam.h"
#include "core/num/Vec3.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

// Reads sensor instances from the assembly, asks the road which signs lie near each one and
// publishes those in range and view. Each instance is a pair at one index: the public record in
// TSignSensor and its companion in tsignSensor, which holds the evaluator, pacing, segment model
// and per-type lists. TSignSensor_Init must come first; TSignSensor_New then rebuilds the
// instances, and TSignSensor_Calc fills their lists whenever their pacing triggers. Dictionary
// quantities point straight into these records, so they are moved to the dummies before records
// are cleared or arrays freed. The road's answer goes through one shared buffer, which each
// evaluated instance overwrites.
tTSignSensor *TSignSensor;
int TSignSensorCount;
int TSignCountMax;
int nSignMax;

namespace {

using namespace vec3;

const char Label[] = "TSignSensor";

// The signs of one selected type.
struct tTSignSensorSel {
    char Name[32];                                   // type name
    int TypeId;                                      // the road's type id
    int nSign;                                       // signs in Signs
    // Full copies of entries from the instance's main list, so they stay readable independently of
    // it until the next reset.
    tTSignSensorSign Signs[TSignSensor_nSignPerSel]; // nearest first
};

// The companion record of an instance.
struct tTSignSensorPriv {
    // Set only by readSelection; an instance without a usable selection keeps it null and is
    // marked Inactive.
    tRoadTrfSignEval *Eval;        // the road's sign evaluator (owned)
    int Selection;                 // 1 when a type list is active
    int nSelected;                 // types listed
    unsigned char Inactive;        // 1: the instance evaluates nothing
    unsigned char ExtMotion;       // external motion through the *_ext quantities
    tSensorCycleControl CycleCtrl; // pacing
    int PosInFrB;                  // 1: ds in frame axes from RefPoint
    // Added to the sign position in frame axes when PosInFrB is 1; fixed at the run start because
    // mounting and reference points are read only then.
    double PosInFrBOffset[3];      // sensor offset minus the reference point, frame axes [m]
    double RangeSq;                // [m^2]
    double Polygon[4][2];          // ground polygon, sensor ground axes (x ahead, y left) [m]
    tFSpaceSegmSens SegmSens;      // segment model; also holds the pose of the last cycle
    tTSignSensorSel Sel[TSignSensor_nSelMax];
};

// Runs parallel to TSignSensor: the same index means the same instance, and both arrays are
// allocated, grown and freed together.
tTSignSensorPriv *tsignSensor;
// One pair of dummies serves every instance: their quantities all land on the same storage while
// the real records are being rebuilt.
tTSignSensor TSignSensorDummy;
tTSignSensorPriv tsignSensorDummy;

// The road's answer of one cycle and the order of the signs kept; one cycle at a time, so
// shared by all instances.
tRoadTrfSignNearList RoadSigns;

// ---- records ----

void clearSign(tTSignSensorSign *s)
{
    // The casts to void allow a plain byte fill. Zero could be a real id, so the object and type
    // ids are then set to -1 to mark the slot empty.
    std::memset(static_cast<void *>(s), 0, sizeof *s);
    s->ObjId = -1;
    s->Main.TypeId = s->Suppl1.TypeId = s->Suppl2.TypeId = -1;
}

// Empties lists but leaves the settings alone: a selection block keeps its Name and TypeId and
// loses only its signs. Without a type selection the blocks are unused and are skipped to save the
// work.
void resetSigns(tTSignSensor *pub, tTSignSensorPriv *priv)
{
    pub->nSign = 0;
    for (tTSignSensorSign &s : pub->Signs) clearSign(&s);
    if (!priv->Selection) return;
    for (tTSignSensorSel &b : priv->Sel) {
        b.nSign = 0;
        for (tTSignSensorSign &s : b.Signs) clearSign(&s);
    }
}

// Every instance's evaluator and segments freed, every record zeroed up to the capacity.
void clearAll()
{
    // Runs to the capacity, not to TSignSensorCount: when TSignSensor_New fails midway the count
    // is still 0, yet some records already own an evaluator and segments.
    for (int i = 0; i < TSignCountMax; i++) {
        if (tsignSensor) {
            FSpaceSensor_DeleteSegmSens(&tsignSensor[i].SegmSens);
            RoadDeleteTrfSignEval(tsignSensor[i].Eval);
            // The zeroing must follow the two releases, because it wipes the only pointers to what
            // they free.
            std::memset(static_cast<void *>(&tsignSensor[i]), 0, sizeof(tTSignSensorPriv));
        }
        if (TSignSensor) std::memset(static_cast<void *>(&TSignSensor[i]), 0, sizeof(tTSignSensor));
    }
    // Reset last; from here the look-ups and the cycle see no instance.
    TSignSensorCount = 0;
}

// ---- quantities ----

void declSign(tDDefault *df, tTSignSensorSign *q)
{
    // The names are completed by the prefix that the caller has set with DDefPrefix just before,
    // so this works for the main list and the per-type lists alike.
    DDefInt(df, "ObjId", "", &q->ObjId, DDictPlace_None);
    DDefFloat(df, "Main.val0", "", &q->Main.val0, DDictPlace_None);
    DDefFloat(df, "Main.val1", "", &q->Main.val1, DDictPlace_None);
    DDefDouble4(df, "ds", "m", &q->Distance, DDictPlace_None);
    DDefDouble4_3x1(df, "ds", "m", q->ds, DDictPlace_None);
}

// ---- reading one instance ----

// The sign types of SignSelection and the evaluator for them.
int readSelection(tTSignSensorPriv *w, tInfo *inf, const std::string &P, const char *label)
{
    tRoadInst *road = Env.Road;
    const std::string key = P + "SignSelection";
    // An empty selection is not an error: the instance is still counted and keeps its quantities,
    // but its lists stay empty.
    const std::vector<tSensorTextEntry> names = Sensor_TextEntries(inf, key.c_str());
    const int n = static_cast<int>(names.size());
    if (n == 0) {
        w->Inactive = 1;
        return 0;
    }
    // The word is looked for only in the first entry; further entries are then ignored. Selection
    // 0 means one common list and no per-type blocks.
    if (names[0].Text == "All") {
        w->Selection = 0;
        w->Eval = RoadGetTrfSignEval(road, nullptr, -1, nullptr);
        return w->Eval ? 0
                       : Sensor_InitFail("%s: failed to create road traffic sign handle", label);
    }
    int ids[TSignSensor_nSelMax];
    int nSel = 0;
    for (int l = 0; l < n; l++) {
        const std::string &name = names[l].Text;
        const int id = RoadGetTrfSignTypeId(road, name.c_str());
        // An unknown type costs only its own line; the start-up goes on with the others.
        if (id < 0)
            iValueWarn(inf, key.c_str(),
                       "%s: the road has no sign type '%s' (line %d of the selection): the "
                       "line is skipped",
                       label, name.c_str(), names[l].Line);
        // A type named twice is stored once. With entries A, B, A, nSel ends at 2. Were it stored
        // twice, calcInstance would copy each of its signs into two blocks.
        bool listed = false;
        for (int k = 0; k < nSel; k++) listed = listed || ids[k] == id;
        if (id >= 0 && !listed) {
            tTSignSensorSel &b = w->Sel[nSel];
            std::snprintf(b.Name, sizeof b.Name, "%s", name.c_str());
            b.TypeId = id;
            ids[nSel++] = id;
        }
        // Leaving the loop at ten types keeps the writes to Sel and ids inside their arrays. The
        // warning appears only if lines are left over; exactly ten lines pass silently.
        if (nSel == TSignSensor_nSelMax && l + 1 < n) {
            LogWarnF(EC_Init, "%s: maximum number for sign selection=%d exceeded", label,
                     int(TSignSensor_nSelMax));
            break;
        }
    }
    // Every listed name was unknown to the road, so the instance is treated like one with an empty
    // selection.
    if (nSel == 0) {
        w->Inactive = 1;
        return 0;
    }
    w->Selection = 1;
    w->nSelected = nSel;
    w->Eval = RoadGetTrfSignEval(road, nullptr, nSel, ids);
    return w->Eval ? 0 : Sensor_InitFail("%s: failed to create road traffic sign handle", label);
}

// The instance's own parameters from its parameter set (inf, prefix P).
int readParams(tTSignSensor *s, tTSignSensorPriv *w, tInfo *inf, const std::string &P,
               const char *label)
{
    // Relies on readInstance having filled s->rot and s->Mounting: the segment model takes the
    // rotation, and the frame offset takes the mounting position.
    const std::string rangeKey = P + "Range", fovKey = P + "FoV", sgmKey = P + "FoVH_Sgm";
    if (!Sensor_Required([&] { s->Range = iGetDbl(inf, rangeKey.c_str()); })) return -1;
    // Written as a negated condition so that a NaN, for which every comparison is false, is
    // rejected along with zero, negative and infinite values.
    if (!(s->Range > 0 && std::isfinite(s->Range)))
        return Sensor_KeyError(inf, rangeKey.c_str(),
                               "%s: sensor range must have a positive non-zero value", label);
    // Kept squared so the cycle can compare it with the road's squared distance without a root per
    // sign.
    w->RangeSq = s->Range * s->Range;

    double fov[2] = {0, 0};
    int rows = 0;
    if (iGetTable(inf, fovKey.c_str(), fov, 2, 1, &rows) != 0 || rows != 2) return -1;
    const double maxFoV[2] = {90, 90}, zero[2] = {0, 0};
    if (Sensor_checkFieldOfViewMax(fov, maxFoV) != 0)
        return Sensor_KeyError(inf, fovKey.c_str(), "%s: maximum field of view is [%d %d] deg.",
                               label, 90, 90);
    if (Sensor_checkFieldOfViewMin(fov, zero) != 0)
        return Sensor_KeyError(inf, fovKey.c_str(),
                               "%s: field of view must have a positive non-zero value.", label);
    // From here the angles are in radians; the limit checks above work on the degrees of the file.
    s->FoV[0] = fov[0] * num::Deg2RadShort;
    s->FoV[1] = fov[1] * num::Deg2RadShort;

    // The ground polygon round the field of view, 2 m wider all round.
    const double v = s->Range + 2;
    // The combined half angles give the widest slope to either side. For FoV 60 by 30 degrees the
    // angle is sqrt(30*30 + 15*15) = 33.5 degrees and K about 0.66; with Range 100 the far edge
    // lies 102 m ahead and reaches about 69.6 m to each side. At the limit of 90 by 90 the angle
    // is 63.6 degrees, so the tangent stays finite.
    const double K = std::tan(std::sqrt(s->FoV[0] * s->FoV[0] / 4 + s->FoV[1] * s->FoV[1] / 4));
    const double poly[4][2] = {{-2, -2}, {-2, 2}, {v, v * K + 2}, {v, -v * K - 2}};
    std::memcpy(w->Polygon, poly, sizeof poly);

    // The default of 90 degrees equals the widest opening accepted above.
    const double segm = iGetDblOpt(inf, sgmKey.c_str(), 90) * num::Deg2RadShort;
    // A segment of no width would ask the segment model for endless columns.
    if (!(segm > 0 && std::isfinite(segm)))
        return Sensor_KeyError(inf, sgmKey.c_str(), "%s: FoVH_Sgm must have a positive non-zero value",
                               label);
    int nHor = 1;
    if (FSpaceSensor_AllocAndPrepSegmSens(&w->SegmSens, s->FoV[0], segm, s->FoV[1], s->rot, &nHor,
                                          1, 0, label) != 0)
        return -1;

    if (readSelection(w, inf, P, label) != 0) return -1;

    w->PosInFrB = iGetIntOpt(inf, (P + "PosInFrB").c_str(), 0) != 0 ? 1 : 0;
    if (w->PosInFrB) {
        // Example along x: with a mounting offset of 3.0, RefPoint 1.0 and RefPointInputSystem
        // 0.5, the stored offset is 3.0 - (1.0 - 0.5) = 2.5. A sign 20 m ahead of the sensor along
        // the frame's x axis is then reported with ds x = 22.5.
        double ref[3] = {0, 0, 0}, refIn[3] = {0, 0, 0};
        iGetTableOpt(inf, (P + "RefPoint").c_str(), ref, 3, 1, nullptr);
        // This key is read without the instance prefix, so instances that share a parameter set
        // share the value.
        iGetTableOpt(inf, "RefPointInputSystem", refIn, 3, 1, nullptr);
        if (iValuesFinite(inf, (P + "RefPoint").c_str(), ref, 3) != 0 ||
            iValuesFinite(inf, "RefPointInputSystem", refIn, 3) != 0)
            return -1;
        for (int k = 0; k < 3; k++)
            w->PosInFrBOffset[k] = s->Mounting.offset[k] - (ref[k] - refIn[k]);
    }
    return 0;
}

// Instance i from its assembly entry e.
int readInstance(int i, const tSensorAssemblyEntry *e, int fileId)
{
    // The steps build on each other: mounting and rotation first, then the parameter set, the
    // pacing and the parameters that use them. A failure returns at once and leaves what was
    // already made to clearAll in TSignSensor_New.
    tTSignSensor *s = &TSignSensor[i];
    tTSignSensorPriv *w = &tsignSensor[i];
    char label[32];
    std::snprintf(label, sizeof label, "%s %d", Label, i);

    const int j = SensorAssembly_GetRefParam(e);
    if (j < 0) {
        LogErrF(EC_Init, "%s %d: Invalid Sensor ID", Label, i);
        return -1;
    }
    char prefix[40];
    // For j = 2 the prefix is "Sensor.Param.2.". The look-up below returns its own file and
    // prefix, and readParams uses those rather than this one.
    std::snprintf(prefix, sizeof prefix, "%s%d.", "Sensor.Param.", j);
    if (SensorAssembly_GetBdySensor(e, &s->Mounting) != 0)
        return Sensor_InitFail("%s: Invalid Sensor ID", label);
    double rot[3];
    if (SensorAssembly_GetOrientation(e, rot) != 0)
        return Sensor_InitFail("%s: Error reading Orientation", label);
    for (int k = 0; k < 3; k++) s->rot[k] = rot[k] * num::Deg2RadShort;
    w->ExtMotion = SensorAssembly_GetExtMotion(e) ? 1 : 0;

    const tSensorParamInfo pi = getSensorParameterInfo(SensorAssembly_GetInfoFile(e), prefix,
                                                       fileId, SensorParamKind_TSign, label);
    if (!pi.Inf) return -1;

    const int ct = SensorAssembly_GetCycleTime(e);
    // The cycle time is in milliseconds and the rate is rounded: 60 ms gives 16.67, stored as 17
    // Hz. Without a positive cycle time the rate stays 0.
    if (ct > 0) s->UpdateRate = static_cast<int>(std::lround(1000.0 / ct));
    if (Sensor_CycleControl_SetParam(&w->CycleCtrl, ct, SensorAssembly_GetCycleOffset(e), 0, 0, 0,
                                     s->Mounting.name) != 0)
        return Sensor_InitFail("%s: Cycle parameters are invalid", label);
    if (readParams(s, w, pi.Inf, pi.Prefix, label) != 0) return -1;
    // Has to follow readParams, which sets Selection; otherwise the per-type slots would keep
    // ObjId 0 from the zeroed record instead of the -1 of an empty slot.
    resetSigns(s, w);
    return 0;
}

// ---- configuration message ----

int fillEntry28(void *, int i, tSensorMsgInst *inst, unsigned char *entry)
{
    // Describes the configured mounting: the rotation sent is the fixed s->rot, without external
    // motion. The extra byte tells the receiver whether external motion is enabled.
    const tTSignSensor *s = &TSignSensor[i];
    SensorMsg_InstFromBdySensor(inst, &s->Mounting, s->Range, s->FoV[0], s->FoV[1]);
    for (int k = 0; k < 3; k++) inst->Rot[k] = s->rot[k];
    entry[48] = tsignSensor[i].ExtMotion;
    return 0;
}

// Takes the number of entries from TSignSensorCount, so it must be called after that count is set.
void sendMsg28()
{
    static const tSensorMsgDesc desc = {
        Label, SensorMsgId_TSign, SensorMsgHdr_H4, 52, 0, SensorMsg_BigEndian, 36, 1};
    SensorMsg_SendInstList(&desc, TSignSensorCount, fillEntry28, nullptr);
}

// ---- the cycle ----

// Sensor position and axes in Fr0 from the mount frame, the external motion and the mounting.
void calcPose(tTSignSensor *s, tTSignSensorPriv *w)
{
    // The pose is built inside the segment model, which the field-of-view check uses, and then
    // copied to the public record. The caller must have made sure that Mounting.frame is not null.
    tFSpaceSegmSens &g = w->SegmSens;
    const tBdyFrame *f = s->Mounting.frame;
    std::memcpy(g.TrFrame, f->Tr2Fr0, sizeof g.TrFrame);
    for (int k = 0; k < 3; k++) g.SensPos_0[k] = s->Mounting.Pos_0[k];
    // The external translation is given in mount-frame axes, so it is turned by the frame's matrix
    // before it is added to the position in Fr0.
    if (w->ExtMotion) {
        rotZYX(g.TrExt, s->rx_ext, s->ry_ext, s->rz_ext);
        const double t[3] = {s->tx_ext, s->ty_ext, s->tz_ext};
        for (int r = 0; r < 3; r++)
            g.SensPos_0[r] +=
                g.TrFrame[r][0] * t[0] + g.TrFrame[r][1] * t[1] + g.TrFrame[r][2] * t[2];
    } else {
        // Zero angles give the identity, so the products below hold in both cases.
        rotZYX(g.TrExt, 0, 0, 0);
    }
    // The order matters: the external rotation acts in the axes of the mounted sensor, then the
    // mounting turns the result into the frame, and the frame turns it into Fr0.
    matMul(g.TrSens, g.TrMount, g.TrExt);
    matMul(g.TrFr0, g.TrFrame, g.TrSens);
    std::memcpy(s->SensPos_0, g.SensPos_0, sizeof s->SensPos_0);
    std::memcpy(s->SensRot_0, g.TrFr0, sizeof s->SensRot_0);
}

// Copies as many bytes as the target holds and then forces a terminator into the last one, so
// longer names and parameter texts are cut rather than left open.
void copyPart(tTSignSensorPart *dst, const tRoadTrfSignBlock &src)
{
    std::memcpy(dst->Name, src.name, sizeof dst->Name);
    dst->Name[sizeof dst->Name - 1] = '\0';
    std::memcpy(dst->Param, src.params, sizeof dst->Param);
    dst->Param[sizeof dst->Param - 1] = '\0';
    // the road leaves an absent plate zeroed: it has no name
    dst->TypeId = src.name[0] ? src.typeId : -1;
    dst->val0 = src.width;
    dst->val1 = src.height;
}

// The signs one triggered instance sees this cycle, into its record.
void calcInstance(tTSignSensor *s, tTSignSensorPriv *w)
{
    // Emptied before any early return below, so a cycle that cannot be evaluated reports no signs
    // instead of those of an earlier one.
    resetSigns(s, w);
    // Comes before calcPose, which takes the position from the mounting.
    BdySensor_Calc(&s->Mounting);
    if (!s->Mounting.frame) return;
    calcPose(s, w);
    // Needs the pose of this cycle, and must itself precede the field-of-view checks in the loop
    // below.
    FSpaceSensor_CalcSegmInFr0(&w->SegmSens);

    const double *p = s->SensPos_0;
    const double(*M)[3] = s->SensRot_0;
    // Lengths of the sensor's x and y axes as projected on the ground. Dividing by them keeps the
    // polygon at full size when the sensor is tilted: pitched by 60 degrees, the x axis projects
    // to 0.5, yet the polygon still reaches Range + 2 m ahead.
    const double hx = std::hypot(M[0][0], M[1][0]), hy = std::hypot(M[0][1], M[1][1]);
    if (hx <= 0 || hy <= 0) return; // an axis upright: no ground polygon
    const double ex[2] = {M[0][0] / hx, M[1][0] / hx}, ey[2] = {M[0][1] / hy, M[1][1] / hy};
    tRoadAreaQuery q{};
    q.xy[0] = p[0];
    q.xy[1] = p[1];
    // Turns each corner from sensor ground axes into Fr0 and moves it to the sensor's ground
    // position.
    for (int k = 0; k < 4; k++) {
        const double x = w->Polygon[k][0], y = w->Polygon[k][1];
        q.pts[k][0] = p[0] + x * ex[0] + y * ey[0];
        q.pts[k][1] = p[1] + x * ex[1] + y * ey[1];
    }
    q.nPts = 4;
    q.nMax = TSignSensor_nSignMax;
    // The polygon is only a coarse filter, wider than the real view; the loop below makes the
    // exact tests. A negative answer skips that loop and leaves the list empty.
    const int n = RoadGetTrfSigns(w->Eval, &q, p[2], &RoadSigns);

    int kept[TSignSensor_nSignMax];
    unsigned char front[TSignSensor_nSignMax];
    int nKept = 0;
    // The second bound protects kept and front, which have room for exactly that many entries.
    for (int k = 0; k < n && k < TSignSensor_nSignMax; k++) {
        const tRoadTrfSign &r = RoadSigns.sign[k];
        const double *d = r.dxyz;
        if (r.dist2 > w->RangeSq) continue;
        if (d[0] * M[0][0] + d[1] * M[1][0] + d[2] * M[2][0] < 0.001) continue; // behind, beside
        // Projects the line from sensor to sign on the direction the sign faces; negative means
        // the face looks towards the sensor. A sign 20 m ahead that faces straight back gives -20.
        // One facing away gives +20: it is dropped if one-sided, and kept with FrontVisible 0 if
        // two-sided.
        const double f = d[0] * r.dir[0] + d[1] * r.dir[1] + d[2] * r.dir[2];
        unsigned char fv;
        if (r.main.flag == 0) {
            if (f > -0.001) continue; // a one-sided sign seen from behind or edge-on
            fv = 1;
        } else {
            fv = f <= 0 ? 1 : 0;
        }
        // Done last, after the cheaper distance and direction tests have removed what they can.
        if (FSpaceSensor_CheckIfOutsideSensor(&w->SegmSens, d, 0) != 0) continue;
        // Only the index is stored, so the sorting moves small numbers instead of whole sign
        // records.
        kept[nKept] = k;
        front[nKept++] = fv;
    }
    // nearest first; only a strictly greater distance swaps, so the road's order decides ties
    for (int a = 0; a < nKept; a++)
        for (int b = a + 1; b < nKept; b++)
            if (RoadSigns.sign[kept[a]].dist2 > RoadSigns.sign[kept[b]].dist2) {
                // Both arrays are swapped together, so that front[m] keeps belonging to the sign
                // kept[m].
                std::swap(kept[a], kept[b]);
                std::swap(front[a], front[b]);
            }

    // The mount frame's axes in Fr0, needed for ds with PosInFrB.
    const double(*T)[3] = s->Mounting.frame->Tr2Fr0;
    for (int m = 0; m < nKept; m++) {
        const tRoadTrfSign &r = RoadSigns.sign[kept[m]];
        tTSignSensorSign &o = s->Signs[m];
        o.FrontVisible = front[m];
        o.ObjId = r.objId;
        double e[3];
        for (int k = 0; k < 3; k++) {
            o.Pos_0[k] = r.xyz[k];
            o.Dir_0[k] = r.dir[k];
            e[k] = r.xyz[k] - p[k];
        }
        o.Height = r.hOnMount;
        o.Value = r.value;
        copyPart(&o.Main, r.main);
        o.TwoSided = r.main.flag != 0 ? 1 : 0;
        copyPart(&o.Suppl1, r.supp[0]);
        copyPart(&o.Suppl2, r.supp[1]);
        // Measured from the sensor. With PosInFrB the vector ds starts at the reference point
        // instead, so its length generally differs from this value.
        o.Distance = std::sqrt(r.dist2);
        // Multiplies by the transposed matrix, that is, takes the dot product with column c, which
        // turns a vector from Fr0 into frame or sensor axes.
        for (int c = 0; c < 3; c++)
            o.ds[c] = w->PosInFrB
                          ? T[0][c] * e[0] + T[1][c] * e[1] + T[2][c] * e[2] + w->PosInFrBOffset[c]
                          : M[0][c] * e[0] + M[1][c] * e[1] + M[2][c] * e[2];
    }
    // Counts only the signs that passed every test; slots beyond it were emptied at the start of
    // the call.
    s->nSign = nKept;

    if (!w->Selection) return;
    // The main list is already sorted, so each type receives its nearest signs first and later
    // ones are left out once its block is full. With six signs of one type in view, the main list
    // shows six and the block the nearest four. Only the main plate's type counts, not the
    // supplementary ones.
    for (int m = 0; m < nKept; m++)
        for (int b = 0; b < w->nSelected; b++) {
            tTSignSensorSel &sel = w->Sel[b];
            if (sel.TypeId != s->Signs[m].Main.TypeId || sel.nSign >= TSignSensor_nSignPerSel)
                continue;
            sel.Signs[sel.nSign++] = s->Signs[m];
        }
}

} // namespace

// ---- life cycle ----

int TSignSensor_Init(void)
{
    TSignSensor_Cleanup(); // a second start-up leaves no quantity on a freed record
    TSignSensorDummy = {};
    tsignSensorDummy = {};
    TSignSensor = SensorModule_Alloc<tTSignSensor>(SensorModule_InitCountMax);
    tsignSensor = SensorModule_Alloc<tTSignSensorPriv>(SensorModule_InitCountMax);
    // If just one allocation failed, the other is released too; freeing a null pointer does
    // nothing. The capacity is still 0 from the clean-up above.
    if (!TSignSensor || !tsignSensor) {
        std::free(TSignSensor);
        std::free(tsignSensor);
        TSignSensor = nullptr;
        tsignSensor = nullptr;
        return sensorModule_NoMemory(Label);
    }
    TSignCountMax = SensorModule_InitCountMax;
    TSignSensorCount = 0;
    return 0;
}

// Walks the current instances and reads their names, flags and nSignMax in both modes, so the same
// names are declared each time and only the storage differs. A call with toDummy therefore has to
// come before the records are cleared or nSignMax changes.
void TSignSensor_DeclQuants(int toDummy)
{
    tDDefault *df = DDefaultCreate("Sensor.TSign.");
    for (int i = 0; i < TSignSensorCount; i++) {
        tTSignSensor *s = &TSignSensor[i];
        tTSignSensorPriv *w = &tsignSensor[i];
        tTSignSensor *qs = toDummy ? &TSignSensorDummy : s;
        tTSignSensorPriv *qw = toDummy ? &tsignSensorDummy : w;
        const char *name = s->Mounting.name;
        DDefPrefix(df, "Sensor.TSign.%s.", name);
        DDefDouble4(df, "TimeStamp", "s", &qs->TimeStamp, DDictPlace_None);
        DDefInt(df, "nSign", "", &qs->nSign, DDictPlace_None);
        // Tested on the real companion record, since the dummy's flag is never set.
        if (w->ExtMotion) {
            DDefDouble(df, "tx_ext", "m", &qs->tx_ext, DDictPlace_IO_Out);
            DDefDouble(df, "ty_ext", "m", &qs->ty_ext, DDictPlace_IO_Out);
            DDefDouble(df, "tz_ext", "m", &qs->tz_ext, DDictPlace_IO_Out);
            DDefDouble(df, "rx_ext", "rad", &qs->rx_ext, DDictPlace_IO_Out);
            DDefDouble(df, "ry_ext", "rad", &qs->ry_ext, DDictPlace_IO_Out);
            DDefDouble(df, "rz_ext", "rad", &qs->rz_ext, DDictPlace_IO_Out);
        }
        if (!w->Selection) {
            // No more slots than the road has signs: with 7 signs on the road 7 are declared, with
            // 120 the limit of 40.
            for (int k = 0; k < nSignMax; k++) {
                DDefPrefix(df, "Sensor.TSign.%s.%d.", name, k);
                declSign(df, &qs->Signs[k]);
            }
            continue;
        }
        for (int b = 0; b < w->nSelected; b++) {
            DDefPrefix(df, "Sensor.TSign.%s.%s.", name, w->Sel[b].Name);
            DDefInt(df, "nSign", "", &qw->Sel[b].nSign, DDictPlace_None);
            // Every slot of a type is declared, whatever the number of signs on the road.
            for (int k = 0; k < TSignSensor_nSignPerSel; k++) {
                DDefPrefix(df, "Sensor.TSign.%s.%s.%d.", name, w->Sel[b].Name, k);
                declSign(df, &qw->Sel[b].Signs[k]);
            }
        }
    }
    DDefaultDelete(df);
}

int TSignSensor_Delete(void)
{
    // The dictionary keeps pointing at valid storage while the records are rebuilt.
    TSignSensor_DeclQuants(1);
    // Must follow the redirection above, which still needs the instance count and names that this
    // call wipes.
    clearAll();
    return 0;
}

int TSignSensor_New(void)
{
    TSignSensor_Delete();
    const int n = SensorAssembly_GetActiveInstanceCount(SensorType_TSign);
    if (n <= 0) return 0;
    // Done while no quantity refers to the arrays, as TSignSensor_Delete has just moved them to
    // the dummies.
    if (SensorModule_Grow2(Label, TSignSensor, tsignSensor, TSignCountMax, n) != 0) return -1;

    tRoadTrfSignList all{};
    const int nAll = RoadGetAllTrfSigns(Env.Road, -1, &all);
    // Only the number of signs is wanted here, so the list is released at once, before the failure
    // check, and no path leaks it.
    std::free(all.signs);
    if (nAll < 0) return Sensor_InitFail("%s: failed to read traffic signs from the road", Label);
    nSignMax = nAll < TSignSensor_nSignMax ? nAll : TSignSensor_nSignMax;

    const int fileId = InfoParam_GetFileId(InfoParam_FileType_Global, 0, 9);
    int i = 0;
    // The bound on n keeps the writes inside the arrays, which were grown for that many instances.
    for (const tSensorAssemblyEntry *e = SensorAssembly_GetFirstActiveEntry(SensorType_TSign);
         e && i < n; e = SensorAssembly_GetNextActiveEntry(e), i++)
        if (readInstance(i, e, fileId) != 0) {
            // the count is still 0: the quantities point at the dummies
            clearAll();
            return -1;
        }
    // Set only when every instance has been read; the declaration and the message below both loop
    // over it.
    TSignSensorCount = n;
    TSignSensor_DeclQuants(0);
    sendMsg28();
    return 0;
}

int TSignSensor_Calc(double)
{
    if (SimCore.State != SCState_Simulate) return 0;
    for (int i = 0; i < TSignSensorCount; i++) {
        tTSignSensor *s = &TSignSensor[i];
        tTSignSensorPriv *w = &tsignSensor[i];
        // Decided before the pacing is asked, so an inactive instance never triggers and its
        // TimeStamp stays unchanged.
        if (w->Inactive) {
            resetSigns(s, w);
            continue;
        }
        // Between triggers the record is left alone, so readers keep seeing the signs of the last
        // evaluated cycle.
        if (!Sensor_CycleControl_GetTrigger(&w->CycleCtrl)) continue;
        s->TimeStamp = SimCore.Time;
        // On a road without signs the evaluation is skipped, but the time stamp still advances;
        // the lists are already empty from the start of the run.
        if (nSignMax == 0) continue;
        calcInstance(s, w);
    }
    return 0;
}

int TSignSensor_Cleanup(void)
{
    // Has to come before the arrays are freed: it reaches the evaluators through them and moves
    // the quantities away from them.
    TSignSensor_Delete();
    std::free(TSignSensor);
    std::free(tsignSensor);
    // With null pointers and zero counts a repeated call finds nothing to do, which
    // TSignSensor_Init relies on when it calls this first.
    TSignSensor = nullptr;
    tsignSensor = nullptr;
    TSignCountMax = 0;
    nSignMax = 0;
    return 0;
}

int TSignSensor_ResetSigns(int i)
{
    if (i < 0 || i >= TSignSensorCount) return -1;
    resetSigns(&TSignSensor[i], &tsignSensor[i]);
    return 0;
}

// ---- look-ups ----

int TSignSensor_FindIndexForName(const char *name)
{
    return SensorModule_FindIndexForName(Label, TSignSensor, TSignSensorCount, name);
}

int TSignSensor_GetMountFrame(int i)
{
    return SensorModule_GetMountFrame(TSignSensor, TSignSensorCount, i);
}

tInfo *TSignSensor_GetAssemblyInfoFile(int i)
{
    return SensorModule_GetAssemblyInfoFile(SensorType_TSign, TSignSensor, TSignSensorCount, i);
}

int TSignSensor_GetAssemblyInfoFileIndex(int i)
{
    return SensorModule_GetAssemblyInfoFileIndex(SensorType_TSign, TSignSensor, TSignSensorCount,
                                                 i);
}

// The record behind the pointer is cleared at the next TSignSensor_New, and its array is freed by
// TSignSensor_Cleanup, so it should not be kept beyond the run.
tTSignSensor *TSignSensor_GetByIndex(int i)
{
    return SensorModule_GetByIndex(TSignSensor, TSignSensorCount, i);
}

const tTSignSensorSign *TSignSensor_GetSelection(int i, int k, const char **name, int *typeId,
                                                 int *nSign)
{
    if (i < 0 || i >= TSignSensorCount) return nullptr;
    const tTSignSensorPriv *w = &tsignSensor[i];
    // An instance set to all types has no blocks, so it returns null for every k.
    if (!w->Selection || k < 0 || k >= w->nSelected) return nullptr;
    const tTSignSensorSel &b = w->Sel[k];
    // Each output is optional and is written only on success; on a null return the caller's
    // variables keep their values.
    if (name) *name = b.Name;
    if (typeId) *typeId = b.TypeId;
    if (nSign) *nSign = b.nSign;
    // Points into the live record: the next triggered cycle overwrites the list, and only its
    // first nSign entries are in use.
    return b.Signs;
}
