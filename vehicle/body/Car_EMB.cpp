// Elastically mounted bodies: the cab, the platform and the engine read from the vehicle data
// set, their mount forces each cycle, their quantities, frame conversions and user force hooks.
// Set-up on the test-run start thread; car_EMB_Calc on the cycle thread (no allocation, no
// logging).
#include "vehicle/body/Car_EMB.h"

#include "core/dict/DataDict.h"
#include "core/num/Bdy.h"
#include "core/num/LM.h"
#include "core/num/ObjectId.h"
#include "core/num/Vec3.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/body/Car_Body.h"
#include "vehicle/body/Car_Body_Internal.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/body/Hydromount.h"
#include "vehicle/body/VhclRefPnt.h"
#include "vehicle/records/CarModel.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr double Gravity = 9.806;
constexpr double Placeholder = 1e-9; // mass and moments of a body that is not there [kg, kgm^2]
// Ids 0 to 4 are the generalised components and 3 j + 5 + k the directions of force element j. The
// last direction of a fifth element has 3 * 4 + 5 + 2 = 19, so 20 slots hold every id that the
// suspension kinds can produce.
constexpr int nUserFunc = 20;

enum { Cab = CarEMB_Cab, Plf = CarEMB_Plf, Eng = CarEMB_Eng };

// Hooks are kept per body and id apart from car.EMB, so they outlive car_EMB_Delete and a new
// set-up. getFrcEl copies them into the elements, and only car_EMB_Cleanup clears them.
tCarEMBUserFrcFunc UserFunc[CarModel_nEMB][nUserFunc];
// Index of the first mounted body, where car_EMB_Calc starts its loop. The value CarModel_nEMB
// means none is mounted and makes that loop empty.
int FirstMounted = CarModel_nEMB;

// The order is binding: the index is the id given to getFrcEl and also selects the deflection and
// speed that car_EMB_Calc passes to the component.
const char *const GenName[CarEMB_nGen] = {"Frc_X", "Frc_Y", "Frc_Z", "Trq_X", "Trq_Y"};

// R = Rz(rz) Ry(ry) Rx(rx), row-major.
void rotZYX(const double a[3], double R[3][3])
{
    // a holds the angles about x, y and z in rad. With only a[2] at 90 degrees the first column of
    // R becomes (0, 1, 0), so the turned frame's x axis points along y of the reference frame.
    const double cx = std::cos(a[0]), sx = std::sin(a[0]);
    const double cy = std::cos(a[1]), sy = std::sin(a[1]);
    const double cz = std::cos(a[2]), sz = std::sin(a[2]);
    const double r[3][3] = {{cz * cy, cz * sy * sx - sz * cx, cz * sy * cx + sz * sx},
                            {sz * cy, sz * sy * sx + cz * cx, sz * sy * cx - cz * sx},
                            {-sy, cy * sx, cy * cx}};
    memcpy(R, r, sizeof r);
}

// out must not be the same array as v, since out[0] is written before v[0] is read for the other
// rows.
void matVec(const double R[3][3], const double v[3], double out[3])
{
    for (int i = 0; i < 3; i++) out[i] = R[i][0] * v[0] + R[i][1] * v[1] + R[i][2] * v[2];
}

using vec3::dot;

void placeholderBdy(tBdy *b)
{
    Bdy_Clear(b);
    b->mass = b->I[0][0] = b->I[1][1] = b->I[2][2] = Placeholder;
    // Weights are negative here because z points up; the preload in newPart turns the sign round
    // again.
    b->weight = -Gravity * Placeholder;
}

// Errors can be counted by the data set reader or by the log. Comparing the sum before and after a
// group of reads shows whether one of them failed, which the returned numbers alone can't tell.
int errCount()
{
    return GetInfoErrorCount() + Log_nError.load();
}

// Three values of key into v: 1 when found.
int getVec3Opt(tInfo *inf, const char *key, double v[3])
{
    // Read into a local buffer first, so that v keeps the caller's default when the key is missing
    // or doesn't have exactly three rows.
    double buf[3];
    int rows = 0;
    if (iGetTableOpt(inf, key, buf, 3, 1, &rows) != 0 || rows != 3) return 0;
    memcpy(v, buf, sizeof buf);
    return 1;
}

// The pointers are set to null after the release, so car_EMB_Delete can run again over the same
// elements, as it does at the start of each set-up, without releasing anything twice.
void freeFrcEl(tCarEMB_FrcEl &c)
{
    LMDelete(c.Spring);
    LMDelete(c.Damper);
    Hydromount_Delete(c.Hydro);
    c.Spring = c.Damper = nullptr;
    c.Hydro = nullptr;
}

// A characteristic of two columns under key into *map: 0, or -1 (logged).
int readCharacteristic(tInfo *inf, const char *key, tLinMap **map)
{
    if (!iEntryHasValue(inf, key)) {
        iFileError(inf, "Missing characteristic '%s'", key);
        return -1;
    }
    int rows = 0;
    // The table comes column after column: with 4 rows, t[0] to t[3] are the breakpoints and t[4]
    // to t[7] their values. Hence t + rows as the second argument below.
    float *t = iGetTableFlt2(inf, key, 2, &rows);
    *map = t != nullptr && rows > 0 ? LMInit(t, t + rows, rows, LM_FORM_BREAKPOINTS) : nullptr;
    free(t);
    if (*map == nullptr) {
        iFileError(inf, "Can't initalize characteristic '%s'", key);
        return -1;
    }
    return 0;
}

// One generalised component (id 0..4, e the zero vector) or one direction of a force element
// (id 3 j + 5 + k, e its direction in the vehicle-side frame) under the key K; mounted the
// body the mounting carries, relative to J; p the preload vector. 0 or -1.
int getFrcEl(tInfo *inf, int i, const char *K, tCarEMB_FrcEl *comp, const tBdy &mounted,
             const double p[3], const double e[3], int id)
{
    const std::string key = K;
    auto k = [&](const char *suffix) { return key + suffix; };
    int rc = 0;

    const std::string kind = iGetStrOpt(inf, k(".Kind").c_str(), "Coeff");
    if (kind == "Coeff") {
        comp->Kind = 0;
    } else if (kind == "Curve") {
        comp->Kind = 1;
    } else if (kind == "DVA") {
        comp->Kind = 2;
    } else if (kind == "User") {
        comp->Kind = 3;
        // The hook is taken once, here. One registered after car_EMB_New has no effect until the
        // next set-up, and without a hook the element keeps the force it has.
        comp->UserFunc = id < nUserFunc ? UserFunc[i][id] : nullptr;
    } else if (kind == "Hydromount" && id > 4) {
        // A hydromount exists only for a direction of a force element. For a generalised component
        // (id 0 to 4) the same word ends in the warning below and 'Coeff' is taken.
        comp->Kind = 4;
    } else {
        iValueWarn(inf, k(".Kind").c_str(),
                   "No supported kind '%s' for force element %s. 'Coeff' is taken", kind.c_str(),
                   K);
        comp->Kind = 0;
    }
    // Share of the preload along this direction. With p = (0, 0, 980.6) an upright z direction
    // gets 980.6 N and the x and y directions get 0. The generalised components have no direction,
    // so all five keep the full vertical load for the default lengths below.
    comp->F0 = id > 4 ? dot(p, e) : p[2];

    double s = 0; // stiffness at zero deflection, for the default spring length
    if (comp->Kind == 0 || comp->Kind == 2) {
        // Both values are read before the count is compared, so one pass reports every missing key
        // instead of stopping at the first.
        const int e0 = errCount();
        comp->c = iGetDbl(inf, k(".Spring.c").c_str());
        comp->d = iGetDbl(inf, k(".Damper.d").c_str());
        if (errCount() != e0) rc = -1;
        if (comp->c < 0) {
            iValueError(inf, k(".Spring.c").c_str(), "Force element %s with negative stiffness", K);
            rc = -1;
        }
        if (comp->d < 0) {
            iValueError(inf, k(".Damper.d").c_str(), "Force element %s with negative damping", K);
            rc = -1;
        }
        s = comp->c;
    } else if (comp->Kind == 1) {
        const std::string sk = k(".Spring.Data"), dk = k(".Damper.Data");
        if (readCharacteristic(inf, sk.c_str(), &comp->Spring) < 0) rc = -1;
        if (readCharacteristic(inf, dk.c_str(), &comp->Damper) < 0) rc = -1;
        if (comp->Spring != nullptr) {
            s = LMEvalDerive(comp->Spring, 0);
            if (s < 0) iFileError(inf, "Characteristic '%s' with negative stiffness", sk.c_str());
        }
        if (comp->Damper != nullptr && LMEvalDerive(comp->Damper, 0) < 0)
            iFileError(inf, "Characteristic '%s' with negative damping", dk.c_str());
    } else if (comp->Kind == 4) {
        // The hydromount gets its preload directly and reads its own data under K, so the
        // amplification factors and x0 below don't apply to it.
        comp->Hydro = Hydromount_New(inf, K, comp->F0);
        return comp->Hydro != nullptr ? 0 : -1;
    } else {
        return 0; // User: the function is all
    }

    comp->cAmplify = iGetDblOpt(inf, k(".Spring.Amplify").c_str(), 1);
    comp->dAmplify = iGetDblOpt(inf, k(".Damper.Amplify").c_str(), 1);
    double x0 = 0;
    switch (id) {
    case 0:
    case 1: x0 = 0; break;
    // Chosen so that the spring carries the weight at zero deflection: F0 = 3922.4 N with s =
    // 40000 N/m gives x0 = 0.09806 m, and x0 * s is F0 again. A stiffness of 0 would divide by
    // zero, so x0 stays 0 then.
    case 2: x0 = s != 0 ? comp->F0 / s : 0; break;
    case 3: x0 = s != 0 ? -comp->F0 * mounted.pos[1] / s : 0; break;
    case 4: x0 = s != 0 ? -comp->F0 * mounted.pos[0] / s : 0; break;
    // Only the vertical part of the direction gets a free length: for unturned axes z starts at
    // 0.2 m (0.1 m for the engine) and x and y at 0. The preload doesn't enter here.
    default: x0 = (i == Eng ? 0.1 : 0.2) * e[2]; break;
    }
    // A value in the data set replaces the default altogether; the preload is not added to it.
    comp->x0 = iGetDblOpt(inf, k(".Spring.x0").c_str(), x0);
    return rc;
}

// Force element j of body i (n elements share the preload p).
int newFrc(tInfo *inf, int i, int j, const tBdy &mounted, const double p[3])
{
    tCarEMB &b = car.EMB[i];
    tCarEMB_Frc &f = b.Frc[j];
    char K[48];
    snprintf(K, sizeof K, "%s.Frc.%d", EMB_Str(i), j);

    // Both points start at the element's design position: the vehicle side on Fr1A or Fr1B
    // as "<K>.Mounting" says, the body side on the body's own frame. The point is read here,
    // so the user's data set is left as it is.
    if (car_GetBdyPoint(inf, K, MountFrame_Fr1A, &f.VhclPnt) != 0) return -1;
    if (f.VhclPnt.mount != MountFrame_Fr1A && f.VhclPnt.mount != MountFrame_Fr1B) {
        iValueError(inf, (std::string(K) + ".Mounting").c_str(),
                    "Force element %s: vehicle-side point must be mounted on Fr1A or Fr1B", K);
        return -1;
    }

    // Columns of R are the element's x, y and z directions in the vehicle-side frame. Cab and
    // platform elements keep the identity; only engine elements can be turned.
    double R[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    if (i == Eng) {
        double ang[3] = {0, 0, 0};
        char key[64];
        snprintf(key, sizeof key, "%s.Orientation", K);
        getVec3Opt(inf, key, ang);
        for (double &a : ang) a *= num::Deg2RadShort;
        snprintf(key, sizeof key, "%s.RefFr", K);
        const char *ref = iGetStr(inf, key);
        if (ref == nullptr) return -1;
        double Ra[3][3];
        rotZYX(ang, Ra);
        if (strcmp(ref, "FrD") == 0) {
            memcpy(R, Ra, sizeof R);
        } else if (strcmp(ref, "FrEng") == 0) {
            // For "FrEng" the position is given in the engine's own turned frame, so it is read
            // again as written and converted, replacing the point read above. The conversion uses
            // JointPos and TrVFr2FrM, which newPart must have filled before it calls newFrc.
            snprintf(key, sizeof key, "%s.pos", K);
            double pos[3];
            int rows = 0;
            if (iGetTable(inf, key, pos, 3, 1, &rows) != 0 || rows != 3) return -1;
            Vhcl_FrEMBVFr2Fr1(Eng, pos);
            memcpy(f.VhclPnt.pos, pos, sizeof pos);
            for (int r = 0; r < 3; r++)
                for (int c = 0; c < 3; c++) {
                    R[r][c] = 0;
                    for (int m = 0; m < 3; m++) R[r][c] += b.TrVFr2FrM[r][m] * Ra[m][c];
                }
        } else {
            iValueError(inf, key, "Unknown reference frame '%s'", ref);
            return -1;
        }
    }
    memcpy(f.R_elem, R, sizeof R);

    memset(&f.BdyPnt, 0, sizeof f.BdyPnt);
    f.BdyPnt.mount = MountFrame_FrCab + i;
    // The body-side point is the same place seen from the joint: a vehicle point at (1.5, 0.4,
    // 0.9) with the joint at (1.2, 0, 0.9) gives (0.3, 0.4, 0). In the undeflected state both
    // points coincide, so every deflection starts at 0.
    for (int k = 0; k < 3; k++) f.BdyPnt.pos[k] = f.VhclPnt.pos[k] - b.JointPos[k];

    static const char *const dir[3] = {"X", "Y", "Z"};
    for (int k = 0; k < 3; k++) {
        char key[64];
        snprintf(key, sizeof key, "%s.%s", K, dir[k]);
        // Column k of R. The id below then counts on across the elements: element 2, direction Y
        // has 3 * 2 + 5 + 1 = 12, which is the id a user hook must be registered under.
        const double e[3] = {R[0][k], R[1][k], R[2][k]};
        if (getFrcEl(inf, i, key, &f.El[k], mounted, p, e, 3 * j + 5 + k) < 0) return -1;
    }

    // The points as the equations take them; the vehicle side on B keeps its Fr1 coordinates,
    // which are B's coordinates while the body is undeflected.
    memcpy(b.FrcPnt[j].pos, f.BdyPnt.pos, sizeof b.FrcPnt[j].pos);
    // Only the array of the carrying body part gets this point. car_EMB_Calc makes the same choice
    // from VhclPnt.mount when it writes the reaction force.
    tCarEMBFrcPnt &v = f.VhclPnt.mount == MountFrame_Fr1A ? b.FrcPntBdy[j] : b.FrcPntBdyB[j];
    memcpy(v.pos, f.VhclPnt.pos, sizeof v.pos);
    return 0;
}

// A body of the power train that rides on the engine, relative to J, into the mounted body.
void addEngineRider(tInfo *inf, const char *prefix, tBdy *mounted)
{
    const std::string mKey = std::string(prefix) + ".Mounting";
    // A rider that names no mounting counts as fixed to Fr1A and adds nothing to the load on the
    // engine mounts.
    if (strcmp(iGetStrOpt(inf, mKey.c_str(), "Fr1A"), "FrEng") != 0) return;
    tBdy r;
    Bdy_Clear(&r);
    if (iGetBdyOpt(inf, prefix, &r) != 0) return;
    Vhcl_FrD2Fr1(r.pos);
    // Moved to the joint before the addition, because the mounted body is already given relative
    // to it; both must share one origin.
    for (int k = 0; k < 3; k++) r.pos[k] -= car.EMB[Eng].JointPos[k];
    Bdy_Add(mounted, &r);
}

// Returns 0 also for a part that is absent or rigid, with Mounted left at 0. -1 is for data that
// can't be used, and car_EMB_New then gives up the whole set-up.
int newPart(tInfo *inf, int i)
{
    tCarEMB &e = car.EMB[i];
    const char *P = EMB_Str(i);
    const std::string pre = P;
    placeholderBdy(&e.Bdy_J);
    e.Mounted = 0;
    e.Kind = 0;

    if (!iEntryExists(inf, (pre + ".Joint.pos").c_str())) {
        // Without its joint the part is not there: a body given for it would be lost unseen.
        const std::string mKey = pre + ".Bdy.mass";
        if (i != Eng && iEntryHasValue(inf, mKey.c_str()))
            iValueWarn(inf, mKey.c_str(), "%s: no key '%s.Joint.pos': the %s's mass '%s' is left "
                       "out", P, P, i == Cab ? "cab" : "platform", iValueText(inf, mKey.c_str()));
        return 0;
    }
    // Vehicle_nAxle is 0 for the two-axle vehicle. On others the engine is skipped with a warning
    // and the set-up goes on.
    if (i == Eng && Vehicle_nAxle != 0) {
        LogWarnF(EC_Init, "Elastically mounted body '%s' only for two axle vehicle possible", P);
        return 0;
    }

    int rows = 0;
    double J[3];
    if (iGetTable(inf, (pre + ".Joint.pos").c_str(), J, 3, 1, &rows) != 0 || rows != 3)
        return -1;
    Vhcl_FrD2Fr1(J);
    memcpy(e.JointPos, J, sizeof J);
    // Its frame for the sensors mounted on it ("Vehicle_FrCab" ...), rigid or not; the body's
    // motion goes in until the first cycle fills it.
    if (Car_Sensors.BdyFrame_GenRegister != nullptr) {
        tFrameMotion *f = &car_EMBFrameOut[i];
        if (Car_Sensors.BdyFrame_GenRegister(0, MountFrame_FrCab + i, f) != 0) return -1;
        // Copies only the members in front of Ext; what the registration left in Ext and behind it
        // stays.
        memcpy(f, &car.Fr1, offsetof(tFrameMotion, Ext));
    }

    tBdy body;
    bool noMass = false; // a cab or platform whose mass is given as 0
    if (i != Eng) {
        const std::string bKey = pre + ".Bdy";
        if (iGetBdy(inf, bKey.c_str(), &body) < 0) return -1;
        // A mass or moment that is not a number or below 0 is no body; one beyond any vehicle's
        // would leave the springs and tires to be blamed.
        if (car_CheckBdy(&body, bKey.c_str(), 0, 0, inf) < 0) return -1;
        // Must be noted before the placeholder replaces the 0, since the checks further down treat
        // a rigid and a mounted part without mass differently.
        noMass = body.mass == 0;
        Vhcl_FrD2Fr1(body.pos);
        if (body.mass == 0) body.mass = Placeholder;
        for (int k = 0; k < 3; k++)
            if (body.I[k][k] == 0) body.I[k][k] = Placeholder;
        body.weight = -Gravity * body.mass;
        e.Bdy = body;
    } else {
        // The engine's body isn't read here: e.Bdy must already be filled, in Fr1 coordinates,
        // when car_EMB_New is called.
        body = e.Bdy;
    }

    tBdy rel = body;
    for (int k = 0; k < 3; k++) rel.pos[k] -= J[k];
    // Two bodies from here on: rel is the part alone and goes into Bdy_J, while mounted also takes
    // in the engine's riders and only determines the load on the mounts.
    tBdy mounted = rel;
    if (i == Eng) {
        if (mounted.mass <= 0) placeholderBdy(&mounted);
        addEngineRider(inf, "PowerTrain.Engine.Bdy", &mounted);
        addEngineRider(inf, "PowerTrain.Gearbox.Bdy", &mounted);
        double ang[3] = {0, 0, 0};
        getVec3Opt(inf, (pre + ".Ori").c_str(), ang);
        for (int k = 0; k < 3; k++) e.Ori[k] = ang[k] * num::Deg2RadShort;
        // Needed before the force elements are made, as those given in "FrEng" are turned by this
        // matrix.
        rotZYX(e.Ori, e.TrVFr2FrM);
    }

    const std::string kKey = pre + ".Kind", mKey = pre + ".Bdy.mass";
    const char *kind = iGetStr(inf, kKey.c_str());
    if (kind == nullptr) return -1;
    if (strcmp(kind, "Rigid") == 0) { // its body rides on its part: Bdy_J stays empty
        if (noMass)
            iValueWarn(inf, mKey.c_str(), "%s: mass '%s': the rigid %s carries no mass (%g kg)",
                       P, iValueText(inf, mKey.c_str()), i == Cab ? "cab" : "platform",
                       Placeholder);
        // Mounted and Kind are still 0, so the cycle functions pass over this part; its joint
        // position and frame remain usable.
        return 0;
    }
    // A mounted part moves on its mounts by its own mass: a placeholder would oscillate on them
    // at a frequency no cycle resolves.
    if (noMass)
        return iValueError(inf, mKey.c_str(), "%s: mass '%s': an elastically mounted %s ('%s') "
                           "needs a mass above 0", P, iValueText(inf, mKey.c_str()),
                           i == Cab ? "cab" : "platform", kind);
    if (strcmp(kind, "GenFrc") == 0) {
        e.Kind = 2;
    } else if (strcmp(kind, "3xFrc") == 0 || strcmp(kind, "4xFrc") == 0 ||
               strcmp(kind, "5xFrc") == 0) {
        // The leading digit is the number of force elements, so "4xFrc" gives 4. The values 3 to 5
        // never meet the 2 of "GenFrc", which lets one field tell both the kind and the count.
        e.Kind = kind[0] - '0';
    } else {
        iValueWarn(inf, kKey.c_str(), "%s: No supported suspension kind '%s' (\"Rigid\", "
                   "\"GenFrc\", \"3xFrc\", \"4xFrc\" or \"5xFrc\")", P, kind);
        return -1;
    }
    e.Mounted = 1;
    // An engine without a mass of its own keeps the placeholder set at the top instead of a body
    // of mass 0.
    if (i != Eng || rel.mass > 0) e.Bdy_J = rel;
    const double W = -Gravity * mounted.mass;

    if (e.Kind == 2) {
        const double p[3] = {0, 0, -W}, zero[3] = {0, 0, 0};
        for (int k = 0; k < CarEMB_nGen; k++) {
            const std::string key = pre + "." + GenName[k];
            if (getFrcEl(inf, i, key.c_str(), &e.GenFrcEl[k], mounted, p, zero, k) < 0) return -1;
        }
        return 0;
    }
    // Each element takes an equal share of the weight, wherever it sits: 400 kg on "4xFrc" gives W
    // = -3922.4 N and 980.6 N upwards per element.
    const double p[3] = {0, 0, -W / e.Kind};
    for (int j = 0; j < e.Kind; j++)
        if (newFrc(inf, i, j, mounted, p) < 0) return -1;
    return 0;
}

// Frees what body i holds and puts it back to not mounted.
void unmount(int i)
{
    // The maps and hydromounts must be released before the arrays are zeroed, or their pointers
    // would be lost. Bdy and JointPos are kept, so the part can still be carried rigidly.
    tCarEMB &e = car.EMB[i];
    for (tCarEMB_FrcEl &c : e.GenFrcEl) freeFrcEl(c);
    for (tCarEMB_Frc &f : e.Frc)
        for (tCarEMB_FrcEl &c : f.El) freeFrcEl(c);
    memset(e.GenFrcEl, 0, sizeof e.GenFrcEl);
    memset(e.Frc, 0, sizeof e.Frc);
    memset(e.FrcPnt, 0, sizeof e.FrcPnt);
    memset(e.FrcPntBdy, 0, sizeof e.FrcPntBdy);
    memset(e.FrcPntBdyB, 0, sizeof e.FrcPntBdyB);
    e.Mounted = e.Kind = 0;
    placeholderBdy(&e.Bdy_J);
}

void setUser(int i, const char *who, tCarEMBUserFrcFunc fn, int id)
{
    // A null function leaves an earlier hook in place; it can't be used to remove one.
    if (fn == nullptr) return;
    if (id < 0 || id >= nUserFunc) {
        LogErrF(EC_Init, "%s: force element Id %d not supported", who, id);
        return;
    }
    UserFunc[i][id] = fn;
}

} // namespace

const char *EMB_Str(int i)
{
    static const char *const name[CarModel_nEMB] = {"Cab", "Plf", "Eng"};
    return i >= 0 && i < CarModel_nEMB ? name[i] : "";
}

int car_EMB_New(tInfo *inf)
{
    // Releases what an earlier run, or a set-up that failed half way, still holds before the
    // pointers are overwritten.
    car_EMB_Delete();
    // Set before any part is read, so that a set-up that fails leaves car_EMB_Calc with nothing to
    // do.
    FirstMounted = CarModel_nEMB;
    for (int i = 0; i < CarModel_nEMB; i++)
        if (newPart(inf, i) < 0) return -1;
    // The body equations know an elastic engine only on a body without elastic cab and
    // platform: such an engine rides rigidly (its mass then joins body part A).
    if (car.EMB[Eng].Mounted && (car.EMB[Cab].Mounted || car.EMB[Plf].Mounted)) {
        LogWarnF(EC_Init,
                 "Elastically mounted body '%s' not possible together with an elastically "
                 "mounted cab or platform; it is mounted rigidly",
                 EMB_Str(Eng));
        unmount(Eng);
    }
    // Looked for only after the engine may have been unmounted above, otherwise the index could
    // point at a body that is no longer mounted.
    for (int i = 0; i < CarModel_nEMB; i++)
        if (car.EMB[i].Mounted) {
            FirstMounted = i;
            break;
        }
    return 0;
}

double car_EMB_FrcEl(tCarEMB_FrcEl *c, double l, double v, double dt)
{
    // Kept in the element as well, because car_EMB_DeclQuants offers l and v of the force elements
    // as quantities.
    c->l = l;
    c->v = v;
    switch (c->Kind) {
    case 2:
        // While simulating, F keeps the value written to its quantity. In all other states nobody
        // may be writing, so the element falls through and acts as a spring and damper with its c
        // and d.
        if (SimCore.State == SCState_Simulate) break; // written from outside
        [[fallthrough]];
    // Positive F pushes the body away from the vehicle side. With x0 = 0.2 m, l = 0.15 m, c =
    // 20000 N/m, v = -0.1 m/s, d = 1000 Ns/m and factors of 1 it is 1000 + 100 = 1100 N.
    case 0: c->F = (c->x0 - l) * c->c * c->cAmplify - v * c->d * c->dAmplify; break;
    case 1:
        // The spring curve is read at x0 - l, so its argument grows as the mount is compressed;
        // the damper curve is read at the speed itself and subtracted.
        c->F = c->cAmplify * LMEval(c->Spring, c->x0 - l) - c->dAmplify * LMEval(c->Damper, v);
        break;
    case 3:
        if (c->UserFunc != nullptr) c->F = c->UserFunc(dt, l, v, dt);
        break;
    case 4:
        if (c->Hydro != nullptr) c->F = Hydromount_Calc(c->Hydro, l, v, dt);
        break;
    default: break;
    }
    return c->F;
}

// Takes the frames and the deflections of the bodies as they stand and leaves only forces behind.
// They must therefore be up to date for this cycle before the call.
void car_EMB_Calc(void)
{
    const double dt = car.dt;
    for (int i = FirstMounted; i < CarModel_nEMB; i++) {
        tCarEMB &e = car.EMB[i];
        if (!e.Mounted) continue;
        if (e.Kind == 2) {
            // For "GenFrc" the body's own coordinates at the joint are the deflections: three
            // displacements, then the angles about x and y, in the order of GenName.
            const double l[CarEMB_nGen] = {e.t[0], e.t[1], e.t[2], e.rx, e.ry};
            const double v[CarEMB_nGen] = {e.v[0], e.v[1], e.v[2], e.rvx, e.rvy};
            for (int k = 0; k < CarEMB_nGen; k++)
                e.GenFrcNeg[k] = -car_EMB_FrcEl(&e.GenFrcEl[k], l[k], v[k], dt);
            // There is no component about z, so the sixth entry is always 0.
            e.GenFrcNeg[5] = 0;
            continue;
        }
        for (int j = 0; j < e.Kind && j < CarEMB_nFrc; j++) {
            tCarEMB_Frc &f = e.Frc[j];
            const bool onA = f.VhclPnt.mount == MountFrame_Fr1A;
            const tFrameMotion &fv = onA ? car.Fr1 : car.Fr1B;
            // M turns element directions into Fr0: the transformation of the carrying part, Fr1 or
            // Fr1B, times R_elem. Its columns are this cycle's directions, so the mounts turn with
            // the vehicle.
            double M[3][3];
            for (int r = 0; r < 3; r++)
                for (int c = 0; c < 3; c++)
                    M[r][c] = fv.Tr2Fr0[r][0] * f.R_elem[0][c] + fv.Tr2Fr0[r][1] * f.R_elem[1][c] +
                              fv.Tr2Fr0[r][2] * f.R_elem[2][c];
            double tb[3], vb[3], tv[3], vv[3];
            car_FramePoint_PosVel(e.Fr, f.BdyPnt.pos, tb, vb);
            car_FramePoint_PosVel(fv, f.VhclPnt.pos, tv, vv);
            // Body point minus vehicle point, in Fr0. Projected on a direction this is the
            // deflection l, positive when the body moves along that direction.
            const double dp[3] = {tb[0] - tv[0], tb[1] - tv[1], tb[2] - tv[2]};
            const double dv[3] = {vb[0] - vv[0], vb[1] - vv[1], vb[2] - vv[2]};
            double F[3] = {0, 0, 0};
            for (int k = 0; k < 3; k++) {
                const double m[3] = {M[0][k], M[1][k], M[2][k]};
                const double Fk = car_EMB_FrcEl(&f.El[k], dot(m, dp), dot(m, dv), dt);
                for (int c = 0; c < 3; c++) F[c] += Fk * m[c];
            }
            tCarEMBFrcPnt &veh = onA ? e.FrcPntBdy[j] : e.FrcPntBdyB[j];
            // Equal and opposite forces in Fr0 go to the two ends, so the mount adds no net force
            // to the vehicle as a whole.
            for (int c = 0; c < 3; c++) {
                e.FrcPnt[j].Frc[c] = F[c];
                veh.Frc[c] = -F[c];
            }
        }
    }
    // A rigid engine's support torque acts on the body that carries it.
    if (Car.SimPhase > CarPhase_PrepWhlRoad && !car.EMB[Eng].Mounted)
        for (int k = 0; k < 2; k++) car.Trq_Supp2Bdy1[k] += car.Trq_Supp2BdyEng[k];
}

void car_EMB_Integrate(double dt)
{
    for (tCarEMB &e : car.EMB) {
        if (!e.Mounted) continue;
        for (int k = 0; k < 3; k++) {
            // Speed first, then position with the new speed (semi-implicit Euler), which keeps
            // oscillations on the mounts from growing as the explicit order would. From rest, a =
            // 2 m/s^2 and dt = 0.001 s give v = 0.002 m/s and t = 0.000002 m.
            e.v[k] += e.a[k] * dt;
            e.t[k] += e.v[k] * dt;
        }
        e.rvx += e.rax * dt;
        e.rx += e.rvx * dt;
        e.rvy += e.ray * dt;
        e.ry += e.rvy * dt;
    }
}

// Clears speeds and accelerations of all bodies, mounted or not, and leaves the deflections as
// they are.
void car_EMB_Rest(void)
{
    for (tCarEMB &e : car.EMB) {
        for (int k = 0; k < 3; k++) e.v[k] = e.a[k] = 0;
        e.rvx = e.rvy = e.rax = e.ray = 0;
    }
}

void car_EMB_StartPose(const double t[CarModel_nEMB][3], const double r[CarModel_nEMB][3])
{
    // Only the first two angles of r are used, as the bodies have no rotation about z. The pose is
    // then taken at rest, so speeds from before don't carry over.
    for (int i = 0; i < CarModel_nEMB; i++) {
        tCarEMB &e = car.EMB[i];
        if (!e.Mounted) continue;
        memcpy(e.t, t[i], sizeof e.t);
        e.rx = r[i][0];
        e.ry = r[i][1];
    }
    car_EMB_Rest();
}

void car_EMB_DeclQuants(void)
{
    tDDefault *df = DDefaultCreate(nullptr);
    constexpr tDDictPlace In = DDictPlace_IO_In, None = DDictPlace_None;
    for (int i = 0; i < CarModel_nEMB; i++) {
        tCarEMB &e = car.EMB[i];
        // Quantities exist only for mounted bodies, so this must run after car_EMB_New has settled
        // which ones are.
        if (!e.Mounted) continue;
        const char *P = EMB_Str(i);
        tCarEMBOut &o = Car.EMB[i];
        // The prefix holds until the next one is set. The loop over force elements changes it, so
        // each body has to set its own again.
        DDefPrefix(df, "Car.%s.", P);
        DDefDouble4_3x1c(df, "t", "m", o.t, None);
        DDefDouble4_3x1c(df, "v", "m/s", o.v, None);
        DDefDouble4_3x1c(df, "a", "m/s^2", o.a, None);
        DDefDouble4(df, "rx", "rad", &o.rx, None);
        DDefDouble4(df, "ry", "rad", &o.ry, None);
        DDefDouble4(df, "rvx", "rad/s", &o.rvx, None);
        DDefDouble4(df, "rvy", "rad/s", &o.rvy, None);
        DDefDouble4(df, "rax", "rad/s^2", &o.rax, None);
        DDefDouble4(df, "ray", "rad/s^2", &o.ray, None);
        if (e.Kind == 2) {
            static const char *const name[CarEMB_nGen] = {"GenFrc.x", "GenFrc.y", "GenFrc.z",
                                                          "GenTrq.x", "GenTrq.y"};
            for (int k = 0; k < CarEMB_nGen; k++)
                DDefDouble4(df, name[k], k < 3 ? "N" : "Nm", &e.GenFrcEl[k].F, In);
            continue;
        }
        for (int j = 0; j < e.Kind && j < CarEMB_nFrc; j++) {
            DDefPrefix(df, "Car.%s.Frc.%d.", P, j);
            for (int k = 0; k < 3; k++) {
                tCarEMB_FrcEl &c = e.Frc[j].El[k];
                const char x = "xyz"[k];
                char name[16];
                snprintf(name, sizeof name, "l%c", x);
                DDefDouble4(df, name, "m", &c.l, None);
                snprintf(name, sizeof name, "v%c", x);
                DDefDouble4(df, name, "m/s", &c.v, None);
                snprintf(name, sizeof name, "Frc.%c", x);
                DDefDouble4(df, name, "N", &c.F, In);
            }
        }
    }
    DDefaultDelete(df);
}

// Releases the maps and hydromounts only. Mounted, Kind and the poses stay, and newPart resets the
// first two at the next set-up.
void car_EMB_Delete(void)
{
    for (tCarEMB &e : car.EMB) {
        for (tCarEMB_FrcEl &c : e.GenFrcEl) freeFrcEl(c);
        for (tCarEMB_Frc &f : e.Frc)
            for (tCarEMB_FrcEl &c : f.El) freeFrcEl(c);
    }
}

void car_EMB_Cleanup(void)
{
    car_EMB_Delete();
    // The hooks go only here: car_EMB_New calls car_EMB_Delete, and clearing them there would lose
    // functions registered ahead of the set-up.
    memset(UserFunc, 0, sizeof UserFunc);
    FirstMounted = CarModel_nEMB;
}

// ---- frame conversions ----

void Vhcl_Fr12FrEMB(int i, double p[3])
{
    for (int k = 0; k < 3; k++) p[k] -= car.EMB[i].JointPos[k];
}

void Vhcl_FrEMB2Fr1(int i, double p[3])
{
    for (int k = 0; k < 3; k++) p[k] += car.EMB[i].JointPos[k];
}

void Vhcl_Fr12FrEMBVFr(int i, double p[3])
{
    const tCarEMB &e = car.EMB[i];
    // The differences are taken before p is overwritten. The matrix is then applied by columns, as
    // its transpose, which for a rotation is the inverse; this undoes Vhcl_FrEMBVFr2Fr1.
    const double d[3] = {p[0] - e.JointPos[0], p[1] - e.JointPos[1], p[2] - e.JointPos[2]};
    for (int k = 0; k < 3; k++)
        p[k] = e.TrVFr2FrM[0][k] * d[0] + e.TrVFr2FrM[1][k] * d[1] + e.TrVFr2FrM[2][k] * d[2];
}

void Vhcl_FrEMBVFr2Fr1(int i, double p[3])
{
    // newPart computes this matrix for the engine only, from its "Ori" angles; cab and platform
    // are converted by the pure shift of Vhcl_FrEMB2Fr1.
    const tCarEMB &e = car.EMB[i];
    double q[3];
    matVec(e.TrVFr2FrM, p, q);
    for (int k = 0; k < 3; k++) p[k] = q[k] + e.JointPos[k];
}

void EMB_Get_TrVFr2FrM(int i, double out[9])
{
    // Nine values row by row, so out[3 * r + c] is the element in row r and column c.
    memcpy(out, car.EMB[i].TrVFr2FrM, 9 * sizeof(double));
}

// ---- user force hooks ----

void Set_UserCabFrcElFunc(tCarEMBUserFrcFunc fn, int id)
{
    setUser(Cab, "Set_UserCabFrcElFunc", fn, id);
}

void Set_UserPlfFrcElFunc(tCarEMBUserFrcFunc fn, int id)
{
    setUser(Plf, "Set_UserPlfFrcElFunc", fn, id);
}

void Set_UserEngFrcElFunc(tCarEMBUserFrcFunc fn, int id)
{
    setUser(Eng, "Set_UserEngFrcElFunc", fn, id);
}
