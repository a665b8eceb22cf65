// Radar sensor: the settings of an instance as its parameter set gives them, the module's class
// tables, the readers of the settings and of the antenna gain and cross-section maps with their
// checks. Read at the test-run start; nothing here runs per cycle.
#pragma once

struct tInfo;
struct tSurrounding;
struct tSurroundingObj;
struct tLinMap;
struct tLinMap2D;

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
