// Vehicle operator: the class-47 instance of the test run and its call each cycle on DrivMan's
// fields, and the built-in kind "QOROperator", which chooses an action from the target and the
// current operation state (hold, step one state on with key or starter, drive down to a stand)
// and waits between the actions. Set-up in the start thread; the cycle allocates nothing.
#include "driver/maneuver/VhclOperator.h"

#include "core/dict/DataDict.h"
#include "core/num/Vec3.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "driver/maneuver/DrivMan_Internal.h"
#include "vehicle/Vehicle.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// Marks "leave this output alone". It is compared exactly, which works because the value is only
// copied, never calculated with; the integer fields use it cast to int.
constexpr double Unset = DM_Unset;
const char *const Prefix = "DrivMan.VhclOperator";

// How long the start ramp waits for the vehicle to reach the operation state the run starts in
// [s of simulated time]. The operator acts there without its waits between the states, and
// each state change of the vehicle (an engine cranked to idle, a power train switched on) takes
// seconds; a vehicle still short of its state after this never reaches it.
constexpr double StartWaitMax = 60;

// One settings block of QOROperator; Unset leaves an output unchanged.
struct tOpBlock {
    // Key is not handled by apply(); hold() and step() write it themselves without testing for
    // Unset.
    int Key, GearNo, SelectorCtrl;
    double Gas, Clutch, Brake, BrakePark, BrakeLever, SteerAng, SteerTrq;
};

// The order is shared with BlockNames and BlockDefaults, which are indexed by it. The first four
// match the operation states 0 to 3, but state 4 (drive) is held with BlkDriving, which is 5.
enum { BlkAbsent, BlkPowerOff, BlkPowerAcc, BlkPowerOn, BlkStarting, BlkDriving, BlkStand2Off, nBlk };
const char *const BlockNames[nBlk] = {"Absent",   "PowerOff", "PowerAcc", "PowerOn",
                                      "Starting", "Driving",  "Stand2Off"};
// Values in the field order of tOpBlock. The Driving row, for example, reads Key 3, GearNo 1,
// SelectorCtrl 1, Gas 0, Clutch 1, brakes 0, steering angle unset, torque 0. Only Absent and
// PowerOff set a steering angle by default.
const tOpBlock BlockDefaults[nBlk] = {
    {0, 0, -9, 0, 0, 0, 1, 0, 0, 0},          {1, 0, -9, 0, 0, 0, 1, 0, 0, 0},
    {2, 0, -9, 0, 0, 0, 1, 0, Unset, 0},      {3, 0, -9, 0, 0, 0, 1, 0, Unset, 0},
    {4, 0, 0, 0, 1, 1, 0, 1, Unset, 0},       {3, 1, 1, 0, 1, 0, 0, 0, Unset, 0},
    {(int)Unset, 0, 0, 0, 1, 0.7, 0, 0, Unset, 0},
};

// Settings and progress of one operator instance. Phase carries an action across cycles: 0 waits,
// 1 is ready to act, and 2 means done for step() but steering and braking for driveDown(), which
// goes on to 3 (switch off) and 4 (done). A change of the current or target state puts it back to
// 0.
struct tQOROperator {
    int GearboxKind, StartEngineWithSST;
    int Phase;
    int LastCur, LastTrg;
    double tWaitForNextState, tWaited;
    tOpBlock Blk[nBlk];
    struct {
        // Speeds are in m/s once read, Grad is the brake change per second and Brake the highest
        // value of the ramp.
        double v_lim, v_BrakeEnd, Grad, Brake;
    } Brake2Stand;
    double BrakeSaved;
    double Steer2ZeroGrad; // [rad/s]
};

// ---- the built-in kind ----

void apply(const tQOROperator &q, const tOpBlock &b, tVhclOperator_IF &f)
{
    auto set = [](double v, double &out) {
        if (v != Unset) out = v;
    };
    // Gearbox kind 1 takes gear and clutch from the block; any other kind takes only the selector
    // position, and the block's Clutch is ignored.
    if (q.GearboxKind == 1) {
        if (b.GearNo != (int)Unset) f.GearNo = b.GearNo;
        set(b.Clutch, f.Clutch);
    } else if (b.SelectorCtrl != (int)Unset) {
        f.SelectorCtrl = b.SelectorCtrl;
    }
    set(b.Gas, f.Gas);
    set(b.Brake, f.Brake);
    set(b.BrakePark, f.BrakePark);
    set(b.BrakeLever, f.BrakeLever);
    set(b.SteerAng, f.Steering.Ang);
    set(b.SteerTrq, f.Steering.Trq);
    // The angle is set directly rather than moved, so no rate goes with it.
    f.Steering.AngVel = f.Steering.AngAcc = 0;
}

// Moves the steering angle toward the power-off angle; true once it is there (or no angle is
// set).
bool steerToZero(const tQOROperator &q, tVhclOperator_IF &f, double dt)
{
    const double trg = q.Blk[BlkPowerOff].SteerAng;
    if (trg == Unset) return true;
    // The tolerance is a little more than one step, so the angle cannot swing around the target.
    // At 30 deg/s and a dt of 0.001 s a step is 0.03 deg and the tolerance 0.033 deg: from 1 deg,
    // 33 steps lead to 0.01 deg, and the next call sets the target exactly.
    const double g = q.Steer2ZeroGrad, tol = 1.1 * g * dt;
    double &a = f.Steering.Ang;
    if (a > trg + tol || a < trg - tol) {
        const double dir = a > trg ? -1 : 1;
        a += dir * g * dt;
        f.Steering.AngVel = dir * g;
        f.Steering.AngAcc = f.Steering.Trq = 0;
        return false;
    }
    a = trg;
    f.Steering.AngVel = f.Steering.AngAcc = f.Steering.Trq = 0;
    return true;
}

// Phase 0 of a step: true once the waiting is over.
bool waited(tQOROperator &q, double dt)
{
    const int st = SimCore.State;
    // Waiting applies in these two simulation states only; in others, such as the start ramp, the
    // operator acts at once.
    if (st == SCState_Simulate || st == SCState_EndIdleGet) {
        if (q.tWaited < q.tWaitForNextState) q.tWaited += dt;
        // The margin absorbs rounding in the summed dt, which could otherwise cost one more cycle.
        if (q.tWaited < q.tWaitForNextState - 1e-12) return false;
    }
    return true;
}

// Releases the starter and rearms the wait, so the next action begins with the full waiting time.
void hold(tQOROperator &q, int blk, tVhclOperator_IF &f)
{
    f.SST = 0;
    f.Key = q.Blk[blk].Key;
    apply(q, q.Blk[blk], f);
    q.Phase = 0;
    q.tWaited = 0;
}

// One state on with the key (or the starter switch) and block blk.
void step(tQOROperator &q, int blk, tVhclOperator_IF &f, double dt, bool keyOnly)
{
    // The wait and the action can fall into the same cycle. Once Phase is 2 further calls do
    // nothing, so the key or starter is operated once per state change.
    if (q.Phase == 0 && waited(q, dt)) q.Phase = 1;
    if (q.Phase != 1) return;
    // keyOnly forces the key even in a vehicle with a starter switch.
    if (q.StartEngineWithSST && !keyOnly)
        f.SST = 1;
    else
        f.Key = q.Blk[blk].Key;
    // With keyOnly the pedals, gear and steering keep their values.
    if (!keyOnly) apply(q, q.Blk[blk], f);
    q.Phase = 2;
}

// From drive down to a stand and then the key position k.
void driveDown(tQOROperator &q, int k, tVhclOperator_IF &f, double dt)
{
    const int st = SimCore.State;
    if (q.Phase == 0) {
        const bool done = waited(q, dt);
        // Below idle speed a manual gearbox is put in neutral with the clutch at 1 already during
        // the wait, not only after it.
        if (st == SCState_EndIdleGet && q.GearboxKind == 1 &&
            Vehicle.Engine.rotv < Vehicle.Cfg.rotv_Idle) {
            f.GearNo = 0;
            f.Clutch = 1;
        }
        if (!done) return;
        q.Phase = 1;
    }
    if (q.Phase == 1) {
        // Braking to a stand is done only after the run or at low speed. At 50 km/h during the
        // simulation, with the default limit of 5 km/h, the step goes straight to phase 3 and
        // switches off without braking.
        if (st == SCState_EndIdleGet ||
            (st == SCState_Simulate && f.Velocity < q.Brake2Stand.v_lim)) {
            f.Gas = f.BrakeLever = f.BrakePark = 0;
            if (q.GearboxKind == 1) {
                f.GearNo = 0;
                f.Clutch = 1;
            } else {
                f.SelectorCtrl = 0;
            }
            // Kept from before the ramp, which overwrites the brake value.
            q.BrakeSaved = f.Brake;
            q.Phase = 2;
        } else {
            q.Phase = 3;
        }
    }
    if (q.Phase == 2) {
        // The brake ramp starts only when the steering has arrived; until then the brake stays as
        // it is.
        if (!steerToZero(q, f, dt)) return;
        // The ramp builds on the brake value of the last cycle, which comes back through DrivMan.
        // With the defaults and a dt of 0.001 s it goes 0, 0.5, 0.7. A higher brake value at the
        // start is lowered to the limit.
        f.Brake = std::fmax(std::fmin(q.Brake2Stand.Brake, f.Brake + q.Brake2Stand.Grad * dt), 0.0);
        if (f.Velocity < q.Brake2Stand.v_BrakeEnd) {
            // This value lasts only if the Stand2Off block leaves Brake unset, because phase 3
            // follows in the same cycle and applies that block.
            f.Brake = q.BrakeSaved;
            q.Phase = 3;
        } else {
            return;
        }
    }
    if (q.Phase == 3) {
        // Phase 3 runs once. Phase 4 then waits for the vehicle to change its state, which resets
        // the phase in qorCalc.
        if (q.StartEngineWithSST)
            f.SST = 1;
        else
            f.Key = k;
        tOpBlock b = q.Blk[BlkStand2Off];
        apply(q, b, f);
        q.Phase = 4;
    }
}

void *qorNew(tInfo *inf, tVhclOperator_CfgIF *cfg, const char *)
{
    tQOROperator *q = new (std::nothrow) tQOROperator{};
    if (q == nullptr) return nullptr;
    q->GearboxKind = cfg ? cfg->GearboxKind : 0;
    q->StartEngineWithSST = cfg ? cfg->StartEngineWithSST : 0;
    const std::string pre = std::string(Prefix) + ".";
    // Without a parameter set both readers return the defaults, so the operator also works
    // unconfigured.
    auto dbl = [&](const std::string &k, double def) {
        return inf ? iGetDblOpt(inf, (pre + k).c_str(), def) : def;
    };
    auto num = [&](const std::string &k, int def) {
        return inf ? iGetIntOpt(inf, (pre + k).c_str(), def) : def;
    };
    q->tWaitForNextState = dbl("tWaitForNextState", 0.5);
    for (int b = 0; b < nBlk; b++) {
        const tOpBlock &d = BlockDefaults[b];
        tOpBlock &o = q->Blk[b];
        // Gives keys such as "DrivMan.VhclOperator.Driving.Gas"; a missing key keeps the block's
        // default.
        const std::string bp = std::string(BlockNames[b]) + ".";
        o.Key = num(bp + "Key", d.Key);
        o.GearNo = num(bp + "GearNo", d.GearNo);
        o.SelectorCtrl = num(bp + "SelectorCtrl", d.SelectorCtrl);
        o.Gas = dbl(bp + "Gas", d.Gas);
        o.Clutch = dbl(bp + "Clutch", d.Clutch);
        o.Brake = dbl(bp + "Brake", d.Brake);
        o.BrakePark = dbl(bp + "BrakePark", d.BrakePark);
        o.BrakeLever = dbl(bp + "BrakeLever", d.BrakeLever);
        o.SteerAng = dbl(bp + "SteerAng", d.SteerAng);
        o.SteerTrq = dbl(bp + "SteerTrq", d.SteerTrq);
    }
    // Speeds are given in km/h and the steering rate in deg/s, then converted: 5 km/h becomes
    // about 1.39 m/s and 30 deg/s about 0.52 rad/s.
    q->Brake2Stand.v_lim = dbl("Brake2Stand.v_lim", 5) * num::Kmh2Ms;
    q->Brake2Stand.v_BrakeEnd = dbl("Brake2Stand.v_BrakeEnd", 0.1) * num::Kmh2Ms;
    q->Brake2Stand.Grad = dbl("Brake2Stand.Grad", 500);
    q->Brake2Stand.Brake = dbl("Brake2Stand.Brake", 0.7);
    q->Steer2ZeroGrad = dbl("Steer2Zero.Grad", 30) * num::Deg2RadShort;
    // No valid state has this value, so the first qorCalc sees a change and starts in phase 0.
    q->LastCur = q->LastTrg = -100;
    return q;
}

void qorDelete(void *h)
{
    delete static_cast<tQOROperator *>(h);
}

int qorCalc(void *h, tVhclOperator_IF *f, double dt)
{
    tQOROperator &q = *static_cast<tQOROperator *>(h);
    const int cur = f->OperationState, trg = f->OperationState_trg;
    // Each new current or target state starts its own action with a full wait, so a way over
    // several states waits before each step.
    if (cur != q.LastCur || trg != q.LastTrg) {
        q.Phase = 0;
        q.tWaited = 0;
    }
    q.LastCur = cur;
    q.LastTrg = trg;
    f->OperatorFinished = 0;
    // Protects the table index. For states outside 0 to 4, such as user states, the operator
    // leaves the controls alone and does not report itself finished.
    if (cur < 0 || cur > 4 || trg < 0 || trg > 4) return 0;
    const bool sst = q.StartEngineWithSST != 0;
    enum { Hold, Force, Step, Leave, Down };
    // For Down, blk is the key position to end in, not a block; Force and Leave do not use it.
    struct tAction {
        int what, blk;
    };
    // rows: target, columns: current state
    const tAction table[5][5] = {
        {{Hold, BlkAbsent}, {Leave, BlkAbsent}, {Step, BlkPowerOn}, {Step, BlkPowerOff}, {Down, 1}},
        {{Force, 0}, {Hold, BlkPowerOff}, {Step, sst ? BlkPowerOn : BlkPowerOff},
         {Step, BlkPowerOff}, {Down, 1}},
        {{Force, 0}, {Step, BlkPowerAcc}, {Hold, BlkPowerAcc},
         {Step, sst ? BlkPowerOff : BlkPowerAcc}, {Down, 2}},
        {{Force, 0}, {Step, BlkPowerAcc}, {Step, BlkPowerOn}, {Hold, BlkPowerOn}, {Down, 2}},
        {{Force, 0}, {Step, sst ? BlkStarting : BlkPowerAcc},
         {Step, sst ? BlkStarting : BlkPowerOn}, {Step, BlkStarting}, {Hold, BlkDriving}},
    };
    // Each call gives just the next action, and the vehicle's reaction selects the one after. From
    // power-off to drive with the key: the PowerAcc, PowerOn and Starting blocks as the state goes
    // 1, 2, 3, then hold with Driving at 4. With a starter switch, states 1 and 2 use Starting
    // directly.
    const tAction a = table[trg][cur];
    switch (a.what) {
    case Hold: {
        // hold() resets both values; they are put back below if the steering is still on its way.
        const int savedPhase = q.Phase;
        const double savedWait = q.tWaited;
        hold(q, a.blk, *f);
        const int st = SimCore.State;
        // Steering runs after hold(), because apply() inside it clears the steering rates that
        // steerToZero sets.
        if (a.blk == BlkDriving && (st == SCState_EndIdleGet || st == SCState_EndIdleSet) &&
            !steerToZero(q, *f, dt)) {
            q.Phase = savedPhase;
            q.tWaited = savedWait;
            return 0; // still steering: not yet held
        }
        f->OperatorFinished = 1;
        break;
    }
    // From the absent state the power-off settings are applied at once, without waiting and in
    // every cycle until the vehicle leaves that state.
    case Force:
        f->Key = q.Blk[BlkPowerOff].Key;
        apply(q, q.Blk[BlkPowerOff], *f);
        break;
    case Step: step(q, a.blk, *f, dt, false); break;
    case Leave: step(q, BlkAbsent, *f, dt, true); break;
    default: driveDown(q, a.blk, *f, dt); break;
    }
    return 0;
}

void qorDeclQuants(void *h)
{
    if (h == nullptr || !SimCore_AddQuantsSelected("VhclOperator-QOROperator")) return;
    tQOROperator &q = *static_cast<tQOROperator *>(h);
    DDefStates(DDefInt(nullptr, "DM.VhclOperator.QOROperator.Phase", "", &q.Phase, DDictPlace_None),
               5, 0);
}

int qorPreSimSetup(void *h, const tVhclOperator_Start *start, tVhclOperator_IF *f)
{
    const tQOROperator &q = *static_cast<const tQOROperator *>(h);
    // Only a start in drive needs the gear, clutch or selector and the steering angle of the start
    // conditions; in other states the record stays unchanged.
    if (f->OperationState != OperState_Drive) return 0;
    if (q.GearboxKind == 1) {
        f->GearNo = start->GearNo;
        f->Clutch = start->Clutch;
    } else {
        f->SelectorCtrl = start->SelectorCtrl;
    }
    f->Steering.Ang = start->SteerAng;
    return 0;
}

// ---- the interface record and DrivMan ----

void fromDrivMan(tVhclOperator_IF &f)
{
    // The controls are filled in as well as the states, so a field that the kind does not touch
    // goes back to DrivMan unchanged.
    const tDrivMan &dm = DrivMan;
    f.OperationState_trg = static_cast<int>(dm.OperationState_trg);
    f.OperationState = Vehicle.OperationState;
    f.OperationError = Vehicle.OperationError;
    f.Velocity = Vehicle.v;
    f.OperatorFinished = 0;
    f.Key = static_cast<int>(dm.Key);
    f.SST = dm.SST;
    f.Gas = dm.Gas;
    f.Brake = dm.Brake;
    f.BrakeLever = dm.BrakeLever;
    f.BrakePark = dm.BrakePark;
    f.Clutch = dm.Clutch;
    f.SelectorCtrl = dm.SelectorCtrl;
    f.GearNo = dm.GearNo;
    f.Steering.Ang = dm.Steer.Ang;
    f.Steering.AngVel = dm.Steer.AngVel;
    f.Steering.AngAcc = dm.Steer.AngAcc;
    f.Steering.Trq = dm.Steer.Trq;
    std::memcpy(f.UserSignal, dm.UserSignal, sizeof f.UserSignal);
}

// Only the controls are written back; a change the kind makes to the target state in its record is
// not taken over.
void toDrivMan(const tVhclOperator_IF &f)
{
    tDrivMan &dm = DrivMan;
    dm.GearNo = f.GearNo;
    dm.Brake = f.Brake;
    dm.BrakeLever = f.BrakeLever;
    dm.BrakePark = f.BrakePark;
    dm.Clutch = f.Clutch;
    dm.Gas = f.Gas;
    dm.Steer.Ang = f.Steering.Ang;
    dm.Steer.AngVel = f.Steering.AngVel;
    dm.Steer.AngAcc = f.Steering.AngAcc;
    dm.Steer.Trq = f.Steering.Trq;
    std::memcpy(dm.UserSignal, f.UserSignal, sizeof dm.UserSignal);
    dm.Key = static_cast<unsigned>(f.Key);
    dm.SST = f.SST;
    dm.SelectorCtrl = f.SelectorCtrl;
}

int fail()
{
    VhclOperator_Delete();
    return -1;
}

} // namespace

int VhclOperator_Register_QOROperator(void)
{
    tModelClassDesc d{};
    d.VersionId = 1;
    d.New = Model_Op(qorNew);
    d.Calc = Model_Op(qorCalc);
    d.Delete = Model_Op(qorDelete);
    d.DeclQuants = qorDeclQuants;
    d.PreSimSetup = Model_Op(qorPreSimSetup);
    d.PT_ParamsChanged = ParamsChanged_IgnoreCheck;
    return Model_RegisterQOROnce(ModelClass_VhclOperator, "QOROperator", &d);
}

namespace {

// The word of an operation state, as VhclOperator_Str2State reads it.
std::string stateWord(int s)
{
    static const char *const Words[5] = {"absent", "poweroff", "poweracc", "poweron", "drive"};
    if (s >= 0 && s < 5) return Words[s];
    if (s == OperState_Keep) return "keep";
    return s > 5 ? "user" + std::to_string(s - 5) : std::to_string(s);
}

// One more start-ramp cycle short of the target trg with the vehicle in cur: past the bound the
// start fails, naming the vehicle (the test run's data set) and the state it did not reach.
void startWait(double &waited, int trg, int cur, double dt)
{
    // True only until the bound is crossed, so the error is logged once, however long the ramp
    // goes on.
    const bool before = waited <= StartWaitMax;
    waited += dt;
    if (!(before && waited > StartWaitMax)) return;
    const char *vhcl =
        SimCore.TestRunInf != nullptr ? iGetStrOpt(SimCore.TestRunInf, "Vehicle", "") : "";
    LogErrF(
        EC_Init,
        "Vehicle '%s' did not reach its start state '%s' within %g s of the start (it is in '%s')",
        vhcl != nullptr && *vhcl != '\0' ? vhcl : "?", stateWord(trg).c_str(), StartWaitMax,
        stateWord(cur).c_str());
}

} // namespace

// The comparison is case-sensitive. NULL and unknown words give 0, the same as "absent", so a
// caller cannot tell them apart.
int VhclOperator_Str2State(const char *t)
{
    if (t == nullptr) return 0;
    static const char *const Words[5] = {"absent", "poweroff", "poweracc", "poweron", "drive"};
    for (int i = 0; i < 5; i++)
        if (std::strcmp(t, Words[i]) == 0) return i;
    if (std::strcmp(t, "keep") == 0) return OperState_Keep;
    // "user" and digits, all of them: "user3x" is another text; the digits are decimal
    if (std::strncmp(t, "user", 4) == 0 && t[4] != '\0' && std::strspn(t + 4, "0123456789") == std::strlen(t + 4)) {
        // Leading zeros are skipped: "user007" gives 5 + 7 = 12, and "user000" has no digits left
        // and gives 5.
        const char *d = t + 4 + std::strspn(t + 4, "0");
        long n = 0;
        if (*d == '\0') return 5;
        // The upper limit keeps the addition of 5 within int; a larger number falls through to 0.
        if (iTextWhole(d, 0, INT_MAX - 5, &n) == 1) return 5 + static_cast<int>(n);
    }
    return 0;
}

int VhclOperator_New(tInfo *tr)
{
    auto &op = drivMan.Op;
    // Must be set before the instance is made, as the kind's New receives a pointer to this
    // configuration.
    op.Cfg.GearboxKind = Vehicle.Cfg.GearBoxKind;
    op.Cfg.StartEngineWithSST = Vehicle.Cfg.StartEngineWithSST;
    const int rc = dm_ModelInstance_New(
        tr, ModelClass_VhclOperator, Prefix, "VhclOperator", "QOROperator 1", false, op.Desc,
        op.Handle, [](const tModelClassDesc &d, tInfo *h, const char *key) {
            return Model_OpAs<void *(tInfo *, tVhclOperator_CfgIF *, const char *)>(d.New)(
                h, &drivMan.Op.Cfg, key);
        });
    // A kind without Calc is refused here, and fail() also releases an instance already made.
    if (rc < 0 || op.Desc.Calc == nullptr) return fail();
    return 0;
}

void VhclOperator_Delete(void)
{
    auto &op = drivMan.Op;
    auto del = Model_OpAs<void(void *)>(op.Desc.Delete);
    // The cleared description and handle below make a repeated call harmless for the instance.
    if (del != nullptr && op.Handle != nullptr) del(op.Handle);
    op.Desc = tModelClassDesc{};
    op.Handle = nullptr;
    op.Finished = 0;
    op.SimState = 0;
    op.StartWait = 0;
    tDrivMan &dm = DrivMan;
    dm.OperatorActive = op.IdleActive;
    // The target goes back to the idle state, unless that is "keep", which leaves the last target
    // in place.
    if (op.IdleState != OperState_Keep) dm.OperationState_trg = static_cast<unsigned>(op.IdleState);
    dm.Steer.AngVel = dm.Steer.AngAcc = 0;
    // The controls are zeroed only for a vehicle reload; otherwise they keep their last values,
    // apart from the steering rates cleared above.
    if (SimCore.VhclReload) {
        dm.GearNo = 0;
        dm.Steer.Trq = 0;
        dm.SST = 0;
        dm.Key = 0;
        dm.SelectorCtrl = 0;
        for (int &u : dm.UserSignal) u = 0;
        dm.Brake = dm.BrakeLever = dm.BrakePark = dm.Clutch = dm.Gas = 0;
        dm.Steer.Ang = 0;
    }
}

int VhclOperator_Finished(void)
{
    return drivMan.Op.Finished;
}

void VhclOperator_StartState(void)
{
    const auto &op = drivMan.Op;
    tDrivMan &dm = DrivMan;
    if (!dm.OperatorActive) return;
    tVhclOperator_IF f{};
    fromDrivMan(f);
    const tDrivManStart &s = dm.Start;
    const tVhclOperator_Start start{s.GearNo, s.SelectorCtrl, s.Clutch, s.SteerAng, s.Velocity};
    auto pre = Model_OpAs<int(void *, const tVhclOperator_Start *, tVhclOperator_IF *)>(
        op.Desc.PreSimSetup);
    // The result is not checked. Without this function the record goes back to DrivMan with the
    // values it came with.
    if (pre != nullptr) pre(op.Handle, &start, &f);
    toDrivMan(f);
}

int VhclOperator_Calc(double dt)
{
    auto &op = drivMan.Op;
    tDrivMan &dm = DrivMan;
    const int state = SimCore.State;
    // The start wait is counted within one start ramp only and begins at zero in the next.
    if (state != SCState_StartSim) op.StartWait = 0;
    if (!dm.OperatorActive) return 0;
    const int trg = static_cast<int>(dm.OperationState_trg), cur = Vehicle.OperationState;
    tVhclOperator_IF f{};
    // The last start cycle sets the start controls instead of running an operator step, and
    // Finished is left as it was.
    if (state == SCState_StartLastCycle) {
        VhclOperator_StartState();
        op.SimState = state;
        return 0;
    }
    // Once finished at the target, the operator stays out of DrivMan and the controls belong to
    // the maneuver. A new target, vehicle state or simulation state makes it run again, except for
    // the change out of the last start cycle, which keeps Finished.
    if (trg == cur && (state == op.SimState || op.SimState == SCState_StartLastCycle)) {
        op.SimState = state;
        if (op.Finished) return 0;
    } else {
        op.Finished = 0;
        op.SimState = state;
    }
    fromDrivMan(f);
    f.CfgIF = &op.Cfg;
    auto calc = Model_OpAs<int(void *, tVhclOperator_IF *, double)>(op.Desc.Calc);
    if (calc != nullptr) {
        // A failed step hands nothing on: the controls stay as the maneuver left them, and
        // the cycle fails as it does for a failed vehicle-control or brake kind.
        if (calc(op.Handle, &f, dt) < 0) return -1;
        toDrivMan(f);
        dm.SteerBy = 1;
        op.Finished = f.OperatorFinished;
    } else {
        op.Finished = 0;
    }
    // While the start state is not reached the ramp is kept from ending, and the time spent counts
    // toward the limit. This also holds when there is no Calc to run.
    if (state == SCState_StartSim && !op.Finished) {
        SimCore.RampUpFinal = 0;
        startWait(op.StartWait, trg, cur, dt);
    }
    return 0;
}
