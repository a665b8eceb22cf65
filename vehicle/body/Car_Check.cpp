// The checks that refuse a vehicle data set whose bodies the body equations cannot integrate:
// masses, inertia tensors, missing bodies and coordinates that would move no mass. Test-run
// start thread; nothing here allocates.
#include "vehicle/body/Car_Body.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "vehicle/body/Car_Body_Internal.h"
#include "vehicle/body/Car_EMB.h"
#include "vehicle/records/CarModel.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <numbers>
#include <string>
#include <utility>

namespace {

// Principal moments of the symmetric part of I, rising.
void eigenSym(const double I[3][3], double e[3])
{
    double a[3][3];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) a[i][j] = 0.5 * (I[i][j] + I[j][i]);
    const double p1 = a[0][1] * a[0][1] + a[0][2] * a[0][2] + a[1][2] * a[1][2];
    if (p1 == 0) {
        e[0] = a[0][0], e[1] = a[1][1], e[2] = a[2][2];
    } else {
        const double q = (a[0][0] + a[1][1] + a[2][2]) / 3;
        const double p2 = (a[0][0] - q) * (a[0][0] - q) + (a[1][1] - q) * (a[1][1] - q) +
                          (a[2][2] - q) * (a[2][2] - q) + 2 * p1;
        const double p = std::sqrt(p2 / 6);
        double b[3][3];
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) b[i][j] = (a[i][j] - (i == j ? q : 0)) / p;
        const double det = b[0][0] * (b[1][1] * b[2][2] - b[1][2] * b[2][1]) -
                           b[0][1] * (b[1][0] * b[2][2] - b[1][2] * b[2][0]) +
                           b[0][2] * (b[1][0] * b[2][1] - b[1][1] * b[2][0]);
        const double r = std::clamp(det / 2, -1.0, 1.0);
        const double phi = std::acos(r) / 3;
        e[2] = q + 2 * p * std::cos(phi);
        e[0] = q + 2 * p * std::cos(phi + 2 * std::numbers::pi / 3);
        e[1] = 3 * q - e[0] - e[2];
    }
    std::sort(e, e + 3);
}

// Round-off allowance relative to the size of the tensor.
double tolOf(const double I[3][3])
{
    return 1e-9 * (std::fabs(I[0][0]) + std::fabs(I[1][1]) + std::fabs(I[2][2])) + 1e-12;
}

// The key suffix of the first value of b that is not a finite number; NULL when all are.
const char *notFinite(const tBdy *b)
{
    if (!std::isfinite(b->mass)) return ".mass";
    for (int i = 0; i < 3; i++)
        if (!std::isfinite(b->pos[i])) return ".pos";
    for (const auto &row : b->I)
        for (double v : row)
            if (!std::isfinite(v)) return ".I";
    return nullptr;
}

// Logs the refusal of the value under key: with the file of inf when there is one (counted as
// a parameter error then). -1.
int refuse(tInfo *inf, const char *key, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
int refuse(tInfo *inf, const char *key, const char *fmt, ...)
{
    char text[320];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    if (inf != nullptr) return iValueError(inf, key, "%s", text);
    LogErrF(EC_Init, "%s, key '%s'", text, key);
    return -1;
}

} // namespace

int car_InertiaIsPSD(const double I[3][3])
{
    double e[3];
    eigenSym(I, e);
    return e[0] >= -tolOf(I);
}

int car_InertiaIsTriangle(const double I[3][3])
{
    double e[3];
    eigenSym(I, e);
    return e[0] + e[1] >= e[2] - tolOf(I);
}

int car_CheckBdy(const tBdy *b, const char *prefix, int massRequired, int triangle, tInfo *inf)
{
    char key[64];
    if (const char *suffix = notFinite(b)) {
        snprintf(key, sizeof key, "%s%s", prefix, suffix);
        return refuse(inf, key, "Vehicle: body '%s' has a value that is not a finite number",
                      prefix);
    }
    snprintf(key, sizeof key, "%s.mass", prefix);
    if (b->mass < 0 || (massRequired && b->mass == 0))
        return refuse(inf, key, "Vehicle: mass %g kg of body '%s' must be positive", b->mass,
                      prefix);
    // A mass no road vehicle has would leave the springs and tires to be blamed later: the
    // static state cannot settle under such a weight.
    if (b->mass > car_BodyMassMax)
        return refuse(inf, key, "Vehicle: mass %g kg of body '%s' beyond %g kg", b->mass, prefix,
                      car_BodyMassMax);
    snprintf(key, sizeof key, "%s.I", prefix);
    double e[3];
    eigenSym(b->I, e);
    if (!car_InertiaIsPSD(b->I))
        return refuse(inf, key,
                      "Vehicle: inertia of body '%s' is not positive semi-definite (principal "
                      "moments %g %g %g kgm^2)",
                      prefix, e[0], e[1], e[2]);
    // A moment beyond the mass at the largest radius of gyration is no body of a vehicle: it
    // would hold the vehicle still against any steering or road.
    const double iMax = b->mass * car_BodyGyrationMax * car_BodyGyrationMax;
    if (b->mass > 0 && e[2] > iMax)
        return refuse(inf, key,
                      "Vehicle: principal moment %g kgm^2 of body '%s' beyond %g kgm^2 (its mass "
                      "%g kg at a radius of gyration of %g m)",
                      e[2], prefix, iMax, b->mass, car_BodyGyrationMax);
    if (triangle && !car_InertiaIsTriangle(b->I))
        return refuse(inf, key,
                      "Vehicle: principal moments of inertia %g %g %g kgm^2 of body '%s' break "
                      "the triangle inequality",
                      e[0], e[1], e[2], prefix);
    return 0;
}

int car_CheckBodies(tInfo *inf)
{
    int rc = 0;
    const bool flex = VehicleModelId == 1;
    // The body coordinates need a body to move: the vehicle body, or both parts of the
    // flexible body, each moved by coordinates of its own. A body that is given but was
    // refused has been named with its reason already.
    const bool given = inf != nullptr && (iEntryExists(inf, "Body.mass") ||
                                          iEntryExists(inf, "BodyA.mass") ||
                                          iEntryExists(inf, "BodyB.mass"));
    if (!flex && !given && car.BdyA.Bdy.mass + car.BdyB.Bdy.mass <= 0) {
        refuse(inf, "Body.mass", "Vehicle: no vehicle body or one without mass");
        rc = -1;
    }
    if (flex)
        for (int k = 0; k < 2; k++) {
            const tBdy &b = k == 0 ? car.CompLoad.A : car.CompLoad.B;
            const char *key = k == 0 ? "BodyA.mass" : "BodyB.mass";
            if (b.mass <= 0) {
                refuse(inf, key, "Vehicle: body part %c missing or without mass",
                       k == 0 ? 'A' : 'B');
                rc = -1;
            }
        }
    // Each wheel travel moves its carrier.
    for (int i = 0; i < car_nWheels(); i++)
        if (!(car.SuspMod[i].Carrier.mass > 0)) {
            const std::string key = std::string("WheelCarrier.") + car_SlotName[i] + ".mass";
            refuse(inf, key.c_str(), "Vehicle: wheel carrier '%s' missing or without mass",
                   car_SlotName[i]);
            rc = -1;
        }
    // An elastically mounted body moves by coordinates of its own: a negative mass or an
    // inertia that is not positive semi-definite gives it no motion the equations can take.
    // The engine's own mass may still come with the power train, so only its sign is asked.
    for (int i = 0; i < CarModel_nEMB; i++) {
        if (!car.EMB[i].Mounted) continue;
        char key[32];
        snprintf(key, sizeof key, i == CarEMB_Eng ? "%s" : "%s.Bdy",
                 i == CarEMB_Eng ? "PowerTrain.Engine.Bdy" : EMB_Str(i));
        if (car_CheckBdy(&car.EMB[i].Bdy, key, i != CarEMB_Eng, 0, inf) < 0) rc = -1;
    }
    if (rc < 0) return rc;
    // A value that is not a number was refused by its key where it was read; the sums would
    // only blame it again on the vehicle's inertia.
    const double *joint = car.Flex.JointFr1Fr1B.pos;
    if (notFinite(&car.GenBdy1) != nullptr ||
        (flex && (notFinite(&car.CompLoad.B) != nullptr ||
                  !std::isfinite(joint[0] + joint[1] + joint[2]))))
        return -1;

    // The three rotations of the body move the whole vehicle: its inertia about the common
    // centre of mass must be positive definite, or a rotation moves no mass.
    double e[3];
    eigenSym(car.GenBdy1.I, e);
    if (!(e[0] > 1e-9 * e[2]) || !(e[0] > 0)) {
        const char *key = car_BodyFromParts ? "BodyA.I" : "Body.I";
        refuse(inf, key,
               "Vehicle: a rotation of the vehicle moves no mass (principal moments %g %g "
               "%g kgm^2 of the whole vehicle)",
               e[0], e[1], e[2]);
        rc = -1;
    }
    // The axles coupled by forces take the bodies their models move off part A
    // (car_FrcCplBodyA), which the rigid body carries with part B: what is left of the two must
    // still be a body, or the axles' parts outweigh it.
    if (!flex && car_FrcCplOwnAxles() > 0) {
        tBdy a = car.BdyAFrcCpl.Bdy;
        car_BdyAdd(&a, &car.BdyB.Bdy);
        eigenSym(a.I, e);
        if (!(a.mass > 0) || !(e[0] >= 0)) {
            refuse(inf, car_BodyFromParts ? "BodyA.mass" : "Body.mass",
                   "Vehicle: the axles coupled by forces move more than the body holds beside "
                   "its wheel carriers: the body without their own bodies keeps %g kg "
                   "(principal moments %g %g %g kgm^2)",
                   a.mass, e[0], e[1], e[2]);
            rc = -1;
        }
    }
    // The joint rotations of the flexible body (about x and y through the joint) move part B.
    if (flex) {
        const tBdy &b = car.CompLoad.B;
        const double *j = car.Flex.JointFr1Fr1B.pos;
        const double dx = b.pos[0] - j[0], dy = b.pos[1] - j[1], dz = b.pos[2] - j[2];
        const double Jx = b.I[0][0] + b.mass * (dy * dy + dz * dz);
        const double Jy = b.I[1][1] + b.mass * (dx * dx + dz * dz);
        if (!(Jx > 0) || !(Jy > 0)) {
            refuse(inf, "BodyB.I",
                   "Vehicle: a rotation of the joint moves no mass of body part B (%g, %g "
                   "kgm^2 about x, y)",
                   Jx, Jy);
            rc = -1;
        }
    }
    return rc;
}

double car_CondEstimateSym(const double *A, int stride, int n)
{
    if (n <= 0) return 1;
    // Jacobi rotations on the full symmetric matrix built from the lower triangle; n is at most
    // the size of the equations, and this runs once per build.
    double a[CarModel_nEqn][CarModel_nEqn];
    n = std::min(n, (int)CarModel_nEqn);
    for (int i = 0; i < n; i++)
        for (int j = 0; j <= i; j++) a[i][j] = a[j][i] = A[i * stride + j];
    for (int sweep = 0; sweep < 100; sweep++) {
        double off = 0, diag = 0;
        for (int i = 0; i < n; i++) {
            diag += a[i][i] * a[i][i];
            for (int j = 0; j < i; j++) off += a[i][j] * a[i][j];
        }
        if (!std::isfinite(off + diag)) return INFINITY;
        if (off <= 1e-32 * diag) break;
        for (int p = 0; p < n; p++)
            for (int q = p + 1; q < n; q++) {
                if (a[p][q] == 0) continue;
                const double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
                const double t = std::copysign(1.0, theta) /
                                 (std::fabs(theta) + std::sqrt(theta * theta + 1));
                const double c = 1 / std::sqrt(t * t + 1), sn = t * c;
                for (int k = 0; k < n; k++) {
                    const double akp = a[k][p], akq = a[k][q];
                    a[k][p] = c * akp - sn * akq;
                    a[k][q] = sn * akp + c * akq;
                }
                for (int k = 0; k < n; k++) {
                    const double apk = a[p][k], aqk = a[q][k];
                    a[p][k] = c * apk - sn * aqk;
                    a[q][k] = sn * apk + c * aqk;
                }
            }
    }
    double lo = INFINITY, hi = 0;
    for (int i = 0; i < n; i++) {
        lo = std::min(lo, std::fabs(a[i][i]));
        hi = std::max(hi, std::fabs(a[i][i]));
    }
    // An indefinite matrix cannot be a mass matrix: no finite condition either.
    for (int i = 0; i < n; i++)
        if (!(a[i][i] > 0)) return INFINITY;
    return lo > 0 ? hi / lo : INFINITY;
}

int car_CheckEqnCondition(void)
{
    // The variant writes the leading rows of A; rows it does not use stay as the reset left them.
    int n = 0;
    while (n < CarModel_nEqn && car.A[n][n] != 0) n++;
    const double cond = car_CondEstimateSym(&car.A[0][0], CarModel_nEqn, n);
    if (cond <= 1e12) return 0;
    LogWarnF(EC_Init,
             "Vehicle: the body equations are poorly conditioned (condition estimate %g of %d "
             "equations); a body of the chosen variant has (almost) no mass or inertia",
             cond, n);
    return 1;
}
