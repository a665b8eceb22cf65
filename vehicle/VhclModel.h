// External vehicle model (model class 57, "Vehicle"): a vehicle kind that user code registers
// to compute the vehicle's motion instead of the car body model, its life cycle as the vehicle
// hooks call it, and the tire services such a kind may use. Also the choice of the car body's
// equations.
#pragma once

struct tInfo;
struct tModelClassDesc;
struct tTire;

// ---- what a kind of class 57 offers (slots of its tModelClassDesc) ----
//   New        (slot 1): instance from the vehicle data set; NULL on failure. Runs after the
//                        configuration got its defaults: the kind fills Vehicle.Cfg (usually by
//                        Vehicle_GetVhclCfg) and creates its tires with VhclModel_Tire_New.
//   Calc       (slot 2): one cycle of dt seconds, first in the vehicle's cycle; fills Vehicle
//                        (Fr1 position, velocities, accelerations, Tr2Fr0, angles, speed, wheels);
//                        negative on failure.
//   Delete     (slot 3): frees the instance and its tires (VhclModel_Tire_Delete).
//   DeclQuants (slot 4): declares the instance's quantities; NULL instance when there is none.
// The versions of the descriptor bound the version of the data set's "FileIdent".
typedef void *(*tVhclModelNewFunc)(tInfo *vhclInf);
typedef int (*tVhclModelCalcFunc)(void *instance, double dt);
typedef void (*tVhclModelDeleteFunc)(void *instance);

// The kind found for the test run and its instance; NULL when none.
extern const tModelClassDesc *VhclModel;
extern void *VhclModelData;

// ---- life cycle (vehicle hooks, Vehicle.ModelKind 2) ----

// Finds the kind that the data set's "FileIdent" names ("Vantorix-<class word>-<kind> <version>",
// the class word of the core's vehicle class), creates its instance and declares the vehicle's
// and the instance's quantities. 0, or -1 after logging why.
int VhclModel_New(tInfo *vhclInf);
// One cycle of the kind, then Fr1's v_1 and omega_1 of Vehicle from v_0 and omega_0. The kind's
// result; 0 without kind or instance. Allocates nothing.
int VhclModel_Calc(double dt);
// The kind's Delete of the instance; afterwards no kind, no instance and no tire handle of the
// services is left.
void VhclModel_Delete(void);
// The kind's DeclQuants with the instance (NULL when its New failed); nothing without a kind.
void VhclModel_DeclQuants(void);

// ---- tire services for the kinds (global tire numbers; tire records owned by the kind) ----

// Creates tire tireNo into the caller's record from the file named by "Tire.<tireNo>" of the
// test run, else of the data set (in <project>/<data>/Tire); side is +1 left, -1 right. Copies the
// tire's sizes into Vehicle.Cfg's wheel entry and keeps the record for the services. 0, also when
// no file is named (no tire then); -1 after logging (a failed creation leaves the record empty).
// In a dummy test run every tire is the substitute tire.
int VhclModel_Tire_New(tTire *tire, tInfo *vhclInf, int tireNo, int side, int twin);
// Tire_Delete of the record kept for tireNo, which is forgotten; nothing when there is none.
void VhclModel_Tire_Delete(int tireNo);
// The tire kind's Calc in the simulation mode with the record's interface: its result; -1 for a
// record without a tire. The caller fills the interface's inputs (and runs the contact step for
// a tire without its own contact). Allocates nothing.
int VhclModel_Tire_Calc(double dt, tTire *tire);
// VhclModel_Tire_Calc of the record kept for tireNo; 0 when there is none.
int VhclModel_Tire_Calc_No(double dt, int tireNo);
// The record kept for tireNo, or NULL.
tTire *VhclModel_Tire_GetHandle(int tireNo);
// 0 when the vehicle is an external model and tire tireNo exists and speaks the interface asked
// for (wantSTI non-zero: its own contact point; zero: the contact point handed to it); else -1
// after logging why.
int VhclModel_Tire_Check(int tireNo, int wantSTI);

// ---- car body equations ----

// Points the car body's equations (Vhcl_MV_*) at the variant that fits the build: axles, rigid or
// flexible body, mounted cab, platform or engine, force-coupled axles. Sets Vehicle_AxleCoupling
// (two axles only). A refused combination or a variant without equations is logged (class 1)
// and the pointers keep their variant, so that the build fails through its error count.
void VhclModel_SetFcns(void);
