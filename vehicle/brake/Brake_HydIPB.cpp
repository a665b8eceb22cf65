// Hydraulic system kind "HydIPB", the integrated power brake: the pedal acts on a tandem master
// cylinder whose primary chamber feeds a pedal-feel emulator; an electric pressure booster
// (plunger, motor, controller; each replaceable by a user hook) feeds the two damper chambers
// through booster valves; each wheel cylinder hangs on its circuit's damper chamber through an
// inlet valve and drains through an outlet valve to the reservoir. One explicit step per cycle;
// Calc allocates nothing. New reads the parameters and computes the static characteristics.
#include "vehicle/brake/Brake_HydIPB.h"

#include "core/dict/DataDict.h"
#include "core/expr/DVA.h"
#include "core/num/LM.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "vehicle/brake/Brake.h"
#include "vehicle/brake/Brake_Internal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Marks a channel that carries no value. Tests use exact equality, which works because the marker
// is copied and never computed with. Zero is a real demand, so the channels have to be filled with
// this marker rather than left at the zeros of a fresh record.
const double Unset = -99999;
const char *const SysKey = "Brake.System";
const char *const KindName = "HydIPB";
const char *const MsgPrefix = "Brake.System HydIPB";
const char *const WheelName[4] = {"FL", "FR", "RL", "RR"};

// The three hook records hold what the Brake_Hyd_Set functions register, with a null Fct meaning
// nothing is registered. readBoosterAndCtrl copies the pointers into the instance, so a hook must
// be set before New runs, and a later change does not reach an instance that already exists.
struct {
    tHydIPBBoosterFct Fct;
    void *Data;
} UserBooster;
struct {
    tHydIPBCtrlFct Fct;
    void *Data;
} UserCtrl;
struct {
    tHydIPBMotorFct Fct;
    void *Data;
} UserMotor;

// Built-in motor. The speed is imposed by the booster's flow, so the motor solves for torque, not
// motion: the torque needed for inertia and friction is added to the demanded load torque, the
// current controller works towards that sum, and the load gets what remains. With rotv steady at
// 10, ViscFric 0.01 and a demand of 2 Nm, TrqMech is 0.1 and TrqE_Demand 2.1; once TrqE reaches
// 2.1, Trq is 2.0.
void motor_Calc(void *data, tHydIPBMotorIO *io, double dt)
{
    auto *m = (tHydIPBMotor *)data;
    // The acceleration is a backward difference, so rotvPrev may be overwritten only after this
    // line. A zero step gives zero acceleration instead of a division by zero.
    m->rota = dt > 0 ? (io->rotv - m->rotvPrev) / dt : 0;
    m->rotvPrev = io->rotv;
    // Without a demand the motor still carries its own inertia and friction, but delivers no load
    // torque on purpose.
    m->TrqLoad_Demand = io->In[0] == Unset ? 0 : io->In[0];
    m->TrqMech = m->rota * m->Inertia + io->rotv * m->ViscFric;
    m->TrqE_Demand = m->TrqMech + m->TrqLoad_Demand;
    Ctrl_SetTarget(&m->CurCtrl, m->TrqE_Demand);
    // TrqE still holds the torque of the preceding step here and serves as the controller's actual
    // value. Computing the new TrqE first would close the loop on itself within one step.
    m->iA = Ctrl_Calc2(&m->CurCtrl, dt, m->TrqE);
    m->TrqE = m->Kt * m->iA;
    io->Trq = m->TrqE - m->TrqMech;
    for (double &o : io->Out)
        o = Unset;
}

// Built-in plunger booster: flow gives plunger speed, speed gives motor speed, the motor returns a
// torque, and the torque gives the pressure. The flows in io are those Calc stored at the end of
// the preceding step, which breaks the loop between pressure and flow.
void presBooster_Calc(void *data, tHydIPBBoosterIO *io, double dt)
{
    auto *b = (tHydIPBPresBuildCyl *)data;
    // Flow over area is the plunger speed in m/s, and the ratio turns it into motor speed. With
    // 1e-5 m^3/s, 5e-4 m^2 and ratio 1000 this is 0.02 m/s and then 20 rad/s. A refill flow larger
    // than the delivered flow makes the speed negative, so the plunger moves back.
    io->rotv = (io->qOut[0] + io->qOut[1] - io->qRefill) / b->Area * b->Cyl2MotorRatio;
    io->rot += io->rotv * dt;
    b->MotorIO.rotv = io->rotv;
    b->MotorIO.rot = io->rot;
    std::copy(std::begin(io->In), std::end(io->In), b->MotorIO.In);
    b->MotorFct(b->MotorData, &b->MotorIO, dt);
    b->Trq = b->MotorIO.Trq;
    // The handle is null until DeclQuants has run. The value returned replaces the motor torque
    // and is copied back below, so the pressure, the reported torque and the motor record agree.
    if (b->TrqEntry != nullptr)
        b->Trq = DVA_HandlePrivateWrite(b->TrqEntry, b->Trq);
    b->MotorIO.Trq = b->Trq;
    io->Trq = b->Trq;
    // Torque times ratio is the plunger force, and 1e5 converts Pa to bar: 2 Nm at ratio 1000 on
    // 5e-4 m^2 gives 4e6 Pa, or 40 bar.
    io->p = b->Cyl2MotorRatio * b->Trq / b->Area / 1e5;
    std::copy(std::begin(b->MotorIO.Out), std::end(b->MotorIO.Out), io->Out);
}

// Built-in controller. A pressure target wins over a torque target; with neither set, the raw
// inputs pass straight through and Amplify is not applied to them.
void presBoosterCtrl_Calc(void *data, tHydIPBCtrlIO *io, double)
{
    const auto *c = (const tHydIPBPresBuildCylCtrl *)data;
    double x;
    if (io->p_trg != Unset) {
        x = io->p_trg;
        if (c->ConvertPres2Trq)
            x *= 1e5 * c->Area / c->Cyl2MotorRatio;
    } else if (io->Trq_trg != Unset) {
        x = io->Trq_trg;
    } else {
        std::copy(std::begin(io->CtrlIn), std::end(io->CtrlIn), io->Out);
        return;
    }
    io->Out[0] = x * c->Amplify;
    // Only channel 0 carries a demand. The others are marked again in each step so that nothing
    // remains from a step in which the raw inputs were passed through.
    for (int k = 1; k < 10; k++)
        io->Out[k] = Unset;
}

void presBoosterCtrl_DVA(void *, tHydIPBCtrlIO *io, double)
{
    // Forwards the raw inputs and ignores both p_trg and Trq_trg, so a pressure or torque target
    // has no effect with this controller.
    std::copy(std::begin(io->CtrlIn), std::end(io->CtrlIn), io->Out);
}

int DVADummy; // the data of the "DVA" controller: it needs none

void filterFlow(tHydSolValve *v, double r)
{
    // First-order low-pass with a fixed weight per call, so its lag in seconds grows with dt. A
    // jump of dV from 0 to 3e-9 gives 0.999e-9 after one step and about 1.67e-9 after two. The
    // volume balances in Calc use dVFilt and not dV; both sides of a valve must use the same one,
    // or fluid would be created or lost.
    v->dVFilt += 0.333 * (v->dV - v->dVFilt);
    v->q = v->dVFilt * r;
}

// Filtered flow of a check valve, for the additional quantities only.
void filterCheck(tHydCheckValve *v, double dV, double dp, double r)
{
    // dV is a copy, so the damping leaves the valve's stored dV, which has already entered the net
    // flow, unchanged.
    NumericallyDamp_Flow(&dV, dp);
    v->dVFilt += 0.333 * (dV - v->dVFilt);
    v->qFilt = v->dVFilt * r;
}

// Selects a sub-model by its mode key: 0 built-in, 1 user, -1 after the message.
int readMode(tInfo *inf, const char *key, const char *builtIn, const char *alt, int *which,
             const char *none, const char *bad)
{
    const char *mode = iGetStrOpt(inf, key, "");
    // There is no default model: a missing or empty key is an error with its own message.
    if (mode[0] == '\0') {
        iValueError(inf, key, "%s", none);
        return -1;
    }
    // The choice goes to *which, with 2 standing for alt where the caller offers one. The return
    // value tells only success or failure, and on failure *which keeps its value. The comparison
    // is case-sensitive.
    if (strcmp(mode, builtIn) == 0)
        *which = 0;
    else if (strcmp(mode, "User") == 0)
        *which = 1;
    else if (alt != nullptr && strcmp(mode, alt) == 0)
        *which = 2;
    else {
        iValueError(inf, key, "%s", bad);
        return -1;
    }
    return 0;
}

// Chooses booster, motor and controller and stores each as a function pointer with its data, so
// Calc needs no case distinction. The motor keys are read only with the built-in booster, since a
// user booster is called without one. The controller is chosen independently of both.
int readBoosterAndCtrl(tInfo *inf, tHydIPB *ipb)
{
    // The zeros from the allocation would count as demands, so the channels are marked as unset
    // before the first step.
    std::fill(std::begin(ipb->BoosterIO.In), std::end(ipb->BoosterIO.In), Unset);
    std::fill(std::begin(ipb->BoosterIO.Out), std::end(ipb->BoosterIO.Out), Unset);
    int which = 0;
    if (readMode(inf, "PresBooster.Mode", "PresBuildCyl", nullptr, &which,
                 "Brake: No Pressure Booster model selected",
                 "Brake: Bad Pressure Booster model selected") != 0)
        return -1;
    tHydIPBPresBuildCyl *pb = &ipb->PresBuildCyl;
    if (which == 0) {
        ipb->BoosterFct = presBooster_Calc;
        ipb->BoosterData = pb;
        if (GetDbl_CheckPositive(inf, &pb->Area, "PresBooster.Area", 0) != 0 ||
            GetDbl_CheckPositive(inf, &pb->Cyl2MotorRatio, "PresBooster.Cyl2Motor.Ratio", 0) != 0)
            return -1;
        // From cm^2 to m^2, which the speed and pressure formulas of the booster need.
        pb->Area *= 1e-4;
        int motor = 0;
        if (readMode(inf, "PresBooster.Motor.Mode", "DCMotor", nullptr, &motor,
                     "Brake: No Pressure Booster Motor model selected",
                     "Brake: Bad Pressure Booster Motor model selected") != 0)
            return -1;
        if (motor == 0) {
            tHydIPBMotor *m = &ipb->DCMotor;
            pb->MotorFct = motor_Calc;
            pb->MotorData = m;
            double P = 0, I = 0;
            if (GetDbl_CheckPositive(inf, &m->Kt, "PresBooster.Motor.Kt", 0) != 0 ||
                GetDbl_CheckPositive(inf, &m->Inertia, "PresBooster.Motor.Inertia", 0) != 0 ||
                GetDbl_CheckPositive(inf, &m->ViscFric, "PresBooster.Motor.ViscFric", 0) != 0 ||
                GetDbl_CheckPositive(inf, &P, "PresBooster.Motor.CurrentCtrl.P", 1) != 0 ||
                GetDbl_CheckPositive(inf, &I, "PresBooster.Motor.CurrentCtrl.I", 1) != 0)
                return -1;
            // The order of the entries is fixed by what Ctrl_Init expects for a PID controller.
            // The derivative part is not configurable here, and without the limit keys the bounds
            // of 1e10 have no practical effect.
            const double par[CtrlPar_Count] = {
                1.0, P, I, 0, 0, iGetDblOpt(inf, "PresBooster.Motor.CurCtrl.min", -1e10),
                iGetDblOpt(inf, "PresBooster.Motor.CurCtrl.max", 1e10)};
            Ctrl_Init(&m->CurCtrl, CtrlType_PID, CtrlPar_Count, par);
        } else {
            if (UserMotor.Fct == nullptr) {
                LogErrF(EC_Init, "Brake: No Pressure Booster User Motor model available");
                return -1;
            }
            // The user's data pointer is only borrowed: Delete does not free it, so it must
            // outlive the instance. The same holds for the booster and controller data below.
            pb->MotorFct = UserMotor.Fct;
            pb->MotorData = UserMotor.Data;
        }
    } else {
        if (UserBooster.Fct == nullptr) {
            LogErrF(EC_Init, "Brake: No User Pressure Booster model available");
            return -1;
        }
        ipb->BoosterFct = UserBooster.Fct;
        ipb->BoosterData = UserBooster.Data;
    }
    std::fill(std::begin(pb->MotorIO.In), std::end(pb->MotorIO.In), Unset);
    std::fill(std::begin(pb->MotorIO.Out), std::end(pb->MotorIO.Out), Unset);

    int ctrl = 0;
    if (readMode(inf, "PresBooster.Ctrl.Mode", "PresBuildCyl_Ctrl", "DVA", &ctrl,
                 "Brake: No Pressure Booster Controller model selected",
                 "Brake: Bad Pressure Booster Controller model selected") != 0)
        return -1;
    if (ctrl == 0) {
        tHydIPBPresBuildCylCtrl *c = &ipb->PresBuildCylCtrl;
        ipb->CtrlFct = presBoosterCtrl_Calc;
        ipb->CtrlData = c;
        c->ConvertPres2Trq = iGetLongOpt(inf, "PresBooster.Ctrl.ConvertPres2Trq", 0) != 0;
        // The controller keeps its own copy of area and ratio for the conversion from pressure to
        // torque. It reads the keys itself because with a user booster the branch above has not
        // read them.
        if (GetDbl_CheckPositive(inf, &c->Amplify, "PresBooster.Ctrl.Amplify", 0) != 0 ||
            GetDbl_CheckPositive(inf, &c->Area, "PresBooster.Area", 0) != 0 ||
            GetDbl_CheckPositive(inf, &c->Cyl2MotorRatio, "PresBooster.Cyl2Motor.Ratio", 0) != 0)
            return -1;
        c->Area *= 1e-4;
    } else if (ctrl == 1) {
        if (UserCtrl.Fct == nullptr) {
            LogErrF(EC_Init, "Brake: No User Pressure Booster Controller model available");
            return -1;
        }
        ipb->CtrlFct = UserCtrl.Fct;
        ipb->CtrlData = UserCtrl.Data;
    } else {
        ipb->CtrlFct = presBoosterCtrl_DVA;
        ipb->CtrlData = &DVADummy;
    }
    tHydIPBCtrlIO &io = ipb->CtrlIO;
    io.p_trg = io.Trq_trg = Unset;
    std::fill(std::begin(io.CtrlIn), std::end(io.CtrlIn), Unset);
    std::fill(std::begin(io.Out), std::end(io.Out), Unset);
    return 0;
}

int readBasics(tInfo *inf, tHydIPB *ipb, int nWheels)
{
    double park[12];
    int rows = 0;
    // The buffer takes up to 12 rows, but only the first four are stored, one per wheel. rows
    // stays 0 when the key is absent, which leads to the message below.
    if (iGetTableOpt(inf, "Park.Torque_max", park, 12, 1, &rows) >= 0) {
        for (int i = 0; i < rows && i < 4; i++)
            ipb->ParkTrqMax[i] = park[i];
        if (brake_ParkTorquesChecked(inf, "Park.Torque_max", park, rows, SysKey, KindName) < 0) return -1;
    }
    if (rows < nWheels) // logged; New fails through the error count
        iValueError(inf, "Park.Torque_max",
                    "%s '%s' missing key. Please edit your brake parameter file!", SysKey,
                    KindName);
    // "X": FR and RL in circuit 0, FL and RR in circuit 1.
    ipb->Circuit[0][0] = 1, ipb->Circuit[0][1] = 2;
    ipb->Circuit[1][0] = 0, ipb->Circuit[1][1] = 3;
    const char *cc = iGetStrOpt(inf, "CircuitConfig", "X");
    if (strcmp(cc, "II") == 0) {
        // "II" puts the front wheels on circuit 0 and the rear wheels on circuit 1. Wheel indices
        // follow WheelName, and Calc reaches the wheels only through this table, so each wheel
        // must appear in it exactly once.
        ipb->Circuit[0][0] = 0, ipb->Circuit[0][1] = 1;
        ipb->Circuit[1][0] = 2, ipb->Circuit[1][1] = 3;
    } else if (strcmp(cc, "X") != 0) {
        iValueError(inf, "CircuitConfig", "%s: Bad kind of brake circuit configuration", SysKey);
        return -1;
    }
    tHydIPBMasterCyl &mc = ipb->MC;
    if (GetDbl_CheckPositive(inf, &mc.Area, "MasterCyl.Area", 0) != 0)
        return -1;
    mc.Area *= 1e-4;
    // Stored because masterCylinder divides by the area several times per step; it must be renewed
    // whenever Area changes.
    mc.InvArea = 1 / mc.Area;
    mc.PosCompBore_1 = iGetDbl(inf, "MasterCyl.PosCompBore_1") * 0.001;
    mc.PosCompBore_2 = iGetDbl(inf, "MasterCyl.PosCompBore_2") * 0.001;
    if (GetDbl_CheckPositive(inf, &mc.Spring_1, "MasterCyl.Spring_1", 1) != 0 ||
        GetDbl_CheckPositive(inf, &mc.Spring_2, "MasterCyl.Spring_2", 1) != 0)
        return -1;
    mc.Preload = iGetDbl(inf, "MasterCyl.Preload");
    // A negative factor is raised to 0, so pressing the pedal cannot yield a pulling force.
    ipb->Pedal2PedalFrc = std::max(0.0, iGetDblOpt(inf, "Pedal2PedalFrc", 300));
    ipb->PedalRatio = iGetDbl(inf, "Pedal.Ratio");
    return 0;
}

int readComponents(tInfo *inf, tHydIPB *ipb)
{
    if (Get_BrakeCylParameters(inf, ipb->Cyl, ipb->CylPar) != 0)
        return -1;
    const char *fs = "BrakeCyl.Front.Symmetric", *rs = "BrakeCyl.Rear.Symmetric";
    // Characteristics of the wheel cylinders, damper chambers and emulator. A nonzero third column
    // selects the ratio of a wheel cylinder, zero its volume-pressure curve. The last column names
    // the key by which a right or second element takes over its partner's data. The empty entry
    // ends the list and has to stay last.
    const tHydPresCharEntry chars[] = {
        {&ipb->CylPar[0].Ratio, "BrakeCyl.FL", 1, nullptr},
        {&ipb->CylPar[1].Ratio, "BrakeCyl.FR", 1, fs},
        {&ipb->CylPar[2].Ratio, "BrakeCyl.RL", 1, nullptr},
        {&ipb->CylPar[3].Ratio, "BrakeCyl.RR", 1, rs},
        {&ipb->Cyl[0].VolPres, "BrakeCyl.FL", 0, nullptr},
        {&ipb->Cyl[1].VolPres, "BrakeCyl.FR", 0, fs},
        {&ipb->Cyl[2].VolPres, "BrakeCyl.RL", 0, nullptr},
        {&ipb->Cyl[3].VolPres, "BrakeCyl.RR", 0, rs},
        {&ipb->DampChamber[0].VolPres, "DamperChamber1", 0, nullptr},
        {&ipb->DampChamber[1].VolPres, "DamperChamber2", 0, "DamperChambers.Symmetric"},
        {&ipb->Emul.VolPres, "Emulator", 0, nullptr},
        {}};
    if (Get_PressureCharacteristics(inf, chars, MsgPrefix) != 0)
        return -1;

    const char *inF = "BrakeCyl.Inlet.FrontValves.Symmetric", *inR = "BrakeCyl.Inlet.RearValves.Symmetric";
    ipb->CylInV[0].state = iGetIntOpt(inf, "BrakeCyl.Inlet.FL.SolV.Switchable", 0) ? 1 : 0;
    ipb->CylInV[2].state = iGetIntOpt(inf, "BrakeCyl.Inlet.RL.SolV.Switchable", 0) ? 1 : 0;
    // With the symmetric key set, the right wheel's own Switchable key is not looked at here.
    if (!iGetIntOpt(inf, inF, 0))
        ipb->CylInV[1].state = iGetIntOpt(inf, "BrakeCyl.Inlet.FR.SolV.Switchable", 0) ? 1 : 0;
    if (!iGetIntOpt(inf, inR, 0))
        ipb->CylInV[3].state = iGetIntOpt(inf, "BrakeCyl.Inlet.RR.SolV.Switchable", 0) ? 1 : 0;
    const tHydSolValveEntry sol[] = {
        {&ipb->CylInV[0], "BrakeCyl.Inlet.FL", nullptr, 1},
        {&ipb->CylInV[1], "BrakeCyl.Inlet.FR", inF, 1},
        {&ipb->CylInV[2], "BrakeCyl.Inlet.RL", nullptr, 1},
        {&ipb->CylInV[3], "BrakeCyl.Inlet.RR", inR, 1},
        {&ipb->CylOutV[0], "BrakeCyl.Outlet.FL", nullptr, 0},
        {&ipb->CylOutV[1], "BrakeCyl.Outlet.FR", "BrakeCyl.Outlet.FrontValves.Symmetric", 0},
        {&ipb->CylOutV[2], "BrakeCyl.Outlet.RL", nullptr, 0},
        {&ipb->CylOutV[3], "BrakeCyl.Outlet.RR", "BrakeCyl.Outlet.RearValves.Symmetric", 0},
        {&ipb->ChamberV[0], "Chamber1", nullptr, 1},
        {&ipb->ChamberV[1], "Chamber2", "ChamberValves.Symmetric", 1},
        {&ipb->PresBoosterV[0], "PresBooster1", nullptr, 0},
        {&ipb->PresBoosterV[1], "PresBooster2", "PresBoosterValves.Symmetric", 0},
        {&ipb->EmulV, "Emulator", nullptr, 0},
        {&ipb->ResV, "Reservoir", nullptr, 0},
        {}};
    if (Get_SolValves(inf, sol, SysKey, KindName, MsgPrefix) != 0)
        return -1;
    const tHydPresLimValveEntry plim[] = {
        {&ipb->PresBoosterPLimV[0], "PresBooster1.PresLimV", nullptr, "PresBooster1.PresLimV.Active"},
        {&ipb->PresBoosterPLimV[1], "PresBooster2.PresLimV", "PresBoosterValves.Symmetric",
         "PresBooster2.PresLimV.Active"},
        {}};
    if (Get_PresLimValves(inf, plim) != 0)
        return -1;
    const tHydCheckValveEntry chk[] = {
        {&ipb->InletCheckV[0], "BrakeCyl.Inlet.FL.CheckV", nullptr, nullptr},
        {&ipb->InletCheckV[1], "BrakeCyl.Inlet.FR.CheckV", inF, nullptr},
        {&ipb->InletCheckV[2], "BrakeCyl.Inlet.RL.CheckV", nullptr, nullptr},
        {&ipb->InletCheckV[3], "BrakeCyl.Inlet.RR.CheckV", inR, nullptr},
        {&ipb->ChamberCheckV[0], "Chamber1.CheckV", nullptr, "Chamber1.CheckV.Active"},
        {&ipb->ChamberCheckV[1], "Chamber2.CheckV", "ChamberValves.Symmetric", "Chamber2.CheckV.Active"},
        {&ipb->PresBoosterCheckV[0], "PresBooster1.CheckV", nullptr, "PresBooster1.CheckV.Active"},
        {&ipb->PresBoosterCheckV[1], "PresBooster2.CheckV", "PresBoosterValves.Symmetric",
         "PresBooster1.CheckV.Active"},
        {&ipb->RefillCheckV, "PresBooster.CheckV", nullptr, nullptr},
        {&ipb->EmulCheckV, "Emulator.CheckV", nullptr, nullptr},
        {&ipb->ResCheckV, "Reservoir.CheckV", nullptr, nullptr},
        {}};
    if (Get_CheckValves(inf, chk) != 0)
        return -1;
    return Get_TemperatureEffects(inf, &ipb->Fluid);
}

// 100 pedal values held 2 s each from a saved state, which is restored afterwards; then 2 s at
// rest.
int staticCharacteristics(tHydIPB *ipb, tHydBrakeCfgIF *cfg, int nWheels)
{
    // 2000 steps of 1 ms are the 2 s for which each pedal value is held.
    enum { nPoint = 100, nStep = 2000 };
    const double dt = 0.001;
    // trq holds one block of nPoint values per wheel, so point k of wheel w is at w * nPoint + k
    // and a block can be handed to LMInit as it stands.
    std::vector<float> pedal(nPoint), pmc(nPoint), trq((size_t)nPoint * 4);
    for (int k = 0; k < nPoint; k++) {
        pedal[k] = (float)k / (nPoint - 1);
        // Ideal pressure from pedal force alone, without preload and springs. At 300 N, pedal 0.5,
        // ratio 4 and 5e-4 m^2 it is 600 N over the area, or 12 bar. The sweep below also uses it
        // as the booster's pressure target.
        pmc[k] = (float)(ipb->Pedal2PedalFrc * pedal[k] * ipb->PedalRatio * ipb->MC.InvArea / 1e5);
    }
    if ((ipb->Ped2pMC = LMInit(pedal.data(), pmc.data(), nPoint, LM_FORM_AEQUI)) == nullptr)
        return -1;
    // A plain copy of the record: pointers in it are shared, not duplicated. It is taken after
    // Ped2pMC is stored so that the restored record still refers to the map.
    const tHydIPB saved = *ipb;
    tHydBrakeSys_IF sys{};
    for (int k = 0; k < nPoint; k++) {
        sys.Pedal = pedal[k];
        // Only the first point lies below the threshold, as the second is already 1/99. Entries 8
        // to 12 drive the two chamber valves, the two booster valves and the emulator valve; the
        // wheel valves and the reservoir valve stay at 0.
        const double v = sys.Pedal >= 1e-6 ? 1 : 0;
        for (int i = 8; i <= 12; i++)
            sys.Valve[i] = v;
        sys.p_trg = pmc[k];
        // The state is not reset between points, so the curve comes from one rising sweep. User
        // hooks are called here too, which means that they must be ready to run while New is still
        // at work.
        for (int s = 0; s < nStep; s++)
            Brake_HydIPB_Calc(ipb, &sys, dt);
        for (int w = 0; w < nWheels; w++)
            trq[(size_t)w * nPoint + k] = (float)sys.Trq_WB[w];
    }
    tLinMap *stat[12] = {};
    for (int w = 0; w < nWheels; w++)
        if ((stat[w] = LMInit(pedal.data(), &trq[(size_t)w * nPoint], nPoint, LM_FORM_AEQUI)) == nullptr) {
            // The maps made so far are known only to stat and would leak if not released here.
            // Ped2pMC is already in the record and is released by Delete.
            for (tLinMap *m : stat)
                LMDelete(m);
            return -1;
        }
    tLinMap *ped2pMC = ipb->Ped2pMC;
    *ipb = saved;
    ipb->Ped2pMC = ped2pMC;
    for (int w = 0; w < nWheels; w++)
        cfg->Trq_stat[w] = ipb->Trq_stat[w] = stat[w];
    cfg->Ped2pMC = ped2pMC;
    sys = tHydBrakeSys_IF{};
    // Here p_trg is 0 and not unset, so the built-in controller is told to reach 0 bar while the
    // state settles.
    for (int s = 0; s < nStep; s++)
        Brake_HydIPB_Calc(ipb, &sys, dt);
    return 0;
}

} // namespace

void Brake_Hyd_SetPresBoosterFct(tHydIPBBoosterFct fn, void *data)
{
    UserBooster.Fct = fn;
    UserBooster.Data = data;
}
void Brake_Hyd_SetPresBoosterCtrlFct(tHydIPBCtrlFct fn, void *data)
{
    UserCtrl.Fct = fn;
    UserCtrl.Data = data;
}
void Brake_Hyd_SetMotorFct(tHydIPBMotorFct fn, void *data)
{
    UserMotor.Fct = fn;
    UserMotor.Data = data;
}

// Two pistons in series. While a piston has not yet closed its compensation bore, its chamber has
// no pressure and the piston creeps with a speed proportional to the net force. Once the bore is
// closed, pressure follows from the force balance and position from the fluid that has left.
// Piston 0 comes first, since the creep of piston 1 uses the new p0 and xPist_0.
void masterCylinder(tHydIPBMasterCyl *mc, double F, double dt)
{
    const double A = mc->Area, k1 = mc->Spring_1, k2 = mc->Spring_2;
    // Net force on the first piston: input less preload and the spring between the pistons.
    const double h = F - mc->Preload - (mc->xPist_0 - mc->xPist_1) * k1;
    if (mc->xPist_0 < mc->PosCompBore_1) {
        mc->BoreOpen = 1;
        mc->p0 = 0;
        mc->v0 = 0;
        // The speed is 0.001 m/s per newton: 200 N over 1 ms moves the piston by 0.2 mm. The lower
        // bound is the rest stop. v0 is zeroed in each of these steps, so the balance starts from
        // zero when the bore closes.
        mc->xPist_0 = std::max(0.0, mc->xPist_0 + 0.001 * h * dt);
    } else {
        // Runs once per closing. v1 may already differ from zero at that moment, and without this
        // reference the first piston would jump by that volume over the area.
        if (mc->BoreOpen) {
            mc->BoreOpen = 0;
            mc->v1AtClose = mc->v1;
        }
        mc->p0 = h * mc->InvArea / 1e5;
        // Pressures are relative to ambient, so -1 bar is about vacuum and serves as the floor.
        // Reaching it puts the piston back at its rest stop, and with a positive bore position the
        // next step then runs through the open-bore branch.
        if (mc->p0 > -1) {
            // Volumes count fluid gained, so outflow is negative and moves the piston forward. The
            // first piston also follows the second, hence both volumes: v0 of -1e-6 and a change
            // of v1 of -0.5e-6 m^3 on 5e-4 m^2 give 3 mm beyond the bore.
            mc->xPist_0 = mc->PosCompBore_1 - (mc->v1 - mc->v1AtClose + mc->v0) * mc->InvArea;
        } else {
            mc->xPist_0 = 0;
            mc->p0 = -1;
        }
    }
    if (mc->xPist_1 < mc->PosCompBore_2) {
        mc->p1 = 0;
        mc->v1 = 0;
        mc->xPist_1 = std::max(0.0, mc->xPist_1 + dt * 0.001 * (mc->p0 * 1e5 * A +
                                                                (mc->xPist_0 - mc->xPist_1) * k1 -
                                                                k2 * mc->xPist_1));
    } else {
        // Force balance over both pistons together: p0 and the spring between them are inner
        // forces and cancel, leaving the input less preload and the second spring.
        mc->p1 = (F - mc->Preload - k2 * mc->xPist_1) * mc->InvArea / 1e5;
        if (mc->p1 > -1) {
            mc->xPist_1 = mc->PosCompBore_2 - mc->InvArea * mc->v1;
        } else {
            mc->p1 = -1;
            mc->xPist_1 = 0;
        }
    }
}

tHydIPB *Brake_HydIPB_New(tInfo *inf, tHydBrakeCfgIF *cfg, const char *kindKey)
{
    // Both counters are noted first, so that errors from before do not fail this instance, while a
    // reader that only logs a message and goes on still does.
    const int nErr = GetInfoErrorCount(), nLogErr = Log_nError;
    int version = 0;
    if (SimCore_GetKindInfo(inf, ModelClass_HydBrakeSystem, kindKey, -1, -1, &version) == nullptr)
        return nullptr;
    // The wheel arrays of the record have four entries.
    if (cfg->nWheels > 4) {
        LogErrF(EC_Init, "%s '%s' supports only 2-Axle-Vehicle", SysKey, KindName);
        return nullptr;
    }
    if (cfg->BrakeKind != BrakeKind_Hyd) {
        LogErrF(EC_Init,
                "%s: Wrong Brake kind '%s', 'Integrated Power Brake' can only be used with 'HydBrake'",
                SysKey, cfg->BrakeKindName ? cfg->BrakeKindName : "");
        return nullptr;
    }
    if (Brake_Vehicle.HasESP != nullptr)
        *Brake_Vehicle.HasESP = 0;
    // The zeroed memory is relied upon: the pistons start at rest, the dictionary handles are null
    // until DeclQuants, and Delete can tell what has been filled if reading stops halfway.
    auto *ipb = (tHydIPB *)calloc(1, sizeof(tHydIPB));
    if (ipb == nullptr) {
        LogErrF(EC_Init, "%s '%s' Memory allocation failed", SysKey, KindName);
        return nullptr;
    }
    const int nWheels = std::max(0, cfg->nWheels);
    // The order matters. The error counts are compared before staticCharacteristics, so the sweep
    // does not run on parameters that were reported as bad, and once more after it, because the
    // sweep itself may log errors.
    if (readBasics(inf, ipb, nWheels) != 0 || readBoosterAndCtrl(inf, ipb) != 0 ||
        readComponents(inf, ipb) != 0 || GetInfoErrorCount() != nErr || Log_nError != nLogErr ||
        staticCharacteristics(ipb, cfg, nWheels) != 0 || GetInfoErrorCount() != nErr ||
        Log_nError != nLogErr) {
        Brake_HydIPB_Delete(ipb);
        // The static maps may already have been handed to cfg and are freed by now, so cfg has to
        // drop its pointers to them.
        brake_HydSysForgetMaps(cfg);
        return nullptr;
    }
    return ipb;
}

void brake_HydIPB_ChangeFluidTemp(tHydIPB *ipb, const tHydBrakeSys_IF *sys)
{
    tHydFluidTemp &f = ipb->Fluid;
    // Without temperature parameters the coefficients keep their values. Temp is not updated
    // either, so Calc comes back here in each step while the temperatures differ and leaves again
    // at once.
    if (f.Slope == 0 && f.Offset == 0)
        return;
    f.Temp = sys->T_env;
    // Flow falls as viscosity rises: twice the reference viscosity halves the coefficients.
    // Scaling starts from PipeFlowCoeffRef and not from the current coefficient, so repeated
    // temperature changes do not accumulate.
    const double s = f.KinViscRef / HydComp_KinVisc(&f, sys->T_env);
    auto scale = [s](auto &v) { v.PipeFlowCoeff = v.PipeFlowCoeffRef * s; };
    for (int w = 0; w < 4; w++) {
        scale(ipb->CylInV[w]);
        scale(ipb->CylOutV[w]);
        scale(ipb->InletCheckV[w]);
    }
    for (int i = 0; i < 2; i++) {
        scale(ipb->PresBoosterV[i]);
        scale(ipb->PresBoosterPLimV[i]);
        scale(ipb->PresBoosterCheckV[i]);
        scale(ipb->ChamberV[i]);
        scale(ipb->ChamberCheckV[i]);
    }
    scale(ipb->ResV);
    scale(ipb->ResCheckV);
    scale(ipb->EmulV);
    scale(ipb->EmulCheckV);
    scale(ipb->RefillCheckV);
}

// One explicit step: pistons, controller and booster, then the flows and volumes of circuit 0 and
// circuit 1, then the outputs. Flows are computed from the pressures at hand before the volumes
// behind them are updated. The entries of sys->Valve are 0 to 3 inlets, 4 to 7 outlets, 8 and 9
// chamber valves, 10 and 11 booster valves, 12 emulator and 13 reservoir.
int Brake_HydIPB_Calc(tHydIPB *ipb, tHydBrakeSys_IF *sys, double dt)
{
    const double r = dt > 0 ? 1 / dt : 0;
    tHydIPBMasterCyl &mc = ipb->MC;
    for (int w = 0; w < 4; w++)
        sys->Trq_PB[w] = ipb->ParkTrqMax[w] * sys->Park;
    sys->PedFrc = ipb->Pedal2PedalFrc * sys->Pedal;
    if (sys->T_env != ipb->Fluid.Temp)
        brake_HydIPB_ChangeFluidTemp(ipb, sys);

    // With a prescribed pressure the pedal force no longer moves the pistons, though PedFrc is
    // still reported. Their positions follow from the fluid balances instead.
    if (sys->Use_pMCInput) {
        mc.p0 = sys->pMC_in;
        if (sys->pMC_in > 0) {
            mc.xPist_0 = mc.PosCompBore_1 - (mc.v0 + mc.v1) * mc.InvArea;
            mc.xPist_1 = mc.PosCompBore_2 - mc.v1 * mc.InvArea;
            mc.p1 = (mc.xPist_0 - mc.xPist_1) * mc.Spring_1 + sys->pMC_in - mc.xPist_1 * mc.Spring_2;
        } else {
            mc.p1 = sys->pMC_in;
            // At zero or negative input pressure the balances and positions start afresh, so no
            // volume error is carried into the next brake application.
            mc.v0 = mc.v1 = mc.xPist_0 = mc.xPist_1 = 0;
        }
    } else {
        masterCylinder(&mc, sys->PedFrc * ipb->PedalRatio, dt);
    }

    // Controller and booster.
    tHydIPBCtrlIO &cio = ipb->CtrlIO;
    // The caller has to write the unset marker into a target it does not use. A zero p_trg is a
    // demand for 0 bar and hides Trq_trg from the built-in controller.
    cio.p_trg = sys->p_trg;
    cio.Trq_trg = sys->Trq_trg;
    std::copy(std::begin(sys->CtrlIn), std::end(sys->CtrlIn), cio.CtrlIn);
    ipb->CtrlFct(ipb->CtrlData, &cio, dt);
    tHydIPBBoosterIO &bio = ipb->BoosterIO;
    std::copy(std::begin(cio.Out), std::end(cio.Out), bio.In);
    ipb->BoosterFct(ipb->BoosterData, &bio, dt);
    double pPB = bio.p;
    if (ipb->pPBEntry != nullptr)
        pPB = DVA_HandlePrivateWrite(ipb->pPBEntry, pPB);
    // Stored even with a user booster, because the dictionary entry of the pressure refers to this
    // field.
    ipb->PresBuildCyl.pPB = pPB;
    sys->rot = bio.rot;
    sys->rotv = bio.rotv;
    sys->Trq = bio.Trq;
    sys->p_PresBooster = pPB;
    std::copy(std::begin(bio.Out), std::end(bio.Out), sys->CtrlOut);

    // Both chamber pressures are held for the rest of the step; the changes to v0 and v1 below
    // take effect on the pistons in the next one.
    const double p0 = mc.p0, p1 = mc.p1;
    // Emulator on the primary chamber.
    {
        // Positive when the emulator would push fluid back. The check valve handles that direction
        // and the solenoid valve the other, so EmulV.dV is the net flow into the emulator.
        const double d = ipb->Emul.p - p0;
        ipb->EmulCheckV.dp = d;
        ipb->EmulV.dp = -d;
        ipb->EmulCheckV.dV = fCheckValve(&ipb->EmulCheckV, dt);
        ipb->EmulV.dV = fSolValve(&ipb->EmulV, sys->Valve[12], dt) - ipb->EmulCheckV.dV;
        NumericallyDamp_Flow(&ipb->EmulV.dV, -d);
        filterFlow(&ipb->EmulV, r);
    }
    // Reservoir (0 bar) on the primary chamber.
    ipb->ResV.dp = ipb->ResCheckV.dp = -p0;
    ipb->ResCheckV.dV = fCheckValve(&ipb->ResCheckV, dt);
    // Positive flow enters the primary chamber: the pressure difference is positive when p0 is
    // below the reservoir's 0 bar.
    ipb->ResV.dV = fSolValve(&ipb->ResV, sys->Valve[13], dt) + ipb->ResCheckV.dV;
    NumericallyDamp_Flow(&ipb->ResV.dV, -p0);
    filterFlow(&ipb->ResV, r);

    for (int i = 0; i < 2; i++) {
        const double pc = i == 0 ? p0 : p1;
        tHydVolume &D = ipb->DampChamber[i];
        tHydSolValve &bv = ipb->PresBoosterV[i];
        tHydPresLimValve &pl = ipb->PresBoosterPLimV[i];
        tHydCheckValve &bc = ipb->PresBoosterCheckV[i];
        // Positive from booster to damper chamber. The limiting valve works in the reverse
        // direction, so its flow is subtracted below while that of the check valve is added.
        const double d = pPB - D.p;
        bv.dp = bc.dp = d;
        pl.dpRev = d;
        pl.dV = fPLimValve(&pl, &bv, sys->Valve[10 + i], dt);
        bc.dV = fCheckValve(&bc, dt);
        bv.dV = fSolValve(&bv, sys->Valve[10 + i], dt) - pl.dV + bc.dV;
        NumericallyDamp_Flow(&bv.dV, d);
        filterFlow(&bv, r);
        // Only in the second pass are the flows of both booster valves known. They are left in bio
        // for the booster call of the next step.
        if (i == 1) {
            tHydCheckValve &rc = ipb->RefillCheckV;
            // Becomes positive when the booster pressure drops below the reservoir's 0 bar, and
            // fluid is then drawn in.
            rc.dp = -pPB;
            rc.dV = fCheckValve(&rc, dt);
            rc.q = rc.dV * r;
            bio.qRefill = rc.q;
            bio.qOut[0] = ipb->PresBoosterV[0].q;
            bio.qOut[1] = ipb->PresBoosterV[1].q;
        }

        tHydSolValve &cv = ipb->ChamberV[i];
        tHydCheckValve &cc = ipb->ChamberCheckV[i];
        // Positive from master cylinder to damper chamber, for the solenoid valve and the check
        // valve alike.
        const double d2 = pc - D.p;
        cc.dp = cv.dp = d2;
        cc.dV = fCheckValve(&cc, dt);
        cv.dV = fSolValve(&cv, sys->Valve[8 + i], dt) + cc.dV;
        NumericallyDamp_Flow(&cv.dV, d2);
        filterFlow(&cv, r);

        // The wheel side does not see a negative damper chamber pressure, so suction there cannot
        // pull fluid out of the wheel cylinders.
        const double pa = std::max(0.0, D.p);
        for (int k = 0; k < 2; k++) {
            const int w = ipb->Circuit[i][k];
            tHydSolValve &in = ipb->CylInV[w], &out = ipb->CylOutV[w];
            tHydCheckValve &ic = ipb->InletCheckV[w];
            in.dp = pa - ipb->Cyl[w].p;
            // Opposite sign to the inlet valve: with 30 bar in the damper chamber and 50 bar at
            // the wheel, in.dp is -20 and ic.dp is +20, and the check valve's return flow is
            // subtracted from the net flow.
            ic.dp = ipb->Cyl[w].p - pa;
            ic.dV = fCheckValve(&ic, dt);
            in.dV = fSolValve(&in, sys->Valve[w], dt) - ic.dV;
            NumericallyDamp_Flow(&in.dV, in.dp);
            filterFlow(&in, r);
            // The outlet drains to the reservoir at 0 bar, so the wheel pressure is the whole
            // difference.
            out.dp = ipb->Cyl[w].p;
            out.dV = fSolValve(&out, sys->Valve[4 + w], dt);
            filterFlow(&out, r);
        }

        const int w1 = ipb->Circuit[i][0], w2 = ipb->Circuit[i][1];
        if (i == 0) {
            // Fluid passing to the damper chamber or the emulator lowers v0, which masterCylinder
            // turns into piston travel; fluid from the reservoir raises it.
            mc.v0 -= cv.dVFilt;
            mc.v0 += ipb->ResV.dVFilt - ipb->EmulV.dVFilt;
            ipb->Emul.v += ipb->EmulV.dVFilt;
        } else {
            mc.v1 -= cv.dVFilt;
        }
        // Each filtered flow is subtracted from one volume and added to its neighbour with the
        // same value. A new valve needs both entries, or fluid is lost between the volumes.
        D.v += cv.dVFilt - ipb->CylInV[w1].dVFilt - ipb->CylInV[w2].dVFilt + bv.dVFilt;
        for (int w : {w1, w2}) {
            ipb->Cyl[w].v += ipb->CylInV[w].dVFilt - ipb->CylOutV[w].dVFilt;
            // Pressures are renewed only after the flows of the circuit are finished, so both
            // wheels of a circuit are computed from the same damper chamber pressure.
            ipb->Cyl[w].p = calc_Vol2Pres(&ipb->Cyl[w].VolPres, ipb->Cyl[w].v);
        }
        D.p = calc_Vol2Pres(&D.VolPres, D.v);
        if (i == 0)
            ipb->Emul.p = calc_Vol2Pres(&ipb->Emul.VolPres, ipb->Emul.v);
    }

    for (int w = 0; w < 4; w++) {
        sys->pWB[w] = ipb->Cyl[w].p;
        sys->Trq_WB[w] = mBrakeCyl(&ipb->CylPar[w], &ipb->Cyl[w]);
    }
    sys->pMC = p0;
    sys->pMC_2nd = p1;
    sys->PedTravel = ipb->PedalRatio * mc.xPist_0;
    sys->PistTravel = mc.xPist_0;

    if (ipb->AddQuants) { // reported only; the state does not depend on it
        filterCheck(&ipb->EmulCheckV, ipb->EmulCheckV.dV, ipb->EmulCheckV.dp, r);
        filterCheck(&ipb->ResCheckV, ipb->ResCheckV.dV, ipb->ResCheckV.dp, r);
        for (int i = 0; i < 2; i++) {
            filterCheck(&ipb->PresBoosterCheckV[i], ipb->PresBoosterCheckV[i].dV,
                        ipb->PresBoosterCheckV[i].dp, r);
            filterCheck(&ipb->ChamberCheckV[i], ipb->ChamberCheckV[i].dV, ipb->ChamberCheckV[i].dp, r);
            tHydPresLimValve &pl = ipb->PresBoosterPLimV[i];
            // Damped on a copy, leaving the stored dV as the step computed it.
            double dV = pl.dV;
            NumericallyDamp_Flow(&dV, pl.dpRev);
            pl.dVFilt += 0.333 * (dV - pl.dVFilt);
            pl.q = pl.dVFilt * r;
        }
        for (int w = 0; w < 4; w++)
            filterCheck(&ipb->InletCheckV[w], ipb->InletCheckV[w].dV, ipb->InletCheckV[w].dp, r);
    }
    return 0;
}

// Declares the instance's quantities in the dictionary. The entries point straight into the
// record, so it must stay at its address until Delete removes them.
void Brake_HydIPB_DeclQuants(tHydIPB *ipb)
{
    if (ipb == nullptr)
        return;
    tDDefault *df = DDefaultCreate("Brake.Hyd.Sys.IPB.");
    char name[64];
    // The handles of these two quantities are kept: once they are set, Calc and presBooster_Calc
    // pass the values through them in each step.
    ipb->pPBEntry = DDefDouble4(df, "PresBooster.p", "bar", &ipb->PresBuildCyl.pPB, DDictPlace_Private);
    ipb->PresBuildCyl.TrqEntry =
        DDefDouble4(df, "PresBooster.Motor.Trq", "Nm", &ipb->PresBuildCyl.Trq, DDictPlace_Private);
    struct {
        const char *n;
        tHydVolume *v;
    } vols[3] = {{"Emul", &ipb->Emul}, {"DampChamber_0", &ipb->DampChamber[0]}, {"DampChamber_1", &ipb->DampChamber[1]}};
    for (auto &v : vols)
        snprintf(name, sizeof name, "%s.p", v.n), DDefDouble4(df, name, "bar", &v.v->p, DDictPlace_None);
    for (int w = 0; w < 4; w++)
        snprintf(name, sizeof name, "Cyl_%s.p", WheelName[w]),
            DDefDouble4(df, name, "bar", &ipb->Cyl[w].p, DDictPlace_None);
    for (auto &v : vols)
        snprintf(name, sizeof name, "%s.v", v.n), DDefDouble4(df, name, "m^3", &v.v->v, DDictPlace_None);
    for (int w = 0; w < 4; w++)
        snprintf(name, sizeof name, "Cyl_%s.v", WheelName[w]),
            DDefDouble4(df, name, "m^3", &ipb->Cyl[w].v, DDictPlace_None);

    static const char *const vn[14] = {
        "ResV",       "EmulV",       "CylInV_FL",   "CylInV_FR",   "CylInV_RL",
        "CylInV_RR",  "CylOutV_FL",  "CylOutV_FR",  "CylOutV_RL",  "CylOutV_RR",
        "ChamberV_0", "ChamberV_1",  "PresBoosterV_0", "PresBoosterV_1"};
    // Must have the same order as vn, since the loops below pair name and valve by index.
    tHydSolValve *const vs[14] = {&ipb->ResV,       &ipb->EmulV,           &ipb->CylInV[0],
                                  &ipb->CylInV[1],  &ipb->CylInV[2],       &ipb->CylInV[3],
                                  &ipb->CylOutV[0], &ipb->CylOutV[1],      &ipb->CylOutV[2],
                                  &ipb->CylOutV[3], &ipb->ChamberV[0],     &ipb->ChamberV[1],
                                  &ipb->PresBoosterV[0], &ipb->PresBoosterV[1]};
    const int n = 14;
    for (int i = 0; i < n; i++)
        snprintf(name, sizeof name, "%s.alpha", vn[i]), DDefDouble4(df, name, "", &vs[i]->alpha, DDictPlace_None);
    for (int i = 0; i < n; i++) {
        snprintf(name, sizeof name, "%s.state", vn[i]);
        DDefStates(DDefInt(df, name, "", &vs[i]->state, DDictPlace_None), 3, 0);
    }
    tHydIPBMotor &m = ipb->DCMotor;
    DDefDouble4(df, "PresBooster.Motor.rota", "kg*rad/s^2", &m.rota, DDictPlace_None);
    DDefDouble4(df, "PresBooster.Motor.iA", "A", &m.iA, DDictPlace_None);
    DDefDouble4(df, "PresBooster.Motor.TrqLoad_Demand", "Nm", &m.TrqLoad_Demand, DDictPlace_None);
    DDefDouble4(df, "PresBooster.Motor.TrqE_Demand", "Nm", &m.TrqE_Demand, DDictPlace_None);
    DDefDouble4(df, "PresBooster.Motor.TrqE", "Nm", &m.TrqE, DDictPlace_None);
    // Only the order of declaration differs here: chamber and booster valves come first, then the
    // others. The indices still refer to vn and vs.
    const int qOrder[14] = {10, 11, 12, 13, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    for (int i : qOrder)
        snprintf(name, sizeof name, "%s.q", vn[i]), DDefDouble4(df, name, "m^3/s", &vs[i]->q, DDictPlace_None);
    // This is the refill valve from the reservoir. The two check valves parallel to the booster
    // valves are declared further down under other names.
    DDefDouble4(df, "PresBoosterCheckV.q", "m^3/s", &ipb->RefillCheckV.q, DDictPlace_None);
    for (int i = 0; i < n; i++)
        snprintf(name, sizeof name, "%s.dp", vn[i]), DDefDouble4(df, name, "bar", &vs[i]->dp, DDictPlace_None);
    // Also switches on the extra filtering at the end of Calc; without it the fields behind the
    // quantities below would not be updated.
    ipb->AddQuants = SimCore_AddQuantsSelected("Brake-HydIPB") ? 1 : 0;
    if (ipb->AddQuants) {
        DDefDouble4(df, "MC.xPist_0", "m", &ipb->MC.xPist_0, DDictPlace_None);
        DDefDouble4(df, "MC.xPist_1", "m", &ipb->MC.xPist_1, DDictPlace_None);
        DDefDouble4(df, "MC.v0", "m^3", &ipb->MC.v0, DDictPlace_None);
        DDefDouble4(df, "MC.v1", "m^3", &ipb->MC.v1, DDictPlace_None);
        DDefDouble4(df, "EmulVcheckV.q", "m^3/s", &ipb->EmulCheckV.qFilt, DDictPlace_None);
        DDefDouble4(df, "ResVcheckV.q", "m^3/s", &ipb->ResCheckV.qFilt, DDictPlace_None);
        for (int w = 0; w < 4; w++)
            snprintf(name, sizeof name, "CylInVCheckV_%s.q", WheelName[w]),
                DDefDouble4(df, name, "m^3/s", &ipb->InletCheckV[w].qFilt, DDictPlace_None);
        for (int i = 0; i < 2; i++) {
            snprintf(name, sizeof name, "ChamberVCheckV_%d.q", i),
                DDefDouble4(df, name, "m^3/s", &ipb->ChamberCheckV[i].qFilt, DDictPlace_None);
            snprintf(name, sizeof name, "PresBoosterVCheckV_%d.q", i),
                DDefDouble4(df, name, "m^3/s", &ipb->PresBoosterCheckV[i].qFilt, DDictPlace_None);
        }
        for (int i = 0; i < 2; i++)
            snprintf(name, sizeof name, "PresBoosterVPLimV_%d.q", i),
                DDefDouble4(df, name, "m^3/s", &ipb->PresBoosterPLimV[i].q, DDictPlace_None);
        DDefDouble4(df, "Motor.TrqMech", "Nm", &m.TrqMech, DDictPlace_None);
    }
    DDefaultDelete(df);
}

// Also used by New on a record that is only partly filled. The data of user hooks is not freed.
void Brake_HydIPB_Delete(tHydIPB *ipb)
{
    if (ipb == nullptr)
        return;
    for (tLinMap *m : ipb->Trq_stat)
        LMDelete(m);
    LMDelete(ipb->Ped2pMC);
    // A valve marked Symmetric shares its dynamics with its partner, so only the partner's are
    // freed; otherwise the same memory would be released twice. The characteristics below follow
    // the same rule.
    for (tHydSolValve *v : {&ipb->CylInV[0], &ipb->CylInV[1], &ipb->CylInV[2], &ipb->CylInV[3],
                            &ipb->CylOutV[0], &ipb->CylOutV[1], &ipb->CylOutV[2], &ipb->CylOutV[3],
                            &ipb->ChamberV[0], &ipb->ChamberV[1], &ipb->PresBoosterV[0],
                            &ipb->PresBoosterV[1], &ipb->EmulV, &ipb->ResV})
        if (!v->Symmetric)
            HydComp_DeleteValveDyn(v->Dyn);
    for (tHydPresChar *c : {&ipb->CylPar[0].Ratio, &ipb->CylPar[1].Ratio, &ipb->CylPar[2].Ratio,
                            &ipb->CylPar[3].Ratio, &ipb->Cyl[0].VolPres, &ipb->Cyl[1].VolPres,
                            &ipb->Cyl[2].VolPres, &ipb->Cyl[3].VolPres, &ipb->DampChamber[0].VolPres,
                            &ipb->DampChamber[1].VolPres, &ipb->Emul.VolPres})
        if (!c->Symmetric)
            LMDelete(c->Map);
    // The dictionary keeps its entries: they must not point into the freed record.
    DDictUndefWithin(ipb, sizeof *ipb);
    free(ipb);
}

// Makes the kind available under the name "HydIPB", the text that KindName also holds for the
// messages.
int BrakeHydSys_Register_HydIPB(void)
{
    tModelClassDesc d{};
    d.VersionId = 1;
    d.CompatVersionId = 1;
    // The class calls its operations with untyped handles: each is stored with exactly the
    // signature it is called through.
    d.New = Model_Op(+[](tInfo *inf, tHydBrakeCfgIF *cfg, const char *kindKey) -> void * {
        return Brake_HydIPB_New(inf, cfg, kindKey);
    });
    d.Calc = Model_Op(+[](void *h, tHydBrakeSys_IF *sys, double dt) {
        return Brake_HydIPB_Calc(static_cast<tHydIPB *>(h), sys, dt);
    });
    d.Delete = Model_Op(+[](void *h) { Brake_HydIPB_Delete(static_cast<tHydIPB *>(h)); });
    d.DeclQuants = [](void *ipb) { Brake_HydIPB_DeclQuants((tHydIPB *)ipb); };
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return brake_RegisterOnce(ModelClass_HydBrakeSystem, "HydIPB", &d, 1);
}
