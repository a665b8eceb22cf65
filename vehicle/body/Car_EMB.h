// Elastically mounted bodies: the cab, the platform and the engine, each with five coordinates
// relative to its joint on the vehicle body, held by generalised spring-dampers or by three to
// five force elements. Set-up on the test-run start thread; car_EMB_Calc on the cycle thread
// (it allocates nothing). The records are car.EMB[0..2] (vehicle/records/CarModel.h).
#pragma once

struct tInfo;
struct tCarEMB_FrcEl;

enum { CarEMB_Cab = 0, CarEMB_Plf = 1, CarEMB_Eng = 2 };

// "Cab", "Plf", "Eng" for 0, 1, 2, else "".
const char *EMB_Str(int i);

// Reads the three mountings from the vehicle data set: 0, or -1 after the reason was logged.
int car_EMB_New(tInfo *inf);
// Declares the quantities of every mounted body ("Car.Cab.t" ...).
void car_EMB_DeclQuants(void);
// Mount forces of every mounted body for the present state of the frames; each cycle.
void car_EMB_Calc(void);
// Frees characteristics and hydro mounts of all three bodies and clears their handles.
void car_EMB_Delete(void);
// Module clean-up: car_EMB_Delete, the user force functions forgotten.
void car_EMB_Cleanup(void);
// One step of the five coordinates of every mounted body, semi-implicit Euler (rate first).
void car_EMB_Integrate(double dt);
// Every rate and acceleration of the three bodies zero; the coordinates stay.
void car_EMB_Rest(void);
// Start pose of every mounted body: translations t[i], roll and pitch r[i][0], r[i][1]; at rest.
void car_EMB_StartPose(const double t[3][3], const double r[3][3]);
// Force of one component or direction for deflection l and rate v (stored in it).
double car_EMB_FrcEl(tCarEMB_FrcEl *comp, double l, double v, double dt);

// Frame conversions of body i on p in place: Fr1 <-> mount frame FrM (origin J, Fr1 axes) and
// Fr1 <-> the engine's own axes VFr.
void Vhcl_Fr12FrEMB(int i, double p[3]);
void Vhcl_FrEMB2Fr1(int i, double p[3]);
void Vhcl_Fr12FrEMBVFr(int i, double p[3]);
void Vhcl_FrEMBVFr2Fr1(int i, double p[3]);
void EMB_Get_TrVFr2FrM(int i, double out[9]);

// User force functions F = fn(dt, l, v, dt) of the bodies' components: id 0..4 the generalised
// components, 3 j + 5 + k direction k of force element j. Taken at the set-up.
typedef double (*tCarEMBUserFrcFunc)(double, double, double, double);
void Set_UserCabFrcElFunc(tCarEMBUserFrcFunc fn, int id);
void Set_UserPlfFrcElFunc(tCarEMBUserFrcFunc fn, int id);
void Set_UserEngFrcElFunc(tCarEMBUserFrcFunc fn, int id);
