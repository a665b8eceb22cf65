// Free-space sensors: the instances of the assembly's FSpace and FSpacePlus entries, their
// settings and segment models, their quantities and the configuration messages 44 and 27.
// Owns the instance arrays and the collected object faces. Simulation thread; everything is
// sized at the test-run start.
#include "sensors/FSpaceSensor.h"
#include "sensors/FSpaceSensor_Internal.h"

#include "core/dict/DataDict.h"
#include "core/num/Vec3.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "core/rt/SimCore_GPUSensor.h"
#include "driver/env/TrafficObj.h"
#include "infofile/Info.h"
#include "sensors/Sensor.h"
#include "sensors/SensorAssembly.h"
#include "sensors/SensorCycle.h"
#include "sensors/SensorModule.h"
#include "sensors/SensorMsg.h"
#include "sensors/SensorParam.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Builds the free-space sensors from the active assembly entries, declares their quantities, sends
// their two configuration messages and runs them each cycle. An instance is one index into two
// parallel arrays: FSpaceSensor holds the record others read, fSpaceSensor its private companion
// with segment model, cycle controls and GPU data. FSpaceSensor_New clears the previous run, reads
// every entry through readInstance and sets the count once all of them succeeded, so a failed
// start leaves no instance behind. In the cycle an FSpace instance is computed on the spot by
// fSpaceSensor_Detect, while an FSpacePlus instance triggers its GPU sensor. Its segments arrive
// later through FSpaceSensor_Plus_ResBuf_Extr, which relies on the block size worked out at the
// start.
int FSpaceSensorCount;
// Capacity of both arrays, which may exceed the count. Clearing has to walk up to this value,
// because during a start the count is still 0 while records already own memory.
int FSpaceSensorCountMax;
tFSpaceSensor *FSpaceSensor;
// Hooks into the simulation core. Both members used here are tested for null before the call:
// without GPUSensor_Assign an FSpacePlus instance is refused, without AnmWait_ExtendTimeout the
// extension is skipped.
tFSpaceSensorSimCore FSpaceSensor_SimCore;

namespace {

const char Label[] = "FSpaceSensor";

// The companion record of an instance.
struct tFSpaceSensorWork {
    int VisFlag;                                   // visualisation flag of the entry
    double VisColor[3];                            // its colour
    int ExtMotion;                                 // external motion through the *_ext quantities
    int nObsAreas;                                 // object faces collected in the last cycle
    tSensorCycleControl CycleCtrl;                 // FSpace
    tFSpaceSegmSens SegmSens;                      // the segment model
    double FoVH_Sgm;                               // largest segment width [rad]
    int64_t GPUCluster;                            // (file id << 32) + cluster number
    tGPUSensor *GPUSensor;                         // FSpacePlus
    // Both factors are multiplied by StepsPerCycle when a job is triggered and cut to whole steps,
    // so 0.25 with 10 steps per cycle gives 2.
    double GPULatency[2];                          // latency factors of the GPU sensor
    tSensorCycleControl CycleCtrlPlus;             // FSpacePlus
    int GPUClientType;                             // client type asked for
    int RadialVel, MaterialId, ObjectId, CosIncid; // "AddQuants"
    // Besides sizing the buffers, this is the exact stride from one block to the next in the
    // received data, so it has to agree with the fields read there.
    int ResultSize;                                // expected GPU result block [bytes]
};

tFSpaceSensorWork *fSpaceSensor;
// One scratch list shared by all FSpace instances. That works because FSpaceSensor_Calc handles
// them one after the other; what one instance collected does not outlast the next one's search.
tFSpaceObsArea *OAList;

// Dummies the quantities point at between runs.
tFSpaceSensor DummySensor;
tFSpaceSensorWork DummyWork;
tFSpaceSegm DummySegm;

// ---- quantities ----

void declQuants(int toDummy)
{
    // The names come from the real records in both modes and just the addresses switch to the
    // dummies. The switch to the dummies must therefore run while count, names and flags of the
    // old run are still in place.
    tDDefault *df = DDefaultCreate("Sensor.FSpace.");
    const int addNObs = SimCore_AddQuantsSelected(Label);
    for (int i = 0; i < FSpaceSensorCount; i++) {
        tFSpaceSensor *s = &FSpaceSensor[i];
        tFSpaceSensorWork *w = &fSpaceSensor[i];
        tFSpaceSensor *qs = toDummy ? &DummySensor : s;
        tFSpaceSensorWork *qw = toDummy ? &DummyWork : w;
        DDefPrefix(df, "Sensor.FSpace.%s.", s->BdySensor.name);
        DDefDouble4(df, "TimeStamp", "s", &qs->TimeStamp, DDictPlace_None);
        if (w->ExtMotion) {
            DDefDouble(df, "tx_ext", "m", &qs->tx_ext, DDictPlace_IO_Out);
            DDefDouble(df, "ty_ext", "m", &qs->ty_ext, DDictPlace_IO_Out);
            DDefDouble(df, "tz_ext", "m", &qs->tz_ext, DDictPlace_IO_Out);
            DDefDouble(df, "rx_ext", "rad", &qs->rx_ext, DDictPlace_IO_Out);
            DDefDouble(df, "ry_ext", "rad", &qs->ry_ext, DDictPlace_IO_Out);
            DDefDouble(df, "rz_ext", "rad", &qs->rz_ext, DDictPlace_IO_Out);
        }
        if (addNObs) DDefInt(df, "nObsAreas", "", &qw->nObsAreas, DDictPlace_None);
        // An FSpacePlus instance publishes its segments on request only, since each segment adds
        // several dictionary entries.
        if (s->Plus && !s->Quantities) continue;
        for (int k = 0; k < s->nSegm; k++) {
            // All segments of all instances share one dummy record between runs, so the segment
            // arrays can be freed while the names stay declared.
            tFSpaceSegm *g = toDummy || !s->Segm ? &DummySegm : &s->Segm[k];
            DDefPrefix(df, "Sensor.FSpace.%s.Segm.%d.", s->BdySensor.name, k);
            DDefAttrib(DDefDouble4(df, "ds", "m", &g->ds, DDictPlace_None), DDictAttrib_SensorGeo);
            DDefDouble4(df, "alpha", "rad", &g->alpha, DDictPlace_None);
            DDefDouble4(df, "theta", "rad", &g->theta, DDictPlace_None);
            // FSpace has these quantities in any case; FSpacePlus declares just those asked for in
            // AddQuants. With RadialVel alone the object id is still received and stored in the
            // segment, but it gets no quantity.
            if (!s->Plus || w->ObjectId) DDefInt(df, "ObjId", "", &g->ObjId, DDictPlace_None);
            if (!s->Plus || w->RadialVel) DDefDouble4(df, "dv", "m/s", &g->dv, DDictPlace_None);
            if (!s->Plus) {
                DDefDouble4_3x1(df, "ds", "m", g->ds_v, DDictPlace_None);
                DDefDouble4_3x1(df, "dv", "m/s", g->dv_v, DDictPlace_None);
            }
            if (s->Plus && w->MaterialId) DDefInt(df, "MatId", "", &g->MatId, DDictPlace_None);
            if (s->Plus && w->CosIncid)
                DDefDouble4(df, "CosIncid", "", &g->CosIncid, DDictPlace_None);
        }
    }
    DDefaultDelete(df);
}

// ---- reading one instance ----

// A required key read through fn: false when the reader reported it missing or malformed.
template <class F>
bool required(F &&fn)
{
    // Success is judged by the error counter standing still, not by the value read. One call can
    // thus cover several keys: any one of them that fails makes the whole group fail.
    const int nErr = GetInfoErrorCount();
    fn();
    return GetInfoErrorCount() == nErr;
}

// The most segments (and resolution cells) of one direction.
constexpr int FSpace_nSegmDirMax = 1000;

// A required whole number: missing is the reader's no-entry error, no whole number refused by
// key, file and value (both counted); 0 then.
int wholeNumber(tInfo *inf, const std::string &key)
{
    // For a key without a value the plain reader is called just for its own error report. The full
    // int range in the second read means that no number is refused for its size here; the callers
    // apply their own limits.
    if (!iEntryHasValue(inf, key.c_str())) return iGetInt(inf, key.c_str());
    int v = 0;
    iGetIntIn(inf, key.c_str(), 0, INT_MIN, INT_MAX, &v);
    return v;
}

// The format must take exactly one string. The result is -1, so a caller can report and leave in
// one statement.
int fail(const char *fmt, const char *who)
{
    LogErrF(EC_Init, fmt, who);
    return -1;
}

// The parameters of the instance's kind from its parameter set (inf, prefix P).
int readKindParams(tFSpaceSensor *s, tFSpaceSensorWork *w, tInfo *inf, const std::string &P,
                   const char *label)
{
    const std::string rangeKey = P + "Range", fovKey = P + "FoV";
    if (!required([&] { s->Range = iGetDbl(inf, rangeKey.c_str()); })) return -1;
    // Written as a negated comparison so that NaN, for which every comparison is false, is refused
    // too; isfinite catches infinity.
    if (!(s->Range > 0 && std::isfinite(s->Range)))
        return Sensor_KeyError(inf, rangeKey.c_str(),
                               "%s: max. range must have a positive non-zero value", label);

    double fov[2] = {0, 0};
    int rows = 0;
    // The key holds two rows of one value in degrees, horizontal first, then vertical. Any other
    // number of rows ends the reading.
    if (iGetTable(inf, fovKey.c_str(), fov, 2, 1, &rows) != 0 || rows != 2) return -1;
    for (double &f : fov) f *= num::Deg2RadShort;
    const double zero[2] = {0, 0};
    if (Sensor_checkFieldOfViewMin(fov, zero) != 0)
        Sensor_KeyError(inf, fovKey.c_str(), "%s: field of view must have a positive non-zero value.",
                        label);
    const double maxFSpace[2] = {3.14159256, 3.14159256}, maxPlus[2] = {4.71238884, 1.57079628};
    if (Sensor_checkFieldOfViewMax(fov, s->Plus ? maxPlus : maxFSpace) != 0)
        Sensor_KeyError(inf, fovKey.c_str(), "%s: maximum field of view is [%.0f %.0f] deg.", label,
                        s->Plus ? 270.0 : 180.0, s->Plus ? 90.0 : 180.0);
    s->FoV[0] = fov[0];
    s->FoV[1] = fov[1];
    const std::string sgmKey = P + "FoVH_Sgm";
    // In degrees, 30 when the key is missing. It can raise the number of columns: an aperture of
    // 120 deg with nHorSegm = 2 gives 60 deg a column, more than 30, so the model is built with 4
    // columns.
    w->FoVH_Sgm = iGetDblOpt(inf, sgmKey.c_str(), 30) * num::Deg2RadShort;
    // A segment of no width would ask the segment model for endless columns.
    if (!(w->FoVH_Sgm > 0 && std::isfinite(w->FoVH_Sgm)))
        return Sensor_KeyError(inf, sgmKey.c_str(), "%s: FoVH_Sgm must have a positive non-zero value",
                               label);

    if (!required([&] {
            s->nHorSegm = wholeNumber(inf, P + "nHorSegm");
            s->nVerSegm = wholeNumber(inf, P + "nVerSegm");
        }))
        return -1;
    // The key named in the message is the first offending one: with both counts below 1 it is
    // nHorSegm.
    if (s->nHorSegm < 1 || s->nVerSegm < 1)
        return Sensor_KeyError(inf, (P + (s->nHorSegm < 1 ? "nHorSegm" : "nVerSegm")).c_str(),
                               "%s: No. of segments must have a positive non-zero value", Label);
    // Each segment is computed every cycle and its output allocated at the start: a count
    // beyond any sensor's would take the machine's memory first.
    if (s->nHorSegm > FSpace_nSegmDirMax || s->nVerSegm > FSpace_nSegmDirMax)
        return Sensor_KeyError(inf, (P + (s->nHorSegm > FSpace_nSegmDirMax ? "nHorSegm" : "nVerSegm")).c_str(),
                               "%s: No. of segments beyond the limit of %d a direction", Label,
                               FSpace_nSegmDirMax);
    // FSpace is complete here. The keys below are read for FSpacePlus only, so their fields stay
    // zero in an FSpace record.
    if (!s->Plus) return 0;

    if (!required([&] {
            s->nSegmResHor = wholeNumber(inf, P + "nSegmResHor");
            s->nSegmResVer = wholeNumber(inf, P + "nSegmResVer");
        }))
        return -1;
    if (s->nSegmResHor < 1 || s->nSegmResVer < 1)
        return Sensor_KeyError(inf, (P + (s->nSegmResHor < 1 ? "nSegmResHor" : "nSegmResVer")).c_str(),
                               "%s: Segment resolution must have a positive non-zero value", Label);
    if (s->nSegmResHor > FSpace_nSegmDirMax || s->nSegmResVer > FSpace_nSegmDirMax)
        return Sensor_KeyError(inf, (P + (s->nSegmResHor > FSpace_nSegmDirMax ? "nSegmResHor" : "nSegmResVer")).c_str(),
                               "%s: Segment resolution beyond the limit of %d a direction", Label,
                               FSpace_nSegmDirMax);
    const std::string minKey = P + "Range_min";
    if (!required([&] { s->Range_min = iGetDbl(inf, minKey.c_str()); })) return -1;
    // The negated form refuses NaN as well as negative values; 0 is allowed. The next test keeps
    // the minimum strictly below Range, so equal values are refused.
    if (!(s->Range_min >= 0)) return Sensor_KeyError(inf, minKey.c_str(), "%s: min. range must be positive", Label);
    if (s->Range_min >= s->Range)
        return Sensor_KeyError(inf, minKey.c_str(), "%s: max. range must be greater than min. range",
                               label);

    // There is no default filter: a missing key ends the start just as an unknown word does. The
    // comparison is exact, including case.
    const char *filter = iGetStrOpt(inf, (P + "Filter").c_str(), nullptr);
    if (!filter) return fail("%s: Invalid parametrization Filter.", label);
    if (std::strcmp(filter, "nearest") == 0)
        s->Filter = 1;
    else if (std::strcmp(filter, "strongest") == 0)
        s->Filter = 0;
    else
        return iValueError(inf, (P + "Filter").c_str(), "%s: invalid Filter key ('%s')", Label,
                           filter);

    // Words other than these four are passed over without a message. The flags start at zero from
    // the cleared record and steer three things that must agree: the declared quantities, the size
    // and layout of the result block, and the request in message 44.
    for (const std::string &word : Sensor_ValueWords(inf, (P + "AddQuants").c_str())) {
        if (word == "RadialVel") w->RadialVel = 1;
        if (word == "MaterialId") w->MaterialId = 1;
        if (word == "ObjectId") w->ObjectId = 1;
        if (word == "CosIncid") w->CosIncid = 1;
    }
    return 0;
}

// The GPU sensor of an FSpacePlus instance and the cycle control it paces.
int assignGPUSensor(tFSpaceSensor *s, tFSpaceSensorWork *w, const char *label)
{
    w->GPUClientType = 0;
    w->GPUSensor = FSpaceSensor_SimCore.GPUSensor_Assign
                       ? FSpaceSensor_SimCore.GPUSensor_Assign(w->GPUCluster, w->GPUClientType)
                       : nullptr;
    if (!w->GPUSensor) return fail("%s: Not enough free GPUSensors available", label);
    SimCore_GPUSensor_GetLatency(w->GPUSensor, w->GPULatency);
    // An FSpacePlus instance takes its cycle time, offset and mode from the assigned GPU sensor,
    // not from the assembly entry, so that triggers and GPU jobs keep the same pace.
    if (Sensor_CycleControl_SetParam(
            &w->CycleCtrlPlus, SimCore_GPUSensor_GetCycleTime(w->GPUSensor),
            SimCore_GPUSensor_GetCycleOffset(w->GPUSensor), 0, 0,
            SimCore_GPUSensor_GetCycleMode(w->GPUSensor), s->BdySensor.name) != 0)
        return fail("%s: Cycle parameters are invalid", label);
    return 0;
}

// Instance i of kind type from its assembly entry e.
int readInstance(int i, int type, const tSensorAssemblyEntry *e, int fileId, char *label)
{
    tFSpaceSensor *s = &FSpaceSensor[i];
    tFSpaceSensorWork *w = &fSpaceSensor[i];
    // The size 32 is that of the caller's array. The text, such as "FSpaceSensor 3", stays there
    // after the return, and FSpaceSensor_New uses it again in a later message.
    std::snprintf(label, 32, "%s %d", Label, i);
    s->Plus = type == SensorType_FSpacePlus ? 1 : 0;

    if (SensorAssembly_GetBdySensor(e, &s->BdySensor) != 0)
        return fail("%s: Invalid Sensor ID", label);
    double rot[3];
    if (SensorAssembly_GetOrientation(e, rot) != 0)
        return fail("%s: Error reading Orientation", label);
    for (int k = 0; k < 3; k++) s->Orientation[k] = rot[k] * num::Deg2RadShort;
    w->VisFlag = SensorAssembly_GetVisualization(e);
    if (SensorAssembly_GetVisColor(e, w->VisColor) != 0)
        return fail("%s: Error reading VisColor", label);
    w->ExtMotion = SensorAssembly_GetExtMotion(e);
    if (s->Plus) {
        s->Quantities = SensorAssembly_GetQuantities(e);
        const tSensorClusterRef c = SensorAssembly_GetRefRSICluster(e);
        // The file id is widened before the shift, because shifting a 32-bit int by 32 is
        // undefined. File id 1 and cluster 2 give 4294967298.
        w->GPUCluster = (static_cast<int64_t>(c.FileId) << 32) + c.iCluster;
    } else {
        const int ct = SensorAssembly_GetCycleTime(e), off = SensorAssembly_GetCycleOffset(e);
        if (Sensor_CycleControl_SetParam(&w->CycleCtrl, ct, off, 0, 0, 0, s->BdySensor.name) != 0)
            return fail("%s: Cycle parameters are invalid", label);
        // Rate in Hz from the cycle time in ms, rounded to the nearest whole number: 60 ms give
        // 16.67 and thus 17.
        s->Rate = static_cast<int>(std::lround(1000.0f / static_cast<float>(ct)));
    }

    tInfo *file = SensorAssembly_GetInfoFile(e);
    const int j = SensorAssembly_GetRefParam(e);
    char prefix[40];
    std::snprintf(prefix, sizeof prefix, "%s%d.", "Sensor.Param.", j);
    // Without a parameter file the text is empty, matches neither kind and is refused below as an
    // invalid type.
    const char *kindText = file ? iGetStrOpt(file, (std::string(prefix) + "Type").c_str(), "") : "";
    const int kind = std::strcmp(kindText, "FSpace") == 0       ? SensorType_FSpace
                     : std::strcmp(kindText, "FSpacePlus") == 0 ? SensorType_FSpacePlus
                                                                : -1;
    if (kind < 0) return fail("%s: Invalid parametrization type", Label);
    // The type of the parameter set has the last word on Plus; the value set at the top came from
    // the assembly list and chose which entry keys were read.
    s->Plus = kind == SensorType_FSpacePlus ? 1 : 0;

    // From here on the file and prefix returned in pi are the ones to read from; they need not be
    // those of the assembly.
    const tSensorParamInfo pi = getSensorParameterInfo(
        file, prefix, fileId, s->Plus ? SensorParamKind_FSpacePlus : SensorParamKind_FSpace, label);
    if (!pi.Inf) return -1;
    if (readKindParams(s, w, pi.Inf, pi.Prefix, label) != 0) return -1;
    if (s->Plus && assignGPUSensor(s, w, label) != 0) return -1;

    // nHorSegm goes in by address and may come back larger. Everything sized or indexed by it has
    // to follow this call.
    if (FSpaceSensor_AllocAndPrepSegmSens(&w->SegmSens, s->FoV[0], w->FoVH_Sgm, s->FoV[1],
                                          s->Orientation, &s->nHorSegm, s->nVerSegm, 1, label) != 0)
        return -1;
    s->nSegm = s->nHorSegm * s->nVerSegm;
    // After clearAll the old pointer is null, so this acts as a plain allocation. If it fails,
    // s->Segm is left unchanged and clearAll in the caller releases whatever the instance already
    // owns.
    void *segs = std::realloc(s->Segm, static_cast<size_t>(s->nSegm) * sizeof(tFSpaceSegm));
    if (!segs) return fail("%s: Memory allocation failed.", Label);
    s->Segm = static_cast<tFSpaceSegm *>(segs);
    std::memset(static_cast<void *>(s->Segm), 0,
                static_cast<size_t>(s->nSegm) * sizeof(tFSpaceSegm));
    // The zeros just written would read as object id 0, so every segment is set to -1, no object.
    for (int k = 0; k < s->nSegm; k++) s->Segm[k].ObjId = -1;
    if (!s->Plus) return 0;

    // the centres of the GPU program's segments
    const double H = s->FoV[0], V = s->FoV[1];
    // Centres divide the full apertures evenly, whereas the rows of the model's own grid are
    // lowered slightly from V/2. For H = 60 deg and 3 columns az is 20, 0 and -20 deg, left to
    // right.
    for (int r = 0; r < s->nVerSegm; r++)
        for (int c = 0; c < s->nHorSegm; c++) {
            // el counts positive downwards from the upper edge, theta positive upwards. With V =
            // 20 deg and 2 rows el is -5 and 5 deg, so theta is 5 and -5 deg.
            const double el = -V / 2 + (r + 0.5) * V / s->nVerSegm;
            const double az = H / 2 - (c + 0.5) * H / s->nHorSegm;
            tFSpaceSegmWork &g = w->SegmSens.Segm[r * s->nHorSegm + c];
            g.alpha = az;
            g.theta = -el;
            g.Dir[0] = std::cos(az) * std::cos(el);
            g.Dir[1] = std::sin(az) * std::cos(el);
            g.Dir[2] = -std::sin(el);
        }
    // Number of 4-byte values per segment: the distance, then the optional ones. ObjectId and
    // RadialVel share one value, the object id, so asking for both adds 1 and not 2.
    const long long perSegm =
        1 + w->MaterialId + (w->ObjectId || w->RadialVel ? 1 : 0) + w->CosIncid;
    // Header plus values, formed in 64 bits so that the limit is tested before the size is
    // narrowed to int. For 100 segments with MaterialId and RadialVel it is 11 + 4 * 100 * 3 =
    // 1211 bytes.
    const long long size = 11 + 4LL * s->nSegm * perSegm;
    if (size > FSpaceSensor_MaxResultMsg) {
        LogErrF(EC_Init, "%s Plus: Result Msg huge (> 1 GB).", Label);
        // FSpaceSensor_New hands this code on unchanged, so a too large result can be told from
        // the other failures, which give -1.
        return -3;
    }
    w->ResultSize = static_cast<int>(size);
    return 0;
}

// ---- configuration messages ----

void putInt(unsigned char *p, int v)
{
    SensorMsg_PutInt(p, v, SensorMsg_LittleEndian);
}

void putFloat(unsigned char *p, double v)
{
    SensorMsg_PutFloat(p, v, SensorMsg_LittleEndian);
}

// Callback that fills one instance's entry. The numbers are fixed byte offsets of 4-byte
// little-endian fields, so a field cannot be moved without changing the receiver too. The column
// count sent is the corrected one, since the model has been built by then.
int fillEntry27(void *, int i, tSensorMsgInst *inst, unsigned char *entry)
{
    const tFSpaceSensor *s = &FSpaceSensor[i];
    const tFSpaceSensorWork *w = &fSpaceSensor[i];
    SensorMsg_InstFromBdySensor(inst, &s->BdySensor, s->Range, s->FoV[0], s->FoV[1]);
    for (int k = 0; k < 3; k++) inst->Rot[k] = s->Orientation[k];
    putInt(entry + 0, s->nHorSegm);
    putInt(entry + 4, s->nVerSegm);
    putInt(entry + 44, w->VisFlag);
    for (int k = 0; k < 3; k++) putFloat(entry + 48 + 4 * k, w->VisColor[k]);
    putInt(entry + 72, w->ExtMotion);
    putInt(entry + 76, i);
    return 0;
}

// Covers the instances of both kinds; what is special to FSpacePlus goes out in message 44.
void sendMsg27()
{
    static const tSensorMsgDesc desc = {
        Label, SensorMsgId_FSpace, SensorMsgHdr_H8, 80, 8, SensorMsg_LittleEndian, 60, 0};
    SensorMsg_SendInstList(&desc, FSpaceSensorCount, fillEntry27, nullptr);
}

void sendMsg44()
{
    int m = 0, first = -1;
    for (int i = 0; i < FSpaceSensorCount; i++)
        if (FSpaceSensor[i].Plus) {
            // The header has room for a single Quantities value, and that of the first FSpacePlus
            // instance is sent for all of them.
            if (first < 0) first = i;
            m++;
        }
    if (m == 0) return;
    // Room is taken at 72 bytes per instance, but the records are written 40 bytes apart and 24 +
    // 40 * m bytes are published. For two instances that is 168 bytes reserved and 104 sent; the
    // size limit is tested against the larger figure.
    const long long bufSize = 24 + 72LL * m;
    if (bufSize > SensorMsg_MaxSize) {
        LogErrF(EC_Init, "%s Plus: Maximal MsgSize is greater than allowed (%d > %d)", Label,
                static_cast<int>(bufSize), SensorMsg_MaxSize);
        return;
    }
    std::vector<unsigned char> msg;
    // The vector reports lack of memory by an exception. It is caught here, so the message is
    // dropped with an error in the log and the start goes on.
    try {
        msg.assign(static_cast<size_t>(bufSize), 0);
    } catch (...) {
        LogErrF(EC_Init, "%s Plus: Memory allocation failed.", Label);
        return;
    }
    unsigned char *p = msg.data();
    SensorMsg_PutId(p, SensorMsgId_FSpace2);
    putInt(p + 4, m);
    putInt(p + 8, FSpaceSensor[first].Quantities);
    unsigned char *rec = p + 24;
    for (int i = 0; i < FSpaceSensorCount; i++) {
        const tFSpaceSensor *s = &FSpaceSensor[i];
        const tFSpaceSensorWork *w = &fSpaceSensor[i];
        if (!s->Plus) continue;
        putFloat(rec + 0, s->Range_min);
        putInt(rec + 4, w->GPUSensor ? SimCore_GPUSensor_GetID(w->GPUSensor) : -1);
        putInt(rec + 8, s->nSegmResHor);
        putInt(rec + 12, s->nSegmResVer);
        putInt(rec + 16, s->Filter);
        putInt(rec + 20, w->MaterialId);
        // Radial velocity also needs the object id from the GPU, because the object is looked up
        // by that id when the segment is completed. This condition must match the one in the size
        // calculation and in the reading of the block.
        putInt(rec + 24, w->ObjectId || w->RadialVel ? 1 : 0);
        putInt(rec + 28, w->CosIncid);
        // Result blocks carry the instance index as well, in a single byte, and
        // FSpaceSensor_Plus_ResBuf_Extr uses it to find the record.
        putInt(rec + 32, i);
        rec += 40;
    }
    SensorMsg_Publish(SensorMsgId_FSpace2, p, 24 + 40 * m);
}

// ---- the cycle ----

const tTrafficObj *objectById(int objId)
{
    return Traffic_GetVehicle_ByObjId(objId);
}

// The sensor pose of this cycle into the segment model and the record; false without a frame.
bool placeSensor(tFSpaceSensor *s, tFSpaceSensorWork *w)
{
    // Must come first: the mount frame and Pos_0 are read from the record right after it.
    BdySensor_Calc(&s->BdySensor);
    const tBdyFrame *frame = s->BdySensor.frame;
    if (!frame) return false;
    tFSpaceSegmSens &sg = w->SegmSens;
    std::memcpy(sg.TrFrame, frame->Tr2Fr0, sizeof sg.TrFrame);
    double p[3];
    if (w->ExtMotion) {
        vec3::rotZYX(sg.TrExt, s->rx_ext, s->ry_ext, s->rz_ext);
        // The external offset is given along the axes of the mount frame, not those of the tilted
        // sensor, so TrFrame alone turns it to Fr0. With the frame yawed by 90 deg, tx_ext = 1
        // moves the sensor by (0, 1, 0) in Fr0.
        const double t[3] = {s->tx_ext, s->ty_ext, s->tz_ext};
        vec3::matVec(p, sg.TrFrame, t);
        for (int k = 0; k < 3; k++) p[k] += s->BdySensor.Pos_0[k];
    } else {
        vec3::identity(sg.TrExt);
        std::memcpy(p, s->BdySensor.Pos_0, sizeof p);
    }
    // Read from the right, a vector in sensor axes passes the external rotation, then the
    // mounting, then the frame. TrSens has to be formed before the next line uses it. The plane
    // normals and corner directions are not turned here; FSpaceSensor_CalcSegmInFr0 does that from
    // TrFr0.
    vec3::matMul(sg.TrSens, sg.TrMount, sg.TrExt);
    vec3::matMul(sg.TrFr0, sg.TrFrame, sg.TrSens);
    std::memcpy(sg.SensPos_0, p, sizeof p);
    // The pose is kept twice: in the model for the search and in the public record for readers of
    // the sensor.
    std::memcpy(s->SensPos_0, p, sizeof p);
    std::memcpy(s->SensTr2Fr0, sg.TrFr0, sizeof s->SensTr2Fr0);
    return true;
}

// ---- the GPU result ----

constexpr int PlusHeaderSize = 11; // 2 bytes, instance index, time stamp

uint32_t getU32(const unsigned char *p)
{
    // Assembled byte by byte, lowest first, so neither the host's byte order nor the alignment
    // matters. Fields after the 11-byte header do not lie on multiples of four. The casts come
    // before the shifts, since a byte of 128 or more shifted by 24 would overflow an int.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

int getInt(const unsigned char *p)
{
    // The cast brings back the sign: four bytes of 0xFF give -1, the id for no object.
    return static_cast<int32_t>(getU32(p));
}

double getFloat(const unsigned char *p)
{
    float f;
    const uint32_t u = getU32(p);
    // Copies the bit pattern; reading the integer through a float pointer would break the aliasing
    // rules.
    std::memcpy(&f, &u, sizeof f);
    return f;
}

double getDouble(const unsigned char *p)
{
    const uint64_t u = getU32(p) | static_cast<uint64_t>(getU32(p + 4)) << 32;
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
}

// The job is not finished: the client is taken out of the run, so that the core does not hand
// the same buffer back every cycle.
int corrupted(tGPUSensor *gs)
{
    LogErrF(EC_GPUSensor, "%s: Result msg corrupted.", Label);
    SimCore_GPUSensor_Disable(gs, "Result msg corrupted");
    return -1;
}

// Every instance's pointers freed, every record zeroed up to the capacity.
void clearAll()
{
    // The memory a record owns is released before the record is zeroed, as zeroing loses the
    // pointers. The two arrays and their capacity stay for the next start, and the null tests
    // allow for either array being absent.
    for (int i = 0; i < FSpaceSensorCountMax; i++) {
        if (fSpaceSensor) FSpaceSensor_DeleteSegmSens(&fSpaceSensor[i].SegmSens);
        if (FSpaceSensor) std::free(FSpaceSensor[i].Segm);
        if (FSpaceSensor)
            std::memset(static_cast<void *>(&FSpaceSensor[i]), 0, sizeof(tFSpaceSensor));
        if (fSpaceSensor)
            std::memset(static_cast<void *>(&fSpaceSensor[i]), 0, sizeof(tFSpaceSensorWork));
    }
    std::free(OAList);
    OAList = nullptr;
    FSpaceSensorCount = 0;
}

} // namespace

// ---- life cycle ----

int FSpaceSensor_Init(void)
{
    // Releases the two arrays but not the segments their records point at, so a repeated call
    // relies on FSpaceSensor_Delete having run before.
    std::free(FSpaceSensor);
    std::free(fSpaceSensor);
    FSpaceSensor = nullptr;
    fSpaceSensor = nullptr;
    FSpaceSensorCount = 0;
    FSpaceSensorCountMax = 0;
    DummySensor = {};
    DummyWork = {};
    DummySegm = {};
    DummySegm.ObjId = -1;
    FSpaceSensor = SensorModule_Alloc<tFSpaceSensor>(SensorModule_InitCountMax);
    fSpaceSensor = SensorModule_Alloc<tFSpaceSensorWork>(SensorModule_InitCountMax);
    if (!FSpaceSensor || !fSpaceSensor) {
        // Either allocation may have succeeded alone. Both are released, so the arrays exist
        // together or not at all, and the capacity stays 0.
        std::free(FSpaceSensor);
        std::free(fSpaceSensor);
        FSpaceSensor = nullptr;
        fSpaceSensor = nullptr;
        return fail("%s : Memory allocation failed.", Label);
    }
    FSpaceSensorCountMax = SensorModule_InitCountMax;
    FSpaceSensorCount = 0;
    return 0;
}

int FSpaceSensor_Delete(void)
{
    // The dictionary keeps pointing at valid storage while the records are rebuilt.
    declQuants(1);
    // Has to follow the switch to the dummies, which still needs the names and the count that are
    // wiped here.
    clearAll();
    return 0;
}

int FSpaceSensor_New(void)
{
    FSpaceSensor_Delete();
    // Tested after the clearing, so a model check also removes the sensors of the previous run.
    if (AppStartInfo.ModelCheck) return 0;

    const int nF = SensorAssembly_GetActiveInstanceCount(SensorType_FSpace);
    const int nP = SensorAssembly_GetActiveInstanceCount(SensorType_FSpacePlus);
    const int n = nF + nP;
    if (n <= 0) return 0;
    if (SensorModule_Grow2(Label, FSpaceSensor, fSpaceSensor, FSpaceSensorCountMax, n) != 0)
        return -1;

    const int fileId = Sensor_ParamFileId(Label);
    char label[32] = "FSpaceSensor";
    int i = 0;
    // FSpace entries come first, so with two FSpace and one FSpacePlus entry the instances are 0,
    // 1 and 2. The test i < n keeps the walk inside the arrays even if the list holds more entries
    // than were counted.
    for (int type : {int(SensorType_FSpace), int(SensorType_FSpacePlus)})
        for (const tSensorAssemblyEntry *e = SensorAssembly_GetFirstActiveEntry(type); e && i < n;
             e = SensorAssembly_GetNextActiveEntry(e), i++) {
            if (SensorAssembly_GetRefParam(e) < 0) {
                LogErrF(EC_Init, "%s %d: Invalid Sensor ID", Label, i);
                clearAll();
                return -1;
            }
            const int rv = readInstance(i, type, e, fileId, label);
            if (rv != 0) {
                // the count is still 0: the quantities point at the dummies
                clearAll();
                return rv;
            }
        }

    // Allocated once at full size, so that no cycle has to allocate. The per-instance search gets
    // the same maximum as its limit.
    OAList = static_cast<tFSpaceObsArea *>(
        std::calloc(FSpaceSensor_nObsAreasMax, sizeof(tFSpaceObsArea)));
    if (!OAList) {
        LogErrF(EC_Init, "%s: Failed to allocate memory for traffic object areas", label);
        clearAll();
        return -1;
    }
    // From here on the look-ups, the cycle and the quantities see the instances. Setting the count
    // earlier would expose half-read records when a later entry fails.
    FSpaceSensorCount = n;
    declQuants(0);

    for (int k = 0; k < n; k++) {
        tFSpaceSensorWork *w = &fSpaceSensor[k];
        if (!FSpaceSensor[k].Plus || !w->GPUSensor) continue;
        const uint64_t size = static_cast<uint64_t>(w->ResultSize);
        // The largest message is raised only when this block does not fit, whereas the buffer
        // grows by every instance's block, because one buffer can hold several blocks in a row.
        // Two instances of 1211 bytes on the same GPU sensor add 2422 bytes.
        if (SimCore_GPUSensor_GetMaxMsgSize(w->GPUSensor) < size)
            SimCore_GPUSensor_SetMaxMsgSize(w->GPUSensor, size);
        SimCore_GPUSensor_SetBufSize(w->GPUSensor,
                                     SimCore_GPUSensor_GetBufSize(w->GPUSensor) + size);
        if (FSpaceSensor_SimCore.AnmWait_ExtendTimeout)
            FSpaceSensor_SimCore.AnmWait_ExtendTimeout(1.0);
        if (simCore.LogFlags[SCLog_AnmWait])
            Log("AnmWait: SyncAtStart who=%02d initial wait default\n",
                SimCore_GPUSensor_GetZidID(w->GPUSensor));
    }
    sendMsg44();
    sendMsg27();
    return 0;
}

int FSpaceSensor_Calc(double)
{
    if (SimCore.State != SCState_Simulate) return 0;
    int nOwn = 0, nList = 0;
    tTrafficObj **list = Traffic_GetVehicleList(&nOwn, &nList);
    // A missing list is treated as an empty one, whatever count came with it.
    if (list == nullptr) nList = 0;
    for (int i = 0; i < FSpaceSensorCount; i++) {
        tFSpaceSensor *s = &FSpaceSensor[i];
        tFSpaceSensorWork *w = &fSpaceSensor[i];
        if (!Sensor_CycleControl_GetTrigger(s->Plus ? &w->CycleCtrlPlus : &w->CycleCtrl)) continue;
        // Without a mount frame the instance is passed over, and its segments and time stamp keep
        // their last values.
        if (!placeSensor(s, w)) continue;
        if (s->Plus) {
            // A trigger that falls while the GPU sensor is not ready, or before time 0, is dropped
            // and not made up for later; the next one comes with the next cycle.
            if (w->GPUSensor && SimCore_GPUSensor_GetState(w->GPUSensor) == GPUSensor_Ready &&
                SimCore.Time >= 0) {
                const int steps = w->CycleCtrlPlus.StepsPerCycle;
                Sensor_TriggerGPUSensor(w->GPUSensor, nullptr,
                                        static_cast<int>(steps * w->GPULatency[0]),
                                        static_cast<int>(w->GPULatency[1] * steps));
            }
            continue;
        }
        const tFSpaceDetectPar par{s->Range, FSpaceSensor_nObsAreasMax, Label, i};
        tFSpaceDetectWork dw{&w->SegmSens, OAList, 0};
        // Vel_0 and Omega_0 are arrays and cannot be initialised from other arrays, so they start
        // as zeros and are copied in below. Both were refreshed by placeSensor in this same pass.
        tFSpaceDetectIn in{list, nList, objectById, {}, {}, SimCore.Time};
        std::memcpy(in.Vel_0, s->BdySensor.Vel_0, sizeof in.Vel_0);
        std::memcpy(in.Omega_0, s->BdySensor.Omega_0, sizeof in.Omega_0);
        // Writes directly into the instance's segments and time stamp, the storage the quantities
        // point at.
        fSpaceSensor_Detect(&par, &dw, &in, s->Segm, &s->TimeStamp);
        w->nObsAreas = dw.nObsAreas;
    }
    return 0;
}

int FSpaceSensor_Cleanup(void)
{
    // Must precede the release of the arrays: it moves the quantities to the dummies and frees
    // what the records own. With the capacity at 0 afterwards, a later clearing finds nothing to
    // walk.
    FSpaceSensor_Delete();
    std::free(FSpaceSensor);
    std::free(fSpaceSensor);
    FSpaceSensor = nullptr;
    fSpaceSensor = nullptr;
    FSpaceSensorCountMax = 0;
    return 0;
}

int FSpaceSensor_Plus_ResBuf_Extr(tGPUSensor *gs)
{
    const unsigned char *pos = SimCore_GPUSensor_GetBuf(gs);
    const unsigned char *end = SimCore_GPUSensor_GetBufPtr(gs);
    // The received data lies between these two pointers, with end just past the last byte. An
    // empty buffer passes this test but fails the header test in the loop, so it too counts as
    // corrupted.
    if (pos == nullptr || end == nullptr || end < pos) return corrupted(gs);
    do {
        // A block is read only when all of it was received: a block that runs past the end of
        // the data would otherwise be read from whatever the buffer held before.
        if (end - pos < PlusHeaderSize) return corrupted(gs);
        const int i = pos[2];
        // The index comes from the message, so it is tested before it is used on the arrays. An
        // FSpace instance is refused as well, because it has no result size.
        if (i >= FSpaceSensorCount || !FSpaceSensor[i].Plus) return corrupted(gs);
        tFSpaceSensor *s = &FSpaceSensor[i];
        const tFSpaceSensorWork *w = &fSpaceSensor[i];
        // The block must be complete for this very instance, whose size depends on its segments
        // and its AddQuants.
        if (end - pos < w->ResultSize) return corrupted(gs);
        s->TimeStamp = getDouble(pos + 3);
        const unsigned char *r = pos + PlusHeaderSize;
        for (int k = 0; k < s->nSegm; k++) {
            tFSpaceSegm &g = s->Segm[k];
            // The order distance, object id, material, cosine is that of the block. Each optional
            // field is read under the same condition that counted it in readInstance, so after the
            // last segment r stands exactly at the end of the block.
            g.ds = getFloat(r), r += 4;
            // If neither flag is set, ObjId keeps the -1 from the start, and the look-up below is
            // made with that.
            if (w->ObjectId || w->RadialVel) g.ObjId = getInt(r), r += 4;
            if (w->MaterialId) g.MatId = getInt(r), r += 4;
            if (w->CosIncid) g.CosIncid = getFloat(r), r += 4;
            // The sensor velocities are those of the last placed pose, not ones sent along with
            // the result.
            fSpaceSensor_PlusComplete(&w->SegmSens, k, Traffic_GetVehicle_ByObjId(g.ObjId),
                                      s->BdySensor.Vel_0, s->BdySensor.Omega_0, &g);
        }
        // Every block was checked to be complete, so pos cannot pass end, and the loop stops when
        // the last block closes the data exactly. Leftover bytes fail the checks at the top of the
        // loop.
        pos += w->ResultSize;
    } while (pos != end);
    // Reached only when all blocks were read. On the error paths the job stays unfinished and the
    // client is disabled instead.
    SimCore_GPUSensor_JobFinished(gs);
    return 0;
}

// ---- look-ups ----

int FSpaceSensor_FindIndexForName(const char *name)
{
    return SensorModule_FindIndexForName(Label, FSpaceSensor, FSpaceSensorCount, name);
}

int FSpaceSensor_GetMountFrame(int i)
{
    return SensorModule_GetMountFrame(FSpaceSensor, FSpaceSensorCount, i);
}

tInfo *FSpaceSensor_GetAssemblyInfoFile(int i)
{
    const tFSpaceSensor *s = FSpaceSensor_GetByIndex(i);
    if (!s) return nullptr;
    // The entry is looked up by name within its kind, so the kind must follow Plus.
    return sensorModule_AssemblyInfoFile(s->BdySensor.name,
                                         s->Plus ? SensorType_FSpacePlus : SensorType_FSpace);
}

int FSpaceSensor_GetAssemblyInfoFileIndex(int i)
{
    const tFSpaceSensor *s = FSpaceSensor_GetByIndex(i);
    if (!s) return -1;
    return sensorModule_AssemblyInfoFileIndex(s->BdySensor.name,
                                              s->Plus ? SensorType_FSpacePlus : SensorType_FSpace);
}

tFSpaceSensor *FSpaceSensor_GetByIndex(int i)
{
    // The pointer leads into the instance array. It must not be kept across a test-run start,
    // which clears the records and may enlarge the array.
    return SensorModule_GetByIndex(FSpaceSensor, FSpaceSensorCount, i);
}

const tFSpaceSegmSens *FSpaceSensor_GetSegmSens(int i)
{
    // Null for an index outside 0 to count - 1. The model belongs to the instance and its arrays
    // are freed at the next start, so callers should fetch it anew for each run.
    return i >= 0 && i < FSpaceSensorCount ? &fSpaceSensor[i].SegmSens : nullptr;
}
