// Vehicle record: the globals that every model reads for the ego vehicle, their quantities under
// "Vhcl.", and the classification of vehicle data sets. The car body model (or an external
// vehicle model) writes it each cycle; its life cycle keeps it consistent across test runs.
#include "vehicle/Vehicle.h"

#include "core/dict/DataDict.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "road/eval/RoadEval.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/records/DriverRecords.h"
#include "vehicle/frames/VhclFrames.h"
#include "vehicle/steer/Steering.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

tVehicle Vehicle;
// The models below the vehicle (suspension, steering) read the model checks' flags here.
static const bool MCRigShown = (Vhcl_MCRig = Vehicle.MCRig) != nullptr;
int Vehicle_nTrailer;
tVehicleTr VehicleTr[Vehicle_nTrailerMax];
int Vehicle_AxleCoupling;
int SteeringDisabled;
int PowerTrainDisabled;
int RearAxles4Movie;

namespace {

// Storage slot (front axles first: FL FR FL2 FR2 RL RR RL2 RR2 RL3 RR3 RL4 RR4) by tire number.
const int WheelSlot[Vehicle_nWheelMax] = {0, 1, 4, 5, 6, 7, 2, 3, 8, 9, 10, 11};

// The quantities of one wheel under "Vhcl.<name>."; twin tires only where the axle may have them.
void declWheel(tDDefault *df, const char *name, tVehicleWheel *w, bool twin)
{
    DDefPrefix(df, "Vhcl.%s.", name);
    DDefDouble_3x1c(df, "t", "m", w->t, DDictPlace_None);
    DDefDouble4_3x1c(df, "r", "rad", w->r, DDictPlace_None);
    DDefDouble4(df, "LongSlip", "", &w->LongSlip, DDictPlace_None);
    DDefDouble4(df, "SideSlip", "rad", &w->SideSlip, DDictPlace_None);
    DDefDouble4(df, "Fx", "N", &w->Fx, DDictPlace_None);
    DDefDouble4(df, "Fy", "N", &w->Fy, DDictPlace_None);
    DDefDouble4(df, "Fz", "N", &w->Fz, DDictPlace_None);
    if (twin) {
        DDefDouble4(df, "FxTwin", "N", &w->FxTwin, DDictPlace_None);
        DDefDouble4(df, "FyTwin", "N", &w->FyTwin, DDictPlace_None);
        DDefDouble4(df, "FzTwin", "N", &w->FzTwin, DDictPlace_None);
    }
    DDefDouble(df, "rot", "rad", &w->rot, DDictPlace_None);
    DDefDouble4(df, "rotv", "rad/s", &w->rotv, DDictPlace_None);
    DDefDouble4(df, "vBelt", "m/s", &w->vBelt, DDictPlace_None);
    DDefDouble4(df, "Trq_T2W", "Nm", &w->Trq_T2W, DDictPlace_None);
    DDefDouble4(df, "Trq_Brake", "Nm", &w->Trq_Brake, DDictPlace_None);
    DDefDouble4(df, "Trq_B2WC", "Nm", &w->Trq_B2WC, DDictPlace_None);
    DDefDouble4(df, "Trq_WhlBearing", "Nm", &w->Trq_WhlBearing, DDictPlace_None);
    DDefDouble4(df, "Trq_DL2WC", "Nm", &w->Trq_DL2WC, DDictPlace_None);
    DDefDouble4(df, "Trq_Drive", "Nm", &w->Trq_Drive, DDictPlace_None);
}

// What the steering hands to the vehicle record.
void steerSet(double ang, double vel, double acc, double trq)
{
    Vehicle.Steer.Ang = ang;
    Vehicle.Steer.Vel = vel;
    Vehicle.Steer.Acc = acc;
    Vehicle.Steer.Trq = trq;
}

void steerByTorqueSet(int steerByTorque)
{
    Vehicle.Cfg.SteerByTorque = steerByTorque;
}

} // namespace

// ---- vehicle record ----

void VehicleStruct_Init(void)
{
    int source = Vehicle.Source;
    free(Vehicle.Cfg.MovieSkin);
    Vehicle = tVehicle{};
    Vehicle.Source = source;
    Vehicle.ModelKind = source;
    Vhcl_Frames_Vehicle = {&VehicleModelId, &Vehicle.RouteEvalFailed, p_FARoadSensor_2Vehicle};
    Steering_Vhcl = {steerSet, steerByTorqueSet};
    for (int i = 0; i < Vehicle_nWheelMax; i++) Vehicle.Wheel[i] = &Vehicle.WheelRec[WheelSlot[i]];
}

void VehicleStruct_Delete(void)
{
    tVehicle &v = Vehicle;
    v.Ignition = 0;
    v.OperationState = 0;
    v.OperationError = 0;
    v.GearNo = 0;
    v.Engine.rotv = 0;
    std::memset(v.Trq_Supp2Bdy1, 0, sizeof v.Trq_Supp2Bdy1);
    std::memset(v.Trq_Supp2Bdy1B, 0, sizeof v.Trq_Supp2Bdy1B);
    std::memset(v.Trq_Supp2BdyEng, 0, sizeof v.Trq_Supp2BdyEng);
    for (tVehicleWheel *w : v.Wheel)
        if (w) *w = tVehicleWheel{};
    v.RouteEvalFailed = 0;
    v.Road = {};
    v.LaneAct = v.LaneOnLeft = v.LaneOnRight = tLaneInfo{};
    v.Path = {};
    v.Wind = {};
    v.PoI.GCS = {};
}

void VehicleStruct_DeclQuants(void)
{
    tVehicle &v = Vehicle;
    const int vhclClass = SimCore.VhclClass;
    tDDefault *df = DDefaultCreate("Vhcl.");

    DDefDouble(df, "sRoad", "m", &v.sRoad, DDictPlace_None);
    DDefDouble4(df, "tRoad", "m", &v.tRoad, DDictPlace_None);
    DDefDouble(df, "Distance", "m", &v.Distance, DDictPlace_None);
    DDefDouble4(df, "Road.s2nextJunc", "m", &v.Road.s2nextJunc, DDictPlace_None);
    DDefDouble4(df, "Road.s2lastJunc", "m", &v.Road.s2lastJunc, DDictPlace_None);
    DDefInt(df, "Road.LinkObjId", "", &v.Road.LinkObjId, DDictPlace_None);
    DDefInt(df, "Road.JuncObjId", "", &v.Road.JuncObjId, DDictPlace_None);
    DDefInt(df, "Road.nextJuncObjId", "", &v.Road.nextJuncObjId, DDictPlace_None);
    DDefStates(DDefInt(df, "Road.onJunction", "", &v.Road.onJunction, DDictPlace_None), 2, 0);
    DDefDouble_3x1(df, "Fr1", "m", v.Fr1.t_0, DDictPlace_None);
    DDefDouble4(df, "Fr1B.rx", "rad", &v.Fr1B.rx, DDictPlace_None);
    DDefDouble4(df, "Fr1B.ry", "rad", &v.Fr1B.ry, DDictPlace_None);
    DDefDouble_3x1(df, "PoI", "m", v.PoI.t, DDictPlace_None);
    DDefDouble4_3x1c(df, "PoI.v", "m/s", v.PoI.v, DDictPlace_None);
    DDefDouble4_3x1c(df, "PoI.a", "m/s^2", v.PoI.a, DDictPlace_None);
    DDefDouble(df, "PoI.GCS.Long", "rad", &v.PoI.GCS.Long, DDictPlace_None);
    DDefDouble(df, "PoI.GCS.Lat", "rad", &v.PoI.GCS.Lat, DDictPlace_None);
    DDefDouble(df, "PoI.GCS.Elev", "m", &v.PoI.GCS.Elev, DDictPlace_None);
    DDefDouble4(df, "PoI.vx_1", "m/s", &v.PoI.vx_1, DDictPlace_None);
    DDefDouble4(df, "PoI.vy_1", "m/s", &v.PoI.vy_1, DDictPlace_None);
    DDefDouble4(df, "PoI.vz_1", "m/s", &v.PoI.vz_1, DDictPlace_None);
    DDefDouble4(df, "PoI.ax_1", "m/s^2", &v.PoI.ax_1, DDictPlace_None);
    DDefDouble4(df, "PoI.ay_1", "m/s^2", &v.PoI.ay_1, DDictPlace_None);
    DDefDouble4(df, "PoI.az_1", "m/s^2", &v.PoI.az_1, DDictPlace_None);
    DDefDouble4(df, "v", "m/s", &v.v, DDictPlace_None);
    if (vhclClass != VhclClass_MCycle)
        DDefDouble4_3x1(df, "Hitch", "m", v.Hitch.t, DDictPlace_None);
    DDefDouble(df, "Yaw", "rad", &v.Yaw, DDictPlace_None);
    DDefDouble4(df, "YawRate", "rad/s", &v.YawRate, DDictPlace_None);
    DDefDouble4(df, "YawAcc", "rad/s^2", &v.YawAcc, DDictPlace_None);
    DDefDouble4(df, "Pitch", "rad", &v.Pitch, DDictPlace_None);
    DDefDouble4(df, "PitchVel", "rad/s", &v.PitchVel, DDictPlace_None);
    DDefDouble4(df, "PitchAcc", "rad/s^2", &v.PitchAcc, DDictPlace_None);
    DDefDouble4(df, "Roll", "rad", &v.Roll, DDictPlace_None);
    DDefDouble4(df, "RollVel", "rad/s", &v.RollVel, DDictPlace_None);
    DDefDouble4(df, "RollAcc", "rad/s^2", &v.RollAcc, DDictPlace_None);
    DDefDouble4(df, "Steer.Ang", "rad", &v.Steer.Ang, DDictPlace_None);
    DDefDouble4(df, "Steer.Vel", "rad/s", &v.Steer.Vel, DDictPlace_None);
    DDefDouble4(df, "Steer.Acc", "rad/s^2", &v.Steer.Acc, DDictPlace_None);
    DDefDouble4(df, "Steer.Trq", "Nm", &v.Steer.Trq, DDictPlace_None);
    DDefDouble4_3x1c(df, "Wind.v", "m/s", v.Wind.v, DDictPlace_None);
    DDefStates(DDefInt(df, "Ignition", "", &v.Ignition, DDictPlace_None), 2, 0);
    DDefStates(DDefInt(df, "OperationState", "", &v.OperationState, DDictPlace_None), 5, 0);
    DDefStates(DDefInt(df, "OperationError", "", &v.OperationError, DDictPlace_None), 3, -1);
    DDefDouble4(df, "Engine.rotv", "rad/s", &v.Engine.rotv, DDictPlace_None);
    DDefInt(df, "GearNo", "", &v.GearNo, DDictPlace_None);

    if (vhclClass == VhclClass_MCycle) { // front and rear wheel, bound to FL and RL
        const char *const names[2] = {"F", "R"};
        for (int i = 0; i < 2; i++) {
            declWheel(df, names[i], v.Wheel[2 * i], false);
        }
    } else {
        int n = v.Cfg.nWheels > 4 ? v.Cfg.nWheels : 4;
        if (n > Vehicle_nWheelMax) n = Vehicle_nWheelMax;
        // The names follow the displayed wheel, the record the one the visualisation shows
        // there; twin tires only behind the front axles.
        for (int i = 0; i < n; i++) {
            const int m = Hack_RearAxles4Movie(i, RearAxles4Movie);
            declWheel(df, Vehicle_TireNo_StrC(vhclClass, i), v.Wheel[m],
                      m != 0 && m != 1 && m != 6 && m != 7);
        }
    }
    DDefaultDelete(df);
}

int Vehicle_Reconfig(void)
{
    // The maneuver layer starts the reconfigured run from the present state of the vehicle.
    DrivMan.Start.GearNo = Vehicle.GearNo;
    DrivMan.Start.SteerAng = Vehicle.Steer.Ang;
    DrivMan.Start.Velocity = Vehicle.v;
    DrivMan.Start.Clutch = VehicleControl.Clutch;
    // The configuration continues from where the vehicle is, moved by the request's offsets along
    // the body's own x and y axes.
    tVhclCfg &c = Vehicle.Cfg;
    c.StartDistance = Vehicle.Distance;
    c.EngineRotv0 = Vehicle.Engine.rotv;
    c.Start.Roll = Vehicle.Roll;
    c.Start.Yaw = Vehicle.Yaw;
    c.Start.Pitch = Vehicle.Pitch;
    const double cr = std::cos(Vehicle.Roll), sr = std::sin(Vehicle.Roll);
    const double cp = std::cos(Vehicle.Pitch), sp = std::sin(Vehicle.Pitch);
    const double cy = std::cos(Vehicle.Yaw), sy = std::sin(Vehicle.Yaw);
    const double ex[3] = {cp * cy, cp * sy, -sp};
    const double ey[3] = {sr * sp * cy - cr * sy, sr * sp * sy + cr * cy, sr * cp};
    const double dx = SimCore.ReconfOffset[0], dy = SimCore.ReconfOffset[1];
    for (int i = 0; i < 3; i++) c.StartPos[i] = Vehicle.Fr1.t_0[i] + dx * ex[i] + dy * ey[i];

    // The maneuver layer's start pose on the road from the new start position.
    const char *pre = "Vehicle reconfiguration: ";
    tRoadEvalHdl h = Env.Road != nullptr ? RoadNewRoadEval(Env.Road, 0, 0x107, nullptr) : nullptr;
    if (h == nullptr) {
        LogErrF(EC_Init, "%sfailed to get road handle", pre);
        return -1;
    }
    tDrivManStart &st = DrivMan.Start;
    if (Env.StartRouteObjId >= 0) {
        if (RoadEvalSetRouteByObjId(h, Env.StartRouteObjId, 0) < 0) {
            LogErrF(EC_Init, "%sfailed to select route %d", pre, Env.StartRouteObjId);
            RoadDeleteRoadEval(h);
            return -1;
        }
        const tRoadRouteEvalIn in{0, 0, c.StartPos[0], c.StartPos[1], c.StartPos[2]};
        tRoadRouteEvalRes r;
        if (RoadRouteEval(h, nullptr, 1, &in, &r) == 0) { // off the route: the pose stays
            st.sRoute = r.s;
            for (int i = 0; i < 3; i++) st.Pos[i] = r.xyz[i];
            // The start pose keeps its orientation as angles: the route's heading and slope.
            st.Orient[1] = -std::asin(std::clamp(r.suv[2], -1.0, 1.0));
            st.Orient[2] = std::atan2(r.suv[1], r.suv[0]);
        }
    } else {
        const tRoadGeoEvalIn in{c.StartPos[0], c.StartPos[1], c.StartPos[2], 0, 0};
        tRoadGeoEvalRes r;
        if (RoadGeoEval(h, nullptr, &in, &r) == 0)
            for (int i = 0; i < 3; i++) st.Pos[i] = r.xyz[i];
        st.sRoute = 0;
        // The direction (cos pitch cos yaw, cos pitch sin yaw, -sin pitch), held as its angles.
        st.Orient[1] = Vehicle.Pitch;
        st.Orient[2] = Vehicle.Yaw;
    }
    RoadDeleteRoadEval(h);
    return 0;
}

// ---- classification and set-up ----

int Vehicle_DetermineSource(tInfo *inf)
{
    const char *ident = inf ? iGetStrOpt(inf, "FileIdent", NULL) : NULL;
    if (!ident || !*ident) return 0;
    std::string_view id(ident);
    if (id.find("Vantorix-") == std::string_view::npos || id.size() < 9) return 0;
    std::string_view rest = id.substr(9); // the product prefix "Vantorix-"

    for (std::string_view word : {"Car", "Motorcycle", "Truck"}) {
        if (rest.substr(0, word.size()) != word) continue;
        std::string_view tail = rest.substr(word.size());
        size_t end = tail.find(' ');
        if (end == std::string_view::npos) end = tail.find('\t');
        if (end == std::string_view::npos) end = tail.size();
        std::string_view suffix = tail.substr(0, end);
        if (suffix.empty()) return 1;
        // Only the whole name is the kinematics-only kind: a user's kind whose name begins
        // like it ("V", "VK4") is a kind of its own, and a lone hyphen is left to the external
        // model, which reports the missing name.
        if (suffix == "-VK4SL") return 3;
        return suffix[0] == '-' ? 2 : 0;
    }
    return 0;
}

int Vehicle_SubsystemDisabled(tInfo *inf, const char *name)
{
    char key[256];
    snprintf(key, sizeof key, "%s.Kind", name);
    const char *value = inf ? iGetStrOpt(inf, key, NULL) : NULL;
    if (!value) {
        snprintf(key, sizeof key, "%s.FName", name);
        value = inf ? iGetStrOpt(inf, key, NULL) : NULL;
    }
    if (!value || !*value) return 1;

    unsigned modelClass = 0;
    for (unsigned c = 0; c <= 60; c++) {
        const char *className = Model_Class2Str(c);
        if (className && std::strcmp(className, name) == 0) {
            modelClass = c;
            break;
        }
    }
    tParamIdent id{};
    tInfo *handle = SimCore_Identify_VhclParams(&id, inf, modelClass, name, NULL);
    int disabled =
        id.kind && (std::strcmp(id.kind, "VK4SL") == 0 || std::strcmp(id.kind, "none") == 0);
    if (handle && handle != inf) InfoDelete(handle);
    return disabled;
}

const char *VehicleModel_Str(int id)
{
    return id == 1 ? "CarFlex" : "Generic";
}

void p_FARoadSensor_2Vehicle(const tFARoadSensor *sensor)
{
    if (!sensor) return;
    tVehicle &v = Vehicle;
    v.sRoad = sensor->sRoad;
    v.tRoad = sensor->Route.DevDist;
    v.Road.LinkObjId = sensor->LinkObjId;
    v.Road.onJunction = sensor->onJunction;
    v.Road.JuncObjId = sensor->JuncObjId;
    v.Road.nextJuncObjId = sensor->nextJuncObjId;
    v.Road.s2nextJunc = sensor->s2nextJunc;
    v.Road.s2lastJunc = sensor->s2lastJunc;
    v.LaneAct = sensor->LaneAct;
    v.LaneOnLeft = sensor->LaneOnLeft;
    v.LaneOnRight = sensor->LaneOnRight;
    for (int i = 0; i < 3; i++) v.Path.Tangent[i] = sensor->Path.Tr2Fr0[i][0];
    v.Path.DevDist = sensor->Path.DevDist;
}
