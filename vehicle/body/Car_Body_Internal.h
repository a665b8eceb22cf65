// What the files of the body set-up share: the wheel-slot names of the data-set keys, the wheel
// count of the axle configuration and the steps of the loads. Test-run start thread.
#pragma once

#include "core/num/Bdy.h"

struct tInfo;
struct tCarBdyPoint;

// Key names of the wheel slots: "fl", "fr", "rl", "rr", "rl2", "rr2", "fl2", "fr2", "rl3" ...
extern const char *const car_SlotName[12];
// Wheels of the present axle configuration: 2 * (Vehicle_nAxle + 2).
int car_nWheels(void);
// Logged errors plus parameter-file errors: steps compare it before and after.
int car_ErrCount(void);
// Axle centres and the x distances of the vehicle total's centre of mass from them.
void car_AxleDistances(void);
// dst += src, with the inertia cleaned of round-off: Bdy_ExaminInert(dst, 1e-10) on the
// symmetric inertia the union leaves, each element above the diagonal deciding for its mirror
// too.
void car_BdyAdd(tBdy *dst, const tBdy *src);

// 1 when the body was read as parts A and B, 0 as one body: the key the checks name.
extern int car_BodyFromParts;

// Trim loads of the vehicle data set; never fails but for a refused body (-1).
int car_TrimLoads_Read(tInfo *inf);
// Power-train assembly positions; -1 when an entry fails.
int car_PTAssembly_Read(tInfo *inf);
// Composite bodies, then the vehicle loads of the test run tr (may be NULL); -1 on failure.
int car_VhclLoads_Read(tInfo *tr);
// A point on a body frame under prefix: ".pos" (FrD, required; stored Fr1), ".rot" (deg),
// ".Mounting" (default defMount). 0, or 1 (logged) with the point cleared.
int car_GetBdyPoint(tInfo *inf, const char *prefix, int defMount, tCarBdyPoint *pnt);
