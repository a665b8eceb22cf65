// The hybrid power trains inside the folder: the fixed topologies "HEV_Parallel" (P1, P2, P3),
// "HEV_AxleSplit", "HEV_Serial" and "HEV_PowerSplit" of class 11, their controls of class 13
// (with the micro-hybrid and direct-access controls of the conventional power train), the
// building steps the kinds share and the planetary gear of the power-split kind. Main thread
// at creation; the Calcs run once per cycle or sub-step and allocate nothing.
#pragma once

#include "vehicle/pt/driveline/PT_Generic.h"
#include "vehicle/pt/frame/PT_Records.h"

struct tInfo;
struct tPowerTrainCfgIF;
struct tPTMotorIF;
struct tPTKindSlot;
struct tPTLinkList;

// ---- registration ----

int PowerTrain_Register_Parallel(void);
int PowerTrain_Register_AxleSplit(void);
int PowerTrain_Register_Serial(void);
int PowerTrain_Register_PowerSplit(void);
int PTControl_Register_Micro(void);
int PTControl_Register_DVA(void);
int PTControl_Register_Parallel_P1(void);
int PTControl_Register_Parallel_P2(void);
int PTControl_Register_Parallel_P3(void);
int PTControl_Register_AxleSplit(void);
int PTControl_Register_Serial(void);
int PTControl_Register_PowerSplit(void);

// ---- what the hybrid power-train kinds share ----

// Gear-box type of an automatic gear box 0 by its clutch kind: 0 friction, 1 dual clutch,
// 2 converter into *type; 0, or -1 when the box is not automatic (kind 2) or its clutch is
// none of these.
int GetGBTypeAxleSplit(int gbKind, int clKind, int *type);

// The start of a kind's New: MyPTGeneric zeroed (its old arrays freed), the ambient
// temperature, the wheel count, the configuration's kind code; the error count to compare at
// the end.
int ptHyb_Begin(tPowerTrainCfgIF *cfg, int ptKind);
// Power supply with its bodies, battery control unit, the sub-step count and the driveline
// with its links (link mode cfg->PTKind) and mean differential ratio; 0 or -1.
int ptHyb_SupplyAndDriveLine(tInfo *inf, tPowerTrainCfgIF *cfg);
// The engine with its links and bodies (and with copySpeeds its speeds into cfg); 0 or -1.
int ptHyb_Engine(tInfo *inf, tPowerTrainCfgIF *cfg, bool copySpeeds);
// The ISG with its inverter, and the warning when it cannot turn as fast as the engine (the
// kind's name in the message); 0 or -1.
int ptHyb_ISG(tInfo *inf, tPowerTrainCfgIF *cfg, const char *kindName);
// Traction motor k with its body and inverter; 0 or -1.
int ptHyb_Motor(tInfo *inf, tPowerTrainCfgIF *cfg, int k);
// Gear box k with its links (input from clutch 0 when motor is NULL), its body and, for k 0,
// its gears and kind in cfg; 0 or -1.
int ptHyb_GearBox(tInfo *inf, tPowerTrainCfgIF *cfg, int k, tPTMotorIF *motor);
// Transmission, engine and motor control units and the power-train control, the control's
// start-button flag and top speed into cfg; 0 or -1.
int ptHyb_Controls(tInfo *inf, tPowerTrainCfgIF *cfg, bool engine);
// Deletes every component any hybrid kind creates (wrappers ignore the ones never made).
void ptHyb_DeleteAll(void);
// The end of a New: the quantities declared; MyPTGeneric, or NULL with everything deleted
// when errors were logged since err0.
void *ptHyb_End(int err0, void (*declQuants)(void));
// After the sub-steps: the sub-step rate adapted while the run goes on, handed to the front end.
void ptHyb_EndCycle(bool running);
// Watches the driveline's states for oscillations (while the run goes on).
void ptHyb_WatchStates(bool running);
// The model-check banner "# PowerTrain.Kind = <name>" and the reports of the kinds named;
// 0, or -1 without a design file or at the first failing report.
int ptHyb_ModelCheck(const char *name, tInfo *arg, const struct tPTKindSlot *const *slots, int n);
// Torque factor of a clutch kind for the motor-to-wheel ratios: 0 open, the converter's
// ratio, else 1.
double ptHyb_ClutchFactor(int clKind, double iTrq);

// ---- the sub-step stages the kinds share (the fixed hybrids, the power split, the open XWD
// power train's own components) ----
// The engine control unit, then the engine with its links.
void ptHyb_EngineStep(double h);
// The ISG's inverter, then the ISG with its links.
void ptHyb_ISGStep(double h);
// Motor k's inverter, then motor k with its links.
void ptHyb_MotorStep(double h, int k);
// Start of a sub-step: the support and drive torques cleared, the engine, the motor control
// unit, the ISG and the first nMotor motors stepped, then the transmission control.
void ptHyb_SourcesStep(double h, int nMotor);
// Clutch 0 with its links, the ISG turning with its input.
void ptHyb_Clutch0Step(double h);
// Gear box k with its links.
void ptHyb_GearBoxStep(double h, int k);
// Gear box g with its links, motor k turning with its input.
void ptHyb_MotorGearBoxStep(double h, int k, int g);
// The battery control unit, then the power supply.
void ptHyb_SupplyStep(double h);

// ---- the sub-step plan of the fixed hybrids ----
//
// Settled at the end of a kind's New: its sub-step as one sequence of its components' Calcs,
// each after the copy of its input links (the sequence chosen for the kind, its type and
// whether it books support torques), and the support torques' target vectors. Each sub-step
// clears the support and drive torques and books every term anew; the wheels' inputs are
// taken in the cycle's first sub-step.
struct tPTHybPlan {
    void (*SubStep)(double h);
    double *SuppEng, *SuppGB; // support-torque targets of the engine's and gear box 0's mountings
    int I, N;                 // the sub-step running, of N
    bool Running;             // the run goes on (this cycle)
};
extern tPTHybPlan ptHybPlan;
// Empties the plan (with ptHyb_Begin).
void ptHyb_PlanBegin(void);
// Settles the plan: the support targets and the sequence.
void ptHyb_PlanSettle(void (*subStep)(double h));
// Runs n sub-steps of size h (running: the run goes on).
void ptHyb_RunPlan(double h, int n, bool running);
// Pieces of the sequences: a machine (-1 the ISG) after its inverter, each after its inputs;
// the driveline after its links (NULL: none), its wheel inputs taken in the first sub-step.
void ptHyb_PlanMachine(double h, int idx);
void ptHyb_PlanDriveLine(double h, const tPTLinkList *links);

// ---- planetary gear of the power-split kind ----

// One sub-step of the planetary gear of ring-to-sun ratio R and efficiency eta (with its
// reciprocal): the carrier (engine) speed follows from ring and sun, (R wr + ws) / (R + 1);
// the carrier torque Tc splits into 1 / (1 + f R) on the sun and f R / (1 + f R) on the ring,
// f the efficiency of the direction the power flows (1/eta when the sun runs faster than the
// carrier by 0.1 rad/s or more, eta when slower, between them linear); wcOld is the
// carrier's speed before the step.
struct tPlanetStep {
    double wc;       // carrier speed [rad/s]
    double f;        // efficiency factor
    double TrqSun;   // the carrier's share on the sun [Nm]
    double TrqRing;  // the carrier's share on the ring [Nm]
    double PwrLoss;  // (wc - (f R wr + ws) / (1 + f R)) Tc [W]
};
tPlanetStep PlanetGear_Step(double R, double eta, double etaInv, double wr, double ws, double wcOld,
                            double Tc);

// ---- the serial hybrid's generator-set operating line ----

// The engine's operating line: its torque curve (the optimal-consumption curve, or the full
// load) from the lowest speed rotv_min up to rotv_Pmax, where it gives its highest power
// Pwr_max, and the line's mean slope (W per rad/s) between them.
struct tGenSetLine {
    const struct tLinMap *Map;
    double rotv_min, rotv_Pmax, Pwr_max, Slope;
};
// Scans the curve from rotv_min in steps of 0.05 rad/s below rotv_top (at equal power the
// lower speed wins). An empty range or the highest power at rotv_min leaves a slope that
// keeps the search finite.
void GenSetLine_Init(tGenSetLine *l, const struct tLinMap *map, double rotv_min, double rotv_top);
// The speed target for the mechanical power P from the filtered speed wf: a step along the
// slope towards it (0.9 of it up, 1.1 down), within rotv_min .. rotv_Pmax, then up in steps
// of 0.1 rad/s until the curve gives P or rotv_Pmax is reached.
double GenSetLine_Target(const tGenSetLine *l, double P, double wf);
