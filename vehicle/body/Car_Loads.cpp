// Masses fixed to the vehicle body: the trim loads of the vehicle data set, the power-train
// assembly positions, the vehicle loads of the test run, and the composite bodies formed from
// them. Test-run start thread; nothing here allocates.
#include "vehicle/body/Car_Body.h"

#include "core/num/ObjectId.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "vehicle/body/Car_Body_Internal.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/body/VhclRefPnt.h"
#include "vehicle/records/CarModel.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

namespace {

constexpr double Deg2Rad = 0.017453292;

enum { Cab = 0, Plf = 1, Eng = 2 };

void sub3(double p[3], const double j[3])
{
    for (int k = 0; k < 3; k++) p[k] -= j[k];
}

// b relative to the joint of component c added to dst.
void addRelJoint(tBdy *dst, const tBdy *b, int c)
{
    tBdy r = *b;
    sub3(r.pos, car.EMB[c].JointPos);
    car_BdyAdd(dst, &r);
}

// A body given in the engine's frame, into Fr1 through the engine mount: position J + R p,
// inertia R I R^T.
void engine2Fr1(tBdy *b)
{
    const tCarEMB &e = car.EMB[Eng];
    double p[3], I[3][3];
    for (int i = 0; i < 3; i++) {
        p[i] = e.JointPos[i];
        for (int k = 0; k < 3; k++) p[i] += e.TrVFr2FrM[i][k] * b->pos[k];
    }
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            I[i][j] = 0;
            for (int k = 0; k < 3; k++)
                for (int l = 0; l < 3; l++) I[i][j] += e.TrVFr2FrM[i][k] * b->I[k][l] * e.TrVFr2FrM[j][l];
        }
    memcpy(b->pos, p, sizeof p);
    memcpy(b->I, I, sizeof I);
}

void readOneTrimLoad(tInfo *inf, const char *pre, const tBdy &read)
{
    tBdy b = read;
    const std::string mount = iGetStrOpt(inf, (std::string(pre) + ".mounted").c_str(), "");
    if (mount == "FrEng") {
        const std::string refKey = std::string(pre) + ".RefFr";
        const std::string ref = iGetStrOpt(inf, refKey.c_str(), "");
        if (ref == "FrEng") {
            engine2Fr1(&b);
        } else {
            if (!ref.empty() && ref != "FrD")
                LogErrF(EC_Init, "Unknown reference frame '%s', key '%s'", ref.c_str(),
                        refKey.c_str());
            Vhcl_FrD2Fr1(b.pos);
        }
        car_BdyAdd(car.EMB[Eng].Mounted ? &car.EMB[Eng].Bdy : &car.TrimLoadA.Bdy, &b);
        addRelJoint(&car.EMB[Eng].Bdy_J, &b, Eng);
        return;
    }
    Vhcl_FrD2Fr1(b.pos);
    if (mount.empty() || mount == "Fr1" || mount == "Fr1A") {
        car_BdyAdd(&car.TrimLoadA.Bdy, &b);
    } else if (mount == "Fr1B") {
        car_BdyAdd(&car.TrimLoadB.Bdy, &b);
    } else if (mount == "FrCab" || mount == "FrPlf") {
        const int c = mount == "FrCab" ? Cab : Plf;
        if (car.EMB[c].Mounted) {
            car_BdyAdd(&car.EMB[c].TrimLoad, &b);
            addRelJoint(&car.EMB[c].TrimLoad_J, &b, c);
        } else {
            car_BdyAdd(c == Cab ? &car.TrimLoadA.Bdy : &car.TrimLoadB.Bdy, &b);
        }
    }
    // Any other mount: the load belongs to no body of this vehicle and is left out.
}

} // namespace

int car_TrimLoads_Read(tInfo *inf)
{
    int rc = 0;
    Bdy_Clear(&car.TrimLoadA.Bdy);
    Bdy_Clear(&car.TrimLoadB.Bdy);
    for (int n = 0;; n++) {
        char pre[32], key[48];
        snprintf(pre, sizeof pre, "TrimLoad.%d", n);
        snprintf(key, sizeof key, "%s.mass", pre);
        if (!iEntryHasValue(inf, key)) break;
        tBdy b;
        const int r = iGetBdyOpt(inf, pre, &b);
        if (r < 0) {
            LogErrF(EC_Init, "TrimLoad '%s' failed", pre);
            continue;
        }
        snprintf(key, sizeof key, "%s.pos", pre);
        if (r > 0 || !iEntryHasValue(inf, key)) continue;
        if (car_CheckBdy(&b, pre, 1) < 0) {
            rc = -1;
            continue;
        }
        readOneTrimLoad(inf, pre, b);
    }
    return rc;
}

int iGetPowerTrainAssembly(tInfo *inf, const char *prefix, int *mountFrame, double pos[3],
                           double ori[3])
{
    const std::string pre = prefix;
    const std::string mKey = pre + ".Mounting";
    if (!iEntryExists(inf, mKey.c_str())) return 0;
    int rc = 0;
    const std::string m = iGetStrOpt(inf, mKey.c_str(), "");
    if (m == "Fr1") {
        *mountFrame = MountFrame_Fr1A;
    } else if (!m.empty()) {
        const int code = Vhcl_Str2iMountFrame(("Vehicle_" + m).c_str());
        if (code == MountFrame_Other) {
            LogErrF(EC_Init, "Unknown mount frame '%s', key '%s'", m.c_str(), mKey.c_str());
            rc = -1;
        } else {
            *mountFrame = code;
        }
    }
    const std::string refKey = pre + ".RefFr", posKey = pre + ".pos", oriKey = pre + ".Ori";
    const std::string ref = iGetStrOpt(inf, refKey.c_str(), "");
    double p[3], o[3];
    int rows = 0;
    auto get3 = [&](const std::string &key, double v[3]) {
        return iGetTable(inf, key.c_str(), v, 3, 1, &rows) == 0 && rows == 3;
    };
    if (*mountFrame == MountFrame_FrEng && ref == "FrEng") {
        tBdy b{};
        if (get3(posKey, b.pos)) {
            engine2Fr1(&b);
            memcpy(pos, b.pos, sizeof b.pos);
        } else {
            rc = -1;
        }
        if (!get3(oriKey, o)) return -1;
        // The engine's own orientation is zero while it is not elastically mounted.
        for (int k = 0; k < 3; k++) ori[k] = o[k] * Deg2Rad;
        return rc;
    }
    if (!ref.empty() && ref != "FrEng" && ref != "FrD") {
        LogErrF(EC_Init, "Unknown reference frame '%s', key '%s'", ref.c_str(), refKey.c_str());
        rc = -1;
    }
    if (get3(posKey, p)) {
        Vhcl_FrD2Fr1(p);
        memcpy(pos, p, sizeof p);
    } else {
        rc = -1;
    }
    if (!get3(oriKey, o)) return -1;
    for (int k = 0; k < 3; k++) ori[k] = o[k] * Deg2Rad;
    return rc;
}

int car_PTAssembly_Read(tInfo *inf)
{
    int rc = 0;
    auto one = [&](tCarPTAssembly &e, const char *fmt, int k) {
        char pre[64];
        snprintf(pre, sizeof pre, fmt, "PowerTrain", k);
        if (iGetPowerTrainAssembly(inf, pre, &e.mountFrame, e.pos, e.ori) < 0) rc = -1;
    };
    one(car.PTA.Engine, "%s.Engine.Bdy", 0);
    one(car.PTA.EngineTank, "%s.Engine.Tank.Bdy", 0);
    one(car.PTA.Motor, "%s.Motor.Bdy", 0);
    for (int k = 0; k < 12; k++) one(car.PTA.Gearbox[k], "%s.Gearbox.%d.Bdy", k);
    for (int k = 1; k < car_nWheels(); k++) one(car.PTA.MotorN[k], "%s.Motor%d.Bdy", k);
    one(car.PTA.BattLV[0], "%s.PowerSupply.BattLV.Bdy.0", 0);
    one(car.PTA.BattLV[1], "%s.PowerSupply.BattLV.Bdy.1", 0);
    one(car.PTA.BattHV[0], "%s.PowerSupply.BattHV.Bdy.0", 0);
    one(car.PTA.BattHV[1], "%s.PowerSupply.BattHV.Bdy.1", 0);
    return rc;
}

int car_VhclLoads_Read(tInfo *tr)
{
    // Components that are not elastically mounted ride on the body part that carries them.
    if (!car.EMB[Plf].Mounted && car.EMB[Plf].Bdy.mass > 1e-9)
        car_BdyAdd(&car.TrimLoadB.Bdy, &car.EMB[Plf].Bdy);
    if (!car.EMB[Cab].Mounted && car.EMB[Cab].Bdy.mass > 1e-9)
        car_BdyAdd(&car.TrimLoadA.Bdy, &car.EMB[Cab].Bdy);

    car.Comp.A = car.BdyA.Bdy;
    car_BdyAdd(&car.Comp.A, &car.TrimLoadA.Bdy);
    if (car.EMB[Cab].Mounted) car_BdyAdd(&car.Comp.A, &car.EMB[Cab].Bdy);
    car_BdyAdd(&car.Comp.A, &car.EMB[Cab].TrimLoad);
    car_BdyAdd(&car.Comp.A, &car.EMB[Eng].Bdy);
    car.Comp.B = car.BdyB.Bdy;
    car_BdyAdd(&car.Comp.B, &car.TrimLoadB.Bdy);
    if (car.EMB[Plf].Mounted) car_BdyAdd(&car.Comp.B, &car.EMB[Plf].Bdy);
    car_BdyAdd(&car.Comp.B, &car.EMB[Plf].TrimLoad);

    Bdy_Clear(&car.VhclLoadA.Bdy);
    Bdy_Clear(&car.VhclLoadB.Bdy);
    memset(car.VhclLoadRecA, 0, sizeof car.VhclLoadRecA);
    memset(car.VhclLoadRecB, 0, sizeof car.VhclLoadRecB);
    for (tCarEMB &e : car.EMB) {
        Bdy_Clear(&e.VhclLoad);
        Bdy_Clear(&e.VhclLoad_J);
        memset(e.VhclLoadRec, 0, sizeof e.VhclLoadRec);
    }
    memset(car.Load, 0, sizeof car.Load);

    int rc = 0;
    for (int k = 0; k < 4 && tr != nullptr; k++) {
        char pre[32];
        snprintf(pre, sizeof pre, "VehicleLoad.%d", k);
        tBdy b;
        const int r = iGetBdyOpt(tr, pre, &b);
        if (r > 0) continue;
        if (r < 0) {
            LogErrF(EC_Init, "%s failed", pre);
            rc = -1;
            break;
        }
        if (!iEntryHasValue(tr, (std::string(pre) + ".pos").c_str())) continue;
        if (car_CheckBdy(&b, pre, 1) < 0) {
            rc = -1;
            continue;
        }
        Vhcl_FrD2Fr1(b.pos);
        const std::string mKey = std::string(pre) + ".mounted";
        const std::string m = iGetStrOpt(tr, mKey.c_str(), "");
        int mount;
        if (m.empty() || m == "Fr1" || m == "Fr1A")
            mount = 0;
        else if (m == "Fr1B")
            mount = 1;
        else if (m == "FrCab")
            mount = car.EMB[Cab].Mounted ? 2 : 0;
        else if (m == "FrPlf")
            mount = car.EMB[Plf].Mounted ? 3 : 1;
        else {
            LogErrF(EC_Init, "VehicleLoad: Unknown mount frame '%s', key '%s'", m.c_str(),
                    mKey.c_str());
            continue;
        }
        switch (mount) {
        case 0:
            car.VhclLoadRecA[k] = b;
            car_BdyAdd(&car.VhclLoadA.Bdy, &b);
            break;
        case 1:
            car.VhclLoadRecB[k] = b;
            car_BdyAdd(&car.VhclLoadB.Bdy, &b);
            break;
        default: {
            tCarEMB &e = car.EMB[mount == 2 ? Cab : Plf];
            e.VhclLoadRec[k] = b;
            car_BdyAdd(&e.VhclLoad, &b);
            addRelJoint(&e.VhclLoad_J, &b, mount == 2 ? Cab : Plf);
        }
        }
        car.Load[k].mount = mount;
        car.Load[k].mass = b.mass;
        memcpy(car.Load[k].pos, b.pos, sizeof b.pos);
    }
    // The public records are the run's inputs of the loads ("Car.Load.<k>.*"): they start as
    // read, or the first cycle would take the loads off again.
    memcpy(Car.Load, car.Load, sizeof Car.Load);
    car_calc_Body1Bodies(0);
    return rc;
}

namespace {

// The composites of the body parts with their loads change only when a part or a load changes
// (the build, a trim load added, a vehicle load the test run moves), but the cycle asks for the
// composites with the wheel carriers, which move with the suspension, every step. The loaded
// parts are therefore summed again only when one of their summands differs, bit for bit, from
// the last sum's; the result is then that of the full sum.
struct tLoadedParts {
    bool valid;
    tBdy in[6]; // Comp.A, VhclLoadA, Cab's VhclLoad, Comp.B, VhclLoadB, Plf's VhclLoad
    tBdy compLoadA, compLoadB, conBdy1, unloaded;
};
tLoadedParts loadedParts;

// The sums of the loaded parts from their summands in, kept for the next cycles.
__attribute__((cold, noinline)) void loadedPartsResum(const tBdy *const in[6])
{
    tLoadedParts &l = loadedParts;
    for (int k = 0; k < 6; k++) l.in[k] = *in[k];
    l.compLoadA = car.Comp.A;
    car_BdyAdd(&l.compLoadA, &car.VhclLoadA.Bdy);
    car_BdyAdd(&l.compLoadA, &car.EMB[Cab].VhclLoad);
    l.compLoadB = car.Comp.B;
    car_BdyAdd(&l.compLoadB, &car.VhclLoadB.Bdy);
    car_BdyAdd(&l.compLoadB, &car.EMB[Plf].VhclLoad);
    l.conBdy1 = l.compLoadA;
    car_BdyAdd(&l.conBdy1, &l.compLoadB);
    l.unloaded = car.Comp.A;
    car_BdyAdd(&l.unloaded, &car.Comp.B);
    l.valid = true;
}

inline __attribute__((always_inline)) void loadedPartsSum(void)
{
    const tBdy *const in[6] = {&car.Comp.A, &car.VhclLoadA.Bdy, &car.EMB[Cab].VhclLoad,
                               &car.Comp.B, &car.VhclLoadB.Bdy, &car.EMB[Plf].VhclLoad};
    tLoadedParts &l = loadedParts;
    unsigned long long diff = l.valid ? 0 : 1;
#pragma GCC unroll 1
    for (int k = 0; k < 6; k++) diff |= car_BdyBitDiff(in[k], &l.in[k]);
    if (diff != 0) [[unlikely]]
        loadedPartsResum(in);
    car.CompLoad.A = l.compLoadA;
    car.CompLoad.B = l.compLoadB;
    car.ConBdy1 = l.conBdy1;
    car.Unloaded = l.unloaded;
}

// The union for the cycle's sums with the wheel carriers and of the vehicle total, out of line:
// one copy of its code for the five calls of a cycle (in the shorter encoding where the
// processor has it).
__attribute__((noinline)) void cycleBdyAdd(tBdy *dst, const tBdy *src)
{
    car_BdyAdd(dst, src);
}

// Two unions side by side, lane 0 and lane 1 of two-lane registers: the part A and the part B
// sums take their first carriers together. Each lane does car_BdyAdd's operations in its order
// (the branches on the masses as selects), so the results are its own bit for bit.
typedef double tPair __attribute__((vector_size(16)));
typedef long long tPairMask __attribute__((vector_size(16)));

// mass, inertia xx yy zz xy xz yz (the upper triangle), centre of mass
struct tBdyPair {
    tPair mass, I[6], pos[3];
};

inline __attribute__((always_inline)) void pairLoad(tBdyPair &P, const tBdy &a, const tBdy &b)
{
    P.mass = tPair{a.mass, b.mass};
    const int r[6] = {0, 1, 2, 0, 0, 1}, c[6] = {0, 1, 2, 1, 2, 2};
    for (int k = 0; k < 6; k++) P.I[k] = tPair{a.I[r[k]][c[k]], b.I[r[k]][c[k]]};
    for (int k = 0; k < 3; k++) P.pos[k] = tPair{a.pos[k], b.pos[k]};
}

// P = S with its two lanes swapped.
inline __attribute__((always_inline)) void pairSwap(tBdyPair &P, const tBdyPair &S)
{
    P.mass = tPair{S.mass[1], S.mass[0]};
    for (int k = 0; k < 6; k++) P.I[k] = tPair{S.I[k][1], S.I[k][0]};
    for (int k = 0; k < 3; k++) P.pos[k] = tPair{S.pos[k][1], S.pos[k][0]};
}

// Lane l of the union as Bdy_AddInline and car_BdyAdd store it.
inline __attribute__((always_inline)) void laneStore(const tBdyPair &P, int l, tBdy &o)
{
    for (int k = 0; k < 3; k++) o.pos[k] = P.pos[k][l];
    o.mass = P.mass[l];
    o.weight = -BDY_GRAVITY * P.mass[l];
    o.I[0][0] = P.I[0][l];
    o.I[1][1] = P.I[1][l];
    o.I[2][2] = P.I[2][l];
    o.I[0][1] = o.I[1][0] = P.I[3][l];
    o.I[0][2] = o.I[2][0] = P.I[4][l];
    o.I[1][2] = o.I[2][1] = P.I[5][l];
}

// B = B u A in each lane; out of line, one copy for the cycle's three calls.
__attribute__((noinline)) void pairAdd(tBdyPair &B, const tBdyPair &A)
{
    const tPair zero = {0.0, 0.0}, one = {1.0, 1.0};
    const tPair m1 = B.mass, m2 = A.mass, m = m1 + m2;
    const tPairMask none = m == zero, firstNone = m1 == zero;
    const tPair div = none ? one : m; // no division by zero in a lane whose result is not taken
    tPair g[3];
    for (int k = 0; k < 3; k++) {
        const tPair mixed = (m1 * B.pos[k] + m2 * A.pos[k]) / div;
        g[k] = none ? B.pos[k] : firstNone ? A.pos[k] : mixed;
    }
    tPair I[6] = {zero, zero, zero, zero, zero, zero};
    Bdy_AddPartInertia(I, g, m1, B.pos, B.I);
    Bdy_AddPartInertia(I, g, m2, A.pos, A.I);
    // car_BdyAdd's clean-up: magnitudes below 1e-10 become 0.
    const tPairMask noSign = {0x7fffffffffffffffLL, 0x7fffffffffffffffLL};
    const tPair eps = {1e-10, 1e-10};
    for (int k = 0; k < 6; k++) {
        const tPair mag = (tPair)((tPairMask)I[k] & noSign);
        B.I[k] = mag < eps ? zero : I[k];
    }
    for (int k = 0; k < 3; k++) B.pos[k] = g[k];
    B.mass = m;
}

// A carrier of slot i as the cycle takes it: at its design centre of mass, moved by the
// suspension when withSusp.
inline __attribute__((always_inline)) void carrierBdy(int i, int withSusp, tBdy &c)
{
    const tSuspMod &s = car.SuspMod[i];
    c = s.Carrier;
    for (int k = 0; k < 3; k++) c.pos[k] = s.CoM_Design_1[k] + (withSusp ? s.dCoM_1[k] : 0);
}

} // namespace

void car_calc_Body1Bodies(int withSusp)
{
    loadedPartsSum();
    // The carriers of the first front axle ride with part A, all others with part B. Two axles:
    // B's two carriers side by side with A's, then the vehicle total.
    car.WithWhl.A = car.CompLoad.A;
    car.WithWhl.B = car.CompLoad.B;
    const int n = car_nWheels();
    if (n == 4) {
        tBdyPair sum, add;
        pairLoad(sum, car.WithWhl.A, car.WithWhl.B);
        for (int k = 0; k < 2; k++) {
            pairLoad(add, car.SuspMod[k].Carrier, car.SuspMod[2 + k].Carrier);
            for (int c = 0; c < 3; c++) {
                const tSuspMod &a = car.SuspMod[k], &b = car.SuspMod[2 + k];
                add.pos[c] = tPair{a.CoM_Design_1[c], b.CoM_Design_1[c]} +
                             (withSusp ? tPair{a.dCoM_1[c], b.dCoM_1[c]} : tPair{0.0, 0.0});
            }
            pairAdd(sum, add);
        }
        laneStore(sum, 0, car.WithWhl.A);
        laneStore(sum, 1, car.WithWhl.B);
        // The vehicle total A u B in lane 0: the two sums as they are plus the same with the
        // lanes swapped (lane 1 does B u A, not taken), without reading the stores back.
        pairSwap(add, sum);
        pairAdd(sum, add);
        laneStore(sum, 0, car.GenBdy1);
    } else {
        for (int i = 0; i < n; i++) {
            tBdy c;
            carrierBdy(i, withSusp, c);
            cycleBdyAdd(i < 2 ? &car.WithWhl.A : &car.WithWhl.B, &c);
        }
        car.GenBdy1 = car.WithWhl.A;
        cycleBdyAdd(&car.GenBdy1, &car.WithWhl.B);
    }
    // The equations take the parts and trim loads at these copies.
    for (tCarBdy *b : {&car.BdyA, &car.TrimLoadA, &car.VhclLoadA, &car.BdyB, &car.TrimLoadB,
                       &car.VhclLoadB})
        memcpy(b->pos_Eq, b->Bdy.pos, sizeof b->pos_Eq);
    for (tCarEMB &e : car.EMB)
        memcpy(e.TrimLoad_posEq, e.TrimLoad_J.pos, sizeof e.TrimLoad_posEq);
}

void car_LoadedParts_Forget(void)
{
    loadedParts = tLoadedParts{};
}

void AssignBdyPositionsToSC_1(void)
{
    memcpy(car.SC_1.BdyA, car.BdyA.Bdy.pos, sizeof car.SC_1.BdyA);
    memcpy(car.SC_1.BdyB, car.BdyB.Bdy.pos, sizeof car.SC_1.BdyB);
}

void AssignTrimLoadPositionsToSC_1(void)
{
    memcpy(car.SC_1.TrimLoadA, car.TrimLoadA.Bdy.pos, sizeof car.SC_1.TrimLoadA);
    memcpy(car.SC_1.TrimLoadB, car.TrimLoadB.Bdy.pos, sizeof car.SC_1.TrimLoadB);
    memcpy(car.SC_1.CabTrim, car.EMB[Cab].TrimLoad.pos, sizeof car.SC_1.CabTrim);
    memcpy(car.SC_1.PlfTrim, car.EMB[Plf].TrimLoad.pos, sizeof car.SC_1.PlfTrim);
    memcpy(car.SC_1.Eng, car.EMB[Eng].Bdy.pos, sizeof car.SC_1.Eng);
    memcpy(car.SC_1.Eng_J, car.EMB[Eng].Bdy_J.pos, sizeof car.SC_1.Eng_J);
}

namespace {

bool present(const tBdy *b)
{
    return b != nullptr && b->mass > 1e-10;
}

// A mass on a component: its sums in Fr1 and relative to the joint when it is mounted, else the
// body part that carries it.
void addOnComponent(const tBdy *b, int c, tBdy *inFr1, tBdy *relJ, tBdy *carrier)
{
    if (!present(b)) return;
    if (car.EMB[c].Mounted) {
        car_BdyAdd(inFr1, b);
        addRelJoint(relJ, b, c);
    } else {
        car_BdyAdd(carrier, b);
    }
}

} // namespace

int car_UpdTrimLoad(const tBdy *onA, const tBdy *onB, const tBdy *onEng, const tBdy *onCab,
                    const tBdy *onPlf)
{
    if (present(onA)) car_BdyAdd(&car.TrimLoadA.Bdy, onA);
    if (present(onB)) car_BdyAdd(&car.TrimLoadB.Bdy, onB);
    addOnComponent(onEng, Eng, &car.EMB[Eng].Bdy, &car.EMB[Eng].Bdy_J, &car.TrimLoadA.Bdy);
    addOnComponent(onPlf, Plf, &car.EMB[Plf].TrimLoad, &car.EMB[Plf].TrimLoad_J,
                   &car.TrimLoadB.Bdy);
    addOnComponent(onCab, Cab, &car.EMB[Cab].TrimLoad, &car.EMB[Cab].TrimLoad_J,
                   &car.TrimLoadA.Bdy);
    for (const tBdy *b : {onA, onEng, onCab})
        if (present(b)) car_BdyAdd(&car.Comp.A, b);
    for (const tBdy *b : {onB, onPlf})
        if (present(b)) car_BdyAdd(&car.Comp.B, b);
    car_calc_Body1Bodies(0);
    AssignTrimLoadPositionsToSC_1();
    car_AxleDistances();
    car_calc_Body1Bodies(1);
    return 0;
}

int car_UpdTrimLoadWC(tBdy *const b[12])
{
    for (int i = 0; i < CarModel_nSuspMod; i++) {
        if (b[i] == nullptr) continue;
        memcpy(b[i]->pos, car.SuspMod[i].WhlDesign_1, sizeof b[i]->pos);
        if (!present(b[i])) continue;
        tSuspMod &s = car.SuspMod[i];
        car_BdyAdd(&s.Carrier, b[i]);
        car_BdyAdd(&s.Wheel, b[i]);
        // The carrier's frame sits at its centre of mass, which the added mass moves.
        memcpy(s.CoM_Design_1, s.Carrier.pos, sizeof s.CoM_Design_1);
    }
    car_calc_Body1Bodies(0);
    car_AxleDistances();
    car_calc_Body1Bodies(1);
    return 0;
}
