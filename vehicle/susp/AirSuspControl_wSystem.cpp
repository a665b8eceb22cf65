// Air suspension: the spring kind "AirSpring" (class 27: each wheel's spring force and pressure
// from a pneumatic system of its own, fed with the spring's length and rate and two valve
// commands) and the suspension-control kind "AirSuspControl_wSystem" (class 36: a pneumatic
// system with the valve EPS and the levelling valves ELV, the air springs' valve commands, level
// control by height or reference pressure, lifting and lowering of axles). New at test-run
// start; Calc in the cycle thread, nothing allocated there.
#include "vehicle/susp/Susp_Control.h"

#include "core/dict/DataDict.h"
#include "core/num/ObjectId.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/pneu/Pneu.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/records/TireNo.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/Susp_Internal.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

// Ambient air of the pneumatic systems: pressure [Pa] and temperature [K]. The standard
// atmosphere until the vehicle writes the environment's.
double Susp_AirAmbient[2] = {101325.0, 293.15};
// Both tables are indexed by trailer number and start out as null, and airCtrlNew refuses a
// trailer whose entry is still null. The controller keeps pointers into the arrays found here, so
// they must stay in place as long as the controller exists.
double **TrSusp_Ext_List[Susp_nTrailerMax];
const double *SuspControl_TrailerAy[Susp_nTrailerMax];

namespace {

// Routes the pneumatic library's logging and dictionary calls to this program's functions. Both
// creation functions call it before their first library call; keyErr in airCtrlNew also reports
// through one of these pointers. Repeating it does no harm, as the same values are assigned each
// time.
void setHooks()
{
    Pneu_LogInfo = Log;
    Pneu_LogWarn = LogWarnF;
    Pneu_LogErr = LogErrF;
    Pneu_DDefDouble4 = DDefDouble4;
    Pneu_DDefLong = DDefLong;
    Pneu_DDefInt = DDefInt;
    Pneu_DDefStates = DDefStates;
}

// PneuIF is shared by all pneumatic systems, so the ambient values are copied again before each
// read or calculation. That way a change written to Susp_AirAmbient reaches the systems in the
// next cycle.
void setAmbient()
{
    PneuIF.pAmb = Susp_AirAmbient[0];
    PneuIF.TAmb = Susp_AirAmbient[1];
}

// Only the difference between two calls matters. The creation functions store the sum first and
// compare it at the end, so an error that was merely logged also makes the creation fail.
int errSum()
{
    return GetInfoErrorCount() + Log_nError;
}

// ---- "AirSpring" ----

struct tAirSpring {
    // The pneumatic system holds pointers to most of these fields, wired in airSpringNew. The
    // instance must therefore not be moved or copied, and has to outlive its system's last
    // calculation.
    int WheelPos;
    tPneuSystem *System;
    int StartPhase;       // 1 while the simulation state is at most StartSim
    double length, vel;   // spring length [m] and rate [m/s]
    double Force;         // [N], positive when it pushes
    double Pressure;      // bellows pressure [Pa]
    double CtrlValveCmd, ReleaseValveCmd; // 0 closed .. 1 open
    double CtrlValvePos, ReleaseValvePos;
};

void *airSpringNew(tInfo *inf, void *cfgv, const char *)
{
    const auto *cfg = static_cast<const tSusp_SpringCfgIF *>(cfgv);
    const int err0 = errSum();
    setHooks();
    const int pos = Susp_No2WheelPos(cfg->SuspModID);
    if (pos < 0) return nullptr;
    // A trailer's spring is named after its trailer ("Tr.AirSpring.FL", "Tr2.AirSpring.FL").
    std::string name;
    if (Susp_No2Class(cfg->SuspModID) == VhclClass_Trailer) {
        const int no = Susp_No2VhclNo(cfg->SuspModID);
        // Trailer numbers count from 0, so 0 and 1 pass and the third trailer is refused.
        if (no > 1) {
            LogErrF(EC_Init, "AirSpring not supported for more than 2 trailers.");
            return nullptr;
        }
        char pre[16];
        Gen_No2Prefix(pre, sizeof pre, ObjIdType_Trailer, no, 1);
        name = std::string(pre) + ".";
    } else if (pos > 7) {
        LogErrF(EC_Init, "AirSpring not supported for more than 8 wheels.");
        return nullptr;
    }
    name += std::string("AirSpring.") + SuspMod_StrId_uc(pos);
    // The braces zero all fields, so the valve commands start shut and the force starts at 0.
    auto *a = new (std::nothrow) tAirSpring{};
    if (a == nullptr) return nullptr;
    a->WheelPos = pos;
    a->System = Pneu_System_New(name.c_str());
    if (a->System == nullptr) {
        delete a;
        return nullptr;
    }
    tPneuSysIF &f = a->System->IF;
    // The signal arrays are laid out in blocks of ten by wheel position: for position 2 the length
    // is In[2] and the rate In[12], the force Out[2] and the pressure Out[12].
    f.In[pos] = &a->length;
    f.In[10 + pos] = &a->vel;
    f.IntIn[pos] = &a->StartPhase;
    f.Out[pos] = &a->Force;
    f.Out[10 + pos] = &a->Pressure;
    // The global suspension number identifies this wheel across vehicles. The controller uses the
    // same numbering, counted up from SuspNo0, to find a spring's volume.
    f.AirSpring[pos] = {Susp_SuspNoGlobal(cfg->SuspModID), &a->CtrlValveCmd, &a->ReleaseValveCmd,
                        &a->CtrlValvePos, &a->ReleaseValvePos};
    a->StartPhase = 1;
    setAmbient();
    // A zero return is not enough: an error counted since err0 also discards the spring. The
    // system goes first, because its pointer is stored in the instance.
    if (Pneu_System_Read(a->System, inf, SimCore.DeltaT) != 0 || errSum() != err0) {
        Pneu_System_Delete(a->System);
        delete a;
        return nullptr;
    }
    return a;
}

// One cycle of a spring: copy the inputs into the wired fields, step the system, then copy force
// and pressure out. The system sees its inputs only through those fields, so they must be set
// before Pneu_System_Calc. A -1 from here means the system failed.
int airSpringCalc(void *h, tSusp_FrcElIF *fif, double dt)
{
    auto *a = static_cast<tAirSpring *>(h);
    a->StartPhase = SimCore.State <= SCState_StartSim ? 1 : 0;
    if (SimCore.State == SCState_Idle) return 0;
    setAmbient();
    a->length = fif->length;
    a->vel = fif->vel;
    // Without a controller input array both commands are 0, which keeps the valves closed. Slot 0
    // is the control valve and slot 1 the release valve, in the order airCtrlCalc writes them.
    a->CtrlValveCmd = fif->CtrlInOpt != nullptr ? fif->CtrlInOpt[0] : 0.0;
    a->ReleaseValveCmd = fif->CtrlInOpt != nullptr ? fif->CtrlInOpt[1] : 0.0;
    // Unset commands (no controller) hold the valves shut.
    if (a->CtrlValveCmd == Susp_CtrlUnset) a->CtrlValveCmd = 0.0;
    if (a->ReleaseValveCmd == Susp_CtrlUnset) a->ReleaseValveCmd = 0.0;
    // Lets the pneumatics settle before the simulation starts: 2000 extra steps plus the regular
    // one below, with length, rate and commands held constant. At a dt of 0.001 s this covers
    // 2.001 s. The controller runs the same 2001 steps in this state.
    if (SimCore.State == SCState_StartLastCycle)
        for (int i = 0; i < 2000; i++)
            if (Pneu_System_Calc(a->System, dt) != 0) return -1;
    if (Pneu_System_Calc(a->System, dt) != 0) return -1;
    fif->Force = a->Force;
    // The pressure is handed out for a controller; airCtrlCalc takes its reference pressures from
    // such values.
    if (fif->CtrlOutOpt != nullptr) fif->CtrlOutOpt[0] = a->Pressure;
    return 0;
}

void airSpringDeclQuants(void *h)
{
    auto *a = static_cast<tAirSpring *>(h);
    if (a != nullptr) Pneu_System_DeclQuants(a->System);
}

void airSpringDelete(void *h)
{
    auto *a = static_cast<tAirSpring *>(h);
    if (a == nullptr) return;
    Pneu_System_Delete(a->System);
    delete a;
}

// ---- "AirSuspControl_wSystem" ----

enum { Axle_FA = 0, Axle_RA, Axle_MA, Axle_R2A, Axle_F2A };
// Index of each axle's first wheel, by axle code; the second wheel is the next index. MA and R2A
// both start at wheel 4, which is why they share one lift group.
constexpr int AxleWheel[5] = {0, 2, 4, 4, 6};
constexpr const char *AxleName[5] = {"FA", "RA", "MA", "R2A", "F2A"};
constexpr int nGroup = 4; // FA; RA; MA/R2A; F2A

// State of one controller. The valve targets, tz_trg and CtrlMode are exposed through the data
// dictionary by declare, and the EPS and ELV targets are also wired into the pneumatic system by
// address, so the record must stay where it was allocated.
struct tAirCtrl {
    int VhclType, nWheels, SuspNo0;
    // Points into the suspension records and is read anew in every simulation cycle, so the
    // records must outlive the controller.
    const double *WheelHeight[8];
    const double *Ay;
    tPneuSystem *System;
    double EPS_zControl_trg, EPS_zRelease_trg;
    double ELV_R_zControl_trg, ELV_R_zRelease_trg;
    double ELV_F_zControl_trg, ELV_F_zRelease_trg;
    double AirSpring_zControl_trg[10], AirSpring_zRelease_trg[10];
    // CtrlMode: 0 levels by reference pressure, 1 by height, 2 shuts the ELV and air spring
    // valves, 3 leaves their commands as they are, 10 to 19 lift axles and 20 to 29 lower them.
    // The modes are acted on only while AutoCtrl is nonzero.
    int CtrlMode, ELVSafetyClose, ELVActive_R, ELVActive_F, AutoCtrl;
    int LiftActive[nGroup];
    // Displacement added per cycle and time elapsed in the running ramp, one entry per lift group.
    double LiftStep[nGroup], LiftTime[nGroup];
    double *TzExt[12]; // the wheels' external displacement tz
    // Per wheel, but levelling works on axle means and reads tz_trg only at an axle's first wheel.
    double tz_trg[8], pRef[8], tz[8], p[8];
    int EPSMode; // 0 Closed, 1 Open, 2 RefPres
    std::string RefSys, RefComp;
    int RefPort;
    double PressureLimit2OpenEPS;
    int CtrlAxle, CtrlAxleWheel;
    double tz_CtrlHeight, Lift[5]; // lift targets of FA, RA, MA, R2A, F2A
    char Name[48];
};

// The lift groups and lift axle of each mode 10 .. 29 (-1 none).
struct tModeAxles {
    int a1, a2; // axle codes, -1 none
};
// Lifting and lowering share one table, since only the last digit picks the axles. Mode 17 gives
// index 7, RA and MA, to be lifted; mode 27 gives the same index and lowers them. Other modes give
// no axle.
tModeAxles modeAxles(int mode)
{
    static const tModeAxles T[10] = {{Axle_FA, -1},      {Axle_RA, -1},       {Axle_MA, -1},
                                     {Axle_R2A, -1},     {Axle_F2A, -1},      {Axle_FA, Axle_RA},
                                     {Axle_FA, Axle_MA}, {Axle_RA, Axle_MA},  {Axle_F2A, Axle_RA},
                                     {Axle_F2A, Axle_R2A}};
    return mode >= 10 && mode <= 29 ? T[(mode - 10) % 10] : tModeAxles{-1, -1};
}
int groupOf(int axle)
{
    // MA and R2A fall through to group 2.
    return axle == Axle_FA ? 0 : axle == Axle_RA ? 1 : axle == Axle_F2A ? 3 : 2;
}

bool in(int m, std::initializer_list<int> l)
{
    for (int x : l)
        if (x == m) return true;
    return false;
}

// 0, or -1 with the message for a mode the vehicle or the control axle cannot take.
int CtrlMode_CheckValid(int vhclType, int nWheels, int ctrlAxle, int mode)
{
    // Row by control axle code: the modes that would move that axle. It restates the table in
    // modeAxles, so a change to one must be carried over to the other. For example RA appears in
    // table entries 1, 5, 7 and 8, hence 11, 15, 17, 18 and the same plus ten.
    static const std::initializer_list<int> Ctrl[5] = {{10, 15, 16, 20, 25, 26},
                                                       {11, 15, 17, 18, 21, 25, 27, 28},
                                                       {12, 16, 17, 22, 26, 27},
                                                       {13, 19, 23, 29},
                                                       {14, 18, 19, 24, 28, 29}};
    // The control axle is the height reference for levelling and has to stay on the ground.
    // ctrlAxle must be 0 to 4 here, which airCtrlNew ensures.
    if (in(mode, Ctrl[ctrlAxle])) {
        Log("Invalid control mode %d! Control Axle (%s) can't be lifted or lowered\n", mode,
            AxleName[ctrlAxle]);
        return -1;
    }
    // Modes 0 to 3 move no axle and so suit any number of wheels.
    const bool basic = mode >= 0 && mode <= 3;
    if (vhclType == 3) {
        if (nWheels == 4 && !basic) {
            Log("Invalid control mode %d! Axles can't be lifted or lowered for a 2-Axle Truck\n", mode);
            return -1;
        }
        if (nWheels == 6 && !basic && !in(mode, {11, 13, 21, 23})) {
            Log("Invalid control mode %d! Only one of the Rear Axles can be lifted or lowered for a "
                "3-Axle Truck \n",
                mode);
            return -1;
        }
        // 19 and 29 are the one allowed pair: they move F2A and R2A together.
        if (nWheels == 8 && !basic && !in(mode, {11, 13, 14, 19, 21, 23, 24, 29})) {
            Log("Invalid control mode %d! Only one of the Rear Axles and the second Front Axle can "
                "be lifted or lowered for a 4-Axle Truck\n",
                mode);
            return -1;
        }
    } else {
        if (nWheels == 2 && !basic) {
            Log("Invalid control mode %d! The Axle can't be lifted or lowered for a single-Axle "
                "Trailer\n",
                mode);
            return -1;
        }
        if (nWheels == 4 && !basic && !in(mode, {10, 11, 20, 21})) {
            Log("Invalid control mode %d! Only the Front or Rear Axle can be lifted or lowered for "
                "a 2-Axle Trailer\n",
                mode);
            return -1;
        }
        if (nWheels == 6 && in(mode, {13, 14, 18, 19, 23, 24, 28, 29})) {
            Log("Invalid control mode %d! Only the Front, Mid and Rear Axle (and pairs of them) can "
                "be lifted or lowered for a 3-Axle Trailer\n",
                mode);
            return -1;
        }
    }
    return 0;
}

// Publishes the controller's quantities under its name. With park set, the same names are declared
// again on static storage, so that the dictionary does not keep addresses inside a record about to
// be deleted. Both calls must produce the same names, which depend on VhclType, nWheels and
// CtrlAxleWheel; these must not change after creation.
void declare(tAirCtrl *a, bool park)
{
    // Static, so it outlives every controller, and shared by all of them. At most 32 doubles are
    // declared per controller (a truck with 8 wheels: 24 for the wheels and 8 more), so the index
    // does not wrap within one call.
    static double parked[64];
    static int parkedInt;
    int k = 0;
    auto d = [&](const std::string &n, double *v, tDDictPlace place) {
        DDefDouble4(nullptr, (std::string(a->Name) + "." + n).c_str(), "", park ? &parked[k++ % 64] : v,
                    place);
    };
    for (int i = 0; i < a->nWheels; i++) {
        const std::string w = Vehicle_TireNo_StrC(a->VhclType == 4 ? 4 : 1, i);
        d(w + ".tz", &a->tz[i], DDictPlace_None);
        d(w + ".AirSpring_zControl_trg", &a->AirSpring_zControl_trg[i], DDictPlace_IO_In);
        d(w + ".AirSpring_zRelease_trg", &a->AirSpring_zRelease_trg[i], DDictPlace_IO_In);
    }
    d("EPS_zControl_trg", &a->EPS_zControl_trg, DDictPlace_IO_In);
    d("EPS_zRelease_trg", &a->EPS_zRelease_trg, DDictPlace_IO_In);
    if (a->VhclType == 3) {
        d("ELV_R_zControl_trg", &a->ELV_R_zControl_trg, DDictPlace_IO_In);
        d("ELV_R_zRelease_trg", &a->ELV_R_zRelease_trg, DDictPlace_IO_In);
        d("ELV_F_zControl_trg", &a->ELV_F_zControl_trg, DDictPlace_IO_In);
        d("ELV_F_zRelease_trg", &a->ELV_F_zRelease_trg, DDictPlace_IO_In);
        d("FrontCtrlAxle.tz_trg", &a->tz_trg[0], DDictPlace_IO_In);
    } else {
        d("ELV_zControl_trg", &a->ELV_R_zControl_trg, DDictPlace_IO_In);
        d("ELV_zRelease_trg", &a->ELV_R_zRelease_trg, DDictPlace_IO_In);
    }
    // The entry follows the chosen axle: with RA it is tz_trg[2], with MA or R2A tz_trg[4].
    d("CtrlAxle.tz_trg", &a->tz_trg[a->CtrlAxleWheel], DDictPlace_IO_In);
    DDefInt(nullptr, (std::string(a->Name) + ".CtrlMode").c_str(), "", park ? &parkedInt : &a->CtrlMode,
            DDictPlace_IO_In);
}

// Builds a controller in a fixed order: vehicle-dependent pointers, control keys, checks of the
// control axle, then the pneumatic system. Each failure leaves through the fail lambda and yields
// null.
void *airCtrlNew(tInfo *inf, tSuspControl_CfgIF *cfg, const char *)
{
    const int err0 = errSum();
    setHooks();
    auto *a = new (std::nothrow) tAirCtrl{};
    if (a == nullptr) return nullptr;
    // Usable at every stage, because the record is zeroed on allocation and System stays null
    // until the system has been created.
    auto fail = [&] {
        if (a->System != nullptr) Pneu_System_Delete(a->System);
        delete a;
        return nullptr;
    };
    // The per-wheel arrays hold 8 entries, so further wheels are ignored.
    a->nWheels = std::min(cfg->nWheels, 8);
    a->SuspNo0 = Susp_SuspNoGlobal(Susp_SuspId(cfg->VehicleClassId, cfg->VhclNo, 0));
    if (cfg->VehicleClassId == VhclClass_Trailer) {
        // A trailer's controller and its system are named after it ("TrAirSuspCtrl_wSystem");
        // it reads the wheels' heights and the body's lateral acceleration of that trailer and
        // lifts through its external displacements.
        const int no = cfg->VhclNo;
        double **ext = no >= 0 && no < Susp_nTrailerMax ? TrSusp_Ext_List[no] : nullptr;
        if (no > 1 || ext == nullptr || SuspControl_TrailerAy[no] == nullptr) {
            LogErrF(EC_Init, "Too many Trailers for AirSuspControl!");
            return fail();
        }
        char pre[16];
        Gen_No2Prefix(pre, sizeof pre, ObjIdType_Trailer, no, 1);
        snprintf(a->Name, sizeof a->Name, "%sAirSuspCtrl_wSystem", pre);
        a->VhclType = 4;
        for (int i = 0; i < a->nWheels; i++) {
            tSuspMod *m = nullptr;
            AssignSuspMod(&m, Susp_SuspId(VhclClass_Trailer, no, i));
            if (m == nullptr) return fail();
            a->WheelHeight[i] = &m->dCoM_1[2];
        }
        a->Ay = SuspControl_TrailerAy[no];
        // The pointers are set for all 12 slots regardless of nWheels; liftLower touches only
        // axles whose two wheels lie below nWheels.
        for (int i = 0; i < 12; i++)
            a->TzExt[i] = ext[i] != nullptr ? &ext[i][SuspKin_tz] : nullptr;
    } else {
        snprintf(a->Name, sizeof a->Name, "%s", "AirSuspCtrl_wSystem");
        a->VhclType = 3;
        for (int i = 0; i < a->nWheels; i++) a->WheelHeight[i] = &car.SuspMod[i].dCoM_1[2];
        a->Ay = &car.Frames.ConBdy1.a_1[1];
        for (int i = 0; i < 12; i++) a->TzExt[i] = &car.SuspMod[i].Kin_ext[SuspKin_tz];
    }
    const bool truck = a->VhclType == 3;
    auto keyErr = [&](const char *key, const char *value, const char *tail) {
        Pneu_LogErr(1, "%s -'%s': Invalid key value %s%s", a->Name, key, value, tail);
    };
    const char *eps = iGetStr(inf, "Ctrl.EPS.Mode");
    if (eps == nullptr) return fail();
    if (strcmp(eps, "Open") == 0) {
        a->EPSMode = 1;
    } else if (strcmp(eps, "Closed") == 0) {
        a->EPSMode = 0;
    } else if (strcmp(eps, "RefPres") == 0) {
        a->EPSMode = 2;
        const char *s = iGetStr(inf, "Ctrl.EPS.RefPres.System");
        const char *c = iGetStr(inf, "Ctrl.EPS.RefPres.Comp");
        a->RefSys = s != nullptr ? s : "";
        a->RefComp = c != nullptr ? c : "";
        a->RefPort = iGetInt(inf, "Ctrl.EPS.RefPres.PortNum");
    } else {
        keyErr("Ctrl.EPS.Mode", eps, "");
        return fail();
    }
    a->tz_CtrlHeight = iGetDblOpt(inf, "Ctrl.tz_CtrlHeight", 0.0);
    // The target is the negated height: a Ctrl.tz_CtrlHeight of 0.05 gives -0.05. A truck levels
    // its front axle as well as the control axle, so wheel 0 gets a target too.
    if (truck) a->tz_trg[0] = -a->tz_CtrlHeight;
    const char *ax = iGetStr(inf, "Ctrl.CtrlAxle");
    if (ax == nullptr) return fail();
    a->CtrlAxle = -1;
    for (int i = 0; i < 5; i++)
        if (strcmp(ax, AxleName[i]) == 0) a->CtrlAxle = i;
    if (a->CtrlAxle < 0) {
        keyErr("Ctrl.CtrlAxle", ax, "");
        return fail();
    }
    a->CtrlAxleWheel = AxleWheel[a->CtrlAxle];
    a->tz_trg[a->CtrlAxleWheel] = -a->tz_CtrlHeight;
    // A truck's control axle is RA or R2A, a trailer's FA, RA or MA; a single axle levels itself.
    if (a->nWheels == 2) {
        a->CtrlAxle = Axle_FA;
        a->CtrlAxleWheel = 0;
        a->tz_trg[0] = -a->tz_CtrlHeight;
        if (truck) {
            keyErr("Ctrl.CtrlAxle", ax,
                   " for Truck.Control Axle for Truck needs to be a Rear Axle");
            return fail();
        }
    }
    const int ca = a->CtrlAxle;
    if (a->nWheels == 4 && (ca == Axle_MA || ca == Axle_R2A || ca == Axle_F2A)) {
        keyErr("Ctrl.CtrlAxle", ax, " for 2-axle vehicle");
        return fail();
    }
    if (!truck && (ca == Axle_R2A || ca == Axle_F2A)) {
        keyErr("Ctrl.CtrlAxle", ax, " for Trailer");
        return fail();
    }
    if (truck && (ca == Axle_FA || ca == Axle_F2A)) {
        keyErr("Ctrl.CtrlAxle", ax, " for Truck.Control Axle for Truck needs to be a Rear Axle");
        return fail();
    }
    if (truck && ca == Axle_MA) {
        keyErr("Ctrl.CtrlAxle", ax, " for Truck");
        return fail();
    }
    a->AutoCtrl = iGetIntOpt(inf, "Ctrl.AutoCtrl", 0);
    a->PressureLimit2OpenEPS = iGetDblOpt(inf, "Ctrl.PressureLimit2OpenEPS", 1000000.0);
    a->ELVSafetyClose = iGetIntOpt(inf, "Ctrl.ELVSafetyClose", 0);
    // Ctrl.Lift is the common default for the five axle keys. With Ctrl.Lift = 0.5 and only
    // Ctrl.Lift_RA = 0.3 given, RA lifts to 0.3 and the others to 0.5.
    const double lift = iGetDblOpt(inf, "Ctrl.Lift", 0.8);
    for (int i = 0; i < 5; i++)
        a->Lift[i] = iGetDblOpt(inf, (std::string("Ctrl.Lift_") + AxleName[i]).c_str(), lift);
    a->CtrlMode = 1;
    a->System = Pneu_System_New(a->Name);
    if (a->System == nullptr) return fail();
    tPneuSysIF &f = a->System->IF;
    // Valve slot 1 is the EPS, 2 the rear and 3 the front levelling valve. The system reads the
    // targets through these addresses at each step. For a trailer slot 3 is wired too, but its
    // targets stay 0.
    f.EValve[1].zControl_trg = &a->EPS_zControl_trg;
    f.EValve[1].zRelease_trg = &a->EPS_zRelease_trg;
    f.EValve[2].zControl_trg = &a->ELV_R_zControl_trg;
    f.EValve[2].zRelease_trg = &a->ELV_R_zRelease_trg;
    f.EValve[3].zControl_trg = &a->ELV_F_zControl_trg;
    f.EValve[3].zRelease_trg = &a->ELV_F_zRelease_trg;
    for (int i = 0; i < a->nWheels && i < Pneu_nWheelPos; i++) f.SpringValveSuspNo[i] = a->SuspNo0 + i;
    setAmbient();
    // The comparison with err0 also covers errors logged while the control keys above were read.
    if (Pneu_System_Read(a->System, inf, SimCore.DeltaT) != 0 || errSum() != err0) return fail();
    return a;
}

// The levelling valves' commands (ctrlELV).
void ctrlELV(tAirCtrl *a, const tSuspControl_IF *IF, int mode)
{
    // Works out one error per levelled axle, decides whether its valve holds, and turns the sign
    // into an on/off pair. The rear valve follows the control axle; the front valve exists for
    // trucks only and follows wheels 0 and 1.
    const int k = a->CtrlAxleWheel;
    auto err = [&](int w, bool &hold, int active) {
        double e;
        if (mode == 0) {
            // Axle mean pressure against the mean reference, with a dead band of 10000 Pa. A mean
            // of 820000 against 800000 gives +20000, so the release side opens; at 805000 the
            // valve holds.
            e = (a->p[w] + a->p[w + 1]) / 2 - (a->pRef[w] + a->pRef[w + 1]) / 2;
            hold = active <= 0 || std::fabs(e) <= 10000.0;
        } else {
            // The operands are swapped compared with the pressure case, so that a positive error
            // means release in both. Target 0 and a mean of -0.03 give +0.03, outside the 0.01
            // band, and the release side opens.
            e = a->tz_trg[w] - (a->tz[w] + a->tz[w + 1]) / 2;
            hold = active <= 0 || std::fabs(e) <= 0.01;
        }
        return e;
    };
    bool holdR = false, holdF = false;
    const double eR = err(k, holdR, a->ELVActive_R);
    const double eF = a->VhclType == 3 ? err(0, holdF, a->ELVActive_F) : 0.0;
    // With the safety option on, height levelling stops while the vehicle moves dynamically: a
    // lateral acceleration above 0.2 or a spring rate above 0.1 at any wheel shuts both valves.
    // Pressure levelling (mode 0) is exempt.
    if (mode != 0 && a->ELVSafetyClose) {
        bool moving = std::fabs(*a->Ay) > 0.2;
        for (int i = 0; i < a->nWheels; i++) moving |= std::fabs(IF->vSpring[i]) > 0.1;
        if (moving) holdR = holdF = true;
    }
    auto cmd = [](bool hold, double e, double &zc, double &zr) {
        if (hold) {
            zc = zr = 0.0;
        } else if (e > 0) {
            zc = 0.0;
            zr = 1.0;
        } else if (e < 0) {
            zc = 1.0;
            zr = 0.0;
        }
    };
    cmd(holdR, eR, a->ELV_R_zControl_trg, a->ELV_R_zRelease_trg);
    if (a->VhclType == 3) cmd(holdF, eF, a->ELV_F_zControl_trg, a->ELV_F_zRelease_trg);
}

// Switches the EPS by the pressure at the configured reference port: with the default limit of
// 1000000 Pa, 1050000 opens it and exactly 1000000 leaves it closed. If the port state cannot be
// obtained the result is -1, which airCtrlCalc passes on.
int refPres(tAirCtrl *a)
{
    double V, p, T, rho;
    if (Pneu_GetPortState(a->RefSys.c_str(), a->RefComp.c_str(), a->RefPort, &V, &p, &T, &rho) != 0)
        return -1;
    a->EPS_zControl_trg = p > a->PressureLimit2OpenEPS ? 1.0 : 0.0;
    a->EPS_zRelease_trg = 0.0;
    return 0;
}

// Moves up to two axles by ramping the wheels' external displacement over 5 s while levelling goes
// on. A mode of 10 or more makes ctrlELV level by height. When no axle is left to move, the mode
// returns to 1.
void liftLower(tAirCtrl *a, const tSuspControl_IF *IF, int mode)
{
    ctrlELV(a, IF, mode);
    const tModeAxles m = modeAxles(mode);
    const bool lift = mode < 20;
    const double dt = SimCore.DeltaT;
    bool done[2] = {false, false};
    const int axles[2] = {m.a1, m.a2};
    for (int n = 0; n < 2; n++) {
        const int ax = axles[n];
        if (ax < 0) {
            done[n] = true;
            continue;
        }
        const int g = groupOf(ax), w0 = AxleWheel[ax];
        if (w0 + 1 >= a->nWheels) {
            done[n] = true;
            continue;
        }
        if (!a->LiftActive[g]) {
            a->LiftActive[g] = 1;
            const double target = lift ? a->Lift[ax] : 0.0;
            // The remaining way is spread evenly over 5 s and fixed at the ramp's start. From 0 to
            // 0.8 with a cycle of 0.001 s the step is 0.00016, added about 5000 times. The first
            // wheel's displacement sets the step for both wheels.
            a->LiftStep[g] = (target - *a->TzExt[w0]) * dt / 5.0;
            for (int w : {w0, w0 + 1}) {
                // While lifting, the axle's springs are shut off; while lowering, their control
                // valves are open.
                a->AirSpring_zControl_trg[w] = lift ? 0.0 : 1.0;
                a->AirSpring_zRelease_trg[w] = 0.0;
            }
        }
        *a->TzExt[w0] += a->LiftStep[g];
        *a->TzExt[w0 + 1] += a->LiftStep[g];
        a->LiftTime[g] += dt;
        if (a->LiftTime[g] >= 5.0) {
            a->LiftActive[g] = 0;
            a->LiftTime[g] = 0.0;
            done[n] = true;
        }
    }
    if (done[0] && done[1]) a->CtrlMode = 1;
}

// Steps the controller according to the simulation state. Commands are set before the pneumatic
// system is calculated, so they act in the same cycle, and the spring valve commands are handed
// out at the end.
int airCtrlCalc(void *h, tSuspControl_IF *IF, double dt)
{
    auto *a = static_cast<tAirCtrl *>(h);
    if (SimCore.State == SCState_Idle || AppStartInfo.ModelCheck != 0) return 0;
    setAmbient();
    const int st = SimCore.State;
    if (st <= SCState_StartSim) {
        if (Pneu_System_Calc(a->System, dt) != 0) return -1;
    } else if (st == SCState_StartLastCycle) {
        a->ELVActive_R = a->ELVActive_F = 1;
        // The pressures the springs report at this moment become the references for pressure
        // levelling. Activating the ELVs here matters as well: ctrlELV holds both valves shut as
        // long as these flags are 0.
        for (int i = 0; i < a->nWheels; i++) a->pRef[i] = IF->SpringCtrlInOpt[4 * i];
        for (int n = 0; n < 2001; n++) {
            for (int i = 0; i < a->nWheels; i++) {
                const tPneuVolume *v = PneuIF.SpringValveVol[a->SuspNo0 + i];
                // A wheel without a connected volume uses its own reference as its pressure and so
                // adds nothing to the axle's error.
                a->p[i] = v != nullptr ? v->p : a->pRef[i];
            }
            if (a->EPSMode == 2 && refPres(a) != 0) return -1;
            ctrlELV(a, IF, 0);
            if (Pneu_System_Calc(a->System, dt) != 0) return -1;
        }
        if (a->EPSMode == 1) a->EPS_zControl_trg = 1.0, a->EPS_zRelease_trg = 0.0;
        if (a->EPSMode == 0) a->EPS_zControl_trg = a->EPS_zRelease_trg = 0.0;
        // Settling is over: the levelling valves start the simulation closed and the springs'
        // control valves open. An EPS in RefPres mode keeps its last command.
        a->ELV_R_zControl_trg = a->ELV_R_zRelease_trg = 0.0;
        a->ELV_F_zControl_trg = a->ELV_F_zRelease_trg = 0.0;
        for (int i = 0; i < a->nWheels; i++) {
            a->AirSpring_zControl_trg[i] = 1.0;
            a->AirSpring_zRelease_trg[i] = 0.0;
        }
    } else if (st == SCState_Simulate) {
        // Refreshed even without AutoCtrl, since the heights are published quantities.
        for (int i = 0; i < a->nWheels; i++) a->tz[i] = *a->WheelHeight[i];
        const int mode = a->CtrlMode;
        if (a->AutoCtrl) {
            if ((mode >= 4 && mode <= 9) || mode < 0 || mode > 29) {
                Log("Invalid control mode! Mode %d doesn't exist\n", mode);
                Log("Changing control Mode to: Ctrl_Level(0)\n");
                // The pneumatic step below still runs with the commands of the previous cycle;
                // height levelling takes over in the next one.
                a->CtrlMode = 1;
            } else if (CtrlMode_CheckValid(a->VhclType, a->nWheels, a->CtrlAxle, mode) != 0) {
                Log("Changing control Mode to: Ctrl_Level(0)\n");
                a->CtrlMode = 1;
            } else {
                if (a->EPSMode == 2 && refPres(a) != 0) return -1;
                if (mode == 0 || mode == 1) {
                    ctrlELV(a, IF, mode);
                } else if (mode == 2) {
                    a->ELV_R_zControl_trg = a->ELV_R_zRelease_trg = 0.0;
                    a->ELV_F_zControl_trg = a->ELV_F_zRelease_trg = 0.0;
                    for (int i = 0; i < a->nWheels; i++)
                        a->AirSpring_zControl_trg[i] = a->AirSpring_zRelease_trg[i] = 0.0;
                } else if (mode >= 10) {
                    liftLower(a, IF, mode);
                }
            }
        }
        if (Pneu_System_Calc(a->System, dt) != 0) return -1;
    }
    for (int i = 0; i < a->nWheels; i++) {
        // Each wheel owns four slots, so wheel 2 writes 8 and 9. Slots 2 and 3 of each wheel are
        // left untouched.
        IF->SpringCtrlOutOpt[4 * i] = a->AirSpring_zControl_trg[i];
        IF->SpringCtrlOutOpt[4 * i + 1] = a->AirSpring_zRelease_trg[i];
    }
    return 0;
}

void airCtrlDeclQuants(void *h)
{
    auto *a = static_cast<tAirCtrl *>(h);
    if (a == nullptr) return; // the registry's call at registration
    declare(a, false);
    Pneu_System_DeclQuants(a->System);
}

void airCtrlDelete(void *h)
{
    auto *a = static_cast<tAirCtrl *>(h);
    if (a == nullptr) return;
    // Must come before the deletions, while the name and the wheel data that form the quantity
    // names can still be read.
    declare(a, true);
    Pneu_System_Delete(a->System);
    delete a;
}

} // namespace

int Susp_Spring_Register_AirSpring(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(airSpringNew);
    d.Calc = Model_Op(airSpringCalc);
    d.Delete = Model_Op(airSpringDelete);
    d.DeclQuants = airSpringDeclQuants;
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return Model_RegisterQOROnce(ModelClass_Susp_Spring, "AirSpring", &d, 1);
}

int SuspCtrl_Register_AirSuspControl_wSystem(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(airCtrlNew);
    d.Calc = Model_Op(airCtrlCalc);
    d.Delete = Model_Op(airCtrlDelete);
    d.DeclQuants = airCtrlDeclQuants;
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return Model_RegisterQOROnce(ModelClass_SuspControl, "AirSuspControl_wSystem", &d, 1);
}
