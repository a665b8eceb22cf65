// Traffic-sign sensors: the road's signs in range and field of view that face the sensor,
// nearest first, with their main and supplementary plates, and optionally per selected sign
// type. One instance per active "TSign" assembly entry. Simulation thread; the instances and
// the road's sign evaluators are made at the test-run start, the cycle allocates nothing.
#pragma once

#include "sensors/BdyFrame.h"

struct tInfo;

enum {
    TSignSensor_nSignMax = 40,  // signs reported per cycle
    TSignSensor_nSelMax = 10,   // sign types of a selection
    TSignSensor_nSignPerSel = 4 // signs reported per selected type
};

// One sign plate.
struct tTSignSensorPart {
    char Name[32];   // sign name, at most 31 characters
    char Param[256]; // the plate's parameter text, at most 255 characters
    int TypeId;      // the road's sign type id, -1 when empty
    float val0;      // the road's first plate value (its width) [m]
    float val1;      // the road's second plate value (its height) [m]
};

// One detected sign.
struct tTSignSensorSign {
    unsigned char FrontVisible; // 1 when the sign's face points towards the sensor
    int ObjId;                  // the sign's road object id, -1 for an empty slot
    double Pos_0[3];            // sign position, Fr0 [m]
    double Dir_0[3];            // direction the sign faces, Fr0
    double ds[3];               // position relative to the sensor, sensor axes (or frame axes
                                // from RefPoint with PosInFrB) [m]
    double Distance;            // [m]
    double Height;              // height relative to its carrier [m]
    double Value;               // the sign's value as the road gives it
    tTSignSensorPart Main;      // main plate
    unsigned char TwoSided;     // 1 when the sign can be seen from both sides
    tTSignSensorPart Suppl1;    // supplementary plates
    tTSignSensorPart Suppl2;
};

struct tTSignSensor {
    tBdySensor Mounting;           // its name is the instance name
    double Range;                  // [m]
    double FoV[2];                 // horizontal, vertical full opening angle [rad]
    double rot[3];                 // mounting rotation about x, y, z [rad]
    double rx_ext, ry_ext, rz_ext; // external rotation [rad]
    double tx_ext, ty_ext, tz_ext; // external translation, mount-frame axes [m]
    double SensPos_0[3];           // sensor position of the last triggered cycle, Fr0 [m]
    double SensRot_0[3][3];        // sensor axes (columns) in Fr0, row-major
    double TimeStamp;              // simulation time of the last triggered cycle [s]
    int UpdateRate;                // [Hz]
    int nSign;                     // signs reported
    tTSignSensorSign Signs[TSignSensor_nSignMax]; // the first nSign in use, nearest first
};

extern tTSignSensor *TSignSensor; // instance records, TSignCountMax slots
extern int TSignSensorCount;      // instances of the current run
extern int TSignCountMax;         // capacity of TSignSensor
// Signs on the road at the test-run start, at most 40: the sign quantities declared per
// instance without a type selection.
extern int nSignMax;

// ---- life cycle ----

int TSignSensor_Init(void); // once at start-up: capacity 5, zeroed; 0, -1 without memory
// At every test-run start: the instances of the assembly with their settings, segment models,
// sign evaluators, quantities and configuration message 28; 0, -1 on a failure (logged).
int TSignSensor_New(void);
// In the state Simulate, every triggered instance lists its signs; the step is not used. 0.
int TSignSensor_Calc(double dt);
// Quantities to the dummies, every instance's segments and evaluator freed, records zeroed; 0.
int TSignSensor_Delete(void);
int TSignSensor_Cleanup(void); // at shut-down: deletion, then the arrays freed; 0
// Declares the quantities of every instance on its records, or with toDummy on the dummies.
void TSignSensor_DeclQuants(int toDummy);
// Empties instance i's sign list and, with a type selection, every type's list; 0, -1 out of
// range.
int TSignSensor_ResetSigns(int i);

// ---- look-ups ----

int TSignSensor_FindIndexForName(const char *name); // index or -1
int TSignSensor_GetMountFrame(int i);               // mount-frame id, -1 out of range
tInfo *TSignSensor_GetAssemblyInfoFile(int i);      // NULL out of range
int TSignSensor_GetAssemblyInfoFileIndex(int i);    // i of Sensor.<i>, -1 out of range
tTSignSensor *TSignSensor_GetByIndex(int i);        // NULL out of range
// Instance i's signs of selected type k (0 .. TSignSensor_nSelMax - 1): the type's name and id
// and its list (nearest first); NULL out of range or beyond the selection.
const tTSignSensorSign *TSignSensor_GetSelection(int i, int k, const char **name, int *typeId,
                                                 int *nSign);
