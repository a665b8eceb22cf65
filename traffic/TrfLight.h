// Traffic lights of the test run: every traffic-light controller of the road becomes one light
// whose phases 0 .. 4 follow each other by the controller's phase times once its start
// condition has held, with the quantities TrfLight.<name>.Mode, .State and .tRemain, and the
// distance to the next traffic-light stop along a route.
#pragma once

enum { TrfLight_nPhases = 5 };
// The phases as the traffic heeds them: up to TrfLightPhase_Go it drives on; at
// TrfLightPhase_Amber it stops where it still can; at TrfLightPhase_Stop and after it stops.
enum { TrfLightPhase_Go = 1, TrfLightPhase_Amber = 2, TrfLightPhase_Stop = 3 };

// A light head of a controller as the road reports it.
struct tTrfLightHead {
    int ObjId;     // road object id of the head
    double Pos[3]; // position, road frame [m]
    double Dir[3]; // direction it faces, road frame
};

enum {
    TrfLightMode_Auto = 0,  // the phases cycle by time
    TrfLightMode_Manual = 1 // the phase is set from outside
};

// One light: the state of one controller; every head of it shows the same phase.
struct tTrfLightObj {
    char *Name;           // the controller's name (owned)
    unsigned Mode;        // TrfLightMode_*
    unsigned State;       // current phase 0 .. 4
    int Idx;              // index in TrfLight.Obj
    int CtrlObjId;        // road object id of the controller
    double tRemain;       // time left in the current phase [s]
    int nHeads;           // number of light heads
    tTrfLightHead *Heads; // the heads (owned)
};

struct tTrfLight {
    int nObj;          // number of lights
    tTrfLightObj *Obj; // the lights, in the road's order of controllers
};
extern tTrfLight TrfLight;

// ---- program and test-run life cycle ----

int TrfLight_Init(void);       // an empty set with room for 10 lights; 0, -1 out of memory
int TrfLight_DeclQuants(void); // the quantities of every light; 0
int TrfLight_New(void);        // the lights of the road's controllers; 0, -1 (logged)
int TrfLight_Calc(void);       // one cycle of every light; 0. Allocates nothing
int TrfLight_Delete(void);     // lights gone, their quantities on a placeholder; 0
int TrfLight_Cleanup(void);    // TrfLight_Delete and the arrays freed; 0

// ---- look-ups ----

int TrfLight_Object_Lookup(const char *ctrlName); // index of the light, -1 none
int TrfLight_Object_LookupByObjId(int ctrlObjId); // index of the light, -1 none
// The next traffic-light stop on the route from route s within 400 m (range: the caller's): the
// index of its light, or -1; *dist its distance [m], -1.0 when none. Needs s > 0, range > 0 and
// a route id >= 0. Allocates nothing.
int TrfLight_GetDist2NextObj(int routeObjId, double s, double *dist);
int TrfLight_GetDist2NextObj2(int routeObjId, double s, double range, double *dist);
