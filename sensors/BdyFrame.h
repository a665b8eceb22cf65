// Body frames and body sensors: the moving bodies on which measured points sit (vehicle body,
// wheel carriers, cab, trailers, traffic objects, the world), registered by name and mount-frame
// id, the frame tables of generated vehicle-model code, and the points fixed on them, whose
// motion is computed each cycle from their frame. Simulation thread only.
#pragma once

#include <cstdint>

struct tInfo;

// One registered frame. The owner writes t_0 .. Model (and v_F, omega_F except for the ego
// vehicle's mount frame 901); the registry derives the rest once per cycle on first demand.
struct tBdyFrame {
    double t_0[3];       // origin position, Fr0 [m]
    double v_0[3];       // origin velocity, Fr0 [m/s]
    double a_0[3];       // origin acceleration, Fr0 [m/s^2]
    double omega_0[3];   // angular velocity, Fr0 [rad/s]
    double alpha_0[3];   // angular acceleration, Fr0 [rad/s^2]
    double Tr2Fr0[3][3]; // frame axes to Fr0 axes, row-major
    double Model[18];    // owner data, not read by the registry
    double v_F[3];       // origin velocity in frame axes
    double a_F[3];       // origin acceleration in frame axes
    double omega_F[3];   // angular velocity in frame axes
    double alpha_F[3];   // angular acceleration in frame axes
    double g_F[3];       // gravity (0, 0, -9.806) of Fr0 in frame axes
    double K_0[3][3];    // acceleration-distribution matrix, Fr0 axes
    double K_F[3][3];    // the same in frame axes
    char *name;          // owned copy
    unsigned char owned; // 1 when the registry allocated the record
    unsigned char used;  // 1 once a body sensor was mounted on the frame
    int id;              // mount-frame id
    int lastUpdateCycle; // cycle of the last derivation; -1 after registration
};

// Signal selection bits of a body sensor.
enum {
    BdySensor_Sig_Fr0 = 0x1,        // signals in Fr0
    BdySensor_Sig_Own = 0x2,        // signals in the sensor's own axes
    BdySensor_Sig_NoGravity = 0x100 // own-axes acceleration without the gravity term
};

// A named point with its own axes, fixed on a registered frame. A plain value: may be copied.
struct tBdySensor {
    char name[32];      // at most 31 characters
    uint32_t SigSel;    // BdySensor_Sig_*
    double rot[3];      // sensor axes relative to frame axes, angles about x, y, z [rad]
    double MountPos[3]; // offset from the frame origin, frame axes [m]
    double Pos_0[3];
    double Vel_B[3];
    double Vel_0[3];
    double Acc_B[3];
    double Acc_0[3];
    double Omega_B[3];
    double Omega_0[3];
    double Alpha_B[3];
    double Alpha_0[3];
    double offset[3];   // offset used by the computation (= MountPos after initialisation)
    double offset_0[3]; // offset in Fr0 axes
    tBdyFrame *frame;   // mount frame, owned by the registry
};

// ---- registry ----

extern tBdyFrame **BdyFrame; // registered frames in registration order
extern int BdyFrameCount;

int BdyFrame_Init(void); // once at start-up: empty registry and model-frame list; 0
// Registers a frame under name (id from the name) / with an id (name from the id) / by owner
// kind, number and mount-frame index. rec NULL: the registry allocates the record. The record
// is cleared. NULL on a duplicate name (logged), an invalid id or when memory runs out.
tBdyFrame *BdyFrame_Register(const char *name, tBdyFrame *rec);
tBdyFrame *BdyFrame_GenRegisterId(int id, tBdyFrame *rec);
tBdyFrame *BdyFrame_GenRegister(int objType, int objNo, int mountFrameIndex, tBdyFrame *rec);
// Takes the frame rec out of the registry, its name freed (a record the registry allocated
// freed too); an owner's record stays the owner's. Nothing when rec is not registered.
void BdyFrame_Unregister(tBdyFrame *rec);
// The frame of that name; else, with useDefault, "Vehicle_Fr1A" (warned when log); else NULL
// (error when log).
tBdyFrame *BdyFrame_Lookup(const char *name, int useDefault, int log);
// Derives the frame-axes kinematics of every used frame once per cycle; 0. A frame of a traffic
// object (owner kind 3) first takes the object's motion over, when the object exists.
int BdyFrame_Calc(void);
// The acceleration-distribution matrix: a point at offset r accelerates by a + K r.
void AccDistributor_Calc(double out[3][3], const double omega[3], const double alpha[3]);
// At test-run start: deletes the frames when the vehicle is built anew for this start; 0.
int BdyFrame_Delete(void);
// At shut-down: every frame deleted, the registry and the model-frame list freed; 0.
int BdyFrame_CleanUp(void);

// ---- model frames ----

// One entry of a model-frame table of generated vehicle-model code: a name and the frame record
// the model writes. A table ends with an entry whose name is NULL. A table may begin with a
// header of three entries instead: names MdlBdyFrame_Magic1 and MdlBdyFrame_Magic2 (as pointer
// values), then the address of a NULL-ended list of further tables; the header's own entries
// start at its fourth entry, and the list's first slot is the header table's own: it is
// overwritten with the address of that fourth entry, the further tables follow from the second.
struct tMdlBdyFrame {
    const char *name; // entry name; NULL ends the table
    tBdyFrame Frame;  // the model's frame record, registered under name
};
constexpr uintptr_t MdlBdyFrame_Magic1 = 0x1234567;
constexpr uintptr_t MdlBdyFrame_Magic2 = 0x89abcdef;

extern tMdlBdyFrame **MdlBdyFrames; // collected entries in collection order
extern int nMdlBdyFrames;

// Collects the entries of table (NULL: nothing); an entry collected before is not taken twice.
// When memory runs out the list is freed and emptied.
void MdlBdyFrame_Add(tMdlBdyFrame *table);
// The frame record of the entry named name in table (header form followed as above), or NULL.
tBdyFrame *MdlBdyFrame_Lookup(tMdlBdyFrame *table, const char *name);
// Registers every collected entry under its name with its record: 0, 1 when any failed.
int MdlBdyFrame_RegisterAll(void);

// The frames sensors may be mounted on outside the vehicle and its trailers: the static frame
// "Static0_Fr0" (identity orientation, at rest) and the frame "Traffic<i>_Fr1" of each traffic
// object of the test run, each registered unless a frame of its name is there already. 0, or
// -1 when the static frame could not be registered.
int BdySensor_CreateSensorDummyFrames(void);

// ---- body sensors ----

// Mounts sensor on the frame frameName (missing: "Vehicle_Fr1A" with a warning); 0 or -1.
int BdySensor_Init(tBdySensor *sensor, const double pos[3], const double rot[3], const char *name,
                   const char *frameName);
// Chooses the signals computed (neither Fr0 nor own axes asked: both); 0.
int BdySensor_SelectSignals(tBdySensor *sensor, uint32_t flags);
void BdySensor_Clear(tBdySensor *sensor);
void BdySensor_ClearVel(tBdySensor *sensor);
// The point's motion from its frame, in any state.
void BdySensor_CalcSpX(tBdySensor *sensor);
// As BdySensor_CalcSpX in states StartLastCycle .. EndIdleSet: 0; 1 without computing else.
int BdySensor_Calc(tBdySensor *sensor);

// Reads a body sensor under prefix (".name" when named, ".pos", ".rot", ".Mounting",
// ".MountingOverwrite") of the data set inf: the vehicle's, or a trailer's (one of
// SimCore.TrailerInf, whose frames are "Trailer_..." / "Trailer<n>_..." and whose sensors are
// named "Tr." / "Tr<n>."); 0 or -1 (record cleared, logged).
int iGetBdySensorOpt(tInfo *inf, const char *prefix, tBdySensor *sensor, int named,
                     const char *defaultMount);
int iGetNamedBdySensor(tInfo *inf, const char *prefix, tBdySensor *sensor); // 0 or -1
int iGetBdySensor(tInfo *inf, const char *prefix, tBdySensor *sensor);      // 0 or 1
int iGetBdySensorDefMount(tInfo *inf, const char *prefix, tBdySensor *sensor,
                          const char *defaultMount); // 0 or 1
