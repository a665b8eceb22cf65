// Measurement-based tire library (RADOvod): a unit of its own below the tire kinds, with its own
// message function, UTF-8 helpers and vector helpers. A tire is made from a tire data file
// (TireCreate; tires naming the same file share one data set of a process-wide pool), evaluated
// once or more per step (TireEval: road contact, slip, radial force, characteristics, relaxation,
// friction limit) and deleted (TireDelete). Create and delete run on one thread at a time before
// and after the evaluations; TireEval may run for different tires on different threads at once
// and allocates nothing.
#pragma once

#include <cstdint>

struct tTireMeas;

// ---- messages (codes of the message function) ----

enum {
    TireMsg_Line = 0,      // plain line (0 or less)
    TireMsg_Text = 1,      // text without line end
    TireMsg_Message = 2,   // message
    TireMsg_Warning = 100, // warning
    TireMsg_Fatal = 101,   // fatal error (readers also set RADOVOD_ErrInd)
    TireMsg_Error = 200    // error
};

// Message function: (code, printf format, arguments); its result is not used.
typedef int (*tTireErrorHandler)(int code, const char *format, ...);
// Input hook: (time, vx of the contact point in frame W, unused (0), -vz of the contact point in
// frame P, &alpha, &slip, &Fz); may change the last three. Result not used.
typedef int (*tTireInMani)(double time, double vx, double unused, double vz, double *alpha,
                           double *slip, double *fz);
// Force evaluation of a tire at the belt speed: result handed on by TireEval when not 0.
typedef int (*tTireTiraFunc)(struct tTireState *tire, double vBelt);

extern tTireErrorHandler TireErrorHandler; // installed by every TireCreate; NULL: messages dropped
extern tTireInMani TireTIRAInMani;         // installed by every TireCreate; NULL: none
extern tTireTiraFunc TIRAEval;             // set to tira by every TireCreate
extern int RADOVOD_ErrInd;                 // 0, or 101 after a fatal reading error
extern const char RADOVOD_LibVersion[];    // "9.1.1"
extern const char RADOVOD_BuiltVersion[];  // build number
extern const char RADOVOD_CompileBy[];     // who built it
extern const char RADOVOD_CompileSystem[]; // on which host
extern const char RADOVOD_CompileTime[];   // when

// The standard message function: the text on standard output, framed by its code's heading
// ("MESSAGE of RADOvod:", "WARNING ...", "FATAL_ERROR ...", "ERROR ..."); at most 4095 bytes.
int DefaultErrorHandler(int code, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Input hook that changes nothing; 0.
int DefaultTiraInMani(double time, double vx, double unused, double vz, double *alpha,
                      double *slip, double *fz);
// The library's banner through TireErrorHandler (code 0); nothing without a message function.
void radovod_print_titel(void);
// Sends one message through TireErrorHandler when one is installed (formatted here, at most
// 4095 bytes, then handed over as "%s"); may be called from several threads.
void tireSendMsg(int code, const char *format, ...) __attribute__((format(printf, 2, 3)));

// ---- road access ----

// Result of a road query of road mode 2 (the road query's layout with an on-road flag).
struct tTireRoadGeoRes {
    double xyz[3]; // road point below the query point, frame 0 [m]
    double nuv[3]; // unit road normal there, frame 0
    double muFric; // friction coefficient [-]
    int onRoad;    // 1 on the road
};
// Road evaluation of road mode 2: (handle, message text or NULL, point x y z, result) -> 0 on
// success.
typedef int (*tTireRoadEvalFunc)(void *handle, const char *msg, const double xyz[3],
                                 tTireRoadGeoRes *res);
// Road function of road mode 1 (TYDEX road; not supported).
typedef int (*tTireTydexRoadFunc)(int64_t value, const double xyz[3], double *height);

// ---- library modes ----

enum {
    TireMode_Prescribed = 0, // the caller sets mu; the road query does not change it
    TireMode_LoadRelax = 2,  // the relaxation memory takes the current forces
    TireMode_Reset = 3,      // forces, moments, time and slip states zeroed at the start
    TireMode_Run = 4,        // running
    TireMode_Settle = 12     // as Reset; grip forces and moments 0, a negative Fz kept
};

// ---- per-tire records ----

// Context of one tire, owned by its tTireState.
struct tTireCtx {
    int roadMode;                // 0 flat road, 1 TYDEX road (not supported), 2 road function
    tTireRoadEvalFunc roadEval;  // road function of mode 2
    int64_t roadValue;           // user value of mode 1
    tTireMeas *meas;             // the data set, owned by the pool
    double fzMax;                // largest wheel load of the data set [N]
    double relaxBase;            // length scale of the relaxation time constants [m]
    double muRatio;              // mu / JTTIROMY of the last characteristic evaluation
    int32_t oorCode[4];          // out-of-range codes of Fx, Fy, Mz, Mx
    double oorTime[4];           // out-of-range message timers [s]; 999 at creation
    double frcPrev[4];           // relaxation memory: Fx, Fy, Mx, Mz accepted last step
    double frcCur[4];            // relaxation memory: Fx, Fy, Mx, Mz of the current step
};

// One library tire: inputs set by the caller before TireEval, results after it. Frames: 0
// inertial; C the wheel carrier (rot's columns, y the spin axis); W the contact frame (z the
// road normal, x the heading in the road plane); P the wheel-plane frame (x as W, y the spin
// axis, z = x * y).
struct tTireState {
    tTireCtx *ctx;                 // the tire's context
    void *roadHandle;              // handle of the road function
    tTireTydexRoadFunc tydexRoad;  // road function of mode 1
    double *camberInput;           // the third input: &camberFixed or &gamma
    int update;                    // 1: advances states, relaxation memory and timers
    double dt;                     // step size [s]
    double time;                   // time since the start [s]; <= 0: no cross-section shift
    int mode;                      // library mode (TireMode_*)
    int oorNo;                     // tire number shown in out-of-range messages
    double pos[3];                 // wheel centre, frame 0 [m]
    double rot[9];                 // orientation C -> 0, row by row
    double vel[3];                 // velocity of the wheel centre, frame C [m/s]
    double omega[3];               // angular velocity of the carrier, frame C [rad/s]
    double rotv;                   // wheel speed about the spin axis [rad/s]
    double camberFixed;            // third input when it is an additional parameter
    double frcW[3];                // tire force, frame W [N]; z the normal force
    double frcP[3];                // tire force, frame P: Fx, Fy, Fz (radial) [N]
    double frcC[3];                // tire force, frame C [N]
    double trqW[3];                // moment about the contact point, frame W [Nm]
    double trqP[3];                // moment about the wheel centre, frame P: Mx, My, Mz [Nm]
    double trqC[3];                // moment about the wheel centre, frame C [Nm]
    double slip;                   // longitudinal slip [-]
    double slipState;              // integrated longitudinal slip state
    double alpha;                  // side slip angle [rad]
    double alphaState;             // integrated slip angle state
    double gamma;                  // inclination against the road [rad]
    int onRoad;                    // on-road flag of the last road query
    double mu;                     // road friction [-]
    double cpPos[3];               // contact point, frame 0 [m]
    double roadNormal[3];          // road normal there, frame 0
    double radius0;                // unloaded radius [m]
    double rollRadius;             // rolling radius [m]
    double loadedRadius;           // wheel centre to contact point along the carrier z [m]
    double cpRel[3];               // contact point minus wheel centre, frame P [m]
};

// Tire data for the caller, named by the model parameter each field copies.
struct tTireParams {
    double NomDiameter;     // NOMDIAME [m]
    double RimDiameter;     // RIMDIAM [m]
    double RimWidth;        // RIMWIDTH [m]
    char Identity[128];     // IDENTITY
    char PartNumber[128];   // PARTNUM
    double UnloadedDiameter; // OVALLDIA [m]
    double AspectRatio;     // ASPRATIO [-]
    double NomWidth;        // NOMWIDTH [m]
    double InflPressure;    // INFLPRES [Pa]
    double IntTemp;         // INTYTEMP [K]
    double AmbTemp;         // AMBITEMP [K]
    double RollRadius;      // KROLRAD [m]
    double RelaxLong;       // JTRLLO [m]
    double RelaxLat;        // JTRLLA [m]
    double StandStillLong;  // JTSSCLO
    double StandStillLat;   // JTSSCLA
    double RollResist;      // JTRORETL [m]
    double RefFriction;     // JTTIROMY
    double VertStiffness;   // JTVS [N/m]
    double VertDamping;     // JTVD [N s/m]
    // (lower, upper): wheel load of Fx, Fy, Mz, Mx; slip of Fx, Fy, Mz, Mx; third input of the
    // same four.
    double Range[12][2];
};

// ---- interface ----

// A tire from the data file fileName (the same text shares a data set). roadHandle with
// roadEval: road mode 2; tydexRoad with roadValue: mode 1; neither: flat road. errorHandler and
// inMani are installed for the whole library. NULL on failure (after the library's messages).
tTireState *TireCreate(const char *fileName, void *roadHandle, tTireRoadEvalFunc roadEval,
                       tTireTydexRoadFunc tydexRoad, int64_t roadValue,
                       tTireErrorHandler errorHandler, tTireInMani inMani);
// One evaluation: the force evaluation's result when not 0, else RADOVOD_ErrInd; -1 when the
// road cannot be evaluated (road mode 1).
int TireEval(tTireState *tire);
void TireDelete(tTireState *tire); // frees the tire and releases its data set; NULL allowed
void TireDataDelete(void);         // frees every data set of the pool (no tire may exist)
int TireDataCount(void);           // data sets in the pool
// 0; 1 without a tire; 2 without a record.
int Tire_GetParams(const tTireState *tire, tTireParams *params);

// The default force evaluation: 0.
int tira(tTireState *tire, double vBelt);
// Force evaluation that sets Fx, Fy, Mx, Mz to 0 (with a message); 1.
int tira_dummy(tTireState *tire, double vBelt);

// ---- road contact, slip and relaxation (used by TireEval) ----

// Road contact: frames, gamma, onRoad, mu (not in mode 0), roadNormal, cpPos, cpRel,
// loadedRadius (and radius0, rollRadius with a cross-section shift). 0; -1 for road mode 1.
int tigetroad(tTireState *tire, const double rot[9], double Fr0_Tr2FrW[9], double FrW_Tr2Fr0[9],
              double FrP_Tr2Fr0[9], double Fr0_Tr2FrP[9], double FrW_Tr2FrP[9],
              double FrP_Tr2FrW[9]);
// Frame W and the inclination from the road slopes (dz/dx, dz/dy) and the orientation.
void tigetWframe(const double slopes[2], const double rot[9], double Fr0_Tr2FrW[9],
                 double FrW_Tr2Fr0[9], double *gamma);
// Slip and slip angle from the contact point's velocity in frame W; the belt speed into vBelt.
void tislip(tTireState *tire, double vx, double vy, double *vBelt);
// Relaxation of Fx, Fy, Mx, Mz at belt speed v > 0; returns the relaxed Mz.
double tihdyn(tTireState *tire, double v);

// ---- data set (tTireMeas, TireLib_Meas.h) ----

tTireMeas *JTInitTire(const char *fileName); // reads a data set; NULL on failure
int JTCalcTire(tTireState *tire);            // the characteristics at the tire's slips
void JTEndTire(tTireMeas *meas);             // frees a data set
