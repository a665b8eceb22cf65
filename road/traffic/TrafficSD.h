// Traffic swarm generator: fills stretches of links with a stochastically distributed swarm of
// vehicles, each drawn from an object and a driver catalogue, placed in cells of subroutes and
// given a speed that fits its leader, the road ahead and its own power. One thread at a time per
// handle (calls are not reentrant); start-up and each generation allocate in proportion to their
// input, nothing here runs per cycle.
#pragma once

struct tRoadInst;
struct tTrafficSDHdl; // the generator's handle (road/traffic/TrafficSD_Internal.h)

// Sizes of the driver characteristics and of the lane tables.
enum {
    TrafficSD_nHDM = 7,      // longitudinal driver characteristics HDM0 .. HDM6
    TrafficSD_nJunc = 3,     // junction characteristics J0 .. J2
    TrafficSD_nLat = 6,      // lateral characteristics L0 .. L5
    TrafficSD_nLaneMax = 30, // lanes per direction of a link
};

// Kind of a route entry of a link input or source.
enum tTrafficSDRouteKind {
    TrafficSD_Kind_Route = 0,    // a road route
    TrafficSD_Kind_LanePath = 1, // a lane path
};

// Position kind of an object record.
enum tTrafficSDPosKind {
    TrafficSD_Pos_Route = 0, // s on a road route
    TrafficSD_Pos_Path = 1,  // s on a path
};

// Object catalogue entry: the caller's list and the categories use the same record.
struct tTrafficSDCatObj {
    int CatId;   // index in the caller's list, written back by the generator; -1 default entry
    int Class;   // object class: up to 5 passenger car (4 Motorcycle, 5 Car), above 5 heavy
    double pW;   // weight of the entry within its category (normalised to sum 1 by the generator)
    double l;    // length [m]
    double w;    // width [m]
    double AxMax; // maximum acceleration [m/s^2]
    double vMax; // maximum speed: [km/h] in the caller's list, [m/s] in a category
    double mass; // [kg]
    double Pmax; // maximum power: [kW] in the caller's list, [W] in a category
};

// Driver catalogue entry of the caller.
struct tTrafficSDDrvIn {
    int CatId;             // index in the caller's list, written back by the generator
    int ForCar;            // nonzero: serves the passenger-car category
    int ForHeavy;          // nonzero: serves the heavy-vehicle category
    double pW;             // weight within its categories
    double AxMin_CPV;      // deceleration limit, negative [m/s^2]
    double AyMax;          // lateral acceleration limit [m/s^2]
    double MergeCautious;  // merge caution
    double HDM[TrafficSD_nHDM]; // longitudinal characteristics, 0 .. 1 (0.5 average)
    double J[TrafficSD_nJunc];  // junction characteristics
    double L[TrafficSD_nLat];   // lateral characteristics
};

// Start-up record of a handle.
struct tTrafficSDInit {
    int nObj;               // entries of the object list
    tTrafficSDCatObj *Obj;  // object list (CatId written back)
    int Seed;               // random seed; negative: the current time in seconds
    int ParamVariation;     // nonzero: every object and driver gets random variations
    int RoadDensMode;       // 0 input values, 1 road values first, 2 road values propagated
    int nDrv;               // entries of the driver list
    tTrafficSDDrvIn *Drv;   // driver list (CatId written back); may be NULL
};

// ---- area density ----

// One lane path of an area-density request.
struct tTrafficSDAreaPath {
    int PathObjId;   // lane path
    double rho;      // density, relative occupancy 0 .. 1
    double ratioCar; // car ratio 0 .. 1
};

// Density of one lane of an area.
struct tTrafficSDLaneDens {
    int PathObjId;         // first path of the lane
    int PathObjIdLast;     // its path at the end of the area (the lane's path there)
    int Dir;               // 1 along the link, -1 against it
    int iLane;             // lane index 0 .. 29
    double rhoLast;        // density at the end of the area
    double rhoMean;        // length-weighted mean density over the area
    double ratioCarLast;   // car ratio at the end of the area
    double ratioCarMean;   // length-weighted mean car ratio over the area
};

// Area-density request: per lane of a stretch of one link, the density and car ratio that the
// road and the request give.
struct tTrafficSDAreaDens {
    int LinkObjId;              // link
    double sStart;              // sLink start of the area [m]
    double sEnd;                // sLink end of the area [m]
    int nPath;                  // lane paths
    tTrafficSDAreaPath *Path;
    int nRes;                   // results (output)
    tTrafficSDLaneDens *Res;    // results (output, allocated by the generator, freed by the caller)
};

// ---- generation records ----

// Route entry of a link input or of a source.
struct tTrafficSDRouteIn {
    int Kind;        // tTrafficSDRouteKind
    int ObjId;       // route or lane path
    double rho;      // density, relative occupancy
    double ratioCar; // car ratio
    double sStart;   // sRoute start bound [m]
    double sEnd;     // sRoute end bound [m]
};

// An area to fill: a stretch of one link with its routes or lane paths.
struct tTrafficSDLinkIn {
    int LinkObjId;            // link
    double sStart;            // sLink start bound [m]; 0 or less: unbounded
    double sEnd;              // sLink end bound [m]; 0 or less: unbounded
    int nRoute;               // route entries
    tTrafficSDRouteIn *Route;
};

// State of a traffic-light controller.
struct tTrafficSDCtrlIn {
    int CtrlObjId; // controller
    int iPhase;    // phase index
    double tOffset; // time offset [s]
};

// Object record: the input objects and every generated object.
struct tTrafficSDObjIn {
    int CatId;            // object catalogue entry
    int LinkObjId;        // link of the object's subroute
    int PosKind;          // tTrafficSDPosKind
    int RouteId;          // internal id of the road route (TrafficSD_Pos_Route), else -1
    int PathObjId;        // path under the object (TrafficSD_Pos_Path), else -1
    int JuncPathObjId;    // path on the junction ahead (object near a temporary route's end), else -1
    double s;             // position on the route or path [m]
    double SpeedDev;      // normal deviation with standard deviation 0.1, drawn per object
    double v;             // initial speed [km/h]
    double AxMax;         // [m/s^2]
    double vMax;          // [km/h]
    double mass;          // [kg]
    double Pmax;          // [kW]
    double Unused;        // neither read nor written by the generator (0 in generated records)
    int DrvCatId;         // driver catalogue entry
    double Gap;           // distance to keep to the next object [m] (sources only)
    double vDesired;      // desired speed [km/h]
    double AxMin_CPV;     // [m/s^2]
    double AyMax;         // [m/s^2]
    double MergeCautious; // merge caution
    double HDM[TrafficSD_nHDM];
    double J[TrafficSD_nJunc];
    double L[TrafficSD_nLat];
};

// Input of a one-shot generation (TrafficSD_Generate) and of every generation inside.
struct tTrafficSDGenIn {
    int Seed;                 // random seed, negative: current time (TrafficSD_Generate only)
    int ParamVariation;       // TrafficSD_Generate only
    int RoadDensMode;         // TrafficSD_Generate only
    int nObjCat;              // object catalogue (TrafficSD_Generate only)
    tTrafficSDCatObj *ObjCat;
    int nLink;                // areas to fill
    tTrafficSDLinkIn *Link;
    int EgoRouteObjId;        // ego vehicle's route, negative: no ego
    int EgoVelFromRoute;      // nonzero: the ego cell's speed from the route's average speeds
    double EgosRoute;         // ego position on its route [m], negative: no ego
    double EgoExtAhead;       // ego vehicle's length ahead of its sRoute [m]
    double EgoVel;            // [km/h] ego cell's speed when not from the route
    int nObjIn;               // existing traffic objects placed into the cells
    tTrafficSDObjIn *ObjIn;
    int nDrvCat;              // driver catalogue (TrafficSD_Generate only)
    tTrafficSDDrvIn *DrvCat;
    int nCtrl;                // traffic-light controller states
    tTrafficSDCtrlIn *Ctrl;
};

// Output of a generation.
struct tTrafficSDGenOut {
    int nObj;             // generated objects
    tTrafficSDObjIn *Obj; // allocated zeroed by the generator, freed by the caller (free)
    double EgoVel;        // [km/h]; written only with EgoVelFromRoute
};

// Request of TrafficSD_Gen_Area.
struct tTrafficSDArea {
    int nLink;                // areas to fill
    tTrafficSDLinkIn *Link;
    int nObjIn;               // existing traffic objects
    tTrafficSDObjIn *ObjIn;
    int nCtrl;                // traffic-light controller states
    tTrafficSDCtrlIn *Ctrl;
    int nObj;                 // generated objects (output)
    tTrafficSDObjIn *Obj;     // (output, freed by the caller with free)
};

// Ego vehicle of TrafficSD_Gen_Area.
struct tTrafficSDEgo {
    int RouteObjId;     // ego route, negative: no ego
    int VelFromRoute;   // nonzero: the ego cell's speed from the route's average speeds
    double sRoute;      // [m], negative: no ego
    double ExtAhead;    // length ahead of sRoute [m]
    double Vel;         // [km/h]
    double VelOut;      // reported ego speed [km/h] (output)
};

// Request of TrafficSD_Gen_Source: one object at a position of a route or lane path.
struct tTrafficSDSource {
    tTrafficSDRouteIn Route; // kind, ObjId (the generator may move it onto a predecessor lane path), density, car ratio, bounds
    double s;                // source position on the route or lane path [m]
    tTrafficSDObjIn Obj;     // generated object (output)
};

// 1 when an object of class objClass (traffic-object numbering) belongs to the heavy-vehicle
// category (6 Van up to 11 Truck_Semi), 0 for the passenger-car category (up to 5 Car): the rule
// of the catalogues, and of whoever checks a template mix against a car ratio.
int TrafficSD_IsHeavyClass(int objClass);

// ---- handle ----

// A new handle with its catalogues (CatIds written back into init's lists); NULL on failure
// (logged on road).
tTrafficSDHdl *TrafficSD_Init(tRoadInst *road, tTrafficSDInit *init);
// Frees the handle with everything it holds; NULL allowed.
void TrafficSD_Delete(tTrafficSDHdl *h);
// Road density mode of the following generations (0, 1, 2).
void TrafficSD_Set_RoadDensMode(tTrafficSDHdl *h, int mode);

// ---- queries and generations (0 or a negative code; the cause logged on the road) ----

// Per used lane of req's stretch its density and car ratio; req->Res allocated on success.
int TrafficSD_Get_AreaDensity(tRoadInst *road, tTrafficSDAreaDens *req);
// Fills area's links (with ego when given); area->Obj and area->nObj on success; -1 on failure.
int TrafficSD_Gen_Area(tTrafficSDHdl *h, tTrafficSDArea *area, tTrafficSDEgo *ego);
// One object at the source position into src->Obj, with the gap to keep; -1 .. -20.
int TrafficSD_Gen_Source(tTrafficSDHdl *h, tTrafficSDSource *src);
// One-shot generation with the catalogues of genIn on a static handle; out->Obj on success;
// -1 .. -4.
int TrafficSD_Generate(tRoadInst *road, tTrafficSDGenIn *genIn, tTrafficSDGenOut *out);
