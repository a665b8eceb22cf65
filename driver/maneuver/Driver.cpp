// The driver model's adapter: set-up of the library object on the ego route, the cycle's copies
// in and out, switching by the maneuver steps, and the driver results file at the end. Set-up and
// end run in the start and end threads; Driver_Calc runs every cycle and allocates nothing.
#include "driver/maneuver/Driver.h"

#include "core/dict/DataDict.h"
#include "core/num/LM.h"
#include "core/num/ObjectId.h"
#include "core/num/Vec3.h"
#include "core/rt/EnvUtils.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "driver/maneuver/DrivMan_Internal.h"
#include "driver/maneuver/DriverRefPointIF.h"
#include "driver/maneuver/ManFollowTraj.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "road/eval/RoadEval.h"
#include "vehicle/Vehicle.h"
#include "zid/Zids.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>

tDriver driver;
tDriverVision *d_vision = &driver.Vision;
int DriverLightsTest;

namespace {

bool InfOwned; // Inf is a template handle of the adapter's own
// Driver time of the last evaluation of the library. The start phase runs its cycles without
// the simulation time moving on; the library refuses a second evaluation at the same time
// (and at its start time) as an error and stops driving for the rest of the run.
double LastEvalT;

constexpr int LearnPhaseId = 8100000; // identifier of the library's learning-phase numbering
constexpr int DefaultMemSize = 50000000;

struct tPhaseText {
    int Phase;
    const char *Text;
};
constexpr tPhaseText PhaseTexts[] = {
    {0, "Inactive"}, {1, "Idle"}, {10, "Idle stand"}, {20, "Idle drive"}, {30, "Idle final"},
    {35, "Idle stand gpfp"}, {40, "Idle prepare bpfp"}, {45, "Idle check bpfp"},
    {90, "Vel max init"}, {100, "Vel max"}, {110, "Vel max RT"}, {120, "Vel max CG"},
    {130, "Vel max brake"}, {140, "Vel max brake final"}, {200, "G2 nEngine05"},
    {210, "G2 nEngine05 GPSp01"}, {220, "G2 nEngine05 GPS0"}, {230, "G2 nEngine05 BPKp01"},
    {240, "G2 nEngine05 BPKm01"}, {300, "Preview time accelerate"}, {310, "Preview time brake"},
    {400, "OLS vel init"}, {410, "OLS vel const"}, {420, "OLS vel max"},
    {500, "YawPro time init"}, {510, "YawPro time vel const"}, {520, "YawPro time"},
    {560, "Dyn time check"}, {600, "CLS"}, {999, "Final"}};

bool manualBox() { return Vehicle.Cfg.GearBoxKind == 1; }

double gasToLib(double pedal)
{
    return driver.GasMapInv ? LMEval(driver.GasMapInv, pedal) : pedal;
}

double gasFromLib(double gas)
{
    return driver.GasMap ? LMEval(driver.GasMap, gas) : gas;
}

// Brake pedal and lever between the layer's positions and the library's forces: handed on
// unscaled, a brake the library wanted at 1 % of its force became the full pedal.
double toForce(double pos, double fMax) { return fMax > 0 ? pos * fMax : pos; }
double toPosition(double force, double fMax) { return fMax > 0 ? force / fMax : force; }

// Resamples the gas transfer table (column-major, n rows: library gas, pedal position) on 19
// equidistant points plus one at each end and builds the map and its inverse. 0, or -1 after a
// message.
int buildGasMaps(const double *tab, int rows)
{
    const char *key = "Driver.GasTransfer";
    if (rows < 2) {
        LogErrF(EC_Init, "Too few points (%d < %d) for '%s'", rows, 2, key);
        return -1;
    }
    const int n = std::min(rows, 21);
    float x[21], y[21];
    for (int i = 0; i < n; i++) {
        x[i] = (float)tab[i];
        y[i] = (float)std::min(tab[rows + i], 1.0);
    }
    tLinMap *tmp = LMInit(x, y, n, 0);
    if (!tmp) {
        LogErrF(EC_Init, "Can't driver gas transfer characteristic ('%s')", key);
        return -1;
    }
    float xs[21], ys[21];
    const double d = ((double)x[n - 1] - x[0]) / 18;
    for (int j = 0; j <= 18; j++) {
        xs[j + 1] = (float)(x[0] + j * d);
        ys[j + 1] = (float)LMEval(tmp, xs[j + 1]);
    }
    LMDelete(tmp);
    xs[0] = (float)(xs[1] - d);
    ys[0] = (float)(ys[1] - 1e-5);
    xs[20] = (float)(xs[19] + d);
    ys[20] = (float)(ys[19] + 1e-5);
    driver.GasMap = LMInit(xs, ys, 21, 0);
    if (!driver.GasMap) {
        LogErrF(EC_Init, "Can't driver gas transfer characteristic ('%s')", key);
        return -1;
    }
    driver.GasMapInv = LMInit(ys, xs, 21, 0);
    if (!driver.GasMapInv) {
        LogErrF(EC_Init, "Can't init inverse of driver gas transfer characteristic ('%s')", key);
        return -1;
    }
    return 0;
}

// "Vehicle.DriverTemplate.FName" of tr names a file under <data dir>/Driver/Template.
tInfo *readTemplate(const char *name, tInfo *tr)
{
    const char *data = SimCore.DataDir ? SimCore.DataDir : "Data";
    std::string rel = std::string(data) + "/Driver/Template/" + name;
    std::string path = rel;
    if (SimCore.ProjectDir && SimCore.ProjectDir[0]) {
        std::string inProject = std::string(SimCore.ProjectDir) + "/" + rel;
        if (char *found = InfoLocateFile(inProject.c_str(), 0)) {
            path = found;
            free(found);
        } else if (char *f2 = InfoLocateFile(rel.c_str(), 0)) {
            path = f2;
            free(f2);
        }
    } else if (char *f2 = InfoLocateFile(rel.c_str(), 0)) {
        path = f2;
        free(f2);
    }
    tInfo *inf = InfoNew();
    if (!inf || iRead2(nullptr, inf, path.c_str(), "Driver") < 0) {
        LogErrF(EC_Init,
                "QORDriver: failed to initialize Info File for template '%s', key "
                "'Vehicle.DriverTemplate.FName', file '%s'",
                name, iGetFilename(tr));
        if (inf) InfoDelete(inf);
        return nullptr;
    }
    int version = 0;
    if (SimCore_ParseFileIdent(inf, "DriverTemplate", 14, 14, &version) < 0) {
        InfoDelete(inf);
        return nullptr;
    }
    return inf;
}

// The results file's path: <project>/<output dir>/<sub-project>/Driver/<name>.
std::string knowlPath(const char *name)
{
    std::string p;
    if (SimCore.ProjectDir && SimCore.ProjectDir[0]) p = std::string(SimCore.ProjectDir) + "/";
    p += SimCore.OutputDir ? SimCore.OutputDir : "SimOutput";
    if (SimCore.SubProject && SimCore.SubProject[0]) p += std::string("/") + SimCore.SubProject;
    return p + "/Driver/" + name;
}

// Sends the application message "sdr" to the GUI: state 1 knowledge collected, 2 file written.
void sendSdr(int state)
{
    unsigned char msg[20] = {'s', 'd', 'r'};
    msg[8] = (unsigned char)state;
    const uint32_t n = (uint32_t)driver.nKnowlWrite;
    msg[16] = (unsigned char)(n >> 24);
    msg[17] = (unsigned char)(n >> 16);
    msg[18] = (unsigned char)(n >> 8);
    msg[19] = (unsigned char)n;
    ZidsSendAppMsg(2, msg, (int)sizeof msg);
}

// Writes the collected knowledge: under a temporary name in the same folder first, then moved
// over the old file, so that a failed write keeps the old results.
void writeResults()
{
    tInfo *k = driver.KnowlInf;
    tInfo *tr = SimCore.TestRunInf;
    const char *v;
    if (tr && (v = iGetStrOpt(tr, "Vehicle.DriverTemplate.FName", nullptr)) && v[0]) {
        iSetStrOpt(k, "DriverResult.Template", v);
        InfoMoveKeyBehind(k, "FileIdent", "DriverResult.Template");
    }
    if (tr && (v = iGetStrOpt(tr, "Vehicle", nullptr)) && v[0]) {
        iSetStrOpt(k, "DriverResult.Vehicle", v);
        InfoMoveKeyBehind(k, "FileIdent", "DriverResult.Vehicle");
    }
    const char *fn = driver.KnowlFName;
    if (PathCreateWOFN(fn) < 0) LogErrF(EC_Init, "Can't create driver results directory '%s'", fn);
    std::string tmp = std::string(fn) + ".tmp";
    if (iWrite(k, tmp.c_str()) < 0) {
        LogErrF(EC_Init, "Can't write driver results '%s'", tmp.c_str());
        std::remove(tmp.c_str());
        return;
    }
    if (std::rename(tmp.c_str(), fn) != 0) {
        const int e = errno;
        LogErrF(EC_Init, "Renaming driver results file '%s', errno=%d, %s", fn, e, std::strerror(e));
        return;
    }
    sendSdr(2);
}

// The library's wheel inputs: front from FL/FR (and FL2/FR2 when driven), rear as the running
// mean over the driven rear axles; loads summed per side.
void axleInputs(tQORDrvDr *d)
{
    const auto W = [](int i) -> const tVehicleWheel & { return Vehicle.WheelRec[i]; };
    enum { FL, FR, FL2, FR2, RL, RR, RL2, RR2, RL3, RR3, RL4, RR4 };
    const auto driven = [&](int l, int r) {
        return std::fabs(W(l).Trq_Drive) > 1e-8 || std::fabs(W(r).Trq_Drive) > 1e-8;
    };
    const int nAxle = Vehicle_nAxle + 2;
    d->Slip[0] = W(FL).LongSlip, d->Slip[1] = W(FR).LongSlip;
    d->Alpha[0] = W(FL).SideSlip, d->Alpha[1] = W(FR).SideSlip;
    if (nAxle >= 4 && driven(FL2, FR2)) {
        d->Slip[0] = 0.5 * (d->Slip[0] + W(FL2).LongSlip);
        d->Slip[1] = 0.5 * (d->Slip[1] + W(FR2).LongSlip);
        d->Alpha[0] = 0.5 * (d->Alpha[0] + W(FL2).SideSlip);
        d->Alpha[1] = 0.5 * (d->Alpha[1] + W(FR2).SideSlip);
    }
    d->Slip[2] = W(RL).LongSlip, d->Slip[3] = W(RR).LongSlip;
    d->Alpha[2] = W(RL).SideSlip, d->Alpha[3] = W(RR).SideSlip;
    d->FzC[0] = W(FL).Fz, d->FzC[1] = W(FR).Fz;
    if (nAxle >= 4) d->FzC[0] += W(FL2).Fz, d->FzC[1] += W(FR2).Fz;
    d->FzC[2] = W(RL).Fz + W(RL).FzTwin, d->FzC[3] = W(RR).Fz + W(RR).FzTwin;
    // further rear axles present: RL2 from three axles, RL3 from five, RL4 with six
    const int further[3][3] = {{RL2, RR2, 3}, {RL3, RR3, 5}, {RL4, RR4, 6}};
    int k = 1;
    for (const auto &a : further) {
        if (nAxle < a[2]) continue;
        d->FzC[2] += W(a[0]).Fz + W(a[0]).FzTwin;
        d->FzC[3] += W(a[1]).Fz + W(a[1]).FzTwin;
        if (!driven(a[0], a[1])) continue;
        d->Slip[2] = (k * d->Slip[2] + W(a[0]).LongSlip) / (k + 1);
        d->Slip[3] = (k * d->Slip[3] + W(a[1]).LongSlip) / (k + 1);
        d->Alpha[2] = (k * d->Alpha[2] + W(a[0]).SideSlip) / (k + 1);
        d->Alpha[3] = (k * d->Alpha[3] + W(a[1]).SideSlip) / (k + 1);
        k++;
    }
}

// Hands the reaction-control block and the traffic switches to the library.
void reconIn(tQORDrvDr *d)
{
    const tDriverReCon &r = driver.ReCon;
    d->DriveMode = (int)r.DriveMode;
    d->Speed = r.Speed / 3.6;
    d->Accel = r.Accel;
    d->Decel = r.Decel;
    d->StopDist = r.StopDist;
    d->StopTime = r.StopTime;
    tDriverVision &v = driver.Vision;
    if (r.Task_lat <= 0) {
        if (drivMan.TrfConsider != v.Trf_Consider) v.Trf_Consider = drivMan.TrfConsider;
        if (drivMan.TrfOvertake != v.Trf_Overtake) v.Trf_Overtake = drivMan.TrfOvertake;
    }
    d->Trf_Consider = v.Trf_Consider;
    d->Trf_Overtake = v.Trf_Overtake;
    d->DriveChar.CF_GGExp = driver.DriveChar.CF_GGExp;
    d->DriveChar.CF_axy = driver.DriveChar.CF_axy;
    d->DriveChar.iChange = driver.DriveChar.iChange;
    d->SteerAngTrgt = r.SteerAng;
    d->AddDrivOrder = r.AddDrivOrder_active;
}

// This cycle's requests of the longitudinal step.
void reconRequests(const tDMLongStep *s)
{
    tDriverReCon &r = driver.ReCon;
    r.StopDist = DrivMan.StopDist;
    r.StopTime = DrivMan.StopTime;
    const int kind = s ? s->Kind : 0;
    switch (kind) {
    case DMLong_Driver:
        if (s->Driver.vGiven) {
            r.DriveMode = 1;
            r.Speed = s->Driver.v;
        } else if (driver.DrivMaxSpeed) {
            r.DriveMode = 0;
            r.Speed = 0;
        } else {
            r.DriveMode = 1;
            r.Speed = driver.CruisingSpeed;
        }
        break;
    case DMLong_Stop:
        r.DriveMode = 2, r.Speed = 0, r.Accel = 2, r.Decel = s->Stop.a;
        DrivMan.StopTime = -1;
        if (s->Stop.s > 0) {
            DrivMan.StopDist = r.StopDist = s->Stop.s - s->Dist;
            r.StopTime = 1;
        } else {
            DrivMan.StopDist = r.StopDist = r.StopTime = -1;
        }
        break;
    case DMLong_Backward:
        r.DriveMode = 3, r.Speed = s->Backward.v, r.Accel = s->Backward.a, r.Decel = 2;
        break;
    case DMLong_Manual: {
        const int sel = manualBox() ? DrivMan.GearNo : DrivMan.SelectorCtrl;
        bool back = manualBox() ? sel < 0 : sel == -1;
        if (sel == 0) back = Vehicle.PoI.vx_1 < -0.001;
        r.DriveMode = back ? 3 : 0, r.Speed = 0, r.Accel = 2, r.Decel = 2;
        break;
    }
    case DMLong_VelControl:
        r.DriveMode = s->VelCtrl.Backward ? 3 : 0, r.Speed = 0, r.Accel = 2, r.Decel = 2;
        break;
    case DMLong_VelTransition:
        r.DriveMode = 1, r.Speed = num::Ms2Kmh * drivMan.vTrgt;
        break;
    case DMLong_Default:
        r.DriveMode = 1, r.Speed = num::Ms2Kmh * s->DefCtrl.vTrgt;
        break;
    case DMLong_FollowTraj: {
        const tManFollowTraj *ft = s->FollowTraj.Traj;
        r.DriveMode = Man_FollowTraj_IsInReverse(ft) ? 3 : 0;
        r.Speed = 0, r.Accel = 2, r.Decel = 2;
        r.SteerAng = 0;
        driver.StandStillSteering = Man_FollowTraj_AlignWheels(ft) ? 3 : 0;
        DrivMan.StopTime = r.StopTime = -1;
        Man_FollowTraj_GetStopDist(ft, &r.StopDist);
        break;
    }
    default:
        r.DriveMode = 0, r.Speed = 0, r.Accel = 2, r.Decel = 2;
        break;
    }
    r.ADAS_LD_Coef = -99;
    r.ADAS_LD_T = 0.5;
}

// Yaw of the vehicle minus that of its first trailer, within -pi .. pi; 0 without a trailer.
double articulationAngle()
{
    if (Vehicle_nTrailer < 1) return 0;
    double a = Vehicle.Yaw - VehicleTr[0].Fr1.r_zyx[2];
    if (a > M_PI) a -= 2 * M_PI;
    else if (a < -M_PI) a += 2 * M_PI;
    return a;
}

// The reference point's position, velocity and acceleration in Fr0, computed for this cycle.
void refPointMotion(double pos[3], double vel[3], double acc[3])
{
    const tDriverBdySensors &b = Driver_BdySensors;
    if (b.CalcSpX) b.CalcSpX(driver.RefPoint);
    for (int i = 0; i < 3; i++) pos[i] = vel[i] = acc[i] = 0;
    if (b.Motion) b.Motion(driver.RefPoint, pos, vel, acc);
}

void freeRefPoint()
{
    if (driver.RefPoint && Driver_BdySensors.Delete) Driver_BdySensors.Delete(driver.RefPoint);
    driver.RefPoint = nullptr;
}

// The start state of the library object before its initialisation.
void startState(tQORDrvDr *d)
{
    const tDrivManStart &st = DrivMan.Start;
    d->x = st.Pos[0];
    d->y = st.Pos[1];
    const double yaw = st.Orient[2];
    d->vx = st.Velocity * std::cos(yaw);
    d->vy = st.Velocity * std::sin(yaw);
    d->yaw = st.Velocity != 0 ? std::atan2(d->vy, d->vx) : 0;
    d->yOffset = st.LaneOffset + Env.StartPos_t;
    d->nEngine = std::max(Vehicle.Cfg.rotv_Idle, 83.775804);
    d->GearNo = 0;
    d->GasIn = 0;
    d->SelectorCtrl = 0;
    d->StWhlAngleIn = st.SteerAng;
    d->BrakeIn = toForce(DrivMan.Brake, driver.BrakeFMax);
    d->BrakeLeverIn = toForce(DrivMan.BrakeLever, driver.BrakeLeverFMax);
    d->ClutchIn = st.Clutch;
    d->BrakeParkIn = DrivMan.BrakePark;
}

// The start state as the library gets it, for the model print of the command line.
void dumpStartState(const tQORDrvDr *d)
{
    const double rpmF = 9.549296586;
    Log("*** Driver %s\n", "before driver initialization");
    Log("t          : %12.4f s\n", d->t);
    Log("pos        : %12.4f  %12.4f m\n", d->x, d->y);
    Log("vel        : %12.4f  %12.4f  %12.4f m/s\n", d->vx, d->vy, d->vz);
    Log("acc        : %12.4f  %12.4f m/s^2\n", d->ax, d->ay);
    Log("Yaw        : %12.4f  %12.4f  %12.4f deg\n", d->yaw * num::Rad2DegShort,
        d->vyaw * num::Rad2DegShort, d->ayaw * num::Rad2DegShort);
    Log("Roll       : %12.4f  %12.4f  %12.4f deg\n", d->roll * num::Rad2DegShort,
        d->vroll * num::Rad2DegShort, d->aroll * num::Rad2DegShort);
    Log("Steer      : %12.4f  %12.4f  %12.4f deg\n", d->Steer[0] * num::Rad2DegShort,
        d->Steer[1] * num::Rad2DegShort, d->Steer[2] * num::Rad2DegShort);
    Log("SteerTrq   : %12.4f Nm\n", d->SteerTrq);
    Log("Engine.rotv: %12.4f rpm\n", d->nEngine * rpmF);
    Log("GearNo     : %12.4f\n", d->GearNo);
    Log("Slip       : %12.4f  %12.4f  %12.4f  %12.4f\n", d->Slip[0], d->Slip[1], d->Slip[2],
        d->Slip[3]);
    Log("Alpha      : %12.4f  %12.4f  %12.4f  %12.4f deg\n", d->Alpha[0] * num::Rad2DegShort,
        d->Alpha[1] * num::Rad2DegShort, d->Alpha[2] * num::Rad2DegShort,
        d->Alpha[3] * num::Rad2DegShort);
    Log("FzC        : %12.4f  %12.4f  %12.4f  %12.4f N\n", d->FzC[0], d->FzC[1], d->FzC[2],
        d->FzC[3]);
    Log("yOffset    : %12.4f\n", d->yOffset);
    Log("Drvlite_long    : %d\n", d->Drvlite_long);
    Log("Drvlite_lat    : %d\n", d->Drvlite_lat);
    Log("MultiStepP : %d %s\n", d->MultiStepP, d->accepted ? "accepted" : "");
    Log("Misc       : %s %s %s %s\n", d->LongDynActive ? "LongDynActive" : "",
        d->WaitFlag == 1 ? "wait" : "", d->passive_long ? "passive_long" : "",
        d->passive_lat ? "passive_lat" : "");
    Log("\n");
}

} // namespace

// ---- life cycle ----

void Driver_Reset(void)
{
    LastEvalT = 0;
    // All of the record as at program start, the traffic targets and the demands of the run
    // before included (they are quantities, stored before the library's first answer), but the
    // parameter source p_Driver_New_PreMan chose for the start to come.
    tInfo *const inf = driver.Inf;
    char *const templateFName = driver.TemplateFName;
    driver = tDriver{};
    driver.Inf = inf;
    driver.TemplateFName = templateFName;
    driver.MultiStepPeriod = 1;
    driver.LatActive = 1;
    driver.LCLinkId = -1;
    driver.SetGearNo = -99; // no gear to set, as every start (and the start-up's dry run) has it
}

void Driver_Init(void)
{
    driver = tDriver{};
    Driver_Reset();
}

int p_Driver_New_PreMan(tInfo *inf)
{
    if (!inf) return -1;
    if (driver.Inf && InfOwned) InfoDelete(driver.Inf);
    InfOwned = false;
    free(driver.TemplateFName);
    driver.TemplateFName = nullptr;
    const char *t = iGetStrOpt(inf, "Vehicle.DriverTemplate.FName", nullptr);
    if (!t) LogWarnF(EC_Init, "QORDriver: key for active template not found, 'Test Run' is chosen.");
    else driver.TemplateFName = strdup(t);
    driver.Inf = inf;
    if (driver.TemplateFName && std::strcmp(driver.TemplateFName, "TestRun") != 0) {
        tInfo *tpl = readTemplate(driver.TemplateFName, inf);
        if (!tpl) return -1;
        driver.Inf = tpl;
        InfOwned = true;
    }
    return 0;
}

int Driver_New(void)
{
    const int nErr0 = Log_nError;
    const auto failed = [nErr0]() {
        if (Log_nError == nErr0) LogErrF(EC_Init, "QORDriver: Initialization failed");
        return -1;
    };
    tInfo *inf = driver.Inf;
    Driver_Reset();

    if (SimCore_AddQuantsSelected("Driver-Debug")) {
        driver.DebugGroups = 63;
    } else {
        const char *groups[] = {"Driver-Long", "Driver-Lat", "Driver-ReCon", "Driver-Input",
                                "Driver-ActSit", "Driver-OBLS"};
        for (int i = 0; i < 6; i++)
            if (SimCore_AddQuantsSelected(groups[i])) driver.DebugGroups |= 1 << i;
    }

    driver.ConsiderFlags = 0;
    if (iGetIntOpt(inf, "Driver.Consider.SpeedLimit", 1)) driver.ConsiderFlags |= Driver_ConsiderSpeedLimit;
    if (iGetIntOpt(inf, "Driver.Consider.TrfLight", 1)) driver.ConsiderFlags |= Driver_ConsiderTrfLight;
    if (iGetIntOpt(inf, "Driver.Consider.StopMarker", 1)) driver.ConsiderFlags |= Driver_ConsiderStopMarker;
    driver.Vision.Trf_Consider = iGetIntOpt(inf, "Driver.Consider.Traffic", 0);
    driver.Vision.Trf_Overtake = iGetIntOpt(inf, "Driver.Traffic.Overtake", 0);
    driver.Vision.SetIndicator = iGetIntOpt(
        inf, "Driver.Traffic.Overtake.SetIndicator",
        iGetIntOpt(SimCore.SimParam, "Driver.Traffic.Overtake.SetIndicator", 1));
    driver.Debug = iGetIntOpt(inf, "Driver.Debug", simCore.LogFlags[SCLog_Driver] ? 1 : 0);
    if (Log_nError != nErr0) return -1; // a value refused by its key: no driver is built on it

    // start demands
    driver.ReCon.DriveMode = 1;
    driver.Gas = DrivMan.Gas;
    driver.Brake = DrivMan.Brake;
    driver.BrakeLever = DrivMan.BrakeLever;
    driver.BrakePark = DrivMan.BrakePark;
    driver.SelectorCtrl = DrivMan.Start.SelectorCtrl;
    driver.GearNo = driver.GearNoTrgt = DrivMan.Start.GearNo;
    driver.Clutch = DrivMan.Start.Clutch;
    driver.Shifting = 0;
    driver.SetGearNo = -99;
    driver.ReCon.Speed = 0;
    driver.ReCon.Accel = driver.ReCon.Decel = 2;
    driver.Steer.Ang = DrivMan.Steer.Ang;
    driver.Steer.AngVel = DrivMan.Steer.AngVel;
    driver.Steer.AngAcc = DrivMan.Steer.AngAcc;
    driver.Steer.Trq = DrivMan.Steer.Trq;

    // results file
    if (driver.KnowlInf) InfoDelete(driver.KnowlInf);
    driver.KnowlInf = InfoNew();
    free(driver.KnowlFName);
    std::string defName = driver.TemplateFName ? std::string(driver.TemplateFName) + ".basic"
                                               : std::string("Knowledge.basic");
    const char *fn = iGetStrOpt(SimCore.TestRunInf ? SimCore.TestRunInf : inf,
                                "Driver.Adapt.ResultFName", defName.c_str());
    driver.KnowlFName = strdup(knowlPath(fn).c_str());

    QORDrv_LogInitExtern(Driver_ErrorHandler);
    if (driver.Debug) QORDrv_LogEverything();
    else QORDrv_LogNothing();

    driver.Drv = QORDrv_New();
    if (DriverLightsTest) return Log_nError == nErr0 ? 0 : -1;
    if (!driver.Drv) return failed();

    if (Env.Road) {
        driver.RoadEval = RoadNewRoadEval(Env.Road, 1, 376, "QORDriver");
        driver.RoadEvalXYZ = RoadNewRoadEval(Env.Road, 0, 0, "QORDriver");
        driver.RoadEvalLC = RoadNewRoadEval(Env.Road, 1, 376, "QORDriver");
        if (!driver.RoadEval || !driver.RoadEvalXYZ || !driver.RoadEvalLC) {
            LogErrF(EC_Init, "%s: failed to get road handle", "QORDriver");
            return failed();
        }
        const int route = DrivMan.Route.ObjId;
        if (RoadEvalSetRouteByObjId(driver.RoadEval, route, 1) < 0 ||
            RoadEvalSetRouteByObjId(driver.RoadEvalXYZ, route, 1) < 0 ||
            RoadEvalSetRouteByObjId(driver.RoadEvalLC, route, 1) < 0) {
            LogErrF(EC_Init, "%s: failed to select route %d", "QORDriver", route);
            return failed();
        }
    }

    // the perception's update period goes into the library's parameters read below
    Driver_ObjByLane_New(inf);

    tQORDrvConfig cfg{};
    long mem = iGetLongOpt(SimCore.SimParam, "Driver.MemSizeLimit", DefaultMemSize);
    if (mem <= 0) {
        LogErrF(EC_Init, "Driver MemSizeLimit (%ld) must be > 0", mem);
        mem = DefaultMemSize;
    }
    cfg.MemSizeLimit = (uint32_t)mem;
    cfg.ParamRead = Driver_Prm_Read_Wrap;
    cfg.KnowlWrite = Driver_Prm_Write_Knowl_Wrap;
    cfg.SDCVWrite = Driver_SDCV_Write;
    cfg.RouteEvalST = Driver_RouteEvalST;
    cfg.RouteGetXYZ = Driver_RouteGetXYZ;
    cfg.RouteEnv = Driver_RouteEnv;
    cfg.RouteLength = Driver_RouteLength;
    cfg.RouteClosed = Driver_RouteClosed;
    cfg.RoadLeftHandTraffic = Driver_RoadLeftHandTraffic;
    cfg.ObjByLaneEval = Driver_ObjByLane_Eval;
    if (QORDrv_Config(driver.Drv, &cfg) != 0) return failed();

    if (QORDrv_ParamRead(driver.Drv, "TestRun") != 0) return failed();
    const int nErrPrm = Log_nError;
    if (QORDrv_RoadGet(driver.Drv) != 0) return failed();

    tQORDrvDr *d = driver.Drv;
    {
        tQORDrvParam knowl{};
        QORDrv_ParamGet(d, &knowl, 0, 1);
        driver.BrakeFMax = knowl.Knowl.Long.BrakePedalFMax;
        driver.BrakeLeverFMax = knowl.Knowl.Long.BrakeLeverFMax;
    }
    startState(d);
    if (AppStartInfo.PrintModel) dumpStartState(d);
    if (QORDrv_Init(d, DrivMan.Start.sRoute) != 0 || Log_nError != nErrPrm) return failed();

    d->accepted = 1;
    driver.InitOK = 1;
    tQORDrvParam prm{};
    QORDrv_ParamGet(d, &prm, 1, 1);
    driver.LatActive = prm.Lat.Active;
    driver.DrivMaxSpeed = prm.Long.DrivMaxSpeed != 0;
    driver.SteerMode = prm.Lat.SteerByTorque == 1 || prm.Lat.SteerByTorque == 2 ? 2 : 1;

    if (SimCore.VhclInf && iEntryHasValue(SimCore.VhclInf, "Driver.GasTransfer")) {
        int rows = 0;
        double *tab = iGetTableOpt2(SimCore.VhclInf, "Driver.GasTransfer", nullptr, 2, &rows);
        if (tab) {
            const int rc = buildGasMaps(tab, rows);
            free(tab);
            if (rc < 0) return failed();
        }
    }
    driver.DetectLaneChange = iGetIntOpt(inf, "Driver.Course.DetectLaneChange", 0);
    if (Log_nError != nErr0) return -1;
    if (driver.DetectLaneChange == 1) {
        QORDrv_DetectLC_Init(d, driver_RoadRouteLaneChange);
        driver.LCLinkId = -1;
    }
    if (driver.Debug || (driver.DebugGroups & 1)) {
        driver.SDVIdx = 0;
        QORDrv_GetSDV(d, 0.0, &driver.SDVIdx, &driver.SDV_v);
    }
    driver.StandStillSteering = 0;
    d->passive_long = d->passive_lat = 1;
    driver_AddDynQuant(d);
    if (SimCore_AddQuantsSelected("Driver")) {
        tDDefault *df = DDefaultCreate("Driver.");
        DDefInt(df, "StandStillSteering", "", &driver.StandStillSteering, DDictPlace_DM);
        DDefDouble(df, "ReCon.SteerAng", "rad", &driver.ReCon.SteerAng, DDictPlace_DM);
        DDefInt(df, "DetectLaneChange", "", &driver.DetectLaneChange, DDictPlace_DM);
        DDefaultDelete(df);
    }
    driver.tStart = SimCore.Time;
    return 0;
}

int Driver_Calc(const tDMLongStep *longStep, double)
{
    tQORDrvDr *d = driver.Drv;
    if (!d) return 0;
    d->MultiStepP = driver.nCycle % std::max(driver.MultiStepPeriod, 1);
    driver.nCycle++;

    // mirrors of the maneuver layer's actuators
    driver.Gas = DrivMan.Gas;
    driver.Brake = DrivMan.Brake;
    driver.BrakePark = DrivMan.BrakePark;
    driver.Clutch = DrivMan.Clutch;
    driver.GearNo = DrivMan.GearNo;
    driver.SelectorCtrl = DrivMan.SelectorCtrl;
    d->GasIn = gasToLib(DrivMan.Gas);
    d->BrakeIn = toForce(DrivMan.Brake, driver.BrakeFMax);
    d->ClutchIn = DrivMan.Clutch;
    d->BrakeParkIn = DrivMan.BrakePark;
    d->GearNoIn = DrivMan.GearNo;
    d->SelectorCtrl = DrivMan.SelectorCtrl;
    d->BrakeLeverIn = toForce(DrivMan.BrakeLever, driver.BrakeLeverFMax);

    d->GearNo = Vehicle.GearNo;
    const int shiftFlag = longStep ? longStep->DrvGear : 0;
    d->ManualShiftReq = shiftFlag;
    d->SetGearNo = driver.SetGearNo;

    reconIn(d);
    d->TrailerAngle = articulationAngle();
    reconRequests(longStep);
    d->ADAS_LD_Coef = driver.ReCon.ADAS_LD_Coef;
    d->ADAS_LD_T = driver.ReCon.ADAS_LD_T;
    if (driver.nCycle == 1) reconIn(d); // the first cycle starts with this cycle's requests

    d->StWhlAngleIn = DrivMan.Steer.Ang;
    d->StWhlTorqueIn = DrivMan.Steer.Trq;
    d->Steer[0] = Vehicle.Steer.Ang;
    d->Steer[1] = Vehicle.Steer.Vel;
    d->Steer[2] = Vehicle.Steer.Acc;
    d->SteerTrq = Vehicle.Steer.Trq;

    if (d->MultiStepP == 0) {
        d->nEngine = Vehicle.Engine.rotv;
        d->EngineAux = Vehicle.iDiff_mean;
        axleInputs(d);
        // The core runs its start cycles without moving the time: such a cycle repeats the
        // step before and goes to the library as not accepted (an accepted step whose time
        // does not exceed the last one stops the driver).
        const double t = SimCore.Time - driver.tStart;
        d->accepted = driver.nCycle == 1 || t > d->t;
        d->t = t;
        if (driver.RefPoint) {
            double p[3], v[3], a[3];
            refPointMotion(p, v, a);
            d->x = p[0], d->y = p[1];
            d->vx = v[0], d->vy = v[1], d->vz = v[2];
            d->ax = a[0], d->ay = a[1];
        } else {
            d->x = Vehicle.PoI.t[0], d->y = Vehicle.PoI.t[1];
            d->vx = Vehicle.PoI.v[0], d->vy = Vehicle.PoI.v[1], d->vz = Vehicle.PoI.v[2];
            d->ax = Vehicle.PoI.a[0], d->ay = Vehicle.PoI.a[1];
        }
        d->yaw = Vehicle.Yaw, d->vyaw = Vehicle.YawRate, d->ayaw = Vehicle.YawAcc;
        d->roll = Vehicle.Roll, d->vroll = Vehicle.RollVel, d->aroll = Vehicle.RollAcc;
        d->yOffset = DrivMan.LaneOffset;
        d->SpeedOffset = DrivMan.SpeedOffset;
        d->StandStillSteering = driver.StandStillSteering;
        if (driver.StandStillSteering == 3) {
            // the wheels' steering angle (rotation about z): front axle, with a second front
            // axle (more than seven wheels) over both
            const auto &W = Vehicle.WheelRec; // FL FR FL2 FR2 ...
            d->SteerAngWhl = Vehicle.Cfg.nWheels > 7
                                 ? 0.25 * (W[0].r[2] + W[1].r[2] + W[2].r[2] + W[3].r[2])
                                 : 0.5 * (W[0].r[2] + W[1].r[2]);
        }
    }

    const double tDrv = SimCore.Time - driver.tStart;
    if (tDrv <= LastEvalT) return 0; // the time stands: the demands of the last evaluation hold
    LastEvalT = tDrv;
    const int rc = QORDrv_Eval(d);

    if (drivMan.DrvLat && driver.LatActive) {
        driver.Steer.Ang = d->StWhlAngle;
        driver.Steer.AngVel = d->StWhlAngleVel;
        driver.Steer.AngAcc = d->StWhlAngleAcc;
        driver.Steer.Trq = d->StWhlTorque;
        driver.Rider.RollAng = d->RiderRoll[0];
        driver.Rider.RollVel = d->RiderRoll[1];
    }
    if (drivMan.DrvLongFull) {
        driver.Gas = gasFromLib(d->Gas);
        driver.BrakeLever = toPosition(d->BrakeLever, driver.BrakeLeverFMax);
        driver.Brake = toPosition(d->Brake, driver.BrakeFMax);
        driver.BrakePark = d->BrakePark;
        if (manualBox() && shiftFlag) driver.Shifting = d->ShiftPhase > 0 ? 1 : d->ShiftPhase;
        driver.SelectorCtrl = d->SelectorOut;
        driver.Clutch = d->Clutch;
        driver.GearNo = (int)d->GearNoOut;
        driver.GearNoTrgt = (int)d->GearNoTrgt;
        driver.ReCon.StopTask = d->StopTask;
        driver.ReCon.Task = d->Task_lod;
        driver.ReCon.Task_lat = d->Task_lat;
        driver.DriveChar.iChange = d->DriveChar.iChange;
        driver.ReCon.AddDrivOrder_active = d->AddDrivOrder;
        driver.Vision.Trf_FOL = d->Trf_FOL;
        driver.Vision.Trf_ONC = d->Trf_ONC;
    }
    if (d->LearnPhase != 0 && d->LearnPhase != driver.AdaptPhase) {
        driver.AdaptPhase = d->LearnPhase;
        char txt[64];
        const char *text = Driver_PhaseText(driver.AdaptPhase, txt, sizeof txt);
        if (DrivMan_SimCore.ZidSend_DrvAdaptPhase) DrivMan_SimCore.ZidSend_DrvAdaptPhase(text);
        if (driver.Debug)
            Log("Driver Phase (%7.3fs, %8.2fm): '%s'\n", SimCore.Time, Vehicle.Distance, text);
    }
    return rc >= 300 ? -1 : 0;
}

int Driver_Delete(void)
{
    driver_AddDynQuant(nullptr); // nothing may point into the object about to go
    Driver_ObjByLane_Delete();
    RoadDeleteRoadEval(driver.RoadEval);
    RoadDeleteRoadEval(driver.RoadEvalXYZ);
    RoadDeleteRoadEval(driver.RoadEvalLC);
    driver.RoadEval = driver.RoadEvalXYZ = driver.RoadEvalLC = nullptr;
    if (driver.Drv) QORDrv_Finish(driver.Drv);
    driver.Drv = nullptr;
    if (driver.nKnowlWrite > 0 && driver.KnowlInf && driver.KnowlFName) writeResults();
    free(driver.KnowlFName);
    driver.KnowlFName = nullptr;
    if (driver.KnowlInf) InfoDelete(driver.KnowlInf);
    driver.KnowlInf = nullptr;
    LMDelete(driver.GasMap);
    LMDelete(driver.GasMapInv);
    freeRefPoint();
    if (driver.Inf && InfOwned) InfoDelete(driver.Inf);
    driver.Inf = nullptr;
    InfOwned = false;
    Driver_Reset();
    return 0;
}

void Driver_Cleanup(void)
{
    Driver_Delete();
    free(driver.TemplateFName);
    driver.TemplateFName = nullptr;
}

int Driver_Init_Finalize(void)
{
    tInfo *inf = InfoNew();
    driver.Inf = inf;
    DriverLightsTest = 1;
    Driver_New();
    driver.Inf = nullptr;
    Driver_Delete();
    InfoDelete(inf);
    DriverLightsTest = 0;
    return 0;
}

// ---- switching ----

void Driver_SetPassiveLonFlag(void) { if (driver.Drv) driver.Drv->passive_long = 1; }
void Driver_ClearPassiveLonFlag(void) { if (driver.Drv) driver.Drv->passive_long = 0; }
int Driver_GetPassiveLonFlag(void) { return driver.Drv ? driver.Drv->passive_long : 0; }
void Driver_SetPassiveLatFlag(void) { if (driver.Drv) driver.Drv->passive_lat = 1; }
void Driver_ClearPassiveLatFlag(void) { if (driver.Drv) driver.Drv->passive_lat = 0; }
int Driver_GetPassiveLatFlag(void) { return driver.Drv ? driver.Drv->passive_lat : 0; }

void Driver_DMan_SetInactive(void)
{
    Driver_SetPassiveLonFlag();
    Driver_SetPassiveLatFlag();
}

void Driver_Long_CalcStart(int shiftFlag)
{
    Driver_ClearPassiveLonFlag();
    if (driver.Drv && driver.Drv->Drvlite_long) {
        driver.Drv->Drvlite_long = 0;
        const tQORDrvTask back{};
        QORDrv_IniTaskLod(driver.Drv, &back);
    }
    if (manualBox() && !shiftFlag) driver.GearNoTrgt = driver.Shifting = 0;
}

int Driver_Lat_CalcStart(void)
{
    Driver_ClearPassiveLatFlag();
    if (!driver.Drv || !driver.Drv->Drvlite_lat) return 0;
    driver.Drv->Drvlite_lat = 0;
    const tQORDrvTask back{};
    return QORDrv_IniTaskLad(driver.Drv, &back);
}

namespace {

// The road handles of the driver on the route; false when one cannot be bound.
bool bindRoute(int routeObjId)
{
    bool ok = true;
    for (tRoadEval *h : {driver.RoadEval, driver.RoadEvalXYZ, driver.RoadEvalLC}) {
        RoadResetRoadEval(h, Env.Road);
        if (routeObjId >= 0 && RoadEvalSetRouteByObjId(h, routeObjId, 1) < 0) ok = false;
    }
    return ok;
}

} // namespace

int p_Driver_CourseChange_Init(int routeObjId, const double startPos[2], double tSync)
{
    if (!driver.Drv || !driver.RoadEval || !driver.RoadEvalXYZ) return 1;
    const int oldRoute = RoadEvalGetRouteObjId(driver.RoadEval);
    if (!bindRoute(routeObjId)) {
        LogErrF(EC_Sim, "%s: failed to select route %d", "QORDriver Road Eval", routeObjId);
        bindRoute(oldRoute);
        return -1;
    }
    // the library reads the new route through the callbacks on these handles while it plans
    const int rc = QORDrv_GenerateCourse(driver.Drv, nullptr, startPos, tSync);
    // a course that is not planned leaves the driver on its route: the callbacks must go on
    // answering for the course it drives
    if (rc != 0) bindRoute(oldRoute);
    return rc;
}

int p_Driver_CourseChange_Execute(const double pos[2], int flag)
{
    if (!driver.Drv) return -1;
    return QORDrv_ChangeCourse(driver.Drv, pos, flag);
}

namespace {

// The velocity function of a speed step: the maneuver layer's current target speed and
// acceleration, which the step itself keeps up to date every cycle.
int stepVelocity(void *, tQORDrvVelFcnRec *r)
{
    r->v = drivMan.vTrgt;
    r->a = drivMan.axTrgt;
    return 0;
}

// The velocity function of a FollowTraj step: the trajectory's target at the preview time.
int followTrajVelocity(void *traj, tQORDrvVelFcnRec *r)
{
    tManFolTrjLong lng{};
    lng.Preview = r->tPre;
    const int rc = Man_FollowTraj_CalcLongDyn(static_cast<tManFollowTraj *>(traj), &lng);
    r->v = lng.TrgVel;
    r->a = lng.TrgAcc;
    return rc;
}

// The course function of a FollowTraj step. The driver asks by its own coordinate, counted
// from where it took the trajectory up (the task's offset); the trajectory wants that and the
// distance ahead of the vehicle, whose coordinate the step keeps.
int followTrajCourse(void *step, tQORDrvCourseFcnRec *r)
{
    auto *s = static_cast<tDMLatStep *>(step);
    tManFolTrjCourse c{};
    c.f[0] = r->s_pre;
    c.f[1] = r->s_pre - s->FollowTraj.sVeh;
    const int rc = Man_FollowTraj_CalcTrgCoursePos(s->FollowTraj.Traj, &c);
    r->x = c.f[2], r->y = c.f[3], r->res0 = c.f[4];
    r->dx = c.f[5], r->dy = c.f[6], r->res1 = c.f[7];
    r->curv = c.f[8];
    return rc;
}

} // namespace

int Driver_LiteLong_CalcStart(const tDMLongStep *s, double)
{
    tQORDrvDr *d = driver.Drv;
    if (!d || !s) return -1;
    d->passive_long = 0;
    d->Drvlite_long = 1;
    tQORDrvTask t{};
    t.Mode = -1;
    void *step = const_cast<tDMLongStep *>(s);
    switch (s->Kind) {
    case DMLong_VelExtInput:
    case DMLong_Default:
        t.Mode = 3, t.VelObj = step, t.VelFcn = stepVelocity, t.Offset = s->StartDist;
        break;
    case DMLong_Tracking:
        // the tracking law itself, over the driver model's look-ahead
        t.Mode = 3, t.VelObj = step, t.VelFcn = dm_Long_Tracking_VelCalc;
        break;
    case DMLong_VelTransition:
        t.Offset = s->StartDist;
        if (s->VelTrans.RateMode && s->VelTrans.Cont == nullptr) {
            // a ramp of the target acceleration from the present one to the step's rate
            t.Mode = 1;
            t.StartTime = t.EndTime = d->t;
            t.StartValue = drivMan.axTrgt;
            // the rate as the step signed it from its start speed (the vehicle's speed is not
            // there yet in the first cycle, and a rise read from it drove away from the target)
            t.EndValue = s->VelTrans.Rate;
        } else {
            t.Mode = s->TimeLimit < DM_NoLimit ? 3 : 2;
            t.VelObj = step, t.VelFcn = stepVelocity;
        }
        break;
    case DMLong_FollowTraj:
        t.Mode = 3, t.VelObj = s->FollowTraj.Traj, t.VelFcn = followTrajVelocity;
        break;
    default:
        break;
    }
    if (manualBox() && !s->DrvGear) driver.GearNoTrgt = driver.Shifting = 0;
    return QORDrv_IniTaskLod(d, &t) >= 300 ? -1 : 0;
}

int Driver_LiteLat_CalcStart(const tDMLatStep *s, double)
{
    tQORDrvDr *d = driver.Drv;
    if (!d || !s) return -1;
    d->passive_lat = 0;
    tQORDrvTask t{};
    t.Mode = -1;
    switch (s->Kind) {
    case DMLat_Default:
    case DMLat_LaneChange:
    case DMLat_LaneOffset:
        t.Mode = 0;
        d->yOffset = drivMan.LatOffTrgt;
        break;
    case DMLat_Tracking:
        t.Mode = 0;
        d->yOffset = s->Tracking.OffsetPub;
        break;
    case DMLat_FollowTrajTime:
    case DMLat_FollowTraj:
        t.Mode = 2;
        t.CourseObj = const_cast<tDMLatStep *>(s);
        t.CourseFcn = followTrajCourse;
        t.Offset = d->sSDC; // the driver's coordinate of the vehicle now
        driver.ReCon.DriveMode = Man_FollowTraj_IsInReverse(s->FollowTraj.Traj) ? 3 : 0;
        d->DriveMode = (int)driver.ReCon.DriveMode;
        break;
    default:
        break;
    }
    if (QORDrv_IniTaskLad(d, &t) >= 300) return -1;
    d->Drvlite_lat = 1;
    return 0;
}

void Driver_Out_SetIdle(void)
{
    driver.Gas = driver.Brake = driver.BrakeLever = driver.BrakePark = 0;
    driver.Clutch = 1;
}

// ---- reference point ----

int Driver_RefPoint_New(const double *point)
{
    freeRefPoint();
    driver.RefPoint = Driver_BdySensors.New ? Driver_BdySensors.New() : nullptr;
    if (!driver.RefPoint) {
        LogErrF(EC_Init, "QORDriver: failed to allocate memory for reference point.");
        return -1;
    }
    return point ? Driver_RefPoint_Init(point) : 0;
}

int Driver_RefPoint_Init(const double *point)
{
    if (!driver.RefPoint || !point) return -1;
    char frame[64];
    Gen_No2Str(frame, sizeof frame, ObjIdType_Vehicle, 0, MountFrame_Fr1A);
    const double zero[3] = {0, 0, 0};
    const tDriverBdySensors &b = Driver_BdySensors;
    if (!b.Init || b.Init(driver.RefPoint, point, zero, "QORDriver", frame) != 0) {
        LogErrF(EC_Init, "QORDriver: the reference point cannot be mounted on the body frame '%s'", frame);
        return -1;
    }
    // in Fr0 and in its own axes, the latter's acceleration without gravity
    if (b.SelectSignals) b.SelectSignals(driver.RefPoint, 259);
    return 0;
}

int Driver_RefPoint_Change(const double *point)
{
    if (Driver_RefPoint_Init(point) != 0) return -1;
    if (Driver_BdySensors.CalcSpX) Driver_BdySensors.CalcSpX(driver.RefPoint);
    return 0;
}

// ---- queries ----

tQORDrvDr *Driver_GetHandle(void) { return driver.Drv; }
int Driver_GetAdaptPhase(void) { return driver.AdaptPhase; }

void Driver_GetVersions(int *ifVersion, int *paramVersion)
{
    if (ifVersion) *ifVersion = LearnPhaseId;
    if (paramVersion) *paramVersion = Driver_Prm_GetVersion();
}

const char *Driver_PhaseText(int phase, char *buf, int size)
{
    for (const tPhaseText &p : PhaseTexts)
        if (p.Phase == phase) return p.Text;
    snprintf(buf, (size_t)size, "%ld (unknown)", (long)phase);
    return buf;
}
