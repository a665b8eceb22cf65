// What the files of the power train share: the internal record powerTrain with the slot of
// every component (the chosen kind's operations and handle, its configuration and signal
// links), the signal links and their tables, and the component wrappers that the power-train
// kinds call. Main thread at creation, cycle thread per sub-step; no allocation per cycle.
#pragma once

#include "core/num/LM.h"
#include "core/num/PID.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "vehicle/pt/frame/PowerTrain.h"

#include <cmath>
#include <cstdlib>

struct tVKJob;
struct tVKJobCallback;

// ---- signal links ----

enum { PTLinkFmt_Double = 0, PTLinkFmt_Int = 6 };

struct tPTLink {
    void *Dst;       // input field
    const void *Src; // output field
    int Size;        // bytes copied: 8 double, 4 int, 0 none (a format not supported)
    int DstFmt;      // PTLinkFmt_*
    int SrcFmt;      // equal to DstFmt
    char *DstName;   // owned copy
    char *SrcName;   // owned copy
};

// What a link table's set-up takes: the records it links (their addresses) and the
// power-train kind and index that choose the links.
struct tPTLinkArgs {
    const void *P[4];
    int Kind, Index;
};

// A link as the sub-steps copy it: where from, where to.
template <class T>
struct tPTLinkCopy {
    T *Dst;
    const T *Src;
};

struct tPTLinkList {
    tPTLink *Links; // the records, with their names, as the tables made them
    int Capacity;
    int Count;
    // The links the sub-steps copy, resolved as they are made: those of doubles and those of
    // ints, each in their order, a link of no value left out. Records 1: copied from the
    // records instead (the flat lists could not grow).
    tPTLinkCopy<double> *Dbl;
    tPTLinkCopy<int> *Int;
    int nDbl, nInt;
    int Records;
    // The first nStepDbl / nStepInt of them are copied in every sub-step; those after, only in
    // a cycle's first (values that the later sub-steps leave as that copy made them).
    int nStepDbl, nStepInt;
};

// Appends a link (capacity 2, doubled when full); a format other than double and int is
// counted without pointers ("Unsupported DDict format") and never copied.
void AddLinkEntry(tPTLinkList *list, void *dst, const char *dstName, const void *src,
                  const char *srcName, int fmt);
// Copies every link's source to its destination (8 bytes double, 4 int); NULL: "No
// powertrain link". Right before the Calc of the component owning the list: its flat lists,
// doubles and ints each in the order they were added (no field is both a double and an int).
void SetInputViaLinks(const tPTLinkList *list);
// The same from the link records themselves, one after another (what a list whose flat lists
// could not grow copies).
void SetInputViaLinkRecords(const tPTLinkList *list);
// The copy of sub-step i of a cycle: all links in the first (i == 0), in the others only those
// that the sub-steps change.
void SetInputViaLinksOfSubStep(const tPTLinkList *list, int i);
// Leaves the link dst <- src of the list to a cycle's first sub-step, for a kind whose
// sub-steps set dst to src themselves after each write of src, or never write src. Taken only
// where the copy's order cannot matter (no other link of the list writes dst or src, or reads
// dst); 1 if taken, 0 if not (then it stays in every sub-step).
int pt_LinkOncePerCycle(tPTLinkList *list, const void *dst, const void *src);
// Leaves the list to its records from now on (frees its flat lists).
void pt_LinksToRecords(tPTLinkList *list);
void Delete_Links(tPTLinkList *list); // frees names and arrays; the list is empty again

// The first links of every motor's table, those from its inverter, in the set-up's order.
template <class F> inline void pt_MotorInverterLinks(tPTMotorIF &m, const tPTInverterIF &inv, F &&f)
{
    f(m.Load, inv.Load_out);
    f(m.VoltBatt, inv.Volt_Batt);
    f(m.Voltage_d, inv.Voltage.d);
    f(m.Voltage_q, inv.Voltage.q);
    f(m.Voltage_u, inv.Voltage.u);
    f(m.Voltage_v, inv.Voltage.v);
    f(m.Voltage_w, inv.Voltage.w);
}

// Add/sub blocks summing torque signals.
enum { PT_nAddSubMax = 8, PT_nAddSubBlocks = 4 };
struct tPTAddSubBlock {
    int nAdd, nSub;
    double Add[PT_nAddSubMax];
    double Sub[PT_nAddSubMax];
    double Trq_out;
    tPTLinkList Links;
};
// At most 8 inputs of each kind are taken; more are refused (0 / -1).
int SetupAddSubBlock(tPTAddSubBlock *block, const double *const *add, int n,
                     const double *const *sub, int m);
int AddSubBlock_Calc(double dt, int k);
// Block k's inputs copied through its list, then summed.
int AddSubBlock_Step(double dt, int k);
void AddSubBlock_Delete(int k);

// ---- slots ----

struct tPTKindSlot {
    tModelClassDesc Desc; // the kind's operations (New, Calc, Delete, DeclQuants, ModelCheck,
                          // PreSimSetup copied; the rest empty)
    void *Handle;         // what New returned; NULL while no kind runs
    tPTLinkList Links;    // the links feeding the component's inputs
};

struct tPTEngineSlot {
    tPTKindSlot K;
    tPTEngineCfgIF CfgIF;
    int MapsOwned;          // 1 when Engine_GetCfgOutIF made the three maps
    double FuelDensity;     // [kg/l]
    double FuelHeatValue;
    double TankVolume;      // [l]
    double TankVolume_inv;  // [1/l]
    double TankFuel;        // fuel in the tank [l]
    double HeatPerVolume;
    double PwrO;            // engine output power [W]
    double TrqShaft_out;    // Trq + Trq_Ext2E [Nm]
    double InertShaft_out;  // [kgm^2]
};

struct tPTClutchSlot {
    tPTKindSlot K;
    tPTClutchCfgIF CfgIF;
    double PwrI, PwrO; // [W]
};

struct tPTGearBoxSlot {
    tPTKindSlot K;
    tPTGearBoxCfgIF CfgIF;
    double PwrI, PwrO; // [W]
    double Inert_out;  // output total with the external inertia [kgm^2]
    double Trq_out;    // output total with the external and retarder torques [Nm]
};

struct tPTDriveLineSlot {
    tPTKindSlot K;
    tPTDriveLineCfgIF CfgIF;
    bool FirstSubStep; // the modular kind: whether its step is the cycle's first
};

struct tPTFreeEndModel {
    double I;    // [kgm^2]
    double Fric; // viscous friction [Nms/rad]
};
struct tPTFreeEndSlot {
    tPTFreeEndModel *Model;
    tPTLinkList Links;
    double PwrFric; // [W] what the friction took in the last step, booked with the shafts
};

struct tPTJobSlot { // a kind that may run as a parallel job
    tModelClassDesc Desc;
    void *Handle;
    tVKJob *Job;
    tVKJobCallback *JobCB;
    void *JobArgs;
};

struct tPTMotorSlot {
    tModelClassDesc Desc;
    void *Handle;
    tPTMotorCfgIF CfgIF;
    int MapsOwned;
    double Trq_in, Inert_in;   // junction inputs (links)
    double Trq_out, Inert_out; // junction outputs: inputs plus the motor's own
    tPTLinkList Links;
};

struct tPTInverterSlot {
    tModelClassDesc Desc;
    void *Handle;
    tPTInverterCfgIF CfgIF;
    tPTPwrElm *PwrElm;
    tPTLinkList Links;
};

struct tPTPwrElmList {
    tPTPwrElm **Elm;
    int Count, Capacity;
};

// A power element with its voltage level (0 LV, 1 HV1, 2 HV2).
struct tPTPwrElmAt {
    tPTPwrElm *Elm;
    int Level;
};

struct tPowerTrainData {
    struct {
        tModelClassDesc Desc;
        void *Handle;
    } Kind;
    tPowerTrainCfgIF CfgIF;
    struct {
        tPTJobSlot S;
        tPTControlCfgIF CfgIF;
    } Control;
    struct {
        tPTJobSlot S;
        tPTEngineCUCfgIF CfgIF;
    } EngineCU;
    tPTEngineSlot Engine;
    struct {
        tPTJobSlot S;
        tPTMotorCUCfgIF CfgIF;
    } MotorCU;
    tPTMotorSlot ISG;
    tPTMotorSlot Motor[PT_nCompMax];
    struct {
        tPTJobSlot S;
        tPTTransmCUCfgIF CfgIF;
    } TransmCU;
    tPTClutchSlot Clutch[PT_nCompMax];
    tPTGearBoxSlot GearBox[PT_nCompMax];
    tPTDriveLineSlot DriveLine;
    struct {
        tPTJobSlot S;
        tPTBatteryCUCfgIF CfgIF;
    } BatteryCU;
    struct {
        tModelClassDesc Desc;
        void *Handle;
        tPTPwrSupplyCfgIF CfgIF;
        tPTPwrElmList Level[3];
        // The elements of all three levels in the order they were added (each level's own
        // order): the sub-step sums and feeds them in one pass.
        tPTPwrElmAt *All;
        int nAll, AllCapacity;
    } PowerSupply;
    tPTInverterSlot ISGInverter;
    tPTInverterSlot Inverter[PT_nCompMax];
    tPTAddSubBlock AddSub[PT_nAddSubBlocks];
    tPTFreeEndSlot FreeEnd[PT_nCompMax];
    double vxMin[PT_nWheelMax]; // [m/s]
    tCtrl IdleCtrl[PT_nWheelMax];
    double FMUStep; // [s]; -1 with flexible shafts
    int DrivesWheels; // the kind computes the wheel spin
    // The clutch records the kind steps, the first ones (0: all, -1: none): the post step books
    // the power of these alone, the others staying at rest with the zeros the creation left.
    int nClutchRec;
};
extern tPowerTrainData powerTrain;

// The line array iGetTxt and iGetTxtOpt hand out (the lines themselves belong to the parameter
// handle), freed when the holder goes out of scope.
struct tPTText {
    const char **Lines;
    explicit tPTText(const char **lines) : Lines(lines) {}
    ~tPTText() { std::free(const_cast<char **>(Lines)); }
    tPTText(const tPTText &) = delete;
    tPTText &operator=(const tPTText &) = delete;
};

// Both records cleared, the control's strategy mode "none", the kind interface pointing at
// its configuration.
void pt_ClearRecords();
// Copies New, Calc, Delete, DeclQuants, ModelCheck and PreSimSetup of d (the rest stays empty).
void pt_CopyOps(tModelClassDesc *dst, const tModelClassDesc *d);
// Registers a built-in kind; an identical registration already present is no conflict.
int pt_RegisterQOR(int modelClass, const char *kind, const tModelClassDesc *d);
// Registers a kind as a user kind (origin 0), with the same tolerance.
int pt_RegisterUser(int modelClass, const char *kind, const tModelClassDesc *d);
// Parameter-file id of vehicle-file kind (1000 + index).
int pt_FileId(int kind);
// Sum of the parameter-reader error count and the log's error count.
int pt_ErrCount(void);
// A threshold, time or ratio of the parameter file, read where a NaN would pass every
// comparison unseen into the cycle: its value, or def when the key is missing or empty. A value
// that is no finite number ("Value 'nan' is no number, key ..., file ...") or lies below lo
// ("Value '-1' is below 0, ...") is refused with file and key, counted (pt_ErrCount, so that
// the kind's New fails) and replaced by def.
double pt_GetNum(tInfo *inf, const char *key, double def, double lo = -HUGE_VAL);
// The same for a key that must be there: a missing key logs the reader's no-entry error.
double pt_GetNumReq(tInfo *inf, const char *key, double lo = -HUGE_VAL);
// The optional number and whole number of the key "<prefix><name>" as iGetDblOpt and iGetIntOpt
// read them (a value that is none is refused by key and file, counted, and def taken): for a
// kind whose keys share one prefix ("PowerTrain.ECU.").
double pt_DblOptOf(tInfo *inf, const char *prefix, const char *name, double def);
int pt_IntOptOf(tInfo *inf, const char *prefix, const char *name, int def);
// A value that the kind takes by its absolute value (a limit, an inertia, a ratio): a negative
// one is taken so with a warning naming value, key and file ("Value '-110' is below 0: its
// absolute value 110 is used"), for no machine has such a value; one that is no finite number is
// refused as pt_GetNum refuses it, and def taken.
double pt_GetAbs(tInfo *inf, const char *key, double def);
// A map or curve of the parameter file whose entry is no finite number interpolates NaN
// wherever it reaches (and LMInit takes it without a word): refused here with file, key and the
// entry ("Value 'nan' of row 4, column 2 is no number"), counted. t is read column by column
// (rows x cols, as iGetTable gives it); false when an entry is not finite.
void pt_TableEntryError(tInfo *inf, const char *key, double v, int row, int col);
template <class T>
bool pt_TableFinite(tInfo *inf, const char *key, const T *t, int rows, int cols)
{
    for (int c = 0; c < cols; c++)
        for (int r = 0; r < rows; r++)
            if (!std::isfinite(t[c * rows + r])) {
                pt_TableEntryError(inf, key, static_cast<double>(t[c * rows + r]), r + 1, c + 1);
                return false;
            }
    return true;
}
// The number of motors "PowerTrain.nMotor" (default 1) of a fixed power train, 0 taken as 1
// and a number beyond max as max; a negative number or one that is no number is refused as
// pt_GetNum refuses (counted) and gives 1.
int pt_MotorCount(tInfo *inf, int max);
// The friction limit of a clutch, key "<prefix>Trq_max" (default 300 Nm), limited to 1 ... 1e6
// Nm. A negative limit is no clutch of any car (it passes nothing, whatever the pedal): refused
// with the key (counted, so the kind's New fails).
double pt_ClutchTrqMax(tInfo *inf, const char *prefix);
// Start of the simulation state in which the driveline integrates: Simulate, EndIdleGet.
// Inline, as the sub-steps ask several times each.
inline bool pt_SimRunning(void)
{
    return SimCore.State == SCState_Simulate || SimCore.State == SCState_EndIdleGet;
}
// Whether the components book their power-flow terms now.
inline bool pt_PowerTerms(void)
{
    return PowerCalcOn != 0;
}
// std::fmin without the library call: a NaN gives way to the other value, and of two equal
// values (+0 and -0) the second is taken, as the library's does.
inline double pt_Min(double a, double b)
{
    if (b != b) return a;
    return a < b ? a : b;
}
// The vehicle's power-train model-check flag.
inline int pt_ModelCheckOn(void)
{
    return PowerTrain_Vehicle.ModelCheck != nullptr ? *PowerTrain_Vehicle.ModelCheck : 0;
}
// A one-axis scalar map at x, as LMEval gives it: beyond the last breakpoint of a map in
// breakpoint form straight from the last segment, where the search would visit every level
// (a machine run beyond its torque curve's end, a starter on a running engine, does so every
// sub-step).
inline double pt_LMEval(const tLinMap *m, double x)
{
    if (m->InvStep == 0 && m->nz == 1 && m->nRow > 0 && x > m->Breakpoints[m->nRow - 1]) {
        const tLinMapCell &c = m->Coeff[m->nRow - 1];
        return c.Offset + (double)c.Slope * (x - m->Breakpoints[m->nRow - 1]);
    }
    return LMEval(m, x);
}
// Model-check design file, or NULL.
FILE *pt_DesignFile(void);

// ---- choosing a component's kind ----

struct tPTIdent {
    tInfo *Inf;                  // the component's parameters
    int External;                // 1: from a file of its own
    int FileId;                  // binding of those parameters
    const tModelClassDesc *Desc; // the kind's operations; NULL for "null"
    char Kind[128];              // kind name
    int Version;
    char KindKey[160]; // key handed to New: "FileIdent" or "<prefix>.Kind"
};
// Identifies and looks up the kind of a component under prefix (defaultKind: NULL for none):
// 0 found, 1 kind "null" (nothing bound), -1 failure, logged with the full key (a missing kind
// name, an unknown kind "<prefix>: Unknown kind '%s', version %d"); an own file is released.
int pt_Identify(tInfo *inf, int fileId, int modelClass, const char *prefix, const char *defaultKind,
                tPTIdent *id);
void pt_IdentDone(const tPTIdent *id); // marks an own file's binding for deletion

// ---- component wrappers ----

void Engine_InitDefault(void);
int Engine_New(tInfo *inf, int id);
int Engine_Calc(double dt, int id);
int Engine_Delete(int id);
void Engine_DeclQuants(int id);
int Engine_GetCfgOutIF(tInfo *inf, tPTEngineCfgIF *cfg, const char *name);
void Engine_TransferToPTCfgIF_AddBdy(tPowerTrainCfgIF *ptCfg, const tPTEngineCfgIF *engCfg);

void Clutch_InitDefault(int n);
int Clutch_New(tInfo *inf, int n);
int Clutch_Calc(double dt, int n);
int Clutch_Delete(int n);
void Clutch_DeclQuants(int n);
int Clutch_GetCfgOutIF(tInfo *inf, tPTClutchCfgIF *cfg, const char *name, const char *n);
int Clutch_PreSimSetup(const tPTPreSimIF *pre);
int Clutch_PreSimSetup_ModularPT(const tPTPreSimIF *pre, int n);

int DriveLine_InitDefault(void);
int DriveLine_New(tInfo *inf);
int DriveLine_Calc(double dt);
// DriveLine_Calc as a sub-step of the cycle: the wheels' inputs are taken in the cycle's first
// sub-step only. They hold for the whole cycle, and taking them again would restart the estimate
// of the tire torque between the car's cycles (its rate and its fall with the wheel's speed) at
// every sub-step.
int DriveLine_CalcSubStep(double dt, bool first);
// DriveLine_Calc in its three parts: the wheels' inputs from the power train's, the step (the
// external drive-source torques added to the drive inputs, the driveline's support torques
// added to the power train's), the wheels' outputs to the power train's.
void DriveLine_TakeWheelIn(void);
int DriveLine_Step(double dt);
void DriveLine_GiveWheelOut(void);
int DriveLine_Delete(void);
void DriveLine_DeclQuants(void);
int DriveLine_GetCfgOutIF(tInfo *inf, tPTDriveLineCfgIF *cfg, const char *name);
double DriveLine_TransferToPTCfgIF(tPowerTrainCfgIF *ptCfg, const tPTDriveLineCfgIF *dlCfg);
int DriveLine_PreSimSetup(const tPTPreSimIF *pre, int nWheels);
// Each sub-step starts with it.
inline void DriveTrq_Reset(void)
{
    for (auto &d : PowerTrain.DriveLine.DriveIn) d.Trq_in = 0;
}
void PreSimSetup_DriveOutRotv(tPTDriveLineIF *dl);
inline void UpdateRotationalQuantities(double *rotDst, double *rotvDst, double rot, double rotv)
{
    *rotDst = rot;
    *rotvDst = rotv;
}

int FreeEnd_New(tInfo *inf, int n);
int FreeEnd_Calc(double dt, int n);
int FreeEnd_Delete(int n);
void FreeEnd_DeclQuants(int n);
tPTFreeEndModel *FreeEndModel_New(tInfo *inf, const char *kindKey, const char *n);
int FreeEndModel_Calc(tPTFreeEndModel *m, tPTFreeEndIF *fe, double dt);
int FreeEndModel_ModelCheck(tPTFreeEndModel *m);
void FreeEndModel_Delete(tPTFreeEndModel *m);

void GearBox_InitDefault(int n);
int GearBox_New(tInfo *inf, int n);
int GearBox_Calc(double dt, int n);
int GearBox_Delete(int n);
void GearBox_DeclQuants(int n);
int GearBox_PreSimSetup(const tPTPreSimIF *pre, int nGearBox, int nSel, int gearSel, int gearOther);
int GearBox_PreSimSetup_ModularPT(const int *gearNo, int n);
int GearBox_GetCfgOutIF(tInfo *inf, tPTGearBoxCfgIF *cfg, const char *name, const char *id);
int GearBox_TransferToPTCfgIFAddBdy(tPowerTrainCfgIF *ptCfg, const tPTGearBoxCfgIF *cfg);
void GearBox_GetInertias(tInfo *inf, double *I_in, double *I_out, const char *prefix);

int EngineCU_New(tInfo *inf, int id);
int EngineCU_Calc(double dt, int id);
int EngineCU_Calc_ModularPT(double dt, int id);
int EngineCU_Delete(int id);
void EngineCU_DeclQuants(int id);

int TransmCU_New(tInfo *inf, int id);
int TransmCU_Calc(double dt, int id);
int TransmCU_Calc_ModularPT(double dt, int id);
int TransmCU_PreSimSetup(const tPTPreSimIF *pre, int nGearbox);
int TransmCU_Delete(int id);
int TransmCU_GetCfgOutIF(tInfo *inf, tPTTransmCUCfgIF *cfg, const char *name);
void TransmCU_TransferToPTCfgIF(tPowerTrainCfgIF *ptCfg, const tPTTransmCUCfgIF *tcuCfg);

// Motors (index -1 the ISG), inverters (-1 the ISG's), motor control unit, power supply and
// battery control unit; the kind "null" leaves a component out (a motor slot then passes its
// junction through, an inverter its load). The rest of the electric side: PT_Electric.h.
int Motor_New(tInfo *inf, int idx);
int Motor_Calc(double dt, int idx);
int Motor_Delete(int idx);
int Inverter_New(tInfo *inf, int idx);
int Inverter_Calc(double dt, int idx);
// Machine idx's inverter and then the machine itself (the ISG for idx -1), each after its
// inputs, as Inverter_Calc and Motor_Calc in turn would step them, in sub-step i of a cycle (the
// machine's links as SetInputViaLinksOfSubStep copies them).
void Machine_Step(double dt, int idx, int i);
// The inverter's inputs from its links before its Calc (in sub-step i of a cycle: as
// SetInputViaLinksOfSubStep copies them; 0 copies all).
void Inverter_SetInputs(int idx);
inline void pt_InverterInputs(const tPTInverterSlot &s, int i = 0) { SetInputViaLinksOfSubStep(&s.Links, i); }
int Inverter_Delete(int idx);
void Inverter_DeclQuants(int idx);
int MotorCU_New(tInfo *inf, int id);
int MotorCU_Calc(double dt, int id);
int MotorCU_Delete(int id);
int PowerSupply_New(tInfo *inf, int id);
int PowerSupply_Calc(double dt, int id);
int PowerSupply_Delete(int id);
tPTPwrElm *PowerSupply_AddPwrElm(int level);
int BatteryCU_New(tInfo *inf, int id);
int BatteryCU_Calc(double dt, int id);
int BatteryCU_Delete(int id);
tPTMotorIF *pt_MotorIF(int idx);
tPTMotorSlot *pt_MotorSlot(int idx);
tPTInverterIF *pt_InverterIF(int idx);
tPTInverterSlot *pt_InverterSlot(int idx);

// ---- link tables of the fixed power-train kinds (PTKind as link mode) ----

void SetupEngineLinks(tPTEngineSlot *slot, int ptKind);
void SetupClutchLinks(tPTClutchSlot *slot, int ptKind);
void SetupGearBoxLinks(tPTGearBoxSlot *slot, tPTGearBoxIF *gb, void *dlDriveOut, void *tcuGBOut,
                       tPTMotorIF *motor, int ptKind, int n);
void SetupDrivelineLinks(tPTDriveLineSlot *slot, tPTDriveLineIF *dl, int ptKind);
void SetupISGLinks(tPTMotorSlot *slot, tPTMotorIF *isg, int ptKind);
void SetupMotorLinks(tPTMotorSlot *slot, tPTMotorIF *motor, tPTGearBoxIF *gb, tPTInverterIF *inv,
                     int ptKind, int idx);
void SetupInverterLinks(tPTInverterSlot *slot, tPTInverterIF *inv, tPTMotorCUOut *mcuOut,
                        tPTMotorIF *motor, int ptKind);
void SetupFreeEndLinks(tPTFreeEndSlot *slot, int n, int ptKind);
// P3's add/sub blocks: gear box 0's output plus clutch 0's, torque into block 0, inertia
// into block 1 (0, or -1 when refused).
int SetupP3Sums(void);


// ---- kinds registered by PowerTrain_Register ----

int Engine_Register_Dummy(void);
int Engine_Register_Linear(void);
int Engine_Register_Mapping(void);
int Engine_Register_DVA(void);
int Engine_Register_Sherpa(void);
int EngineCU_Register_Basic(void);
int Clutch_Register_Dummy(void);
int Clutch_Register_Open(void);
int Clutch_Register_Closed(void);
int Clutch_Register_Converter(void);
int Clutch_Register_Manual(void);
int Clutch_Register_DVA(void);
int Clutch_Register_DMF(void);
int GearBox_Register_Dummy(void);
int GearBox_Register_NoGearBox(void);
int GearBox_Register_Manual(void);
int GearBox_Register_Automatic(void);
int GearBox_Register_Auto_Conv(void);
int GearBox_Register_Auto_AMT(void);
int GearBox_Register_CVT(void);
int GearBox_Register_DCT(void);
int GearBox_Register_DVA(void);
int DriveLine_Register_Dummy(void);
int DriveLine_Register_GenFront(void);
int DriveLine_Register_GenRear(void);
int DriveLine_Register_Gen2p2Front(void);
int DriveLine_Register_Gen2p2Rear(void);
int DriveLine_Register_Gen4WD(void);
int DriveLine_Register_Gen6x2(void);
int DriveLine_Register_Gen8x2(void);
int DriveLine_Register_Gen6x4(void);
int DriveLine_Register_Gen8x4(void);
int DriveLine_Register_Gen10x4(void);
int DriveLine_Register_Gen12x4(void);
int DriveLine_Register_Gen6x6(void);
int DriveLine_Register_Gen8x6(void);
int DriveLine_Register_Gen8x8(void);
int DriveLine_Register_GenAxle(void);
int PowerTrain_Register_Generic(void);
int PTControl_Register_Generic(void);
int PTControlOSM_Register_Generic(void);

// Signatures of the component kinds' operations (one per class, as the wrappers call them).
typedef void *tEngineNew(tInfo *, tPTEngineCfgIF *, const char *kindKey, const char *suffix);
typedef int tEngineCalc(void *, tPTEngineIF *, double);
typedef void *tClutchNew(tInfo *, tPTClutchCfgIF *, const char *kindKey, const char *n);
typedef int tClutchCalc(void *, tPTClutchIF *, double);
typedef int tClutchPreSim(void *, tPTClutchPreSimIF *, tPTClutchIF *);
typedef void *tGearBoxNew(tInfo *, tPTGearBoxCfgIF *, const char *kindKey, const char *n);
typedef int tGearBoxCalc(void *, tPTGearBoxIF *, double);
typedef void tGearBoxDelete(void *, const char *n);
typedef int tGearBoxPreSim(void *, tPTGearBoxPreSimIF *, tPTGearBoxIF *);
typedef void *tDriveLineNew(tInfo *, tPTDriveLineCfgIF *, const char *kindKey);
typedef int tDriveLineCalc(void *, tPTDriveLineIF *, double);
typedef int tDriveLinePreSim(void *, double *wheelRotv, tPTDriveLineIF *);
typedef void *tEngineCUNew(tInfo *, tPTEngineCUCfgIF *, const char *kindKey);
typedef int tEngineCUCalc(void *, tPTEngineCUIF *, double);
typedef int tKindModelCheck(void *, tInfo *);
typedef void tKindDelete(void *);
