// Trailers of traffic objects: the trailer model that moves a semitrailer behind the rear hitch
// of the object towing it, the placement of a trailer chain behind its towing object and the
// routing the chain takes over from it. Runs on the simulation thread; the model step allocates
// nothing.
#pragma once

#include "driver/env/TrafficObj.h"

struct tInfo;
struct tRoadInst;

// The model of one trailer object, owned by the trailer's motion record (Motion->Trailer).
struct tTrafficTrailerModel {
    int Active;     // 1 while the trailer moves under the model; 0 at standstill
    double Fr12Obj; // frame 1 to the reference point of the trailer object [m]
    // Routing of the trailer axle: a record of its own of which only Routing and RoutingRE
    // count, with its own road-eval handle ("Traffic %d trailer axle", owned).
    tTrafficObjPriv Axle;
    double a;                      // centre of mass back to the axle [m]
    double C;                      // cornering stiffness of the axle [N/rad]
    double b;                      // front hitch back to the centre of mass [m]
    double HitchZ;                 // height of the front hitch above the ground point [m]
    double C_coupling, D_coupling; // lateral coupling stiffness [N/m] and damping [N s/m]
    double ArticulationAngle_max;  // [deg]
    double Psi, r, Beta;           // yaw [rad], yaw rate [rad/s], side slip [rad]
    double Pos[3];                 // centre of mass, Fr0 [m]
    double Hitch[3];               // front hitch point, Fr0 [m]
    double Phi;  // articulation angle, trailer yaw minus towing yaw, in [-pi, pi] [rad]
    int Phase;   // TrfTrailerPhase_*
    int Skip;    // the next model step is skipped once
    double F;    // lateral coupling force at the front hitch [N]
    int Visible; // visibility handed down by the towing object in its last object step (1 at start)
    double Body[9]; // the body hung at the hitch, row-major, columns x (axle to king pin), y, z
};

// Phases of the trailer model about a placement.
enum {
    TrfTrailerPhase_Running = 0,  // its steps run the model
    TrfTrailerPhase_Placed = 1,   // right after a placement
    TrfTrailerPhase_FirstStep = 2 // the first step after it takes the towing speed
};

// One object step of the semitrailer obj (its motion record links the towing object's private
// record in LeaderPriv, its public record the towing object in Towing): moves it behind the
// towing object's rear hitch and feeds the coupling force back as the towing object's F_ky.
void trafficObj_CalcTrailerModel(tTrafficObj *obj, tTrafficObjPriv *priv);
// Allocates the trailer model of the motion record m (zeroed, routing ids -1) unless it has one;
// the model, or NULL when out of memory.
tTrafficTrailerModel *trafficObj_NewTrailerModel(tTrafficMotion *m);
// The trailer object's routing (kind, ids, dynamic-path mode, path list with its lengths) into
// the model's axle routing; the axle's handles stay.
void trafficObj_TrailerTakeRouting(tTrafficTrailerModel *tm, const tTrafficObjPriv *priv);
// A semitrailer on a path list: its own list follows its towing object's list and the model's
// axle routing follows its own. The axle's record (the model routing), or NULL when the
// semitrailer has no model or no towing object.
tTrafficObjPriv *trafficObj_UpdateDynPathTrailer(tTrafficObjPriv *priv);
// Frees the trailer model of the motion record m and its handle.
void trafficObj_DeleteTrailerModel(tTrafficMotion *m);
// Places the whole trailer chain behind the object as the start positions place a trailer: each
// trailer hung at its towing object's hitch with its axle on the routing behind it. initial (the
// start of the first maneuver): from the towing object's start values, the trailer taking the
// new ones as its own; else (after a jump) from where the towing object stands, its start values
// kept, the routing taken over first and the next model step skipped. A trailer the start
// positions cannot place goes along hung at the hitch with the articulation it had.
void trafficObj_AdaptTrailerPos(tTrafficObj *pub, tTrafficObjPriv *priv, int initial);
// Gives the whole trailer chain the routing of the object; prepend reaches the chain's routing
// back far enough behind the object and locates each trailer on it.
void AdaptTrailerPath(tTrafficObj *pub, tTrafficObjPriv *priv, int prepend);
// Marks every trailer of the object's chain for a fresh start of its model (phase 1).
void trafficObj_ResetTrailerChain(tTrafficObjPriv *priv);
// A towing object (public record towing, private lp) without a rear hitch of its own pulls its
// semitrailer 0.1 m behind its frame 1 origin, at the trailer's king-pin height frontHitchZ.
// One that shows its hitch in the animation (not made by the generator) has its geometry entry
// registered again with that hitch and takes the new entry's AnimCatId. 0, or -1 when the
// geometry pool cannot take it (logged when verbose).
int trafficObj_DefaultTowingHitch(tTrafficObj *towing, tTrafficObjPriv *lp, double frontHitchZ,
                                  int verbose);
