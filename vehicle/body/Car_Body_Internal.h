// What the files of the body set-up share: the wheel-slot names of the data-set keys, the wheel
// count of the axle configuration and the steps of the loads. Test-run start thread.
#pragma once

#include "core/num/Bdy.h"

#include <cmath>
#include <cstring>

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
// too. Inline, so that the cycle's composites clean it in their own build.
inline void car_BdyAdd(tBdy *dst, const tBdy *src)
{
    Bdy_AddInline(dst, src);
    double(&I)[3][3] = dst->I;
    auto small = [](double v) { return std::fabs(v) < 1e-10 ? 0.0 : v; };
    for (int k = 0; k < 3; k++) I[k][k] = small(I[k][k]);
    I[1][0] = I[0][1] = small(I[0][1]);
    I[2][0] = I[0][2] = small(I[0][2]);
    I[2][1] = I[1][2] = small(I[1][2]);
}

// Not 0 where bodies a and b differ bit for bit (memcmp's question), in seven 16-byte
// operations instead of the library's call: the cycle asks it of each of its load records.
inline unsigned long long car_BdyBitDiff(const tBdy *a, const tBdy *b)
{
    typedef unsigned long long tWords __attribute__((vector_size(16)));
    static_assert(sizeof(tBdy) % sizeof(tWords) == 0, "a body is whole 16-byte words");
    tWords d = {0, 0};
#pragma GCC unroll 8
    for (size_t k = 0; k < sizeof(tBdy); k += sizeof(tWords)) {
        tWords x, y;
        memcpy(&x, reinterpret_cast<const char *>(a) + k, sizeof x);
        memcpy(&y, reinterpret_cast<const char *>(b) + k, sizeof y);
        d |= x ^ y;
    }
    return d[0] | d[1];
}

// 1 when the body was read as parts A and B, 0 as one body: the key the checks name.
extern int car_BodyFromParts;

// Trim loads of the vehicle data set; never fails but for a refused body (-1).
int car_TrimLoads_Read(tInfo *inf);
// Power-train assembly positions; -1 when an entry fails.
int car_PTAssembly_Read(tInfo *inf);
// Forgets the last sum of the body parts with their loads that the composites reuse while
// their summands stay as they were (the body's clean-up).
void car_LoadedParts_Forget(void);
// Composite bodies, then the vehicle loads of the test run tr (may be NULL); -1 on failure.
int car_VhclLoads_Read(tInfo *tr);
// A point on a body frame under prefix: ".pos" (FrD, required; stored Fr1), ".rot" (deg),
// ".Mounting" (default defMount). 0, or 1 (logged) with the point cleared.
int car_GetBdyPoint(tInfo *inf, const char *prefix, int defMount, tCarBdyPoint *pnt);
