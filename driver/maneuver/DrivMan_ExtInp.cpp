// Driving maneuvers with inputs from a measurement file: the starting steps that bring the
// vehicle to the file's start speed and steering-wheel angle before the replay takes over, their
// insertion ahead of the maneuver that replays the file, and the file's standstills as virtual
// stop signs along the route. Start thread (test-run start).
#include "driver/maneuver/DrivMan.h"

#include "core/num/Vec3.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/ExtInp.h"
#include "driver/maneuver/DrivMan_Internal.h"
#include "infofile/Info.h"
#include "vehicle/Vehicle.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

namespace {

// Equals 10 km/h. The caller counts the starting steps with this limit and aStartMin, and the
// function that fills them tests both again, so the two places must share the same limits: the
// count decides which record each step goes to.
constexpr double vStartMin = 2.7777777777777777; // a start speed that needs a speed step [m/s]
constexpr double aStartMin = 0.034906584;        // a wheel angle that needs a steering step [rad]

// Lets the unique_ptr free the info set on each early return of the step configuration.
struct tInfoDel {
    void operator()(tInfo *inf) const { InfoDelete(inf); }
};
using tSet = std::unique_ptr<tInfo, tInfoDel>;

// The speed-control keys of a starting step: v [m/s], gas upper limit, gear g, end flag f1,
// automatic shifting of a manual gearbox f2.
void setVelControl(tInfo *set, double v, double upper, int g, int f1, int f2)
{
    // The two branches meet at v = 1 m/s with 0.18 km/h, so the tolerance has no jump there; above
    // that it stays constant.
    const double tol = v > 1 ? 0.18 : 0.18 * v; // [km/h]
    InfoSetStrF(set, "Dyn", "VelControl %g %g %g %d %d %d", v * num::Ms2Kmh, tol, 1.0, f1, f2, 0);
    InfoSetStrF(set, "Gear", "%d 1e38 0.0", g);
    InfoSetStrF(set, "Ctrl.LongDyn.LimitHigh", "%.17g", upper);
    InfoSetStr(set, "Ctrl.LongDyn.LimitLow", "-0.2");
}

bool hasExtInpStep(const tDMManeuver &m)
{
    for (int j = 0; j < m.nLong; j++)
        if (m.Long[j].ExtInpMode != 0) return true;
    for (int j = 0; j < m.nLat; j++)
        if (m.Lat[j].ExtInpMode != 0) return true;
    return false;
}

// Puts the n starting records ahead of the maneuver's steps, the last record first.
template <class T>
T *prepend(T *steps, int nSteps, T *start, int n, T *(*alloc)(int, int), int man)
{
    // On a failed allocation the old array is left untouched and stays with the maneuver. On
    // success the records are copied member by member, so the caller must free only the array of
    // start and not delete its first n records, whose contents now belong to the new array.
    T *a = alloc(man, nSteps + n);
    if (a == nullptr) return nullptr;
    for (int k = 0; k < n; k++) a[k] = start[n - 1 - k];
    for (int j = 0; j < nSteps; j++) a[n + j] = steps[j];
    delete[] steps; // the records moved over with what they own
    return a;
}

} // namespace

// Fills the records in reverse running order: index 0 holds the steering step, if there is one,
// and index n - 1 the speed step. n must be the number of start values at or above their limits;
// with n = 1 and both above, the speed step would overwrite the steering step. A negative result
// can leave some records filled, which the caller has to delete.
int DM_ExtInp_ConfigStartSteps(int man, int n, tDMLongStep *lng, tDMLatStep *lat)
{
    if (n != 1 && n != 2) return -1;
    double v, a, brakePark, gasMax;
    int g;
    ExtInp_File_GetStartValues(&v, &a, &brakePark, &gasMax, &g);
    tSet set(InfoNew());
    if (!set) return -1;
    int rc;
    if (std::fabs(a) >= aStartMin) {
        double r = std::fabs(iGetDblOpt(SimCore.SimParam, "DrivMan.Start.ExtInp_SteerVel", 50));
        // The lower bound of 0.0017453292 rad/s keeps the division below from a zero rate. With
        // the default of 50 deg/s, a start angle of 100 deg gives tl = 2 s.
        r = std::max(r * num::Deg2RadShort, 0.0017453292);
        const double tl = std::fabs(a) / r;
        InfoSetStrF(set.get(), "TimeLimit", "%.17g", tl);
        InfoSetStrF(set.get(), "Dyn", "Step %g %g %g abs 0.0", a * num::Rad2DegShort, 0.0, tl);
        if ((rc = DM_Lat_Init(set.get(), &lat[0], man, -1, "")) < 0) return rc;
        // The set is reused for the longitudinal half of the same step. TimeLimit stays in it, so
        // both halves get the same duration, while the steering Dyn must not carry over.
        InfoDelKey(set.get(), "Dyn");
        if (std::fabs(v) >= vStartMin) {
            setVelControl(set.get(), v, gasMax, g, 0, 0);
        } else {
            InfoSetStr(set.get(), "Dyn", "Manual");
            InfoSetStr(set.get(), "Gas", "0 0 0 abs");
            InfoSetStr(set.get(), "Clutch", "1 0 0 abs");
            InfoSetStr(set.get(), "Brake", "0 0 0 abs");
            InfoSetStr(set.get(), "BrakePark", "0 0 0 abs");
            InfoSetStrF(set.get(), "Gear", "%d 0 0 abs", g);
        }
        if ((rc = DM_Long_Init(set.get(), &lng[0], man, -1, "")) < 0) return rc;
    }
    if (std::fabs(v) >= vStartMin) {
        // A fresh set keeps the TimeLimit and pedal keys of the steering step out of the speed
        // step.
        set.reset(InfoNew());
        if (!set) return -1;
        // Step numbers run up towards the maneuver's own steps: with both steps present the speed
        // step is -2 and the steering step -1; a single step is -1.
        const int stepNo = n == 1 ? -1 : -2;
        // Allows the time that a mean acceleration of 0.1 m/s^2 would need, for example 200 s for
        // 20 m/s.
        InfoSetStrF(set.get(), "TimeLimit", "%.17g", v / 0.1);
        setVelControl(set.get(), v, gasMax, g, 1, 1);
        if ((rc = DM_Long_Init(set.get(), &lng[n - 1], man, stepNo, "")) < 0) return rc;
        InfoSetStr(set.get(), "Dyn", "Driver 0");
        if ((rc = DM_Lat_Init(set.get(), &lat[n - 1], man, stepNo, "")) < 0) return rc;
    }
    for (int k = 0; k < n; k++) lng[k].ExtInpMode = lat[k].ExtInpMode = 2;
    return 0;
}

int dm_ExtInp_StartSteps_New(int nMan)
{
    tDrivManData &d = drivMan;
    double v, a;
    int g;
    ExtInp_File_GetStartValues(&v, &a, nullptr, nullptr, &g);
    const int n = (std::fabs(v) >= vStartMin) + (std::fabs(a) >= aStartMin);

    int target = -1;
    bool marked = false;
    for (int i = 0; i < nMan && !marked; i++) {
        const tDMManeuver &m = d.Man[i];
        if (!hasExtInpStep(m)) continue;
        marked = true;
        const bool first =
            (m.nLong > 0 && m.Long[0].ExtInpMode != 0) || (m.nLat > 0 && m.Lat[0].ExtInpMode != 0);
        // Only the first maneuver with a marked step counts. If it has a start condition, or its
        // marked step comes later, target stays -1 and no starting steps are inserted.
        if (m.StartCond == nullptr && first) target = i;
    }
    if (!marked && ExtInp_File_Enabled) {
        // No step is marked although a file is enabled: the starting steps go to the first
        // maneuver without a start condition, and the unmarked steps of the nMan maneuvers get
        // mode 3. These marks remain even if the function then returns without inserting anything.
        for (int i = 0; i < nMan && target < 0; i++)
            if (d.Man[i].StartCond == nullptr) target = i;
        for (int i = 0; i < nMan; i++) {
            tDMManeuver &m = d.Man[i];
            for (int j = 0; j < m.nLong; j++)
                if (m.Long[j].ExtInpMode == 0) m.Long[j].ExtInpMode = 3;
            for (int j = 0; j < m.nLat; j++)
                if (m.Lat[j].ExtInpMode == 0) m.Lat[j].ExtInpMode = 3;
        }
    }
    // Every maneuver waits for its start condition: the starting steps run in a maneuver of
    // their own ahead of the default maneuver, which needs the default maneuver behind it.
    const bool own = target < 0 && !marked && ExtInp_File_Enabled && d.nMan > nMan;
    if ((target < 0 && !own) || n == 0) return 0;
    if (own) {
        tDMManeuver sm{};
        sm.Number = -1;
        sm.LongStatus = sm.LatStatus = DMStat_Restarted;
        sm.Combined = 1;
        try {
            // The insertion shifts the default maneuver from index nMan to nMan + 1 and can move
            // the whole array, so references into d.Man taken earlier are invalid afterwards; m is
            // therefore taken only below.
            d.Man.insert(d.Man.begin() + nMan, sm);
        } catch (const std::bad_alloc &) {
            LogErrF(EC_Init, "Failed to allocate memory for starting maneuver (External Input)");
            return -2;
        }
        d.nMan++;
        target = nMan;
        d.Long.Man = d.Lat.Man = d.Long.StepMan = d.Lat.StepMan = nMan;
        d.Long.Step = d.Lat.Step = 0;
        if (d.QuantGroups & 2) DrivMan_DeclQuants_ManCtrl(0); // the records moved
    }

    tDMManeuver &m = d.Man[target];
    tDMLongStep *lng = DM_Long_New(target, 2);
    tDMLatStep *lat = DM_Lat_New(target, 2);
    if (lng == nullptr || lat == nullptr) {
        delete[] lng;
        delete[] lat;
        LogErrF(EC_Init, "Failed to allocate memory for starting maneuver (External Input)");
        return -2;
    }
    // The configuration may have failed halfway, so both records of each kind are deleted before
    // their arrays.
    if (DM_ExtInp_ConfigStartSteps(target, n, lng, lat) < 0) {
        for (int k = 0; k < 2; k++) {
            DM_Long_Delete(&lng[k]);
            DM_Lat_Delete(&lat[k]);
        }
        delete[] lng;
        delete[] lat;
        LogErrF(EC_Init, "Internal error while creating starting maneuver (External Input)");
        return -2;
    }
    // The last record goes first: with n = 2 the order becomes speed step, steering step, then the
    // maneuver's former steps. Each count changes only together with its array.
    tDMLongStep *nl = prepend(m.Long, m.nLong, lng, n, DM_Long_New, target);
    if (nl != nullptr) {
        m.Long = nl;
        m.nLong += n;
    }
    tDMLatStep *nt = nl ? prepend(m.Lat, m.nLat, lat, n, DM_Lat_New, target) : nullptr;
    if (nt != nullptr) {
        m.Lat = nt;
        m.nLat += n;
    }
    // Only records that were not taken over are deleted here; deleting the others would destroy
    // contents the maneuver now owns.
    for (int k = 0; k < n; k++) {
        if (nl == nullptr) DM_Long_Delete(&lng[k]);
        if (nt == nullptr) DM_Lat_Delete(&lat[k]);
    }
    delete[] lng;
    delete[] lat;
    if (nl == nullptr || nt == nullptr) {
        LogErrF(EC_Init, "Failed to allocate memory for starting maneuver (External Input)");
        return -2;
    }
    m.StepOffset += n;
    return 0;
}

int dm_ExtInp_VirtStopSigns_New(tInfo *tr)
{
    tDrivManData &d = drivMan;
    d.VirtStop.clear();
    d.VirtStopInUse = d.IgnoreRouteMarkers = 0;
    if (!ExtInp_File_Enabled || ExtInp_File_RefCh != ExtInpCh_Distance ||
        !ExtInp_File_ChannelExist(ExtInpCh_Velocity))
        return 0;
    const double vStand = iGetDblOpt(tr, "DrivMan.IFFStop.vStand", 2) * num::Kmh2Ms;
    const int toZero = iGetIntOpt(tr, "DrivMan.IFFStop.Search2Zero", 1);
    int n = 0, nv = 0, nt = 0;
    struct tFree {
        void operator()(double *p) const { free(p); }
    };
    std::unique_ptr<double, tFree> S(ExtInp_File_GetChVector(ExtInpCh_sRoute, &n));
    std::unique_ptr<double, tFree> V(ExtInp_File_GetChVector(ExtInpCh_Velocity, &nv));
    std::unique_ptr<double, tFree> T(ExtInp_File_GetChVector(ExtInpCh_Time, &nt));
    if (!S || !V) {
        LogErrF(EC_Init, "DrivMan: Failed to allocate virtual stop sign array");
        return -1;
    }
    // Without a time channel of the same length as the route channel, t is null and each sign gets
    // a fixed duration of 5 s.
    const double *s = S.get(), *v = V.get(), *t = nt == n ? T.get() : nullptr;
    // The front of the vehicle stands ahead of its route reference by the axle and the overhang.
    const double front = Vehicle.Cfg.lFront + Vehicle.Cfg.OverhangFront;
    bool standing = false;
    double pos = 0, t0 = 0, vMin = 0;
    auto sign = [&](int i) {
        d.VirtStop.push_back({DM_Check_sRoute(pos + front), t ? t[i] - t0 : 5.0, 0});
    };
    try {
        for (int i = 0; i < n; i++) {
            if (!standing) {
                if (v[i] <= vStand) {
                    standing = true;
                    pos = s[i];
                    t0 = t ? t[i] : 0;
                    vMin = v[i];
                }
            } else if (v[i] > vStand) {
                sign(i);
                standing = false;
            } else if (toZero && v[i] >= 0 && v[i] < vMin) {
                // Moves the sign to the slowest sample, while t0 keeps the start of the
                // standstill. With the default limit of 2 km/h (0.56 m/s), speeds 0.5, 0.1, 0.3,
                // 0.8 m/s at 100, 101, 102, 103 m and 10, 11, 12, 13 s give a sign at 101 m plus
                // front, lasting 3 s.
                vMin = v[i];
                pos = s[i];
            }
        }
        // A standstill that lasts to the end of the file has no sample that ends it, so the last
        // one closes it.
        if (standing) sign(n - 1);
    } catch (const std::bad_alloc &) {
        d.VirtStop.clear();
        LogErrF(EC_Init, "DrivMan: Failed to allocate virtual stop sign array");
        return -1;
    }
    d.IgnoreRouteMarkers = !ExtInp_File_ConsiderRoadSigns;
    return 0;
}
