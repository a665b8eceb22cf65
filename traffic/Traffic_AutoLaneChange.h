// Lane-change model of the autonomous traffic (model class 60 TrfLaneChange, kind "HDMbased"):
// the frame through which an autonomous driver creates, runs, resets and deletes it, and the
// records it hands the kind. Simulation thread; New allocates, Eval allocates nothing.
#pragma once

#include "core/rt/Model.h"

struct tInfo;
struct tTrafficObj;
struct tTrafficObjPriv;
struct tAutoDrv;
struct tObjByLaneOut;
struct tRU_Route2DynPath;

constexpr double TrfLC_NotSet = -99999.0; // an output double that is not set
constexpr int TrfLC_NotSetId = -99999;    // an output id that is not set

// Targets of a decision.
enum { TrfLC_TrgNone = 0, TrfLC_TrgLeft = 1, TrfLC_TrgRight = -1, TrfLC_TrgBackToRoute = 999 };
// Evaluation modes (FollowMode).
enum { TrfLC_SingleLane = 0, TrfLC_MultiLane = 1 };
// Commands of one kind call.
enum { TrfLC_CmdEval = 0, TrfLC_CmdReset = 2 };

// What the frame fills before the kind's New; the kind keeps a pointer to it.
struct tTrfLaneChangeCfg {
    int ObjId;          // object id of the traffic object
    int Version;        // always 1
    int LogErrors;      // parameter errors are logged
    int TrfId;          // traffic number of the object
    tTrafficObj *Pub;   // the object's records
    tTrafficObjPriv *Priv;
    double SpeedFactor; // speed scale of the driver
    // the follow model of the object of that id (Part of the follow models' frame)
    double (*dDist)(int objId, double timeGapFac, double v, double vl);
    double (*AccNoInt)(int objId, double timeGapFac, double dist, double v, double desrSpd,
                       double acc, double vl, double al);
    double (*AccFreeNoInt)(int objId, double v, double desrSpd, double acc, double axCap);
};

struct tTrfLCRange {
    double Rear, Front; // observation range behind (negative) and ahead [m]
};

// One call of the kind (built by the frame on the stack, zero-initialised).
struct tTrfLaneChangeIF {
    const tTrfLaneChangeCfg *Cfg;
    int LatState;       // AutoDrvLat_* of the driver
    int Cmd;            // TrfLC_Cmd*
    int RoutingKind;    // TrfRouting_*
    int PathIds[10];    // dynamic paths ahead, -1 beyond the count
    double sRoute, tPath, sPath; // [m]
    const tObjByLaneOut *OBL;    // objects by lane
    double Curv0;       // curvature at the first horizon point [1/m]
    double v;           // LongVel [m/s]
    double DesrSpd;     // [m/s]
    double a;           // LongAcc [m/s^2]
    double AxMax, AxDrag; // [m/s^2]
    double CPVAxTgt;    // curve-speed acceleration target [m/s^2]
    double vTrg;        // speed-sign target, -1 none [m/s]
    // ---- out ----
    int Target;         // TrfLC_Trg*
    int Mode;           // TrfLC_SingleLane / TrfLC_MultiLane
    double Duration;    // [s]
    double GapFactor;   // factor on the follow model's time gap
    double vDesOverride; // [m/s]
    double AxCap;       // [m/s^2]
    double RangeOrigRoute, RangeCurRoute; // [m]
    int LeaderIds[3];
    int LaneLeft;
    int nLanesReq[2];   // left, right
    tTrfLCRange RangeL, RangeR, RangeC;
};

// The lane-change block of an autonomous driver.
struct tTrfLaneChange {
    tModelClassDesc Desc;   // copy of the kind's descriptor
    void *Handle;           // the kind's record, NULL none
    tTrfLaneChangeCfg Cfg;
    // the last outputs
    int Target, Mode;
    double Duration, GapFactor, vDesOverride, AxCap, RangeOrigRoute;
    int LeaderIds[3], LaneLeft;
    int nLanesReq[2];
    tTrfLCRange RangeL, RangeR, RangeC;
};

// Registers "HDMbased" with class 60 (declared in traffic/Traffic.h): the registry's result.
int TrfLaneChange_Register(void);

// The model of one object: the kind from objPrefix + "Lat.Kind" in the test run, else "Lat.Kind"
// of the driver file (default "HDMbased"); followIsHDM 0 notes that the follow model is not
// HDM-based. 0, or -1 (logged with logErrors) with the block cleared.
int traffic_LaneChange_New(tInfo *inf, tInfo *behaviour, tInfo *drvFile, tTrafficObj *pub,
                           tTrafficObjPriv *priv, tAutoDrv *drv, const char *genPrefix,
                           const char *objPrefix, int followIsHDM, int logErrors, int trfId);
// One evaluation: 0 with the outputs in drv->LC, -1 when the kind fails (nothing copied).
int traffic_LaneChange_EvalModel(tTrafficObj *pub, tTrafficObjPriv *priv, tAutoDrv *drv);
int traffic_LaneChange_Reset(tTrafficObj *pub, tAutoDrv *drv); // the kind's decision state
void traffic_LaneChange_Delete(tAutoDrv *drv); // releases the kind's record; clears the block
void traffic_LaneChange_ResetStaticValues(void); // the next run reads the general parameters
