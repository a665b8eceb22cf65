// Radar sensor: the settings of an instance as its parameter set gives them, the module's class
// tables, the readers of the settings and maps with their checks (test-run start), and the
// building blocks of the model run: view, groups, signal model, detection, clutter and false
// targets, size and obstacle probability, and the object list.
#pragma once

#include "sensors/RadarSensor.h"

struct tInfo;
struct tSurrounding;
struct tSurroundingObj;
struct tLinMap;
struct tLinMap2D;
struct tRoadLaneList;
struct tRadarEntry;
struct tRoadEval;
struct tRoadInst;

// Radar cross-section classes: index of the maps, transparencies and names.
enum {
    RadarRCS_Pedestrian = 0,
    RadarRCS_Bicycle = 1,
    RadarRCS_Motorcycle = 2,
    RadarRCS_Car = 3,
    RadarRCS_Truck = 4,
    RadarRCS_GuardRailPost = 5,
    RadarRCS_User1 = 6,
    RadarRCS_User2 = 7,
    RadarRCS_User3 = 8,
    RadarRCS_nClasses = 9
};
extern const char *const RadarRCSNames[RadarRCS_nClasses]; // "Pedestrian" ... "User3"
extern const double RadarTransparency[RadarRCS_nClasses];  // share of energy an object lets pass

// erfcinv(2·10^-i) for ProbFalseAlarmIdx i = 1..10; entry 0 is 0.
enum { Radar_nPFAIdx = 11, Radar_MaxNumObjMax = 2000, Radar_ClutterObjMeanMax = 100 };
extern const float RadarErfcinvPFA[Radar_nPFAIdx];

constexpr double Radar_SpeedOfLight = 299792458.0; // [m/s]
constexpr double Radar_Boltzmann = 1.38064852e-23; // [J/K]

// The settings of one instance, units as stored.
struct tRadarSettings {
    int MaxNumObj;             // output slots
    double Frequency;          // [Hz]
    double Wavelength;         // speed of light / frequency [m]
    double Range_max;          // [m]
    double Range_min;          // [m]
    double FoV[2];             // horizontal, vertical [rad]
    double AccuracyAzimuth;    // [rad]
    double AccuracyDistance;   // [m]
    double AccuracySpeed;      // [m/s]
    double ResolutionAzimuth;  // [rad]
    double ResolutionDistance; // [m]
    double ResolutionSpeed;    // [m/s]
    double Separability;       // [-]
    double TransmitPower;      // [dBm]
    double SystemLosses;       // [dB]
    double NoiseBandWidth;     // [Hz]
    double NoiseFigure;        // [dB]
    double NoisePower;         // 10 log10(k T B) + NoiseFigure [dB]
    int ProbFalseAlarmIdx;     // 0 .. 10
    double ErfcinvPFA;         // the table's entry of ProbFalseAlarmIdx
    double ProbDetectMin;      // [-]
    int DetectRoadObjs;        // road objects are candidates
    const char *GainFName;     // antenna gain map file (the handle's text)
    int FalsePosActive;        // mirror false targets and clutter objects
    double ClutterObjMean;     // mean number of clutter objects; 0 without false targets
};

// Reads the settings keys prefix + key of inf in their order, at the air temperature tempK [K]
// (for the noise power); name is the instance's message name. 0, or -1 after the error of the
// first refused value (EC_Init, with its key and file).
int radarSensor_ReadSettings(tInfo *inf, const char *prefix, const char *name, double tempK,
                             tRadarSettings *s);

// Length and width classes 0..7 of output objects (upper bounds inclusive).
int radarSensor_LengthClass(double length);
int radarSensor_WidthClass(double width);

// ---- lanes and relevant target of a model run ----

// Lanes beside the sensor from the lane list at its ground point: only the list holding its
// lane counts, and of it the lanes of the kinds 0, 17 and 18; those from the reference line up
// to the sensor's lane lie on the side towards the reference line, the others beyond it.
void radarSensor_CountLanes(const tRoadLaneList *lanes, int *nLanesL, int *nLanesR);

// What the relevant-target choice reads of one entry of a run.
struct tRadarTgtItem {
    tRadarObj *Obj; // GroupId: the leader's surrounding index, -1 none; LeftInGroup written
    int SurIdx;     // the entry's slot in the set
    int Visible;    // in view in this run
    double AzMeas;  // measured azimuth [rad]
};
// The relevant target of the n entries item(k) gives: of the visible ones with ProbObst above
// 0 the nearest in the sensor's x-y plane (the first on ties), or the leader of its group; its
// object id, -1 none. Sets LeftInGroup of every entry: -1, for a group leader its own id or
// that of the member of the largest measured azimuth when that lies beyond the leader's.
template <class Item>
int radarSensor_TargetAndGroups(int n, Item item)
{
    int best = -1;
    double bestD2 = 0;
    for (int k = 0; k < n; k++) {
        const tRadarTgtItem it = item(k);
        if (!it.Visible || !(it.Obj->ProbObst > 0)) continue;
        const double d2 = it.Obj->DistX * it.Obj->DistX + it.Obj->DistY * it.Obj->DistY;
        if (best < 0 || d2 < bestD2) best = k, bestD2 = d2;
    }
    int target = -1, targetGroup = -1;
    if (best >= 0) {
        const tRadarTgtItem t = item(best);
        target = t.Obj->ObjId;
        if (t.Obj->GroupId >= 0 && t.Obj->GroupId != t.SurIdx) targetGroup = t.Obj->GroupId;
    }
    for (int k = 0; k < n; k++) {
        const tRadarTgtItem it = item(k);
        it.Obj->LeftInGroup = -1;
        if (!it.Visible || it.Obj->GroupId < 0 || it.Obj->GroupId != it.SurIdx) continue;
        if (it.SurIdx == targetGroup) target = it.Obj->ObjId;
        it.Obj->LeftInGroup = it.Obj->ObjId;
        double az = it.AzMeas;
        for (int j = 0; j < n; j++) {
            const tRadarTgtItem m = item(j);
            if (j == k || !m.Visible || m.Obj->GroupId != it.SurIdx) continue;
            if (m.AzMeas > az) az = m.AzMeas, it.Obj->LeftInGroup = m.Obj->ObjId;
        }
    }
    return target;
}
// The list slot of the relevant target (object id target) after the slots of a run's n
// distance-sorted entries are given: its slot while it is reported, else -1. *overflow is set
// when the target would be reported but lies beyond the first maxNumObj that are; entries not
// reported (not existing yet, or members of another leader's group) take no place.
int radarSensor_TargetSlot(tRadarEntry *const *list, int n, int target, int maxNumObj,
                           int *overflow);

// ---- maps ----

// Antenna gain over (azimuth, elevation) [rad] in dB, with the antenna's data.
struct tRadarGainMap {
    double ScanRange[2]; // [rad]
    double BeamWidth[2]; // azimuth, elevation [rad]
    double AntennaEff;   // [-]
    tLinMap2D *Map;      // owned
};
// Reads an antenna gain map from the handle of its file and checks that it covers the field of
// view fov [rad]; 0, or -1 after its errors and "RadarSensor: couldn't read antenna gain map
// file!" (EC_Init). The map is NULL on failure.
int radarSensor_ReadGainMap(tInfo *inf, const double fov[2], tRadarGainMap *out);
void radarSensor_FreeGainMap(tRadarGainMap *map);

// Radar cross section of one class over the incident azimuth [rad].
enum { RadarRCS_Linear = 0, RadarRCS_10log10 = 1, RadarRCS_20log10 = 2 };
struct tRadarRCSMap {
    tLinMap *Map; // owned; NULL: the class has no map
    int Scale;    // RadarRCS_*: how the values are given
};
// Reads a cross-section map from the handle of its file; 0, or -1 after its error (EC_Init).
int radarSensor_ReadRCSMap(tInfo *inf, tRadarRCSMap *out);
void radarSensor_FreeRCSMap(tRadarRCSMap *map);

// ---- candidates of a surrounding set ----

// The cross-section class of a surrounding item into *cls: 1 the item is a candidate, 0 it is
// none (a traffic object of unknown class, any other item of type code -1), -1 a traffic
// object's class outside 0..8.
int radarSensor_ItemRCSClass(const tSurroundingObj *item, int *cls);
// The check of a set at the last cycle before the simulation: every traffic and road-object item
// in range (road objects only with detectRoadObjs, never signs, lights or their mounts) must have
// a valid class with a map. 0, or -1 after "Object has an invalid RCS-Class assigned." or
// "RCS-Map \"<class>\" missing!" for the first class in class order without one (EC_Init).
int radarSensor_CheckRCSClasses(const tSurrounding *set, int detectRoadObjs,
                                const tRadarRCSMap maps[RadarRCS_nClasses]);

// ---- random values of an instance (its own reentrant generator) ----

// rand_r(state) / 2147483647, in [0, 1].
double radarSensor_Uniform(unsigned *state);
// m plus a normal deviate of standard deviation a/3 (Marsaglia's polar method); a deviate
// beyond ±a is replaced by 0, so a bound of 0 gives m.
double radarSensor_Normal(unsigned *state, double m, double a);
// The fluctuation of a target's cross section: 10 log10(-ln(1 - u)) [dB], mean -2.51 dB.
double radarSensor_Fluctuation(unsigned *state);

// ---- signal model and detection ----

// The radar equation: received power [dBW] of transmit power pt [dBm] at wavelength lambda [m],
// antenna gain g [dB] both ways, cross section rcs [dBm^2], system losses ls [dB], distance
// dist [m] and atmospheric loss [dB, not positive].
double radarSensor_RadarEquation(double pt, double lambda, double g, double rcs, double ls,
                                 double dist, double loss);
// The cross-section loss of an object hidden horizontally and vertically by shares h, v:
// 20 log10(1 - h·v), at most 180 dB where nothing passes.
double radarSensor_OcclusionLoss(double h, double v);
// Detection probability 0.5 erfc(E - sqrt(SNR_lin / 2)) of threshold E at snr [dB].
double radarSensor_ProbDetect(double e, double snr);
// The existence counter after one model run: up towards 7 while detected (probDetect above
// probDetectMin), down towards 0 otherwise, and 0 at once for a new object not detected.
int radarSensor_ExistStep(int probExist, double probDetect, double probDetectMin, int measStat);
// Two-way atmospheric attenuation [dB/km] of gases, rain (rate [mm/h]) and fog (visibility
// [m]) at frequency fGHz.
double radarSensor_Attenuation(double fGHz, double rainRate, double fogVis);

// Moving average over the newest Count of at most 20 values, bound to one object id.
enum { RadarFilter_History = 20, RadarFilter_n = 8 };
struct tRadarMovAvg {
    double Hist[RadarFilter_History]; // newest first
    int Count;                        // values averaged
    int Window;                       // longest window
    int ObjId;                        // object the history belongs to, -1 none
    double Target;                    // gradient noise: the random value it walks to
    double PrevTarget;                // the one it walks from
};
// Adds x for object objId (a history of another object restarts) and returns the mean.
double radarSensor_MovAvg(tRadarMovAvg *f, int objId, double x);
// The same over powers: x in dB is averaged as 10^(x/10) and the mean returned in dB, so that
// the mean of a fluctuating echo is its mean power, not the mean of its logarithm (which lies
// 2.5 dB below for an exponentially distributed power).
double radarSensor_MovAvgPower(tRadarMovAvg *f, int objId, double x);
// x plus a noise that walks in Window steps from one random value (bounded normal, bound a)
// to the next; it starts at 0 for another object or after a reset (ObjId -1).
double radarSensor_GradientNoise(tRadarMovAvg *f, unsigned *state, int objId, double a, double x);

// Measurement states of a candidate.
enum { RadarMeas_Created = 0, RadarMeas_New = 1, RadarMeas_Measured = 3 };

// ---- object list ----

// One entry of a model run's list: a candidate of the surrounding set.
struct tRadarEntry {
    tRadarObj Obj; // the measured object; Obj.MeasStat, ProbExist and Dist drive the list
    int Active;    // reported
    int Slot;      // output slot, -1 none
    int Member;    // in another leader's group: not reported
};
// The lowest free slot of idMap (n entries, negative = free), marked used; -1 when full.
int radarSensor_GetFreeId(int *idMap, int n);
// Frees the entry's slot and clears its activity and DynProp.
void radarSensor_Release(tRadarEntry *e, int *idMap);
// The list of a model run: activates entries with ProbExist >= 1 that lead or stand alone
// (others released), sorts the
// n entry pointers by distance, keeps the nearest maxNumObj active, gives each new one the
// lowest free slot. Returns the number of active entries kept.
int radarSensor_ListSlots(tRadarEntry **list, int n, int *idMap, int maxNumObj);
// Copies the active entries with a slot into their slots of objList (others ObjId -1).
void radarSensor_Publish(tRadarEntry *const *list, int n, tRadarObj *objList, int maxNumObj);

// ---- field of view ----

// The four boundary planes of the view through the sensor, of the current pose: a point P is
// inside a plane when N·P - Off >= 0.
enum { RadarFoV_Left = 0, RadarFoV_Right = 1, RadarFoV_Lower = 2, RadarFoV_Upper = 3 };
struct tRadarFoV {
    double N[4][3];  // unit normals into the view, Fr0
    double Off[4];   // N·sensor position [m]
    double Pos[3];   // sensor position, Fr0 [m]
    double Ax[3];    // sensor x axis, Fr0
    double RangeMin; // [m]
    double RangeMax; // [m]
};
// The planes of a sensor at pos with axes rot (columns x, y, z in Fr0), opening angles fov
// (horizontal, vertical [rad]) and range limits [m].
void radarSensor_FoVPlanes(const double pos[3], const double rot[3][3], const double fov[2],
                           double rangeMin, double rangeMax, tRadarFoV *out);

// What the radar sees of a box: the part within the view.
struct tRadarView {
    int Visible;           // 1 in view, 0 not
    double VisLength;      // extent of the visible part along the box's x axis [m]
    double VisWidth;       // extent along its y axis [m]
    double Ref_0[3];       // reference point: centre of the visible part, Fr0 [m]
    double Corner_0[8][3]; // corners of the visible part, Fr0 [m]; 0..3 the footprint
};
// The field-of-view test of a box with its centre, axes (ax[k]: axis k in Fr0) and size
// L, W, H [m]: the whole box, the part clipped at the side planes and the range spheres, or
// nothing. out->Visible is returned.
int radarSensor_FieldOfView(const tRadarFoV *fov, const double centre[3], const double ax[3][3],
                            double L, double W, double H, tRadarView *out);

// The direction of the sensor at sensorPos seen from point p in a frame with axes ax (x, y in
// Fr0) [rad].
double radarSensor_IncidentAzimuth(const double sensorPos[3], const double p[3],
                                   const double ax[3][3]);

// ---- cross section of an extended object ----

// A map's value at x in dB (its scale converted).
double radarSensor_RCSdB(const tRadarRCSMap *m, double x);
// The cross section [dBm²] of an object whose footprint shows the sensor the incident azimuths
// incMin .. incMax [rad]: the map sampled in steps of accAz, the samples weighted in cells of
// the azimuth resolution resAz, the median of the cells. buf holds the cells (nBuf of them;
// cells beyond it are not formed).
double radarSensor_ExtendedRCS(const tRadarRCSMap *m, double incMin, double incMax, double resAz,
                               double accAz, double *buf, int nBuf);
// Cells the extended cross section needs at most: a span of pi.
int radarSensor_ExtendedRCSCells(double resAz, double accAz);

// ---- grouping ----

// One candidate of a run as the grouping sees it.
struct tRadarGroupIn {
    int Visible;  // only visible candidates are grouped
    int Key;      // surrounding index: the group id of a group it leads
    double AzMin; // smallest azimuth of its corners [rad]
    double AzMax; // largest [rad]
    double Dist;  // measured distance [m]
    double Vrel;  // measured radial speed [m/s]
};
// Groups the n candidates the radar cannot separate, in list order: groupId[i] the leader's key
// or -1, next[i] the next member of i's chain or -1.
void radarSensor_Group(const tRadarGroupIn *in, int n, double resAz, double resDist,
                       double resSpeed, double separability, int *groupId, int *next);
// The leader's cross section [dBm²] of a group: the mean of the linear values of the leader
// (rcs0) and its n members.
double radarSensor_GroupRCS(double rcs0, const double *members, int n);

// ---- clutter and false targets ----

// The ground clutter power [dBW] over distance [m] of a sensor mounted h [m] above the ground:
// the echo of the ground patch of one resolution cell, its reflectivity falling with the
// grazing angle. Owned by the caller (LMDelete); NULL when memory ran out.
tLinMap *radarSensor_ClutterMapNew(const tRadarSettings *s, const tRadarGainMap *gain, double h);
// Interference of noise [dBW] and clutter [dBW]: their powers added.
double radarSensor_Interference(double noise, double clutter);
// The clutter objects of a run need the class-0 map: 0, or -1 after "RCS-Map \"Pedestrian\"
// missing!" (EC_Init) when false targets with a clutter mean above 0 would read a missing map.
int radarSensor_CheckClutterClass(const tRadarSettings *s, const tRadarRCSMap maps[]);
// Knuth's Poisson count of mean lambda.
int radarSensor_Poisson(unsigned *state, double lambda);

// What the clutter objects of a run are made from.
struct tRadarClutterIn {
    const tRadarSettings *Set; // the instance's settings
    const tRadarRCSMap *Map;   // the class-0 cross section
    const tLinMap2D *Gain;     // antenna gain [dB] over azimuth, elevation; NULL 0 dB
    double TransmitPower;      // [dBm]
    double Atten;              // two-way atmospheric attenuation [dB/km]
};
// Releases the nMax clutter entries (their slots in idMap) and makes a Poisson number of new
// ones at random places within the view; returns their number (at most nMax).
int radarSensor_ClutterObjects(const tRadarClutterIn *in, unsigned *state, tRadarEntry *e, int nMax,
                               int *idMap);
// Clutter entries an instance keeps: twice the clutter mean plus one.
int radarSensor_ClutterCount(const tRadarSettings *s);

// ---- mirror false targets ----

// The nearest road limits from a point along a direction, as the road gives them.
enum { RadarLim_Left = 0, RadarLim_Right = 1 };
struct tRadarLimits {
    double d[2];    // distance to the limit left and right of the direction, 0 none [m]
    double n[2][2]; // unit horizontal normals from the point towards each, Fr0
};
// 0, or negative when the road has no answer there.
typedef int (*tRadarLimitFunc)(void *ctx, const double p[3], const double dir[2],
                               tRadarLimits *out);

// The sensor's predicted corridor: does point p (sensor frame [m]) lie within l1 to its left and
// l2 to its right? With a lateral acceleration acc0[1] of at least 0.01 m/s² the corridor is
// the circle of the sensor's speed and acceleration (Fr0, rot the sensor axes), else straight.
bool radarSensor_PointInPath(const double p[3], double l1, double l2, const double vel0[3],
                             const double acc0[3], const double rot[3][3]);
// The point where the line of sight from the sensor's ground point s to the object o meets the
// mirror of a limit dS from the sensor and dO from the object: s + r (o - s), r = q / (q + 1),
// q = dS / dO.
void radarSensor_MirrorPoint(const double s[3], const double o[3], double dS, double dO,
                             double m[3]);
// The reflection probability of an object at distance d [m] whose horizontal and vertical shares
// h, v are hidden: (1 - |h v|) (0.7 - 0.6 atan((d - 80) / 10) / pi).
double radarSensor_ReflectionProb(double d, double h, double v);

// One candidate of a run as the mirror targets see it.
struct tRadarMirrorCand {
    tRadarEntry *E;  // its entry (measured object, activity, slot)
    int Slot;        // its candidate slot: the pair of mirror slots 2 Slot, 2 Slot + 1
    int RCSClass;    // RadarRCS_*
    int Road;        // a road object: never mirrored
    int Visible;     // in view this run
    double Ref_0[3]; // reference point, Fr0 [m]
    double Ref_S[3]; // reference point, sensor frame [m]
    double Ax_0[3];  // the object's x axis, Fr0
    double Gain;     // antenna gain towards it [dB]
    double Loss;     // two-way atmospheric loss [dB, not positive]
};
// What the mirror targets of a run read.
struct tRadarMirrorIn {
    const tRadarSettings *Set; // the instance's settings
    tRadarLimitFunc Limits;    // the road's limits
    void *Ctx;                 // passed to Limits
    double Ground_0[3];        // the sensor's ground point, Fr0 [m]
    double Pos_0[3];           // the sensor's position, Fr0 [m]
    double Rot_0[3][3];        // sensor axes in Fr0 (columns x, y, z)
    double Vel_0[3];           // the sensor's velocity, Fr0 [m/s]
    double Acc_0[3];           // its acceleration, Fr0 [m/s²]
    double TransmitPower;      // [dBm]
};
// The mirror images of the cars and trucks of the n candidates (in rising candidate slots) at
// the road's limits, in the slots ghost[2 k + side] of their candidate slot k (2 nSlots of
// them); a slot without an image this run is released (its output slot in idMap freed). The images
// made are appended to out; returns their number.
// The limits of the road behind handle ctx (a tRoadEval, NULL: no road) as a tRadarLimitFunc.
int radarSensor_RoadLimits(void *ctx, const double p[3], const double dir[2], tRadarLimits *out);

int radarSensor_MirrorTargets(const tRadarMirrorIn *in, unsigned *state,
                              const tRadarMirrorCand *cand, int n, tRadarEntry *ghost, int nSlots,
                              int *idMap, tRadarEntry **out);

// ---- length, width and obstacle probability of a listed object ----

// 0.5 + z/3 of a standard normal deviate z, 0.5 when |z/3| > 1.
double radarSensor_Normal01(unsigned *state);

// What the size estimate of one visible candidate reads.
struct tRadarSizeIn {
    double Ext[4];       // footprint extents in the sensor frame: x min, max, y min, max [m]
    int Merged;          // Ext covers a group: length and width are its extents
    double VisLength;    // visible length of the object alone [m]
    double VisWidth;     // visible width [m]
    double VrelX, VrelY; // measured relative velocity, sensor frame [m/s]
    double IncAzimuth;   // direction of the sensor seen from the object [rad]
    double Dist;         // true distance [m]
    double HOccl, VOccl; // hidden shares 0..1
    int MeasStat;        // RadarMeas_*
    double PrevLength;   // published length of the last run [m]
    double PrevWidth;    // published width [m]
    int PrevLengthClass; // its class
};
// Length and width [m] the radar makes of an object from the reflections of its resolution
// cells, averaged in fLen and fWid (bound to objId). Returns the number of reflections.
int radarSensor_SizeEstimate(const tRadarSettings *s, const tRadarSizeIn *in, unsigned *state,
                             tRadarMovAvg *fLen, tRadarMovAvg *fWid, int objId, double *length,
                             double *width);

// The footprint corners 0..3 (sensor frame x, y, z [m]) of an object rebuilt to its estimated
// length and width [m]: the corner nearest the sensor (by the incident azimuth inc [rad]) kept,
// moved part of the way to its neighbour where the estimate is narrower than the visible part
// (visL, visW), the rectangle laid out from it along the heading psi [rad] (the course relCourse
// when within 1 rad of it). ref gets the rebuilt footprint's centre.
void radarSensor_AdaptFootprint(double cx[4], double cy[4], double cz[4], double psi,
                                double relCourse, double inc, double length, double width,
                                double visL, double visW, double ref[3]);
// The probability that an object with footprint corners (x, y; sensor frame) stands in the
// corridor of the vehicle's edges left and right (y in the sensor frame [m]) along the path of
// the sensor's velocity and acceleration (Fr0; rot the sensor axes): 1 within, falling to 0 a
// metre outside.
double radarSensor_ProbObst(const double cx[4], const double cy[4], double left, double right,
                            const double vel0[3], const double acc0[3], const double rot[3][3]);

// ---- working memory of an instance's model run ----

// Sized once at the start for nCand candidates; the model run takes nothing else.
struct tRadarWork {
    double *RCSCells;         // cells of an extended object's cross section
    int nRCSCells;            // their number
    tRadarGroupIn *GroupIn;   // the run's candidates as the grouping sees them
    int *GroupId;             // their group ids
    int *GroupNext;           // their next group members
    double *GroupRCS;         // a leader's members' cross sections [dBm²]
    int nCand;                // candidates the arrays hold
    tLinMap *Clutter;         // ground clutter power [dBW] over distance [m]
    tRadarEntry *ClutterObj;  // clutter objects of the run (false targets on)
    int nClutterMax;          // their entries
    int nClutter;             // made in the last run
    tRadarMirrorCand *Mirror; // the run's candidates as the mirror targets see them
    tRadarEntry *Ghost;       // two mirror slots per candidate slot (false targets on)
    int nGhostSlots;          // candidate slots they serve; 0 without false targets
    tRoadEval *LimEval;       // the road's limits for the mirror targets, NULL none
};
// For a sensor h [m] above the ground with its antenna gain map: 0, or -1 when memory ran out
// (the caller reports it).
int radarSensor_WorkNew(tRadarWork *w, const tRadarSettings *s, const tRadarGainMap *gain, double h,
                        int nCand);
// The road evaluation of the mirror targets on road (false targets on, a road given): 0, or -1
// when it cannot be made (the caller reports it).
int radarSensor_WorkRoad(tRadarWork *w, const tRadarSettings *s, tRoadInst *road, const char *name);
// Entries a run may list besides its candidates.
int radarSensor_WorkExtra(const tRadarWork *w);
void radarSensor_WorkFree(tRadarWork *w);
