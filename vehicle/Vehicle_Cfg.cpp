// Vehicle configuration: its defaults, the readers of its body, wheel, start and power-train
// parts from the vehicle data set, the start-value completion, the extra vehicle data and the
// messages built from it for the visualisation (11, 15) and the instruments (22).
// Test-run start thread; nothing here runs in the cycle.
#include "vehicle/Vehicle.h"

#include "core/num/MathUtils.h"
#include "core/num/Vec3.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "zid/ZidWire.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Fills Vehicle.Cfg in stages and turns the result into byte messages. Vehicle_InitVhclCfg writes
// a complete set of defaults, Vehicle_GetVhclCfg overwrites the body, wheel and start values from
// the data set, and Vehicle_GetVhclCfg_PT does the same for the power train before it ends in
// VehicleStruct_Cfg_Update, which derives the start speeds. The order matters, because several
// readers leave a value untouched when its key is missing and so rely on what the stage before
// stored. The message builders only read the configuration and write into the caller's buffer; the
// Create functions hand those buffers to the publishers set in Vehicle_Anim.
int (*Vehicle_ReadExtraData_Hook)(tInfo *inf, const char *path);
tVehicleAnim Vehicle_Anim;
tVehicleEnv Vehicle_Env;

namespace {

const char *const Pre = "Get VehicleCfg parameters: ";

// Motorcycles and trailers have configurations of their own.
bool classSupported(int vhclClass)
{
    // The functions that ask this differ in their answer: the defaults are skipped with 0, while
    // the reader and the message creation log an error and return -1.
    return vhclClass != VhclClass_MCycle && vhclClass <= VhclClass_Truck;
}

// Numbers of a key's value: their count (up to max stored, more counted), -1 when the key is
// missing, -2 when the value holds something that is not a finite number.
int readNumbers(tInfo *inf, const char *key, double *out, int max)
{
    const char *s = iGetStrOpt(inf, key, NULL);
    if (!s) return -1;
    // The first call has no buffer and only yields the count, which sizes the vector for the
    // second call.
    const int n = iTextNumbers(s, nullptr, 0);
    if (n < 0) return -2;
    std::vector<double> v(static_cast<size_t>(n));
    iTextNumbers(s, v.data(), n);
    // The loop runs over the whole list, even past max, so a non-finite number in the surplus is
    // refused too. Numbers before a bad one are already in out by then: after -2 its content must
    // not be used.
    for (int i = 0; i < n; i++) {
        if (!std::isfinite(v[i])) return -2;
        if (i < max) out[i] = v[i];
    }
    return n;
}

// " ('<value>')" of a key for the message of a value that could not be read; "" for a key
// without one (missing, or a table).
std::string valueText(tInfo *inf, const char *key)
{
    const char *v = iValueText(inf, key);
    return v[0] != '\0' ? std::string(" ('") + v + "')" : std::string();
}

// A vector of exactly three numbers; 0, or -1 when missing or malformed.
int readVec3(tInfo *inf, const char *key, double v[3])
{
    // Read into a temporary first, so the caller's vector, which may hold a default, changes only
    // when exactly three finite numbers were found.
    double tmp[3];
    if (readNumbers(inf, key, tmp, 3) != 3) return -1;
    std::memcpy(v, tmp, sizeof tmp);
    return 0;
}

// A positive tire size; a value out of range is reported with its key and the default kept.
double readPositive(tInfo *inf, const char *key, double def)
{
    // A missing key yields def, which passes the test below without a message. Zero, negative,
    // infinite and NaN values are reported.
    double v = iGetDblOpt(inf, key, def);
    if (std::isfinite(v) && v > 0) return v;
    iFileError(inf, "%s'%s' must be a positive number, %g used", Pre, key, def);
    return def;
}

// ---- big-endian fields ----

void putFloats(unsigned char *p, const double *v, int n)
{
    for (int i = 0; i < n; i++) zidPutFloat(p + 4 * i, v[i]);
}

int publishAnim(int id, const void *data, int len)
{
    // Without a publisher the message is dropped and -1 returned; this is the state until the
    // pointer is set.
    return Vehicle_Anim.SimCore_Anim_PublishMsg
               ? Vehicle_Anim.SimCore_Anim_PublishMsg(id, data, len)
               : -1;
}
int publishInstr(int id, const void *data, int len)
{
    return Vehicle_Anim.SimCore_Instr_PublishMsg
               ? Vehicle_Anim.SimCore_Instr_PublishMsg(id, data, len)
               : -1;
}

} // namespace

// ---- configuration ----

int Vehicle_InitVhclCfg(int vhclClass)
{
    // During a reconfiguration the existing configuration stays as it is, and this counts as
    // success.
    if (!classSupported(vhclClass) || SimCore.VhclReconfig) return 0;
    VehicleModelId = 0;
    Vehicle_nAxle = 0;
    tVhclCfg &c = Vehicle.Cfg;
    // The skin text is heap memory owned by the configuration. It must be freed before the next
    // line clears the pointer, or it would be lost; since the pointer is null afterwards, repeated
    // calls do not free it twice.
    free(c.MovieSkin);
    c = tVhclCfg{};
    c.PTPresent = 1;
    c.Body.pos[0] = 2.0, c.Body.pos[2] = 0.6;
    c.lFront = c.lf = 1.2;
    c.lRear = c.lr = -1.2;
    c.SkinLeft = 0.8, c.SkinRight = -0.8;
    c.WheelBase = 2.4;
    c.TrackWidth = 1.5;
    c.OverhangFront = c.OverhangRear = 0.8;
    c.Mass = 1000;
    c.I[0] = 1000, c.I[4] = 2000, c.I[8] = 2000;
    c.nWheels = 4;
    c.WhlRadius = 0.31;
    c.iDiff = 4.0;
    c.nFGears = 5, c.nBGears = 1;
    const double fGears[5] = {3.4, 1.9, 1.35, 1.05, 0.8};
    // The ratio arrays are indexed by gear number, so first gear is at index 1 and index 0 keeps
    // ratio 0 for neutral. Backward gears are stored by their positive number, with the sign in
    // the ratio.
    std::memcpy(c.iFGear + 1, fGears, sizeof fGears);
    c.iBGear[1] = -4.0;
    c.GearBoxKind = 1;
    // Every slot's, not only the four of two axles: a truck's build that fails before its wheels
    // reach the configuration would otherwise leave the power train a zero inertia on its
    // further slots, refused with the wheel key of the data set, whose value is fine.
    for (double &I : c.WheelI) I = 1.0;
    // The factor converts rev/min to rad/s: 800 becomes about 83.8 and 8000 about 837.8. The speed
    // below goes from km/h to m/s, 260 becoming about 72.2.
    c.rotv_Idle = 800 * 0.104719755;
    c.rotv_Max = 8000 * 0.104719755;
    c.vMax = 260 / 3.6;
    // y is to the left: corner 1 is rear-left-bottom, so its y is +0.8 (as SkinLeft), and the
    // left wheels (even tire numbers) stand at +0.75.
    const double skin[6] = {0.1, 0.8, 0.25, 4.0, -0.8, 1.2};
    std::memcpy(c.OuterSkin, skin, sizeof skin);
    c.Msg.BodyPos[0] = 2.0, c.Msg.BodyPos[2] = 0.6;
    c.Msg.BodyMass = 1000;
    c.Msg.BodyIyy = 2000;
    c.HitchPos[2] = 0.4;
    // Order is front left, front right, rear left, rear right. The values must agree with the
    // scalars above: 3.2 - 0.8 gives the wheel base 2.4, 0.75 + 0.75 the track width 1.5, and 3.2
    // - 2.0 the distance lf of 1.2.
    const double pos[4][3] = {
        {3.2, 0.75, 0.31}, {3.2, -0.75, 0.31}, {0.8, 0.75, 0.31}, {0.8, -0.75, 0.31}};
    for (int k = 0; k < 4; k++) {
        tVhclCfgWheel &w = c.Wheel[k];
        std::memcpy(w.pos, pos[k], sizeof w.pos);
        w.NomRadius = 0.31;
        w.RimRadius = 0.22;
        w.NomWidth = 0.18;
        w.FLoadMax = 10000;
    }
    return 0;
}

int Vehicle_GetVhclCfg(tInfo *inf, int vhclClass)
{
    if (!classSupported(vhclClass)) {
        LogErrF(EC_Init, "%sunsupported vehicle class", Pre);
        return -1;
    }
    // Tested before the data set pointer, so a dummy test run succeeds without a data set and
    // keeps the defaults.
    if (SimCore.TestRunInf && iGetIntOpt(SimCore.TestRunInf, "~SimCore.DummyTestRun", 0) != 0)
        return 0;
    if (!inf) {
        LogErrF(EC_Init, "%sno vehicle data set", Pre);
        return -1;
    }
    tVhclCfg &c = Vehicle.Cfg;
    char key[64];

    // The reference point is optional and zero by default. It is subtracted from the wheel, hitch
    // and body positions read below: a wheel at x 3.2 with a reference x of 0.5 is stored at 2.7.
    double R[3] = {0, 0, 0};
    if (iEntryExists(inf, "RefPointInputSystem") && readVec3(inf, "RefPointInputSystem", R) != 0) {
        iFileError(inf, "%sreading 'RefPointInputSystem' failed%s", Pre,
                   valueText(inf, "RefPointInputSystem").c_str());
        return -1;
    }
    VehicleModelId = 0;

    static const char *const models[] = {"Vhcl_2Axle", "Vhcl_3Axle", "Vhcl_4Axle", "Vhcl_5Axle",
                                         "Vhcl_6Axle"};
    const char *model = iGetStrOpt(inf, "VehicleModel", "Vhcl_2Axle");
    for (int i = 0; i < 5; i++) {
        if (std::strcmp(model, models[i]) == 0) {
            // Vehicle_nAxle counts the axles beyond two, not the axles: "Vhcl_4Axle" is index 2
            // and gives 2 * (2 + 2) = 8 wheels. A name not in the table changes neither value, so
            // after the defaults it is treated as two axles with four wheels.
            Vehicle_nAxle = i;
            c.nWheels = 2 * (i + 2);
        }
    }
    const int nWheels = c.nWheels < Vehicle_nWheelMax ? c.nWheels : Vehicle_nWheelMax;

    // Wheel positions have no fallback: a missing or malformed one ends the reading with -1. They
    // must be complete before the outer box, track width and wheel base are derived from them.
    for (int k = 0; k < nWheels; k++) {
        const char *name = Vehicle_WheelPos_Vehicle(k, TireNoStyle_Wheel);
        snprintf(key, sizeof key, "Wheel.%s.pos", name);
        double p[3];
        if (readVec3(inf, key, p) != 0) {
            iValueError(inf, key, "%sreading wheel %s position failed%s", Pre, name,
                        valueText(inf, key).c_str());
            return -1;
        }
        for (int i = 0; i < 3; i++) c.Wheel[k].pos[i] = p[i] - R[i];
    }
    for (int k = 0; k < nWheels; k++) {
        snprintf(key, sizeof key, "Wheel.%s.I", Vehicle_WheelPos_Vehicle(k, TireNoStyle_Wheel));
        // Only the middle component, about the lateral axis the wheel spins on, is kept. A missing
        // key therefore means 1, whereas a key that is present but malformed is refused.
        double I[3] = {0.5, 1, 0.5};
        if (iEntryExists(inf, key) && readVec3(inf, key, I) != 0) {
            iFileError(inf, "%sreading '%s' failed%s", Pre, key, valueText(inf, key).c_str());
            return -1;
        }
        c.WheelI[k] = I[1];
    }

    double hitch[3];
    if (readVec3(inf, "Hitch.pos", hitch) != 0) {
        iValueError(inf, "Hitch.pos", "%sreading hitch position failed%s", Pre,
                    valueText(inf, "Hitch.pos").c_str());
        return -1;
    }
    for (int i = 0; i < 3; i++) c.HitchPos[i] = hitch[i] - R[i];

    // The outer box from the wheels: 1.0 m behind the rearmost, 1.2 m before the foremost
    // and 0.12 m beyond the outermost wheel centres.
    double xMin = 100000, xMax = 0, yMin = 100000, yMax = 0;
    for (int k = 0; k < nWheels; k++) {
        const double *p = c.Wheel[k].pos;
        xMin = std::fmin(xMin, p[0]), xMax = std::fmax(xMax, p[0]);
        yMin = std::fmin(yMin, p[1]), yMax = std::fmax(yMax, p[1]);
    }
    // Two opposite corners: rear-left-bottom, then front-right-top. With wheels at x 0.8 and 3.2,
    // y +/-0.75 and z 0.31 this gives (-0.2, 0.87, 0.26) and (4.4, -0.87, 1.51).
    double skin[6] = {xMin - 1.0, yMax + 0.12, c.Wheel[2].pos[2] - 0.05,
                      xMax + 1.2, yMin - 0.12, c.Wheel[1].pos[2] + 1.2};
    if (iEntryExists(inf, "Vehicle.OuterSkin")) {
        // The key replaces the whole derived box, so it needs exactly six numbers. A failed read
        // may have overwritten part of skin, which does no harm because the function returns
        // before it is copied.
        if (readNumbers(inf, "Vehicle.OuterSkin", skin, 6) != 6) {
            iValueError(inf, "Vehicle.OuterSkin", "%sreading outerskin failed%s", Pre,
                        valueText(inf, "Vehicle.OuterSkin").c_str());
            return -1;
        }
    }
    std::memcpy(c.OuterSkin, skin, sizeof skin);

    double body[3];
    if (readVec3(inf, "Body.pos", body) != 0) {
        iValueError(inf, "Body.pos", "%sreading body position failed%s", Pre,
                    valueText(inf, "Body.pos").c_str());
        return -1;
    }
    // Position, mass and the inertia about y are kept twice: once in the configuration and once in
    // its Msg part, which the geometry message is built from. Both must be set together.
    for (int i = 0; i < 3; i++) c.Body.pos[i] = c.Msg.BodyPos[i] = body[i] - R[i];

    c.Mass = c.Msg.BodyMass = iGetDbl(inf, "Body.mass"); // a missing key counts as a read error

    double I[3];
    if (readVec3(inf, "Body.I", I) != 0) {
        iValueError(inf, "Body.I", "%sreading body inertia failed%s", Pre,
                    valueText(inf, "Body.I").c_str());
        return -1;
    }
    // The inertia is a 3x3 matrix stored in nine numbers. The data set gives only the diagonal, at
    // indices 0, 4 and 8, so the other elements are cleared first.
    std::memset(c.I, 0, sizeof c.I);
    c.I[0] = I[0], c.I[4] = I[1], c.I[8] = I[2];
    c.Msg.BodyIyy = I[1];

    // Axle pairs in tire-number order: FL/FR, RL/RR, RL2/RR2, FL2/FR2, RL3/RR3, RL4/RR4.
    const int nAxles = nWheels / 2;
    if (nAxles > 0) {
        // The track width is the mean over the axles of the distance between left wheel 2a and
        // right wheel 2a + 1.
        double sum = 0;
        for (int a = 0; a < nAxles; a++) {
            const double *l = c.Wheel[2 * a].pos, *r = c.Wheel[2 * a + 1].pos;
            sum += std::hypot(l[0] - r[0], l[1] - r[1], l[2] - r[2]);
        }
        c.TrackWidth = sum / nAxles;
    }
    const tVhclCfgWheel *W = c.Wheel;
    // Distance between the left wheels of the first front and the first rear axle; further axles
    // do not enter.
    c.WheelBase =
        std::hypot(W[0].pos[0] - W[2].pos[0], W[0].pos[1] - W[2].pos[1], W[0].pos[2] - W[2].pos[2]);

    // From the middle of the front axle to the front of the box. With the derived box and wheels
    // at x 3.2 this is 4.4 - 3.2 = 1.2. A box given by the data set may end behind the axle; then
    // a warning is given and the overhang set to 0, so it is not negative.
    const double xFront = (W[0].pos[0] + W[1].pos[0]) / 2;
    c.OverhangFront = skin[3] - xFront;
    if (c.OverhangFront < 0) {
        iValueWarn(inf, "Vehicle.OuterSkin",
                   "%sThe x-position of the outerskin front upper point is smaller than the one "
                   "of front axle",
                   Pre);
        c.OverhangFront = 0;
    }
    // Index of the left wheel of the last rear axle. With four axles (Vehicle_nAxle 2) wheels 6
    // and 7 are the second front axle, so the last rear axle is still 4 and 5; five axles end at 8
    // and six at 10.
    const int lastRear = Vehicle_nAxle == 0   ? 2
                         : Vehicle_nAxle <= 2 ? 4
                         : Vehicle_nAxle == 3 ? 8
                                              : 10;
    c.OverhangRear = (W[lastRear].pos[0] + W[lastRear + 1].pos[0]) / 2 - skin[0];
    if (c.OverhangRear < 0) {
        iValueWarn(inf, "Vehicle.OuterSkin",
                   "%sThe x-position of the outerskin rear lower point is greater than the one of "
                   "the rear axle",
                   Pre);
        c.OverhangRear = 0;
    }
    // Distances from the body position, with sign: front is positive, rear negative when the axle
    // lies behind it. lr uses the first rear axle only.
    c.lFront = c.lf = xFront - c.Body.pos[0];
    c.lRear = c.lr = (W[2].pos[0] + W[3].pos[0]) / 2 - c.Body.pos[0];
    c.SkinLeft = skin[1] - c.Body.pos[1];
    c.SkinRight = skin[4] - c.Body.pos[1];

    double radiusSum = 0;
    // Unlike the positions, a bad tire size does not end the reading: it is reported and replaced,
    // so that the radii summed here are positive.
    for (int k = 0; k < nWheels; k++) {
        tVhclCfgWheel &w = c.Wheel[k];
        const char *name = Vehicle_WheelPos_Vehicle(k, TireNoStyle_Wheel);
        snprintf(key, sizeof key, "Wheel.%s.NomRadius", name);
        w.NomRadius = readPositive(inf, key, 0.31);
        snprintf(key, sizeof key, "Wheel.%s.RimRadius", name);
        w.RimRadius = readPositive(inf, key, 0.22);
        snprintf(key, sizeof key, "Wheel.%s.NomWidth", name);
        w.NomWidth = readPositive(inf, key, 0.18);
        snprintf(key, sizeof key, "Wheel.%s.FLoadMax", name);
        w.FLoadMax = readPositive(inf, key, 10000);
        radiusSum += w.NomRadius;
    }
    if (nWheels > 0) c.WhlRadius = radiusSum / nWheels;

    // The start pose on the road comes from the environment, which lies above the vehicle.
    if (Env.Road && Vehicle_Env.GetStartPos) {
        // The environment returns the start position and the three axis vectors, from which the
        // roll, pitch and yaw angles are computed. A negative result fails the reading; without a
        // road or this function the stored start pose is left alone.
        double pos[3], ex[3], ey[3], ez[3];
        if (Vehicle_Env.GetStartPos(Pre, 0, DrivMan.Start.LaneOffset, pos, ex, ey, ez) < 0)
            return -1;
        std::memcpy(c.StartPos, pos, sizeof pos);
        NEV2FreiZYX(ex, ey, ez, &c.Start.Roll, &c.Start.Pitch, &c.Start.Yaw);
    }
    return 0;
}

int Vehicle_GetVhclCfg_PT(tInfo *inf)
{
    if (SimCore.TestRunInf && iGetIntOpt(SimCore.TestRunInf, "~SimCore.DummyTestRun", 0) != 0)
        return 0;
    if (!inf) return -1;
    tVhclCfg &c = Vehicle.Cfg;

    // The names with and without "HEV_" give the same number. A name not listed, as the default
    // "Generic", leaves kind 0.
    static const struct {
        const char *name;
        int kind;
    } kinds[] = {
        {"Parallel_P1", 1}, {"HEV_Parallel_P1", 1}, {"Parallel_P2", 2}, {"HEV_Parallel_P2", 2},
        {"AxleSplit", 4},   {"HEV_AxleSplit", 4},   {"PowerSplit", 5},  {"HEV_PowerSplit", 5},
        {"Serial", 6},      {"HEV_Serial", 6},      {"Any", 7},         {"HEV_Any", 7},
        {"BEV", 8}};
    const char *ptKind = iGetStrOpt(inf, "PowerTrain.PTKind", "Generic");
    c.PTKind = 0;
    for (const auto &k : kinds)
        if (std::strcmp(ptKind, k.name) == 0) c.PTKind = k.kind;
    c.StartEngineWithSST = iGetIntOpt(inf, "PowerTrain.Control.StartEngineWithSST", 0);

    // AutomaticUsed only chooses the default; an explicit GBKind wins over it.
    const char *gbDef =
        iGetIntOpt(inf, "PowerTrain.Gearbox.0.AutomaticUsed", 0) ? "AutoWithManual" : "Manual";
    const char *gb = iGetStrOpt(inf, "PowerTrain.Gearbox.0.GBKind", gbDef);
    static const char *const gbKinds[] = {"Manual", "AutoWithManual", "AutoNoManual"};
    // The kind is the index plus one, so "AutoNoManual" is 3. An unknown name leaves 0, which
    // below means a vehicle without gears.
    c.GearBoxKind = 0;
    for (int i = 0; i < 3; i++)
        if (std::strcmp(gb, gbKinds[i]) == 0) c.GearBoxKind = i + 1;

    if (c.GearBoxKind == 0) {
        c.nFGears = c.nBGears = 0;
    } else {
        // This runs when the data set has no power train, so its gear and differential keys
        // are usually missing: the ratios then keep their defaults instead of failing the
        // vehicle. A malformed list is refused.
        double g[VhclCfg_nGearMax];
        // The count returned may exceed the array although only the first VhclCfg_nGearMax numbers
        // are stored, so a list that is too long is detected rather than cut. -1 for a missing key
        // passes both tests and keeps the defaults.
        int n = readNumbers(inf, "PowerTrain.Gearbox.0.iForwardGears", g, VhclCfg_nGearMax);
        if (n == -2 || n > VhclCfg_nGearMax) {
            iValueError(inf, "PowerTrain.Gearbox.0.iForwardGears",
                        "%sInvalid number of forward gears", Pre);
            return -1;
        }
        if (n >= 0) {
            c.nFGears = n;
            // Cleared first, so that a list shorter than the previous one leaves no old ratios
            // behind its last gear.
            std::memset(c.iFGear, 0, sizeof c.iFGear);
            for (int i = 0; i < n; i++) c.iFGear[i + 1] = g[i];
        }
        n = readNumbers(inf, "PowerTrain.Gearbox.0.iBackwardGears", g, VhclCfg_nGearMax);
        if (n == -2 || n > VhclCfg_nGearMax) {
            iValueError(inf, "PowerTrain.Gearbox.0.iBackwardGears",
                        "%sInvalid number of backward gears", Pre);
            return -1;
        }
        if (n >= 0) {
            c.nBGears = n;
            std::memset(c.iBGear, 0, sizeof c.iBGear);
            for (int i = 0; i < n; i++) c.iBGear[i + 1] = g[i];
        }
    }
    // The value already in the configuration is the fallback here, under a key that depends on the
    // vehicle class.
    c.iDiff = iGetDblOpt(inf,
                         SimCore.VhclClass == VhclClass_MCycle ? "PowerTrain.iWheel2GearBox"
                                                               : "PowerTrain.DL.iDiff",
                         c.iDiff);
    c.rotv_Idle = iGetDblOpt(inf, "PowerTrain.Engine.nIdle", 800) * 0.104719755;
    c.rotv_Max = iGetDblOpt(inf, "PowerTrain.Engine.nMax", 8000) * 0.104719755;
    c.vMax = iGetDblOpt(inf, "PowerTrain.Control.Velocity_max", 260) / 3.6;
    return VehicleStruct_Cfg_Update();
}

int VehicleStruct_Cfg_Update(void)
{
    if (SimCore.VhclReconfig) return 0;
    tVhclCfg &c = Vehicle.Cfg;
    // A zero ratio would make the drive and engine start speeds zero whatever the vehicle speed.
    if (c.iDiff == 0) c.iDiff = 1;
    const double v0 = DrivMan.Start.Velocity;
    // Wheel speed for rolling without slip, v / r. The radius 0.3 stands in when none is
    // configured, to avoid a division by zero.
    const double rotv0 = v0 / (c.WhlRadius > 0 ? c.WhlRadius : 0.3);
    const bool mc = SimCore.VhclClass == VhclClass_MCycle;
    for (int k = 0; k < c.nWheels && k < Vehicle_nWheelMax; k++) {
        // A motorcycle's wheels 0 and 1 use slots 0 and 2, the left slots of the axle pairs. Only
        // slots that are still zero are filled, so a start speed set earlier is kept.
        const int slot = mc ? 2 * k : k;
        if (slot < Vehicle_nWheelMax && c.WheelRotv0[slot] == 0) c.WheelRotv0[slot] = rotv0;
    }
    // The limit is 2 km/h in m/s. Below it the vehicle counts as standing: the engine speed
    // becomes 0 and DriveOutRotv0 is not written.
    if (std::fabs(v0) > 0.5555555555555556) {
        c.DriveOutRotv0 = rotv0 * c.iDiff;
        const int n = DrivMan.Start.GearNo;
        double g = 0;
        if (n > 0 && n <= VhclCfg_nGearMax)
            g = c.iFGear[n];
        else if (n < 0 && -n <= VhclCfg_nGearMax)
            g = c.iBGear[-n];
        // At 20 m/s with radius 0.31, differential 4.0 and third gear 1.35 this is 64.5 * 4.0 *
        // 1.35, about 348 rad/s, within idle and maximum. Neutral or a gear number out of range
        // has g = 0 and so gives idle speed. The absolute value makes backward gears count alike.
        const double rotv = std::fabs(rotv0 * c.iDiff * g);
        c.EngineRotv0 = rotv < c.rotv_Idle ? c.rotv_Idle : std::fmin(rotv, c.rotv_Max);
    } else {
        c.EngineRotv0 = 0;
    }
    return 0;
}

// ---- extra vehicle data ----

tInfo *Vehicle_ReadExtraData(tInfo *vhclInf)
{
    // The caller gets the new info and must delete it. An empty one means that no extra data is
    // named; NULL means failure, and the failing paths below delete the info themselves.
    tInfo *inf = InfoNew();
    if (!inf) return NULL;
    const char *name = vhclInf ? iGetStrOpt(vhclInf, "VehicleModel.ExtraData", "") : "";
    if (!*name) return inf;

    char path[4096];
    snprintf(path, sizeof path, "%s/Misc/%s", SimCore.DataDir ? SimCore.DataDir : "Data", name);
    if (Vehicle_ReadExtraData_Hook) {
        // The hook's result decides what follows: negative fails, 0 means the hook did the
        // reading, and a positive value goes on to the normal file reader with the same info.
        int rv = Vehicle_ReadExtraData_Hook(inf, path);
        if (rv < 0) {
            InfoDelete(inf);
            return NULL;
        }
        if (rv == 0) return inf;
    }
    if (iRead2(NULL, inf, path, "Extra vehicle data") != 0) { // the reader logged why
        InfoDelete(inf);
        return NULL;
    }
    return inf;
}

tVehicleSensors Vehicle_Sensors;

int Vehicle_RegisterMdlFrames(void)
{
    // Nothing is registered unless the frames are switched on and a function is set. Any non-zero
    // result becomes 1.
    if (!SimCore.MdlBdyFrames || Vehicle_Sensors.MdlBdyFrame_RegisterAll == nullptr) return 0;
    return Vehicle_Sensors.MdlBdyFrame_RegisterAll() != 0 ? 1 : 0;
}

// ---- messages ----

int Vehicle_BuildGeometryMsg(unsigned char *buf, const tVhclCfg *cfg, int vhclClass,
                             int rearAxles4Movie)
{
    // Clearing the whole buffer gives defined zeros to the bytes not written below, among them the
    // slots of absent wheels.
    std::memset(buf, 0, VhclMsg_GeometryLen);
    int n = cfg->nWheels < 0 ? 0 : cfg->nWheels;
    if (n > VhclMsg_nWheelMax) n = VhclMsg_nWheelMax;
    zidPut16(buf, (uint16_t)VhclMsg_Geometry);
    buf[2] = uint8_t(n);
    buf[3] = cfg->FlexBody;
    // The class is sent one higher, so that 0 can stand for a class outside the range.
    buf[5] =
        vhclClass >= VhclClass_Generic && vhclClass <= VhclClass_Truck ? uint8_t(vhclClass + 1) : 0;
    putFloats(buf + 8, cfg->OuterSkin, 6);
    putFloats(buf + 44, cfg->Msg.BodyPos, 3);
    zidPutFloat(buf + 56, cfg->Msg.BodyMass);
    zidPutFloat(buf + 60, cfg->Msg.BodyIyy);
    putFloats(buf + 64, cfg->HitchPos, 3);
    // Twelve bytes per wheel from byte 76: eight wheels end exactly at 172, where the flex joint
    // starts, so n must stay limited. The source wheel of a slot is remapped by rearAxles4Movie
    // and need not be s.
    for (int s = 0; s < n; s++)
        putFloats(buf + 76 + 12 * s, cfg->Wheel[Hack_RearAxles4Movie(s, rearAxles4Movie)].pos, 3);
    putFloats(buf + 172, cfg->FlexJointPos, 3);
    putFloats(buf + 204, cfg->HitchPos, 3);
    return n;
}

int Vehicle_BuildWheelMsg(unsigned char *buf, const tVhclCfg *cfg)
{
    int n = cfg->nWheels < 0 ? 0 : cfg->nWheels;
    if (n > VhclMsg_nWheelMax) n = VhclMsg_nWheelMax;
    // The length depends on the wheel count, and only that much is cleared and returned. The
    // caller's buffer must have room for VhclMsg_nWheelMax wheels.
    const int len = 8 + VhclMsg_WheelLen * n;
    std::memset(buf, 0, len);
    zidPut16(buf, (uint16_t)VhclMsg_WheelGeometry);
    buf[2] = uint8_t(n);
    for (int k = 0; k < n; k++) {
        unsigned char *p = buf + 8 + VhclMsg_WheelLen * k;
        const tVhclCfgWheel &w = cfg->Wheel[k];
        p[0] = uint8_t(k);
        // The side is a signed value in one byte: -1 for right wheels is stored as 255.
        p[1] = uint8_t(k % 2 == 0 ? 1 : -1); // left wheels have even numbers
        const double v[7] = {w.NomRadius, w.RimRadius, w.Offset1, w.NomWidth,
                             w.Offset2,   w.TwinWidth, w.FLoadMax};
        putFloats(p + 4, v, 7);
    }
    return len;
}

void Vehicle_BuildInstrMsg(unsigned char *buf, const tVhclCfg *cfg, double rpmMax, double kmhMax)
{
    std::memset(buf, 0, VhclMsg_InstrLen);
    zidPut16(buf, (uint16_t)VhclMsg_Instruments);
    buf[3] = cfg->ESP;
    zidPut16(buf + 4, (uint16_t)cfg->nFGears);
    zidPut16(buf + 6, (uint16_t)cfg->nBGears);
    zidPutFloat(buf + 8, rpmMax);
    zidPutFloat(buf + 12, kmhMax);
    zidPut16(buf + 16, (uint16_t)cfg->PTKind);
    zidPut16(buf + 18, (uint16_t)cfg->GearBoxKind);
}

int Vehicle_CreateVhclMsgFromCfg(int vhclClass)
{
    if (!classSupported(vhclClass)) {
        LogErrF(EC_Init, "Vehicle Message: unsupported vehicle class");
        return -1;
    }
    const tVhclCfg &c = Vehicle.Cfg;
    if (c.nWheels > VhclMsg_nWheelMax)
        Log("No QORMovie and Lumivista support for 5- and 6-axle vehicles.\n");
    // The geometry message has a fixed length, while of the wheel buffer, sized for the largest
    // count, only len bytes are sent. The publishers' results are not looked at, so a run without
    // visualisation still returns 0.
    unsigned char geo[VhclMsg_GeometryLen];
    Vehicle_BuildGeometryMsg(geo, &c, SimCore.VhclClass, RearAxles4Movie);
    publishAnim(VhclMsg_Geometry, geo, sizeof geo);
    unsigned char whl[8 + VhclMsg_WheelLen * VhclMsg_nWheelMax];
    const int len = Vehicle_BuildWheelMsg(whl, &c);
    publishAnim(VhclMsg_WheelGeometry, whl, len);
    return 0;
}

int Vehicle_CreateInstrMsg(tInfo *inf)
{
    const tVhclCfg &c = Vehicle.Cfg;
    // Without keys the dials follow the configuration: rad/s is converted back to rev/min, so
    // 837.8 gives 8000, and the speed gets 5 % on top, so 260 km/h gives 273.
    const double rpm = iGetDblOpt(inf, "Instruments.Engine_rotv_Max", c.rotv_Max * 9.549296586);
    const double kmh = iGetDblOpt(inf, "Instruments.vMax", c.vMax * num::Ms2Kmh * 1.05);
    unsigned char msg[VhclMsg_InstrLen];
    Vehicle_BuildInstrMsg(msg, &c, rpm, kmh);
    msg[0] = msg[1] = 0; // the instrument channel's only message has id 0
    publishInstr(0, msg, sizeof msg);
    // The same bytes go to the visualisation next, where the message needs its own id again; it
    // must be restored after the instrument channel was served. Only this second publication
    // decides the return value.
    zidPut16(msg, (uint16_t)VhclMsg_Instruments);
    return publishAnim(VhclMsg_Instruments, msg, sizeof msg);
}
