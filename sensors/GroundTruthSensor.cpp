// Ground-truth sensors: the instances of the active "GroundTruth" assembly entries (settings,
// surrounding set, object lists sized once, field of view, quantities, message 55) and the
// cycle: inputs at each trigger, the calculation inline or on the instance's worker, the output
// copy when it is due. Simulation thread, but for the calculation itself.
#include "sensors/GroundTruthSensor.h"
#include "sensors/GroundTruthSensor_Internal.h"

#include "core/dict/DataDict.h"
#include "core/num/Vec3.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "road/eval/RoadEval.h"
#include "road/objects/RoadSensorObjectTrfSign.h"
#include "sensors/SensorAssembly.h"
#include "sensors/SensorModule.h"
#include "sensors/SensorMsg.h"
#include "sensors/SensorParam.h"
#include "sensors/Surrounding.h"
#include "vehicle/Vehicle.h"
#include "vehicle/records/DriverRecords.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Keeps two arrays indexed alike: public records that user code reads, and private instances
// holding settings, working lists and cycle state. New reads the settings of every active entry,
// then starts workers, then publishes quantities and the configuration message; Calc steps each
// instance through cycleInstance. Data flows from the surrounding set and the mount body into the
// private record, through the calculation into p.Calc, and is copied to p.Out, which the public
// record and the quantities point to. Delete has to run before the arrays are resized or released,
// since workers and quantities hold addresses inside them.
tGroundTruthSensor *GroundTruthSensor;
// Number of instances in operation. It stays 0 until New has prepared all of them and falls back
// to 0 on failure, so Calc and the lookups see either the complete set or nothing.
int GroundTruthSensorCount;
// Allocated slots, which may exceed GroundTruthSensorCount. Loops that reset or free slots run to
// this bound, because a failed start leaves filled slots behind a count of 0.
int GTSensorCountMax;

namespace {

constexpr const char *Label = "GroundTruthSensor";
constexpr const char *DispName = "Ground Truth Sensor";
constexpr int MsgId = 55;           // animation message of the configuration
constexpr int MsgHead = 12;         // bytes before the first instance record
constexpr int MsgRecord = 92;       // bytes per instance

// Slot i belongs to GroundTruthSensor[i]; both arrays are grown together and share
// GTSensorCountMax.
tGTSensorInstance *groundTruthSensor_private;
// Blank public record: handed to the grow function and assigned in freeSlot to reset a slot.
const tGroundTruthSensor GTDummy{};

// Storage the quantities point to while no instance is bound.
tGroundTruthSensor QuantDummy;
// Active lives in the private instance and not in the public record, so QuantDummy cannot stand in
// for it and it needs its own storage.
int ActiveDummy;
tGTLine LineDummy;
tGTLane LaneDummy;
tGTRoot RootDummy;
tGTTrafficSign SignDummy;
tGTTrafficLight LightDummy;
tGTMount MountDummy;
tGTTrafficObject TrafficDummy;
tGTSceneObject SceneDummy;

// ---- quantities ----

void declPoint(tDDefault *df, const char *prefix, tGTObservedPoint *p, bool withVel)
{
    // Quantity names are the prefix plus the key, e.g. "RefPnt." and "PosFr0.x" give
    // "RefPnt.PosFr0.x", which follows whatever DDefPrefix has set. The string returned by the
    // lambda is a temporary that lives until the end of the call statement, so its c_str() must
    // not be stored here.
    const std::string P = prefix;
    auto name = [&](const char *k) { return (P + k); };
    DDefDouble4(df, name("PosFr0.x").c_str(), "m", &p->PosFr0[0], DDictPlace_None);
    DDefDouble4(df, name("PosFr0.y").c_str(), "m", &p->PosFr0[1], DDictPlace_None);
    DDefDouble4(df, name("PosFr0.z").c_str(), "m", &p->PosFr0[2], DDictPlace_None);
    DDefDouble4(df, name("RotFr0.roll").c_str(), "rad", &p->RotFr0[0], DDictPlace_None);
    DDefDouble4(df, name("RotFr0.pitch").c_str(), "rad", &p->RotFr0[1], DDictPlace_None);
    DDefDouble4(df, name("RotFr0.yaw").c_str(), "rad", &p->RotFr0[2], DDictPlace_None);
    DDefDouble4(df, name("PosFrS.x").c_str(), "m", &p->PosFrS[0], DDictPlace_None);
    DDefDouble4(df, name("PosFrS.y").c_str(), "m", &p->PosFrS[1], DDictPlace_None);
    DDefDouble4(df, name("PosFrS.z").c_str(), "m", &p->PosFrS[2], DDictPlace_None);
    DDefDouble4(df, name("RotFrS.roll").c_str(), "rad", &p->RotFrS[0], DDictPlace_None);
    DDefDouble4(df, name("RotFrS.pitch").c_str(), "rad", &p->RotFrS[1], DDictPlace_None);
    DDefDouble4(df, name("RotFrS.yaw").c_str(), "rad", &p->RotFrS[2], DDictPlace_None);
    DDefDouble4(df, name("dist").c_str(), "m", &p->dist, DDictPlace_None);
    // Only traffic objects pass withVel as true. The other classes declare position, rotation and
    // distance, and their velocity fields get no quantity.
    if (!withVel) return;
    DDefDouble4(df, name("VelFr0.x").c_str(), "m/s", &p->VelFr0[0], DDictPlace_None);
    DDefDouble4(df, name("VelFr0.y").c_str(), "m/s", &p->VelFr0[1], DDictPlace_None);
    DDefDouble4(df, name("VelFr0.z").c_str(), "m/s", &p->VelFr0[2], DDictPlace_None);
    DDefDouble4(df, name("VelFrS.x").c_str(), "m/s", &p->VelFrS[0], DDictPlace_None);
    DDefDouble4(df, name("VelFrS.y").c_str(), "m/s", &p->VelFrS[1], DDictPlace_None);
    DDefDouble4(df, name("VelFrS.z").c_str(), "m/s", &p->VelFrS[2], DDictPlace_None);
}

// Declares the fields that signs, lights, mounts, traffic objects and scene objects have in
// common. It sets no prefix itself, so the caller must have set the one of the record first.
void declHead(tDDefault *df, tGTBoxHead *h)
{
    DDefInt(df, "ObjID", "-", &h->ObjID, DDictPlace_None);
    DDefInt(df, "UserID", "-", &h->UserID, DDictPlace_None);
    DDefDouble4(df, "Width", "m", &h->Width, DDictPlace_None);
    DDefDouble4(df, "Height", "m", &h->Height, DDictPlace_None);
    DDefDouble4(df, "Length", "m", &h->Length, DDictPlace_None);
}

// Used for the listed traffic objects as well as for the MountedObj and RelevantTarget records, so
// all three offer the same quantities.
void declTrafficObject(tDDefault *df, tGTTrafficObject *r)
{
    declHead(df, &r->H);
    DDefInt(df, "IsInFoV", "-", &r->IsInFoV, DDictPlace_None);
    DDefInt(df, "IsInTrajectory", "-", &r->IsInTrajectory, DDictPlace_None);
    DDefInt(df, "IsVisible", "-", &r->IsVisible, DDictPlace_None);
    DDefDouble4(df, "PercentageVisible", "%", &r->PercentageVisible, DDictPlace_None);
    declPoint(df, "RefPnt.", &r->H.RefPnt, true);
}

// Slot i of class k is bound to output record i below the class's capacity, else to its dummy.
template <class T>
T *slot(T *records, int cap, int i, T *dummy)
{
    // The number of quantities is configured apart from the capacity. With 5 quantities and a
    // capacity of 3, k = 0..2 bind to records while k = 3 and 4 share the dummy, which keeps the
    // configured names present without reading past the array. A class with no array binds to the
    // dummy throughout.
    return records != nullptr && i < cap ? &records[i] : dummy;
}

// Declares the same names in both modes; only the addresses differ. With deleteMode the quantities
// of the public record and of the lists are pointed at static dummies, so they no longer refer to
// memory that is about to be released. Names and counts come from p.Bdy.name and p.Set, so this
// must run before freeSlot clears the instance.
void groundTruthSensor_DeclQuants(bool deleteMode)
{
    tDDefault *df = DDefaultCreate("Sensor.GroundTruth.");
    for (int i = 0; i < GroundTruthSensorCount; i++) {
        tGTSensorInstance &p = groundTruthSensor_private[i];
        // The public record is swapped as a whole, so every quantity declared through s, external
        // motion included, follows the mode.
        tGroundTruthSensor &s = deleteMode ? QuantDummy : GroundTruthSensor[i];
        const tGTSettings &set = p.Set;
        const tGTObjList &o = p.Out;
        const char *name = p.Bdy.name;
        const int *cap = set.nClass;
        DDefPrefix(df, "Sensor.GroundTruth.%s.", name);
        // The only quantity declared here directly with the IO_In place; the others are declared
        // with DDictPlace_None.
        DDefInt(df, "Active", "-", deleteMode ? &ActiveDummy : &p.Active, DDictPlace_IO_In);
        if (p.ExtMotion) SensorModule_DeclExtMotion(df, &s);
        DDefInt(df, "nGTObjects", "-", &s.nGTObjects, DDictPlace_None);
        DDefInt(df, "nLines", "-", &s.nLines, DDictPlace_None);
        DDefInt(df, "nLanes", "-", &s.nLanes, DDictPlace_None);
        DDefInt(df, "nRoots", "-", &s.nRoots, DDictPlace_None);
        DDefInt(df, "nTrafficSigns", "-", &s.nTrafficSigns, DDictPlace_None);
        DDefInt(df, "nTrafficLights", "-", &s.nTrafficLights, DDictPlace_None);
        DDefInt(df, "nMounts", "-", &s.nMounts, DDictPlace_None);
        DDefInt(df, "nTrafficObjects", "-", &s.nTrafficObjects, DDictPlace_None);
        DDefInt(df, "nSceneObjects", "-", &s.nSceneObjects, DDictPlace_None);
        DDefDouble(df, "TimeStamp", "s", &s.TimeStamp, DDictPlace_None);

        // The loop runs over the configured number of quantities and not over the lines found. The
        // binding is made once per test run, so slot k shows whatever record k of the output list
        // holds at the moment.
        for (int k = 0; k < set.nUAQs[GTClass_Line]; k++) {
            tGTLine *r = deleteMode ? &LineDummy : slot(o.Lines, cap[GTClass_Line], k, &LineDummy);
            DDefPrefix(df, "Sensor.GroundTruth.%s.Line.%d.", name, k);
            DDefInt(df, "ObjID", "-", &r->ObjID, DDictPlace_None);
            DDefInt(df, "UserID", "-", &r->UserID, DDictPlace_None);
            DDefInt(df, "SubsectionID", "-", &r->SubsectionID, DDictPlace_None);
            DDefInt(df, "Type", "-", &r->Type, DDictPlace_None);
            DDefDouble4(df, "Width", "m", &r->Width, DDictPlace_None);
            DDefDouble4(df, "Height", "m", &r->Height, DDictPlace_None);
            DDefDouble4(df, "Length", "m", &r->Length, DDictPlace_None);
            DDefInt(df, "Color_R", "-", &r->Color_R, DDictPlace_None);
            DDefInt(df, "Color_G", "-", &r->Color_G, DDictPlace_None);
            DDefInt(df, "Color_B", "-", &r->Color_B, DDictPlace_None);
        }
        for (int k = 0; k < set.nUAQs[GTClass_Lane]; k++) {
            tGTLane *r = deleteMode ? &LaneDummy : slot(o.Lanes, cap[GTClass_Lane], k, &LaneDummy);
            DDefPrefix(df, "Sensor.GroundTruth.%s.Lane.%d.", name, k);
            DDefInt(df, "ObjID", "-", &r->ObjID, DDictPlace_None);
            DDefInt(df, "UserID", "-", &r->UserID, DDictPlace_None);
            DDefInt(df, "Type", "-", &r->Type, DDictPlace_None);
        }
        for (int k = 0; k < set.nUAQs[GTClass_Root]; k++) {
            tGTRoot *r = deleteMode ? &RootDummy : slot(o.Roots, cap[GTClass_Root], k, &RootDummy);
            DDefPrefix(df, "Sensor.GroundTruth.%s.Root.%d.", name, k);
            DDefInt(df, "ObjID", "-", &r->ObjID, DDictPlace_None);
            DDefInt(df, "UserID", "-", &r->UserID, DDictPlace_None);
            DDefInt(df, "Type", "-", &r->Type, DDictPlace_None);
        }
        for (int k = 0; k < set.nUAQs[GTClass_TrafficSign]; k++) {
            tGTTrafficSign *r = deleteMode ? &SignDummy
                                           : slot(o.TrafficSigns, cap[GTClass_TrafficSign], k,
                                                  &SignDummy);
            DDefPrefix(df, "Sensor.GroundTruth.%s.TrafficSign.%d.", name, k);
            declHead(df, &r->H);
            DDefInt(df, "SignID", "-", &r->MainSign.SignID, DDictPlace_None);
            DDefFloat(df, "Val0", "-", &r->MainSign.Val0, DDictPlace_None);
            DDefFloat(df, "Val1", "-", &r->MainSign.Val1, DDictPlace_None);
            DDefInt(df, "IsInFoV", "-", &r->IsInFoV, DDictPlace_None);
            DDefInt(df, "IsVisible", "-", &r->IsVisible, DDictPlace_None);
            DDefDouble4(df, "PercentageVisible", "%", &r->PercentageVisible, DDictPlace_None);
            declPoint(df, "RefPnt.", &r->H.RefPnt, false);
        }
        for (int k = 0; k < set.nUAQs[GTClass_TrafficLight]; k++) {
            tGTTrafficLight *r = deleteMode ? &LightDummy
                                            : slot(o.TrafficLights, cap[GTClass_TrafficLight], k,
                                                   &LightDummy);
            DDefPrefix(df, "Sensor.GroundTruth.%s.TrafficLight.%d.", name, k);
            declHead(df, &r->H);
            DDefInt(df, "Type", "-", &r->Type, DDictPlace_None);
            DDefInt(df, "State", "-", &r->State, DDictPlace_None);
            DDefInt(df, "IsInFoV", "-", &r->IsInFoV, DDictPlace_None);
            DDefInt(df, "IsVisible", "-", &r->IsVisible, DDictPlace_None);
            DDefDouble4(df, "PercentageVisible", "%", &r->PercentageVisible, DDictPlace_None);
            declPoint(df, "RefPnt.", &r->H.RefPnt, false);
        }
        for (int k = 0; k < set.nUAQs[GTClass_Mount]; k++) {
            tGTMount *r =
                deleteMode ? &MountDummy : slot(o.Mounts, cap[GTClass_Mount], k, &MountDummy);
            DDefPrefix(df, "Sensor.GroundTruth.%s.Mount.%d.", name, k);
            declHead(df, &r->H);
            DDefInt(df, "Type", "-", &r->Type, DDictPlace_None);
            DDefInt(df, "IsInFoV", "-", &r->IsInFoV, DDictPlace_None);
            DDefInt(df, "IsVisible", "-", &r->IsVisible, DDictPlace_None);
            DDefDouble4(df, "PercentageVisible", "%", &r->PercentageVisible, DDictPlace_None);
            declPoint(df, "RefPnt.", &r->H.RefPnt, false);
        }
        for (int k = 0; k < set.nUAQs[GTClass_TrafficObject]; k++) {
            tGTTrafficObject *r = deleteMode ? &TrafficDummy
                                             : slot(o.TrafficObjects, cap[GTClass_TrafficObject],
                                                    k, &TrafficDummy);
            DDefPrefix(df, "Sensor.GroundTruth.%s.TrafficObject.%d.", name, k);
            declTrafficObject(df, r);
        }
        // The two records of the private record stay bound: cleared, never freed.
        DDefPrefix(df, "Sensor.GroundTruth.%s.TrafficObject.MountedObj.", name);
        declTrafficObject(df, &p.MountedObjRec);
        DDefPrefix(df, "Sensor.GroundTruth.%s.TrafficObject.RelevantTarget.", name);
        declTrafficObject(df, &p.RelevantTargetRec);
        for (int k = 0; k < set.nUAQs[GTClass_SceneObject]; k++) {
            tGTSceneObject *r = deleteMode ? &SceneDummy
                                           : slot(o.SceneObjects, cap[GTClass_SceneObject], k,
                                                  &SceneDummy);
            DDefPrefix(df, "Sensor.GroundTruth.%s.SceneObject.%d.", name, k);
            declHead(df, &r->H);
            DDefInt(df, "Type", "-", &r->Type, DDictPlace_None);
            DDefInt(df, "IsInFoV", "-", &r->IsInFoV, DDictPlace_None);
            DDefInt(df, "IsVisible", "-", &r->IsVisible, DDictPlace_None);
            DDefDouble4(df, "PercentageVisible", "%", &r->PercentageVisible, DDictPlace_None);
            declPoint(df, "RefPnt.", &r->H.RefPnt, false);
        }
    }
    DDefaultDelete(df);
}

// ---- test-run start ----

int signTypeOfRoad(void *, const char *name)
{
    // Callback handed to the settings reader to turn a sign name into the road's type id. Without
    // a road there is nothing to look up and the answer is -1. The unused first argument takes the
    // user pointer, which is passed as nullptr.
    return Env.Road != nullptr ? RoadGetTrfSignTypeId(Env.Road, name) : -1;
}

// Width of the carrier's outer skin plus 0.8 m: the default lane width [m].
double defaultLaneWidth(void)
{
    // The absolute value makes the order of the two corners irrelevant: side coordinates of 0.9
    // and -0.9 give 1.8 + 0.8 = 2.6 m, and so does the reverse.
    return std::fabs(Vehicle.Cfg.OuterSkin[4] - Vehicle.Cfg.OuterSkin[1]) + 0.8;
}

// Fills slot i from one assembly entry, in dependency order: mount and cycle first, then the
// parameter file, then everything sized or selected by p.Set. On failure it returns -1 at once and
// leaves what was already allocated in the slot, where the next Delete releases it.
int gtSensor_GetParam(const tSensorAssemblyEntry *e, int i, const char *disp)
{
    tGroundTruthSensor &s = GroundTruthSensor[i];
    tGTSensorInstance &p = groundTruthSensor_private[i];
    p.Active = 1;
    char prefix[64];
    double rotDeg[3] = {0, 0, 0};
    if (sensorModule_ReadEntryStart(e, Label, i, disp, prefix, sizeof prefix, &p.Bdy, rotDeg) != 0)
        return -1;
    // The entry gives the angles in degrees; from here on p.Rot is in radians, and both the field
    // of view and the configuration message take it that way.
    for (int k = 0; k < 3; k++) p.Rot[k] = rotDeg[k] * num::Deg2RadShort;
    p.ExtMotion = SensorAssembly_GetExtMotion(e) ? 1 : 0;
    p.Visualization = SensorAssembly_GetVisualization(e) ? 1 : 0;
    p.Threading = SensorAssembly_GetThreadingActive(e) ? 1 : 0;
    if (SensorAssembly_GetLatency(e, p.Latency) != 0) return -1;
    if (SensorAssembly_GetCoreAffinity(e, &p.CpuList, &p.nCpu) != 0) return -1;
    p.CycleTime = SensorAssembly_GetCycleTime(e);
    p.CycleOffset = SensorAssembly_GetCycleOffset(e);
    // The cycle state is set from the values just read. Invalid parameters stop the start here,
    // before any list memory is allocated.
    if (Sensor_CycleControl_SetParam(&p.Cycle, p.CycleTime, p.CycleOffset, p.Latency[0],
                                     p.Latency[1], 0, p.Bdy.name) != 0) {
        LogErrF(EC_Init, "%s: Cycle parameters are invalid", disp);
        return -1;
    }
    const tSensorParamInfo pi = getSensorParameterInfo(
        SensorAssembly_GetInfoFile(e), prefix, Sensor_ParamFileId(Label),
        SensorParamKind_GroundTruth, disp);
    if (pi.Inf == nullptr) return -1;
    // p.Set is the source for the selection, the capacities, the field of view and the number of
    // quantities used below, so nothing that depends on it may move above this call.
    if (groundTruthSensor_ReadSettings(pi.Inf, pi.Prefix, disp, defaultLaneWidth(),
                                       signTypeOfRoad, nullptr, &p.Set) != 0)
        return -1;

    const tGTClassSelection &c = p.Set.Sel;
    tSurroundingCfg cfg{};
    cfg.TrafficSel = c.TrafficObjectMask;
    cfg.RoadObjSelA = c.TrafficLightMask;
    cfg.RoadObjSelB = c.MountMask;
    cfg.RoadObjSelC = c.SceneObjectMask;
    cfg.RoadObjSelD = c.TrafficSignMode;
    // The type list counts only in listed mode. In the other modes the length is 0, although the
    // pointer is still passed on.
    cfg.nRoadObjTypes = c.TrafficSignMode == GTSign_Listed ? c.nTrafficSignTypes : 0;
    cfg.RoadObjTypes = c.TrafficSignTypes;
    // Two masks share one 64-bit word: lines in the low half, lanes in the high half. LineMask 0x3
    // and LaneMask 0x5 give 0x0000000500000003. LaneMask goes through uint32_t so that a set top
    // bit is not sign-extended, and it is widened before the shift because shifting a 32-bit value
    // by 32 is undefined.
    cfg.CurveLaneSel = static_cast<uint64_t>(c.LineMask) |
                       (static_cast<uint64_t>(static_cast<uint32_t>(c.LaneMask)) << 32);
    cfg.LinkJuncSel = static_cast<uint32_t>(c.RootMask);
    // -1 stands for an instance without a mount frame, as it does in the configuration message.
    const int frameId = p.Bdy.frame != nullptr ? p.Bdy.frame->id : -1;
    // The larger of the two distances is registered, so the set covers the outer range as well as
    // the observation radius. With a range end of 150 m and a radius of 200 m it is 200 m.
    const double radius = std::max(p.Set.Range[1], p.Set.ObservationRadius);
    p.Set_ = Surrounding_Register_threadsafe(frameId, radius, &cfg, p.Set.OutputFormat, nullptr);
    if (p.Set_ == nullptr) {
        LogErrF(EC_Init, "%s: no surrounding set for the mount frame", disp);
        return -1;
    }
    // Two lists of the same size: the calculation fills p.Calc while readers keep p.Out, and only
    // groundTruthSensor_SetOutputInstance carries data from one to the other. That is what lets a
    // worker run while user code reads the last output.
    if (gtObjectList_create(&p.Calc, &p.Out, &p.Set) != 0 || groundTruthSensor_AllocWork(&p) != 0) {
        LogErrF(EC_Init, "%s: allocating memory failed", disp);
        return -1;
    }
    // the road's links and junctions connected, once: the roots link to each other by them
    if (Env.Road != nullptr && c.RootMask != 0) {
        p.nRootConn = groundTruthSensor_RootConnections(Env.Road, &p.RootConn);
        // A negative count reports failure. It is reset to 0 before returning, so the slot does
        // not keep a negative length for the later release.
        if (p.nRootConn < 0) {
            p.nRootConn = 0;
            LogErrF(EC_Init, "%s: allocating memory failed", disp);
            return -1;
        }
    }
    // Gives user code the address of the output entries before the first output is due.
    s.ObjList = p.Out.Entries;
    // the calculation's own handle: it belongs to the thread the calculation runs on
    if (Env.Road != nullptr && p.Set.Sel.LaneMask != 0) {
        p.RoadEval = RoadNewRoadEval(Env.Road, 0, 1, p.Bdy.name);
        if (p.RoadEval == nullptr) {
            LogErrF(EC_Init, "%s: no road evaluation handle", disp);
            return -1;
        }
    }
    // ObjID -1 marks an empty record, the same mark copyRecord sets, so "no object" reads alike
    // before the first output and afterwards.
    p.MountedObjRec.H.ObjID = -1;
    p.RelevantTargetRec.H.ObjID = -1;
    // Sets up the sector from the mount angles and the configured ranges once per test run.
    // Position, rotation and motion of the sensor are refreshed at each trigger.
    FoV_SetRotatedRingSector(&p.FoV, p.Set.FoV, p.Rot, p.Set.Range);
    return 0;
}

void freeSlot(tGroundTruthSensor &s, tGTSensorInstance &p)
{
    // The worker has to end first, because it works on the lists, the work memory and the road
    // handle released below. The test of Threading keeps a cleared slot, whose ThreadId reads 0,
    // from being taken for one with a worker.
    if (p.ThreadId >= 0 && p.Threading) sensorParallelization_terminateThread(p.ThreadId);
    gtObjectList_destroy(&p.Calc);
    gtObjectList_destroy(&p.Out);
    groundTruthSensor_FreeWork(&p);
    RoadDeleteRoadEval(static_cast<tRoadEvalHdl>(p.RoadEval));
    s.ObjList = nullptr;
    if (p.Set_ != nullptr) Surrounding_Destroy_threadsafe(&p.Set_);
    s = GTDummy;
    // This also sets ThreadId to 0, which counts as a valid worker id. The caller must therefore
    // put it back to -1, as GroundTruthSensor_Delete does.
    std::memset(static_cast<void *>(&p), 0, sizeof p);
}

// ---- the cycle ----

void groundTruthSensor_UpdateInputInstance(tGroundTruthSensor &s, tGTSensorInstance &p)
{
    // Collects everything the calculation needs into p on the simulation thread, before the worker
    // is triggered. The calculation receives only p, so a new input has to be copied here and not
    // read from s or from global state later.
    Surrounding_Update_threadsafe(p.Set_);
    groundTruthSensor_UpdateRoadObjInfo(&p);
    // A snapshot of the shared map: a user ID set after this point enters p.UserIDs at the
    // instance's next trigger.
    std::memcpy(p.UserIDs, groundTruthSensor_mapObjectUserIDs, sizeof p.UserIDs);
    // Has to come before p.Bdy.Pos_0 is read below, so that the sensor position belongs to this
    // step.
    BdySensor_Calc(&p.Bdy);
    p.Ext[0] = s.tx_ext, p.Ext[1] = s.ty_ext, p.Ext[2] = s.tz_ext;
    p.Ext[3] = s.rx_ext, p.Ext[4] = s.ry_ext, p.Ext[5] = s.rz_ext;

    tFovRotRingSector &f = p.FoV;
    const tBdyFrame *fr = p.Bdy.frame;
    double RF[3][3];
    // Without a frame the rotation is the identity and the motion below is 0, so the sensor is
    // treated as standing still in Fr0.
    if (fr != nullptr)
        std::memcpy(RF, fr->Tr2Fr0, sizeof RF);
    else
        vec3::identity(RF);
    double RE[3][3], SE[3][3];
    // RE stays the identity without external motion, so the products below then give the plain
    // mount rotation.
    vec3::identity(RE);
    for (int k = 0; k < 3; k++) f.SensorPos[k] = p.Bdy.Pos_0[k];
    if (p.ExtMotion) {
        vec3::rotZYX(RE, p.Ext[3], p.Ext[4], p.Ext[5]);
        double d[3];
        // Uses the first three values of p.Ext, the translation, expressed in the axes of the
        // mount frame and not in those of the rotated sensor. With the frame yawed by 90 degrees,
        // an offset of 1 m in x moves the sensor by 1 m along y of Fr0.
        vec3::matVec(d, RF, p.Ext);
        for (int k = 0; k < 3; k++) f.SensorPos[k] += d[k];
    }
    // The order matters, as rotations do not commute: SensorRot = RF * MountRot * RE, so external
    // angles turn the sensor about its own mounted axes, and the frame's attitude is applied last.
    vec3::matMul(SE, f.MountRot, RE);
    vec3::matMul(f.SensorRot, RF, SE);
    std::memcpy(f.FrameRot, RF, sizeof RF);
    for (int k = 0; k < 3; k++) {
        // Velocity, acceleration and angular rate are the frame's own values; mount offset and
        // external motion add nothing to them here.
        f.SensorVel[k] = fr ? fr->v_0[k] : 0;
        f.SensorAcc[k] = fr ? fr->a_0[k] : 0;
        f.SensorOmega[k] = fr ? fr->omega_0[k] : 0;
        f.FramePos[k] = fr ? fr->t_0[k] : 0;
    }
}

// Serves both as the worker's entry function and as the inline call, hence the void pointer. It
// reports success as 1, unlike the functions around it, which return 0.
int groundTruthSensor_CalcInstance(void *arg)
{
    tGTSensorInstance &p = *static_cast<tGTSensorInstance *>(arg);
    groundTruthSensor_Calc(&p);
    return 1;
}

// Copies by value, so the quantities of these two records keep one fixed address although the
// object behind them changes from output to output. A null, invalid or empty entry gives a cleared
// record with ObjID -1. The cast requires an entry whose Data is a tGTTrafficObject, so entries of
// other classes must not be passed.
void copyRecord(tGTTrafficObject *dst, const tGTObjectEntry *e)
{
    if (e != nullptr && e->Valid && e->Data != nullptr)
        *dst = *static_cast<const tGTTrafficObject *>(e->Data);
    else {
        *dst = tGTTrafficObject{};
        dst->H.ObjID = -1;
    }
}

void groundTruthSensor_SetOutputInstance(tGroundTruthSensor &s, tGTSensorInstance &p)
{
    tGTObjList &o = p.Out;
    // Must come first: everything below reads p.Out, and the public record gets pointers into it,
    // not copies. They are valid until freeSlot destroys the list.
    gtObjectList_copyToOutput(&p.Calc, &o);
    // Reset first, so that an output without a mounted object does not keep the entry of the
    // previous one. The entry is recognised by address, as the one whose data is the list's own
    // Mounted record.
    s.MountedObj = nullptr;
    for (int i = 0; i < o.n; i++)
        if (o.Entries[i].Data == &o.Mounted) s.MountedObj = &o.Entries[i];
    s.RelevantTarget = o.RelevantTarget;
    copyRecord(&p.RelevantTargetRec, s.RelevantTarget);
    copyRecord(&p.MountedObjRec, s.MountedObj);
    s.nGTObjects = o.n;
    s.ObjList = o.Entries;
    s.nLines = o.nRec[GTClass_Line], s.Lines = o.Lines;
    s.nLanes = o.nRec[GTClass_Lane], s.Lanes = o.Lanes;
    s.nRoots = o.nRec[GTClass_Root], s.Roots = o.Roots;
    s.nTrafficSigns = o.nRec[GTClass_TrafficSign], s.TrafficSigns = o.TrafficSigns;
    s.nTrafficLights = o.nRec[GTClass_TrafficLight], s.TrafficLights = o.TrafficLights;
    s.nMounts = o.nRec[GTClass_Mount], s.Mounts = o.Mounts;
    s.nTrafficObjects = o.nRec[GTClass_TrafficObject], s.TrafficObjects = o.TrafficObjects;
    s.nSceneObjects = o.nRec[GTClass_SceneObject], s.SceneObjects = o.SceneObjects;
    // The time of the trigger that took the inputs, not of this copy. A list triggered at 1.00 s
    // and put out at 1.05 s carries 1.00.
    s.TimeStamp = p.TrigTime;
    // The pose also belongs to the trigger, matching the objects in the list, since p.FoV is only
    // rewritten at the next one.
    std::memcpy(s.SensorPos, p.FoV.SensorPos, sizeof s.SensorPos);
    std::memcpy(s.SensorRot, p.FoV.SensorRot, sizeof s.SensorRot);
    std::memcpy(s.Range, p.Set.Range, sizeof s.Range);
    std::memcpy(s.FoV, p.Set.FoV, sizeof s.FoV);
    s.CycleTime = p.CycleTime;
    s.CycleOffset = p.CycleOffset;
}

int calcFailure(void)
{
    LogErrF(EC_Sim, "%s: calculation failure!", DispName);
    return -1;
}

// One simulation step of one instance: ask the cycle control, copy a due output, take inputs and
// calculate on a trigger, then ask once more for an output. ThreadId selects the threaded or the
// inline variant of each check, and both must be used consistently within a step. Returns -1 on a
// failed check, trigger or calculation.
int cycleInstance(tGroundTruthSensor &s, tGTSensorInstance &p, double t)
{
    int trigger = 0, output = 0;
    if (p.ThreadId >= 0) {
        if (Sensor_CycleControl_CheckOutputAndTriggerThreaded(&p.Cycle, p.ThreadId, t, &trigger,
                                                              &output) != 0)
            return calcFailure();
    } else {
        Sensor_CycleControl_CheckOutputAndTrigger(&p.Cycle, t, &trigger, &output);
    }
    if (trigger) {
        // A due output is copied before the new inputs are taken. It reads p.Calc, p.TrigTime and
        // p.FoV, which the next steps overwrite; the other way round, old objects would be lost or
        // get the new time and pose.
        if (output) groundTruthSensor_SetOutputInstance(s, p);
        groundTruthSensor_UpdateInputInstance(s, p);
        // Set after the older output has been copied and before the calculation starts, so the
        // time stamp stays paired with its list.
        p.TrigTime = t;
        if (p.ThreadId >= 0) {
            if (sensorParallelization_triggerThread(p.ThreadId, t) != 0) return calcFailure();
        } else if (!groundTruthSensor_CalcInstance(&p)) {
            return calcFailure();
        }
    }
    // Asked again after the trigger, so a result that is already due can still go out in this
    // step. In a step without a trigger this is the only place that copies an output.
    if (p.ThreadId >= 0) {
        if (Sensor_CycleControl_CheckIfOutputCycleThreaded(&p.Cycle, p.ThreadId, t, &output) != 0)
            return calcFailure();
    } else {
        Sensor_CycleControl_CheckIfOutputCycle(&p.Cycle, t, &output);
    }
    if (output) groundTruthSensor_SetOutputInstance(s, p);
    return 0;
}

int failNew(void)
{
    // With a count of 0, Calc skips the instances and the lookups find none. The slots keep their
    // contents until the next Delete, which walks all allocated slots.
    GroundTruthSensorCount = 0;
    return -1;
}

} // namespace

// ---- configuration message ----

long groundTruthSensor_BuildCfgMsg(const tGTSensorInstance *inst, int n, unsigned char *buf,
                                   size_t size)
{
    // Head plus one fixed record per instance: 2 instances take 12 + 2 * 92 = 196 bytes. The
    // length is checked against the message limit and the caller's buffer before anything is
    // written.
    const unsigned long len = MsgHead + static_cast<unsigned long>(MsgRecord) * n;
    if (len > SensorMsg_MaxSize) {
        LogErrF(EC_Init, "%s: maximal message size is greater than allowed (%lu > %d)", Label, len,
                SensorMsg_MaxSize);
        return -1;
    }
    if (len > size) return -1;
    // Clears the message up front, so bytes not written below, including the rest of a short name,
    // are 0.
    std::memset(buf, 0, len);
    buf[1] = MsgId;
    SensorMsg_PutInt(buf + 4, 1, SensorMsg_LittleEndian);
    SensorMsg_PutInt(buf + 8, n, SensorMsg_LittleEndian);
    for (int i = 0; i < n; i++) {
        const tGTSensorInstance &p = inst[i];
        // Layout of a record by byte offset: position at 0, angles in radians at 12, the two range
        // limits at 24 and 28, mount frame at 32, name at 60, which leaves 32 bytes for the name.
        // Record 1 starts at 12 + 92 = 104.
        unsigned char *r = buf + MsgHead + MsgRecord * i;
        for (int k = 0; k < 3; k++) {
            SensorMsg_PutFloat(r + 4 * k, p.Bdy.MountPos[k], SensorMsg_LittleEndian);
            SensorMsg_PutFloat(r + 12 + 4 * k, p.Rot[k], SensorMsg_LittleEndian);
        }
        SensorMsg_PutFloat(r + 24, p.Set.Range[0], SensorMsg_LittleEndian);
        SensorMsg_PutFloat(r + 28, p.Set.Range[1], SensorMsg_LittleEndian);
        SensorMsg_PutMountFrame(r + 32, p.Bdy.frame != nullptr ? p.Bdy.frame->id : -1);
        // strnlen limits the copy to the field. A name that fills it completely has no terminating
        // zero.
        std::memcpy(r + 60, p.Bdy.name, strnlen(p.Bdy.name, SensorMsg_NameSize));
    }
    return static_cast<long>(len);
}

int GroundTruthSensor_SendCfgMsg(int n)
{
    // The buffer has the size of the message limit, so a length that passes the limit check always
    // fits.
    unsigned char buf[SensorMsg_MaxSize];
    const long len = groundTruthSensor_BuildCfgMsg(groundTruthSensor_private, n, buf, sizeof buf);
    if (len < 0) return -1;
    return SensorMsg_Publish(MsgId, buf, static_cast<int>(len)) == 0 ? 0 : -1;
}

// ---- life cycle ----

int GroundTruthSensor_Init(void)
{
    GroundTruthSensorCount = 0;
    // Allocates a first stock of slots at program start; New enlarges it if a test run has more
    // active instances.
    if (SensorModule_Grow2(Label, GroundTruthSensor, groundTruthSensor_private, GTSensorCountMax,
                           SensorModule_InitCountMaxRSI, &GTDummy) != 0) {
        LogErrF(EC_Init, "%s: Init - memory allocation failed.", DispName);
        return -1;
    }
    // 0 is a valid worker id, so "no worker" has to be written explicitly into each slot.
    for (int i = 0; i < GTSensorCountMax; i++) groundTruthSensor_private[i].ThreadId = -1;
    return 0;
}

int GroundTruthSensor_Delete(void)
{
    // Comes before the slots are freed, because the names and counts needed to rebind the
    // quantities are still in them.
    if (GroundTruthSensorCount > 0) groundTruthSensor_DeclQuants(true);
    if (GroundTruthSensor != nullptr && groundTruthSensor_private != nullptr)
        for (int i = 0; i < GTSensorCountMax; i++) {
            freeSlot(GroundTruthSensor[i], groundTruthSensor_private[i]);
            groundTruthSensor_private[i].ThreadId = -1;
        }
    GroundTruthSensorCount = 0;
    return 0;
}

int GroundTruthSensor_New(void)
{
    // Only the start-up's internal first initialisation runs no test run: one named on the
    // command line is a real start although it is the first, and has its instances.
    if (SimCore.FirstInit && !SimCore.RealStart) return 0;
    // Ends the previous run before the arrays may grow. Workers were given the address of their
    // private slot, and quantities point into the records, so both must be detached before the
    // memory can move.
    GroundTruthSensor_Delete();
    // A model check ends here, after the previous run has been released, and creates no instances.
    if (AppStartInfo.ModelCheck) return 0;
    const int n = SensorAssembly_GetActiveInstanceCount(SensorType_GroundTruth);
    if (n <= 0) return 0;
    // From here to the next Delete the arrays must keep their place, since instances, workers and
    // quantities are tied to their addresses.
    if (SensorModule_Grow2(Label, GroundTruthSensor, groundTruthSensor_private, GTSensorCountMax,
                           n, &GTDummy) != 0) {
        LogErrF(EC_Init, "%s: Init - memory re-allocation failed.", DispName);
        LogErrF(EC_Init, "%s: Memory re-allocation failed.", DispName);
        return failNew();
    }
    // Covers the slots just added as well, whose ThreadId must not read as a worker.
    for (int i = 0; i < GTSensorCountMax; i++) groundTruthSensor_private[i].ThreadId = -1;
    int i = 0;
    for (const tSensorAssemblyEntry *e = SensorAssembly_GetFirstActiveEntry(SensorType_GroundTruth);
         e != nullptr && i < n; e = SensorAssembly_GetNextActiveEntry(e), i++) {
        char disp[64];
        std::snprintf(disp, sizeof disp, "%s %d", DispName, i);
        if (gtSensor_GetParam(e, i, disp) != 0) return failNew();
    }
    // Workers start in a second pass, once all entries have been read, so a bad entry further down
    // stops the run before any thread exists.
    for (i = 0; i < n; i++) {
        tGTSensorInstance &p = groundTruthSensor_private[i];
        p.Index = i;
        p.ThreadId = -1;
        // An instance without threading keeps ThreadId -1, by which cycleInstance picks the inline
        // path.
        if (!p.Threading) continue;
        // The program does not pace itself in real time: the output check waits for the
        // worker, so a threaded list equals the inline one.
        p.ThreadId = sensorParallelization_createThread(
            groundTruthSensor_CalcInstance, &p, nullptr, nullptr, p.Cycle.LatencyTime,
            p.Cycle.LatencyTime2, 1, p.CpuList, p.nCpu);
        if (p.ThreadId < 0) {
            LogErrF(EC_Init, "%s %d: no worker thread could be started", DispName, i);
            return failNew();
        }
    }
    // Set before the quantities are declared, as their loop runs over this count.
    GroundTruthSensorCount = n;
    groundTruthSensor_DeclQuants(false);
    if (GroundTruthSensor_SendCfgMsg(n) != 0) return failNew();
    return 0;
}

int GroundTruthSensor_Calc(double)
{
    // Outside the simulation state no cycle advances and the last output stays in place. The
    // argument is unused: the cycles follow SimCore.Time. The first failing instance ends the
    // step, and those after it are not calculated.
    if (SimCore.State != SCState_Simulate) return 0;
    for (int i = 0; i < GroundTruthSensorCount; i++)
        if (cycleInstance(GroundTruthSensor[i], groundTruthSensor_private[i], SimCore.Time) != 0)
            return -1;
    return 0;
}

int GroundTruthSensor_CleanUp(void)
{
    // Ends workers and detaches quantities before the arrays go. With the pointers and the bound
    // reset below, a second call finds nothing to release, and Init can allocate afresh.
    GroundTruthSensor_Delete();
    std::free(GroundTruthSensor);
    std::free(groundTruthSensor_private);
    GroundTruthSensor = nullptr;
    groundTruthSensor_private = nullptr;
    GTSensorCountMax = 0;
    return 0;
}

// ---- user code ----

int GroundTruthSensor_FindIndexForName(const char *name)
{
    // Searches only the instances in operation, so no name is found before a successful New or
    // after Delete.
    return SensorModule_FindIndexForName(Label, groundTruthSensor_private, GroundTruthSensorCount,
                                         name);
}

int GroundTruthSensor_GetMountFrame(int i)
{
    return SensorModule_GetMountFrame(groundTruthSensor_private, GroundTruthSensorCount, i);
}

tInfo *GroundTruthSensor_GetAssemblyInfoFile(int i)
{
    return SensorModule_GetAssemblyInfoFile(SensorType_GroundTruth, groundTruthSensor_private,
                                            GroundTruthSensorCount, i);
}

int GroundTruthSensor_GetAssemblyInfoFileIndex(int i)
{
    return SensorModule_GetAssemblyInfoFileIndex(SensorType_GroundTruth, groundTruthSensor_private,
                                                 GroundTruthSensorCount, i);
}

tGroundTruthSensor *GroundTruthSensor_GetByIndex(int i)
{
    // The result points into the public array, which can move when a later test run needs more
    // slots. User code should fetch it again at each test-run start.
    return SensorModule_GetByIndex(GroundTruthSensor, GroundTruthSensorCount, i);
}

// Enters an object's user ID in a map shared by all instances; each instance takes it over at its
// next trigger. An objId must be at least 1, while 0 is accepted as userId. Invalid values are
// rejected before the map is touched, and a full map returns -1.
int GroundTruthSensor_SetUserID(int objId, int userId)
{
    if (userId < 0) {
        LogErrF(EC_Sim, "%s: Failed to set user ID, value needs to be positive integer.", DispName);
        return -1;
    }
    if (objId <= 0) {
        LogErrF(EC_Sim, "%s: Failed to set object ID, value needs to be positive integer.",
                DispName);
        return -1;
    }
    if (groundTruthSensor_SetMapEntryObjectUserIDs(objId, userId) != 0) {
        LogErrF(EC_Sim, "%s: Failed to set user ID, no space left in map.", DispName);
        return -1;
    }
    return 0;
}
