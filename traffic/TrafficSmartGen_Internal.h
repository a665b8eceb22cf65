// What the files of the smart traffic generator share: its state record, the worker's control
// record, the task and worker-state numbers, the key reading, the preview distances of the
// operating range and the per-cycle task machine. Simulation thread unless a field says worker.
#pragma once

#include "driver/env/RouteUtils_DynPath.h"
#include "driver/env/TrafficObj.h"
#include "sys/QORThread.h"

#include <atomic>
#include <climits>
#include <cmath>

struct tInfo;
struct tRoadInst;
struct tDDictEntry;

// Tasks of the generator (numbers kept in the worker state, the pending list and curTask).
enum tSmartGenTask {
    SGTask_None = 0,
    SGTask_UpdOLR = 2,       // incremental recalculation of the operating range
    SGTask_GenObj = 3,       // one new waiting object per queued source request
    SGTask_FillEmptySrc = 4, // waiting objects at empty lane slots
    SGTask_ClearSrc = 5,     // take waiting objects off sources whose density fell to zero
    SGTask_RouteChange = 6,  // full recalculation on the new ego route
};

// States of the worker control record.
enum tSmartGenState {
    SGState_Idle = 1,
    SGState_Finished = 7, // the task returned >= 0 (written by the worker)
    SGState_Results = 8,  // results waiting for their delay
    SGState_Failed = 9,   // the task returned < 0 (written by the worker)
};

// Operating-range modes.
enum tSmartGenOLRMode {
    SGOLR_Time = 0,        // preview by time and distance
    SGOLR_DistRel = 1,     // distances added to the covering range
    SGOLR_DistAbs = 2,     // absolute distances with an offset
};

enum {
    SmartGen_nPendingMax = 4,
    SmartGen_nDeleteMax = 50, // objects freed per task
    SmartGen_nGenListMax = 10,
};

#include "road/traffic/TrafficSD.h"

struct tSmartGenGlob;
struct tCreationCfg;

enum { SGSink_LanesMax = 30 }; // lanes of a user sink

// A user sink: a line across the lanes of one direction of a link where objects leave.
struct tGenSink {
    int number;      // sink number of its keys
    int active;      // the sink takes objects
    int linkObjId;   // link of the line
    int inRefDir;    // 1: objects arrive along the reference line, -1 against it
    double sLink;    // line position on the link [m]
    int rateMode;    // "Mode" "Rate": at most rate objects per hour
    int allLanes;    // "ValidForAllLanes": one rate for all lanes together (rate[0], lastTime[0])
    int nLanes;      // lanes of the line
    int lanes[SGSink_LanesMax];       // their lane paths (arriving direction)
    double rate[SGSink_LanesMax];     // objects per hour, per lane [1/h]
    double lastTime[SGSink_LanesMax]; // simulation time of the last take [s]
    // activation and quantities
    int addQuants;                    // "AddQuants": the rate quantities are declared
    int maxExec;                      // "MaxExec": starts and ends allowed
    int nStarts, nEnds;               // starts and ends so far
    tUDF *startCond, *endCond;        // "StartCond", "EndCond", NULL none (owned)
    // inside the operating range
    int lsObjId;                      // lane section of the line, -1 none
    int switchedOff;                  // the range covers it: inactive, conditions not evaluated
};

struct tUDF;

// A user source: per lane one object waiting at the source until it may depart, by rate (one
// every 3600 / rate seconds) or by density (the swarm generator's gap to the one before).
struct tGenSource {
    int number;      // source number of its keys
    int linkObjId;   // link of the source
    int inRefDir;    // 1: objects leave along the reference line, -1 against it
    double sLink;    // position on the link [m]
    double sPath;    // the same on the lane paths, which run in travel direction [m]
    int nLanes;      // lanes served
    int lanes[SGSink_LanesMax];        // their lane paths
    double rate[SGSink_LanesMax];      // objects per hour [1/h]
    double speed[SGSink_LanesMax];     // start and desired speed [km/h], -99999 sampled
    double carRatio[SGSink_LanesMax];  // 0..1
    int requested[SGSink_LanesMax];    // the lane asks the generation task for its waiting object
    double tRequest[SGSink_LanesMax];  // the start of its period: the last departure [s], -99999 none
    int inTask[SGSink_LanesMax];       // handed to the running generation task
    double tEmit[SGSink_LanesMax];     // tRequest of the object in the task [s]
    // waiting objects and the mode (simulation side)
    int rateMode;                      // "Mode" "Rate": by rate, else by density
    double density[SGSink_LanesMax];   // density ratio 0..1, -1 not set
    int waitObj[SGSink_LanesMax];      // ObjId of the object waiting in the lane, 0 none
    double departDist[SGSink_LanesMax]; // its departure distance to the one before [m]
    double tRelease[SGSink_LanesMax];  // its timed release [s], -99999 not timed
    int predecessor[SGSink_LanesMax];  // ObjId of the object before it in the lane, -1 none
    int lastObj[SGSink_LanesMax];      // ObjId of the lane's last departed object, -1 none
    // activation and quantities (simulation side; the quantities are what a user may set)
    int active;                        // quantity "Active": the source emits
    int allLanes;                      // "ValidForAllLanes": one setting for all lanes (index 0)
    int addQuants;                     // "AddQuants": the rate quantities are declared
    int maxExec;                       // "MaxExec": starts and ends allowed
    int nStarts, nEnds;                // starts and ends so far
    tUDF *startCond, *endCond;         // "StartCond", "EndCond", NULL none (owned)
    double qDensity[SGSink_LanesMax];  // quantity "Density" [%], -1 not set
    double qRate[SGSink_LanesMax];     // quantity "Rate" [1/h]
    double qSpeed[SGSink_LanesMax];    // quantity "Speed" [test-run speed unit], 0 sampled
    // inside the operating range
    int lsObjId;                       // lane section of the source, -1 none
    int switchedOff;                   // the range covers it: inactive, conditions not evaluated
};

// A sampled object of a source lane, made into an object when the task is applied.
struct tGenSrcDesc {
    int source;                // index into sources
    int lane;                  // lane of the source
    struct tTrafficSDObjIn desc;
    double tRelease;           // timed release of the object [s], -99999 not timed
};

// An object's position of the last cycle, as the sinks' line test needs it.
struct tGenSinkTrack {
    int objId;   // object, 0 none
    int link;    // link, -1 none (on a junction)
    int path;    // lane path, -1 none
    double s;    // s on the lane path, growing in travel direction [m]
    long cycle;  // sink cycle it was recorded in
};
struct tTrafficSDObjIn;
struct tTrafficSwarmOLR;

// The work of a task on the preparation side (worker or, without worker, the simulation
// thread one cycle after the start): 0 or -1.
typedef int (*tSmartGenTaskFunc)(tSmartGenGlob *gen, int task);
// Preparation of a task on the simulation thread when it is started: 0, or -1 when it cannot be
// started (the step then fails and the task is not handed over).
typedef int (*tSmartGenPrepFunc)(tSmartGenGlob *gen, int task);
// Application of a task's result on the simulation thread at its delay.
typedef void (*tSmartGenApplyFunc)(tSmartGenGlob *gen, int task);

// Worker control record. The state word is the hand-over: its side that writes it last has
// written everything the other reads after reading it (release and acquire), so that the cycle
// reads it every cycle without a lock. Under blockSim the simulation sleeps on "done" only for a
// task still running when its result is due: it raises simWaits before it reads the state, the
// worker reads simWaits after it wrote the state, and the side that takes the raised flag back
// decides whether a signal is sent (sequentially consistent order), so that a result that is
// ready when it is due is taken without touching the semaphore.
struct tSmartGenThread {
    tQORSemaphore *start = nullptr;  // simulation -> worker: a task was handed over (or quit)
    tQORSemaphore *done = nullptr;   // worker -> simulation: the task the simulation waits for ended
    std::atomic<int> simWaits{0};    // 1: the simulation waits (or is about to) for the running task
    tQORSemaphore *exited = nullptr; // worker's last act
    std::atomic<int> quit{0};        // 1: the worker leaves its loop
    int blockSim = 0;                // copy of the generator's blockSim
    std::atomic<int> state{0};       // tSmartGenState or the task number handed over
    tSmartGenTaskFunc task = nullptr; // the task function the worker runs
    tSmartGenGlob *gen = nullptr;     // the generator it works for
};

struct tRoadEval;

// The ego followed along the operating range's chain by an evaluation of its own: its point of
// interest on the ego route, the route section of the range that holds it and its link s there,
// from which the distances the range covers ahead of and behind it follow.
struct tSmartGenEgoTrack {
    struct tRoadEval *eval; // "Traffic Source Sink": the ego route on the simulation road (owned)
    int route;              // the route bound to eval
    double sPrev;           // route s of the cycle before [m] (gen->lastS holds the present one)
    double sLink;           // link s on the element (its entry while on a junction) [m]
    int iEl;                // route section of gen->olr that holds the ego, -1 none
    int lsObjId;            // the ego's lane section, -1 on a junction
    int onJunction;         // 1 on a junction of the range (juncObjId)
    int juncObjId;
    double toStart;         // on a link: the ego's distance along the route from the link's end
    double toEnd;           //   behind it, and to the one ahead [m]
    int evalFailed;         // the evaluation failed and has not succeeded since
    double failDist;        // the driven distance when it began to fail [m]
    int failWarned;         // the failure was warned in this test run
    int fresh;              // the next position is taken as it comes (start, new route)
    int lapRebuild;         // a lap of the closed route left the chain: the range is built anew
};

// What the ego tracking reads of a cycle.
struct tSmartGenEgoIn {
    double poi[3];   // the ego's point of interest, Fr0 [m]
    double v;        // its speed [m/s]
    double dT;       // time step [s]
    double t;        // simulation time [s]
    double distance; // distance driven in the test run [m]
};

// Generator state record of a test run (allocated zeroed by Traffic_SmartGen_Init_Pre).
struct tSmartGenGlob {
    // switches
    int active;      // Init_Pre accepted the mode
    int multiThread; // tasks run on the worker over a private road copy
    int blockSim;    // the simulation waits for a late task
    int swarmOn;     // Mode element 1
    int sourcesOn;   // Mode element 2
    int sinksOn;     // Mode element 3
    // covering range
    double covRange[2];    // radius at standstill and at 40 m/s [m]
    double covOffset;      // centre ahead of the ego [m]
    int covEnable[3];      // per generation kind: the covering range decides visibility
    double dtMovieLatency; // fade-in time of the covering range [s]
    // road
    int sideAlong;      // lane side whose lanes run along the reference line
    int sideAgainst;    // lane side whose lanes run against it
    tRoadInst *road;    // road of the tasks: the private copy with worker, else the simulation's
    int ownRoad;        // road is the generator's copy (deleted at the end)
    // timing and limits
    double tSync[4];    // delay per task kind: range update, generation, filling, route change [s]
    int nObjsMaxCov;    // visible generated objects
    int nObjsMax;       // internal generated objects, capacity of the queues
    char namePre[16];   // name prefix of generated objects
    tInfo *behavior;    // general driver behaviour file (owned)
    // swarm parameters
    double density;       // [%] 0..100, -1 not set
    double carRatio;      // 0..1
    int generateAtStart;  // fill the range also when it is built in full
    int considerManObjs;  // the swarm takes the objects of the test run into account
    int offRoute;         // branches off the route belong to the range
    int offRouteMaxLinks; // chain steps along branches (2n - 1, or 0)
    double offRouteMaxPreview; // [m]
    double fillLinkSourceSpace; // [m]
    double fillLinkMinLength;   // [m]
    int coordBehavior;    // default of the two Disable keys
    int olrMode;          // tSmartGenOLRMode
    double preview[4];    // parameters of the preview distances (meaning by olrMode)
    int considerKind[3];  // per generation kind: removed when outside the operating range
    int disableSrcInOLR;  // user sources inside the range are switched off
    int sinkConsiderKind[3]; // per generation kind: sinks take such objects
    int disableSinkInOLR; // user sinks inside the range are switched off
    // tasks
    int curTask;                   // task started last (tSmartGenTask)
    int pending[SmartGen_nPendingMax]; // queued tasks in order, 0 free
    int nPending;                  // queued tasks
    double tStart;                 // simulation time the current task was started [s]
    tSmartGenThread *thread;       // worker control record
    tSmartGenTaskFunc taskFunc;    // the task function (worker or inline)
    tSmartGenPrepFunc prepFunc;    // preparation at the start of a task
    tSmartGenApplyFunc applyFunc;  // application of a result
    double tUpdOLR;       // wall-clock duration of the last range update [s]
    double tGenObj;       // ... of the last generation [s]
    double tFillEmptySrc; // ... of the last filling [s]
    double tRouteChange;  // ... of the last route change [s]
    double tSmartGenCalc; // wall-clock duration of the last per-cycle step [s]
    int nSyncViolations;  // late task results
    int nResults;              // task results applied
    unsigned long resultCycle; // the core's cycle count of the last cycle that took a task over
    // simulation side
    double densitySim;  // swarm density as the simulation sees it [%] (settable quantity)
    int clearSwarm;     // take waiting swarm objects off their sources (task 5)
    int olrRequested;   // a range update is requested and not yet applied
    int routeChanged;   // the ego route changed: the next step queues the route change alone
    // preparation side
    double densityPrep; // density ratio 0..1 handed to the tasks, -1 not set
    // swarm and sources (preparation side)
    tTrfRoutingExtend routing;   // "Traffic.Routing.ExtendList" of the test run, checked at the
                                 //   start: what every generated object gets
    tCreationCfg *swarmCreation; // creation configuration of swarm objects (owned)
    tTrafficSwarmOLR *olr;       // the operating range (owned)
    int egoRouteObjId;           // ego route, -1 none
    double egoStartS;            // ego start on its route [m]
    tTrafficSwarmOLR *olrNew;    // the range a running update builds (owned)
    int prepRoute;               // route the update builds on (the new one after a change)
    double prepS;                // ego route s the update builds around [m]
    double prepV;                // ego speed then [m/s]
    double prepAheadMax;         // distance the update builds ahead [m]
    double prepBehindMin;        // distance it builds behind [m]
    double lastS;                // ego route s of the last cycle [m] (simulation side, the tracking's)
    double coveredAhead;         // distance the range reaches ahead of the ego now [m]
    double coveredBehind;        // distance it reaches behind [m]
    int nCreated;                // creation counter: traffic index of the next generated object
    int listFullWarned;          // the list-full warning was given in this test run
    int covWarned;               // the covering-range-full warning was given
    tTrafficSDObjIn *descs;      // sampled descriptions of an update, made into objects when it
    int nDescs;                  //   is applied (on the simulation road); owned
    // what the swarm generator is told of the test run (copied at the start and at the start of
    // every range task, read by the task's fill)
    struct tTrafficSDCtrlIn *lights;  // per traffic light its controller, phase (1 .. 4, else 0)
    int nLights;                      //   and time left in it (owned)
    struct tSmartGenManObj *manObjs;  // with ConsiderManObjs the test run's movable bicycles and
    int nManObjCopies;                //   vehicles in list order (owned)

    // user sources
    int nSources;                // sources kept at the start
    tGenSource *sources;         // (owned)
    tCreationCfg *sourceCreation; // creation configuration of source objects (owned)
    tGenSrcDesc *srcDescs;       // sampled by the generation task (capacity nSources x 30, owned)
    int nSrcDescs;
    int nSrcEmitted;             // objects the sources made
    // user sinks (simulation side)
    int nSinks;                 // sinks kept at the start
    tGenSink *sinks;            // (owned)
    tGenSinkTrack *sinkTrack;   // last positions by preparation-list place (owned)
    int nSinkTrack;             // capacity of sinkTrack
    long sinkCycle;             // sink cycles run
    int nSinkTaken;             // objects the sinks took
    tGenSinkTrack *sinkTrackMan; // last positions of the test run's objects by index (owned)
    int nSinkTrackMan;          // its capacity: the test run's objects when sinks take them

    // object lists (capacity nObjsMax unless noted)
    tTrfObjPair *binList;    // objects removed from the generator's lists, to be freed
    int nBin;
    tTrfObjPair *deleteList; // objects freed by the next task (capacity SmartGen_nDeleteMax)
    int nDelete;

    // range update in place (preparation side, written with the request)
    double prepAheadMin;         // the update extends ahead when the range reaches less [m]
    double prepBehindMax;        // it trims behind when the range reaches beyond [m]

    // border sources of the range (simulation side; the filling task reads the slots handed to it)
    struct tGenBorderSlot *border;     // capacity SGBorder_Max (owned)
    struct tGenBorderSink *borderSink; // lanes where traffic leaves the range, capacity SGBorder_Max (owned)
    tGenSinkTrack *borderTrack;        // last positions of the swarm objects by preparation-list
    int nBorderTrack;                  //   place (capacity nObjsMax, owned)
    long borderCycle;                  // border-sink cycles run
    struct tGenBorderDesc *borderDescs; // sampled by the filling task, capacity SGBorder_Max (owned)
    int nBorderDescs;

    // disabled objects (simulation side)
    tTrfObjPair *disabledList; // generated objects taken out of the simulation, to leave the
    int nDisabled;             //   lists while no task runs (capacity nObjsMax, owned)

    // the records of the generated objects, made at the start (see tSmartGenPool)
    struct tSmartGenPool *pool; // NULL without swarm and sources (owned)

    // the ego along the range's chain (simulation side, with the swarm on)
    struct tSmartGenEgoTrack track;
};

// The records of the generated objects, made once at the start: a generated object lives in
// the preparation list (at most nObjsMax), then in the bin list (at most nObjsMax) and the
// delete list (at most SmartGen_nDeleteMax) until the next task frees it, so that this many
// records are never all in use while the lists hold their limits. A record is taken zeroed, as
// calloc gives it, and given back zeroed. Taking and giving back never overlap: the simulation
// takes (and gives back what it could not list) only while no task runs, the task gives back
// the objects of the delete list on the preparation side; the worker's state word orders them.
struct tSmartGenPool {
    int n;                  // records
    tTrafficObj *pub;       // n records
    tTrafficObjPriv *priv;  // n records
    int *freeIdx;           // indexes of the free records, the next taken last
    int nFree;
    unsigned char *inUse;   // per record: taken and not given back
    int warned;             // the pool ran out in this test run (warned once)
};
// The pool of n records; NULL without memory (nothing logged).
tSmartGenPool *smartGen_PoolNew(int n);
void smartGen_PoolDelete(tSmartGenPool *pool);
// A zeroed record pair of the pool into *pub, *priv: 0, or -1 when every record is in use
// (warned once: the object list holds its limit). Allocates nothing.
int smartGen_PoolTake(tSmartGenPool *pool, tTrafficObj **pub, tTrafficObjPriv **priv);
// Deletes a generated object (its models, handles and records): a record of gen's pool is
// zeroed and given back, any other freed. Nothing for NULL; a record given back twice is taken
// back once.
void smartGen_FreeObj(tSmartGenGlob *gen, tTrafficObj *pub, tTrafficObjPriv *priv);

// ---- keys ----

// Swarm or source keys of Traffic_SmartGen_Init that need no road: covering range, threading,
// tSync, the swarm parameters with their bounds; 0, -1 after the message.
int smartGen_ReadKeys(tInfo *inf, tSmartGenGlob *gen, int realTime, int threadEnabled);

// ---- checked reads of the generator's keys ----
// A refusal names key, file and value (EC_Init, counted by the parameter reader: the start fails);
// the result is then the default.

// The largest counts of the generator's lists, each allocated at the start: objects inside its
// range, shown objects, user sources and sinks, templates and drivers of a catalogue.
enum {
    SmartGen_nObjsMax = 10000,
    SmartGen_nCovObjsMax = 1000,
    SmartGen_nSourcesMax = 1000,
    SmartGen_nCatalogMax = 1000
};

// A required number within lo .. hi (a missing key is the access layer's no-entry error); 0
// after a refusal.
double smartGen_Num(tInfo *inf, const char *key, double lo = -HUGE_VAL, double hi = HUGE_VAL);
// An optional number within lo .. hi: def when missing or refused.
double smartGen_NumOpt(tInfo *inf, const char *key, double def, double lo = -HUGE_VAL,
                       double hi = HUGE_VAL);
// A required whole number within lo .. hi; 0 after a refusal.
int smartGen_Int(tInfo *inf, const char *key, int lo = INT_MIN, int hi = INT_MAX);
// An optional whole number within lo .. hi: def when missing or refused.
int smartGen_IntOpt(tInfo *inf, const char *key, int def, int lo = INT_MIN, int hi = INT_MAX);
// A required count 0 .. hi: below 0 "Value '<v>' is below 0", above hi "Value '<v>' is beyond
// the limit of <hi>"; 0 after a refusal.
int smartGen_Count(tInfo *inf, const char *key, int hi);
// The count "<pre>nLanes" of a user source's or sink's lanes, each an entry "<pre>Lane.<j>."
// that the test run must hold: 0 read into *n (0 without the key); -1 refused (below 0, no
// whole number, or more lanes than there are entries), *n = 0.
int smartGen_LaneCount(tInfo *inf, const char *pre, int *n);
// v of key taken within lo .. hi as the generator takes it: a value outside is warned naming
// the value used (unit: the values' unit for the message).
double smartGen_Clamped(tInfo *inf, const char *key, double v, double lo, double hi,
                        const char *unit);
// A user source's or sink's "Mode": 1 for "Rate", 0 for any other (the density mode, or every
// object for a sink); a text other than "Rate", "Density" or none is warned.
int smartGen_RateMode(tInfo *inf, const char *key);
// A catalogue count "<pre><list>.N" (whole, up to SmartGen_nCatalogMax, 0 for none or below)
// whose last entry "<pre><list>.<N-1>.FName" the file gives, else refused naming it: -1.
int smartGen_CatalogCount(tInfo *inf, const char *pre, const char *list);

// A user source's (sink != 0: sink's) position on road: link ObjId, InRefDir -1/1, sLink
// clamped to the link with a warning; 0 kept (*s the position), -1 dropped after a warning.
// n numbers the source or sink in the messages.
int smartGen_CheckRoadPos(tRoadInst *road, int sink, int n, int linkObjId, int inRefDir, double *s,
                          tInfo *inf = nullptr, const char *keyPre = nullptr);

// ---- operating range ----

// The four preview distances for the ego speed v [m/s] from olrMode and preview[4].
void getOLRPreviewDistance(const tSmartGenGlob *gen, double v, double *aheadMin, double *aheadMax,
                           double *behindMin, double *behindMax);

// ---- tasks and synchronisation ----

// Queues task (no repeats, at most four); the route change empties the list first.
void smartGen_QueueTask(tSmartGenGlob *gen, int task);
// Delay after which the result of task takes effect [s].
double smartGen_TaskDelay(const tSmartGenGlob *gen, int task);
// The task part of one cycle at simulation time t: hand-back, results at their delay, start of
// the next pending task. 0, -1 when a task cannot be prepared. Allocates nothing.
int smartGen_TaskCycle(tSmartGenGlob *gen, double t);
// Worker control record and thread (with multiThread) or the inline state; 0 or -1 (logged).
int smartGen_WorkerStart(tSmartGenGlob *gen);
// Stops the worker (waits until a running task has ended) and frees the control record.
void smartGen_WorkerStop(tSmartGenGlob *gen);
// The task function of the generator: frees the objects of the delete list, then the work of
// task 2, 3, 4 or 6; others do nothing. 0 or -1.
int traffic_SmartGen_CalcTask(tSmartGenGlob *gen, int task);

// ---- creation of objects from catalogues ----

struct tTrafficSDHdl;

// Creation configuration of one feature (swarm or user sources).
struct tCreationCfg {
    tInfo *creationInf;   // private parameter set the object keys are written into (owned)
    int nTemplates;       // valid object templates
    tInfo **templates;    // object templates by template number (owned)
    int nDrivers;         // driver templates
    tInfo **drivers;      // driver templates (owned)
    int stochasticDriver; // no driver template: the swarm generator samples the driver values
    int roadDensMode;     // 0 none, 1 by road priority, 2 by road priority propagated
    tTrafficSDHdl *sd;    // traffic swarm generator (owned)
    double speedToKmh;    // 1 when the test run's speeds are in km/h, else 3.6
    double *lengths;      // length of each template by template number [m] (owned)
};

// A test-run object as the swarm generator takes it into account: its record refreshed from the
// object (no link while it is off the road), placed into the swarm's cells where it stands.
struct tSmartGenManObj {
    int trfId;                   // its number in the test run
    int warned;                  // left out of a fill once: warned in this test run
    struct tTrafficSDObjIn rec;  // its template cell (the nearest length), position, speeds,
                                 // vehicle and driver values
};
// At the start of the swarm: the copies of the traffic lights and (with ConsiderManObjs) of the
// test run's objects, filled; 0, -1 after "... couldn't allocate enough memory for feature".
int smartGen_InputsNew(tSmartGenGlob *gen);
// At the start of a range task: the lights' phases and the objects' positions as they are now.
// Allocates nothing.
void smartGen_InputsCopy(tSmartGenGlob *gen);
void smartGen_InputsDelete(tSmartGenGlob *gen);
// The swarm generator's fill of area (phase 0 at the start, 1 later; ego as TrafficSD_Gen_Area
// takes it) with the lights' states and the test-run objects on its links; one that the swarm
// generator cannot place is left out of the fill with one warning (once per object and run)
// and the fill goes on without it. 0, or -1 when the fill fails without any test-run object.
int smartGen_GenArea(tSmartGenGlob *gen, tCreationCfg *cfg, int phase, struct tTrafficSDArea *area,
                     struct tTrafficSDEgo *ego);

// Builds cfg from the catalogue keys under prefix of the test run inf (messages begin with
// name) for a swarm generator on road with the car ratio carRatio [0..1]; withRoadPrio reads
// the road-priority keys; the generated objects get the routing extension routing (the test
// run's, checked at the start). 0, or -1 after the message (cfg then holds nothing).
int initInfoFileCreation(tInfo *inf, tRoadInst *road, tCreationCfg *cfg, double carRatio,
                         const char *prefix, const char *name, int withRoadPrio,
                         const tTrfRoutingExtend &routing);
void creationCfg_Delete(tCreationCfg *cfg); // frees everything cfg holds and zeroes it

struct tTrafficSDObjIn;

// Generation kinds of objects.
enum { SGKind_TestRun = 0, SGKind_Swarm = 1, SGKind_Source = 2 };

// What the creation gives back: the records (allocated even when the creation fails later, so
// that the caller deletes them) and the marks of the generator for the object.
struct tSmartGenNewObj {
    tTrafficObj *pub;
    tTrafficObjPriv *priv;
    double departDist;  // distance the waiting object keeps to its predecessor [m], -99999 none
    double startTime;   // start time given by a source rate [s], -99999 none
    int predecessor;    // ObjId of the object made last in the same slot, -1 none
    int juncPath;       // path through the next junction chosen by the swarm generator, -1 none
    int linkObjId;      // link of the description
};

// Creates one object of generation kind kind (SGKind_Swarm or SGKind_Source) from desc on road
// with the object keys written under "Traffic.<index>." into cfg's creation set and removed
// again; phase 0 at test-run start, 1 later (error class phase + 1); startMode 1 keeps
// startTime. The object is made in the zeroed records out->pub and out->priv when the caller
// gives them (both), else in records allocated here. 0 or -1 (out->pub and out->priv still to
// be deleted by the caller).
int trafficObj_New(int kind, tCreationCfg *cfg, tInfo *behavior, tRoadInst *road, int phase,
                   const tTrafficSDObjIn *desc, int index, int predecessor, tSmartGenNewObj *out,
                   int startMode, double startTime);
// trafficObj_New in records of gen's pool, the object added to the preparation list: 0; -1 when
// the object could not be made, -2 when the pool is used up or the list full (the records given
// back in both).
int smartGen_NewObj(tSmartGenGlob *gen, int kind, tCreationCfg *cfg, int phase, const tTrafficSDObjIn *desc, int index,
                    int predecessor, tSmartGenNewObj *out, int startMode, double startTime);
// The keys every generated object shares, written once into a new creation set under the key
// number its objects are read under (trafficObj_New sets the sampled ones in place).
void smartGen_WriteSharedObjectKeys(tInfo *creationInf);

// ---- operating range along the ego route ----

enum { SGLanes_Max = 30 }; // lanes per block

// One border block of a lane-section record: lower (traffic along the reference line, border at
// the low-s side) or upper (traffic against it, border at the high-s side).
struct tGenBlock {
    int active;                  // a source is here / the range border lies here
    int isNew;                   // border set in this recalculation
    double s;                    // border position on the link [m]
    int lanes[SGLanes_Max];      // lane paths of the block's direction, -1 ends the list
    int otherLanes[SGLanes_Max]; // lane paths of the other side, -1 ends the list
};

// A lane section of the range.
struct tGenLaneSection {
    int used;         // entry in use
    int valid;        // made by the operating range
    int linkObjId;    // link of the lane section
    int lsObjId;      // the lane section
    double sStart;    // start s on the link [m]
    double sEnd;      // end s on the link [m]
    int dir;          // > 0: the route runs along the reference line here, else against it
    double sBehind;   // border behind on the link (the range's part of the section) [m]
    double sAhead;    // border ahead on the link [m]
    tGenBlock lower;  // block along the reference line
    tGenBlock upper;  // block against it
    // where the section lies in the range
    int level;        // 0 on the ego route, 1, 3, ... on the branches off it (links from the route)
    int iPass;        // route passage over its link (route sections), -1 on a branch
    int iLs;          // index of the section on its link
    int juncBehind;   // route sections: the junction at the link end behind it in the route's
    int juncAhead;    //   direction, and the one ahead, where it is its link's end section; -1 none
};

// One passage of the ego route over a link: its lanes in the route's direction with the density
// and car ratio they begin with (the road's own values of a lane win inside the stretch).
struct tGenRouteDens {
    int used;                      // entry in use
    int linkObjId;                 // the link
    int lsObjId;                   // its first lane section of the passage
    int dir;                       // 1 along the reference line, -1 against it
    double s;                      // where the passage begins on the link [m]
    double sEnd;                   // where it ends [m]
    int lanes[SGLanes_Max];        // lane paths of the first section, -1 ends the list
    double rho[SGLanes_Max];       // density at s, relative occupancy 0..1
    double ratioCar[SGLanes_Max];  // car ratio at s, 0..1
};

// The items in route order (owned; grows by doubling).
struct tGenRouteDensList {
    int n;
    int cap;
    tGenRouteDens *items;
};

// What the range takes of the branches off the ego route (kept when the range is emptied).
struct tOLRBranchCfg {
    int on;            // branches belong to the range
    int maxLevel;      // 2n - 1 for n links followed from the route, 0 none
    double maxPreview; // distance followed along the branches from the route's junction [m]
};

// The operating range: the lane sections along the ego route from behind to ahead.
struct tTrafficSwarmOLR {
    int n;                 // lane sections in use
    int cap;               // capacity of ls
    tGenLaneSection *ls;   // in route order, behind first (owned)
    int iEgo;              // the lane section that holds the ego, -1 none
    int endAhead;          // the walk ahead reached the end of the route
    int endBehind;         // the walk behind reached its start
    double coveredAhead;   // distance the range reaches ahead of the ego [m]
    double coveredBehind;  // distance it reaches behind [m]
    // branches off the route
    int nRoute;            // ls[0 .. nRoute-1] lie on the route, the branch sections follow
    tOLRBranchCfg branches; // set once by Traffic_OLR_SetBranches
    // densities by road priority carried along the route (with propagation only)
    int densSet;           // dens holds the items of this range
    double densRho;        // the defaults they were carried from: density ratio, -1 not set
    double densRatio;      //   and car ratio 0..1
    tGenRouteDensList dens; // per passage over a link, in route order (owned)
};

// Takes the branch settings of gen into olr (before its first build).
void Traffic_OLR_SetBranches(tTrafficSwarmOLR *olr, const tSmartGenGlob *gen);

// Builds olr in full on road along the route routeObjId from the ego at route s sRoute, out to
// aheadMax ahead and behindMin behind (sections cut only with at least 25 m on both sides of a
// border); the end sections become sources. 0; -1 after the message (a route over a Virtual
// junction, no route, no lane section at the ego). olr is emptied first; sideAlong is the lane
// side whose lanes run along the reference line. With branches set, the links off the route's
// junctions follow, to maxLevel and maxPreview, their outer ends sources.
int Traffic_OLR_Build(tRoadInst *road, int routeObjId, double sRoute, double aheadMax, double behindMin,
                      int sideAlong, int logClass, tTrafficSwarmOLR *olr);
// The range cur as the ego at route s sRoute moved on, into out: the route sections kept, behind
// trimmed to behindMin when the range reaches beyond behindMax, ahead extended to aheadMax when
// it no longer reaches aheadMin (short of the route's end), the branches taken anew. Sections
// whose borders did not move keep them. 0; -1 after the message ("... Error in OLR reduction"
// when nothing would remain behind the ego). Without the ego in cur the range is built in full.
int Traffic_OLR_Update(tRoadInst *road, int routeObjId, double sRoute, double aheadMin, double aheadMax,
                       double behindMin, double behindMax, int sideAlong, int logClass,
                       const tTrafficSwarmOLR *cur, tTrafficSwarmOLR *out);
// 0 when the position s on the lane section lsObjId lies inside the range (borders included).
int findLaneSection(const tTrafficSwarmOLR *olr, int lsObjId, double s);
void Delete_TrafficSwarm_OLR(tTrafficSwarmOLR *olr); // frees the lists, keeps nothing

// ---- densities by road priority along the ego route ----

// The items of the route sections of olr from the passage over link linkObjId (the first
// section when the route does not pass it) on ahead: the first with the defaults rho and ratio,
// every later one with the values the one before ends with (the swarm generator's area density)
// when it follows over a lane section of the same link or a Direct junction, else with the
// defaults. 0; -1 without memory (list emptied) or when a density query failed (its lanes keep
// the defaults).
int calc_DensityAlongRoute(tRoadInst *road, const tTrafficSwarmOLR *olr, int linkObjId, double rho, double ratio,
                           tGenRouteDensList *list);
// Per lane path lanes[k] (nLanes of them, of the stretch sStart..sEnd of the link in direction
// dir) its mean density and car ratio over the stretch, from the values the item of that
// passage carries to the stretch's start (the defaults without item or for a lane none leads
// into). 0; -1 when a density query failed (the outputs keep the defaults).
int getDensityInRange(tRoadInst *road, const tGenRouteDensList *list, int linkObjId, int dir, double sStart,
                      double sEnd, double rho, double ratio, int nLanes, const int *lanes, double *rhoOut,
                      double *ratioOut);
void Delete_RouteDensList(tGenRouteDensList *list); // frees the items, keeps nothing
// The items of olr carried from the generator's density and car ratio (defaults), computed
// when the range was built or moved on and again only when the defaults changed since; NULL
// without propagated road priorities in the swarm's creation. Preparation side.
const tGenRouteDensList *smartGen_RangeDensities(tSmartGenGlob *gen, tTrafficSwarmOLR *olr);

// ---- generation ----

// Fills the covered stretch of every lane section of the operating range longer than
// fillLinkMinLength with swarm objects at the swarm density and car ratio (with the ego of the
// test-run start in phase 0) and adds them to the preparation list. The number of objects made,
// -1 when the swarm generator failed.
int smartGen_FillRange(tSmartGenGlob *gen, int phase, double egoS, double egoVel);
// The same for the stretches of olrNew that olr did not cover; the sampled descriptions wait in
// gen->descs for smartGen_MakeObjects.
int smartGen_FillNewStretches(tSmartGenGlob *gen, int phase);
// Makes the waiting descriptions into objects on the simulation road (simulation thread, while
// no task runs): the objects live where the simulation evaluates them, never on the copy the
// worker uses. The number made.
int smartGen_MakeObjects(tSmartGenGlob *gen, int phase);

// ---- the range as the ego moves (simulation side) ----

// The tracking's evaluation handle on road (the simulation's) with the route bound, the ego at
// route s sRoute, taken as it comes at the next cycle; 0, -1 after the message.
int smartGen_EgoTrackNew(tSmartGenGlob *gen, tRoadInst *road, int routeObjId, double sRoute);
void smartGen_EgoTrackDelete(tSmartGenGlob *gen);
// The same handle bound to a new route, the ego at sRoute on it (the route change's start).
void smartGen_EgoTrackRoute(tSmartGenGlob *gen, tRoadInst *road, int routeObjId, double sRoute);
// One cycle of the tracking on road: the ego's point evaluated on the route from the last route
// s (a jump beyond v dT + 1 m evaluated again from scratch, but for the lap of a closed route),
// the chain followed to the route section that holds it, gen->lastS and the covered distances
// set. 0; 0 after a warned failed evaluation ("... Road evaluation failed at sRoute %.3f"),
// tolerated for 10 m of driving; -1 after the message: "Invalid route parameter", "Road
// evaluation error for too long", "Current link/junction not available", "Current lane
// section not available", "Current junction not available". Allocates nothing.
int smartGen_EgoTrack(tSmartGenGlob *gen, tRoadInst *road, const tSmartGenEgoIn *in);
// The distances olr covers ahead of and behind link s sLink on its route section iEl.
void smartGen_Covered(const tTrafficSwarmOLR *olr, int iEl, double sLink, double *ahead, double *behind);
// The route section of olr that holds the ego as the tracking saw it last (lane section or
// junction), searched from element from on ahead, then behind; -1 none. *sLink: the link s
// there (the tracking's, or the entry of the section past a junction).
int smartGen_EgoElement(const tTrafficSwarmOLR *olr, const tSmartGenEgoTrack *tr, int from, double *sLink);

// Tracks the ego at route s sRoute and speed v and requests a range update when the range no
// longer reaches aheadMin ahead (short of the route's end) or reaches beyond behindMax behind.
void smartGen_TrackEgo(tSmartGenGlob *gen, double sRoute, double v);
// The application of a task's result on the simulation thread.
void smartGen_ApplyTask(tSmartGenGlob *gen, int task);
// The preparation of a task when it is started: the route change checks the new route and the
// ego's position on it; the filling task takes the borders' room (1: none, nothing to do);
// 0, -1 after "... Error during route change".
int smartGen_PrepTask(tSmartGenGlob *gen, int task);
// Registers the observer of ego route changes (its record is the module's, not the
// generator's, so that a late notification finds no freed memory); 0, -1 after the message.
int smartGen_ObserveRouteChange(void);
// ---- border sources of the range ----

// A lane at a border of the range where traffic enters: one swarm object waits there until the
// road ahead is free by its departure distance and the one before it from the same border has
// driven that distance plus the own length. The slot follows the lane's identity (lane section,
// block, lane path): a range update that keeps the border where it was keeps the slot and its
// waiting object.
struct tGenBorderSlot {
    int used;         // slot in use
    int lsObjId;      // lane section of the border
    int upper;        // 1: the upper block (traffic against the reference line), 0 the lower
    int lane;         // lane path of the entering traffic
    int linkObjId;    // link of the lane section
    double sPath;     // where the object waits, on the lane path (travel direction) [m]
    int waitObj;      // ObjId of the object waiting, 0 none
    double departDist; // its departure distance [m]
    int predecessor;  // ObjId of the object before it from this border, -1 none
    int lastObj;      // ObjId of the lane's last departed object, -1 none
    int inTask;       // handed to the running filling task
};
enum { SGBorder_Max = 128 }; // border lanes held

// A lane at a border of the range where traffic leaves it: the last swarm object that drove
// over the border there stays parked in it (it drives on, outside the range) until the next one
// arrives in that lane, which sends it to the disabled list, or until it enters the range again.
// Kept across range updates that leave the border where it was, like the source slots.
struct tGenBorderSink {
    int used;               // slot in use
    int lsObjId;            // lane section of the border
    int upper;              // 1: the upper block's border (high s, traffic along the reference
                            //   line leaves), 0 the lower block's (low s, traffic against it)
    int lane;               // lane path of the leaving traffic
    tTrafficObj *pub;       // the parked object, NULL none
    tTrafficObjPriv *priv;
};

// A sampled waiting object of a border slot, made into an object when the task is applied.
struct tGenBorderDesc {
    int slot; // index into gen->border
    struct tTrafficSDObjIn desc;
};

// Simulation side, after a range result (and at the start): the slots follow the active border
// blocks of the range; a slot whose border moved or went is released (its waiting object then
// holds no slot and goes with the range's removal), a new border lane takes a free slot.
// Allocates nothing.
void smartGen_BorderSync(tSmartGenGlob *gen);
// Simulation side, at the start of the filling task: the empty slots go to the task (at a
// density above zero or not set); their number. Allocates nothing.
int smartGen_BorderPrep(tSmartGenGlob *gen);
// Preparation side: samples one waiting object per handed slot at the swarm density and car
// ratio; they wait in gen->borderDescs. 0, -1 when one failed.
int smartGen_FillBorders(tSmartGenGlob *gen);
// Simulation side, at the filling task's delay: the samples become the slots' waiting objects.
void smartGen_MakeBorderObjs(tSmartGenGlob *gen);
// The clearing task (simulation side, at once): every object still waiting in a border slot goes
// to the disabled list, its slot emptied. Allocates nothing.
void smartGen_ClearBorders(tSmartGenGlob *gen);
// The border slot whose waiting object is objId, -1 none.
int smartGen_BorderSlotOf(const tSmartGenGlob *gen, int objId);
// Simulation side, after a range result (and at the start): the sink lanes follow the active
// border blocks (their other lanes); one whose border moved or went is released, its parked
// object then belongs to no sink (the range's removal takes it when it is outside). Allocates
// nothing.
void smartGen_BorderSinkSync(tSmartGenGlob *gen);
// The sink slot in which pub is parked, -1 none.
int smartGen_BorderSinkOf(const tSmartGenGlob *gen, const tTrafficObj *pub);
// Takes pub off the sink slot it is parked in (nothing when it is in none).
void smartGen_BorderSinkRelease(tSmartGenGlob *gen, const tTrafficObj *pub);
// Simulation side, every cycle with the swarm on: a moving swarm object that drove over a
// border of the range where its direction's traffic leaves is parked in its lane's sink slot
// (the one parked there before goes to the disabled list; without such a slot it goes there
// itself), its visible slot freed; a parked one that drives into the range again over a border
// where its direction's traffic enters goes to the disabled list. Allocates nothing.
void smartGen_UpdBorderSinks(tSmartGenGlob *gen);
// Simulation side, every cycle with the swarm on: a swarm density set to zero queues the
// clearing task, one set back above zero the filling task (the tasks take the density over when
// they start).
void smartGen_DensityChanges(tSmartGenGlob *gen);
// The density ratio the tasks work with for a density of the simulation side [%]: -1 not set.
double smartGen_DensityRatio(double percent);

// Queues a generated object taken out of the simulation (a sink took it, it went inactive at
// the end of its lanes, ...): its visible slot is freed and it is never handed one again; the
// cycle removes it from the generator's lists when no task runs. Once per object (the list
// holds every generated object); a waiting one leaves its source's lane.
void trafficObj_QueueDisabledObject(tTrafficObj *pub, tTrafficObjPriv *priv);
// A waiting object of a user source leaves its lane (taken out of the simulation there): the
// lane asks for the next one. Nothing when objId waits at no source.
void smartGen_SourceDropWaiting(tSmartGenGlob *gen, int objId);
// The cycle's part of the disabled objects: while no task runs (idle) they leave the
// generator's lists for the bin list. Allocates nothing.
void smartGen_RemoveDisabled(tSmartGenGlob *gen, int idle);
// 1 when a generated object stands inside the range (by its lane path and s on the link).
int smartGen_ObjInRange(const tSmartGenGlob *gen, const tTrafficObj *pub, const tTrafficObjPriv *priv);

// ---- covering range ----

// Centre CovRange.Offset ahead of the ego along its axis (before the simulation: of its start
// pose) and the radius for its speed, range[0] at rest to range[1] at 40 m/s.
void get_CovRange(double centre[3], double *radius, const double range[2], double offset);
// Visible slots for the generated objects within radius of centre (enable per generation kind;
// initial at the start), their mirror records filled; 0.
int p_Traffic_Data_UpdCovRange(const double centre[3], double radius, int initial, const int enable[3],
                               const char *msgPre, int *warned);
void smartGen_UpdCovRange(tSmartGenGlob *gen, int initial); // both of the above for gen

// ---- user sinks ----

// An object's position as the sinks' line test needs it, recorded in cycle `cycle`: its link
// (-1 on a junction), its first lane path and its s there, which grows in its travel direction.
tGenSinkTrack smartGen_TrackOf(const tTrafficObj *o, const tTrafficObjPriv *p, long cycle);

// The lane section of link that holds s (-1 none); the drivable lane paths of one side of lane
// section ls in lane order (0 innermost) into out, their number.
int smartGen_SectionAt(tRoadInst *road, int link, double s);
int smartGen_SideLanePaths(tRoadInst *road, int ls, int side, int out[SGLanes_Max]);

// Reads Traffic.SmartGen.nSinks and the sinks on road (lanes of the arriving direction; sideAlong
// set); dropped sinks warned. 0, -1 after the message.
int smartGen_ReadSinks(tInfo *inf, tSmartGenGlob *gen, tRoadInst *road);
// 1 when an object crossed the line at uLine in its travel direction between its last position
// uPrev and its current one uCur (each given only when on the line's lanes): both on them, from
// before to at or beyond the line; only the last, before it; only the current, at or beyond it.
int smartGen_SinkLineCrossed(double uLine, int prevOnLink, double uPrev, int curOnLink, double uCur);
// 1 when sink k takes an object in lane at time t: always without rate mode, else once
// 3600 / rate seconds have passed since its last take (rate 0 never); the take is recorded.
int smartGen_SinkTakes(tGenSink *k, int lane, double t);
// The sinks' step at simulation time t: generated objects that drove over a sink line leave the
// preparation list for the bin list, their visible slot freed. Allocates nothing.
void smartGen_UpdSinks(tSmartGenGlob *gen, double t);

// ---- user sources ----

// The source creation configuration (keys under "Traffic.SmartGen.Source.") and the sources of
// Traffic.SmartGen.nSources on gen->road; dropped sources warned. 0, -1 after the message.
int smartGen_ReadSources(tInfo *inf, tSmartGenGlob *gen);
// Time between two objects of a lane at rate objects per hour [s]; -1 for no rate.
double smartGen_SourceInterval(double rate);
// The sources' step at time t: their start and end conditions, the waiting objects of sources
// switched off or at rate or density zero taken back, and the generation task queued for every
// lane without waiting object. Allocates nothing.
void smartGen_UpdSources(tSmartGenGlob *gen, double t);
// At the start of the generation task: the quantities to what the task works with, and the
// waiting requests to the task.
void smartGen_PrepGenObj(tSmartGenGlob *gen);
// Preparation side: samples one waiting object per handed request on gen->road (by rate at the
// source speed, its departure distance a period's travel and its release one period after the
// last departure); 0, -1 when one failed.
int smartGen_GenSourceObjs(tSmartGenGlob *gen);
// At the task's delay (simulation time t): the samples become the waiting objects of their lanes,
// in the preparation list on the simulation road.
void smartGen_MakeSourceObjs(tSmartGenGlob *gen, double t);


// ---- waiting objects at user sources, their departure, activation and quantities ----

// Fills every empty lane of the sources with a waiting object at once (test-run start, on the
// simulation thread before the worker runs): sampled on gen->road, made on the simulation road.
void smartGen_FillSources(tSmartGenGlob *gen);
// The departure distance of a waiting source object (its look-ahead), -1 when it has none.
double trafficObj_SrcObjDepartDist(const tTrafficObj *pub);
// A waiting source object's departure check at time t with step dt: dLead the distance to the
// nearest object ahead on its lane (-1 none), vLead its speed. 1 when it departs now (waiting
// flag cleared, the source asked for the next one), 0 when it still waits.
int trafficObj_SrcObjDepart(tTrafficObj *pub, tTrafficObjPriv *priv, double dLead, double vLead, double t, double dt);
// The nearest object under way (not waiting, not taken out, not self) on lane path `lane` that
// reaches beyond rear, for an object waiting over [rear, front] there (path s in travel
// direction, m): its gap to front, 0 when it overlaps; *vLead its speed. -1 none.
double smartGen_LaneLead(int lane, double rear, double front, const tTrafficObj *self, double *vLead);
// What holds a waiting object back: 0 it may go, 1 the object ahead is within the departure
// distance w, 2 the one before it from the same source has not driven w + own length yet
// (predDist its travelled distance, -1 unknown), 3 its timed release tRelease (-99999 none) is
// more than half a step dt ahead of t.
int smartGen_DepartHold(double w, double dLead, double predDist, double ownLen, double tRelease, double t, double dt);
// Start speed of a departing object at speed v behind a leader at distance d with speed vl
// (d <= 0: none): at most vl + sqrt(6 d), sqrt(0.6) below 0.1 m.
double smartGen_DepartSpeed(double v, double d, double vl);
// Start and end conditions of the sources at the step: a switched-off item that has
// started fewer than MaxExec times starts when its start condition is 1, an active one ends when
// its end condition is 1 as often. Allocates nothing.
void smartGen_UpdSrcActivation(tSmartGenGlob *gen);
// Declares the quantities of the sources (which bit 1) and sinks (bit 2) on their records, with
// toDummy on dummies.
void smartGen_DeclSrcSinkQuants(tSmartGenGlob *gen, int toDummy, int which);
// Takes the generated object at index i of the preparation list out: its visible slot first,
// then into the bin list (freed by the next task).
void smartGen_TakeOut(tSmartGenGlob *gen, int i);
// The start and end conditions of the sinks (at the sinks' step).
void smartGen_UpdSinkActivation(tSmartGenGlob *gen);
// With DisableSourceSinkInOLR: every user source (which bit 1) and sink (bit 2) inside the
// operating range is switched off and made inactive, one the range no longer covers is switched
// on again and made active. Allocates nothing.
void smartGen_SrcSinkInRange(tSmartGenGlob *gen, int which);
// At the generator's end: the quantities of the sources and sinks re-pointed to dummies, their
// conditions and the test run's sink track freed.
void smartGen_SrcSinkDelete(tSmartGenGlob *gen);
// Reads "StartCond", "EndCond", "MaxExec" under pre (name for the compiler's messages) into
// the item; 0, -1 when a condition does not compile or "MaxExec" is refused (no whole number,
// below 0), after the message naming its key. *active is 1 when no start condition is given.
int smartGen_ReadActivation(tInfo *inf, const char *pre, const char *name, int *maxExec, tUDF **startCond,
                            tUDF **endCond, int *active);
// Making room for the ego at the start for a waiting object on the ego's path (sEgo, lenEgo the
// ego's position and length there; s0 the object's sRoad, r its Fr12CoM, len its length, *w its
// departure distance): 0 nothing (its rear at or beyond the ego's front, or the ego far enough);
// 1 the ego within its departure distance ahead: *w becomes the distance still to keep,
// max(0, w - (sEgo - rear)), and the ego is the one before it; 2 the ego within twice that: the
// object starts at the ego's start speed.
int smartGen_RoomForEgo(double sEgo, double lenEgo, double s0, double r, double len, double *w);
// The same for the first waiting object of the user sources on the ego's start path (test-run start).
void smartGen_SourcesRoomForEgo(tSmartGenGlob *gen);
