// Camera sensors: the instances of the active "Camera" assembly entries (settings, surrounding
// set, object list, render context, quantities, configuration message 54) and the cycle: input
// and output on the simulation thread, the calculation inline or on the instance's worker.
// Everything is sized at the test-run start; the cycle allocates nothing.
#include "sensors/CameraSensor.h"
#include "sensors/CameraSensor_Internal.h"

#include "core/dict/DataDict.h"
#include "core/num/ObjectId.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "core/rt/VKThread.h"
#include "driver/env/TrafficObj.h"
#include "infofile/Info.h"
#include "road/objects/RoadControl.h"
#include "road/objects/RoadSensorObjectTrfSign.h"
#include "sensors/SensorAssembly.h"
#include "sensors/SensorModule.h"
#include "sensors/SensorMsg.h"
#include "sensors/SensorParam.h"
#include "sensors/Surrounding.h"
#include "traffic/TrfLight.h"
#include "vehicle/records/DriverRecords.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <ctime>

// One instance; the body sensor first (the module templates read it there).
struct tCameraSensorPriv {
    tBdySensor Bdy;            // mounting and motion of the camera
    double Orientation[3];     // mounting angles about x, y, z [rad]
    int Visualization;         // flag of the assembly entry
    double VisColor[3];        // r, g, b
    tCameraSettings Set;       // settings in their units
    tSensorCycleControl Cycle; // when it computes and publishes
    int Index;                 // instance index
    int Threaded;              // the calculation runs on worker WorkerId
    int WorkerId;              // -1 without a worker
    int InitOk;                // its start created the render context
    tQORSemaphore *InitDone;   // worker: signalled when its start ended, else NULL
    unsigned RandState;        // the instance's generator
    double MountRot[3][3];     // sensor axes to mount-frame axes, Rz Ry Rx
    int SurIndex;              // its surrounding set
    tSurrounding *Copy;        // worker: the thread copy of the set, else NULL
    tCameraObjList List;       // tracking slots and candidates
    tCameraRenderCtx *Ctx;     // its off-screen image
    tCameraStepIn In;          // inputs of the current calculation
};

tCameraSensor *CameraSensor;
int CameraSensorCount;
int CameraSensorCountMax;

namespace {

constexpr const char *Label = "Camera Sensor";
constexpr const char *ModLabel = "CameraSensor"; // the parameter file kind's module
constexpr double Deg = 0.017453292;              // the assembly's degree factor [rad]
constexpr double RangeMinMin = 1.0;              // nearest distance a camera may see from [m]
const tCameraSensor CameraSensorDummy = {0, nullptr, 0.0};

tCameraSensorPriv *cameraSensor;
tCameraSensor QuantDummy;
tCameraSensorObj ObjDummy;

// Rz(psi) Ry(theta) Rx(phi).
void mountRotation(const double a[3], double R[3][3])
{
    const double s1 = std::sin(a[0]), c1 = std::cos(a[0]);
    const double s2 = std::sin(a[1]), c2 = std::cos(a[1]);
    const double s3 = std::sin(a[2]), c3 = std::cos(a[2]);
    const double M[3][3] = {{c2 * c3, s1 * s2 * c3 - c1 * s3, c1 * s2 * c3 + s1 * s3},
                            {c2 * s3, s1 * s2 * s3 + c1 * c3, c1 * s2 * s3 - s1 * c3},
                            {-s2, s1 * c2, c1 * c2}};
    std::memcpy(R, M, sizeof M);
}

void matMul(const double a[3][3], const double b[3][3], double out[3][3])
{
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
}

const tSurrounding &setOf(const tCameraSensorPriv &p)
{
    return p.Copy != nullptr ? *p.Copy : Surrounding[p.SurIndex];
}

void freeTable(tCameraTable &t)
{
    std::free(t.Dist); // the values follow the distances in the same block
    t = tCameraTable{};
}

void freeInstance(tCameraSensor &s, tCameraSensorPriv &p)
{
    // the worker first: it may still use the records freed below
    if (p.Threaded) sensorParallelization_terminateThread(p.WorkerId);
    if (p.InitDone != nullptr) VKTh_SemDestroy(&p.InitDone);
    if (cameraSensor_ExternalLibIsLoaded()) cameraSensor_RenderContextDestroy(&p.Ctx);
    freeTable(p.Set.Threshold);
    freeTable(p.Set.Accuracy);
    Surrounding_Destroy_threadsafe(&p.Copy);
    cameraSensor_ObjListDestroy(&p.List, &s.Obj);
    s = CameraSensorDummy;
    p = tCameraSensorPriv{};
}

// ---- quantities ----

void declQuants(bool toDummy)
{
    tDDefault *df = DDefaultCreate("Sensor.Camera.");
    for (int i = 0; i < CameraSensorCount; i++) {
        tCameraSensor &s = toDummy ? QuantDummy : CameraSensor[i];
        const char *name = cameraSensor[i].Bdy.name;
        DDefPrefix(df, "Sensor.Camera.%s.", name);
        DDefInt(df, "nObj", "", &s.nObj, DDictPlace_None);
        DDefDouble4(df, "TimeStamp", "s", &s.TimeStamp, DDictPlace_None);
        for (int k = 0; k < cameraSensor[i].Set.nObj; k++) {
            tCameraSensorObj *o = toDummy ? &ObjDummy : &CameraSensor[i].Obj[k];
            DDefPrefix(df, "Sensor.Camera.%s.Obj.%d.", name, k);
            DDefDouble(df, "MBR.BL_X", "m", &o->MBR.BL_X, DDictPlace_None);
            DDefDouble(df, "MBR.BL_Y", "m", &o->MBR.BL_Y, DDictPlace_None);
            DDefDouble(df, "MBR.BL_Z", "m", &o->MBR.BL_Z, DDictPlace_None);
            DDefDouble(df, "MBR.TR_X", "m", &o->MBR.TR_X, DDictPlace_None);
            DDefDouble(df, "MBR.TR_Y", "m", &o->MBR.TR_Y, DDictPlace_None);
            DDefDouble(df, "MBR.TR_Z", "m", &o->MBR.TR_Z, DDictPlace_None);
            DDefInt(df, "ObjID", "", &o->ObjID, DDictPlace_None);
            DDefInt(df, "Type", "", &o->Type, DDictPlace_None);
            DDefDouble(df, "Confidence", "", &o->Confidence, DDictPlace_None);
            DDefInt(df, "nVisPixels", "", &o->nVisPixels, DDictPlace_None);
            DDefInt(df, "Facing", "", &o->Facing, DDictPlace_None);
            DDefInt(df, "LightState", "", &o->LightState, DDictPlace_None);
            DDefDouble(df, "SignMain.Val0", "", &o->SignMain.Val0, DDictPlace_None);
            DDefDouble(df, "SignMain.Val1", "", &o->SignMain.Val1, DDictPlace_None);
        }
    }
    DDefaultDelete(df);
}

// ---- settings ----

// A two-column table of distances and values, column by column in one block: 0, -1 missing.
int readTable(tInfo *inf, const std::string &key, tCameraTable *t)
{
    int rows = 0;
    if (!iEntryHasValue(inf, key.c_str())) return -1;
    double *v = iGetTable2(inf, key.c_str(), 2, &rows);
    if (v == nullptr || rows <= 0) {
        std::free(v);
        return -1;
    }
    t->n = rows;
    t->Dist = v;
    t->Val = v + rows;
    return 0;
}

// A required number: read, or the parameter reader's missing-key error and false.
bool required(tInfo *inf, const std::string &key, double *v)
{
    if (iValueText(inf, key.c_str())[0] == '\0') {
        iGetDbl(inf, key.c_str()); // logs the missing key
        return false;
    }
    return iGetNumOpt(inf, key.c_str(), 0, v) >= 0;
}

// A required 1 x 2 table.
bool pair(tInfo *inf, const std::string &key, double v[2])
{
    int rows = 0;
    if (iValueText(inf, key.c_str())[0] == '\0') {
        iGetDbl(inf, key.c_str());
        return false;
    }
    return iGetTable(inf, key.c_str(), v, 2, 2, &rows) == 0 && rows == 1 &&
           iValuesFinite(inf, key.c_str(), v, 2) == 0;
}

} // namespace

// The settings of one instance (message name disp) from inf under prefix: 0, -1 (logged).
int cameraSensor_ReadSettings(tInfo *inf, const char *prefix, const char *disp,
                              tCameraSettings *s)
{
    const std::string P = prefix != nullptr ? prefix : "";
    auto key = [&P](const char *k) { return P + k; };
    auto refuse = [&](const char *k, const char *fmt, auto... args) {
        return Sensor_KeyError(inf, key(k).c_str(), fmt, args...);
    };
    double v[2] = {0, 0};

    if (!pair(inf, key("FoV"), v)) return -1;
    for (int k = 0; k < 2; k++) {
        if (!(v[k] > 0)) return refuse("FoV", "%s: FoV must have a positive non-zero value", disp);
        if (!(v[k] < 180)) return refuse("FoV", "%s: FoV must be smaller than 180 degree", disp);
        s->FoV[k] = v[k] * Deg;
    }
    if (!pair(inf, key("Range"), s->Range)) return -1;
    if (!(s->Range[0] >= RangeMinMin))
        return refuse("Range", "%s: min. range must be at least %.1f", disp, RangeMinMin);
    if (!(s->Range[1] > 0))
        return refuse("Range", "%s: max. range must have a positive non-zero value", disp);
    if (!(s->Range[0] < s->Range[1]))
        return refuse("Range", "%s: max. range must be greater than min. range", disp);
    if (!pair(inf, key("Resolution"), v)) return -1;
    s->Resolution[0] = InfoTruncInt(v[0]);
    s->Resolution[1] = InfoTruncInt(v[1]);
    if (s->Resolution[0] <= 0)
        return refuse("Resolution", "%s: min. Resolution h must have a positive non-zero value",
                      disp);
    if (s->Resolution[1] <= 0)
        return refuse("Resolution", "%s: max. Resolution v must have a positive non-zero value",
                      disp);
    if (!required(inf, key("ResolutionFactor"), &s->ResolutionFactor)) return -1;
    if (!(s->ResolutionFactor > 0 && s->ResolutionFactor <= 1))
        return refuse("ResolutionFactor", "%s: ResolutionFactor has to be in (0,1]", disp);
    for (int k = 0; k < 2; k++)
        s->Resolution[k] = static_cast<int>(s->Resolution[k] * s->ResolutionFactor);
    int maxW = 0, maxH = 0;
    cameraSensor_RenderContextGetMaxResolution(&maxW, &maxH);
    // a factor that leaves no whole pixel is as unusable as one above the library's limit
    if (s->Resolution[0] > maxW || s->Resolution[1] > maxH || s->Resolution[0] < 1 ||
        s->Resolution[1] < 1)
        return refuse("ResolutionFactor", "%s: Resolution and/or ResolutionFactor is to high",
                      disp);

    // a count: "2.7" is refused as no whole number rather than taken as 2
    int nObj = 0;
    if (!Sensor_Required([&] { nObj = Sensor_Int(inf, key("nObj").c_str()); })) return -1;
    if (nObj < 0 || nObj > 1000000) return refuse("nObj", "%s: nObj must be positive", disp);
    s->nObj = nObj;

    const char *type = iGetStrOpt(inf, key("CameraType").c_str(), nullptr);
    if (type == nullptr) return Sensor_InitFail("%s: Missing parameter CameraType.", disp);
    if (std::strcmp(type, "Mono") == 0)
        s->Kind = CameraKind_Mono;
    else if (std::strcmp(type, "Stereo") == 0)
        s->Kind = CameraKind_Stereo;
    else
        return refuse("CameraType", "%s: Camera type has to be Mono or Stereo", disp);

    if (s->Kind == CameraKind_Stereo) {
        if (!required(inf, key("Baseline"), &s->Baseline)) return -1;
        if (!(s->Baseline > 0))
            return refuse("Baseline", "%s: BaseLine must have a positive non-zero value", disp);
        if (!required(inf, key("DisparityError"), &s->DisparityError)) return -1;
        if (!(s->DisparityError >= 0))
            return refuse("DisparityError", "%s: DisparityError must be positive", disp);
    } else {
        if (readTable(inf, key("AccuracyDistance"), &s->Accuracy) != 0)
            return Sensor_InitFail("%s: Could not read AccuracyDistance data", disp);
        for (int i = 0; i < s->Accuracy.n; i++)
            if (!(s->Accuracy.Dist[i] >= 0 && s->Accuracy.Val[i] >= 0))
                return refuse("AccuracyDistance", "%s: AccuracyDistance data must be positive",
                              disp);
    }
    if (!required(inf, key("FocalLength"), &s->FocalLength)) return -1;
    if (!(s->FocalLength > 0)) return refuse("FocalLength", "%s: FocalLength must be positive", disp);

    if (readTable(inf, key("Threshold"), &s->Threshold) != 0)
        return Sensor_InitFail("%s: Could not read threshold data", disp);
    for (int i = 0; i < s->Threshold.n; i++)
        if (!(s->Threshold.Dist[i] >= 0 && s->Threshold.Val[i] >= 0 && s->Threshold.Val[i] <= 1))
            return refuse("Threshold", "%s: Threshold data has to be in [0,1]", disp);

    if (iGetNumOpt(inf, key("VisRangeMax").c_str(), 200, &s->VisRangeMax) < 0) return -1;
    if (!(s->VisRangeMax >= 0))
        return refuse("VisRangeMax", "%s: VisRangeMax must be positive", disp);
    if (iGetNumOpt(inf, key("RainRateMax").c_str(), 400, &s->RainRateMax) < 0) return -1;
    if (!(s->RainRateMax >= 0))
        return refuse("RainRateMax", "%s: RainRateMax must be positive", disp);
    return 0;
}

// ---- configuration message ----

int cameraSensor_AnimMessage(const tCameraMsgInst *inst, int n, unsigned char *buf)
{
    const int estimate = 32 * n + (n <= 1 ? 192 : 64 * n + 128);
    if (estimate > SensorMsg_MaxSize) {
        LogErrF(EC_Init, "%s: maximal message size is greater than allowed \t\t(%d > %d)", Label,
                estimate, (int)SensorMsg_MaxSize);
        return -1;
    }
    static const char *const Classes[CameraObj_nTypes] = {"Car",    "Truck",  "Bicycle", "Pedestrian",
                                                          "TSign", "TLight", "Unknown"};
    std::memset(buf, 0, SensorMsg_MaxSize);
    SensorMsg_PutId(buf, CameraMsgId);
    SensorMsg_PutInt(buf + 4, n, SensorMsg_LittleEndian);
    SensorMsg_PutInt(buf + 8, CameraObj_nTypes, SensorMsg_LittleEndian);
    for (int c = 0; c < CameraObj_nTypes; c++)
        std::snprintf(reinterpret_cast<char *>(buf + 12 + 16 * c), 16, "%s", Classes[c]);
    int len = 128 + 64 * n;
    for (int i = 0; i < n; i++) {
        const tCameraMsgInst &m = inst[i];
        unsigned char *e = buf + 128 + 64 * i;
        for (int k = 0; k < 3; k++) {
            SensorMsg_PutFloat(e + 4 * k, m.Pos[k], SensorMsg_LittleEndian);
            SensorMsg_PutFloat(e + 12 + 4 * k, m.Rot[k], SensorMsg_LittleEndian);
            SensorMsg_PutFloat(e + 28 + 4 * k, m.VisColor[k], SensorMsg_LittleEndian);
        }
        SensorMsg_PutInt(e + 24, m.Visualization, SensorMsg_LittleEndian);
        SensorMsg_PutInt(e + 40, m.nObj, SensorMsg_LittleEndian);
        SensorMsg_PutFloat(e + 44, m.FoV[0], SensorMsg_LittleEndian);
        SensorMsg_PutFloat(e + 48, m.FoV[1], SensorMsg_LittleEndian);
        SensorMsg_PutMountFrame(e + 52, m.MountFrameId);
        const char *name = m.Name != nullptr ? m.Name : "";
        const int nameLen = static_cast<int>(std::strlen(name));
        if (nameLen > SensorMsg_NameSize - 1) {
            LogErrF(EC_Init, "%s: sensor name string too long (%d > %d) characters", Label, nameLen,
                    SensorMsg_NameSize - 1);
            return -1;
        }
        std::memcpy(buf + len, name, nameLen + 1);
        len += nameLen + 1;
    }
    return len;
}

namespace {

int sendAnimMessage(int n)
{
    tCameraMsgInst *inst = static_cast<tCameraMsgInst *>(std::calloc(n, sizeof(tCameraMsgInst)));
    unsigned char *buf = static_cast<unsigned char *>(std::malloc(SensorMsg_MaxSize));
    int rc = -1;
    if (inst != nullptr && buf != nullptr) {
        for (int i = 0; i < n; i++) {
            const tCameraSensorPriv &p = cameraSensor[i];
            tCameraMsgInst &m = inst[i];
            m.Name = p.Bdy.name;
            for (int k = 0; k < 3; k++) {
                m.Pos[k] = p.Bdy.MountPos[k];
                m.Rot[k] = p.Orientation[k];
                m.VisColor[k] = p.VisColor[k];
            }
            m.Visualization = p.Visualization;
            m.nObj = p.Set.nObj;
            m.FoV[0] = p.Set.FoV[0];
            m.FoV[1] = p.Set.FoV[1];
            m.MountFrameId = p.Bdy.frame != nullptr ? p.Bdy.frame->id : -1;
        }
        const int len = cameraSensor_AnimMessage(inst, n, buf);
        if (len > 0) {
            SensorMsg_Publish(CameraMsgId, buf, len);
            rc = 0;
        }
    }
    std::free(inst);
    std::free(buf);
    return rc;
}

// ---- test-run start ----

int readInstance(const tSensorAssemblyEntry *e, int i, const char *disp)
{
    tCameraSensor &s = CameraSensor[i];
    tCameraSensorPriv &p = cameraSensor[i];
    p.WorkerId = -1;
    char prefix[64];
    double rotDeg[3] = {0, 0, 0};
    if (sensorModule_ReadEntryStart(e, Label, i, disp, prefix, sizeof prefix, &p.Bdy, rotDeg) != 0)
        return -1;
    for (int k = 0; k < 3; k++) p.Orientation[k] = rotDeg[k] * Deg;
    mountRotation(p.Orientation, p.MountRot);

    p.Visualization = SensorAssembly_GetVisualization(e) ? 1 : 0;
    if (p.Visualization && SensorAssembly_GetVisColor(e, p.VisColor) != 0) {
        LogErrF(EC_Init, "%s: Error reading VisColor", disp);
        return -1;
    }
    // on a worker the result is due after the entry's latency; inline at once
    const bool threaded = SensorAssembly_GetThreadingActive(e) != 0;
    double lat[2] = {0, 0};
    if (threaded && SensorAssembly_GetLatency(e, lat) != 0) return -1;
    if (Sensor_CycleControl_SetParam(&p.Cycle, SensorAssembly_GetCycleTime(e),
                                     SensorAssembly_GetCycleOffset(e), lat[0], lat[1], 0,
                                     Label) != 0) {
        LogErrF(EC_Init, "%s: Cycle parameters are invalid", disp);
        return -1;
    }
    const tSensorParamInfo pi = getSensorParameterInfo(SensorAssembly_GetInfoFile(e), prefix,
                                                       Sensor_ParamFileId(ModLabel),
                                                       SensorParamKind_Camera, disp);
    if (pi.Inf == nullptr) return -1;
    if (cameraSensor_ReadSettings(pi.Inf, pi.Prefix, disp, &p.Set) != 0) return -1;
    p.Set.CycleTime = p.Cycle.CycleTime;

    tSurroundingCfg cfg{};
    cfg.TrafficSel = 1;
    cfg.RoadObjSelA = 0xffff;
    cfg.RoadObjSelB = 0xff;
    cfg.RoadObjSelC = 0x1f;
    cfg.RoadObjSelD = 2;
    const int frameId = p.Bdy.frame != nullptr ? p.Bdy.frame->id : -1;
    // a worker reads its own copy of the set, refreshed on the simulation thread while it idles
    const tSurrounding *set = nullptr;
    if (threaded) {
        p.Copy = Surrounding_Register_threadsafe(frameId, p.Set.Range[1], &cfg, 0, nullptr);
        set = p.Copy;
        if (set != nullptr) p.SurIndex = set->Index;
    } else {
        set = Surrounding_Register(frameId, p.Set.Range[1], &p.SurIndex, &cfg, 0, nullptr);
    }
    if (set == nullptr) {
        LogErrF(EC_Init, "%s: no surrounding set for the mount frame", disp);
        return -1;
    }
    if (cameraSensor_ObjListCreate(set, p.Set.CycleTime, p.Set.nObj, &p.List, &s.Obj) != 0) {
        LogErrF(EC_Init, "%s: allocating memory failed", disp);
        return -1;
    }
    s.nObj = 0;
    return 0;
}

// The render context, created on the test-run start's thread or on the instance's worker, which
// holds it no longer afterwards: each calculation makes it current on its own thread (the
// simulation thread's or the worker's) for its length, and the test run's end thread destroys it.
int initCalc(void *data)
{
    auto *p = static_cast<tCameraSensorPriv *>(data);
    p->InitOk = cameraSensor_RenderContextCreate(p->Set.Resolution, p->Set.Range, p->Set.FoV,
                                                 &p->Ctx) == 0;
    cameraSensor_RenderContextRelease();
    if (!p->InitOk) LogErrF(EC_Init, "%s: no render context could be created", p->Bdy.name);
    const int ok = p->InitOk;
    if (p->InitDone != nullptr) VKTh_SemSignal(&p->InitDone); // the start reads p from here on
    return ok;
}

// One calculation with the instance's context current on the calling thread for its length
// only: a thread that kept it current would touch it after the test run's end thread freed it.
bool calcStep(tCameraSensorPriv &p)
{
    if (cameraSensor_RenderContextMakeCurrent(p.Ctx, p.Set.Resolution) != 0) return false;
    cameraSensor_CalcStep(&p.Set, &p.In, p.Ctx, &p.RandState, &p.List);
    cameraSensor_RenderContextRelease();
    return true;
}

int workerCalc(void *data)
{
    auto *p = static_cast<tCameraSensorPriv *>(data);
    return p->InitOk && calcStep(*p) ? 1 : 0;
}

// The worker, and its render context: the start waits for the worker to create it, so that a
// camera the renderer cannot serve fails the start, named, rather than its first calculation.
int startWorker(const tSensorAssemblyEntry *e, tCameraSensorPriv &p)
{
    int *cpus = nullptr, nCpus = 0;
    SensorAssembly_GetCoreAffinity(e, &cpus, &nCpus);
    const int id = VKTh_SemCreate(&p.InitDone, 0) != 0
                       ? -1
                       : sensorParallelization_createThread(workerCalc, &p, initCalc, &p,
                                                            p.Cycle.LatencyTime,
                                                            p.Cycle.LatencyTime2,
                                                            SimCore.MeasuredDT ? 0 : 1, cpus, nCpus);
    if (id < 0) {
        LogErrF(EC_Init, "%s: no worker thread could be started", p.Bdy.name);
        return -1;
    }
    p.WorkerId = id;
    p.Threaded = 1;
    VKTh_SemWait(&p.InitDone);
    return p.InitOk ? 0 : -1;
}

int failNew(void)
{
    CameraSensorCount = 0;
    return -1;
}

// ---- the cycle ----

// A road user the camera may see: on the road and not hidden from the sensors.
bool validRoadUser(const tSurroundingObj *o)
{
    const tTrafficObj *t = Traffic_GetVehicle_ByObjId(o->ObjId);
    return t != nullptr && t->State != TrfState_Inactive && t->State != TrfState_Leaving &&
           (t->DetectMask & 1) != 0;
}

int lightState(const tSurroundingObj *o)
{
    const int ctrl = o->RoadObj.CtrlId >= 0 ? o->RoadObj.CtrlId
                     : Env.Road != nullptr ? RoadGetTrfLightCtrl(Env.Road, o->ObjId)
                                           : -1;
    const int k = ctrl >= 0 ? TrfLight_Object_LookupByObjId(ctrl) : -1;
    return k >= 0 ? static_cast<int>(TrfLight.Obj[k].State) : -1;
}

int signOf(int objId, double dir[3], int *twoSided, double val[6])
{
    tRoadTrfSign sign{};
    if (Env.Road == nullptr || RoadGetTrfSign(Env.Road, objId, &sign) != 0) return -1;
    for (int k = 0; k < 3; k++) dir[k] = sign.dir[k];
    *twoSided = (sign.main.flag & 0xff) != 0;
    // the road gives the main sign's value (a limit's number); the other values it has not
    val[0] = sign.value;
    for (int k = 1; k < 6; k++) val[k] = 0;
    return 0;
}

const tCameraOutLookup OutLookup = {lightState, signOf};

void setOutput(tCameraSensor &s, const tCameraSensorPriv &p)
{
    cameraSensor_CopyOutput(&p.List, p.In.Rot_0, &OutLookup, p.Set.nObj, p.Cycle.LastTrigTime, &s);
}

void updateInputs(tCameraSensorPriv &p)
{
    if (p.Copy != nullptr)
        Surrounding_Update_threadsafe(p.Copy);
    else
        Surrounding_Update(p.SurIndex);
    cameraSensor_ObjListUpdate(&setOf(p), &p.List, validRoadUser);
    BdySensor_Calc(&p.Bdy);
    for (int r = 0; r < 3; r++) p.In.Pos_0[r] = p.Bdy.Pos_0[r];
    if (p.Bdy.frame != nullptr) matMul(p.Bdy.frame->Tr2Fr0, p.MountRot, p.In.Rot_0);
    p.In.RainRate = Env.RainRate;
    p.In.VisRangeInFog = Env.VisRangeInFog;
}

int calcInstance(tCameraSensor &s, tCameraSensorPriv &p, double t)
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
        // the previous result goes out before the next calculation overwrites it
        if (output) setOutput(s, p);
        updateInputs(p);
        if (p.Threaded) {
            if (sensorParallelization_triggerThread(p.WorkerId, t) != 0) return -1;
        } else if (!calcStep(p)) {
            return -1;
        }
    }
    if (p.Threaded) {
        if (Sensor_CycleControl_CheckIfOutputCycleThreaded(&p.Cycle, p.WorkerId, t, &output) != 0)
            return -1;
    } else {
        Sensor_CycleControl_CheckIfOutputCycle(&p.Cycle, t, &output);
    }
    if (output) setOutput(s, p);
    return 0;
}

} // namespace

// ---- life cycle ----

int CameraSensor_Init(void)
{
    CameraSensorCount = 0;
    if (SensorModule_Grow2(Label, CameraSensor, cameraSensor, CameraSensorCountMax,
                           SensorModule_InitCountMaxRSI, &CameraSensorDummy) != 0) {
        LogErrF(EC_Init, "%s: Init - memory allocation failed.", Label);
        return -1;
    }
    return 0;
}

int CameraSensor_Delete(void)
{
    if (CameraSensorCount > 0) declQuants(true);
    if (CameraSensor != nullptr && cameraSensor != nullptr)
        for (int i = 0; i < CameraSensorCountMax; i++) freeInstance(CameraSensor[i], cameraSensor[i]);
    CameraSensorCount = 0;
    return 0;
}

int CameraSensor_New(void)
{
    // The start-up's internal first initialisation runs no test run (one named on the command
    // line is a real start although it is the first), and a model check drives no camera.
    if (SimCore.FirstInit && !SimCore.RealStart) return 0;
    CameraSensor_Delete();
    if (AppStartInfo.ModelCheck) return 0;
    const int n = SensorAssembly_GetActiveInstanceCount(SensorType_Camera);
    if (n <= 0) return 0;
    if (SensorModule_Grow2(Label, CameraSensor, cameraSensor, CameraSensorCountMax, n,
                           &CameraSensorDummy) != 0) {
        LogErrF(EC_Init, "%s: Init - memory re-allocation failed.", Label);
        LogErrF(EC_Init, "%s: Memory re-allocation failed.", Label);
        return failNew();
    }
    const char *path = SimCore.SimParam != nullptr
                           ? iGetStrOpt(SimCore.SimParam, "Sensor.Camera.LibPath",
                                        cameraSensor_ExternalLibGetDefaultPath())
                           : cameraSensor_ExternalLibGetDefaultPath();
    const std::string libPath = path;
    if (camerSensor_ExternalLibLoad(libPath.c_str()) != 0) {
        LogErrF(EC_Init, "%s: can't get symbols from external library (%s):\n%s", Label,
                libPath.c_str(), cameraSensor_ExternalLibGetLoadError());
        return failNew();
    }
    SimCore.RandomSeedUsed = 1;
    // the test run's seed, the same for every instance; without one the clock's
    const unsigned seed = SimCore.RandomSeed >= 1 ? SimCore.RandomSeed
                                                  : static_cast<unsigned>(std::time(nullptr));
    int i = 0;
    char disp[64] = "";
    for (const tSensorAssemblyEntry *e = SensorAssembly_GetFirstActiveEntry(SensorType_Camera);
         e != nullptr && i < n; e = SensorAssembly_GetNextActiveEntry(e), i++) {
        std::snprintf(disp, sizeof disp, "%s %d", Label, i);
        if (readInstance(e, i, disp) != 0) return failNew();
        tCameraSensorPriv &p = cameraSensor[i];
        p.Index = i;
        p.RandState = seed;
        if (p.Copy != nullptr) {
            if (startWorker(e, p) != 0) return failNew();
        } else if (initCalc(&p) == 0) {
            return failNew();
        }
    }
    CameraSensorCount = n;
    declQuants(false);
    if (sendAnimMessage(n) != 0) {
        LogErrF(EC_Init, "%s: Sending animation msg. failed", disp);
        declQuants(true);
        return failNew();
    }
    return 0;
}

int CameraSensor_Calc(double)
{
    if (SimCore.State == SCState_StartLastCycle) {
        for (int i = 0; i < CameraSensorCount; i++)
            cameraSensor_ObjListInit(&setOf(cameraSensor[i]), &cameraSensor[i].List);
        return 0;
    }
    if (SimCore.State != SCState_Simulate) return 0;
    for (int i = 0; i < CameraSensorCount; i++)
        if (calcInstance(CameraSensor[i], cameraSensor[i], SimCore.Time) != 0) {
            LogErrF(EC_Sim, "%s: calculation failure!", Label);
            return -1;
        }
    return 0;
}

int CameraSensor_Cleanup(void)
{
    CameraSensor_Delete();
    camerSensor_ExternalLibUnload();
    std::free(CameraSensor);
    std::free(cameraSensor);
    CameraSensor = nullptr;
    cameraSensor = nullptr;
    CameraSensorCountMax = 0;
    return 0;
}

// ---- look-ups ----

int CameraSensor_FindIndexForName(const char *name)
{
    return SensorModule_FindIndexForName(Label, cameraSensor, CameraSensorCount, name);
}

int CameraSensor_GetMountFrame(int i)
{
    return SensorModule_GetMountFrame(cameraSensor, CameraSensorCount, i);
}

tInfo *CameraSensor_GetAssemblyInfoFile(int i)
{
    return SensorModule_GetAssemblyInfoFile(SensorType_Camera, cameraSensor, CameraSensorCount, i);
}

int CameraSensor_GetAssemblyInfoFileIndex(int i)
{
    return SensorModule_GetAssemblyInfoFileIndex(SensorType_Camera, cameraSensor,
                                                 CameraSensorCount, i);
}

tCameraSensor *CameraSensor_GetByIndex(int i)
{
    return SensorModule_GetByIndex(CameraSensor, CameraSensorCount, i);
}

int CameraSensor_GetMaxObjectsForIndex(int i)
{
    return i >= 0 && i < CameraSensorCount ? cameraSensor[i].Set.nObj : -1;
}
