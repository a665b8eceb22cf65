// Environment of the test run: owns the global record Env (road, the ego vehicle's start, date
// and time of day, air, precipitation, visibility, wind) and keeps it current every cycle, with
// the exchangeable environment kind of model class 1 that may refine the air and the wind per
// entity. Set up in the test-run start thread, computed first of all models in the cycle.
#pragma once

#include "vehicle/records/DriverRecords.h"

struct tInfo;
struct tStartPosEval;

// ---- life cycle ----

int Env_Init(void);             // once at start-up: the record takes its default image, the
                                // class's FMU proxy is registered; 0
int Env_DeclQuants(void);       // the "Env." quantities; 0
int Env_Register_Generic(void); // the kind "Generic" of class Environment; the registry's result
// The class's FMU proxy (an FMU serving the class on tEnvironmentIF), registered once until the
// FMU layer's clean-up; Env_Init calls it. 0.
int Env_Register_FMU(void);
// At every test-run start, before every other model: date, time, air, precipitation and wind
// from the test run, the road (from "Road.FName" or the test run's road keys; a test run that
// names no road leaves Env.Road NULL), the ego vehicle's start on it with its trailers, the
// route list, the events ("Env.nEvent"), the environment kind, then the animation message
// (also at a vehicle-reconfiguration start); 0, negative on failure (logged).
int Env_New(void);
// One cycle, first of all models: the events in every state; in the state Simulate the time of
// day, the air data and the wind at the vehicle and at each trailer; 0.
int Env_Calc(double dt);
int Env_Delete(void);  // at test-run end: kind, job and events go, observers are told; 0
int Env_Cleanup(void); // at shut-down: everything, and the record back to its default image; 0

// ---- interface record of model class 1 "Environment" ----

// One record per entity (vehicle, trailer) and cycle; the kind may change the air data and the
// wind. The field names are also the variable names of an FMU serving the class; such an FMU
// steps once a cycle, with the vehicle's record, and gives the trailers' outputs at that moment.
struct tEnvironmentIF {
    int YearDay; // in: Env.YearDay [days]
    double Time; // in: Env.Time [h]
    struct {
        double Long; // in: longitude of the vehicle's point of interest [rad]
        double Lat;  // in: its latitude [rad]
        double Elev; // in: its elevation [m]
    } PoI_GCS;
    double sRoad; // in: route s of the entity's aerodynamic reference point [m]; -1: none
    struct {
        double x, y, z; // in: the entity's aerodynamic reference point, Fr0 [m]
    } AeroMarker_0;
    double Temperature;    // in/out: air temperature [K]
    double AirDensity;     // in/out: [kg/m^3]
    double AirPressure;    // in/out: [bar]
    double AirHumidity;    // in/out: relative humidity [0..1]
    double SpeedOfSound;   // in/out: [m/s]
    double SolarRadiation; // in/out: [W/m^2]
    struct {
        double x, y, z; // in/out: wind velocity at the entity, Fr0 [m/s]
    } WindVel_0;
};

// ---- object ids ----

// First global object id of each kind (tObjIdType: road, vehicle, trailer, traffic, static),
// set at every test-run start.
extern int ObjId_Offset[5];

// Classifies a global object id: the ego vehicle gives kind 1 and 0, trailer n (below 20)
// kind 2 and n, a road object kind 0 and the id itself, a traffic object of the traffic lists
// kind 3 and its internal index; -1 (kind unchanged) for any other id.
int ObjId_GetTypeId(int objId, int *kind);

// ---- observers (user extensions) ----

// Told phase 0 when the environment of a test run is ready, 1 before it is deleted.
typedef void (*tEnvObserverFunc)(void *user, int phase);
// Adds the pair (an equal pair only once); 0, -1 when memory runs out.
int Env_Observers_Add(tEnvObserverFunc fn, void *user);
// Removes the first equal pair, keeping the order of the others; 0, -1 when it is not there.
int Env_Observers_Delete(tEnvObserverFunc fn, void *user);

// ---- start pose ----

// The start pose of the vehicle, moved ds along and dt across the road: position and the unit
// axes of the start frame (any output may be NULL); 0, or -1 (logged with prefix, outputs
// untouched) when it cannot be evaluated. On a start link, and without a road (the vehicle then
// starts at the origin of Fr0, turned about z by the start heading), ds and dt have no effect.
int GetStartPos(const char *prefix, double ds, double dt, double pos[3], double ex[3], double ey[3],
                double ez[3]);
// Evaluates the route routeObjId (or the route of index routeId) once at (s, t): point, unit
// tangent, lateral vector and normal (any output may be NULL; extra receives two zeros);
// 0, or -1 (logged with prefix).
int RoadRouteObjEvalWithST_once(int routeObjId, int restrictToPath, int evalMode, const char *prefix,
                                double s, double t, double pos[3], double tangent[3],
                                double lateral[3], double normal[3], double extra[2]);
int RoadRouteEvalWithST_once(int routeId, int restrictToPath, int evalMode, const char *prefix,
                             double s, double t, double pos[3], double tangent[3],
                             double lateral[3], double normal[3], double extra[2]);
// Moves the start s on the route forward to s when s lies further on (warning with reason);
// the resulting start s, or 0 without a start route.
double CorrectStartPos_Route(double s, const char *reason);
// The test run's start-position handle, on which Env_New computed the ego's start; starts
// relative to the ego computed on it refer to that very start. NULL without a road or before
// Env_New; owned by the environment until Env_Delete.
tStartPosEval *Env_StartPosEval(void);
