// Masses fixed to the vehicle body: the trim loads of the vehicle data set, the power-train
// assembly positions, the vehicle loads of the test run, and the composite bodies formed from
// them. Test-run start thread; nothing here allocates.
#include "vehicle/body/Car_Body.h"

#include "core/num/ObjectId.h"
#include "core/num/Vec3.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "vehicle/body/Car_Body_Internal.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/body/VhclRefPnt.h"
#include "vehicle/records/CarModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

namespace {

enum { Cab = 0, Plf = 1, Eng = 2 };

void sub3(double p[3], const double j[3])
{
    for (int k = 0; k < 3; k++) p[k] -= j[k];
}

// b relative to the joint of component c added to dst.
void addRelJoint(tBdy *dst, const tBdy *b, int c)
{
    // Works on a copy, so the caller can add the same body to a sum in Fr1 as well. Only the
    // position is shifted by the joint; mass and inertia go in unchanged.
    tBdy r = *b;
    sub3(r.pos, car.EMB[c].JointPos);
    car_BdyAdd(dst, &r);
}

// A body given in the engine's frame, into Fr1 through the engine mount: position J + R p,
// inertia R I R^T.
void engine2Fr1(tBdy *b)
{
    // Needs JointPos and TrVFr2FrM of the engine to be set already; both are read whether or not
    // the engine is mounted.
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

// Sorts one checked load by its mount name. An engine load may be given in the engine's frame or
// in FrD; for the other mounts the position is taken as FrD. The body arrives as read and is
// converted on a copy.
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
                iValueError(inf, refKey.c_str(), "Unknown reference frame '%s'", ref.c_str());
            Vhcl_FrD2Fr1(b.pos);
        }
        // Trim loads of a mounted engine go straight into the engine's own Bdy, not into a
        // separate TrimLoad sum as for cab and platform.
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
            // An unmounted component hands its load to the part that carries it: the cab to part
            // A, the platform to part B.
            car_BdyAdd(c == Cab ? &car.TrimLoadA.Bdy : &car.TrimLoadB.Bdy, &b);
        }
    }
    // Any other mount: the load belongs to no body of this vehicle and is left out.
}

} // namespace

// Needs the mountings in car.EMB, since the sums are chosen by Mounted and shifted by JointPos.
// Only the sums of parts A and B are cleared here; those of the mounted bodies are added to as
// they stand. Returns -1 when a load fails car_CheckBdy, while one that cannot be read is logged
// and left out.
int car_TrimLoads_Read(tInfo *inf)
{
    int rc = 0;
    Bdy_Clear(&car.TrimLoadA.Bdy);
    Bdy_Clear(&car.TrimLoadB.Bdy);
    for (int n = 0;; n++) {
        char pre[32], key[48];
        snprintf(pre, sizeof pre, "TrimLoad.%d", n);
        snprintf(key, sizeof key, "%s.mass", pre);
        // The first number without a mass ends the list: with TrimLoad.0 and TrimLoad.2 given,
        // TrimLoad.2 is not reached.
        if (!iEntryHasValue(inf, key)) break;
        tBdy b;
        const int r = iGetBdyOpt(inf, pre, &b);
        if (r < 0) {
            LogErrF(EC_Init, "TrimLoad '%s' failed", pre);
            continue;
        }
        snprintf(key, sizeof key, "%s.pos", pre);
        if (r > 0 || !iEntryHasValue(inf, key)) continue;
        if (car_CheckBdy(&b, pre, 1, 1, inf) < 0) {
            rc = -1;
            continue;
        }
        readOneTrimLoad(inf, pre, b);
    }
    return rc;
}

// Returns 0 and leaves the outputs alone when there is no Mounting key. Otherwise the outputs are
// filled one by one, and each whose value could not be read keeps what the caller put there, even
// when the result is -1.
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
        // The data set holds the short name, the lookup wants the long one: "FrEng" is searched as
        // "Vehicle_FrEng". "Fr1" is handled before this and means part A.
        const int code = Vhcl_Str2iMountFrame(("Vehicle_" + m).c_str());
        if (code == MountFrame_Other) {
            iValueError(inf, mKey.c_str(), "Unknown mount frame '%s'", m.c_str());
            rc = -1;
        } else {
            *mountFrame = code;
        }
    }
    const std::string refKey = pre + ".RefFr", posKey = pre + ".pos", oriKey = pre + ".Ori";
    const std::string ref = iGetStrOpt(inf, refKey.c_str(), "");
    double p[3], o[3];
    int rows = 0;
    // True only for a table of exactly three rows. The values go into locals first, so that a
    // short table does not spoil the caller's pos or ori.
    auto get3 = [&](const std::string &key, double v[3]) {
        return iGetTable(inf, key.c_str(), v, 3, 1, &rows) == 0 && rows == 3;
    };
    // An empty Mounting has left *mountFrame as passed in, so here the caller's preset can decide
    // the branch.
    if (*mountFrame == MountFrame_FrEng && ref == "FrEng") {
        // Zeroed because engine2Fr1 also turns the inertia; only the position is used afterwards.
        tBdy b{};
        if (get3(posKey, b.pos)) {
            engine2Fr1(&b);
            memcpy(pos, b.pos, sizeof b.pos);
        } else {
            rc = -1;
        }
        // A missing orientation returns at once, with mount frame and position possibly already
        // stored.
        if (!get3(oriKey, o)) return -1;
        // The engine's own orientation is zero while it is not elastically mounted.
        for (int k = 0; k < 3; k++) ori[k] = o[k] * num::Deg2RadShort;
        return rc;
    }
    if (!ref.empty() && ref != "FrEng" && ref != "FrD") {
        iValueError(inf, refKey.c_str(), "Unknown reference frame '%s'", ref.c_str());
        rc = -1;
    }
    if (get3(posKey, p)) {
        Vhcl_FrD2Fr1(p);
        memcpy(pos, p, sizeof p);
    } else {
        rc = -1;
    }
    if (!get3(oriKey, o)) return -1;
    for (int k = 0; k < 3; k++) ori[k] = o[k] * num::Deg2RadShort;
    return rc;
}

int car_PTAssembly_Read(tInfo *inf)
{
    int rc = 0;
    // Formats without %d simply ignore the extra argument k. "%s.Gearbox.%d.Bdy" with k = 3 gives
    // "PowerTrain.Gearbox.3.Bdy". A failure is remembered in rc and the remaining assemblies are
    // still read.
    auto one = [&](tCarPTAssembly &e, const char *fmt, int k) {
        char pre[64];
        snprintf(pre, sizeof pre, fmt, "PowerTrain", k);
        if (iGetPowerTrainAssembly(inf, pre, &e.mountFrame, e.pos, e.ori) < 0) rc = -1;
    };
    one(car.PTA.Engine, "%s.Engine.Bdy", 0);
    one(car.PTA.EngineTank, "%s.Engine.Tank.Bdy", 0);
    one(car.PTA.Motor, "%s.Motor.Bdy", 0);
    for (int k = 0; k < 12; k++) one(car.PTA.Gearbox[k], "%s.Gearbox.%d.Bdy", k);
    // Starts at 1: the motor without a number has its own record, car.PTA.Motor, and MotorN[0] is
    // not filled here.
    for (int k = 1; k < car_nWheels(); k++) one(car.PTA.MotorN[k], "%s.Motor%d.Bdy", k);
    one(car.PTA.BattLV[0], "%s.PowerSupply.BattLV.Bdy.0", 0);
    one(car.PTA.BattLV[1], "%s.PowerSupply.BattLV.Bdy.1", 0);
    one(car.PTA.BattHV[0], "%s.PowerSupply.BattHV.Bdy.0", 0);
    one(car.PTA.BattHV[1], "%s.PowerSupply.BattHV.Bdy.1", 0);
    return rc;
}

// Runs after car_TrimLoads_Read, whose sums it extends, and once per set-up: a second run would
// add the unmounted cab and platform to the trim loads again. With tr null there are no vehicle
// loads, but the composites are still formed.
int car_VhclLoads_Read(tInfo *tr)
{
    // Components that are not elastically mounted ride on the body part that carries them.
    if (!car.EMB[Plf].Mounted && car.EMB[Plf].Bdy.mass > 1e-9)
        car_BdyAdd(&car.TrimLoadB.Bdy, &car.EMB[Plf].Bdy);
    if (!car.EMB[Cab].Mounted && car.EMB[Cab].Bdy.mass > 1e-9)
        car_BdyAdd(&car.TrimLoadA.Bdy, &car.EMB[Cab].Bdy);

    car.Comp.A = car.BdyA.Bdy;
    car_BdyAdd(&car.Comp.A, &car.TrimLoadA.Bdy);
    // An unmounted cab is already inside TrimLoadA from the step above, so adding it here too
    // would count it twice. The engine is not merged that way and is therefore added without a
    // test of Mounted.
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
    // Four fixed slots, and unlike the trim loads a gap does not end the list. A load that cannot
    // be read stops the loop, one that fails the check is skipped; both give -1.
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
        if (car_CheckBdy(&b, pre, 1, 1, tr) < 0) {
            rc = -1;
            continue;
        }
        Vhcl_FrD2Fr1(b.pos);
        const std::string mKey = std::string(pre) + ".mounted";
        const std::string m = iGetStrOpt(tr, mKey.c_str(), "");
        // Code of the carrying body: 0 part A, 1 part B, 2 cab, 3 platform. Cab and platform fall
        // back to 0 and 1 when not mounted, so 2 and 3 stand for mounted bodies only.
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
            iValueError(tr, mKey.c_str(), "VehicleLoad: Unknown mount frame '%s'", m.c_str());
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
            // The record stays in Fr1 axes from Fr1's origin; the shift to the joint is made only
            // for the sum VhclLoad_J. car_Loads2car keeps to the same split when it sums the
            // records anew.
            e.VhclLoadRec[k] = b;
            car_BdyAdd(&e.VhclLoad, &b);
            addRelJoint(&e.VhclLoad_J, &b, mount == 2 ? Cab : Plf);
        }
        }
        // car_Loads2car picks the record array by this code and the slot k, so both must match
        // where the load was stored above.
        car.Load[k].mount = mount;
        car.Load[k].mass = b.mass;
        memcpy(car.Load[k].pos, b.pos, sizeof b.pos);
    }
    // The public records are the run's inputs of the loads ("Car.Load.<k>.*"): they start as
    // read, or the first cycle would take the loads off again.
    memcpy(Car.Load, car.Load, sizeof Car.Load);
    // The carriers are taken at their design positions here, without the suspension's
    // displacement.
    car_calc_Body1Bodies(0);
    return rc;
}

// Adds src to dst and tidies the inertia. Elements below 1e-10 in size become exactly zero (3e-11
// gives 0, -2e-10 stays), and the upper triangle is copied to the lower, so the tensor remains
// exactly symmetric over many additions.
void car_BdyAdd(tBdy *dst, const tBdy *src)
{
    Bdy_Add(dst, src);
    double(&I)[3][3] = dst->I;
    auto small = [](double v) { return std::fabs(v) < 1e-10 ? 0.0 : v; };
    for (int k = 0; k < 3; k++) I[k][k] = small(I[k][k]);
    I[1][0] = I[0][1] = small(I[0][1]);
    I[2][0] = I[0][2] = small(I[0][2]);
    I[2][1] = I[1][2] = small(I[1][2]);
}

// The order matters: car_calc_WithCarriers starts from the CompLoad bodies that
// car_calc_LoadedParts forms.
void car_calc_Body1Bodies(int withSusp)
{
    car_calc_LoadedParts();
    car_calc_WithCarriers(withSusp);
}

// Starts from Comp, which it does not change, so it can be repeated whenever the vehicle loads
// change, as car_Loads2car does. With 900 kg in Comp.A, 700 kg in Comp.B and 150 kg of load on
// part A, CompLoad.A has 1050 kg, ConBdy1 1750 kg and Unloaded 1600 kg.
void car_calc_LoadedParts(void)
{
    // The body parts with their loads, the two parts together, and without their loads.
    car.CompLoad.A = car.Comp.A;
    car_BdyAdd(&car.CompLoad.A, &car.VhclLoadA.Bdy);
    car_BdyAdd(&car.CompLoad.A, &car.EMB[Cab].VhclLoad);
    car.CompLoad.B = car.Comp.B;
    car_BdyAdd(&car.CompLoad.B, &car.VhclLoadB.Bdy);
    car_BdyAdd(&car.CompLoad.B, &car.EMB[Plf].VhclLoad);
    car.ConBdy1 = car.CompLoad.A;
    car_BdyAdd(&car.ConBdy1, &car.CompLoad.B);
    car.Unloaded = car.Comp.A;
    car_BdyAdd(&car.Unloaded, &car.Comp.B);
    // The equations take the parts and trim loads at these copies.
    for (tCarBdy *b : {&car.BdyA, &car.TrimLoadA, &car.VhclLoadA, &car.BdyB, &car.TrimLoadB,
                       &car.VhclLoadB})
        memcpy(b->pos_Eq, b->Bdy.pos, sizeof b->pos_Eq);
    // For the mounted bodies the position relative to the joint is taken, not the one in Fr1.
    for (tCarEMB &e : car.EMB)
        memcpy(e.TrimLoad_posEq, e.TrimLoad_J.pos, sizeof e.TrimLoad_posEq);
    car_FrcCplBodyA();
}

namespace {

// Whether the axle of the left wheel slot j is coupled by forces and tells its own bodies.
bool ownBodiesCoupled(int j)
{
    const tSuspKnC_CfgIF &c = car.SuspMod[j].KnCCfgIF;
    return c.ForceCoupling == 1 && c.OwnBodies.mass > 0;
}

} // namespace

int car_FrcCplOwnAxles(void)
{
    const int n = std::min(car_nWheels(), static_cast<int>(CarModel_nSuspMod));
    int count = 0;
    // Steps over left slots and asks for a right partner: n = 4 looks at slots 0 and 2, and with n
    // = 5 slot 4 is passed over. Each coupled axle counts 1.
    for (int j = 0; j + 1 < n; j += 2) count += ownBodiesCoupled(j);
    return count;
}

// Part A for the force coupling: for each coupled axle both wheel carriers are added and the
// axle's own bodies taken off. With 1000 kg, two carriers of 40 kg and own bodies of 70 kg, 1010
// kg result. Without such an axle it is a plain copy of BdyA.
void car_FrcCplBodyA(void)
{
    tBdy a = car.BdyA.Bdy;
    const int n = std::min(car_nWheels(), static_cast<int>(CarModel_nSuspMod));
    for (int j = 0; j + 1 < n; j += 2) {
        if (!ownBodiesCoupled(j)) continue;
        const tSuspKnC_CfgIF &c = car.SuspMod[j].KnCCfgIF;
        for (int k : {j, j + 1}) {
            tBdy wc = car.SuspMod[k].Carrier;
            memcpy(wc.pos, car.SuspMod[k].CoM_Design_1, sizeof wc.pos);
            car_BdyAdd(&a, &wc);
        }
        tBdy own = c.OwnBodies;
        // Subtraction by adding a negative body: mass, weight and inertia change sign, while the
        // position stays, as it tells where the mass is removed.
        own.mass = -own.mass;
        own.weight = -own.weight;
        for (auto &row : own.I)
            for (double &v : row) v = -v;
        car_BdyAdd(&a, &own);
    }
    car.BdyAFrcCpl.Bdy = a;
    memcpy(car.BdyAFrcCpl.pos_Eq, a.pos, sizeof car.BdyAFrcCpl.pos_Eq);
}

void car_calc_WithCarriers(int withSusp)
{
    // With the wheel carriers at their design centres of mass, moved by the suspension when
    // withSusp: those of the first front axle ride with part A, all others with part B; then the
    // vehicle total.
    car.WithWhl.A = car.CompLoad.A;
    car.WithWhl.B = car.CompLoad.B;
    const int n = car_nWheels();
    for (int i = 0; i < n; i++) {
        const tSuspMod &s = car.SuspMod[i];
        // A copy, because its position is replaced below and the slot's Carrier must keep its own.
        tBdy c = s.Carrier;
        for (int k = 0; k < 3; k++) c.pos[k] = s.CoM_Design_1[k] + (withSusp ? s.dCoM_1[k] : 0);
        car_BdyAdd(i < 2 ? &car.WithWhl.A : &car.WithWhl.B, &c);
    }
    car.GenBdy1 = car.WithWhl.A;
    car_BdyAdd(&car.GenBdy1, &car.WithWhl.B);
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
    // The engine has no trim load of its own to copy: such loads are already part of its Bdy and
    // Bdy_J.
    memcpy(car.SC_1.Eng, car.EMB[Eng].Bdy.pos, sizeof car.SC_1.Eng);
    memcpy(car.SC_1.Eng_J, car.EMB[Eng].Bdy_J.pos, sizeof car.SC_1.Eng_J);
}

namespace {

bool present(const tBdy *b)
{
    // A null pointer, an empty body and a negative mass all count as absent.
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

// Adds the given bodies, with positions in Fr1, to what is already there, so each call adds anew.
// Null or massless arguments are skipped.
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
    // Comp is extended rather than rebuilt. Engine and cab loads belong to Comp.A whether mounted
    // or not, since it contains both TrimLoadA and the mounted bodies; the platform's belong to
    // Comp.B likewise.
    for (const tBdy *b : {onA, onEng, onCab})
        if (present(b)) car_BdyAdd(&car.Comp.A, b);
    for (const tBdy *b : {onB, onPlf})
        if (present(b)) car_BdyAdd(&car.Comp.B, b);
    car_calc_Body1Bodies(0);
    AssignTrimLoadPositionsToSC_1();
    car_AxleDistances();
    // The second pass puts the carriers at their displaced positions, so WithWhl and GenBdy1 end
    // up with the suspension's travel included.
    car_calc_Body1Bodies(1);
    return 0;
}

int car_UpdTrimLoadWC(tBdy *const b[12])
{
    for (int i = 0; i < CarModel_nSuspMod; i++) {
        if (b[i] == nullptr) continue;
        // Writes into the caller's body: the load is placed at the wheel's design position
        // whatever was given, even if its mass then turns out to be nil.
        memcpy(b[i]->pos, car.SuspMod[i].WhlDesign_1, sizeof b[i]->pos);
        if (!present(b[i])) continue;
        tSuspMod &s = car.SuspMod[i];
        // The mass counts in both the carrier and the wheel record of the slot.
        car_BdyAdd(&s.Carrier, b[i]);
        car_BdyAdd(&s.Wheel, b[i]);
        // The carrier's frame sits at its centre of mass, which the added mass moves.
        memcpy(s.CoM_Design_1, s.Carrier.pos, sizeof s.CoM_Design_1);
    }
    // Comp holds no wheel carriers and needs no update; only the sums built on it are formed
    // again.
    car_calc_Body1Bodies(0);
    car_AxleDistances();
    car_calc_Body1Bodies(1);
    return 0;
}
