// Radar sensors: the instances of the active "Radar" assembly entries (settings, cross-section
// and antenna gain maps, surrounding set, records sized once, quantities, configuration
// message) and the cycle: the candidates refreshed from the set and the object list published
// on the simulation thread, the model run inline or on the instance's worker thread.
#include "sensors/RadarSensor.h"
#include "sensors/RadarSensor_Internal.h"

#include "core/dict/DataDict.h"
#include "core/num/LM.h"
#include "core/num/ObjectId.h"
#include "core/num/Vec3.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/TrafficObj.h"
#include "infofile/Info.h"
#include "road/eval/RoadEval.h"
#include "sensors/BdyFrame.h"
#include "sensors/SensorAssembly.h"
#include "sensors/SensorCycle.h"
#include "sensors/SensorModule.h"
#include "sensors/SensorMsg.h"
#include "sensors/SensorParam.h"
#include "sensors/Surrounding.h"
#include "vehicle/records/DriverRecords.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// One candidate: an item slot of the instance's surrounding set.
struct tRadarCand {
    tRadarEntry E;                   // measured object, activity and output slot
    int SurIdx;                      // slot in the set, -1 none
    int CreationNo;                  // of the item it was built from, 0 none
    int RCSClass;                    // RadarRCS_*
    int Visible;                     // in view at the last list build
    int SeenBefore;                  // in view in the model run before, its filters running
    double Ref_0[3];                 // reference point, Fr0 [m]
    double Ref_S[3];                 // reference point, sensor frame [m]
    double VisLength, VisWidth;      // [m]
    double VelC_0[3];                // absolute velocity of the box centre, Fr0 [m/s]
    double IncAzimuth;               // direction of the sensor in the object's frame [rad]
    double TrueAz, TrueEl;           // of the reference point [rad]
    double CornerX[8], CornerY[8];   // box corners in the sensor's x-y plane [m]
    double CornerZ[8];               // and their height in the sensor frame [m]
    double CornerAz[8], CornerEl[8]; // their azimuth and elevation [rad]
    int AzMin, AzMax, ElMin, ElMax;  // corners of the extreme angles
    double HOccl, VOccl;             // hidden shares, horizontally and vertically 0..1
    double PrevVrelX;                // relative x speed of the previous run [m/s]
    double PrevTime;                 // time of the previous measurement [s], -1 none
    double AzMeas;                   // measured azimuth of the reference point [rad]
    tRadarMovAvg Flt[RadarFilter_n]; // 0 cross section, 7 signal strength
    double IncMin, IncMax;           // incident azimuth over the footprint's corners [rad]
    double Rcs;                      // cross section of this run before averaging [dBm²]
    double Ax_0[3];                  // the object's x axis, Fr0
    int Road;                        // a road object
    double Gain, Loss;               // antenna gain and two-way atmospheric loss [dB]
};

namespace {
struct tRadarStepIn;       // what a model run reads (below, with the model run)
tRadarStepIn *newStepIn(); // a zeroed one, NULL without memory; std::free frees it
} // namespace

// One instance; the body sensor first (the module templates read it there).
struct tRadarSensorPriv {
    tBdySensor Bdy;            // mounting and motion of the sensor
    tRadarSettings Set;        // settings in their units
    tRadarGainMap Gain;        // antenna gain over azimuth and elevation
    double MountRot[3][3];     // sensor axes to mount-frame axes, Rz Ry Rx
    double Rot_0[3][3];        // sensor axes to Fr0 axes, this cycle
    double Atten;              // two-way atmospheric attenuation [dB/km]
    unsigned RandState;        // the instance's generator
    tSensorCycleControl Cycle; // when it computes and publishes
    int SurIndex;              // its surrounding set
    tRadarCand *Cand;          // one per traffic and road-object slot of the set
    int nCandMax;              // traffic + road-object slots
    tRadarEntry **List;        // the model run's entries, distance-sorted
    tRadarCand **Run;          // the model run's candidates in slot order
    int nList;                 // entries of the last run
    int *IdMap;                // MaxNumObj output slots: -1 free, 1 used
    tRadarGlobalInf Global;    // values of the list being computed
    int Visualization;         // flag of the assembly entry
    double VisColor[3];        // r, g, b
    double MountHeight;        // of the sensor above its mount frame's origin [m]
    tRoadEvalHdl hLane;        // lanes at the sensor's ground point
    tRadarStepIn *In;          // inputs of the current calculation (worker: set before trigger)
    int Threaded;              // the model runs on worker WorkerId (which exists)
    int WorkerId;              // the worker while Threaded
    tSurrounding *Copy;        // worker: the thread copy of the set the model reads, else NULL
    int TargetOverflow;        // the last run's relevant target found no place in the list
    int ScanEnd[2];            // traffic, road-object candidate slots up to the last one taken
    tRadarWork Work;           // the model run's working memory
};

tRadarSensor *RadarSensor;
int RadarCount;
int RadarCountMax;

namespace {

constexpr const char *Label = "RadarSensor";
constexpr double StandStill = 0.1;  // speed below which an object stands [m/s]
// Lane kinds counted beside the sensor: driving lanes and the road's kinds 17 and 18.
enum { LaneKind_Driving = 0, LaneKind_Counted17 = 17, LaneKind_Counted18 = 18 };
char RelevantTargetWarningIssued; // the list-overflow warning was given in this test run

tRadarSensorPriv *radarSensor;
tRadarRCSMap RCSMaps[RadarRCS_nClasses];
const tRadarSensor RadarSensorDummy = {nullptr, 0, nullptr, 0.0};
tRadarSensor QuantDummy;
tRadarGlobalInf GlobalInfDummy;
tRadarObj ObjListDummy;

// ---- records ----

void resetFilters(tRadarCand &c)
{
    for (int k = 0; k < RadarFilter_n; k++) {
        c.Flt[k] = tRadarMovAvg{};
        c.Flt[k].Window = k == 0 ? 19 : 10;
        c.Flt[k].ObjId = -1;
    }
}

void clearCand(tRadarCand &c)
{
    c = tRadarCand{};
    c.E.Obj.ObjId = -1;
    c.E.Slot = -1;
    c.SurIdx = -1;
    c.PrevTime = -1;
    resetFilters(c);
}

// A candidate as clearCand leaves it: nothing to clear again. Most slots of a set stay empty,
// and clearing each of them every cycle would write a whole record per slot.
bool isClear(const tRadarCand &c)
{
    return c.SurIdx < 0 && c.CreationNo == 0 && c.E.Slot < 0 && !c.E.Active && c.E.Obj.ObjId == -1;
}

void freeInstance(tRadarSensor &s, tRadarSensorPriv &p)
{
    // the worker first: it may still read the records freed below
    if (p.Threaded) sensorParallelization_terminateThread(p.WorkerId);
    Surrounding_Destroy_threadsafe(&p.Copy);
    RoadDeleteRoadEval(p.hLane);
    radarSensor_FreeGainMap(&p.Gain);
    radarSensor_WorkFree(&p.Work);
    std::free(p.Cand);
    std::free(p.List);
    std::free(p.Run);
    std::free(p.IdMap);
    std::free(p.In);
    std::free(s.ObjList);
    std::free(s.GlobalInf);
    s = RadarSensorDummy;
    p = tRadarSensorPriv{};
}

void freeRCSMaps(void)
{
    for (auto &m : RCSMaps) radarSensor_FreeRCSMap(&m);
}

// ---- quantities ----

void declQuants(bool toDummy)
{
    tDDefault *df = DDefaultCreate("Sensor.Radar.");
    DDefInt(df, "nSensors", "", &RadarCount, DDictPlace_None);
    for (int i = 0; i < RadarCount; i++) {
        tRadarSensor &s = toDummy ? QuantDummy : RadarSensor[i];
        tRadarGlobalInf *g = toDummy ? &GlobalInfDummy : RadarSensor[i].GlobalInf;
        const char *name = radarSensor[i].Bdy.name;
        DDefPrefix(df, "Sensor.Radar.%s.", name);
        DDefUInt(df, "RolCount", "-", &g->RolCount, DDictPlace_None);
        DDefInt(df, "nObj", "-", &g->nObj, DDictPlace_None);
        DDefInt(df, "RelvTgt", "-", &g->RelvTgt, DDictPlace_None);
        DDefInt(df, "nLanesL", "-", &g->nLanesL, DDictPlace_None);
        DDefInt(df, "nLanesR", "-", &g->nLanesR, DDictPlace_None);
        DDefDouble4(df, "DistToLeftBorder", "m", &g->DistToLeftBorder, DDictPlace_None);
        DDefDouble4(df, "DistToRightBorder", "m", &g->DistToRightBorder, DDictPlace_None);
        DDefDouble4(df, "TransmitPower", "dBm", &s.TransmitPower, DDictPlace_IO_In);
        for (int k = 0; k < RadarSensor[i].MaxNumObj; k++) {
            tRadarObj *o = toDummy ? &ObjListDummy : &RadarSensor[i].ObjList[k];
            DDefPrefix(df, "Sensor.Radar.%s.Obj%d.", name, k);
            DDefInt(df, "ObjId", "-", &o->ObjId, DDictPlace_None);
            DDefInt(df, "LeftInGroup", "-", &o->LeftInGroup, DDictPlace_None);
            DDefInt(df, "MeasStat", "-", &o->MeasStat, DDictPlace_None);
            DDefDouble4(df, "Dist", "m", &o->Dist, DDictPlace_None);
            DDefDouble4(df, "DistX", "m", &o->DistX, DDictPlace_None);
            DDefDouble4(df, "DistY", "m", &o->DistY, DDictPlace_None);
            DDefDouble4(df, "DistZ", "m", &o->DistZ, DDictPlace_None);
            DDefDouble4(df, "Vrel", "m/s", &o->Vrel, DDictPlace_None);
            DDefDouble4(df, "VrelX", "m/s", &o->VrelX, DDictPlace_None);
            DDefDouble4(df, "VrelY", "m/s", &o->VrelY, DDictPlace_None);
            DDefDouble4(df, "ArelX", "m/s^2", &o->ArelX, DDictPlace_None);
            DDefInt(df, "LengthClass", "-", &o->LengthClass, DDictPlace_None);
            DDefInt(df, "WidthClass", "-", &o->WidthClass, DDictPlace_None);
            DDefDouble4(df, "Length", "m", &o->Length, DDictPlace_None);
            DDefDouble4(df, "Width", "m", &o->Width, DDictPlace_None);
            DDefDouble4(df, "RCS", "dBm^2", &o->RCS, DDictPlace_None);
            DDefDouble4(df, "SignalStrength", "dBW", &o->SignalStrength, DDictPlace_None);
            DDefDouble4(df, "SNR", "dB", &o->SNR, DDictPlace_None);
            DDefInt(df, "DynProp", "-", &o->DynProp, DDictPlace_None);
            DDefDouble4(df, "ProbDetect", "-", &o->ProbDetect, DDictPlace_None);
            DDefInt(df, "ProbExist", "-", &o->ProbExist, DDictPlace_None);
            DDefDouble4(df, "ProbObst", "-", &o->ProbObst, DDictPlace_None);
            DDefDouble4(df, "RelCourseAngle", "rad", &o->RelCourseAngle, DDictPlace_None);
        }
    }
    DDefaultDelete(df);
}

// ---- configuration message ----

int fillMsgEntry(void *, int i, tSensorMsgInst *inst, unsigned char *entry)
{
    const tRadarSensorPriv &p = radarSensor[i];
    SensorMsg_InstFromBdySensor(inst, &p.Bdy, p.Set.Range_max, p.Set.FoV[0], p.Set.FoV[1]);
    for (int k = 0; k < 3; k++) {
        SensorMsg_PutFloat(entry + 4 * k, p.Bdy.MountPos[k], SensorMsg_BigEndian);
        SensorMsg_PutFloat(entry + 12 + 4 * k, p.Bdy.rot[k], SensorMsg_BigEndian);
    }
    SensorMsg_PutFloat(entry + 24, p.Gain.BeamWidth[0], SensorMsg_BigEndian);
    SensorMsg_PutFloat(entry + 28, p.Gain.BeamWidth[1], SensorMsg_BigEndian);
    SensorMsg_PutInt(entry + 32, p.Visualization ? 1 : 0, SensorMsg_LittleEndian);
    for (int k = 0; k < 3; k++)
        SensorMsg_PutFloat(entry + 36 + 4 * k, p.VisColor[k], SensorMsg_LittleEndian);
    SensorMsg_PutInt(entry + 60, std::min(p.Set.MaxNumObj, 150), SensorMsg_LittleEndian);
    return 0;
}

void sendConfigMsg(void)
{
    static const tSensorMsgDesc desc = {
        Label, SensorMsgId_Radar, SensorMsgHdr_H8, 64, -1, SensorMsg_BigEndian, 48,
        1, // oversized: logged, still sent
    };
    SensorMsg_SendInstList(&desc, RadarCount, fillMsgEntry, nullptr);
}

// ---- test-run start ----

// The cross-section maps of the classes that have a file; a file that cannot be read leaves
// its class without a map, a refused one stops the reading (its message given).
void readRCSMaps(void)
{
    for (int c = 0; c < RadarRCS_nClasses; c++) {
        tInfo *inf = InfoNew();
        const std::string fname = std::string("RCS_") + RadarRCSNames[c];
        const bool found = inf != nullptr && read_SensorIFile(inf, fname.c_str()) == 0;
        const int rc = found ? radarSensor_ReadRCSMap(inf, &RCSMaps[c]) : 0;
        InfoDelete(inf);
        if (rc != 0) return;
    }
}

// The antenna gain map of the file the parameter set names under prefix ("Gain.FName" of par);
// a file that cannot be found is named by that key.
int readGainMap(tRadarSensorPriv &p, tInfo *par, const char *prefix)
{
    tInfo *inf = InfoNew();
    if (!Sensor_FileExists(p.Set.GainFName)) {
        const std::string key = std::string(prefix) + "Gain.FName";
        Sensor_KeyError(par, key.c_str(), "%s: no antenna gain map file of that name in the "
                        "data's folder Sensor", Label);
    }
    if (inf != nullptr && read_SensorIFile(inf, p.Set.GainFName) != 0) {
        InfoDelete(inf);
        inf = nullptr;
    }
    const int rc = radarSensor_ReadGainMap(inf, p.Set.FoV, &p.Gain);
    InfoDelete(inf);
    return rc;
}

// Reads instance i (message name disp) from its assembly entry e into slot i; 0, -1 (logged).
int readInstance(const tSensorAssemblyEntry *e, int i, const char *disp)
{
    tRadarSensor &s = RadarSensor[i];
    tRadarSensorPriv &p = radarSensor[i];

    char prefix[64];
    double rotDeg[3] = {0, 0, 0};
    if (sensorModule_ReadEntryStart(e, Label, i, disp, prefix, sizeof prefix, &p.Bdy, rotDeg) != 0)
        return -1;
    double rot[3];
    for (int k = 0; k < 3; k++) rot[k] = rotDeg[k] * num::Deg2RadShort;
    vec3::rotZYX(p.MountRot, rot[0], rot[1], rot[2]);

    p.Visualization = SensorAssembly_GetVisualization(e) ? 1 : 0;
    if (p.Visualization && SensorAssembly_GetVisColor(e, p.VisColor) != 0) {
        LogErrF(EC_Init, "%s: Error reading VisColor", disp);
        return -1;
    }
    // On a worker the result is due after the entry's latency; inline at once.
    const bool threaded = SensorAssembly_GetThreadingActive(e) != 0;
    double lat[2] = {0, 0};
    if (threaded && SensorAssembly_GetLatency(e, lat) != 0) return -1;
    if (Sensor_CycleControl_SetParam(&p.Cycle, SensorAssembly_GetCycleTime(e),
                                     SensorAssembly_GetCycleOffset(e), lat[0], lat[1], 0,
                                     Label) != 0) {
        LogErrF(EC_Init, "%s: Cycle parameters are invalid", disp);
        return -1;
    }

    const tSensorParamInfo pi =
        getSensorParameterInfo(SensorAssembly_GetInfoFile(e), prefix, Sensor_ParamFileId(Label),
                               SensorParamKind_Radar, disp);
    if (pi.Inf == nullptr) return -1;
    if (radarSensor_ReadSettings(pi.Inf, pi.Prefix, disp, Env.Temperature, &p.Set) != 0) return -1;
    if (radarSensor_CheckClutterClass(&p.Set, RCSMaps) != 0) return -1;
    p.Atten = radarSensor_Attenuation(p.Set.Frequency * 1e-9, Env.RainRate, Env.VisRangeInFog);
    if (readGainMap(p, pi.Inf, pi.Prefix) != 0) return -1;

    tSurroundingCfg cfg{};
    cfg.TrafficSel = 1;
    cfg.RoadObjSelA = 0xffff;
    cfg.RoadObjSelB = 0xff;
    cfg.RoadObjSelC = 0x1f;
    cfg.RoadObjSelD = 2;
    const int frameId = p.Bdy.frame != nullptr ? p.Bdy.frame->id : -1;
    // A worker reads its own copy of the set, refreshed on the simulation thread while the
    // worker is idle; the set itself may change under it as other sensors update it.
    const tSurrounding *set = nullptr;
    if (threaded) {
        p.Copy = Surrounding_Register_threadsafe(frameId, p.Set.Range_max, &cfg, 0, nullptr);
        set = p.Copy;
        if (set != nullptr) p.SurIndex = set->Index;
    } else {
        set = Surrounding_Register(frameId, p.Set.Range_max, &p.SurIndex, &cfg, 0, nullptr);
    }
    if (set == nullptr) {
        LogErrF(EC_Init, "%s: no surrounding set for the mount frame", disp);
        return -1;
    }
    p.nCandMax = set->Capacity[SurSeg_Traffic] + set->Capacity[SurSeg_RoadObj];
    p.MountHeight = p.Bdy.MountPos[2];
    if (Env.Road != nullptr) p.hLane = RoadNewRoadEval(Env.Road, 0, 0, nullptr);

    const int m = p.Set.MaxNumObj;
    if (radarSensor_WorkNew(&p.Work, &p.Set, &p.Gain, p.Bdy.MountPos[2], p.nCandMax) != 0 ||
        radarSensor_WorkRoad(&p.Work, &p.Set, Env.Road, disp) != 0) {
        LogErrF(EC_Init, "%s: Failed to allocate memory", Label);
        return -1;
    }
    const int nList = p.nCandMax + radarSensor_WorkExtra(&p.Work);
    p.Cand = static_cast<tRadarCand *>(std::calloc(std::max(p.nCandMax, 1), sizeof(tRadarCand)));
    p.Run = static_cast<tRadarCand **>(std::calloc(std::max(p.nCandMax, 1), sizeof(tRadarCand *)));
    p.List = static_cast<tRadarEntry **>(std::calloc(std::max(nList, 1), sizeof(tRadarEntry *)));
    p.IdMap = static_cast<int *>(std::malloc(std::max(m, 1) * sizeof(int)));
    p.In = newStepIn();
    s.ObjList = static_cast<tRadarObj *>(std::calloc(std::max(m, 1), sizeof(tRadarObj)));
    s.GlobalInf = static_cast<tRadarGlobalInf *>(std::calloc(1, sizeof(tRadarGlobalInf)));
    if (!p.Cand || !p.Run || !p.List || !p.IdMap || !p.In || !s.ObjList || !s.GlobalInf) {
        LogErrF(EC_Init, "%s: Failed to allocate memory", Label);
        return -1;
    }
    for (int k = 0; k < p.nCandMax; k++) clearCand(p.Cand[k]);
    for (int k = 0; k < m; k++) {
        p.IdMap[k] = -1;
        s.ObjList[k].ObjId = -1;
    }
    s.GlobalInf->RelvTgt = -1;
    p.Global.RelvTgt = -1;
    s.MaxNumObj = m;
    s.TransmitPower = p.Set.TransmitPower;
    return 0;
}

int failNew(void)
{
    RadarCount = 0;
    return -1;
}

// ---- the cycle ----

// The candidate of slot k takes the item's identity, or is cleared: 1 taken, 0 cleared,
// -1 an invalid class (logged). occurred collects the classes taken.
int takeItem(tRadarCand &c, const tSurroundingObj &o, int detectRoadObjs, bool occurred[])
{
    const bool road = o.ObjKind == ObjIdType_RoadObj;
    const bool skipRoad = road && (!detectRoadObjs || o.Type == 10 || o.Type == 11 || o.Type == 12);
    int cls = 0;
    const int rc = (o.InRange == 1 && !skipRoad) ? radarSensor_ItemRCSClass(&o, &cls) : 0;
    if (rc < 0) {
        LogErrF(EC_Init, "Object has an invalid RCS-Class assigned.");
        return -1;
    }
    if (rc == 0) {
        if (!isClear(c)) clearCand(c);
        return 0;
    }
    if (c.CreationNo != o.CreationNo || c.SurIdx != o.Index) {
        const int slot = c.E.Slot;
        clearCand(c);
        c.E.Slot = slot; // freed by the caller
        c.SurIdx = o.Index;
        c.CreationNo = o.CreationNo;
        c.E.Obj.ObjId = o.ObjId;
        c.RCSClass = cls;
    }
    occurred[c.RCSClass] = true;
    return 1;
}

int missingMap(const bool occurred[])
{
    for (int c = 0; c < RadarRCS_nClasses; c++)
        if (occurred[c] && RCSMaps[c].Map == nullptr) {
            LogErrF(EC_Init, "RCS-Map \"%s\" missing!", RadarRCSNames[c]);
            return -1;
        }
    return 0;
}

// The item behind candidate slot k of the set (traffic slots, then road-object slots).
const tSurroundingObj *itemOf(const tSurrounding &set, int k)
{
    const int nT = set.Capacity[SurSeg_Traffic];
    if (set.Seg[SurSeg_Traffic] == nullptr) return nullptr;
    return k < nT ? &set.Seg[SurSeg_Traffic][k] : &set.Seg[SurSeg_RoadObj][k - nT];
}

// The set the instance reads: its thread copy on a worker, else the set itself.
const tSurrounding &setOf(const tRadarSensorPriv &p)
{
    return p.Copy != nullptr ? *p.Copy : Surrounding[p.SurIndex];
}

// The candidate slots worth walking: the traffic slots [0, End[0]), then the road-object slots
// [Base1, Base1 + End[1]); beyond them the set holds nothing and every candidate is clear.
struct tRadarScan {
    int Base1;  // first road-object slot
    int End[2]; // traffic and road-object slots walked
};

// For the input update (withSet) up to the set's last used slot or the last candidate taken
// before, which may have to be dropped now; for the model run up to the last one taken.
tRadarScan scanOf(const tRadarSensorPriv &p, const tSurrounding &set, bool withSet)
{
    tRadarScan r{};
    r.Base1 = std::min(set.Capacity[SurSeg_Traffic], p.nCandMax);
    const int used[2] = {withSet ? set.LastUsed[SurSeg_Traffic] + 1 : 0,
                         withSet ? set.LastUsed[SurSeg_RoadObj] + 1 : 0};
    r.End[0] = std::min(std::max(used[0], p.ScanEnd[0]), r.Base1);
    r.End[1] = std::min(std::max(used[1], p.ScanEnd[1]), p.nCandMax - r.Base1);
    return r;
}

// The slot after k of a walk (k -1: the first), -1 at its end.
int nextSlot(const tRadarScan &r, int k)
{
    k++;
    if (k < r.End[0]) return k;
    if (k < r.Base1) k = r.Base1;
    return k < r.Base1 + r.End[1] ? k : -1;
}

// Candidates from the set: identity and class of every slot's item. 0, or -1 (logged).
int updateCandidates(tRadarSensorPriv &p)
{
    const tSurrounding &set = setOf(p);
    bool occurred[RadarRCS_nClasses] = {};
    const tRadarScan scan = scanOf(p, set, true);
    int taken[2] = {0, 0};
    for (int k = nextSlot(scan, -1); k >= 0; k = nextSlot(scan, k)) {
        tRadarCand &c = p.Cand[k];
        const tSurroundingObj *o = itemOf(set, k);
        const int before = c.CreationNo;
        const int slot = c.E.Slot;
        bool drop = o == nullptr || o->ObjId < 0 || o->Inserted == 0;
        if (!drop && o->ObjKind != ObjIdType_RoadObj) {
            const tTrafficObj *t = Traffic_GetVehicle_ByObjId(o->ObjId);
            // An object no sensor may detect, or one not on the road, is no candidate.
            drop = t == nullptr || t->State == TrfState_Inactive || t->State == TrfState_Leaving ||
                   (t->DetectMask & 1) == 0;
        }
        if (drop) {
            if (slot >= 0) p.IdMap[slot] = -1;
            if (!isClear(c)) clearCand(c);
            continue;
        }
        const int rc = takeItem(c, *o, p.Set.DetectRoadObjs, occurred);
        if (rc < 0) return -1;
        if ((rc == 0 || c.CreationNo != before) && slot >= 0) {
            p.IdMap[slot] = -1;
            c.E.Slot = -1;
            c.E.Active = 0;
        }
        if (!isClear(c))
            taken[k < scan.Base1 ? 0 : 1] = k < scan.Base1 ? k + 1 : k - scan.Base1 + 1;
    }
    p.ScanEnd[0] = taken[0];
    p.ScanEnd[1] = taken[1];
    return missingMap(occurred);
}

// The pose of an item's box: length, width, height, centre and axes (columns x, y, z), velocity
// and angular velocity. False for an item of another kind.
struct tBox {
    double L, W, H;
    double Centre[3];
    double Ax[3][3]; // Ax[k]: axis k in Fr0
    double v[3], omega[3];
};

bool boxOf(const tSurroundingObj &o, tBox &b)
{
    b = tBox{};
    if (o.Kind == SurKind_Traffic) {
        const tSurTrafficItem &t = o.Traffic;
        b.L = t.Length;
        b.W = t.Width;
        b.H = t.Height;
        for (int k = 0; k < 3; k++)
            for (int r = 0; r < 3; r++) b.Ax[k][r] = t.Rot[3 * r + k];
        // The box of a road user extends forward from its reference point, the middle of its
        // rear face: the centre lies half the length ahead of it, at its height.
        for (int r = 0; r < 3; r++) {
            b.Centre[r] = t.t_0[r] + b.Ax[0][r] * b.L / 2;
            b.v[r] = t.v_0[r];
            b.omega[r] = t.omega_0[r];
        }
        return true;
    }
    if (o.Kind == SurKind_RoadObj) {
        const tSurRoadObjItem &r = o.RoadObj;
        b.L = r.Ext[0];
        b.W = r.Ext[1];
        b.H = r.Ext[2];
        for (int k = 0; k < 3; k++) {
            b.Centre[k] = r.Centre[k];
            b.Ax[0][k] = r.xAxis[k];
            b.Ax[1][k] = r.yAxis[k];
            b.Ax[2][k] = r.zAxis[k];
        }
        return true;
    }
    return false;
}

// What the instance reads in its model run, gathered once per calculation.
struct tRadarStepIn {
    double Pos_0[3];   // sensor position, Fr0 [m]
    double Vel_0[3];   // sensor velocity, Fr0 [m/s]
    double Omega_0[3]; // sensor angular velocity, Fr0 [rad/s]
    double Rot_0[3][3];
    double TransmitPower;     // [dBm]
    double Time;              // trigger time [s]
    double CycleTime;         // [s]
    const tSurrounding *Set;  // the instance's surrounding set
    const tRadarRCSMap *Maps; // cross-section maps by class
    double Acc_0[3];          // sensor acceleration, Fr0 [m/s²]
    double EdgeL, EdgeR;      // the vehicle's outer edges left and right, sensor frame y [m]
    double VelX_B;            // the sensor's forward speed, its body frame [m/s]
};

tRadarStepIn *newStepIn()
{
    return static_cast<tRadarStepIn *>(std::calloc(1, sizeof(tRadarStepIn)));
}

// Field of view of candidate c with box b: the part of the box within range and both opening
// angles, its centre the reference point.
void viewAndMotion(const tRadarFoV &fov, const tRadarStepIn &in, tRadarCand &c, const tBox &b)
{
    tRadarView v;
    radarSensor_FieldOfView(&fov, b.Centre, b.Ax, b.L, b.W, b.H, &v);
    c.Visible = v.Visible;
    if (!v.Visible) return;
    double d_0[3];
    for (int r = 0; r < 3; r++) {
        c.Ref_0[r] = v.Ref_0[r];
        d_0[r] = v.Ref_0[r] - in.Pos_0[r];
    }
    vec3::matTVec(c.Ref_S, in.Rot_0, d_0);
    c.VisLength = v.VisLength;
    c.VisWidth = v.VisWidth;
    for (int r = 0; r < 3; r++) c.Ax_0[r] = b.Ax[0][r];
    c.IncMin = HUGE_VAL;
    c.IncMax = -HUGE_VAL;
    for (int i = 0; i < 8; i++) {
        double q[3], qS[3];
        for (int r = 0; r < 3; r++) q[r] = v.Corner_0[i][r] - in.Pos_0[r];
        vec3::matTVec(qS, in.Rot_0, q);
        c.CornerX[i] = qS[0];
        c.CornerY[i] = qS[1];
        c.CornerZ[i] = qS[2];
        c.CornerAz[i] = std::atan2(qS[1], qS[0]);
        c.CornerEl[i] = std::atan2(qS[2], std::hypot(qS[0], qS[1]));
        if (i < 4) {
            const double inc = radarSensor_IncidentAzimuth(in.Pos_0, v.Corner_0[i], b.Ax);
            c.IncMin = std::min(c.IncMin, inc);
            c.IncMax = std::max(c.IncMax, inc);
        }
    }
}

// Signed distance of corner k of a from the line through b's extreme-azimuth corners, negative
// on the sensor's side.
double sideOf(const tRadarCand &b, double x, double y)
{
    const double x1 = b.CornerX[b.AzMin], y1 = b.CornerY[b.AzMin];
    const double x2 = b.CornerX[b.AzMax], y2 = b.CornerY[b.AzMax];
    const double len = std::hypot(x2 - x1, y2 - y1);
    if (len <= 0) return 0;
    const double atSensor = (y2 * x1 - y1 * x2) / len;
    const double d = ((y1 - y2) * x + (x2 - x1) * y + (y2 * x1 - y1 * x2)) / len;
    return atSensor > 0 ? -d : d;
}

// Does b hide a: their azimuths overlap and a lies beyond b's near face.
bool hides(const tRadarCand &a, const tRadarCand &b)
{
    if (b.CornerAz[b.AzMin] > a.CornerAz[a.AzMax] || a.CornerAz[a.AzMin] > b.CornerAz[b.AzMax])
        return false;
    const double s1 = sideOf(b, a.CornerX[a.AzMin], a.CornerY[a.AzMin]);
    const double s2 = sideOf(b, a.CornerX[a.AzMax], a.CornerY[a.AzMax]);
    if (s1 > 0 && s2 > 0) return true;
    if (s1 < 0 && s2 < 0) return false;
    return sideOf(a, b.CornerX[b.AzMin], b.CornerY[b.AzMin]) < 0 &&
           sideOf(a, b.CornerX[b.AzMax], b.CornerY[b.AzMax]) < 0;
}

// The shares of candidate a hidden by the others of the run, in azimuth and elevation; what an
// occluder lets pass (its class's transparency) reduces them.
void occlusion(tRadarCand *const *run, int n, tRadarCand &a, const double transparency[])
{
    const double azA0 = a.CornerAz[a.AzMin], azA1 = a.CornerAz[a.AzMax];
    const double elA0 = a.CornerEl[a.ElMin], elA1 = a.CornerEl[a.ElMax];
    double tH = 1, tV = 1;
    double h0 = HUGE_VAL, h1 = -HUGE_VAL, v0 = HUGE_VAL, v1 = -HUGE_VAL;
    for (int k = 0; k < n; k++) {
        const tRadarCand &b = *run[k];
        if (&b == &a || !b.Visible || !hides(a, b)) continue;
        const double azB0 = b.CornerAz[b.AzMin], azB1 = b.CornerAz[b.AzMax];
        const double elB0 = b.CornerEl[b.ElMin], elB1 = b.CornerEl[b.ElMax];
        if (b.HOccl != 1) {
            tH *= transparency[b.RCSClass];
            if (std::min(elA1, elB1) - std::max(elA0, elB0) > 0.1 * (elA1 - elA0))
                h0 = std::min(h0, azB0), h1 = std::max(h1, azB1);
        }
        if (b.VOccl != 1) {
            tV *= transparency[b.RCSClass];
            if (std::min(azA1, azB1) - std::max(azA0, azB0) > 0.1 * (azA1 - azA0))
                v0 = std::min(v0, elB0), v1 = std::max(v1, elB1);
        }
    }
    // the road users' boxes stand on the ground: no lift under an occluder lets the echo pass
    const double wH = std::max(0.0, std::min(h1, azA1) - std::max(h0, azA0));
    const double wV = std::max(0.0, std::min(v1, elA1) - std::max(v0, elA0));
    a.HOccl = azA1 > azA0 ? std::max(0.0, (1 - tH) * wH / (azA1 - azA0)) : 0.0;
    a.VOccl = elA1 > elA0 ? std::max(0.0, (1 - tV) * wV / (elA1 - elA0)) : 0.0;
}

// The extreme-angle corners of a candidate (ties keep the corner found first).
void extremes(tRadarCand &c)
{
    c.AzMin = c.AzMax = c.ElMin = c.ElMax = 0;
    for (int i = 1; i < 8; i++) {
        if (c.CornerAz[i] > c.CornerAz[c.AzMax]) c.AzMax = i;
        if (c.CornerAz[i] < c.CornerAz[c.AzMin]) c.AzMin = i;
        if (c.CornerEl[i] < c.CornerEl[c.ElMin]) c.ElMin = i;
        if (c.CornerEl[i] > c.CornerEl[c.ElMax]) c.ElMax = i;
    }
}

// Lanes beside the sensor and the road borders at its ground point along its x axis; without a
// lane list no lanes, the borders as they were.
void lanesAndBorders(tRadarSensorPriv &p, const tRadarStepIn &in)
{
    const tRoadGeoEvalIn q{in.Pos_0[0], in.Pos_0[1], in.Pos_0[2] - p.MountHeight, in.Rot_0[0][0],
                           in.Rot_0[1][0]};
    tRoadLaneList l;
    if (p.hLane == nullptr || RoadLaneEval(p.hLane, nullptr, &q, &l) != 0) {
        p.Global.nLanesL = p.Global.nLanesR = 0;
        return;
    }
    p.Global.DistToLeftBorder = l.dLeft;
    p.Global.DistToRightBorder = l.dRight;
    radarSensor_CountLanes(&l, &p.Global.nLanesL, &p.Global.nLanesR);
}

// The candidates of the run the radar cannot separate: group ids and member chains; a member
// of another leader's group is not reported.
void groupRun(tRadarSensorPriv &p, int n)
{
    tRadarWork &w = p.Work;
    for (int k = 0; k < n; k++) {
        const tRadarCand &c = *p.Run[k];
        tRadarGroupIn &g = w.GroupIn[k];
        g.Visible = c.Visible;
        g.Key = c.SurIdx;
        g.AzMin = c.CornerAz[c.AzMin];
        g.AzMax = c.CornerAz[c.AzMax];
        g.Dist = c.E.Obj.Dist;
        g.Vrel = c.E.Obj.Vrel;
    }
    const tRadarSettings &s = p.Set;
    radarSensor_Group(w.GroupIn, n, s.ResolutionAzimuth, s.ResolutionDistance, s.ResolutionSpeed,
                      s.Separability, w.GroupId, w.GroupNext);
    for (int k = 0; k < n; k++) {
        tRadarCand &c = *p.Run[k];
        c.E.Obj.GroupId = w.GroupId[k];
        c.E.Member = w.GroupId[k] >= 0 && w.GroupId[k] != c.SurIdx;
    }
}

// A group leader's cross section: the mean of its own and its members' linear values.
void groupRCS(tRadarSensorPriv &p, int n)
{
    tRadarWork &w = p.Work;
    for (int k = 0; k < n; k++) {
        if (w.GroupId[k] < 0 || w.GroupId[k] != p.Run[k]->SurIdx) continue;
        int m = 0;
        for (int j = w.GroupNext[k]; j >= 0; j = w.GroupNext[j]) w.GroupRCS[m++] = p.Run[j]->Rcs;
        p.Run[k]->Rcs = radarSensor_GroupRCS(p.Run[k]->Rcs, w.GroupRCS, m);
    }
}

// Length, width, position and obstacle probability of the visible candidates of a run; a group
// leader spans its members.
void sizeAndObstacle(tRadarSensorPriv &p, const tRadarStepIn &in, int n)
{
    const tRadarSettings &set = p.Set;
    const tRadarWork &w = p.Work;
    for (int k = 0; k < n; k++) {
        tRadarCand &c = *p.Run[k];
        if (!c.Visible) continue;
        tRadarObj &obj = c.E.Obj;
        const bool leader = w.GroupId[k] == c.SurIdx && w.GroupNext[k] >= 0;
        tRadarSizeIn si{};
        si.Ext[0] = si.Ext[2] = HUGE_VAL;
        si.Ext[1] = si.Ext[3] = -HUGE_VAL;
        for (int j = k; j >= 0; j = leader ? w.GroupNext[j] : -1) {
            const tRadarCand &m = *p.Run[j];
            for (int i = 0; i < 4; i++) {
                si.Ext[0] = std::min(si.Ext[0], m.CornerX[i]);
                si.Ext[1] = std::max(si.Ext[1], m.CornerX[i]);
                si.Ext[2] = std::min(si.Ext[2], m.CornerY[i]);
                si.Ext[3] = std::max(si.Ext[3], m.CornerY[i]);
            }
            if (j != k) {
                obj.DistX = (obj.DistX + m.E.Obj.DistX) / 2;
                obj.DistY = (obj.DistY + m.E.Obj.DistY) / 2;
            }
        }
        si.Merged = leader;
        si.VisLength = c.VisLength;
        si.VisWidth = c.VisWidth;
        si.VrelX = obj.VrelX;
        si.VrelY = obj.VrelY;
        si.IncAzimuth = c.IncAzimuth;
        const double d = std::sqrt(vec3::dot(c.Ref_S, c.Ref_S));
        si.Dist = d;
        si.HOccl = c.HOccl;
        si.VOccl = c.VOccl;
        si.MeasStat = obj.MeasStat;
        si.PrevLength = obj.Length;
        si.PrevWidth = obj.Width;
        si.PrevLengthClass = obj.LengthClass;
        radarSensor_SizeEstimate(&set, &si, &p.RandState, &c.Flt[5], &c.Flt[6], obj.ObjId,
                                 &obj.Length, &obj.Width);
        if (!leader) {
            // An estimate far from the visible length: the footprint the radar believes in,
            // laid out from the corner nearest the sensor, is what the obstacle probability
            // sees. The position stays the measurement of the object's reference point: moved
            // to the believed footprint's centre, it would miss the object by up to half its
            // length, far beyond the accuracy the settings give.
            if (std::fabs(obj.Length - c.VisLength) > 0.1 * c.VisLength) {
                double ax[3], ref[3];
                vec3::matTVec(ax, in.Rot_0, c.Ax_0);
                radarSensor_AdaptFootprint(
                    c.CornerX, c.CornerY, c.CornerZ, std::atan2(ax[1], ax[0]), obj.RelCourseAngle,
                    c.IncAzimuth, obj.Length, obj.Width, c.VisLength, c.VisWidth, ref);
            }
            // the position with the accuracies across and along the line of sight
            const double ca = std::cos(c.TrueAz), sa = std::sin(c.TrueAz);
            const double aD = set.AccuracyDistance, aA = set.AccuracyAzimuth;
            obj.DistX = radarSensor_GradientNoise(&c.Flt[1], &p.RandState, obj.ObjId,
                                                  std::hypot(aD * ca, d * sa * aA), c.Ref_S[0]);
            obj.DistY = radarSensor_GradientNoise(&c.Flt[2], &p.RandState, obj.ObjId,
                                                  std::hypot(aD * sa, d * ca * aA), c.Ref_S[1]);
            obj.Dist = radarSensor_Normal(&p.RandState, std::sqrt(vec3::dot(c.Ref_S, c.Ref_S)), aD);
        }
        obj.LengthClass = radarSensor_LengthClass(obj.Length);
        obj.WidthClass = radarSensor_WidthClass(obj.Width);
        obj.ProbObst = radarSensor_ProbObst(c.CornerX, c.CornerY, in.EdgeL, in.EdgeR, in.Vel_0,
                                            in.Acc_0, in.Rot_0);
    }
    for (int k = 0; k < n; k++) {
        if (!p.Run[k]->Visible || w.GroupId[k] != p.Run[k]->SurIdx) continue;
        double &po = p.Run[k]->E.Obj.ProbObst;
        for (int j = w.GroupNext[k]; j >= 0; j = w.GroupNext[j])
            po = std::max(po, p.Run[j]->E.Obj.ProbObst);
    }
}

// The false targets of a run appended to its list behind the n candidates: mirror images at
// the road's limits, then clutter objects. Returns their number.
int falseTargets(tRadarSensorPriv &p, const tRadarStepIn &in, int n)
{
    tRadarWork &w = p.Work;
    if (!p.Set.FalsePosActive) return 0;
    tRadarMirrorIn mi{};
    mi.Set = &p.Set;
    mi.Limits = radarSensor_RoadLimits;
    mi.Ctx = w.LimEval;
    for (int r = 0; r < 3; r++) {
        mi.Ground_0[r] = mi.Pos_0[r] = in.Pos_0[r];
        mi.Vel_0[r] = in.Vel_0[r];
        mi.Acc_0[r] = in.Acc_0[r];
    }
    mi.Ground_0[2] -= p.MountHeight;
    std::memcpy(mi.Rot_0, in.Rot_0, sizeof mi.Rot_0);
    mi.TransmitPower = in.TransmitPower;
    for (int k = 0; w.LimEval != nullptr && k < n; k++) {
        tRadarCand &c = *p.Run[k];
        tRadarMirrorCand &m = w.Mirror[k];
        m.E = &c.E;
        m.Slot = (int)(p.Run[k] - p.Cand);
        m.RCSClass = c.RCSClass;
        m.Road = c.Road;
        m.Visible = c.Visible;
        m.Gain = c.Gain;
        m.Loss = c.Loss;
        for (int r = 0; r < 3; r++) {
            m.Ref_0[r] = c.Ref_0[r];
            m.Ref_S[r] = c.Ref_S[r];
            m.Ax_0[r] = c.Ax_0[r];
        }
    }
    const int nGhost = w.LimEval == nullptr
                           ? 0
                           : radarSensor_MirrorTargets(&mi, &p.RandState, w.Mirror, n, w.Ghost,
                                                       w.nGhostSlots, p.IdMap, p.List + n);
    n += nGhost;
    const tRadarClutterIn ci = {&p.Set, &in.Maps[RadarRCS_Pedestrian], p.Gain.Map, in.TransmitPower,
                                p.Atten};
    w.nClutter =
        radarSensor_ClutterObjects(&ci, &p.RandState, w.ClutterObj, w.nClutterMax, p.IdMap);
    for (int k = 0; k < w.nClutter; k++) p.List[n + k] = &w.ClutterObj[k];
    return nGhost + w.nClutter;
}

// The model run of one instance over its candidates: inline on the simulation thread, or on the
// instance's worker while the simulation thread leaves the instance alone.
void modelRun(tRadarSensorPriv &p, const tRadarStepIn &in)
{
    const tRadarSettings &set = p.Set;
    const tSurrounding &setS = *in.Set;
    tRadarFoV fov;
    radarSensor_FoVPlanes(in.Pos_0, in.Rot_0, set.FoV, set.Range_min, set.Range_max, &fov);
    int n = 0;
    const tRadarScan scan = scanOf(p, setS, false);
    for (int k = nextSlot(scan, -1); k >= 0; k = nextSlot(scan, k)) {
        tRadarCand &c = p.Cand[k];
        if (c.SurIdx < 0) continue;
        const tSurroundingObj *o = itemOf(setS, k);
        tBox b;
        if (o == nullptr || !boxOf(*o, b)) continue;
        viewAndMotion(fov, in, c, b);
        c.Road = o->ObjKind == ObjIdType_RoadObj;
        const bool seenBefore = c.SeenBefore;
        c.SeenBefore = c.Visible;
        if (!c.Visible && !c.E.Active) {
            if (c.Flt[0].ObjId >= 0) resetFilters(c);
            continue;
        }
        tRadarObj &obj = c.E.Obj;
        if (!c.E.Active) { // seen anew
            obj.ProbExist = c.RCSClass <= RadarRCS_Bicycle ? 2
                            : c.RCSClass <= RadarRCS_Truck ? 4
                                                           : 3;
            obj.MeasStat = RadarMeas_Created;
            // An object in view but not reported keeps its averages: restarted in each run,
            // its signal would be one draw of the fluctuation, and an echo far below the
            // threshold would pass it now and then (a draw 6 dB above the mean in 2 %).
            if (!seenBefore) resetFilters(c);
        }
        obj.MeasStat = obj.MeasStat == RadarMeas_Created ? RadarMeas_New : RadarMeas_Measured;

        // relative motion of the box centre
        double rel_0[3], lever[3], w[3];
        for (int r = 0; r < 3; r++) lever[r] = b.Ax[0][r] * b.L / 2;
        vec3::cross(w, b.omega, lever);
        for (int r = 0; r < 3; r++) c.VelC_0[r] = b.v[r] + w[r];
        double d_0[3], ws[3];
        for (int r = 0; r < 3; r++) d_0[r] = c.Ref_0[r] - in.Pos_0[r];
        vec3::cross(ws, in.Omega_0, d_0);
        for (int r = 0; r < 3; r++) rel_0[r] = c.VelC_0[r] - in.Vel_0[r] - ws[r];
        double rel_S[3];
        vec3::matTVec(rel_S, in.Rot_0, rel_0);
        const double dist = std::sqrt(vec3::dot(c.Ref_S, c.Ref_S));
        const double az = std::atan2(c.Ref_S[1], c.Ref_S[0]);
        const double el = std::atan2(c.Ref_S[2], std::hypot(c.Ref_S[0], c.Ref_S[1]));
        double vc[3];
        for (int r = 0; r < 3; r++) vc[r] = c.VelC_0[r] - in.Vel_0[r];
        const double vRad = dist > 0 ? vec3::dot(vc, d_0) / dist : 0.0;

        if (!c.Visible) {
            obj.ProbDetect = 0;
        } else {
            // measurement
            const double azM = radarSensor_Normal(&p.RandState, az, set.AccuracyAzimuth);
            c.AzMeas = azM;
            const double dM = radarSensor_Normal(&p.RandState, dist, set.AccuracyDistance);
            obj.Dist = dM;
            obj.DistX = std::cos(azM) * dM;
            obj.DistY = std::sin(azM) * dM;
            obj.DistZ = std::sin(el) * dM;
            obj.Elevation = el;
            obj.Vrel = radarSensor_Normal(&p.RandState, vRad, set.AccuracySpeed);
            obj.VrelX = radarSensor_GradientNoise(&c.Flt[3], &p.RandState, obj.ObjId,
                                                  set.AccuracySpeed, rel_S[0]);
            obj.VrelY = radarSensor_GradientNoise(&c.Flt[4], &p.RandState, obj.ObjId,
                                                  set.AccuracySpeed, rel_S[1]);
            const double dt = in.Time - c.PrevTime;
            obj.ArelX = c.PrevTime >= 0 && dt > 0 && dt <= in.CycleTime + 1e-9
                            ? radarSensor_Normal(&p.RandState, (rel_S[0] - c.PrevVrelX) / dt,
                                                 set.AccuracySpeed)
                            : 0.0;
            c.PrevTime = in.Time;
            c.PrevVrelX = rel_S[0];

            // incident azimuth: the sensor seen from the object
            const double back[3] = {-d_0[0], -d_0[1], -d_0[2]};
            c.IncAzimuth = std::atan2(vec3::dot(back, b.Ax[1]), vec3::dot(back, b.Ax[0]));
            c.TrueAz = az;
            c.TrueEl = el;

            // dynamic property
            const double speed = std::sqrt(vec3::dot(b.v, b.v));
            if (o->ObjKind == ObjIdType_RoadObj) {
                obj.DynProp = 1;
            } else {
                if (obj.DynProp == 0) obj.DynProp = 1;
                if (speed > StandStill)
                    obj.DynProp =
                        ((int)(b.v[0] * in.Vel_0[0] + b.v[1] * in.Vel_0[1]) > -1 || in.VelX_B <= 0)
                            ? 3
                            : 4;
                else if (obj.DynProp != 1)
                    obj.DynProp = 2;
            }
            obj.GroupId = -1;
            obj.LeftInGroup = -1;
            const double *course =
                speed >= StandStill && o->ObjKind != ObjIdType_RoadObj ? c.VelC_0 : b.Ax[0];
            double cS[3];
            vec3::matTVec(cS, in.Rot_0, course);
            obj.RelCourseAngle = radarSensor_Normal(&p.RandState, std::atan2(cS[1], cS[0]), 0.02);
        }
        p.Run[n++] = &c;
    }
    for (int k = 0; k < n; k++) {
        tRadarCand &c = *p.Run[k];
        c.HOccl = c.VOccl = 0;
        if (c.Visible) extremes(c);
    }
    groupRun(p, n);
    for (int k = 0; k < n; k++)
        if (p.Run[k]->Visible && !(p.Run[k]->HOccl == 1 && p.Run[k]->VOccl == 1))
            occlusion(p.Run, n, *p.Run[k], RadarTransparency);
    for (int k = 0; k < n; k++) {
        tRadarCand &c = *p.Run[k];
        if (!c.Visible) continue;
        // cross section over the footprint's incident azimuths, its fluctuation and occlusion
        c.Rcs =
            radarSensor_ExtendedRCS(&in.Maps[c.RCSClass], c.IncMin, c.IncMax, set.ResolutionAzimuth,
                                    set.AccuracyAzimuth, p.Work.RCSCells, p.Work.nRCSCells);
        c.Rcs += radarSensor_Fluctuation(&p.RandState);
        c.Rcs += radarSensor_OcclusionLoss(c.HOccl, c.VOccl);
    }
    groupRCS(p, n);
    for (int k = 0; k < n; k++) {
        tRadarCand &c = *p.Run[k];
        tRadarObj &obj = c.E.Obj;
        if (c.Visible) {
            // the radar equation, the signal against the noise
            const double rcs = c.Rcs;
            const double g = p.Gain.Map != nullptr ? LM2DEval(p.Gain.Map, c.TrueAz, c.TrueEl) : 0.0;
            const double loss = -p.Atten * obj.Dist * 0.002;
            c.Gain = g;
            c.Loss = loss;
            const double S = radarSensor_RadarEquation(in.TransmitPower, set.Wavelength, g, rcs,
                                                       set.SystemLosses, obj.Dist, loss);
            obj.SignalStrength = radarSensor_MovAvgPower(&c.Flt[7], obj.ObjId, S);
            const double I = radarSensor_Interference(
                set.NoisePower, LMEval(p.Work.Clutter, std::sqrt(vec3::dot(c.Ref_S, c.Ref_S))));
            obj.SNR = obj.SignalStrength - I;
            obj.RCS = radarSensor_MovAvgPower(&c.Flt[0], obj.ObjId, rcs - (I - set.NoisePower));
            obj.ProbDetect = radarSensor_ProbDetect(set.ErfcinvPFA, obj.SNR);
        }
        obj.ProbExist =
            radarSensor_ExistStep(obj.ProbExist, obj.ProbDetect, set.ProbDetectMin, obj.MeasStat);
        p.List[k] = &c.E;
    }
    sizeAndObstacle(p, in, n);
    lanesAndBorders(p, in);
    const int target = radarSensor_TargetAndGroups(n, [&p](int k) {
        tRadarCand &c = *p.Run[k];
        return tRadarTgtItem{&c.E.Obj, c.SurIdx, c.Visible, c.AzMeas};
    });
    n += falseTargets(p, in, n);
    p.nList = n;
    p.Global.nObj = radarSensor_ListSlots(p.List, n, p.IdMap, set.MaxNumObj);
    int overflow = 0;
    p.Global.RelvTgt = radarSensor_TargetSlot(p.List, n, target, set.MaxNumObj, &overflow);
    if (overflow) p.TargetOverflow = 1;
}

void publish(tRadarSensor &s, tRadarSensorPriv &p)
{
    // said here, on the simulation thread, for the run that found it
    if (p.TargetOverflow && !RelevantTargetWarningIssued) {
        LogWarnF(EC_Sim, "Relevant target does not fit into object list. Consider increasing "
                         "object list size.");
        RelevantTargetWarningIssued = 1;
    }
    p.TargetOverflow = 0;
    radarSensor_Publish(p.List, p.nList, s.ObjList, s.MaxNumObj);
    p.Global.RolCount++;
    *s.GlobalInf = p.Global;
}

int workerCalc(void *data)
{
    auto *p = static_cast<tRadarSensorPriv *>(data);
    modelRun(*p, *p->In);
    return 1;
}

// The worker of an instance, with the entry's processors; in a run not bound to the clock the
// result is awaited, so that a worker gives the list the inline run gives. 0, -1 (logged).
int startWorker(const tSensorAssemblyEntry *e, tRadarSensorPriv &p)
{
    int *cpus = nullptr, nCpus = 0;
    SensorAssembly_GetCoreAffinity(e, &cpus, &nCpus);
    const int id = sensorParallelization_createThread(workerCalc, &p, nullptr, nullptr,
                                                      p.Cycle.LatencyTime, p.Cycle.LatencyTime2,
                                                      SimCore.MeasuredDT ? 0 : 1, cpus, nCpus);
    if (id < 0) {
        LogErrF(EC_Init, "%s: no worker thread could be started", p.Bdy.name);
        return -1;
    }
    p.WorkerId = id;
    p.Threaded = 1;
    return 0;
}

// The input update on the simulation thread: the set, the candidates, the sensor's pose and
// the inputs of the model run. 0, -1 (logged).
int updateInputs(tRadarSensor &s, tRadarSensorPriv &p, double t)
{
    if (p.Copy != nullptr)
        Surrounding_Update_threadsafe(p.Copy);
    else
        Surrounding_Update(p.SurIndex);
    if (updateCandidates(p) != 0) return -1;
    BdySensor_Calc(&p.Bdy);
    if (p.Bdy.frame != nullptr) vec3::matMul(p.Rot_0, p.Bdy.frame->Tr2Fr0, p.MountRot);
    tRadarStepIn &in = *p.In;
    for (int r = 0; r < 3; r++) {
        in.Pos_0[r] = p.Bdy.Pos_0[r];
        in.Vel_0[r] = p.Bdy.Vel_0[r];
        in.Omega_0[r] = p.Bdy.Omega_0[r];
    }
    std::memcpy(in.Rot_0, p.Rot_0, sizeof in.Rot_0);
    in.TransmitPower = s.TransmitPower;
    in.Time = t;
    in.CycleTime = p.Cycle.CycleTime;
    in.Set = &setOf(p);
    in.Maps = RCSMaps;
    for (int r = 0; r < 3; r++) in.Acc_0[r] = p.Bdy.Acc_0[r];
    in.VelX_B = p.Bdy.Vel_B[0];
    // the corridor of the obstacle probability: the vehicle's width about the sensor's place
    const tTrafficObj *ego = Traffic_Data.nEgo > 0 && Traffic_Data.VehicleList != nullptr
                                 ? Traffic_Data.VehicleList[0]
                                 : nullptr;
    const double half = ego != nullptr ? ego->Width / 2 : 0.0;
    in.EdgeL = half - p.Bdy.MountPos[1];
    in.EdgeR = -half - p.Bdy.MountPos[1];
    return 0;
}

int calcInstance(tRadarSensor &s, tRadarSensorPriv &p, double t)
{
    int trigger = 0, output = 0;
    if (p.Threaded) {
        if (Sensor_CycleControl_CheckOutputAndTriggerThreaded(&p.Cycle, p.WorkerId, t, &trigger,
                                                              &output) != 0)
            return -1;
    } else {
        Sensor_CycleControl_CheckOutputAndTrigger(&p.Cycle, t, &trigger, &output);
    }
    if (trigger) {
        // the previous result goes out before the worker may overwrite it
        if (output) publish(s, p);
        if (updateInputs(s, p, t) != 0) return -1;
        if (!p.Threaded)
            modelRun(p, *p.In);
        else if (sensorParallelization_triggerThread(p.WorkerId, t) != 0)
            return -1;
    }
    if (p.Threaded) {
        if (Sensor_CycleControl_CheckIfOutputCycleThreaded(&p.Cycle, p.WorkerId, t, &output) != 0)
            return -1;
    } else {
        Sensor_CycleControl_CheckIfOutputCycle(&p.Cycle, t, &output);
    }
    if (output) publish(s, p);
    return 0;
}

} // namespace

// ---- lanes and relevant target ----

void radarSensor_CountLanes(const tRoadLaneList *l, int *nLanesL, int *nLanesR)
{
    *nLanesL = *nLanesR = 0;
    const bool second = l->ActIsRight != 0;
    const int n = std::min(second ? l->nRight : l->nLeft, (int)ROAD_LANELIST_MAX);
    const tRoadLaneListEntry *lane = second ? l->Right : l->Left;
    for (int k = 0; k < n; k++) {
        const int kind = lane[k].Type;
        if (kind != LaneKind_Driving && kind != LaneKind_Counted17 && kind != LaneKind_Counted18)
            continue;
        // The first list runs outward on the left of travel, the second on the right.
        const bool towardsRef = k <= l->iAct;
        (towardsRef != second ? *nLanesR : *nLanesL) += 1;
    }
}

int radarSensor_TargetSlot(tRadarEntry *const *list, int n, int target, int maxNumObj,
                           int *overflow)
{
    *overflow = 0;
    if (target < 0) return -1;
    // reported as the list reports: existing, and leading a group or standing alone
    auto reported = [](const tRadarEntry *e) { return e->Obj.ProbExist >= 1 && !e->Member; };
    int rank = 0;
    for (int k = 0; k < n; k++) {
        const tRadarEntry *e = list[k];
        if (e->Obj.ObjId == target) {
            if (reported(e) && rank >= maxNumObj) *overflow = 1;
            return e->Active && e->Slot >= 0 ? e->Slot : -1;
        }
        if (reported(e)) rank++;
    }
    return -1;
}

// ---- life cycle ----

int RadarSensor_Init(void)
{
    RadarCount = 0;
    if (SensorModule_Grow2(Label, RadarSensor, radarSensor, RadarCountMax,
                           SensorModule_InitCountMax, &RadarSensorDummy) != 0) {
        LogErrF(EC_Init, "RadarSensor: Failed to allocate memory");
        return -1;
    }
    return 0;
}

int RadarSensor_Delete(void)
{
    if (RadarCount > 0) declQuants(true);
    if (RadarSensor != nullptr && radarSensor != nullptr)
        for (int i = 0; i < RadarCountMax; i++) freeInstance(RadarSensor[i], radarSensor[i]);
    freeRCSMaps();
    RadarCount = 0;
    return 0;
}

int RadarSensor_New(void)
{
    RadarSensor_Delete();
    RelevantTargetWarningIssued = 0;
    const int n = SensorAssembly_GetActiveInstanceCount(SensorType_Radar);
    if (n <= 0) return 0;
    SimCore.RandomSeedUsed = 1;
    if (SensorModule_Grow2(Label, RadarSensor, radarSensor, RadarCountMax, n, &RadarSensorDummy) !=
        0)
        return failNew();
    readRCSMaps();
    int i = 0;
    for (const tSensorAssemblyEntry *e = SensorAssembly_GetFirstActiveEntry(SensorType_Radar);
         e != nullptr && i < n; e = SensorAssembly_GetNextActiveEntry(e), i++) {
        char disp[64];
        std::snprintf(disp, sizeof disp, "%s %d", Label, i);
        if (readInstance(e, i, disp) != 0) return failNew();
        radarSensor[i].RandState = static_cast<unsigned>(i) ^ SimCore.RandomSeed;
        if (radarSensor[i].Copy != nullptr && startWorker(e, radarSensor[i]) != 0) return failNew();
    }
    RadarCount = n;
    declQuants(false);
    sendConfigMsg();
    return 0;
}

int RadarSensor_Calc(double)
{
    if (SimCore.State == SCState_StartLastCycle) {
        for (int i = 0; i < RadarCount; i++)
            if (updateCandidates(radarSensor[i]) != 0) return -1;
        return 0;
    }
    if (SimCore.State != SCState_Simulate) return 0;
    for (int i = 0; i < RadarCount; i++)
        if (calcInstance(RadarSensor[i], radarSensor[i], SimCore.Time) != 0) {
            LogErrF(EC_Sim, "%s: calculation failure!", Label);
            return -1;
        }
    return 0;
}

int RadarSensor_CleanUp(void)
{
    RadarSensor_Delete();
    std::free(RadarSensor);
    std::free(radarSensor);
    RadarSensor = nullptr;
    radarSensor = nullptr;
    RadarCountMax = 0;
    return 0;
}

int RadarSensor_FindIndexForName(const char *name)
{
    return SensorModule_FindIndexForName(Label, radarSensor, RadarCount, name);
}

int RadarSensor_GetMountFrame(int i)
{
    return SensorModule_GetMountFrame(radarSensor, RadarCount, i);
}

tRadarSensor *RadarSensor_GetByIndex(int i)
{
    return SensorModule_GetByIndex(RadarSensor, RadarCount, i);
}

tInfo *RadarSensor_GetAssemblyInfoFile(int i)
{
    return SensorModule_GetAssemblyInfoFile(SensorType_Radar, radarSensor, RadarCount, i);
}

int RadarSensor_GetAssemblyInfoFileIndex(int i)
{
    return SensorModule_GetAssemblyInfoFileIndex(SensorType_Radar, radarSensor, RadarCount, i);
}

tRadarSensorPriv *RadarSensor_GetProtectedData(int i)
{
    return radarSensor != nullptr && i >= 0 && i < RadarCount ? &radarSensor[i] : nullptr;
}
