// What the transmission control kinds share: the shift control of one gear box (shift maps,
// reference speed, shift avoidance, the decision step), the clutch control of an automated gear
// box with its creep controller, and the user hooks that decide shift avoidance. Main thread
// at creation, the power train's thread (or the unit's job) per sub-step; nothing allocates
// per sub-step.
#pragma once

#include "vehicle/pt/frame/PT_Records.h"

#include <bit>

struct tInfo;
struct tLinMap;
struct tShiftAvoid;

// A user's shift-avoidance decision: 0 holds the gear.
typedef int tUserShiftAvoidFunc(tShiftAvoid *sa, double velocity, double accLat, double angSteer);
typedef void tUserShiftAvoidNewFunc(void);

enum { ShiftAvoid_Basic = 0, ShiftAvoid_DVA = 1, ShiftAvoid_User = 2 };
enum { ShiftKind_None = 0, ShiftKind_Linear = 1, ShiftKind_Linear2D = 2 };
enum {
    RotvRef_Engine = 0,
    RotvRef_GearboxIn = 1,
    RotvRef_GearboxInFromOut = 2,
    RotvRef_GearboxOut = 3
};

struct tShiftAvoid {
    int Mode;            // ShiftAvoid_*
    int Active;          // a quantity, writable at the power-train control's place
    double AccLat_min;   // [m/s^2]
    double Speed_min;    // [m/s]
    double AngSteer_min; // [rad]
    tUserShiftAvoidFunc *Func;
};

// Shift speeds of one program, index the gear number 1..42 (0 unused) [rad/s]: constant
// (Linear) or characteristics over the load pedal (Linear2D).
struct tShiftMap {
    double UpF[PT_nGearMax + 1], DownF[PT_nGearMax + 1];
    double UpB[PT_nGearMax + 1], DownB[PT_nGearMax + 1];
    tLinMap *UpFMap[PT_nGearMax + 1], *DownFMap[PT_nGearMax + 1];
    tLinMap *UpBMap[PT_nGearMax + 1], *DownBMap[PT_nGearMax + 1];
};

// Two speeds of one gear looked up over the pedal (a gear's shift speeds, a lock-up's lock and
// unlock speeds), kept with what they were looked up for: the pedal holds for a cycle and the
// gear for many, so the maps are searched again only when one of them moves. Set says which
// of A and B the look-up wrote (bits 1 and 2); Valid 0 until the first.
struct tGasSpeeds {
    int Valid, Sel, Gear, Set;
    double Load;
    double A, B;
    // Whether the kept speeds were looked up for these (the pedal bit for bit).
    bool Holds(int sel, int gear, double load) const
    {
        return Valid != 0 && Sel == sel && Gear == gear &&
               std::bit_cast<unsigned long long>(Load) == std::bit_cast<unsigned long long>(load);
    }
    void Keep(int sel, int gear, double load)
    {
        Valid = 1;
        Sel = sel;
        Gear = gear;
        Load = load;
    }
};

struct tShiftCtrl {
    int nFGears, nBGears;
    int GearMode; // 2 one forward gear only, 1 no backward gear, 0 otherwise
    int GearNoTrg;
    int GearboxNo;
    int SkipGears;
    tShiftAvoid ShiftAvoid;
    int Kind;     // ShiftKind_*
    int RotvRef;  // RotvRef_*
    double Delay; // [s]
    tShiftMap MapN, MapS;
    double rotv_Min;
    double nEngMin_tol_fac_low, nEngMin_tol_fac_high;
    double rotv_Max;
    double PassedTime; // [s], advanced by the owner
    tGasSpeeds UpDown; // the last ShiftCtrl_LookUpDown
};

struct tCreepCtrl {
    int Active;
    int ClutchCtrlByTrq;
    double I_open, Brake_lim, PCtrlGain, ICtrlGain, I_close;
    double ClutchTrq_trg; // [Nm]
    double TrqDiffTrg;    // [Nm]
    double rotv_lim_ctrl; // [rad/s]
    double rotvEng_tol_fac_low, rotvEng_tol_fac_high;
};

struct tClCtrl {
    int State; // 0 engaged or deciding, 1 opening, 2 open while shifting, 3 closing
    int GearboxNo;
    double Pos, PosI;
    double Grad_open, Grad_open_minrotv, Grad_close;
    double Clutch_lim_open;
    double I_Trq;
    double rotv_lim_ctrl; // [rad/s]
    double I_rotv, P_rotv;
    tCreepCtrl Creep;
};

// ---- shift control ----

extern tUserShiftAvoidFunc *User_ShiftAvoidFunc;
extern tUserShiftAvoidNewFunc *User_ShiftAvoid_New;
void Set_UserShiftAvoidFunc(tUserShiftAvoidFunc *f);        // NULL ignored
void Set_UserShiftAvoidFunc_New(tUserShiftAvoidNewFunc *f); // NULL ignored

int ShiftCtrl_GetParam(tInfo *inf, tShiftCtrl *sc, const char *prefix, const char *name, int gbNo,
                       const tPTTransmCUCfgIF *cfg);
int GetShiftCtrlShiftingTables(tInfo *inf, const tPTTransmCUCfgIF *cfg, tShiftCtrl *sc,
                               char *sPrefix, int sPrefixSize, const char *prefix, const char *name,
                               int gbNo);
int RotvRefGetParam(tInfo *inf, const char *prefix);
void Init_ShiftAvoidance(tInfo *inf, tShiftAvoid *sa, const char *prefix, const char *sPrefix);
int GetLinearShiftMap(tInfo *inf, tShiftMap *m, const char *key);
int GetLinear2DShiftMap(tInfo *inf, tShiftMap *m, const char *key, const char *name, int nFGears,
                        int nBGears);
// Reads a Linear2D-style table (gear, gas, first speed, second speed; rpm) into characteristics
// over the gas per gear (index 1..42, forward and backward alike): a[] from the fourth column,
// b[] from the third (aWord and bWord name them in the messages). Gears above the table's last get
// copies of the last up to nF and nB; *lastGear the table's last gear. 0, or -1 after the message
// (what tells is the prefix of the messages, "GearBox-Control" or "Clutch-LockUp"). The caller
// frees the maps on either result.
int pt_ReadGasMaps(tInfo *inf, const char *key, const char *name, const char *what,
                   const char *aWord, const char *bWord, int nF, int nB, tLinMap **aF, tLinMap **aB,
                   tLinMap **bF, tLinMap **bB, int *lastGear);
void ShiftCtrl_Calc(tShiftCtrl *sc, tPTTransmCUIF *IF, int ownClutch, int lowSpeedProtection);
void GetnUpDown(int kind, int selector, const tShiftMap *mapN, const tShiftMap *mapS,
                double rotvMax, double load, double rotvMin, int gear, double *up, double *down);
// The pedal load the control's shift speeds depend on: the load for maps over the pedal
// (Linear2D), 0 for constant speeds, which hold for a gear whatever the pedal.
inline double ShiftCtrl_PedalKey(const tShiftCtrl *sc, double load)
{
    return sc->Kind == ShiftKind_Linear2D ? load : 0.0;
}
// GetnUpDown for the control's maps and limits into its kept speeds (UpDown), kept for the
// selector, the gear and the pedal key.
void ShiftCtrl_LookUpDown(tShiftCtrl *sc, int selector, double load, int gear);
double GetRotvRef(int rotvRef, double rotvEng, double rotvClOut, double rotvGBOut, double i);
// GetnUpDown for the control's maps and limits, looked up when the selector, the gear or (for
// maps over the pedal) the pedal moved since the last call; else the kept speeds. The maps and
// limits hold from creation on.
inline void ShiftCtrl_UpDown(tShiftCtrl *sc, int selector, double load, int gear, double *up, double *down)
{
    const tGasSpeeds &c = sc->UpDown;
    if (!c.Holds(selector, gear, ShiftCtrl_PedalKey(sc, load)))
        ShiftCtrl_LookUpDown(sc, selector, load, gear);
    if (c.Set & 1) *up = c.A;
    if (c.Set & 2) *down = c.B;
}
int AvoidShifting(tShiftAvoid *sa, double velocity, double accLat, double angSteer);
void ShiftCtrl_Delete(tShiftCtrl *sc);
// The start gear g of the control's gear box as its target, by GearMode.
int ShiftCtrl_StartGear(const tShiftCtrl *sc, int g);

// ---- clutch control ----

int ClCtrl_GetParam(tInfo *inf, tClCtrl *cc, const char *prefix, int gbNo);
void CreepCtrl_GetParam(tInfo *inf, const char *prefix, tCreepCtrl *cr);
void ClCtrl_Calc(tClCtrl *cc, tShiftCtrl *sc, tPTTransmCUIF *IF, double dt, int engineProtection,
                 int ownClutch);
// ClCtrl_Calc of n controls that work their boxes' own clutches, cc[j] with its shift control
// sc[j], in this order.
void ClCtrl_CalcOwn(tClCtrl *const *cc, tShiftCtrl *const *sc, int n, tPTTransmCUIF *IF,
                    double dt, int engineProtection);
int CreepCtrlConditionMet(const tCreepCtrl *cr, const tPTTransmCUIF *IF, int flag1, int flag2,
                          double w, double threshold);
// trqClutch0 the torque out of gear box 0's clutch, which the controller by torque follows.
void CtrlCl_Creeping(double dT, double w_in, double w_out, double threshold, double *PosI,
                     double *P, const tCreepCtrl *cr, double dt, double trqClutch0);

// The vehicle signals the controls read: brake pedal and park brake, the lateral acceleration
// and the steering-wheel angle (0 where the vehicle links none).
double pt_BrakePedal(void);
double pt_BrakePark(void);
double pt_AccLat(void);
double pt_SteerAng(void);

// ---- kinds ----

int TransmCU_Register_Automatic(void);
int TransmCU_Register_Auto_Conv(void);
int TransmCU_Register_Auto_AMT(void);
int TransmCU_Register_Auto_Conv_AMT(void);
int TransmCU_Register_DCT_AMT(void);
int TransmCU_Register_DCT(void);
int TransmCU_Register_CVT(void);

// The dual-clutch kind's operations, which the combined kind "Auto_DCT_AMT" runs for gear box 0.
void *TransmCU_DCT_New(tInfo *inf, tPTTransmCUCfgIF *cfg, const char *kindKey);
int TransmCU_DCT_Calc(void *h, tPTTransmCUIF *IF, double dt);
void TransmCU_DCT_Delete(void *h);
void TransmCU_DCT_DeclQuants(void *h);
int TransmCU_DCT_PreSimSetup(void *h, int *gear, tPTTransmCUIF *IF);
// The launch controller of the dual-clutch kind (its record): the increment of a clutch's
// integrating position that makes the engine speed w follow the pedal's target gradients.
double FuzzyClCtrl(const void *fuzzy, double pedal, double w, double wPrev, double dt);
// The CVT kind's optimal operating line from the engine's optimal-torque curve: 0 or -1.
int createPowerMap_CVT_ST(void *inst, const char *name);
