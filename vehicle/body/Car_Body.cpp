// Reads the vehicle data set proper into the car state: limits, the body as one body or as
// parts A and B, the joint between them, the hitch, the aerodynamic marker, the body points,
// the point of interest, the jacks, the virtual points of attack, the track widths and the axle
// geometry (the loads are in Car_Loads.cpp). Positions are given in FrD and stored in Fr1.
// Test-run start thread; only the joint's torque maps are allocated.
#include "vehicle/body/Car_Body.h"

#include "core/num/LM.h"
#include "core/num/ObjectId.h"
#include "core/num/Vec3.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/aero/Aero.h"
#include "vehicle/body/Car_Body_Internal.h"
#include "vehicle/body/Car_EMB.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/records/VhclPart.h"
#include "vehicle/body/VhclRefPnt.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/susp/Car_Susp.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

int Vehicle_nAxle;
int VehicleModelId;
int car_BodyFromParts;

tAero car_Aero;
tCarSensors Car_Sensors;

const char *const car_SlotName[12] = {"fl", "fr", "rl",  "rr",  "rl2", "rr2",
                                      "fl2", "fr2", "rl3", "rr3", "rl4", "rr4"};

namespace {

// ---- steps of other subsystems ----

// Body frames Fr1A and Fr1B of the ego vehicle in the sensor framework's frame registry, on
// which body sensors can then be mounted: the car's records of one state (car_BodyFrameOut).
int registerBodyFrames(void)
{
    if (Car_Sensors.BdyFrame_GenRegister == nullptr) return 0;
    int rc = 0;
    for (const auto &[mount, f, body] :
         {std::tuple{(int)MountFrame_Fr1A, &car_BodyFrameOut[0], &car.Fr1},
          std::tuple{(int)MountFrame_Fr1B, &car_BodyFrameOut[1], &car.Fr1B}}) {
        // The registry clears the record; the body's motion (the unit rotation above all) goes
        // in until the first cycle fills it.
        if (Car_Sensors.BdyFrame_GenRegister(0, mount, f) != 0) rc = -1;
        memcpy(f, body, offsetof(tFrameMotion, Ext));
    }
    return rc;
}
// Suspension pre-setup (kinematics, controllers, springs and stabilizers of every wheel slot
// of the axle configuration); the body reads the wheel slots' bodies itself (readWheelSlots).
int suspNewPre(tInfo *inf)
{
    car.nWheels = car_nWheels();
    if (Car_Susp_NewPre(inf, VehicleModelId == 1) != 0) return -1;
    // Each wheel carrier's frame ("Vehicle_Fr2FL" ...) for sensors on the wheels: the carrier
    // in its design position until the first cycle.
    if (Car_Sensors.BdyFrame_GenRegister == nullptr) return 0;
    for (int j = 0; j < car.nWheels && j < CarModel_nSuspMod; j++) {
        tFrameMotion *f = &car_CarrierFrameOut[j];
        if (Car_Sensors.BdyFrame_GenRegister(0, MountFrame_Fr2FL + j, f) != 0) return -1;
        memcpy(f, &car.SuspMod[j].C, offsetof(tFrameMotion, Ext));
    }
    return 0;
}
// Elastically mounted cab, platform and engine; their quantities whatever the reading gave.
int embNew(tInfo *inf)
{
    const int rc = car_EMB_New(inf);
    car_EMB_DeclQuants();
    return rc;
}
// Suspension post-setup (after the body geometry is known): parasitic effects, buffers,
// dampers and top mounts.
int suspNewPost(tInfo *inf)
{
    return Car_Susp_NewPost(inf);
}
// Aerodynamics of the vehicle object vhclObjId at the aerodynamic marker, with the marker's
// distance to the outer skin as the reference length. Whatever a previous reading left in the
// record is freed first (Aero_Delete leaves it cleared).
int aeroNew(tInfo *inf, int vhclObjId)
{
    Aero_Delete(&car_Aero);
    car_Aero.lRef = car.AeroMarker.dist2Skin;
    memcpy(car_Aero.MarkerPos_1, car.AeroMarker.pos, sizeof car_Aero.MarkerPos_1);
    return Aero_New(inf, &car_Aero, vhclObjId);
}
// Start conditions (positions and velocities of the test-run start).
int startCondNew(void)
{
    return car_StartCondNewFunc != nullptr ? car_StartCondNewFunc(nullptr) : 0;
}

} // namespace

int (*car_StartCondNewFunc)(tInfo *inf) = nullptr;

namespace {

// ---- helpers ----

double dblOpt(tInfo *inf, const char *key, double def)
{
    return inf != nullptr ? iGetDblOpt(inf, key, def) : def;
}

double zeroSmall(double v)
{
    return std::fabs(v) < 1e-6 ? 0 : v;
}

// Three values of key into v (FrD); 1 when found, else v keeps its value.
int getVec3Opt(tInfo *inf, const char *key, double v[3])
{
    double buf[3];
    int rows = 0;
    if (inf == nullptr || iGetTableOpt(inf, key, buf, 3, 1, &rows) != 0 || rows != 3) return 0;
    for (int k = 0; k < 3; k++) v[k] = buf[k];
    return 1;
}

// A position key in FrD (default defD, FrD) into p, Fr1.
void getPosFr1(tInfo *inf, const char *key, const double defD[3], double p[3])
{
    for (int k = 0; k < 3; k++) p[k] = defD[k];
    getVec3Opt(inf, key, p);
    Vhcl_FrD2Fr1(p);
}

// A point on a body frame under prefix: ".pos" (FrD, required), ".rot" (deg), ".Mounting"
// (default defMount). 0, or 1 (logged) with the point cleared.
int getBdyPoint(tInfo *inf, const char *prefix, int defMount, tCarBdyPoint *pnt)
{
    memset(pnt, 0, sizeof *pnt);
    pnt->mount = defMount;
    const std::string pre = prefix;
    if (!getVec3Opt(inf, (pre + ".pos").c_str(), pnt->pos)) {
        LogErrF(EC_Init, "Can't get parameters for body sensor '%s'", prefix);
        return 1;
    }
    Vhcl_FrD2Fr1(pnt->pos);
    double rot[3] = {0, 0, 0};
    if (getVec3Opt(inf, (pre + ".rot").c_str(), rot))
        for (int k = 0; k < 3; k++) pnt->rot[k] = rot[k] * num::Deg2RadShort;
    const char *m = iGetStrOpt(inf, (pre + ".Mounting").c_str(), "");
    if (m != nullptr && m[0] != '\0') {
        const std::string name = strncmp(m, "Vehicle_", 8) == 0 ? m : std::string("Vehicle_") + m;
        const int code = strcmp(m, "Fr1") == 0 ? (int)MountFrame_Fr1A
                                               : Vhcl_Str2iMountFrame(name.c_str());
        if (code == MountFrame_Other) {
            iValueError(inf, (std::string(prefix) + ".Mounting").c_str(),
                        "Unknown mount frame '%s'", m);
            memset(pnt, 0, sizeof *pnt);
            return 1;
        }
        pnt->mount = code;
    }
    return 0;
}

// Mean design position of the listed wheel slots.
void meanOf(const int *slots, int n, double out[3])
{
    out[0] = out[1] = out[2] = 0;
    for (int i = 0; i < n; i++)
        for (int k = 0; k < 3; k++) out[k] += car.SuspMod[slots[i]].WhlDesign_1[k] / n;
}

// The slots of the front and of the rear axles of the present configuration.
int frontSlots(int out[4])
{
    int n = 0;
    out[n++] = 0, out[n++] = 1;
    if (Vehicle_nAxle >= 2) out[n++] = 6, out[n++] = 7;
    return n;
}

int rearSlots(int out[8])
{
    int n = 0;
    out[n++] = 2, out[n++] = 3;
    if (Vehicle_nAxle >= 1) out[n++] = 4, out[n++] = 5;
    if (Vehicle_nAxle >= 3) out[n++] = 8, out[n++] = 9;
    if (Vehicle_nAxle >= 4) out[n++] = 10, out[n++] = 11;
    return n;
}

void readLimits(tInfo *sim)
{
    car.TrackRadius_max = std::fabs(dblOpt(sim, "Vehicle.TrackRadius_max", 1000));
    car.Limit.Roll = std::fabs(dblOpt(sim, "Vehicle.Limit.Roll", 80) * num::Deg2RadShort);
    car.Limit.Pitch = std::fabs(dblOpt(sim, "Vehicle.Limit.Pitch", 80) * num::Deg2RadShort);
    car.TrqT2W_withEffRollRadius =
        sim != nullptr ? iGetIntOpt(sim, "Vehicle.Tire.TrqT2W_withEffRollRadius", 1) : 1;
}

// The wheel carrier and the wheel of every slot of the configuration, and the wheel design
// positions; the suspension takes this over once it reads its own records.
// The wheel rides on its carrier: the body equations move it with the carrier's coordinates,
// so its mass and its inertia but the spin moment join the carrier's body (twin tires: the
// twin wheel too, mirrored about the carrier); the wheel keeps only its spin moment, which the
// wheel's spin equation uses. A single wheel sits at the carrier's centre of mass; twin wheels
// share the carrier's x and z. The carrier's design position is that of the joint body.
// Without a carrier nothing is joined: the body check refuses the slot.
// The axle's kinds are handed the bodies as the data set gives them, kept before the wheel
// joins: the wheel whole (a kind that moves its carrier itself carries the wheel on it, all of
// its inertia but the spin), its twin mirrored about the carrier, and the carrier alone (what
// a kind's carrier with the links' shares is compared with).
void wheelOntoCarrier(tSuspMod &s, int slot)
{
    s.KnCWheel = s.Wheel;
    s.KnCCarrier = s.Carrier;
    s.KnCTwinWheel = tBdy{};
    if (s.Carrier.mass <= 0) return; // a missing carrier is refused by the body check
    static const int twinGroup[12] = {-1, -1, 0, 0, 1, 1, -1, -1, 2, 2, 3, 3};
    const int g = twinGroup[slot];
    const bool twin = g >= 0 && car.TwinTiresOn[g] != 0;
    char name[8];
    snprintf(name, sizeof name, "%s", car_SlotName[slot]);
    for (char *c = name; *c; c++) *c = char(toupper((unsigned char)*c));
    double *w = s.Wheel.pos;
    const double *c = s.Carrier.pos;
    if (twin) {
        if (std::fabs(w[0] - c[0]) > 0.001 || std::fabs(w[2] - c[2]) > 0.001)
            LogWarnF(EC_Init, "Suspension %s: Wheel and carrier must have the same x- and z-position",
                     name);
        w[0] = c[0];
        w[2] = c[2];
    } else {
        if (std::fabs(w[0] - c[0]) > 0.001 || std::fabs(w[1] - c[1]) > 0.001 ||
            std::fabs(w[2] - c[2]) > 0.001)
            LogWarnF(EC_Init, "Suspension %s: Wheel and carrier must have the same position", name);
        memcpy(w, c, 3 * sizeof(double));
    }
    memcpy(s.WhlDesign_1, w, sizeof s.WhlDesign_1);
    // Twin wheels sit on either side of the carrier, at the data set's distance of the wheel.
    s.TwinOffset[0] = s.TwinOffset[2] = 0;
    s.TwinOffset[1] = twin ? std::fabs(w[1] - c[1]) : 0.0;

    s.KnCWheel = s.Wheel;
    if (twin) {
        s.KnCTwinWheel = s.Wheel;
        s.KnCTwinWheel.pos[1] = c[1] - (w[1] - c[1]);
    }

    const double iyy = s.Wheel.I[1][1];
    tBdy onCarrier = s.Wheel;
    onCarrier.I[1][1] = 0;
    Bdy_Add(&s.Carrier, &onCarrier);
    if (twin) {
        onCarrier.pos[1] = c[1] - (w[1] - c[1]);
        Bdy_Add(&s.Carrier, &onCarrier);
    }
    memset(s.Wheel.I, 0, sizeof s.Wheel.I);
    s.Wheel.I[1][1] = iyy;
    Bdy_ExaminInert(&s.Carrier, 1e-10);
    Bdy_ExaminInert(&s.Wheel, 1e-10);
    memcpy(s.CoM_Design_1, s.Carrier.pos, sizeof s.CoM_Design_1);
}

int readWheelSlots(tInfo *inf)
{
    int rc = 0;
    for (int i = 0; i < car_nWheels(); i++) {
        tSuspMod &s = car.SuspMod[i];
        s.iTire = i;
        char pre[40];
        snprintf(pre, sizeof pre, "WheelCarrier.%s", car_SlotName[i]);
        if (iGetBdyOpt(inf, pre, &s.Carrier) < 0) rc = -1;
        Vhcl_FrD2Fr1(s.Carrier.pos);
        if (s.Carrier.mass != 0 && car_CheckBdy(&s.Carrier, pre, 1, 1, inf) < 0) rc = -1;
        memcpy(s.CoM_Design_1, s.Carrier.pos, sizeof s.CoM_Design_1);

        snprintf(pre, sizeof pre, "Wheel.%s", car_SlotName[i]);
        if (iGetBdyOpt(inf, pre, &s.Wheel) < 0) rc = -1;
        // The wheel centre: the wheel's position, else the carrier's.
        double pD[3];
        memcpy(pD, s.CoM_Design_1, sizeof pD);
        Vhcl_Fr12FrD(pD);
        getPosFr1(inf, (std::string(pre) + ".pos").c_str(), pD, s.WhlDesign_1);
        memcpy(s.Wheel.pos, s.WhlDesign_1, sizeof s.Wheel.pos);
        if (s.Wheel.mass != 0 && car_CheckBdy(&s.Wheel, pre, 1, 0, inf) < 0) rc = -1;
        wheelOntoCarrier(s, i);
    }
    return rc;
}

// Body as one body split into parts A and B, or as the two parts. bodyD: the body's centre
// of mass in FrD.
int readBodies(tInfo *inf, double bodyD[3])
{
    int rc = 0;
    Bdy_Clear(&car.BdyA.Bdy);
    Bdy_Clear(&car.BdyB.Bdy);
    Bdy_Clear(&car.Body);
    car_BodyFromParts = 0;
    if (iEntryExists(inf, "Body.mass")) {
        tBdy b;
        if (iGetBdy(inf, "Body", &b) < 0 || car_CheckBdy(&b, "Body", 1, 1, inf) < 0) {
            rc = -1;
        } else {
            Vhcl_FrD2Fr1(b.pos);
            int f[4], r[8];
            const int nf = frontSlots(f), nr = rearSlots(r);
            double cf[3], cr[3];
            meanOf(f, nf, cf);
            meanOf(r, nr, cr);
            const double dF = std::fabs(cf[0] - b.pos[0]), dR = std::fabs(b.pos[0] - cr[0]);
            // The parts sit at +-h from the common centre of mass, so that together they give
            // the body. Each keeps half the body's second moment of mass along x,
            // (Iyy + Izz - Ixx) / 2, less its own share m/2 h^2: h beyond that root would give
            // the parts negative moments, and the parts would be no bodies.
            const double mxx = std::max(0.0, (b.I[1][1] + b.I[2][2] - b.I[0][0]) / 2);
            const double hI = std::sqrt(mxx / b.mass);
            double h = std::min({hI, dF / 2, dR / 2});
            if (h == 0) h = std::min(1.0, hI);
            for (int part = 0; part < 2; part++) {
                tBdy &p = part == 0 ? car.BdyA.Bdy : car.BdyB.Bdy;
                p = b;
                p.mass /= 2;
                p.weight /= 2;
                for (auto &row : p.I)
                    for (double &v : row) v /= 2;
                const double d[3] = {part == 0 ? h : -h, 0, 0};
                Bdy_CoMShift(&p, d);
                Bdy_ExaminInert(&p, 1e-10);
            }
            car.Body = b;
        }
    }
    if (iEntryExists(inf, "BodyA.mass") || iEntryExists(inf, "BodyB.mass")) {
        car_BodyFromParts = 1;
        static const char *const pre[2] = {"BodyA", "BodyB"};
        for (int part = 0; part < 2; part++) {
            tBdy &p = part == 0 ? car.BdyA.Bdy : car.BdyB.Bdy;
            const int r = iGetBdyOpt(inf, pre[part], &p);
            if (r < 0) rc = -1;
            // Each part of the flexible body is moved by coordinates of its own: a part given
            // without mass is refused by its key (the check asks for a mass).
            const std::string mKey = std::string(pre[part]) + ".mass";
            if (r == 1 && VehicleModelId == 1 && iEntryHasValue(inf, mKey.c_str()) &&
                car_CheckBdy(&p, pre[part], 1, 1, inf) < 0)
                rc = -1;
            if (r == 0) {
                Vhcl_FrD2Fr1(p.pos);
                if (car_CheckBdy(&p, pre[part], 1, 1, inf) < 0) rc = -1;
            }
        }
        car.Body = car.BdyA.Bdy;
        car_BdyAdd(&car.Body, &car.BdyB.Bdy);
    }
    memcpy(bodyD, car.Body.pos, 3 * sizeof(double));
    Vhcl_Fr12FrD(bodyD);
    return rc;
}

void deleteJointMaps(void)
{
    for (tLinMap *&m : car.FlexJoint.Map) {
        LMDelete(m);
        m = nullptr;
    }
}

int readJoint(tInfo *inf)
{
    deleteJointMaps();
    memset(&car.FlexJoint, 0, sizeof car.FlexJoint);
    memset(car.Flex.JointFr1Fr1B.pos, 0, sizeof car.Flex.JointFr1Fr1B.pos);
    if (VehicleModelId != 1) return 0;

    tCarFlexJoint &j = car.FlexJoint;
    const int e0 = car_ErrCount();
    int rc = 0;
    double p[3];
    int rows = 0;
    if (iGetTable(inf, "Flex.JointFr1Fr1B.pos", p, 3, 1, &rows) == 0 && rows == 3) {
        if (iValuesFinite(inf, "Flex.JointFr1Fr1B.pos", p, 3) < 0) rc = -1;
        Vhcl_FrD2Fr1(p);
        memcpy(car.Flex.JointFr1Fr1B.pos, p, sizeof p);
    } else {
        if (rows != 0) iValueError(inf, "Flex.JointFr1Fr1B.pos", "Vehicle: 3 values expected");
        rc = -1;
    }
    // Scales of the joint's stiffness and damping, neither below 0 (refusals are counted).
    iGetNumIn(inf, "Flex.JointFr1Fr1B.k.x.Amplify", 1, 0, HUGE_VAL, &j.kAmplify[0]);
    iGetNumIn(inf, "Flex.JointFr1Fr1B.k.y.Amplify", 1, 0, HUGE_VAL, &j.kAmplify[1]);
    iGetNumIn(inf, "Flex.JointFr1Fr1B.d.x.Amplify", 1, 0, HUGE_VAL, &j.dAmplify[0]);
    iGetNumIn(inf, "Flex.JointFr1Fr1B.d.y.Amplify", 1, 0, HUGE_VAL, &j.dAmplify[1]);
    // A stiffness or damping of the joint [per deg]: required, a number not below 0 (a
    // negative one would drive the joint's twist instead of holding it).
    const auto perRad = [inf](const char *key) {
        if (!iEntryHasValue(inf, key)) return iGetDbl(inf, key); // logs the missing entry
        double v = 0;
        iGetNumIn(inf, key, 0, 0, HUGE_VAL, &v);
        return v * num::Rad2DegShort;
    };

    const std::string kind = iGetStrOpt(inf, "Flex.JointFr1Fr1B.Kind", "");
    bool mapFailed = false;
    if (kind == "Coeff") {
        j.Mode = 1;
        j.k[0] = perRad("Flex.JointFr1Fr1B.k.x");
        j.k[1] = perRad("Flex.JointFr1Fr1B.k.y");
        j.d[0] = perRad("Flex.JointFr1Fr1B.d.x");
        j.d[1] = perRad("Flex.JointFr1Fr1B.d.y");
    } else if (kind == "TrqLin") {
        j.Mode = 2;
        mapFailed = car_CarFlex_iGetSpringMap(inf, "Flex.JointFr1Fr1B.k.x", &j.Map[0]) != 0;
        mapFailed = car_CarFlex_iGetSpringMap(inf, "Flex.JointFr1Fr1B.k.y", &j.Map[1]) != 0 ||
                    mapFailed;
        j.dMap[0] = perRad("Flex.JointFr1Fr1B.d.x");
        j.dMap[1] = perRad("Flex.JointFr1Fr1B.d.y");
    } else {
        iValueError(inf, "Flex.JointFr1Fr1B.Kind", "Vehicle: Missing or unknown entry '%s' "
                    "(\"Coeff\" or \"TrqLin\")", kind.c_str());
        rc = -1;
    }
    if (mapFailed || car_ErrCount() != e0) {
        deleteJointMaps();
        j.Mode = 0;
        rc = -1;
    }
    return rc;
}

// Point of interest: the vehicle data set's key (FrD, default over the wheels), replaced by the
// test run's (Fr1) when it has one.
int readPoI(tInfo *inf, tInfo *tr)
{
    const int n = car_nWheels();
    double def[3] = {0, 0, 0};
    for (int i = 0; i < n; i++)
        for (int k = 0; k < 3; k++) def[k] += car.SuspMod[i].WhlDesign_1[k] / n;
    def[2] *= 2;
    Vhcl_Fr12FrD(def);
    memset(&car.PoI, 0, sizeof car.PoI);
    car.PoI.mount = MountFrame_Fr1A;
    getPosFr1(inf, "Sensor.PoI.pos", def, car.PoI.pos);
    getVec3Opt(tr, "Sensor.PoI.pos", car.PoI.pos);
    return 0;
}

int readJacks(tInfo *inf, tInfo *sim)
{
    double c[3] = {1000, 1000, 1000000}, k[3] = {10000, 10000, 10000};
    getVec3Opt(sim, "Vehicle.Jack.c", c);
    getVec3Opt(sim, "Vehicle.Jack.k", k);
    memcpy(car.JackPar.c, c, sizeof c);
    memcpy(car.JackPar.k, k, sizeof k);
    car.JackPar.tzv_max = dblOpt(sim, "Car.Jack.tzv_max", 0.1);
    static const char *const name[CarModel_nJack] = {"fl", "fr", "rl", "rr"};
    int rc = 0;
    for (int i = 0; i < CarModel_nJack; i++) {
        char pre[40], key[48];
        snprintf(pre, sizeof pre, "Jack.%s", name[i]);
        snprintf(key, sizeof key, "%s.pos", pre);
        if (!iEntryExists(inf, key)) snprintf(pre, sizeof pre, "WheelCarrier.%s", name[i]);
        const int mount = i < 2 ? MountFrame_Fr1A : MountFrame_Fr1B;
        if (getBdyPoint(inf, pre, mount, &car.JackPnt[i]) != 0) rc = -1;
        memcpy(car.Jack[i].pos, car.JackPnt[i].pos, sizeof car.Jack[i].pos);
    }
    return rc;
}

// One track width from the left and the right wheel of an axle.
void setTrack(int axle, int left)
{
    const double *a = car.SuspMod[left].WhlDesign_1, *b = car.SuspMod[left + 1].WhlDesign_1;
    const double w = zeroSmall(std::sqrt((a[0] - b[0]) * (a[0] - b[0]) +
                                         (a[1] - b[1]) * (a[1] - b[1]) +
                                         (a[2] - b[2]) * (a[2] - b[2])));
    car.TrackWidth[axle].w = w;
    car.TrackWidth[axle].inv = w == 0 ? 1.0 : 1 / w;
}

// The refusal of an axle without track: its text, with the right wheel's position by its key
// (the carrier's, the wheel's when the data set gives it) where the data set has one.
void refuseTrack(tInfo *inf, int right, const char *text)
{
    char key[48];
    snprintf(key, sizeof key, "Wheel.%s.pos", car_SlotName[right]);
    if (inf == nullptr || !iEntryHasValue(inf, key))
        snprintf(key, sizeof key, "WheelCarrier.%s.pos", car_SlotName[right]);
    if (inf != nullptr && iEntryHasValue(inf, key))
        iValueError(inf, key, "%s: both wheels at one point ('%s')", text, iValueText(inf, key));
    else
        LogErrF(EC_Init, "%s", text);
}

void trackWidths(tInfo *inf)
{
    for (auto &t : car.TrackWidth) t.w = 0, t.inv = 0;
    setTrack(CarModel_AxleF, 0);
    setTrack(CarModel_AxleR, 2);
    static const struct {
        int minAxle, axle, left;
        const char *msg;
    } extra[] = {{1, CarModel_AxleR2, 4, "Track width must be non-zero (rear2 %g)"},
                 {2, CarModel_AxleF2, 6, "Track width must be non-zero (front2 %g)"},
                 {3, CarModel_AxleR3, 8, "Track width must be non-zero (rear3 %g)"},
                 {4, CarModel_AxleR4, 10, "Track width must be non-zero (reaR4 %g)"}};
    char text[96];
    for (const auto &e : extra) {
        if (Vehicle_nAxle < e.minAxle) continue;
        setTrack(e.axle, e.left);
        if (car.TrackWidth[e.axle].w != 0) continue;
        snprintf(text, sizeof text, e.msg, 0.0);
        refuseTrack(inf, e.left + 1, text);
    }
    const double wf = car.TrackWidth[CarModel_AxleF].w, wr = car.TrackWidth[CarModel_AxleR].w;
    if (wf == 0 || wr == 0) {
        snprintf(text, sizeof text, "Track width must be non-zero (front %g, rear %g)", wf, wr);
        refuseTrack(inf, wf == 0 ? 1 : 3, text);
    }
    double sum = 0;
    for (const auto &t : car.TrackWidth) sum += t.w;
    car.TrackWidthMean = sum / (car_nWheels() / 2);
}

void axleGeometry(void)
{
    car_AxleDistances();
    car.Axle.xFront = car.Axle.FrontCenter[0] - car.PoI.pos[0];
    car.Axle.xRear = car.Axle.RearCenter[0] - car.PoI.pos[0];
    car.Axle.WheelBase = zeroSmall(car.Axle.xFront - car.Axle.xRear);
}

} // namespace

int car_nWheels(void)
{
    return 2 * (std::clamp(Vehicle_nAxle, 0, 4) + 2);
}

int car_ErrCount(void)
{
    return GetInfoErrorCount() + Log_nError.load();
}

void car_AxleDistances(void)
{
    calcAxleCenter(car.Axle.FrontCenter, car.Axle.RearCenter);
    car.Axle.lf = zeroSmall(std::fabs(car.Axle.FrontCenter[0] - car.GenBdy1.pos[0]));
    car.Axle.lr = zeroSmall(std::fabs(car.GenBdy1.pos[0] - car.Axle.RearCenter[0]));
}

void calcAxleCenter(double front[3], double rear[3])
{
    int f[4], r[8];
    const int nf = frontSlots(f), nr = rearSlots(r);
    meanOf(f, nf, front);
    meanOf(r, nr, rear);
}

int car_CarFlex_iGetSpringMap(tInfo *inf, const char *key, tLinMap **map)
{
    *map = nullptr;
    if (!iEntryExists(inf, key)) return -1;
    int rows = 0;
    float *t = iGetTableFlt2(inf, key, 2, &rows);
    if (t == nullptr) return -1;
    if (rows < 2) {
        iValueError(inf, key, "%sToo few mapping point", "Vehicle: ");
        free(t);
        return -2;
    }
    // Column-major: angles first, then torques.
    std::vector<float> x(t, t + rows), y(t + rows, t + 2 * rows);
    free(t);
    for (int r = 0; r < rows; r++)
        if (!std::isfinite(x[r]) || !std::isfinite(y[r])) {
            iValueError(inf, key, "%sValue of row %d is no number", "Vehicle: ", r + 1);
            return -2;
        }
    for (float &a : x) a = (float)(a * num::Deg2RadShort);
    if (x[0] == 0) { // one side given: the map is odd about 0
        const int n = rows;
        std::vector<float> xs(2 * n - 1), ys(2 * n - 1);
        for (int i = 0; i < n; i++) {
            xs[n - 1 + i] = x[i], ys[n - 1 + i] = y[i];
            xs[n - 1 - i] = -x[i], ys[n - 1 - i] = -y[i];
        }
        x.swap(xs);
        y.swap(ys);
    } else if (x[0] > 0) {
        iValueError(inf, key, "%sAngle minimum of torque mapping has to be <= 0.0", "Vehicle: ");
    }
    *map = LMInit(x.data(), y.data(), (int)x.size(), LM_FORM_BREAKPOINTS);
    if (*map == nullptr) {
        iValueError(inf, key, "%sFailed to initialize torque mapping", "Vehicle: ");
        return -2;
    }
    return 0;
}

int car_New_A(tInfo *inf)
{
    const int e0 = car_ErrCount();
    const int vhclObjId = Gen_No2ObjId(1, 0);
    int rc = 0;
    tInfo *sim = SimCore.SimParam, *tr = SimCore.TestRunInf;

    readLimits(sim);
    if (registerBodyFrames() < 0) rc = -1;
    Vhcl_iGetRefPIS(inf, nullptr);
    for (tCarEMB &e : car.EMB)
        for (int k = 0; k < 3; k++) e.TrVFr2FrM[k][k] = 1;

    // The wheel slots' bodies first: a multibody axle's kinematics takes its wheels' masses
    // and positions at its creation.
    if (readWheelSlots(inf) < 0) rc = -1;
    if (suspNewPre(inf) != 0) return -1;

    double bodyD[3];
    if (readBodies(inf, bodyD) < 0) rc = -1;
    if (readJoint(inf) < 0) rc = -1;
    if (embNew(inf) < 0) rc = -1;

    if (getBdyPoint(inf, "Hitch", MountFrame_Fr1B, &car.HitchPnt) != 0) rc = -1;
    memcpy(car.Hitch.pos, car.HitchPnt.pos, sizeof car.Hitch.pos);

    getPosFr1(inf, "Aero.Marker.pos", bodyD, car.AeroMarker.pos);
    double skin[6];
    int rows = 0;
    const bool hasSkin = iGetTableOpt(inf, "Vehicle.OuterSkin", skin, 6, 1, &rows) == 0 && rows == 6;
    car.AeroMarker.dist2Skin = hasSkin ? car.AeroMarker.pos[0] - skin[0] : 2.5;
    // The skin bounds the vehicle for the sensors, the traffic and the start on the road: a
    // corner that is no number would reach them all unseen.
    if (hasSkin && !std::all_of(skin, skin + 6, [](double v) { return std::isfinite(v); })) {
        iValueError(inf, "Vehicle.OuterSkin", "Vehicle: the outer skin '%s' holds a value that is "
                    "not a finite number", iGetStrOpt(inf, "Vehicle.OuterSkin", ""));
        rc = -1;
    }

    if (car_TrimLoads_Read(inf) < 0) rc = -1;
    car.DummyTestRun = tr != nullptr ? iGetIntOpt(tr, "~SimCore.DummyTestRun", 0) : 0;
    if (!car.DummyTestRun && car_PTAssembly_Read(inf) < 0) rc = -1;
    if (car_VhclLoads_Read(tr) < 0) rc = -1;
    car_calc_Body1Bodies(0);

    const struct {
        tCarBdyPoint *pnt;
        const tBdy *bdy;
        int mount;
    } comp[] = {{&car.CompLoadPntA, &car.CompLoad.A, MountFrame_Fr1A},
                {&car.CompLoadPntB, &car.CompLoad.B, MountFrame_Fr1B},
                {&car.ConBdy1Pnt, &car.ConBdy1, MountFrame_Fr1A},
                {&car.GenBdy1Pnt, &car.GenBdy1, MountFrame_Fr1A}};
    for (const auto &c : comp) {
        memset(c.pnt, 0, sizeof *c.pnt);
        c.pnt->mount = c.mount;
        memcpy(c.pnt->pos, c.bdy->pos, sizeof c.pnt->pos);
    }

    readPoI(inf, tr);
    if (readJacks(inf, sim) < 0) rc = -1;
    getPosFr1(inf, "Virtual.PoA", bodyD, car.Virtual.PoA);
    getPosFr1(inf, "VirtualB.PoA", bodyD, car.VirtualB.PoA);
    trackWidths(inf);
    axleGeometry();

    if (suspNewPost(inf) != 0) return -1;
    AssignBdyPositionsToSC_1();
    AssignTrimLoadPositionsToSC_1();
    if (aeroNew(inf, vhclObjId) < 0) rc = -1;
    if (startCondNew() < 0) rc = -1;

    // A body the equations cannot integrate is refused here rather than as NaN in the run.
    if (car_CheckBodies(inf) < 0) rc = -1;
    return car_ErrCount() != e0 ? -1 : rc;
}

void car_Body_Delete(void)
{
    deleteJointMaps();
}

void car_Body_Reset(void)
{
    car_Body_Delete();
    // The registry must not keep frames whose records are cleared (their names with them).
    if (Car_Sensors.BdyFrame_Unregister != nullptr) {
        Car_Sensors.BdyFrame_Unregister(&car_BodyFrameOut[0]);
        Car_Sensors.BdyFrame_Unregister(&car_BodyFrameOut[1]);
        for (tFrameMotion &f : car_CarrierFrameOut) Car_Sensors.BdyFrame_Unregister(&f);
        for (tFrameMotion &f : car_EMBFrameOut) Car_Sensors.BdyFrame_Unregister(&f);
    }
    CarModel_Clear();
    VH.VhclPart_ClearEncrypted();
}

int car_GetBdyPoint(tInfo *inf, const char *prefix, int defMount, tCarBdyPoint *pnt)
{
    return getBdyPoint(inf, prefix, defMount, pnt);
}
