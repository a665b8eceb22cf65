// Free-space sensors: each divides its field of view into a grid of segments and reports per
// segment the nearest traffic-object surface, its distance, direction and radial velocity. Kind
// "FSpace" is computed here, kind "FSpacePlus" by an outside GPU-sensor program whose result is
// read back. One instance per active assembly entry of either kind, the FSpace ones first.
// Simulation thread; the instances are built at the test-run start, the cycle allocates nothing.
#pragma once

#include "sensors/BdyFrame.h"
#include "sensors/FSpaceSegm.h"

#include <cstdint>

struct tGPUSensor;
struct tInfo;

// ---- records ----

// One segment's output.
struct tFSpaceSegm {
    int ObjId;       // object seen, -1 none
    double Pnt_0[3]; // nearest point, Fr0 [m]
    double ds_v[3];  // sensor to the point, sensor axes [m]
    double dv_v[3];  // velocity of the point relative to the sensor, sensor axes [m/s]
    double ds;       // distance [m]
    double dv;       // radial velocity, positive when receding [m/s]
    double alpha;    // azimuth [rad]
    double theta;    // elevation [rad]
    int MatId;       // material id (FSpacePlus)
    double CosIncid; // cosine of the incidence angle (FSpacePlus)
};

struct tFSpaceSensor {
    tBdySensor BdySensor;          // mounting; its name is the instance name
    double Range;                  // maximum range [m]
    double FoV[2];                 // horizontal, vertical aperture [rad]
    double Orientation[3];         // mounting angles about x, y, z [rad]
    double rx_ext, ry_ext, rz_ext; // external rotation [rad]
    double tx_ext, ty_ext, tz_ext; // external translation, mount-frame axes [m]
    double SensPos_0[3];           // sensor position of the last triggered cycle, Fr0 [m]
    double SensTr2Fr0[3][3];       // sensor axes to Fr0 of the last triggered cycle
    int Rate;                      // 1000 / cycle time [ms], rounded (FSpace)
    int nHorSegm, nVerSegm;        // segment columns (after correction) and rows
    int nSegm;                     // nHorSegm * nVerSegm
    tFSpaceSegm *Segm;             // nSegm outputs, row by row (index row * nHorSegm + column)
    double TimeStamp;              // [s]
    int Plus;                      // 1: an FSpacePlus instance
    int Quantities;                // the entry's quantities flag (FSpacePlus)
    int nSegmResHor, nSegmResVer;  // GPU resolution per segment (FSpacePlus)
    int Filter;                    // 1 "nearest", 0 "strongest" (FSpacePlus)
    double Range_min;              // minimum range [m] (FSpacePlus)
};

extern int FSpaceSensorCount;       // instances of the current run
extern int FSpaceSensorCountMax;    // capacity of FSpaceSensor
extern tFSpaceSensor *FSpaceSensor; // instance records, FSpaceSensorCountMax slots

enum {
    FSpaceSensor_nObsAreasMax = 3000,      // object faces collected in one cycle
    FSpaceSensor_MaxResultMsg = 1073741823 // largest GPU result block [bytes]
};

// What the module needs of the simulation core, which lies above the sensors (filled by the
// program).
struct tFSpaceSensorSimCore {
    // The GPU sensor serving cluster key ((file id << 32) + cluster number) for client type
    // type; missing: none (an FSpacePlus instance finds no GPU sensor).
    tGPUSensor *(*GPUSensor_Assign)(int64_t clusterKey, int type); // SimCore_GPUSensor_Assign
    // The animation wait at the start lasts at least s seconds more; missing: nothing.
    void (*AnmWait_ExtendTimeout)(double s); // SimCore_AnmWait_ExtendTimeout
};
extern tFSpaceSensorSimCore FSpaceSensor_SimCore;

// ---- life cycle ----

int FSpaceSensor_Init(void); // once at start-up: capacity 5, zeroed; 0, -1 without memory
// At every test-run start: the instances of the assembly with their settings, segment models,
// quantities and configuration messages; 0, -1 on a settings error, -3 for a GPU result block
// above 1 GB.
int FSpaceSensor_New(void);
int FSpaceSensor_Calc(double dt); // one step of every sensor; 0
// Quantities to the dummies, every instance's segments freed and its record zeroed; 0. Also
// the first step of every FSpaceSensor_New.
int FSpaceSensor_Delete(void);
int FSpaceSensor_Cleanup(void); // at shut-down: deletion, then the arrays freed; 0

// Takes the buffered free-space-plus result of a GPU-sensor client (blocks of instance index,
// time stamp and segment records) into the segment outputs and finishes the client's job: 0.
// A block naming no FSpacePlus instance, or running past the end of the data received, makes
// the buffer corrupted: "%s: Result msg corrupted." (EC_GPUSensor), the client disabled, the
// blocks before it kept, -1.
int FSpaceSensor_Plus_ResBuf_Extr(tGPUSensor *gs);

// ---- look-ups ----

int FSpaceSensor_FindIndexForName(const char *name); // index or -1
int FSpaceSensor_GetMountFrame(int i);               // mount-frame id, -1 out of range
tInfo *FSpaceSensor_GetAssemblyInfoFile(int i);      // NULL out of range
int FSpaceSensor_GetAssemblyInfoFileIndex(int i);    // i of Sensor.<i>, -1 out of range
tFSpaceSensor *FSpaceSensor_GetByIndex(int i);       // NULL out of range

// The segment model of instance i, NULL out of range.
const tFSpaceSegmSens *FSpaceSensor_GetSegmSens(int i);
