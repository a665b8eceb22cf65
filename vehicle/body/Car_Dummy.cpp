// The default vehicle data set: a complete two-axle vehicle (1000 kg body, 20 kg wheel carriers
// and wheels, linear kinematics, a Hookean spring, dummy kinds elsewhere) for test runs that
// name no vehicle. Test-run start thread.
#include "vehicle/body/Car_Body.h"

#include "core/rt/SimCore.h"
#include "infofile/Info.h"

#include <cstdio>
#include <initializer_list>

namespace {

// Keys written with one text value, in write order.
struct KeyStr {
    const char *key;
    const char *value;
};

int setStrs(tInfo *inf, const KeyStr *list, int n, int rc)
{
    for (int i = 0; i < n; i++) rc = InfoSetStr(inf, list[i].key, list[i].value);
    return rc;
}

int setBody(tInfo *inf, const char *prefix, double mass, const char *pos, const char *I)
{
    char key[64];
    snprintf(key, sizeof key, "%s.mass", prefix);
    InfoSetDbl(inf, key, mass);
    snprintf(key, sizeof key, "%s.pos", prefix);
    InfoSetStr(inf, key, pos);
    snprintf(key, sizeof key, "%s.I", prefix);
    return InfoSetStr(inf, key, I);
}

} // namespace

int car_Param_SetDummy(tInfo *inf, int vhclClass)
{
    int rc = vhclClass == VhclClass_Car ? InfoSetStrF(inf, "FileIdent", "Vantorix-Car %d", 14)
                                        : InfoSetStrF(inf, "FileIdent", "Vantorix-Truck %d", 14);
    for (const char *k : {"Wheel.fl.I", "Wheel.fr.I", "Wheel.rl.I", "Wheel.rr.I"})
        rc = InfoSetStr(inf, k, "1 1 1");
    rc = InfoSetStr(inf, "Brake.PedPres.Kind", "linear");
    rc = InfoSetDbl(inf, "Brake.PedPres.Value", 100);
    static const KeyStr kinds[] = {
        {"Brake.Kind", "Dummy"},
        {"PowerTrain.Kind", "Dummy"},
        {"PowerTrain.Engine.Kind", "Dummy"},
        {"PowerTrain.Clutch.Kind", "Dummy"},
        {"PowerTrain.Gearbox.0.Kind", "Dummy"},
        {"Susp.SpringSystem.Kind", "Hookean"},
        {"SuspF.Spring.Kind", "Hookean"},
        {"SuspR.Spring.Kind", "Hookean"},
        {"SuspF.Parasitic.Stiffness.Kind", "Dummy"},
        {"SuspR.Parasitic.Stiffness.Kind", "Dummy"},
        {"SuspF.Parasitic.Friction.Kind", "Dummy"},
        {"SuspR.Parasitic.Friction.Kind", "Dummy"},
        {"SuspF.Damper.TopMnt.Kind", "Dummy"},
        {"SuspR.Damper.TopMnt.Kind", "Dummy"},
        {"Susp.DamperSystem.Kind", "Dummy"},
        {"SuspF.Damper.Kind", "Dummy"},
        {"SuspR.Damper.Kind", "Dummy"},
        {"Susp.BufferSystem.Kind", "Dummy"},
        {"SuspF.Buffer.Kind", "Dummy"},
        {"SuspR.Buffer.Kind", "Dummy"},
        {"Susp.StabiSystem.Kind", "Dummy"},
        {"SuspF.Stabi.Kind", "Dummy"},
        {"SuspR.Stabi.Kind", "Dummy"},
        {"SuspControl.Kind", "Dummy"},
        {"Sensor.N", "  0"},
    };
    rc = setStrs(inf, kinds, (int)(sizeof kinds / sizeof *kinds), rc);

    if (VehicleModelId != 1) {
        rc = setBody(inf, "Body", 1000, "  1.0    0.0    0.7", "300.0 2000.0 2000.0");
    } else {
        setBody(inf, "BodyA", 500, "  1.9    0.0    0.7", "100.0 1000.0 1000.0");
        setBody(inf, "BodyB", 500, "  0.1    0.0    0.7", "100.0 1000.0 1000.0");
        InfoSetStr(inf, "JointFr1Fr1B.pos", "  2.0    0.0    0.7");
        InfoSetStr(inf, "JointFr1Fr1B.k", "  10000.0   10000.0");
        InfoSetStr(inf, "JointFr1Fr1B.d", "   1000.0    1000.0");
        // The joint keys above are those stored default sets carry; the body reading takes the
        // joint from the "Flex." keys, without which a flexible default vehicle could never
        // be built. They give the same joint.
        InfoSetStr(inf, "Flex.JointFr1Fr1B.pos", "  2.0    0.0    0.7");
        InfoSetStr(inf, "Flex.JointFr1Fr1B.Kind", "Coeff");
        InfoSetDbl(inf, "Flex.JointFr1Fr1B.k.x", 10000);
        InfoSetDbl(inf, "Flex.JointFr1Fr1B.k.y", 10000);
        InfoSetDbl(inf, "Flex.JointFr1Fr1B.d.x", 1000);
        rc = InfoSetDbl(inf, "Flex.JointFr1Fr1B.d.y", 1000);
    }

    static const struct {
        const char *slot;
        const char *pos;
    } wheels[] = {{"fl", "  1.9  1.0  0.298"},
                  {"fr", "  1.9 -1.0  0.298"},
                  {"rl", "  0.1  1.0  0.298"},
                  {"rr", "  0.1 -1.0  0.298"}};
    char prefix[32];
    for (const auto &w : wheels) {
        snprintf(prefix, sizeof prefix, "WheelCarrier.%s", w.slot);
        rc = setBody(inf, prefix, 20, w.pos, "  0.3  0.3  0.3");
    }
    for (const auto &w : wheels) {
        snprintf(prefix, sizeof prefix, "Wheel.%s", w.slot);
        rc = setBody(inf, prefix, 20, w.pos, "  0.4  1.0  0.4");
    }

    static const KeyStr chassis[] = {
        {"Hitch.pos", "  0.0  0   0.4"},
        {"Aero.Kind", ""},
        {"Steering.Kind", "Classic"},
    };
    rc = setStrs(inf, chassis, 3, rc);
    rc = InfoSetDbl(inf, "Steering.Rack2StWhl", 100);

    // Front and rear suspension: the same linear kinematics but for the toe (rz) and the rear's
    // longitudinal key.
    static const char *const lengths[] = {"lSpring", "lDamp", "lBuf", "lStabi"};
    static const char *const springTxt[] = {"0.0\t0.0", "1.0\t24000.0", nullptr};
    for (int axle = 0; axle < 2; axle++) {
        const char *s = axle == 0 ? "SuspF" : "SuspR";
        char key[64];
        auto set = [&](const char *suffix, const char *value) {
            snprintf(key, sizeof key, "%s.%s", s, suffix);
            return InfoSetStr(inf, key, value);
        };
        set("Kin.N", "1");
        set("Kin.0.Kind", "Linear2D");
        set("Kin.0.L.InputSide", "left");
        set(axle == 0 ? "Kin.0.L.tx" : "Kin.0.L.dtx", "0     0     0");
        set("Kin.0.L.ty", "0     0     0");
        set("Kin.0.L.ry", "0     0     0");
        set("Kin.0.L.tz", "0     1     0");
        set("Kin.0.L.rx", "0.01  0     0");
        set("Kin.0.L.rz", axle == 0 ? "0.003 0.035 5" : "0.003 0.035 0");
        for (const char *l : lengths) {
            char suffix[32];
            snprintf(suffix, sizeof suffix, "Kin.0.L.%s", l);
            set(suffix, "0.15 -1.0 0.0");
        }
        set("Com.N", "0");
        set("Com.0.Kind", "");
        snprintf(key, sizeof key, "%s.Spring.Amplify", s);
        InfoSetDbl(inf, key, 1);
        snprintf(key, sizeof key, "%s.Spring.l0", s);
        InfoSetDbl(inf, key, 0.1);
        snprintf(key, sizeof key, "%s.Spring", s);
        rc = InfoSetTxt(inf, key, springTxt);
    }
    // Marks the set as the built-in one, whose wheels the car's build gives the substitute
    // tire: it names no tire file, and a vehicle without tires could not stand.
    InfoSetStr(inf, Car_BuiltInKey, "1");
    return InfoSetStr(inf, "RefPointInputSystem", "0.0 0.0 0.0");
}
