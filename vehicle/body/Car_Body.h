// Car body set-up: reads the vehicle data set proper into the car state `car` (bodies, joint,
// loads, power-train assembly positions, body points, jacks, track widths and axle geometry),
// checks that the bodies it built can be simulated, and writes the default vehicle data set.
// Test-run start thread; the cycle calls nothing here. The car state's record is in
// vehicle/records/CarModel.h, which this header does not include.
#pragma once

#include "core/num/Bdy.h"

struct tAero;
struct tInfo;
struct tLinMap;

// The car's aerodynamics (made by car_New_A, computed by the car cycle, freed by Car_Delete).
extern tAero car_Aero;

extern int Vehicle_nAxle;  // axles minus 2 (0 .. 4)
extern int VehicleModelId; // body model: 0 rigid, 1 flexible (parts A and B with a joint)

// Reads the vehicle data set inf into `car` once the tires exist: 0, or -1 after the reason was
// logged. Steps that fail log and let the later ones run; a bad body (see car_CheckBodies)
// fails. The test run's and the simulation parameters come from SimCore.
int car_New_A(tInfo *inf);
// Reads the start condition at the end of car_New_A (the car model, which lies above the body,
// sets it); NULL: nothing is read there.
extern int (*car_StartCondNewFunc)(tInfo *inf);

struct tFrameMotion;
// What the car asks of the sensor framework, which lies above it (filled by the program).
struct tCarSensors {
    // Registers the car-state frame rec as the body frame mountFrame (MountFrame_Fr1A,
    // MountFrame_Fr1B) of the vehicle objNo; the registry clears the record and derives its
    // frame-axes kinematics from then on. 0, or -1 when the registry refused it (logged).
    // Missing: the car's frames are not registered.
    int (*BdyFrame_GenRegister)(int objNo, int mountFrame, tFrameMotion *rec);
    // Takes the frame rec out of the registry before the car clears it; nothing when it is not
    // registered. Missing: nothing is done.
    void (*BdyFrame_Unregister)(tFrameMotion *rec);
};
extern tCarSensors Car_Sensors;

// Frees what car_New_A allocated (the joint's torque maps); the car state stays.
void car_Body_Delete(void);
// Frees as car_Body_Delete, takes the body frames out of the sensor framework's registry,
// zeroes the car state and clears the vehicle parts' encrypted flags: the start of every full
// build, and the module's clean-up.
void car_Body_Reset(void);

// Front and rear axle centres: means of the wheel design positions of the axles' slots.
void calcAxleCenter(double front[3], double rear[3]);
// Torque map of the joint between the body parts (angle in degrees, torque): 0, -1 key
// missing, -2 bad table (logged). *map is the caller's (LMDelete).
int car_CarFlex_iGetSpringMap(tInfo *inf, const char *key, tLinMap **map);
// Mount frame, position (Fr1) and orientation (rad) of a power-train component under prefix:
// 0 (also when "<prefix>.Mounting" is missing: nothing changed), or -1 (logged).
int iGetPowerTrainAssembly(tInfo *inf, const char *prefix, int *mountFrame, double pos[3],
                           double ori[3]);

// Forms the composites of the bodies and loads (parts A and B with their vehicle loads,
// ConBdy1, the unloaded body, A and B with the wheel carriers, GenBdy1) and refreshes the
// equation positions. withSusp 0: wheel carriers at their design positions; 1: moved by their
// present displacement. The two halves below.
void car_calc_Body1Bodies(int withSusp);
// The composites of the bodies and loads alone (parts A and B with their vehicle loads, ConBdy1,
// the unloaded body) and the equation positions: anew whenever a body or a load changed (the
// set-up, the vehicle loads' take-over in the cycle).
void car_calc_LoadedParts(void);
// Body part A as the force-coupled body variants move it, into car.BdyAFrcCpl (with its equation
// position): part A with the vehicle's carriers (wheels on them) of each axle coupled by forces
// whose kind tells its own bodies (tSuspKnC_CfgIF OwnBodies), less those bodies. Such an axle's
// model moves its carriers, links, rack and bar itself, while the data set's body holds the
// links' shares that its carriers do not: taken twice, the coupled car would weigh more than the
// data set gives and its tires carry that as well. Without such an axle part A as it is. Run by
// car_calc_LoadedParts.
void car_FrcCplBodyA(void);
// The axles coupled by forces whose kinds tell their own bodies: car_FrcCplBodyA takes those off.
int car_FrcCplOwnAxles(void);
// A and B with the wheel carriers and GenBdy1 from the loaded parts: every cycle, as the
// carriers move.
void car_calc_WithCarriers(int withSusp);
// Masses the power train mounts after the build, on Fr1A, Fr1B, the engine, the cab and the
// platform frames (Fr1 positions); a body of 1e-10 kg or less is absent. Recomputes the
// composites and the axle distances (car.Axle.lf, lr); the caller hands those and the vehicle
// total (car.GenBdy1) on to the vehicle record. 0.
int car_UpdTrimLoad(const tBdy *onA, const tBdy *onB, const tBdy *onEng, const tBdy *onCab,
                    const tBdy *onPlf);
// Masses on the wheel carriers, in wheel-slot order: each is placed at its slot's wheel design
// position (b[i]->pos is overwritten) and added to the slot's carrier and wheel. As
// car_UpdTrimLoad for the rest. 0.
int car_UpdTrimLoadWC(tBdy *const b[12]);

// Copies the present centre-of-mass positions of the body parts / trim loads into the start
// condition's copies.
void AssignBdyPositionsToSC_1(void);
void AssignTrimLoadPositionsToSC_1(void);

// Refuses bodies that would make the body equations singular or produce NaN: a negative or zero
// mass, an inertia that is not positive semi-definite or whose principal moments break the
// triangle inequality, a missing body or wheel carrier, a coordinate that moves no mass. Logs
// one error naming the key (and the file of inf when given) per fault; 0 or -1.
int car_CheckBodies(tInfo *inf = nullptr);
// Ratio of the largest to the smallest eigenvalue of the symmetric n x n matrix whose lower
// triangle is A (row stride stride); infinity when it is not positive definite.
double car_CondEstimateSym(const double *A, int stride, int n);
// After one evaluation of the body equations: a warning (1) when the matrix in car.A is so
// poorly conditioned (estimate above 1e12) that a body without mass or inertia must be in them.
int car_CheckEqnCondition(void);
// The largest mass of one body (1000 t, more than any road vehicle) and the largest radius of
// gyration of its principal moments [kg, m].
constexpr double car_BodyMassMax = 1e6;
constexpr double car_BodyGyrationMax = 100;
// One body under the key prefix: massRequired 1 refuses a mass of 0; triangle 1 also asks the
// triangle inequalities of its principal moments (a wheel's spin moment commonly carries the
// inertia of the drive line turning with it and may exceed them); a mass or a moment beyond the
// limits above is refused as well. 0 or -1, logged naming the key, and the file of inf when
// given.
int car_CheckBdy(const tBdy *b, const char *prefix, int massRequired, int triangle = 1,
                 tInfo *inf = nullptr);
// Inertia tests: 1 when the symmetric part of I is positive semi-definite within a tolerance
// relative to its size / when its principal moments satisfy the triangle inequalities.
int car_InertiaIsPSD(const double I[3][3]);
int car_InertiaIsTriangle(const double I[3][3]);

// The default vehicle data set (all but the kinematics-only external kind): the keys of a
// two-axle vehicle, body rows by the present VehicleModelId; the result of the last write.
int car_Param_SetDummy(tInfo *inf, int vhclClass);
// Key with which the default vehicle data set marks itself ("1"): the car's build gives its
// wheels, for which it names no tire file, the substitute "Dummy" tire.
inline const char *const Car_BuiltInKey = "~Car.BuiltInDataSet";
