// Junction model of the autonomous driver: finds the stop lines of the road's right-of-way
// controllers ahead, yields by gap acceptance to traffic on the paths with priority, waits for
// pedestrians at crossings and breaks waiting loops. Simulation thread; sizes are settled at
// traffic_Junction_New, the cycle allocates nothing.
#pragma once

struct tInfo;
struct tTrafficObj;
struct tTrafficObjPriv;
struct tAutoDrv;
struct tTrfJunc;

// The object's junction model into ad->Junc (the first object of a run also reads the shared
// parameters and builds the deadlock registry): 0, or -1 (logged when log is set).
int traffic_Junction_New(tInfo *run, tInfo *behav, tInfo *drv, const char *prefix, tTrafficObj *pub,
                         tTrafficObjPriv *priv, tAutoDrv *ad, int log); // priv: reserved for the object's own road handles
// One cycle: the stop line (ad->JuncStopId, ad->JuncDist2SL) and the virtual leading object
// (ad->JuncLead*). 0, or -1 after a failed road query (outputs then reset).
int traffic_Junction_Calc(tTrafficObj *pub, tTrafficObjPriv *priv, tAutoDrv *ad);
// Signs the object out of the deadlock registry and forgets its waiting and blocking state.
void traffic_Junction_Reset(tTrfJunc *j);
void traffic_Junction_Delete(tAutoDrv *ad);
// At the end of a test run: the registry and the shared parameters back to their start.
void traffic_Junction_ResetStaticValues(void);
// The path-overlap distance s on path, or the stop line of a give-way marker that the junction
// model leaves to the path-overlap logic.
double traffic_Junction_getPathOLDistance(double s, int path, const tTrfJunc *j);
