// The hybrid power trains with shafts and gear boxes: "HEV_Parallel" (the machine at P1, P2 or
// P3), "HEV_AxleSplit" (engine on one drive source, up to three motors on others) and
// "HEV_Serial" (an engine-generator set on a free shaft end, up to twelve traction motors),
// and the building steps they share with the power-split kind. Main thread at creation; the
// cycle allocates nothing.
#include "vehicle/pt/arch/PT_Hybrid.h"

#include "core/dict/DataDict.h"
#include "core/num/LM.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "vehicle/records/DriverRecords.h"
#include "vehicle/pt/driveline/DL_Generic.h"
#include "vehicle/pt/electric/PT_Electric.h"
#include "vehicle/pt/arch/PT_Strategy.h"
#include "vehicle/pt/frame/PowerTrain_Internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

namespace {
// The same global state that the kind "Generic" uses, so a hybrid and a conventional power train
// cannot exist side by side.
tPTGeneric &P = MyPTGeneric;
} // namespace

// ---- shared steps ----

int GetGBTypeAxleSplit(int gbKind, int clKind, int *type)
{
    if (gbKind != GBKind_AutoWithManual) return -1;
    switch (clKind) {
    case ClKind_Friction: *type = 0; return 0;
    case ClKind_DualFriction: *type = 1; return 0;
    case ClKind_Converter: *type = 2; return 0;
    default: return -1;
    }
}

// An open clutch breaks the path (0) and a converter contributes its present torque ratio; other
// kinds count as 1 even while they slip.
double ptHyb_ClutchFactor(int clKind, double iTrq)
{
    return clKind == ClKind_Open ? 0.0 : clKind == ClKind_Converter ? iTrq : 1.0;
}

// First step of a creation. The returned error count must be passed to ptHyb_End, which compares
// it with the count at the end.
int ptHyb_Begin(tPowerTrainCfgIF *cfg, int ptKind)
{
    const int err0 = pt_ErrCount();
    // What the old state owns has to be released before the assignment below overwrites the
    // pointers.
    DynOSRate_Delete(&P.DynOSRate);
    LM2DDelete(P.Retarder.Map);
    P = tPTGeneric{};
    P.Temp_init = Env.Temperature;
    P.nWheels = cfg->nWheels;
    // The hybrids step their inverters, battery control and supply without a test, unlike the kind
    // "Generic".
    P.Electric = 1;
    cfg->PTKind = ptKind;
    // Cleared so that no count from an earlier power train reaches the new control.
    powerTrain.Control.CfgIF.nPlanetGear = 0;
    ptHyb_PlanBegin();
    return err0;
}

// Creates the supply, the battery control and the driveline, which come first because the gear
// boxes are later linked to the driveline's drive sources. Returns 0, or -1 at the first failure.
int ptHyb_SupplyAndDriveLine(tInfo *inf, tPowerTrainCfgIF *cfg)
{
    if (PowerSupply_New(inf, -1) != 0) return -1;
    PowerSupply_TransferToPTCfgIF_AddBdy(cfg, &powerTrain.PowerSupply.CfgIF);
    if (BatteryCU_New(inf, -1) != 0) return -1;
    P.DynOSRate.OSRate = PowerTrain.nOS;
    tPTDriveLineCfgIF &dl = powerTrain.DriveLine.CfgIF;
    dl.nWheels = cfg->nWheels;
    // Wheels the vehicle does not have get zero inertia.
    for (int i = 0; i < PT_nWheelMax; i++) dl.Wheel_Iyy[i] = i < cfg->nWheels ? cfg->Iyy[i] : 0;
    if (DriveLine_New(inf) != 0) return -1;
    SetupDrivelineLinks(&powerTrain.DriveLine, &PowerTrain.DriveLine, cfg->PTKind);
    DriveLine_TransferToPTCfgIF(cfg, &dl);
    return 0;
}

// With copySpeeds the engine's data goes to the power train's configuration along with its masses.
// The serial kind passes false and adds just the bodies of engine and tank.
int ptHyb_Engine(tInfo *inf, tPowerTrainCfgIF *cfg, bool copySpeeds)
{
    if (Engine_New(inf, -1) != 0) return -1;
    SetupEngineLinks(&powerTrain.Engine, cfg->PTKind);
    const tPTEngineCfgIF &e = powerTrain.Engine.CfgIF;
    if (copySpeeds) {
        Engine_TransferToPTCfgIF_AddBdy(cfg, &e);
    } else {
        PowerTrain_AddBdy(cfg, &e.Bdy, e.Mounting);
        PowerTrain_AddBdy(cfg, &e.TankBdy, e.TankMounting);
    }
    return 0;
}

// Call it after ptHyb_Engine, as the speed comparison reads the engine's configuration. Passing
// nullptr as kindName suppresses the warning.
int ptHyb_ISG(tInfo *inf, tPowerTrainCfgIF *cfg, const char *kindName)
{
    if (Motor_New(inf, -1) != 0) return -1;
    SetupISGLinks(&powerTrain.ISG, &PowerTrain.ISG, cfg->PTKind);
    // Taken from the motor that has just been read, so the inverter is created on the same voltage
    // level.
    powerTrain.ISGInverter.CfgIF.Level = powerTrain.ISG.CfgIF.Level;
    if (Inverter_New(inf, -1) != 0) return -1;
    SetupInverterLinks(&powerTrain.ISGInverter, &PowerTrain.ISGInverter, &PowerTrain.MotorCU.ISGOut,
                       &PowerTrain.ISG, cfg->PTKind);
    const double wGen = powerTrain.ISG.CfgIF.rotv_Gen_max, wEng = powerTrain.Engine.CfgIF.rotv_max;
    // The creation goes on after this; an ISG limited to 600 rad/s on an engine reaching 650
    // merely gives the warning.
    if (kindName != nullptr && wEng > wGen)
        LogWarnF(EC_Init,
                 "PowerTrain '%s': maximum possible generator speed of ISG motor is less than the "
                 "maximum possible engine speed (%g < %g rpm)",
                 kindName, wGen * PT_Rad2Rpm, wEng * PT_Rad2Rpm);
    return 0;
}

// Creates motor k and then its inverter, and links both. The motor's mass is added here, while its
// further data reaches the controls by their own configuration.
int ptHyb_Motor(tInfo *inf, tPowerTrainCfgIF *cfg, int k)
{
    if (Motor_New(inf, k) != 0) return -1;
    // Kind number 4 is the axle split, where box 0 belongs to the engine, so motor 0 sits on box
    // 1. In the other kinds motor and box share their index.
    tPTGearBoxIF *gb = &PowerTrain.GearBox.IF[cfg->PTKind == 4 ? k + 1 : k];
    SetupMotorLinks(&powerTrain.Motor[k], &PowerTrain.Motor[k], gb, &PowerTrain.Inverter[k], cfg->PTKind, k);
    const tPTMotorCfgIF &m = powerTrain.Motor[k].CfgIF;
    PowerTrain_AddBdy(cfg, &m.Bdy, m.Mounting);
    powerTrain.Inverter[k].CfgIF.Level = m.Level;
    if (Inverter_New(inf, k) != 0) return -1;
    SetupInverterLinks(&powerTrain.Inverter[k], &PowerTrain.Inverter[k], &PowerTrain.MotorCU.MotorOut[k],
                       &PowerTrain.Motor[k], cfg->PTKind);
    return 0;
}

// The motor argument is the machine on the box's input, or nullptr for a box that belongs to the
// engine or to the parallel kinds.
int ptHyb_GearBox(tInfo *inf, tPowerTrainCfgIF *cfg, int k, tPTMotorIF *motor)
{
    if (GearBox_New(inf, k) != 0) return -1;
    SetupGearBoxLinks(&powerTrain.GearBox[k], &PowerTrain.GearBox.IF[k], &PowerTrain.DriveLine.DriveOut[k],
                      &PowerTrain.TransmCU.GearboxOut[k], motor, cfg->PTKind, k);
    const tPTGearBoxCfgIF &g = powerTrain.GearBox[k].CfgIF;
    // The first box describes the gear box of the whole power train; further boxes add just their
    // mass.
    if (k == 0)
        GearBox_TransferToPTCfgIFAddBdy(cfg, &g);
    else
        PowerTrain_AddBdy(cfg, &g.Bdy, g.Mounting);
    return 0;
}

// Creates the control units after all components, because the power-train control checks their
// data while it is created. The counts are set before the units that use them.
int ptHyb_Controls(tInfo *inf, tPowerTrainCfgIF *cfg, bool engine)
{
    powerTrain.TransmCU.CfgIF.nGearbox = P.nGearbox;
    powerTrain.TransmCU.CfgIF.nClutch = P.nClutch;
    if (P.nGearbox > 0) {
        if (TransmCU_New(inf, -1) != 0) return -1;
        // The serial kind has already set the gear box kind in cfg itself, so its transmission
        // control does not pass its data on.
        if (cfg->PTKind != 6) TransmCU_TransferToPTCfgIF(cfg, &powerTrain.TransmCU.CfgIF);
    }
    if (engine && EngineCU_New(inf, -1) != 0) return -1;
    powerTrain.MotorCU.CfgIF.nMotor = P.nMotor;
    if (MotorCU_New(inf, -1) != 0 || PTControl_New(inf, -1) != 0) return -1;
    // These two values are results of the power-train control's creation and can be copied only
    // after it.
    cfg->StartEngineWithSST = powerTrain.Control.CfgIF.StartEngineWithSST;
    cfg->Velocity_max = powerTrain.Control.CfgIF.Velocity_max;
    return 0;
}

// Releases the components of all hybrid kinds, whichever was built, so it also fits a creation
// that stopped early. The slots run to PT_nCompMax because P's counts do not tell how far the
// creation got.
void ptHyb_DeleteAll(void)
{
    PTControl_Delete(-1);
    EngineCU_Delete(-1);
    Engine_Delete(-1);
    MotorCU_Delete(-1);
    Inverter_Delete(-1);
    Motor_Delete(-1);
    TransmCU_Delete(-1);
    FreeEnd_Delete(0);
    for (int k = 0; k < PT_nCompMax; k++) {
        Inverter_Delete(k);
        Motor_Delete(k);
        GearBox_Delete(k);
    }
    Clutch_Delete(0);
    AddSubBlock_Delete(0);
    AddSubBlock_Delete(1);
    DriveLine_Delete();
    BatteryCU_Delete(-1);
    PowerSupply_Delete(-1);
    DynOSRate_Delete(&P.DynOSRate);
}

// Last step of a creation: an error reported on the way makes it fail even though the single steps
// returned success. On failure everything is released and nullptr returned.
void *ptHyb_End(int err0, void (*declQuants)(void))
{
    declQuants();
    if (pt_ErrCount() != err0) {
        ptHyb_DeleteAll();
        return nullptr;
    }
    return &P;
}

// Hands the current values of the watched states to the oscillation detector. Does nothing while
// the simulation is not running or when no state is registered.
void ptHyb_WatchStates(bool running)
{
    if (!running || P.nDof <= 0) return;
    double x[PTGen_nDofMax];
    for (int k = 0; k < P.nDof; k++) x[k] = *P.DofState[k];
    DynOSRate_DetectOsc(&P.DynOSRate, x);
}

// Adapts the rate for the next cycle and publishes it. Call it after the last sub-step, since the
// step width of the running cycle was derived from the old rate.
void ptHyb_EndCycle(bool running)
{
    if (running) DynOSRate_AdaptOSRate(&P.DynOSRate);
    PowerTrain.nOS = P.DynOSRate.OSRate;
}

// Writes the heading and runs the checks in the order of the slots, then the supply's. Slots
// without a check are skipped; the first negative result ends the run.
int ptHyb_ModelCheck(const char *name, tInfo *arg, const tPTKindSlot *const *slots, int n)
{
    FILE *f = pt_DesignFile();
    if (f == nullptr) return -1;
    const std::string rule(77, '#');
    fprintf(f, "\n\n\n%s\n# PowerTrain.Kind = %s\n%s\n\n", rule.c_str(), name, rule.c_str());
    for (int i = 0; i < n; i++) {
        auto mc = Model_OpAs<tKindModelCheck>(slots[i]->Desc.ModelCheck);
        if (mc != nullptr && mc(slots[i]->Handle, arg) < 0) return -1;
    }
    auto mc = Model_OpAs<tKindModelCheck>(powerTrain.PowerSupply.Desc.ModelCheck);
    if (mc != nullptr && mc(powerTrain.PowerSupply.Handle, arg) < 0) return -1;
    return 0;
}

// ---- the sub-step stages the kinds share ----

void ptHyb_EngineStep(double h)
{
    EngineCU_Calc(h, -1);
    SetInputViaLinks(&powerTrain.Engine.K.Links);
    Engine_Calc(h, -1);
}

// The inverter is stepped before the ISG's links are copied, so the motor works with voltages of
// the same sub-step.
void ptHyb_ISGStep(double h)
{
    pt_InverterInputs(powerTrain.ISGInverter);
    Inverter_Calc(h, -1);
    SetInputViaLinks(&powerTrain.ISG.Links);
    Motor_Calc(h, -1);
}

void ptHyb_MotorStep(double h, int k)
{
    pt_InverterInputs(powerTrain.Inverter[k]);
    Inverter_Calc(h, k);
    SetInputViaLinks(&powerTrain.Motor[k].Links);
    Motor_Calc(h, k);
}

// Start of a sub-step for sequences that do not use the plan: it copies all links every time.
// planSources is its counterpart with the sub-step's index.
void ptHyb_SourcesStep(double h, int nMotor)
{
    Supp2Bdy_Reset();
    DriveTrq_Reset();
    ptHyb_EngineStep(h);
    MotorCU_Calc(h, -1);
    ptHyb_ISGStep(h);
    for (int k = 0; k < nMotor; k++) ptHyb_MotorStep(h, k);
    TransmCU_Calc(h, -1);
}

// The ISG is on the clutch's input side and takes over its speed right after the clutch has been
// stepped.
void ptHyb_Clutch0Step(double h)
{
    SetInputViaLinks(&powerTrain.Clutch[0].K.Links);
    Clutch_Calc(h, 0);
    UpdateRotationalQuantities(&PowerTrain.ISG.rot, &PowerTrain.ISG.rotv, PowerTrain.Clutch[0].rot_in,
                               PowerTrain.Clutch[0].rotv_in);
}

void ptHyb_GearBoxStep(double h, int k)
{
    SetInputViaLinks(&powerTrain.GearBox[k].K.Links);
    GearBox_Calc(h, k);
}

namespace {

// Motor k turning with gear box g's input.
void motorFromGearBox(int k, int g)
{
    const tPTGearBoxIF &b = PowerTrain.GearBox.IF[g];
    UpdateRotationalQuantities(&PowerTrain.Motor[k].rot, &PowerTrain.Motor[k].rotv, b.rot_in, b.rotv_in);
}

} // namespace

// Motor k and box g are given separately, as their indices differ where the engine has a box of
// its own.
void ptHyb_MotorGearBoxStep(double h, int k, int g)
{
    ptHyb_GearBoxStep(h, g);
    motorFromGearBox(k, g);
}

// The battery control runs ahead of the supply, so its limits are those the supply works with in
// this sub-step.
void ptHyb_SupplyStep(double h)
{
    BatteryCU_Calc(h, -1);
    PowerSupply_Calc(h, -1);
}


// ---- the sub-step plan ----

tPTHybPlan ptHybPlan;

// Called from ptHyb_Begin, so no sub-step function of an earlier power train remains if the new
// creation fails.
void ptHyb_PlanBegin(void)
{
    ptHybPlan = tPTHybPlan{};
}

// Call it once the engine and gear box 0 exist, because their mountings decide where the support
// torques go. The lookup is done here to keep it out of the cycle.
void ptHyb_PlanSettle(void (*subStep)(double h))
{
    tPTHybPlan &p = ptHybPlan;
    p.SuppEng = Supp2Bdy_Target(powerTrain.Engine.CfgIF.Mounting);
    p.SuppGB = Supp2Bdy_Target(powerTrain.GearBox[0].CfgIF.Mounting);
    DriveTrq_Reset();
    p.SubStep = subStep;
}

void ptHyb_RunPlan(double h, int n, bool running)
{
    tPTHybPlan &p = ptHybPlan;
    p.N = n;
    p.Running = running;
    for (int i = 0; i < n; i++) {
        p.I = i;
        p.SubStep(h);
    }
}

// idx -1 stands for the ISG and 0 upwards for the traction motors. The sub-step's index goes along
// so that links meant for the first sub-step can be left out later.
void ptHyb_PlanMachine(double h, int idx)
{
    Machine_Step(h, idx, ptHybPlan.I);
}

// With nullptr the caller has already supplied the driveline's inputs. The flag tells the
// driveline that a new cycle begins.
void ptHyb_PlanDriveLine(double h, const tPTLinkList *links)
{
    if (links != nullptr) SetInputViaLinks(links);
    DriveLine_CalcSubStep(h, ptHybPlan.I == 0);
}

namespace {

void declOSRate()
{
    DDefInt(nullptr, "PT.OSRate", "", &P.DynOSRate.OSRate, DDictPlace_None);
}

// Quantities of the kinds with engine, clutch 0 and gear boxes.
void declShaftKinds(void *h, bool clutch, bool freeEnd)
{
    if (h == nullptr) return;
    declOSRate();
    EngineCU_DeclQuants(-1);
    Engine_DeclQuants(-1);
    if (clutch) Clutch_DeclQuants(0);
    for (int k = 0; k < P.nGearbox; k++) GearBox_DeclQuants(k);
    if (freeEnd) FreeEnd_DeclQuants(0);
    DriveLine_DeclQuants();
    BattTempCtrl_DeclQuants();
}

// The driveline's input speed of drive source k back into gear box k's output.
void gearBoxOut(int k)
{
    UpdateRotationalQuantities(&PowerTrain.GearBox.IF[k].rot_out, &PowerTrain.GearBox.IF[k].rotv_out,
                               PowerTrain.DriveLine.DriveOut[k].rot_in, PowerTrain.DriveLine.DriveOut[k].rotv_in);
}

// The motors sit on gear boxes off .. off + nMotor - 1 (behind the engine's gear box where
// there is one): the controls' motor-to-wheel ratios through each motor's gear box and clutch.
void motorRatios(int off, int nW)
{
    tPTControlIF &c = PowerTrain.Control;
    for (int k = 0; k < P.nMotor; k++) {
        const tPTGearBoxIF &gb = PowerTrain.GearBox.IF[k + off];
        const double h = ptHyb_ClutchFactor(powerTrain.GearBox[k + off].CfgIF.ClKind, gb.ClutchOut.i_TrqIn2Out) *
                         gb.i_TrqIn2Out;
        for (int w = 0; w < nW; w++) c.MotorIn[k].i_M2W[w] = h * PowerTrain.DriveLine.DriveOut[k + off].i_D2W[w];
    }
}

// Each motor's speed from its gear box's input.
void motorSpeeds(int off)
{
    for (int k = 0; k < P.nMotor; k++) motorFromGearBox(k, k + off);
}

// ---- the links a cycle's first sub-step copies alone ----
//
// A kind's sequence sets some rotations (angle and speed) itself from the shaft they turn with,
// right after the component that writes that shaft's and before the next copy: their links
// would copy what is there already, so only the first sub-step copies them (and only where no
// other link touches them, which pt_LinkOncePerCycle checks).

void rotationOnce(tPTLinkList *l, const double &rot, const double &rotv, const double &srcRot,
                  const double &srcRotv)
{
    pt_LinkOncePerCycle(l, &rot, &srcRot);
    pt_LinkOncePerCycle(l, &rotv, &srcRotv);
}

// The ISG turning with src's input.
template <class T> void isgOnce(const T &src)
{
    rotationOnce(&powerTrain.ISG.Links, PowerTrain.ISG.rot, PowerTrain.ISG.rotv, src.rot_in, src.rotv_in);
}

// Motors 0 .. nMotor - 1 turning with the inputs of gear boxes off .. off + nMotor - 1.
void motorsOnce(int off, int nMotor)
{
    for (int k = 0; k < nMotor; k++) {
        const tPTGearBoxIF &g = PowerTrain.GearBox.IF[k + off];
        rotationOnce(&powerTrain.Motor[k].Links, PowerTrain.Motor[k].rot, PowerTrain.Motor[k].rotv, g.rot_in,
                     g.rotv_in);
    }
}

// The outputs of the first n gear boxes, set back from the driveline after it.
void gearBoxOutsOnce(int n)
{
    for (int k = 0; k < n; k++) {
        const tPTGearBoxIF &g = PowerTrain.GearBox.IF[k];
        const auto &d = PowerTrain.DriveLine.DriveOut[k];
        rotationOnce(&powerTrain.GearBox[k].K.Links, g.rot_out, g.rotv_out, d.rot_in, d.rotv_in);
    }
}

// ---- pieces of the kinds' sequences ----

// Start of a sub-step: the drive torques (where the plan clears them) and in the last, the
// support torques cleared, the engine after its control, the motor control unit, the ISG and
// the first nMotor motors, the transmission control.
void planSources(double h, int nMotor)
{
    Supp2Bdy_Reset();
    DriveTrq_Reset();
    EngineCU_Calc(h, -1);
    SetInputViaLinks(&powerTrain.Engine.K.Links);
    Engine_Calc(h, -1);
    MotorCU_Calc(h, -1);
    ptHyb_PlanMachine(h, -1);
    for (int k = 0; k < nMotor; k++) ptHyb_PlanMachine(h, k);
    TransmCU_Calc(h, -1);
}

void planClutch0(double h)
{
    SetInputViaLinks(&powerTrain.Clutch[0].K.Links);
    Clutch_Calc(h, 0);
}

// Leaves out the output speed's links after the first sub-step; planGearBoxOutsAndSupply has set
// these values by then.
void planGearBox(double h, int k)
{
    SetInputViaLinksOfSubStep(&powerTrain.GearBox[k].K.Links, ptHybPlan.I);
    GearBox_Calc(h, k);
}

// The motors' gear boxes from off on, each followed by its motor's speed.
void planMotorGearBoxes(double h, int off)
{
    for (int k = 0; k < P.nMotor; k++) {
        planGearBox(h, k + off);
        motorFromGearBox(k, k + off);
    }
}

// After the driveline: the speeds back into the first nGearBox gear boxes' outputs, the
// battery control and the supply.
void planGearBoxOutsAndSupply(double h, int nGearBox)
{
    for (int k = 0; k < nGearBox; k++) gearBoxOut(k);
    ptHyb_SupplyStep(h);
}

// The end of a sub-step: the driveline after its links, then the above.
void planDriveLineAndSupply(double h, int nGearBox)
{
    ptHyb_PlanDriveLine(h, &powerTrain.DriveLine.K.Links);
    planGearBoxOutsAndSupply(h, nGearBox);
}

void pt_PreSimCommon(tPTPreSimIF *s, tPowerTrainIF *f)
{
    for (int w = 0; w < P.nWheels && w < PT_nWheelMax; w++) f->WheelOut[w].rotv = s->WheelRotv[w];
}

// The cycle's sub-steps after the control: the plan run at the rate of the cycle, which the
// run may adapt.
void runCycle(double dt)
{
    const int n = P.DynOSRate.OSRate;
    const double h = n > 0 ? dt * (1.0 / n) : 0.0;
    const bool running = pt_SimRunning();
    ptHyb_RunPlan(h, n, running);
    ptHyb_EndCycle(running);
}

// ---- kind "HEV_Parallel" ----

// P1 and P2: clutch 0 between the ISG (turning with the clutch's input) and the gear box, P2's
// motor 0 after the clutch, turning with the box's input; the engine's and the box's support
// torques where the kind books them.
template <bool P2, bool Support> void subStepP12(double h)
{
    planSources(h, 0);
    planClutch0(h);
    // Matches isgOnce(PowerTrain.Clutch[0]) in parNew; changing one of them means changing the
    // other.
    UpdateRotationalQuantities(&PowerTrain.ISG.rot, &PowerTrain.ISG.rotv, PowerTrain.Clutch[0].rot_in,
                               PowerTrain.Clutch[0].rotv_in);
    if constexpr (P2) ptHyb_PlanMachine(h, 0);
    planGearBox(h, 0);
    if constexpr (P2) motorFromGearBox(0, 0);
    planDriveLineAndSupply(h, 1);
    // Stands after the gear box and the driveline, so the torques booked are those of this
    // sub-step.
    if constexpr (Support) Calc_Supp2Bdy_TrqTo(ptHybPlan.SuppEng, ptHybPlan.SuppGB);
    ptHyb_WatchStates(ptHybPlan.Running);
}

// P3: the ISG on the gear box's input, clutch 0 and motor 0 behind the box, the box's inertia
// reaction on its mounting where the kind books it, torques and inertias summed into the
// driveline's input.
template <bool Support> void subStepP3(double h)
{
    planSources(h, 0);
    planGearBox(h, 0);
    const tPTGearBoxIF &g = PowerTrain.GearBox.IF[0];
    // The ISG follows the gear box's input here instead of the clutch, in line with isgOnce for
    // this type in parNew.
    UpdateRotationalQuantities(&PowerTrain.ISG.rot, &PowerTrain.ISG.rotv, g.rot_in, g.rotv_in);
    planClutch0(h);
    ptHyb_PlanMachine(h, 0);
    if constexpr (Support)
        Supp2Bdy_AddTrq(powerTrain.GearBox[0].CfgIF.Mounting, powerTrain.Engine.CfgIF.CrankAxis, g.Trq_SuppInert);
    for (int b = 0; b < 2; b++) AddSubBlock_Step(h, b);
    planDriveLineAndSupply(h, 1);
    ptHyb_WatchStates(ptHybPlan.Running);
}

// Picks one of the compiled variants at creation. Types 0 and 1 share a template and differ by the
// extra motor; type 2 is P3.
void (*parallelSubStep(int type, bool support))(double)
{
    if (type == 2) return support ? subStepP3<true> : subStepP3<false>;
    if (type == 1) return support ? subStepP12<true, true> : subStepP12<true, false>;
    return support ? subStepP12<false, true> : subStepP12<false, false>;
}

const char *const ParallelTypes[3] = {"P1", "P2", "P3"};

// Creates the parallel kinds. The type sets the number of motors (none for P1, otherwise one), the
// kind number and the links that are copied once per cycle.
void *parNew(tInfo *inf, tPowerTrainCfgIF *cfg, const char *)
{
    const int err0 = ptHyb_Begin(cfg, 1);
    const char *type = iGetStrOpt(inf, "PowerTrain.ParallelType", "P1");
    P.ParallelType = 0;
    // A text that matches no type is reported, and the creation carries on with type 0.
    bool known = false;
    for (int t = 0; t < 3; t++)
        if (std::strcmp(type, ParallelTypes[t]) == 0) {
            P.ParallelType = t;
            known = true;
        }
    if (!known)
        iValueError(inf, "PowerTrain.ParallelType", "%s is an unknown parallel powertrain type",
                    type);
    P.CalcSupp2Bdy_Trq = iGetIntOpt(inf, "PowerTrain.CalcSupp2Bdy_Trq", 1);
    P.nGearbox = 1;
    P.nClutch = iGetIntOpt(inf, "PowerTrain.nClutch", 1);
    P.nMotor = P.ParallelType == 0 ? 0 : 1;
    // Replaces the number given to ptHyb_Begin: P1, P2 and P3 become 1, 2 and 3. It must be set
    // before the components are linked, since the link setups branch on it.
    cfg->PTKind = 1 + P.ParallelType;
    powerTrain.nClutchRec = 1;
    for (int k = 1; k < PT_nCompMax; k++) PowerDelta.PT.Clutch[k] = 0;
    auto fail = []() -> void * {
        ptHyb_DeleteAll();
        return nullptr;
    };
    if (ptHyb_SupplyAndDriveLine(inf, cfg) != 0) return fail();
    // The sums feed the driveline, so the driveline has to exist by now.
    if (P.ParallelType == 2 && SetupP3Sums() != 0) return fail();
    if (ptHyb_GearBox(inf, cfg, 0, nullptr) != 0) return fail();
    if (Clutch_New(inf, 0) != 0) return fail();
    SetupClutchLinks(&powerTrain.Clutch[0], cfg->PTKind);
    if (ptHyb_Engine(inf, cfg, true) != 0) return fail();
    if (ptHyb_ISG(inf, cfg, P.ParallelType != 1 ? "Parallel" : nullptr) != 0) return fail();
    if (P.ParallelType != 0 && ptHyb_Motor(inf, cfg, 0) != 0) return fail();
    if (ptHyb_Controls(inf, cfg, true) != 0) return fail();
    ptHyb_PlanSettle(parallelSubStep(P.ParallelType, P.CalcSupp2Bdy_Trq != 0));
    // The source has to be the same shaft from which the chosen sub-step updates the ISG: the gear
    // box's input for P3, the clutch's input for P1 and P2.
    if (P.ParallelType == 2)
        isgOnce(PowerTrain.GearBox.IF[0]);
    else
        isgOnce(PowerTrain.Clutch[0]);
    // Done for P2 alone. P3's motor sits behind the gear box and its rotation is not set by the
    // sequence, so its links must be copied in every sub-step.
    if (P.ParallelType == 1) motorsOnce(0, 1);
    gearBoxOutsOnce(1);
    return ptHyb_End(err0, declOSRate);
}

void parDeclQuants(void *h)
{
    declShaftKinds(h, true, false);
}

// Computes the machine-to-wheel ratios for the control from the last cycle's state, runs the
// control once, then the sub-steps.
int parCalc(void *, tPowerTrainIF *, double dt)
{
    tPTControlIF &c = PowerTrain.Control;
    const int nW = std::min(P.nWheels, static_cast<int>(PT_nWheelMax));
    const int type = P.ParallelType;
    const tPTGearBoxIF &gb = PowerTrain.GearBox.IF[0];
    const int gbCl = powerTrain.GearBox[0].CfgIF.ClKind;
    const double K = ptHyb_ClutchFactor(powerTrain.Clutch[0].CfgIF.ClKind, PowerTrain.Clutch[0].i_TrqIn2Out);
    const double G = ptHyb_ClutchFactor(gbCl, gb.ClutchOut.i_TrqIn2Out);
    const double *iD2W = PowerTrain.DriveLine.DriveOut[0].i_D2W;
    for (int w = 0; w < nW; w++) {
        if (type != 2) {
            // P1 and P2: with both clutches closed, a gear ratio of 3 and a driveline ratio of 4,
            // the ISG has 12. If clutch 0 is of the open kind the ISG drops to 0, while P2's motor
            // behind it keeps its 12.
            c.ISGIn.i_M2W[w] = K * G * gb.i_TrqIn2Out * iD2W[w];
            if (type == 1) c.MotorIn[0].i_M2W[w] = G * gb.i_TrqIn2Out * iD2W[w];
        } else {
            // P3: a dual clutch box uses the plain gear ratio, the other kinds their torque ratio,
            // multiplied by the converter's where there is one.
            const double H = gbCl == ClKind_Open ? 0.0
                             : gbCl == ClKind_Converter ? gb.ClutchOut.i_TrqIn2Out * gb.i_TrqIn2Out
                             : gbCl == ClKind_DualFriction ? gb.i
                                                           : gb.i_TrqIn2Out;
            // The motor is behind the gear box, so no gear ratio enters: with a driveline ratio of
            // 4 and clutch factor 1 it is 4.
            c.MotorIn[0].i_M2W[w] = K * iD2W[w];
            c.ISGIn.i_M2W[w] = H * iD2W[w];
        }
    }
    PTControl_Calc(dt, -1);
    runCycle(dt);
    return 0;
}

// Passes the speeds on from the wheels towards the engine; the chain stops at the first component
// that fails.
int parPreSim(void *, tPTPreSimIF *s, tPowerTrainIF *f)
{
    pt_PreSimCommon(s, f);
    if (DriveLine_PreSimSetup(s, P.nWheels) < 0 || Clutch_PreSimSetup(s) < 0 ||
        GearBox_PreSimSetup(s, P.nGearbox, 0, s->GearNo, 0) < 0 || TransmCU_PreSimSetup(s, P.nGearbox) < 0)
        return -1;
    return 0;
}

int parModelCheck(void *, tInfo *arg)
{
    const tPTKindSlot *slots[] = {&powerTrain.Engine.K, &powerTrain.Clutch[0].K, &powerTrain.GearBox[0].K,
                                  &powerTrain.DriveLine.K};
    return ptHyb_ModelCheck("Parallel", arg, slots, 4);
}

// ---- kind "HEV_AxleSplit" ----

// The engine's and gear box 0's support torques, whatever CalcSupp2Bdy_Trq says; the motors'
// gear boxes behind the engine's.
void subStepAxleSplit(double h)
{
    const int nMotor = P.nMotor;
    planSources(h, nMotor);
    planClutch0(h);
    UpdateRotationalQuantities(&PowerTrain.ISG.rot, &PowerTrain.ISG.rotv, PowerTrain.Clutch[0].rot_in,
                               PowerTrain.Clutch[0].rotv_in);
    planGearBox(h, 0);
    // Can stand ahead of the motors' boxes, since it concerns the engine and box 0, which have
    // both been stepped.
    Calc_Supp2Bdy_TrqTo(ptHybPlan.SuppEng, ptHybPlan.SuppGB);
    planMotorGearBoxes(h, 1);
    planDriveLineAndSupply(h, nMotor + 1);
    ptHyb_WatchStates(ptHybPlan.Running);
}

// Creates the axle split kind with up to three motors. Gear box 0 belongs to the engine and box k
// to motor k - 1, so two motors need three boxes.
void *asNew(tInfo *inf, tPowerTrainCfgIF *cfg, const char *)
{
    const int err0 = ptHyb_Begin(cfg, 4);
    P.nMotor = pt_MotorCount(inf, 3);
    P.nGearbox = P.nMotor + 1;
    P.nClutch = iGetIntOpt(inf, "PowerTrain.nClutch", 1);
    P.CalcSupp2Bdy_Trq = iGetIntOpt(inf, "PowerTrain.CalcSupp2Bdy_Trq", 1);
    powerTrain.nClutchRec = 1;
    for (int k = 1; k < PT_nCompMax; k++) PowerDelta.PT.Clutch[k] = 0;
    auto fail = []() -> void * {
        ptHyb_DeleteAll();
        return nullptr;
    };
    if (ptHyb_SupplyAndDriveLine(inf, cfg) != 0) return fail();
    // Links box k to the record of motor k - 1 although the motor is created further down; the
    // record is global, so its address is already valid.
    for (int k = 0; k < P.nGearbox; k++)
        if (ptHyb_GearBox(inf, cfg, k, k == 0 ? nullptr : &PowerTrain.Motor[k - 1]) != 0) return fail();
    if (Clutch_New(inf, 0) != 0) return fail();
    SetupClutchLinks(&powerTrain.Clutch[0], cfg->PTKind);
    if (ptHyb_Engine(inf, cfg, true) != 0 || ptHyb_ISG(inf, cfg, "AxleSplit") != 0) return fail();
    for (int k = 0; k < P.nMotor; k++)
        if (ptHyb_Motor(inf, cfg, k) != 0) return fail();
    if (ptHyb_Controls(inf, cfg, true) != 0) return fail();
    ptHyb_PlanSettle(subStepAxleSplit);
    isgOnce(PowerTrain.Clutch[0]);
    // The offset 1 has to agree with planMotorGearBoxes(h, 1) in the sub-step.
    motorsOnce(1, P.nMotor);
    gearBoxOutsOnce(P.nMotor + 1);
    return ptHyb_End(err0, declOSRate);
}

void asDeclQuants(void *h)
{
    declShaftKinds(h, true, false);
}

// The ISG's ratio runs through clutch 0 and gear box 0 to drive source 0, the motors' through
// their own boxes to the sources from 1 on.
int asCalc(void *, tPowerTrainIF *, double dt)
{
    tPTControlIF &c = PowerTrain.Control;
    const int nW = std::min(P.nWheels, static_cast<int>(PT_nWheelMax));
    {
        const tPTGearBoxIF &gb = PowerTrain.GearBox.IF[0];
        const double h = ptHyb_ClutchFactor(powerTrain.Clutch[0].CfgIF.ClKind, PowerTrain.Clutch[0].i_TrqIn2Out) *
                         ptHyb_ClutchFactor(powerTrain.GearBox[0].CfgIF.ClKind, gb.ClutchOut.i_TrqIn2Out) *
                         gb.i_TrqIn2Out;
        for (int w = 0; w < nW; w++) c.ISGIn.i_M2W[w] = h * PowerTrain.DriveLine.DriveOut[0].i_D2W[w];
    }
    motorRatios(1, nW);
    PTControl_Calc(dt, -1);
    runCycle(dt);
    return 0;
}

int asPreSim(void *, tPTPreSimIF *s, tPowerTrainIF *f)
{
    pt_PreSimCommon(s, f);
    if (DriveLine_PreSimSetup(s, P.nWheels) < 0 || Clutch_PreSimSetup(s) < 0 ||
        GearBox_PreSimSetup(s, P.nGearbox, 0, s->GearNo, 0) < 0 || TransmCU_PreSimSetup(s, P.nGearbox) < 0)
        return -1;
    // Comes after the gear boxes' setup, which provides the input speeds the motors take over.
    motorSpeeds(1);
    return 0;
}

int asModelCheck(void *, tInfo *arg)
{
    // Room for engine, clutch and driveline plus as many gear boxes as there can be components.
    const tPTKindSlot *slots[2 + PT_nCompMax + 1];
    int n = 0;
    slots[n++] = &powerTrain.Engine.K;
    slots[n++] = &powerTrain.Clutch[0].K;
    for (int k = 0; k < P.nGearbox; k++) slots[n++] = &powerTrain.GearBox[k].K;
    slots[n++] = &powerTrain.DriveLine.K;
    return ptHyb_ModelCheck("AxleSplit", arg, slots, n);
}

// ---- kind "HEV_Serial" ----

// The generator set on its free shaft end, the ISG turning with it (and where the kind books
// it, the set's reaction on its mounting: what its inertia takes of the torque); the motors on
// their gear boxes.
template <bool Support> void subStepSerial(double h)
{
    const int nMotor = P.nMotor;
    planSources(h, nMotor);
    tPTFreeEndIF &fe = PowerTrain.FreeEnd[0];
    // Kept from before the step, because FreeEnd_Calc overwrites the speed and the reaction needs
    // the change.
    const double w0 = fe.rotv;
    SetInputViaLinks(&powerTrain.FreeEnd[0].Links);
    FreeEnd_Calc(h, 0);
    UpdateRotationalQuantities(&PowerTrain.ISG.rot, &PowerTrain.ISG.rotv, fe.rot, fe.rotv);
    if constexpr (Support)
        if (h > 0)
            Supp2Bdy_AddTrq(powerTrain.Engine.CfgIF.Mounting, powerTrain.Engine.CfgIF.CrankAxis,
                            fe.Inert_in * (fe.rotv - w0) / h);
    planMotorGearBoxes(h, 0);
    planDriveLineAndSupply(h, nMotor);
    ptHyb_WatchStates(ptHybPlan.Running);
}

// Creates the serial kind with one gear box per motor, both with the same index. Engine and ISG
// are linked to the free shaft end, so that is created before them.
void *serNew(tInfo *inf, tPowerTrainCfgIF *cfg, const char *)
{
    const int err0 = ptHyb_Begin(cfg, 6);
    P.nMotor = P.nGearbox = pt_MotorCount(inf, PT_nCompMax);
    P.nClutch = iGetIntOpt(inf, "PowerTrain.nClutch", 0);
    P.CalcSupp2Bdy_Trq = iGetIntOpt(inf, "PowerTrain.CalcSupp2Bdy_Trq", 1);
    // No clutch: the clutch records stay as the front end cleared them.
    powerTrain.nClutchRec = -1;
    for (double &c : PowerDelta.PT.Clutch) c = 0;
    auto fail = []() -> void * {
        ptHyb_DeleteAll();
        return nullptr;
    };
    if (ptHyb_SupplyAndDriveLine(inf, cfg) != 0) return fail();
    for (int k = 0; k < P.nGearbox; k++)
        if (ptHyb_GearBox(inf, cfg, k, &PowerTrain.Motor[k]) != 0) return fail();
    // Tested after the gear boxes, as creating box 0 is what fills in this value. A manual box
    // ends the creation.
    if (cfg->GBKind == GBKind_Manual) {
        LogErrF(EC_Init, "%s: manual gearbox not supported", "HEV_Serial");
        return fail();
    }
    cfg->GBKind = GBKind_AutoNoManual;
    if (FreeEnd_New(inf, 0) != 0) return fail();
    SetupFreeEndLinks(&powerTrain.FreeEnd[0], 0, cfg->PTKind);
    if (ptHyb_Engine(inf, cfg, false) != 0 || ptHyb_ISG(inf, cfg, "Serial") != 0) return fail();
    for (int k = 0; k < P.nMotor; k++)
        if (ptHyb_Motor(inf, cfg, k) != 0) return fail();
    if (ptHyb_Controls(inf, cfg, true) != 0) return fail();
    ptHyb_PlanSettle(P.CalcSupp2Bdy_Trq != 0 ? subStepSerial<true> : subStepSerial<false>);
    {
        // The free end has a single rotation instead of an input and an output, so isgOnce does
        // not fit and the links are named directly.
        const tPTFreeEndIF &fe = PowerTrain.FreeEnd[0];
        rotationOnce(&powerTrain.ISG.Links, PowerTrain.ISG.rot, PowerTrain.ISG.rotv, fe.rot, fe.rotv);
    }
    motorsOnce(0, P.nMotor);
    gearBoxOutsOnce(P.nMotor);
    return ptHyb_End(err0, declOSRate);
}

void serDeclQuants(void *h)
{
    declShaftKinds(h, false, true);
}

// Sets no ratio for the ISG, since the generator set has no mechanical path to the wheels.
int serCalc(void *, tPowerTrainIF *, double dt)
{
    const int nW = std::min(P.nWheels, static_cast<int>(PT_nWheelMax));
    motorRatios(0, nW);
    PTControl_Calc(dt, -1);
    runCycle(dt);
    return 0;
}

int serPreSim(void *, tPTPreSimIF *s, tPowerTrainIF *f)
{
    pt_PreSimCommon(s, f);
    // Unlike the other kinds it passes -1 as the third argument and the gear number as the last
    // one, as no box here belongs to the engine.
    if (DriveLine_PreSimSetup(s, P.nWheels) < 0 || GearBox_PreSimSetup(s, P.nGearbox, -1, 0, s->GearNo) < 0 ||
        TransmCU_PreSimSetup(s, P.nGearbox) < 0)
        return -1;
    motorSpeeds(0);
    return 0;
}

int serModelCheck(void *, tInfo *arg)
{
    // One slot fewer than in the axle split, because there is no clutch to check.
    const tPTKindSlot *slots[1 + PT_nCompMax + 1];
    int n = 0;
    slots[n++] = &powerTrain.Engine.K;
    for (int k = 0; k < P.nGearbox; k++) slots[n++] = &powerTrain.GearBox[k].K;
    slots[n++] = &powerTrain.DriveLine.K;
    return ptHyb_ModelCheck("Serial", arg, slots, n);
}

void hybDelete(void *)
{
    ptHyb_DeleteAll();
}

// Takes the functions with their full types, so a wrong signature is caught by the compiler at the
// call. Deletion is the same for all three kinds, as ptHyb_DeleteAll releases the parts of each.
int registerKind(const char *name, void *(*fnew)(tInfo *, tPowerTrainCfgIF *, const char *),
                 int (*calc)(void *, tPowerTrainIF *, double), void (*decl)(void *),
                 int (*mc)(void *, tInfo *), int (*pre)(void *, tPTPreSimIF *, tPowerTrainIF *))
{
    tModelClassDesc d{};
    d.New = Model_Op(fnew);
    d.Calc = Model_Op(calc);
    d.Delete = Model_Op(hybDelete);
    d.DeclQuants = decl;
    d.ModelCheck = Model_Op(mc);
    d.PreSimSetup = Model_Op(pre);
    d.PT_ParamsChanged = ParamsChanged_IgnoreCheck;
    return pt_RegisterQOR(ModelClass_PowerTrain, name, &d);
}

} // namespace

int PowerTrain_Register_Parallel(void)
{
    return registerKind("HEV_Parallel", parNew, parCalc, parDeclQuants, parModelCheck, parPreSim);
}

int PowerTrain_Register_AxleSplit(void)
{
    return registerKind("HEV_AxleSplit", asNew, asCalc, asDeclQuants, asModelCheck, asPreSim);
}

int PowerTrain_Register_Serial(void)
{
    return registerKind("HEV_Serial", serNew, serCalc, serDeclQuants, serModelCheck, serPreSim);
}
