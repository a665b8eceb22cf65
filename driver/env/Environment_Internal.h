// What the files of the environment share: its private state `env`, the record of the kind
// "Generic" and the argument block of the kind's parallel job. Only the environment's own files
// (and its tests and benchmarks) include this.
#pragma once

#include <cstdint>

#include "driver/env/Environment.h"

struct tInfo;
struct tLinMap;
struct tModelClassDesc;
struct tVKJob;
struct tVKJobCallback;
struct tStartPosEval;
struct tRoadEval;
typedef tRoadEval *tRoadEvalHdl;
struct tManCtrl;
struct tUDF;

enum {
    Env_nEntityMax = 21 // the vehicle and at most 20 trailers
};

// Where the wind of one entity is evaluated: the wind of the road's wind markers at its
// aerodynamic reference point, found along the ego vehicle's route (or, without one, on the
// lane under the point).
struct tEnvWindMarker {
    tRoadEvalHdl Eval; // follows the ego route; created by Env_New, deleted by Env_Delete
    double Pos[3];     // aerodynamic reference point of the entity, Fr0 [m]
    double Wind[3];    // wind of the road's markers there, Fr0 [m/s]
    double sRoute;     // route coordinate of the point [m], also where the next search starts;
                       // -1: found without a route
    int Active;        // 1 when the road has wind markers: else there is nothing to look for
    int Warned;        // 1 once a failed evaluation was reported in this test run
};

// The kind's functions as class 1 calls them.
typedef void *(*tEnvKindNewFunc)(tInfo *inf, const char *kindKey);
typedef int (*tEnvKindCalcFunc)(void *handle, tEnvironmentIF *io, double dt);
typedef void (*tEnvKindDeleteFunc)(void *handle);

// Argument block of the kind's parallel job. The cycle touches IF and IF_Result only after the
// job reported its cycle finished and before it is started again.
struct tEnvJobArgs {
    tEnvKindCalcFunc Calc;                  // the kind's Calc
    void *Handle;                           // the kind's handle
    int nEntity;                            // entities handed over with IF
    tEnvironmentIF IF[Env_nEntityMax];      // working records of the job's cycle, one per entity
    tEnvironmentIF IF_Result[Env_nEntityMax]; // outputs of the last finished cycle (temperature
                                              // 0 until one has finished)
    double dt; // step handed over with the records [s]
    int StepsOnce; // 1: the kind's time moves with the vehicle's record alone (env.KindStepsOnce)
};

// ---- events ----

// One action of an event: while it is current, its commands run every cycle until its end
// condition holds or its time limit has passed.
struct tEnvEventAction {
    int ActionNo;     // index in its event
    int EventNo;      // index of the event
    double Elapsed;   // time since the action started [s]; -1 before its first start
    double TimeLimit; // longest duration [s]
    tUDF *EndCond;    // end condition (owned), or NULL
    int Started;      // 1 while the action is current
    int Type;         // 1 "Commands", 0 otherwise
    tUDF *Commands;   // the action's commands (owned), or NULL
    tUDF *Failed;     // commands that failed at run time, kept out of the cycle until Delete
};

// One event: a maneuver of the events' maneuver control that runs its actions in order.
struct tEnvEvent {
    tUDF *StartCond;         // start condition (owned); NULL: holds in every cycle
    int EventNo;             // index of the event
    int nAction;             // number of actions
    tEnvEventAction *Action; // the actions in key order (owned)
    int ActNo;     // action being executed; -11 while not running, -12 outside the events' run
    double ActTime; // time in the current action [s]; -1 while not running
    int ActCursor; // action to execute next; -11 or -12 like ActNo
    int State;     // maneuver state, copied from the control
    int ExecCount; // execution count, copied from the control
    int Warned;    // 1 once a run-time failure of the event has been logged
};

// The events of a test run ("Env.nEvent" of them), NULL without events.
struct tEnvEvents {
    tManCtrl *Ctrl;   // maneuver control named "Environment Event", one maneuver per event
    tEnvEvent *Event; // the events in key order (owned)
    int nEvent;
    int Active; // 1 from the last start cycle until every event is final
};

// Private state of the environment during a test run.
struct tEnvPrivate {
    tEnvWindMarker WindMarker[Env_nEntityMax]; // vehicle (0) and trailer i (1 + i)
    double WindConst[3];                       // constant wind of "Env.Wind.*", Fr0 [m/s]
    double Temperature;                        // "Env.Temperature" [K]
    double SolarRadiation;                     // [W/m^2]
    int PrecipitationType;                     // 0 none or undefined, 1 rain, 2 snow
    double PrecipitationIntensity;             // 0..1
    double PrecipitationCoverage;              // 0..1
    double RainRate;                           // [mm/h]
    double VisRangeInFog;                      // [m]
    double AirDensity;                         // [kg/m^3]
    double AirPressure;                        // [bar]
    double AirHumidity;                        // [0..1]
    double SpeedOfSound;                       // [m/s]
    const tModelClassDesc *Kind;               // the environment kind, or NULL
    tVKJob *Job;                               // the kind's parallel job, or NULL
    tVKJobCallback *JobCallback;               // its Calc callback
    tEnvJobArgs *JobArgs;                      // its argument block (owned)
    void *KindHandle;                          // what the kind's New returned
    int KindStepsOnce; // 1: the kind is an FMU, whose time moves once a cycle: it steps by the
                       // cycle's step with the vehicle's record and gives the trailers' outputs
                       // with the time standing (step 0)
    tStartPosEval *StartPos;                   // start positions of the test run, or NULL
    uint32_t RandomState;                      // random choices of the start positions
    tEnvEvents *Events;                        // the test run's events, or NULL
    double GCSPos_RefPoint[3]; // the road projection's reference point: longitude, latitude
                               // [deg], elevation [m]; zeros without a projection
    int Created;                               // 1 once Env_New has finished
};
extern tEnvPrivate env;

// Step of the test-run start that chooses the environment kind ("Env.Kind" or "Env.FName" of
// inf) and creates it with its parallel job: 0 (an unknown kind or one whose New fails is
// logged and left out), -1 when the job cannot be set up (logged; nothing of the kind is left).
int env_Kind_New(tInfo *inf);
// Deletes the job, then the kind.
void env_Kind_Delete(void);

// Steps of the test-run start that create the road from "Road.FName" (in the data directory's
// "Road") or from the road keys of inf ("Road.FileIdent" and what follows) into Env.Road: 0,
// also for a test run with neither (Env.Road stays NULL: the vehicle starts on the plane of
// Fr0), -3 when the road cannot be read, -1 when it is invalid (logged with the road's messages).
int env_RoadNew(tInfo *inf);
// The route list and the road go; once the interrupt poll has answered (the program is ending)
// the road is left, not freed (see env_RoadLeftFree).
void env_RoadDelete(void);
// Frees what an interrupted start left (see env_RoadDelete), unless the program is ending.
void env_RoadLeftFree(void);
// Where the road of the running test run came from, for a message: "road file '<path>'" or
// "road of test run '<name>'" (valid until the next road is made).
const char *env_RoadFrom(void);
// The ego vehicle's start on env.StartPos into the start fields of Env; 0 or -1.
int env_VehicleStartPos(tInfo *inf);

// ---- road wind markers ----

// The entity's evaluation handle on Env.Road, bound to the start route, and its route-change
// observer; entity names it in messages ("vehicle", "trailer 0"). 0, or -1 (logged).
int Env_New_RoadWindMarker(tEnvWindMarker *m, const char *entity);
// The markers' wind at m->Pos into m->Wind. Off the marked stretch of the path found there is
// no marker wind; where no path can be found (a junction without a route, off the road) the
// last wind stays, reported once per test run.
void Env_Calc_RoadWindMarker(tEnvWindMarker *m);
// Route-change observer (user: the tEnvWindMarker): rebinds the handle to the new route and
// takes the first of routePos as the route coordinate; 0, or -1 (logged) when it cannot.
int env_RoadWindMarker_ChangeRoute(void *m, int routeObjId, const double *routePos);
// Deletes the handles of every entity.
void env_RoadWindMarker_Delete(void);

// Events of the test run inf ("Env.nEvent", "Env.Event.<i>.*", "Env.Settings.Commands"):
// 0, or -1 (logged) with nothing of them left.
int Env_Events_New(tInfo *inf);
// One cycle of the events (every simulation state); 0.
int Env_Events_Calc(double dt);
// Removes the events; their quantities point at placeholders afterwards.
void Env_Events_Delete(void);

// The projection of the test run's road into GCSOn and env.GCSPos_RefPoint.
void env_GCS_New(void);
// Publishes the environment animation message (id 21): the projection's reference point and
// the two ends of the start route; 0, or -1 when a route evaluation failed (nothing published).
int Env_CreateAnimMsg(void);
// The message Env_CreateAnimMsg publishes into msg; 0 or -1 as there.
int env_AnimMsg_Build(unsigned char msg[104]);

// The job's Calc callback: the kind's Calc on every working record; the first negative result,
// else 0.
int Env_JobFunc(void *args);
// The step [s] that the kind's Calc gets with the record of entity e (0 the vehicle) in a cycle
// of step dt: dt, but 0 for a trailer when the kind's time moves once a cycle.
inline double env_KindStep(int e, double dt, int stepsOnce)
{
    return e == 0 || !stepsOnce ? dt : 0.0;
}
// 1 when kind is the class's FMU proxy, else 0.
int Env_KindIsFMU(const tModelClassDesc *kind);

// ---- the kind "Generic" ----

// Temperature over elevation, route position and time of day, with the barometric pressure,
// density and speed of sound that follow from it.
struct tEnvGeneric {
    double TempGradElev;   // temperature change per metre of elevation [K/m]
    int RouteObjId;        // route on which the route offset applies
    tLinMap *Offset_sRoad; // temperature offset over route s [K], or NULL
    tLinMap *Offset_Time;  // temperature offset over the time of day [K], or NULL
    double T0;             // Env.Temperature at New [K]
    double p0;             // Env.AirPressure at New [bar]
};

// NULL when the vehicle starts without a route (logged as information) or the parameters are
// bad (logged as errors).
void *Generic_New(tInfo *inf, const char *kindKey);
int Generic_Calc(void *generic, tEnvironmentIF *io, double dt); // 0
void Generic_Delete(void *generic);
