// Camera sensors: one instance per active "Camera" assembly entry. Each renders the boxes of the
// objects round its vehicle into an off-screen image, decides from the pixels each box wins which
// traffic objects, signs and lights it sees, and publishes the nearest nObj of them.
#pragma once

struct tInfo;

// One detected object (an unused entry reads -1 in its integers, all-ones bytes in its doubles
// but the MBR, which reads 0).
struct tCameraSensorObj {
    int ObjID;         // global object id
    int Type;          // tCameraObjType
    int nVisPixels;    // image pixels that show it
    double Confidence; // visible share of its projected box, weakened by the weather, 0..1
    struct {
        double BL_X, BL_Y, BL_Z; // first corner, sensor frame [m]
        double TR_X, TR_Y, TR_Z; // opposite corner, sensor frame [m]
    } MBR;                       // minimum bounding rectangle on the plane of its distance
    int Facing;                  // sign or light faces the camera: 1, else 0
    int LightState;              // traffic light: its phase when facing, else 0
    struct {
        double Val0, Val1; // the two values of the main sign
    } SignMain;
    double SignSupp0[2]; // the two values of the first supplementary sign
    double SignSupp1[2]; // the two values of the second supplementary sign
};

// Classes of Type, in the order of the configuration message's class names.
enum tCameraObjType {
    CameraObj_Car = 0,
    CameraObj_Truck = 1,
    CameraObj_Bicycle = 2,
    CameraObj_Pedestrian = 3,
    CameraObj_TSign = 4,
    CameraObj_TLight = 5,
    CameraObj_Unknown = 6,
    CameraObj_nTypes = 7
};

// Public record of an instance.
struct tCameraSensor {
    int nObj;              // valid entries of Obj this output
    tCameraSensorObj *Obj; // the instance's nObj-parameter entries
    double TimeStamp;      // trigger time of the result [s]
};

extern tCameraSensor *CameraSensor; // instances
extern int CameraSensorCount;       // live instances
extern int CameraSensorCountMax;    // allocated slots

// ---- life cycle ----

int CameraSensor_Init(void);      // once at start-up; 0, -1 without memory
int CameraSensor_New(void);       // at every test-run start; 0, -1 on failure
int CameraSensor_Calc(double dt); // one step of every instance; 0, -1 on failure
int CameraSensor_Delete(void);    // at test-run end; 0
int CameraSensor_Cleanup(void);   // at shut-down (the off-screen library unloaded); 0

// ---- look-ups (-1 or NULL for an index out of range) ----

int CameraSensor_FindIndexForName(const char *name);
int CameraSensor_GetMountFrame(int i);
tInfo *CameraSensor_GetAssemblyInfoFile(int i);
int CameraSensor_GetAssemblyInfoFileIndex(int i);
tCameraSensor *CameraSensor_GetByIndex(int i);
int CameraSensor_GetMaxObjectsForIndex(int i);
