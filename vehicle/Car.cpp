// Car body model: its life cycle as the vehicle hooks call it. Car_New builds the car from the
// vehicle data set (tires, body, body equations, frames, steering), Car_SoftNew prepares it for
// one test run (road handles, tire heads), the deletions give everything back. Test-run start
// and end threads; the cycle (Car_Calc.cpp) runs meanwhile never.
#include "vehicle/Car.h"

#include "core/dict/DataDict.h"
#include "core/rt/EnvUtils.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "cosim/simnet/SimNet.h"
#include "infofile/Info.h"
#include "road/eval/RoadEval.h"
#include "vehicle/Car_Internal.h"
#include "vehicle/Car_Tire.h"
#include "vehicle/Vehicle.h"
#include "vehicle/VhclModel.h"
#include "vehicle/VhclUtils.h"
#include "vehicle/aero/Aero.h"
#include "vehicle/body/Car_Body.h"
#include "vehicle/body/Car_Body_Internal.h"
#include "vehicle/body/Car_EMB.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/fmu/Vhcl_FMU.h"
#include "vehicle/frames/VhclFrames.h"
#include "vehicle/generated/Vhcl_MV.h"
#include "vehicle/pt/frame/PowerTrain.h"
#include "vehicle/records/DriverRecords.h"
#include "vehicle/records/VhclPart.h"
#include "vehicle/steer/Steering.h"
#include "vehicle/susp/Car_Susp.h"
#include "vehicle/tire/Tire.h"
#include "vehicle/tire/TireJob.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

namespace {

tCarMVPreFunc User_CarMVPreFunc;   // stored by Set_UserCarMVPreFunc, copied by Car_New
tCarMVPostFunc User_CarMVPostFunc; // stored by Set_UserCarMVPostFunc, copied by Car_New

enum { FileIdentVersion = 14 };

// Names of the road-evaluation handles; the road may keep the pointer it is given.
const char *const JackName[CarModel_nJack] = {"Jack 0", "Jack 1", "Jack 2", "Jack 3"};
const char *const SlotCarName = "SlotCar";
const char *const GeoName = "FARoadSensor Geo";
const char *const RouteName = "FARoadSensor Route";
const char *const PathName = "FARoadSensor Path";

// Evaluation masks of the road sensor's handles: the point query, and route and path queries
// without curvatures, with the horizontal, the vertical or both.
enum { MaskGeo = 1025 };
const int MaskRoute[4] = {543, 575, 607, 639};
const int MaskPath[4] = {31, 63, 95, 127};

// Rear axle groups that may carry twin tires (car.TwinTiresOn index), -1 for a front slot.
int twinGroup(int slot)
{
    static const int group[12] = {-1, -1, 0, 0, 1, 1, -1, -1, 2, 2, 3, 3};
    return slot >= 0 && slot < 12 ? group[slot] : -1;
}

int hasTwin(int slot)
{
    const int g = twinGroup(slot);
    return g >= 0 && car.TwinTiresOn[g] != 0;
}

const char *strOpt(tInfo *inf, const char *key)
{
    const char *v = inf != nullptr ? iGetStrOpt(inf, key, "") : "";
    return v != nullptr ? v : "";
}

// "Tire.Parallelization" of the test run, else of the vehicle data set; the processors from the
// handle that gave it.
void tireJobSettings(tInfo *tr, tInfo *inf, int *mode, int cpu[CarModel_nSuspMod])
{
    tInfo *src = tr;
    *mode = tr != nullptr ? iGetIntOpt(tr, "Tire.Parallelization", -1) : -1;
    if (*mode == -1) {
        src = inf;
        *mode = iGetIntOpt(inf, "Tire.Parallelization", -1);
    }
    for (int i = 0; i < CarModel_nSuspMod; i++) cpu[i] = -1;
    if (*mode != -1)
        GetAffinityInfo(src, mode, cpu);
    else
        *mode = 0;
}

// The tire file of slot: the first non-empty "Tire.<n>" of the test run, then of the vehicle
// data set, for n the slot and then the slot whose tire a missing one falls back to (4, 5 on
// 2, 3; 6, 7 on 0, 1). "" when none; lastKey the last key tried.
std::string tireFileName(tInfo *tr, tInfo *inf, int slot, std::string &lastKey)
{
    const int fallback = slot == 4 || slot == 5 ? slot - 2 : slot == 6 || slot == 7 ? slot - 6 : -1;
    for (int n : {slot, fallback}) {
        if (n < 0) continue;
        lastKey = "Tire." + std::to_string(n);
        for (tInfo *h : {tr, inf}) {
            const char *v = strOpt(h, lastKey.c_str());
            if (v[0] != '\0') return v;
        }
    }
    return std::string();
}

void setJobSettings(tTire *t, int mode, int cpu)
{
    t->Parallelization = mode;
    t->CPU = cpu;
}

// Every tire of the wheel slots: created as the data set and the test run name them. 0, or -1
// after a tire error (missing key or a tire that could not be created).
int tiresNew(tInfo *inf, tInfo *tr, int dummyRun)
{
    int mode = 0, cpu[CarModel_nSuspMod];
    tireJobSettings(tr, inf, &mode, cpu);
    // The built-in default vehicle names no tire files: its wheels get the substitute tire.
    const int builtIn = iGetIntOpt(inf, Car_BuiltInKey, 0);
    int rc = 0;
    for (int i = 0; i < Vehicle.Cfg.nWheels && i < CarModel_nSuspMod; i++) {
        tTire *main = &Car_TireTab[i][0];
        setJobSettings(main, mode, cpu[i]);
        const int side = i % 2 == 0 ? 1 : -1;
        if (dummyRun) { // every tire a "Dummy" tire, whatever it gives
            Tire_New(main, "", i, side, 0);
            Tire_SetHandle(i, 0, main->Model);
            continue;
        }
        std::string key;
        const std::string value = tireFileName(tr, inf, i, key);
        if (value.empty() && builtIn) { // the built-in vehicle rolls on "Dummy" tires
            Tire_New(main, "", i, side, 0);
            Tire_SetHandle(i, 0, main->Model);
            continue;
        }
        if (value.empty()) {
            iFileError(inf, "No key '%s' or empty entry", key.c_str());
            main->Inf = InfoNew();
            if (main->Inf != nullptr) Tire_SetDummy(main->Inf);
            rc = -1;
            continue;
        }
        const std::string file =
            PathJoin(4, SimCore.ProjectDir != nullptr ? SimCore.ProjectDir : "",
                     SimCore.DataDir != nullptr ? SimCore.DataDir : "Data", "Tire", value.c_str());
        if (Tire_New(main, file.c_str(), i, side, 0) != 0) rc = -1;
        Tire_SetHandle(i, 0, main->Model);
        if (hasTwin(i)) {
            tTire *twin = &Car_TireTab[i][1];
            setJobSettings(twin, mode, cpu[i]);
            if (Tire_New(twin, file.c_str(), i, side, 1) != 0) rc = -1;
            Tire_SetHandle(i, 1, twin->Model);
        }
    }
    return rc;
}

tTireHead *headOf(const tTire &t)
{
    return static_cast<tTireHead *>(t.Model);
}

// Every tire record of the table: deleted, its handle cleared. Records never used are empty.
void tiresDelete(void)
{
    Tire_Batch_DeleteCar(); // before the tires it computes
    for (int i = 0; i < CarModel_nSuspMod; i++) {
        for (int k = 0; k < 2; k++) {
            if (Car_TireTab[i][k].Model == nullptr && Car_TireTab[i][k].Inf == nullptr) continue;
            if (k == 0) Car_Susp_SetTireInf(i, nullptr);
            Tire_Delete(&Car_TireTab[i][k]);
            Tire_SetHandle(i, k, nullptr);
        }
    }
}

// The tire heads' friction quantities "Car.muRoad<wheel>" / "Car.muRoadTwin<wheel>".
void tiresMuRoadEntries(void)
{
    char name[64];
    for (int i = 0; i < Vehicle.Cfg.nWheels && i < CarModel_nSuspMod; i++) {
        for (int k = 0; k < 2; k++) {
            tTireHead *h = headOf(Car_TireTab[i][k]);
            if (h == nullptr) continue;
            snprintf(name, sizeof name, k == 0 ? "Car.muRoad%s" : "Car.muRoadTwin%s",
                     Tire_TireNo_Str(i));
            if (tDDictEntry *e = DDictGetEntry(name)) h->muRoadEntry = e;
        }
    }
}

// The tires of an axle with twin tires sit beside their carrier, the main tire outboard and
// the twin inboard (carrier axes, y to the left): the offset the body set-up took from the
// wheel's position. Single tires sit on the carrier.
void tiresTwinOffsets(void)
{
    for (int i = 0; i < CarModel_nSuspMod; i++) {
        const tSuspMod &s = car.SuspMod[i];
        const double out = (i % 2 == 0 ? 1 : -1) * s.TwinOffset[1];
        const bool twin = hasTwin(i) != 0;
        for (int k = 0; k < 2; k++) {
            tTire *t = s.Tire[k];
            if (t == nullptr) continue;
            double *o = t->IF.Twin_t_C;
            o[0] = o[2] = 0;
            o[1] = !twin ? 0.0 : k == 0 ? out : -out;
        }
    }
}

// A data set that gives a wheel carrier or a wheel of a slot beyond the model's nAxle axles
// (the slots are filled in car_SlotName's order) describes a vehicle of more axles than its
// model, which builds its own axles and leaves those wheels and their loads out: said once.
void warnWheelsBeyond(tInfo *inf, const char *model, int nAxle)
{
    if (inf == nullptr) return;
    for (int i = 2 * nAxle; i < CarModel_nSuspMod; i++) {
        for (const char *part : {"WheelCarrier", "Wheel"}) {
            char key[48];
            snprintf(key, sizeof key, "%s.%s.pos", part, car_SlotName[i]);
            if (!iEntryHasValue(inf, key)) continue;
            iValueWarn(inf, "VehicleModel",
                       "Vehicle: model '%s' has %d axles, but the data set gives '%s' of a "
                       "further axle: the wheels beyond the model's axles are left out",
                       model, nAxle, key);
            return;
        }
    }
}

// Body model and axle count of the data set: VehicleModelId, Vehicle_nAxle, the wheel count.
void readModelKind(tInfo *inf)
{
    const std::string kind = strOpt(inf, "VehicleModel.Kind");
    if (kind.empty() || kind == "Car" || kind == "RigidBody") {
        VehicleModelId = 0;
    } else if (kind == "CarFlex" || kind == "FlexBody") {
        VehicleModelId = 1;
    } else {
        iValueError(inf, "VehicleModel.Kind", "Vehicle: Unknown vehicle model kind '%s' "
                    "(\"RigidBody\" or \"FlexBody\")", kind.c_str());
        return; // the axle count stays as it is
    }
    static const char *const models[] = {"Vhcl_2Axle", "Vhcl_3Axle", "Vhcl_4Axle", "Vhcl_5Axle",
                                         "Vhcl_6Axle"};
    const std::string model = inf != nullptr ? iGetStrOpt(inf, "VehicleModel", "Vhcl_2Axle") : "";
    for (int i = 0; i < 5; i++) {
        if (model == models[i]) {
            Vehicle_nAxle = i;
            Vehicle.Cfg.nWheels = 2 * (i + 2);
            warnWheelsBeyond(inf, model.c_str(), i + 2);
            return;
        }
    }
    if (inf != nullptr)
        iValueError(inf, "VehicleModel", "Vehicle: Unknown vehicle axle number '%s' (\"Vhcl_2Axle\" "
                    "to \"Vhcl_6Axle\")", model.c_str());
    else
        LogErrF(EC_Init, "Vehicle: Unknown vehicle axle number '%s'", model.c_str());
}

// The build's geometry into the vehicle configuration; the mean kinematic rolling radius of
// the tires built (0.3 without one).
void geometry2Vehicle(void)
{
    tVhclCfg &c = Vehicle.Cfg;
    memcpy(c.Body.pos, car.GenBdy1.pos, sizeof c.Body.pos);
    // The middles of the first front (FL, FR) and the first rear axle (RL, RR) from the centre
    // of mass, signed (rear negative): where the maneuver layer and the driver place the axles.
    const auto axleX = [](int left) {
        return 0.5 * (car.SuspMod[left].WhlDesign_1[0] + car.SuspMod[left + 1].WhlDesign_1[0]);
    };
    c.lFront = axleX(0) - c.Body.pos[0];
    c.lRear = axleX(2) - c.Body.pos[0];
    c.lf = car.Axle.lf;
    c.lr = car.Axle.lr;
    c.WheelBase = car.Axle.WheelBase;
    c.TrackWidth = car.TrackWidthMean;
    c.Mass = car.GenBdy1.mass;
    for (int r = 0; r < 3; r++)
        for (int k = 0; k < 3; k++) c.I[3 * r + k] = car.GenBdy1.I[r][k];

    double sum = 0;
    int n = 0;
    for (int i = 0; i < c.nWheels && i < CarModel_nSuspMod; i++) {
        for (int k = 0; k < 2; k++) {
            if (const tTireHead *h = headOf(Car_TireTab[i][k])) sum += h->KinRollRadius, n++;
        }
    }
    c.WhlRadius = n > 0 ? sum / n : 0.3;
}

// A handle on the test run's road (the bump mask and the evaluation flags); NULL logged.
tRoadEvalHdl newRoadEval(int mode, int mask, const char *name)
{
    tRoadEvalHdl h = RoadNewRoadEval(Env.Road, mode, mask, name);
    if (h == nullptr) LogErrF(EC_Init, "%s: failed to get road handle", name);
    return h;
}

void deleteRoadEval(tRoadEvalHdl &h)
{
    RoadDeleteRoadEval(h);
    h = nullptr;
}

// The slot car's guide on the route of the environment. 0 or -1 (logged).
int slotCarNew(int route)
{
    car.SlotCar.RoadEval = newRoadEval(0, 7, SlotCarName);
    if (car.SlotCar.RoadEval == nullptr) return -1;
    if (RoadEvalSetRouteByObjId(car.SlotCar.RoadEval, route, 0) < 0) {
        LogErrF(EC_Init, "%s: failed to select route %d", SlotCarName, route);
        return -1;
    }
    // The observer holds the place of the handle, not the handle: a handle deleted at the end of
    // a run is then seen as gone instead of being used after it was freed.
    const tRouteChangeObserver obs{&car.SlotCar.RoadEval, slotCar_RoadEval_ChangeRoute};
    if (DrivMan_RouteChangeObserver_New(&obs) < 0) return -1;
    return p_Vehicle_RegisterRouteChangeObserver() < 0 ? -1 : 0;
}

// The front-axle road sensor's handles: the point query on a road, route and path with a route.
int roadSensorNew(tInfo *inf, int route)
{
    tFARoadSensor &s = car.Frames.FARoadSensor;
    if (Env.Road != nullptr) { // without a road the sensor reads the flat plane itself
        s.hGeo = newRoadEval(1, MaskGeo, GeoName);
        if (s.hGeo == nullptr) return -1;
    }
    if (route < 0) {
        Log("Road Sensor: evaluation of route/path disabled\n");
        return 0;
    }
    car.sRoadStart = Env.StartPos_s;
    tInfo *sim = SimCore.SimParam;
    s.WithCurveXY = inf != nullptr ? iGetIntOpt(inf, "Sensor.FARoad.WithCurveXY", 0) : 0;
    s.WithCurveZ = inf != nullptr ? iGetIntOpt(inf, "Sensor.FARoad.WithCurveZ", 0) : 0;
    if (sim != nullptr) {
        s.WithCurveXY = iGetIntOpt(sim, "Sensor.FARoad.WithCurveXY", s.WithCurveXY);
        s.WithCurveZ = iGetIntOpt(sim, "Sensor.FARoad.WithCurveZ", s.WithCurveZ);
    }
    const int curves = (s.WithCurveXY != 0 ? 1 : 0) + (s.WithCurveZ != 0 ? 2 : 0);

    s.hRoute = newRoadEval(1, MaskRoute[curves], RouteName);
    if (s.hRoute == nullptr) return -1;
    if (RoadEvalSetRouteByObjId(s.hRoute, route, 0) < 0) {
        LogErrF(EC_Init, "%s: failed to select route %d", RouteName, route);
        return -1;
    }
    // The three queries ask one point a cycle: the route and path handles take over the foot
    // point and surface found there before them (the same answers; without the memory for it,
    // which the road logs, each searches on its own).
    RoadEvalTakeStepsFrom(s.hRoute, s.hGeo);
    s.hPath = newRoadEval(1, MaskPath[curves], PathName);
    if (s.hPath == nullptr) return -1;
    const int rv = RoadEvalSetRouteByObjId(s.hPath, route, 1);
    if (rv < 0) {
        LogErrF(EC_Init, "%s: failed to select route %d", PathName, route);
        return -1;
    }
    if (rv > 0) {
        Log("%s: path not specified, only route information is calculated\n", PathName);
        deleteRoadEval(s.hPath);
    } else {
        RoadEvalTakeStepsFrom(s.hPath, s.hRoute);
    }
    return 0;
}

// Everything a build holds that lives outside `car`: the tires, the aerodynamics, the
// suspension's instances, the joint's maps and the test run's handles.
void releaseBuild(void)
{
    tiresDelete();
    Car_Susp_Delete();
    Aero_Delete(&car_Aero);
    Vhcl_Frames_Delete();
    car_EMB_Delete();
    car_Body_Delete();
    Car_SoftDelete();
}

} // namespace

// ---- life cycle ----

int Car_Init(void)
{
    // The tire library runs the car's tire post step in the tires' jobs.
    Tire_Owner.Tire_JobFunc = Tire_JobFunc;
    car_Out_Init();
    car_Reset();
    Vehicle_GetIdle_GetParam(nullptr, &car_GetIdle); // the defaults until a build reads them
    Steering_Init();
    // The FMU proxies of the car's classes (once until the FMU layer's clean-up).
    Steering_Register_FMU();
    TireCPI_Register_FMU();
    TireCPMod_Register_FMU();
    Aero_Register_FMU();
    Susp_Register_FMUs();
    if (SimCore.SimNetRole >= 0) SimNet_SetVhclFuncPtr(SimNet_DataSet_Vhcl_VK_RVL);
    return 0;
}

void car_Reset(void)
{
    Car.StandbyMode = 0;
    Car.SlotCar.Deviation = -1;
    for (tCarWheelOut &w : Car.Wheel) w.rot = 0;

    // Zeroes `car`, frees the joint's maps, clears the parts' encrypted flags.
    car_Body_Reset();
    for (int i = 0; i < CarModel_nSuspMod; i++) {
        tSuspMod &s = car.SuspMod[i];
        s.iTire = i;
        s.Tire[0] = &Car_TireTab[i][0];
        s.Tire[1] = twinGroup(i) >= 0 ? &Car_TireTab[i][1] : nullptr;
    }
    Car_Susp_Init();

    auto identity = [](double m[3][3]) {
        for (int r = 0; r < 3; r++)
            for (int k = 0; k < 3; k++) m[r][k] = r == k ? 1.0 : 0.0;
    };
    identity(car.Fr1.Tr2Fr0);
    identity(car.Fr1B.Tr2Fr0);
    for (tCarEMB &e : car.EMB) identity(e.TrVFr2FrM);
    for (tSuspMod &s : car.SuspMod) {
        identity(s.C.Tr2Fr0);
        identity(s.Tr2Fr1);
    }
    VhclModel_SetFcns();
}

int Car_New(tInfo *inf)
{
    const int errInfo0 = GetInfoErrorCount(), errLog0 = Log_nError.load();
    // A build left behind (no Car_Delete since) would otherwise leak its tires and handles.
    releaseBuild();
    car_Reset();
    if (inf == nullptr) {
        LogErrF(EC_Init, "Vehicle: no vehicle data set");
        return -3;
    }

    int rc = 0;
    int version = 0;
    if (SimCore_ParseFileIdent2(inf, "Truck", "Car", FileIdentVersion, FileIdentVersion,
                                &version) != 0)
        rc = -3;
    VH.VhclPart_MarkEncrypted(VhclPart_Vehicle, inf);
    car_SimPhase_Set(CarPhase_Init);

    static const char *const twinKeys[4] = {"AxleR.TwinTiresOn", "AxleR2.TwinTiresOn",
                                            "AxleR3.TwinTiresOn", "AxleR4.TwinTiresOn"};
    for (int g = 0; g < 4; g++) car.TwinTiresOn[g] = iGetIntOpt(inf, twinKeys[g], 0);

    readModelKind(inf);
    tInfo *sim = SimCore.SimParam, *tr = SimCore.TestRunInf;
    PowerCalcOn = sim != nullptr ? iGetIntOpt(sim, "SimParam.PowerCalcOn", 1) : 1;
    car.SuspPower = PowerCalcOn != 0 ? PowerDelta.Susp : nullptr; // the suspension books there
    const int dummyRun = tr != nullptr ? iGetIntOpt(tr, "~SimCore.DummyTestRun", 0) : 0;

    if (tiresNew(inf, tr, dummyRun) != 0) return -2;
    // The multibody axles take the tire's radii and radial stiffness for their plungers.
    for (int i = 0; i < CarModel_nSuspMod; i++) Car_Susp_SetTireInf(i, Car_TireTab[i][0].Inf);
    car_StartCondNewFunc = Car_StartCond_New; // the body set-up reads the start condition last
    if (car_New_A(inf) < 0) return -3;
    tiresTwinOffsets();
    Tire_Batch_NewCar();

    VhclModel_SetFcns();
    if (User_CarMVPreFunc != nullptr) car.UserMVPreFunc = User_CarMVPreFunc;
    if (User_CarMVPostFunc != nullptr) car.UserMVPostFunc = User_CarMVPostFunc;

    if (Vhcl_Frames_New(inf) < 0) return -4;
    car.SlotCar.Pos_x = iGetDblOpt(inf, "SlotCar.Pos_x", car.Frames.FARoadSensor.xSensor);
    Car.SlotCar.Deviation = sim != nullptr ? iGetDblOpt(sim, "SlotCar.Deviation", -1) : -1;

    if (Car_SoftNew(inf) < 0) return -5;

    Car_DeclQuants();
    tiresMuRoadEntries();
    VehicleStruct_DeclQuants();
    Vhcl_MV_Kin_Calc();
    // A mounted body's variant also holds the bodies of the others, a placeholder of 1e-9 kg
    // where one is rigid or absent: one evaluation shows whether the equations can stand it.
    if (car.EMB[0].Mounted || car.EMB[1].Mounted || car.EMB[2].Mounted) {
        Vhcl_MV_Dyn_Calc();
        car_CheckEqnCondition();
    }
    car_Signals_Kin_Calc();
    car_Signals_Dyn_Calc();

    if (GetInfoErrorCount() != errInfo0 || Log_nError.load() != errLog0) return rc == 0 ? -1 : -3;
    if (rc != 0) return -3;

    geometry2Vehicle();
    if (strOpt(tr, "Trailer")[0] != '\0') Vehicle.Cfg.HitchPos[0] = -car.Hitch.pos[0];
    for (int i = 0; i < CarModel_nSuspMod; i++) Vehicle.Cfg.WheelI[i] = Car_WheelInertia_Get(i);

    if (SteeringDisabled) {
        if (Steering_New_Disabled(inf) != 0) return -1;
    } else if (Steering_New(inf) < 0) {
        return -1;
    }

    if (AppStartInfo.PrintModel) {
        Car_Comments("Model parameters loaded");
        Car_Print("Model parameters loaded");
    }
    free(Vehicle.Cfg.MovieSkin);
    const char *skin = strOpt(inf, "Zozur.Skin.FName");
    Vehicle.Cfg.MovieSkin = skin[0] != '\0' ? strdup(skin) : nullptr;
    Car_CreateAnimMsg(inf); // the visualisation learns the geometry of the car just built
    return 0;
}

int Car_SoftNew(tInfo *inf)
{
    for (int n = 0; Env.Road != nullptr && n < CarModel_nJack; n++) { // without a road: the plane
        car.Jack[n].RoadEval = newRoadEval(1, 0, JackName[n]);
        if (car.Jack[n].RoadEval == nullptr) return -1;
    }
    const int route = Env.StartRouteObjId;
    if (route >= 0 && slotCarNew(route) < 0) return -1;
    if (roadSensorNew(inf, route) < 0) return -1;

    for (auto &slot : Car_TireTab) {
        for (tTire &t : slot) {
            if (tTireHead *h = headOf(t); h != nullptr && Tire_SoftNew_Head(h) < 0) return -1;
        }
    }
    Car.Distance = 0;
    if (!SimCore.VhclReload && Vehicle_Anim.SimCore_Anim_PublishMsgs_Vhcl)
        Vehicle_Anim.SimCore_Anim_PublishMsgs_Vhcl();
    Vehicle_GetIdle_GetParam(SimCore.SimParam, &car_GetIdle);
    // A reloaded vehicle read its start condition in its build.
    if (SimCore.VhclReload) return 0;
    return Car_StartCond_New(nullptr) < 0 ? -1 : 0;
}

int slotCar_RoadEval_ChangeRoute(void *slotCarHdl, int routeObjId, const double *)
{
    auto *place = static_cast<tRoadEvalHdl *>(slotCarHdl);
    if (place == nullptr) return -1;
    if (*place == nullptr) return 0; // the slot car's run has ended; nothing to rebind
    // A route that cannot be bound leaves the slot car on its previous one.
    const int rv = vhcl_Frames_RebindRoute(*place, routeObjId, 0);
    if (rv < 0) {
        LogErrF(EC_Sim, "SlotCar: failed to select route %d", routeObjId);
        return -1;
    }
    return rv;
}

int Car_SoftDelete(void)
{
    for (tCarJack &j : car.Jack) deleteRoadEval(j.RoadEval);
    deleteRoadEval(car.SlotCar.RoadEval);
    tFARoadSensor &s = car.Frames.FARoadSensor;
    deleteRoadEval(s.hPath); // the path handle takes the route handle's steps, that one the point query's
    deleteRoadEval(s.hRoute);
    deleteRoadEval(s.hGeo);
    for (auto &slot : Car_TireTab) {
        for (tTire &t : slot) {
            if (tTireHead *h = headOf(t)) Tire_SoftDelete_Head(h);
        }
    }
    memset(Car.Hitch.Frc2Car, 0, sizeof Car.Hitch.Frc2Car);
    memset(Car.Hitch.Trq2Car, 0, sizeof Car.Hitch.Trq2Car);
    memset(car.Hitch.Frc2Car, 0, sizeof car.Hitch.Frc2Car);
    memset(car.Hitch.Trq2Car, 0, sizeof car.Hitch.Trq2Car);
    return 0;
}

int Car_Delete(void)
{
    tiresDelete();
    Car_Susp_Delete();
    Aero_Delete(&car_Aero);
    if (!SteeringDisabled) Steering_Delete();
    Vhcl_Frames_Delete();

    Car.YawRate = 0;
    Car.YawAcc = 0;
    if (SimCore.VhclReconfig) Car.Distance = Vehicle.Distance;
    free(Vehicle.Cfg.MovieSkin);
    Vehicle.Cfg.MovieSkin = nullptr;

    car_EMB_Delete();
    car_Body_Delete();
    Car_SoftDelete();
    return 0;
}

int Car_Cleanup(void)
{
    releaseBuild();
    Aero_Cleanup();
    Tire_Cleanup();
    User_CarMVPreFunc = nullptr;
    User_CarMVPostFunc = nullptr;
    car_EMB_Cleanup();
    car_Calc_Cleanup(); // the idle record's defaults and the screen-line countdown
    VehicleModelId = 0;
    Vehicle_nAxle = 0;
    car_Out_Init();
    car_Reset();
    return 0;
}

int Car_DeclQuants(void)
{
    car_DeclQuants_Body();
    // The aerodynamics' results ("Car.Aero.") are bound to its record, where they are made.
    Aero_DeclQuants(&car_Aero, "Car.");
    Steering_DeclQuants();
    car_DeclQuants_Loads();
    Vhcl_Frames_DeclQuants();
    // The car's "PwrD." terms (power flow on); their sums ("PwrD.*.Total", "PwrD.Total",
    // "PwrS.", "PwrL.") come with the power train's quantities (PowerFlow_DeclQuants).
    car_DeclQuants_Power();
    car_DeclQuants_Wheels();
    return 0;
}

void Set_UserCarMVPreFunc(tCarMVPreFunc fn)
{
    User_CarMVPreFunc = fn;
}

void Set_UserCarMVPostFunc(tCarMVPostFunc fn)
{
    User_CarMVPostFunc = fn;
}

int Car_Param_SetDummy(tInfo *inf)
{
    // The kinematics-only external kind reads no body: its ident is all it needs.
    if (Vehicle.ModelKind == VhclKind_ExtKin)
        return InfoSetStrF(inf, "FileIdent", "Vantorix-Car-VK4SL %d", 14);
    return car_Param_SetDummy(inf, SimCore.VhclClass);
}

int Car_GetTwinTireIndex(int slot)
{
    static const int twin[10] = {0, 1, 2, 3, -1, -1, 4, 5, 6, 7};
    return slot >= 2 && slot <= 11 ? twin[slot - 2] : -1;
}

void car_SimPhase_Set(int phase)
{
    if (Car.SimPhase != (unsigned)phase) Car.SimPhase = (unsigned)phase;
}
