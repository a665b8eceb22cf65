// Traffic swarm generator, shared between its files: the handle with its two vehicle categories,
// the look-up tables, the selected links and routes, subroutes and cells, and the steps the
// generation runs. One thread at a time per handle; what is built here lives until the next
// clear of the handle.
#pragma once

#include "road/traffic/TrafficSD.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Countries with their own speed limits for heavy vehicles.
enum tTrafficSDCountry {
    TrafficSD_NoCountry = -1,
    TrafficSD_DEU = 0,
    TrafficSD_FRA = 1,
    TrafficSD_GBR = 2,
    TrafficSD_JPN = 3,
    TrafficSD_USA = 4,
};

// Object classes as the traffic objects number them.
enum tTrafficSDClass {
    TrafficSD_Motorcycle = 4,
    TrafficSD_Car = 5, // the last class of the passenger-car category
    TrafficSD_Van = 6,
    TrafficSD_Caravan = 7,
    TrafficSD_Bus = 8,
    TrafficSD_Coach = 9,
    TrafficSD_Truck = 10,
    TrafficSD_TruckSemi = 11,
    TrafficSD_nClass = 12,
};

// Road density modes: which density a lane path gets.
enum tTrafficSDDensMode {
    TrafficSD_DensInput = 0,     // the input's value
    TrafficSD_DensRoadFirst = 1, // the road's value, else the input's
    TrafficSD_DensRoadProp = 2,  // the road's value, else the input's marked as not from the road
};

// Controller phases that stop traffic.
enum tTrafficSDPhase {
    TrafficSD_PhaseStop = 3,
    TrafficSD_PhaseStopNext = 4,
};

// Message codes and types of the generator.
enum {
    TrafficSD_ErrCode = -200,
    TrafficSD_MsgErr = 1,
    TrafficSD_MsgInfo = 4,
    TrafficSD_MsgDebug = 8,
    TrafficSD_nAddRouteMax = 20, // additional routes of a subroute
    TrafficSD_nVelFac = 5,       // velocity-factor tables of a subroute
    TrafficSD_MsgLen = 256,      // bound of a formatted log line
};

constexpr double TrafficSD_RandScale = 4.656612875245797e-10; // 1 / 2147483647
constexpr double TrafficSD_g = 9.806;                         // [m/s^2]
constexpr double TrafficSD_vFreeway = 27.77777777777778;      // Motorway speed without a road value [m/s]
extern const double TrafficSD_vVelFac[TrafficSD_nVelFac];     // reference speeds 30 .. 130 km/h [m/s]

// Piecewise linear table; x non-decreasing, the last slope repeats the one before.
struct tTrafficSDLUTPnt {
    float v;     // value at the breakpoint
    float slope; // towards the next breakpoint
};
struct tTrafficSDLUT {
    int nP;               // points, at least 2
    float *x;             // breakpoints
    tTrafficSDLUTPnt *p;  // values and slopes
};

// Driver entry of a category: the caller's values and the derived driver parameters.
struct tTrafficSDCatDrv {
    int CatId;
    double pW;
    double AxMin_CPV;      // [m/s^2], negative
    double AyMax;          // [m/s^2]
    double MergeCautious;
    double HDM[TrafficSD_nHDM];
    double J[TrafficSD_nJunc];
    double L[TrafficSD_nLat];
    double AccMax;         // [m/s^2]
    double ExploitAccCapa; // share of the traction force used
    double TimeGap;        // [s]
    double DecComf;        // comfortable deceleration, positive [m/s^2]
    double DistStand;      // standstill distance [m]
    double ExpTrgSpeed;    // exponent of the approach to the desired speed
    double SpdLimCompl;    // factor on speed limits
};

// One vehicle category (passenger car or heavy vehicle) with its entries and means.
struct tTrafficSDCategory {
    uint16_t nObj;          // at least 1
    uint16_t nObjUser;      // entries from the caller; 0 with only the default entry
    tTrafficSDCatObj *Obj;  // vMax [m/s], Pmax [W]
    double *ObjCDF;         // cumulative distribution of the weights, ends at 1
    double l, w, AxMax, vMax, mass, Pmax; // weighted means of the objects [m, m, m/s^2, m/s, kg, W]
    double vCountryroad;    // class-mix speed limit on Countryroad links [m/s] (heavy only)
    double vMotorway;       // the same on Motorway links [m/s] (heavy only)
    double vMax_min;        // smallest vMax [m/s]
    uint16_t nDrv;          // at least 1
    uint16_t nDrvUser;      // entries from the caller (3 when no list at all was given)
    tTrafficSDCatDrv *Drv;
    double *DrvCDF;
    tTrafficSDCatDrv DrvMean; // weighted means (pW, CatId unused)
};

// Selected link: one per link input.
struct tTrafficSDSLink {
    int ObjId;
    int SpeedType;  // the link's road speed type (ROAD_SPEED_*)
    double len;     // [m]
    double sStart;  // sLink start bound of the area [m]; 0 or less unbounded
    double sEnd;    // sLink end bound [m]; 0 or less unbounded
};

// A link that a selected route passes.
struct tTrafficSDRouteLink {
    int LinkObjId;
    int Used;        // the link's input names this route
    int Dir;         // 1 along the link, 0 against it
    double sFirst;   // first sRoute on the link [m]
    double sLast;    // last sRoute on the link [m]
    double OffEntry; // 0 or negative [m]
    double OffExit;  // 0 or negative [m]
    double vCar, vHv;         // mean speeds with stops [m/s]
    double vCarFree, vHvFree; // mean speeds ignoring stops [m/s]
};

// Traffic light or stop along a selected route.
struct tTrafficSDTLElm {
    int ObjId;            // controller or stop marker
    int Phase;            // tTrafficSDPhase
    double s;             // sRoute [m]
    double t;             // phase time that waiting vehicles see [s]
    double tPhase[5];     // the controller's phase times [s]
};

// The route tables of a selected route, in their order.
enum tTrafficSDRouteLUT {
    TrafficSD_LUTDist = 0,
    TrafficSD_LUTSpeedLim,
    TrafficSD_LUTCurv,
    TrafficSD_LUTMu,
    TrafficSD_LUTGrade,
    TrafficSD_LUTWidth,
    TrafficSD_LUTMinDist2B,
    TrafficSD_LUTLatRef,
    TrafficSD_LUTLsObjId,
    TrafficSD_LUTvCar,
    TrafficSD_LUTvHv,
    TrafficSD_LUTvCarFree,
    TrafficSD_LUTvHvFree,
    TrafficSD_nRouteLUT,
};

// Selected route or lane path with its profile tables.
struct tTrafficSDSRoute {
    int ObjId;
    uint16_t nLink;
    double len;     // [m]
    double sStart;  // sRoute start bound [m]; 0 or less none
    double sEnd;    // sRoute end bound [m]; 0 or less none
    tTrafficSDRouteLink *Link;
    uint16_t nElm, capElm;
    tTrafficSDTLElm *Elm;
    tTrafficSDLUT *LUT[TrafficSD_nRouteLUT]; // NULL where absent
};

struct tTrafficSDSubRoute;

// Route entry of a subroute.
struct tTrafficSDSRRoute {
    int RouteObjId;
    tTrafficSDRouteLink *Link; // the route's entry of this link
    tTrafficSDSRoute *SRoute;  // NULL when the object was not selected
    double sStart, sEnd;       // sRoute [m]
    double dens;               // [vehicles/km]
    double ratioCar;
    double share;              // part of the subroute's total density
};

// One slot for one object on a subroute.
struct tTrafficSDCell {
    int id;
    tTrafficSDCell *next, *prev;
    tTrafficSDSRRoute *Route; // route the object follows
    double s;                 // sRoute on that route [m]
    double s0;                // start in the subroute [m of len]
    double SpeedDev;
    double len;               // [driving m]
    double vTab;              // velocity table at the cell [m/s]
    double weight;            // placement weight
    int Occupied;
    int Heavy;
    double v;                 // [m/s]
    double vDesired;          // [m/s]
    tTrafficSDCatObj Obj;
    tTrafficSDCatDrv Drv;
    tTrafficSDObjIn *InObj;   // NULL for generated objects
};

// Stretch of one lane of one link on which objects are placed.
struct tTrafficSDSubRoute {
    tTrafficSDSubRoute *next;
    int SRId;                  // -1 for the ego subroute
    int LinkObjId;
    int LatRef;                // lane in the link's orientation
    uint16_t nAddRoute;        // at most TrafficSD_nAddRouteMax
    double width0;             // [m]
    double sLinkStart, sLinkEnd;
    tTrafficSDSRRoute Route[1 + TrafficSD_nAddRouteMax];
    tTrafficSDSubRoute *Ahead;
    double distAhead;          // [m]
    double len;                // along the link [m]
    double lenDrv;             // along the first route's distance table [m]
    double kDrv2Len;           // lenDrv / len
    double kLen2Drv;           // len / lenDrv
    tTrafficSDLUT *VelLUT;     // over the position in the subroute
    tTrafficSDLUT *VelFac[TrafficSD_nVelFac];
    double rho;                // occupancy 0 .. 1
    double rho_abs;            // [vehicles/km]
    double ratioCar;
    double lCmin;              // [m]
    double lMean;              // mean object length [m]
    double TMean;              // mean time gap [s]
    double nVhcl_theo;
    uint16_t nCell, nVhcl;
    tTrafficSDCell *CellHead, *CellTail;
    double *CellCDF;
    int nInObj, capInObj;
    tTrafficSDObjIn **InObj;
};

// The generator's handle.
struct tTrafficSDHdl {
    int Country;             // tTrafficSDCountry
    uint32_t RandState;
    int NextCellId;
    int ParamVariation;
    int RoadDensMode;        // tTrafficSDDensMode
    tRoadInst *road;
    tTrafficSDCategory Car;
    tTrafficSDCategory Heavy;
    uint16_t nSLink;
    tTrafficSDSLink *SLink;
    uint16_t nSRoute;
    tTrafficSDSRoute *SRoute;
    uint16_t NextSRId;
    tTrafficSDSubRoute *SRHead, *SRTail;
    tTrafficSDSubRoute *EgoSR;
    tTrafficSDLUT *VelVarLUT; // probability of a speed or time-gap deviation over the speed
};

// ---- handle, catalogues, densities ----

// 1 for a lane path (kind 1003) whose root object is a link.
int tsd_IsLanePathOnLink(tRoadInst *road, int id);
// Kind of a junction (RJT_*), -1 for an id that is none.
int tsd_JunctionKind(tRoadInst *road, int id);

int tsd_PrepCatalog(tRoadInst *road, tTrafficSDHdl *h, int n, tTrafficSDCatObj *list);
int tsd_PrepCatalogDrv(tTrafficSDHdl *h, int n, tTrafficSDDrvIn *list);
// Derived driver values from the characteristics (AccMax .. SpdLimCompl).
void tsd_DrvDerive(tTrafficSDCatDrv *d);
double ClassMass2Vel(const tRoadInst *road, int country, int cls, double mass); // [m/s]
double tsd_ClassMass2VelCountry(const tRoadInst *road, int country, int cls, double mass); // [m/s]
double PROBIT(double p);
double ratioCar2lCmin(const tTrafficSDHdl *h, double ratioCar, double rho);
double Check_rho_FromRoad(const tTrafficSDHdl *h, int pathObjId, double valueMode2,
                          double valueMode01, int *fromRoad);
double Check_ratioCar_FromRoad(const tTrafficSDHdl *h, int pathObjId, double valueMode2,
                               double valueMode01, int *fromRoad);
double Calc_rhoFac_SR2Route(const tTrafficSDHdl *h, const tTrafficSDSRoute *route, int linkObjId,
                            double len, double sStart, double ratioCar);
// Uniform number in [0, 1] from the handle's generator.
double tsd_Uniform(uint32_t *state);
// Index drawn from a cumulative distribution of n entries with uniform u.
int tsd_DrawCDF(const double *cdf, int n, double u);
// Integer part of x plus 1 when u does not exceed its fractional part.
int tsd_StochRound(double x, double u);
// A normal factor 1 + 0.1 PROBIT(u) with a fresh u.
double tsd_NormFac(uint32_t *state);
void tsd_LogMsg(tRoadInst *road, int code, int type, const char *fmt, ...);
// Appends " %d" for each id to buf (bounded by size, always terminated, cut at a whole number).
void tsd_AppendIds(char *buf, size_t size, const int *ids, int n);

// ---- look-up tables ----

tTrafficSDLUT *tsd_LUT_New(const float *x, const float *v, int n);
void tsd_LUT_Delete(tTrafficSDLUT *t);
float tsd_LUT_Eval(const tTrafficSDLUT *t, double x);
void DeterminePnt2Use(int *flags, int first, int last, int *nP, const float *v, double tol);
tTrafficSDLUT *tsd_LUT_NewFromPnts(tRoadInst *road, const int *flags, int first, int last, int nP,
                                   const float *x, const float *v, const char *xName,
                                   const char *vName, double dispFac);

// ---- subroutes ----

int tsd_SplitRoute2SubRoute(tTrafficSDHdl *h, tTrafficSDSRoute *route, const tTrafficSDGenIn *in);
int tsd_TreatOverlappedSubRoute(tTrafficSDHdl *h);
void tsd_DetectAheadSubRoute(tTrafficSDHdl *h);
int tsd_SubRoute_Prep(tTrafficSDHdl *h, tTrafficSDSubRoute *sr, const tTrafficSDGenIn *in);
int tsd_SubRoute_VelFacTables(tTrafficSDHdl *h, tTrafficSDSubRoute *sr);
int SubRoute_InsertElm(tTrafficSDHdl *h, const tTrafficSDSubRoute *copy, int afterSRId);
int SubRoute_DeleteElm(tTrafficSDHdl *h, int SRId);
void SubRoute_Delete(tTrafficSDSubRoute *sr);
// Appends a subroute record (zeroed, next id) at the tail; NULL on allocation failure.
tTrafficSDSubRoute *tsd_SubRoute_Append(tTrafficSDHdl *h);
int tsd_Delete_LinksRoutes(tTrafficSDHdl *h);
void tsd_Delete(tTrafficSDHdl *h);
void tsd_RouteRoutes_Free(tTrafficSDHdl *h);

// ---- cells, placement, speeds ----

double tsd_CalcVelFac(const tTrafficSDSubRoute *sr, double v, double rho);
int tsd_SubRoute_GenCell(tTrafficSDHdl *h, tTrafficSDSubRoute *sr);
int tsd_SubRoute_Place(tTrafficSDHdl *h, tTrafficSDSubRoute *sr);
void stoch_distrib(tTrafficSDSubRoute *sr, int n, int *nHeavy, uint32_t *state);
void tsd_GenObjectInCell(tTrafficSDHdl *h, tTrafficSDCell *cell);
int tsd_SubRoute_CalcVel(tRoadInst *road, tTrafficSDSubRoute *sr);
// Speed at which the power balances driving and grade resistance, found in 0.2 m/s steps.
double tsd_PowerSpeed(double Pmax, double k, double Ftrac, double Fgrade);
double tsd_Cell_GetVelMax(const tRoadInst *road, const tTrafficSDCell *c);
void tsd_SubRoute_RouteObjIdInCell(tTrafficSDHdl *h, tTrafficSDSubRoute *sr);
// Speeds and positions of the generated objects of a subroute (after their routes are chosen).
void tsd_SubRoute_Speeds(tTrafficSDHdl *h, tTrafficSDSubRoute *sr);
// Speed of the intelligent driver of cell c at gap G [m] behind a leader at vL, at most vMax.
double tsd_IDMSpeed(const tTrafficSDCell *c, double G, double vL, double vMax);

// ---- selected links and routes ----

struct tRoadPath;
int tsd_PrepareSLink(tRoadInst *road, tTrafficSDSLink *sl, const tTrafficSDLinkIn *in);
int tsd_Route_GetElm2TLList(tRoadInst *road, const tTrafficSDGenIn *in, tTrafficSDSRoute *r, int objId, int phase,
                            double s, const double phaseTimes[5]);
int tsd_PrepareSRoute(tTrafficSDHdl *h, tTrafficSDSRoute *r, int objId, const tTrafficSDGenIn *in);
int tsd_GetLinkObjId4Ego(tRoadInst *road, const tTrafficSDGenIn *in, int *linkObjId);
// in's link inputs may grow by the ego route's entry.
int tsd_SelectAndPrepareRoutes(tTrafficSDHdl *h, tTrafficSDGenIn *in, int withEgo);
const tRoadPath *GetLastPathOnRoute(tRoadInst *road, int routeObjId);
int GetPosOnPathFromRoute(tRoadInst *road, int routeObjId, double sRoute, int *pathObjId, int *juncPathObjId,
                          double *sPath);
int GetLinkInfoOnRoutePathPos(tRoadInst *road, int isPath, int objId, double s, int *linkObjId,
                              double *linkLength, double *sLink, int *latRef);

// ---- generation ----

void tsd_FreeCatalogs(tTrafficSDHdl *h);
void tsd_CleanUpIFInCopy(tTrafficSDGenIn *c);
int tsd_GetSubRoute4Ego(tTrafficSDHdl *h, const tTrafficSDGenIn *in);
int tsd_SubRoute_AssignInputObj(tTrafficSDHdl *h, tTrafficSDSubRoute *sr, const tTrafficSDGenIn *in);
int tsd_CopyCell2IFOutObj(tRoadInst *road, const tTrafficSDCell *c, tTrafficSDObjIn *o, int linkObjId);
int tsd_Generate(tTrafficSDHdl *h, const tTrafficSDGenIn *genIn, tTrafficSDGenOut *out, int egoFlag);
int tsd_GetPathDriveSec(tRoadInst *road, int pathObjId, double s, double *sFrom, double *sTo);

// ---- lane templates and temporary routes ----

struct tRoadLaneListExt;
struct tRoadLaneListExtEntry;
struct tRoadEval;

// Connector path opened on a lane template.
struct tTrafficSDConEntry {
    const tRoadPath *Con; // the connector path (read only)
    double bOpen;         // position on the lane's path where it was opened [m]
    double sOpen;         // sLink where it was opened [m]
    double sEnd;          // sLink where the connector ends [m]
    double rho;           // its density share
    double q;             // its car ratio
};
// Density element of a lane template.
struct tTrafficSDRhoElm {
    double s;   // sLink [m]
    double rho; // occupancy within [1e-6, 1]
    double q;   // car ratio within [1e-6, 1]
};
// Template of one lane while a link is walked in one direction.
struct tTrafficSDLaneTmp {
    int Active = 0;               // a temporary route is being built
    int Used = 0;                 // the lane carries input traffic
    std::vector<int> Paths;       // lane and connector paths in driving order
    int LaneObjId = -1;
    double b0 = 0;                // position on the lane's path at the start [m]
    double sLinkStart = 0, sLinkEnd = 0;
    double Width = 0, Off = 0;    // lane width and lateral offset at the last position [m]
    std::vector<tTrafficSDConEntry> Con;
    std::vector<tTrafficSDRhoElm> Rho;
};

int tsd_GetLaneInfo4sLink(tRoadInst *road, tRoadEval *eval, int linkObjId, double sLink, int dir, tRoadLaneListExt *lanes);
int tsd_Get_LaneIdx_InDirLink_ByObjId(tRoadInst *road, tRoadEval *eval, int linkObjId, double sStart, double sEnd,
                                      int lanePathObjId, double sOnPath, int *laneIdx, int *dir);
int Add_vecElm2LaneTmpList(tTrafficSDLaneTmp *t, double sLink, double rho, double q, int dir, int rhoAbs, int qAbs);
void tsd_LaneTmp_LogRho(tRoadInst *road, const tTrafficSDLaneTmp *t);
int CheckIfTempRouteWithLastPathOnJunc(tRoadInst *road, int routeObjId);
int AddRouteToInLinkList(tRoadInst *road, tTrafficSDLinkIn *li, const tTrafficSDLaneTmp *t, int objId, double w);
int tsd_GenRouteFromLaneTmp(tRoadInst *road, tTrafficSDLinkIn *out, tTrafficSDLaneTmp *t);
int tsd_Check4OpenLaneTmp(tTrafficSDHdl *h, tTrafficSDLaneTmp *tmps, int i, int dir, double sLink, int nLanes,
                          const tRoadLaneListExtEntry *lanes);
int tsd_UpdateLaneTmpListOnLinkPos(tTrafficSDHdl *h, tRoadEval *eval, tTrafficSDLinkIn *out, tTrafficSDLaneTmp *tmps,
                                   int linkObjId, double sLink, int dir, double *step);
int tsd_Generate_LaneTmpListByInput(tTrafficSDHdl *h, const tTrafficSDLinkIn *li, tTrafficSDLinkIn *out, double sStart,
                                    double sEnd, tTrafficSDLaneTmp *fwd, tTrafficSDLaneTmp *bwd);
int tsd_GenerateRoutesOnLanes(tTrafficSDHdl *h, const tTrafficSDSLink *sl, tTrafficSDLinkIn *li);
