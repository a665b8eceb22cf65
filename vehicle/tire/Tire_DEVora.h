// Tire kind "DEVora" (class 22, version 3): measured force maps over radial load and slip from
// a binary map file, a simple combined-slip rule, friction scaling, camber terms, a turn-slip
// torque, first-order relaxation and rolling resistance; made for real-time use. New and Delete
// run in the test-run start thread; Tire_RT_Calc runs per cycle (no allocation).
#pragma once

#include "core/num/MathUtils.h"
#include "vehicle/tire/Tire.h"

#include <cstdint>

struct tLinMap2D;

// Header of the binary map file: 180 bytes, then the flagged maps in the order of the flags.
enum {
    TireRT_BinHeadSize = 180,
    TireRT_BinVersion = 2,
    TireRT_BinOffMagic = 0,    // int32 byte-order mark
    TireRT_BinOffIdent = 4,    // "QOR-TIRE"
    TireRT_BinOffRT = 12,      // "/RT" and a zero byte
    TireRT_BinOffVersion = 84, // int32
    TireRT_BinOffKind = 168,   // int32 storage kind: 1 linear 2-D maps, 2 float 2-D splines
    TireRT_BinOffFlags = 172,  // five bytes: which maps follow
    TireRT_BinKindLinear = 1,
    TireRT_BinKindSpline = 2
};
#define TireRT_BinMagic        0x88223303u
#define TireRT_BinMagicSwapped 0x03332288u

// The five maps, in file order.
enum {
    TireRT_LongSlip = 0,
    TireRT_Lat,
    TireRT_LongAcc,
    TireRT_LongBrake,
    TireRT_Align,
    TireRT_nMap
};

typedef struct tTireRT {
    tTireHead Head;              // first: the common head
    char *BinFName;              // located path of the binary map file (owned)
    int64_t BinModTime;          // its modification time at reading
    int Mirror;                  // 1: the maps were measured on the other side
    int StorageKind;             // TireRT_BinKindLinear
    tLinMap2D *Map[TireRT_nMap]; // first axis radial load [N], second slip [-] or [rad]
    double muRoad;               // friction of the measurement [-]
    double InclinAngle2Alpha;    // share of the inclination in the slip angle [rad/rad]
    double OffsetFy;             // lateral force per inclination [N/rad] (negated when mirrored)
    double OffsetMz;             // aligning torque per inclination [Nm/rad] (likewise)
    double InclinAngle2Trq_x;    // overturning torque per radial force and sin(inclination) [m]
    int TurnSlipOn;              // 1 when "TurnSlip.MzMax" and "TurnSlip.cMz" are both nonzero
    double TurnSlipAlpha2Mz;     // reduction of the turn-slip torque with the slip angle
    tPseudoTanH TurnSlipSat;     // slope "TurnSlip.cMz", limit "TurnSlip.MzMax"
    double TurnSlipMzMax;        // [Nm]
    double TurnSlipPhi;          // state: turn slip [1/m]
    double TurnSlipTrq;          // last turn-slip torque [Nm]
    double TurnSlipvMax;         // below this speed the build-up is damped [m/s]
    double RRPress, RRa, RRb, RRc, RRalpha, RRbeta;      // rolling resistance "TrqLoadVel"
    double LongStiffness, SideStiffness, AlignStiffness; // factors on the map values
    double AngleOffset; // slip angle at which the lateral force is load-independent [rad]
    double FrcOffset;   // lateral force offset [N]
    double TrqOffset;   // aligning torque offset [Nm]
    double LongLength, SideLength, AlignLength; // relaxation lengths [m]
    double RelaxFx, RelaxFy, RelaxMz;           // relaxation states [N, N, Nm]
} tTireRT;

// ---- the kind ----

int Tire_Register_DEVora(void);
tTireRT *Tire_RT_New(tInfo *inf, const char *dir, int tireNo, int side, int twin);
int Tire_RT_Calc(tTireRT *rt, tTireIF *tif, double dt); // 0
void Tire_RT_Delete(tTireRT *rt);                       // NULL ignored
// 1 when no binary file is known or its modification time changed since reading, else 0.
int Tire_RT_ParamsChanged(tTireRT *rt);
// Reads the binary map file path (looked up in the data pools) into rt: 0, or -1 after its
// message.
int Tire_RT_BinReadParam(tTireRT *rt, const char *path);
