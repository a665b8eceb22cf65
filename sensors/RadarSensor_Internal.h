// Radar sensor: the settings of an instance as its parameter set gives them, the module's class
// tables, the readers of the settings and maps with their checks (test-run start), and the
// building blocks of the model run: random values, signal model, detection and the object list.
#pragma once

#include "sensors/RadarSensor.h"

struct tInfo;
struct tSurrounding;
struct tSurroundingObj;
struct tLinMap;
struct tLinMap2D;
struct tRoadLaneList;
struct tRadarEntry;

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
// when the target would be reported but lies beyond the first maxNumObj that are.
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
};
// Adds x for object objId (a history of another object restarts) and returns the mean.
double radarSensor_MovAvg(tRadarMovAvg *f, int objId, double x);

// Measurement states of a candidate.
enum { RadarMeas_Created = 0, RadarMeas_New = 1, RadarMeas_Measured = 3 };

// ---- object list ----

// One entry of a model run's list: a candidate of the surrounding set.
struct tRadarEntry {
    tRadarObj Obj; // the measured object; Obj.MeasStat, ProbExist and Dist drive the list
    int Active;    // reported
    int Slot;      // output slot, -1 none
};
// The lowest free slot of idMap (n entries, negative = free), marked used; -1 when full.
int radarSensor_GetFreeId(int *idMap, int n);
// Frees the entry's slot and clears its activity and DynProp.
void radarSensor_Release(tRadarEntry *e, int *idMap);
// The list of a model run: activates entries with ProbExist >= 1 (others released), sorts the
// n entry pointers by distance, keeps the nearest maxNumObj active, gives each new one the
// lowest free slot. Returns the number of active entries kept.
int radarSensor_ListSlots(tRadarEntry **list, int n, int *idMap, int maxNumObj);
// Copies the active entries with a slot into their slots of objList (others ObjId -1).
void radarSensor_Publish(tRadarEntry *const *list, int n, tRadarObj *objList, int maxNumObj);
