// What the files of the traffic module share: the object store's life cycle, the parameter
// access of the objects (a key of the test run over the template or behaviour file), the
// first parameter pass, the quantities and the deletion of one object.
#pragma once

#include "driver/env/TrafficObj.h"

#include <string>

struct tInfo;
struct tRoadInst;

// ---- object store (lists of Traffic_Data) ----

// Lists for n objects of the test run: capacity 10 doubled until it holds n, TrfId i and ObjId
// 16000000 + i, the ego records and the vehicle list; 0, -1 after "Traffic: failed to allocate
// memory for traffic objects" (everything freed).
int p_Traffic_Data_New(int n);
// Re-points the objects' quantities to the placeholders and deletes the objects; keep leaves
// their identity and last pose readable and the count of objects in place.
void p_Traffic_Data_Delete(int keep);
void p_Traffic_Data_Cleanup(void); // p_Traffic_Data_Delete(0), then frees every array
// Appends to the trailer list (capacity 5, doubling); 0, -1 after "Failed to allocate memory
// for traffic trailer".
int p_Traffic_Data_AddObjToTrailerList(tTrafficObj *pub, tTrafficObjPriv *priv);

// ---- generator part of the store ----

// Room for v visible slots named prefix + number and m generated objects; 0, or -1 when already
// active or on failure (logged, the store cleaned up).
int p_Traffic_Data_SmartTraffic_Init(const char *prefix, int v, int m);
// Frees the generated objects and the slots and shrinks the lists back; 0, -1 on failure.
int p_Traffic_Data_SmartTraffic_Delete(void);
int p_Traffic_Data_SmartGen_AddToPrepList(tTrafficObj *pub, tTrafficObjPriv *priv); // 0, -1 full
int p_UpdateTrafficList(void); // preparation list into the internal list; the internal count
void p_ResetObjListCov(int i); // frees the visible slot of public index i
// Shifts the entries of list (element size size) behind the gap at first forward over those
// isEmpty calls empty until n entries remain in place, and clears the vacated tail.
void p_Traffic_CloseGapsInList(void *list, int size, int first, int n, int (*isEmpty)(const void *));
int p_Traffic_EmptyEntry_TrafficObjList(const void *pair); // 1 when the public pointer is NULL
int p_Traffic_Data_SmartGen_nPrepList(void);
int p_Traffic_Data_SmartGen_nPrepListMax(void);
int p_Traffic_Data_NObj_SmartTraffic_Max(void); // public maximum minus objects of the test run

// ---- parameter access ----
// Prefix + key of the test run (at most 127 characters) overrides key of the template. A number
// that is no finite number (text, "nan") is refused where it is read: logged with its key and
// file and counted by the parameter library (GetInfoErrorCount), so that the reading of the
// object fails; the default stands in for it.

int trafficGetIntOpt(tInfo *run, tInfo *tmpl, const char *prefix, const char *key, int def);
long trafficGetLongOpt(tInfo *run, tInfo *tmpl, const char *prefix, const char *key, long def);
double trafficGetDblOpt(tInfo *run, tInfo *tmpl, const char *prefix, const char *key, double def);
// The text stays valid as long as the handle it came from.
const char *trafficGetStrOpt(tInfo *run, tInfo *tmpl, const char *prefix, const char *key,
                             const char *def);
// The template's key is mandatory (a missing one is reported by the parameter library, also
// when the test run overrides it).
long trafficGetLong(tInfo *run, tInfo *tmpl, const char *prefix, const char *key);
double trafficGetDbl(tInfo *run, tInfo *tmpl, const char *prefix, const char *key);
// The whole table from the test run when prefix + key exists there, else from the template;
// the result of iGetTableOpt / iGetTable.
int trafficGetTableOpt(tInfo *run, tInfo *tmpl, const char *prefix, const char *key, double *buf,
                       int capacity, int columns, int *rows);
int trafficGetTable(tInfo *run, tInfo *tmpl, const char *prefix, const char *key, double *buf,
                    int capacity, int columns, int *rows);
// Where an object key is read from: the test run when it holds prefix + key (*full that key),
// else the template (*full the key); NULL when neither holds it.
tInfo *trafficKeyFile(tInfo *run, tInfo *tmpl, const char *prefix, const char *key,
                      std::string *full);
// A value of an object key that is no value the key can have (a negative mass, a name taken):
// "<text>, key '<key>', file '<file>'" logged and counted as the parameter library counts a
// number that is none, so that the object's reading fails. -1.
int trafficKeyError(tInfo *run, tInfo *tmpl, const char *prefix, const char *key, const char *fmt,
                    ...) __attribute__((format(printf, 5, 6)));
// A warning of the same form for a value taken in another form than given: "<text>, key
// '<key>', file '<file>'".
void trafficKeyWarn(tInfo *run, tInfo *tmpl, const char *prefix, const char *key, const char *fmt,
                    ...) __attribute__((format(printf, 5, 6)));

// a and b joined in one module buffer of 2048 bytes, valid until the next call.
const char *cat_TRFINIT(const char *a, const char *b);

// Opens the file that key of the test run names, below <project>/<data>/Traffic/<sub>/ or else
// <data>/Traffic/<sub>/, and checks its FileIdent ("Vantorix-<kind> 14"); 0 with *inf set, or
// -1 after logging msg (class Initialization).
int traffic_createInfofileHandle(tInfo *run, tInfo **inf, const char *key, const char *sub,
                                 const char *msg, const char *kind);

// ---- objects ----

// First parameter pass of object i of the test run: identity, name, colour, class, kind,
// maneuver count, motion record and lights; 0, -1 (logged with log set) on failure. The keys
// are read under "Traffic.<keys>." (keys < 0: under the object's own number i), so that the
// generator can keep one set of keys for all its objects while each keeps its own number.
int trafficObj_GetParamPre(tInfo *run, tInfo *tmpl, tTrafficObj *pub, tTrafficObjPriv *priv,
                           int i, int log, int keys = -1);
// Class from prefix + "ObjectClass" over the template's "ObjectClass" over "Unknown"; 0, or -1
// for an unknown name (warned with log set).
int trafficObj_GetObjClass(tInfo *run, tInfo *tmpl, int *objClass, const char *prefix,
                           const char *objText, int log);
// Kind from prefix + "ObjectKind" over the template's over def: Movable 0, StatWithName 1,
// anything else 2; stored in *kind and returned.
int trafficObj_GetObjectKind(tInfo *run, tInfo *tmpl, int *kind, const char *def,
                             const char *prefix);
// Declares the object's quantities under "Traffic.<name>.". placeholder 0: on the records
// (with bind 0 the pose block on the public placeholder); placeholder 1: everything on the
// module's placeholders, with bind 1 the pose block staying on the public record.
// A generator slot's record (ext given) takes the motion and lights quantities from ext.
void trafficObj_DeclQuants(tTrafficObj *pub, tTrafficObjPriv *priv, int bind, int placeholder,
                           tTrafficMirrorExt *ext = nullptr);
// The object's road handles on road: the evaluation handle (bump mask bumps, evaluation flags
// flags) when missing, bound to the route routeObjId (>= 0) in mode 0; mode 1 asks for a
// route-curve evaluator, which the road library lacks (fails for a route); then the path-curve
// evaluator when missing. 0 or -1.
int trafficObj_CreateRoadEval(tRoadInst *road, tTrafficObjPriv *priv, int mode, int bumps,
                              int flags, int routeObjId, const char *name);
// Frees what the object owns; keep leaves TrfId, ObjId, AnimCatId, ObjectKind, the origin mark,
// the name, State, sRoad, tRoad, t and r in the public record. priv may be NULL.
void trafficObj_Delete(tTrafficObj *pub, tTrafficObjPriv *priv, int keep);

// Room for geo geometry objects and script scripts objects in the animation pools; failures
// are warned ("Traffic: failed to initialize geometry pool" / "... script pool") and the start
// goes on without the room.
void Traffic_InitPools(int geo, int script);

// The animation messages of the objects: the object list (24), the script objects (59), the
// contours (26) and the geometry objects (58); 0 (a message without memory is left out).
int Traffic_CreateAnimMsg(void);

// Zeroes the placeholders that deleted objects' quantities read (lane ids -1).
void traffic_ResetPlaceholders(void);
int Traffic_GetTrailerId(tInfo *run, int i, int log); // trailer index, -1 none, -2 invalid
int trafficObj_GetColor(tInfo *run, tInfo *tmpl, double *dst, const char *prefix);
int trafficObj_InitLighting(tInfo *run, tTrafficObj *pub, tTrafficObjPriv *priv, const char *name,
                            const char *prefix);

// ---- the steps of an object's cycle ----
// One object's motion steps, in the order the cycle calls them. The entries are the maneuver
// control, the free motion, the global motion and the ball cycle; a test puts its own in.
struct tTrafficManStep;
struct tTrafficObjSteps {
    int (*CalcPosWithManeuver)(tTrafficObj *pub, tTrafficObjPriv *priv); // 0 or negative
    int (*CalcPosWithFreeMotion)(tTrafficObj *pub, tTrafficObjPriv *priv, tTrafficManStep *step);
    void (*CalcGlobalMotion)(tTrafficObj *pub, tTrafficObjPriv *priv, double dt); // dt: object step
    void (*CalcBall)(tTrafficObj *pub, tTrafficObjPriv *priv, double dt);
};
extern tTrafficObjSteps trafficObj_Steps;

// One object's cycle: under-sampling, motion, envelope; 0 or -1. The object step time of a
// full step (the time since the full step before) is stored as the motion record's StepTime,
// which the maneuver steps and the road position read.
int TrafficObj_Calc(tTrafficObj *pub, tTrafficObjPriv *priv, double dt);
// Update interval of an object at speed v for c cycles per second: n = c * 0.1 / |v| (100
// cycles per second of simulated time at rest), rounded, between c/200 and c/50.
int trafficObj_AdaptiveInterval(int c, double v);
// Frees everything of the test run's traffic; keep leaves the objects' last pose readable.
void traffic_Delete(int keep);
