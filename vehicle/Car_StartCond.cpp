// The car's start condition: read from the "VhclStartCond.*" keys of the test run (then of the
// vehicle data set) into car.StartCond at every vehicle build, and the opposite direction, a
// snapshot of the running car kept in VhclCfg and written back as such keys, so that a later
// test run starts where this one stood. Test-run start and end threads; the snapshot is taken
// in the main loop at the run's end, never while the cycle runs.
#include "vehicle/Car.h"

#include "core/num/Vec3.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "vehicle/Car_Tire.h"
#include "vehicle/body/Car_Body.h"
#include "vehicle/records/TireNo.h"
#include "vehicle/Vehicle.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/susp/Car_Susp.h"
#include "vehicle/tire/Tire.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char *MsgPre = "Start Conditions";
constexpr const char *KeyPre = "VhclStartCond.";
const char *const EMB_Str[CarModel_nEMB] = {"Cab", "Plf", "Eng"};

// The car's state at the last snapshot; zero from every build until the next snapshot.
struct tCarSnapshot {
    double Fr1_t_0[3], Fr1_r_zyx[3], Fr1_v_0[3], Fr1B_r[3];
    struct {
        double t[3], r[2];
    } EMB[CarModel_nEMB];
    struct {
        double q[3], SpringFrc, SpringLen, SpringParam;
    } Wheel[CarModel_nSuspMod];
    struct {
        double Frc_W[3], Radius, rotv;
    } Tire[CarModel_nSuspMod], TwinTire[CarModel_nSuspMod];
};
tCarSnapshot VhclCfg;

int nWheels()
{
    return Vehicle.Cfg.nWheels < CarModel_nSuspMod ? Vehicle.Cfg.nWheels : CarModel_nSuspMod;
}

// Rear axles with twin tires: one switch per axle (slots 2/3, 4/5, 8/9, 10/11).
bool twinOn(int slot)
{
    static const int group[CarModel_nSuspMod] = {-1, -1, 0, 0, 1, 1, -1, -1, 2, 2, 3, 3};
    const int g = slot >= 0 && slot < CarModel_nSuspMod ? group[slot] : -1;
    return g >= 0 && car.TwinTiresOn[g] != 0;
}

double kinRollRadius(int slot)
{
    const auto *head = static_cast<const tTireHead *>(Car_TireTab[slot][0].Model);
    return head != nullptr && head->KinRollRadius > 0 ? head->KinRollRadius : 0.3;
}

// The handles searched for every key, in order, NULL-terminated.
struct tHandles {
    tInfo *h[4];
    int n;
};

// The value list of key into its first nMax slots, scaled after a successful read; slots keep
// their values where the list gives none. The list holds up to nFields values (the snapshot
// writes three travels and three twist angles, of which the first two are read): words behind
// them are warned of. A syntax error is logged and leaves the slots unscaled.
void readList(tInfo *const *h, const char *key, double *v, int nMax, double scale,
              int nFields = 0)
{
    const char *text = iGetStrOptV(h, key, nullptr);
    if (text == nullptr) {
        for (int i = 0; i < nMax; i++) v[i] *= scale;
        return;
    }
    double f[4] = {0, 0, 0, 0};
    const int fields = std::max(nMax, std::min(nFields, 4));
    for (int i = 0; i < nMax; i++) f[i] = v[i];
    int n = fields;
    const char *rest = nullptr;
    // the handle that gave the list names its file
    if (collect_values(text, f, &n, &rest) < 0) {
        for (int i = 0; i < nMax && i < n; i++) v[i] = f[i];
        iValueError(iGetInfV(h, key, nullptr), key, "%s: Syntax error in '%s'", MsgPre, text);
        return;
    }
    if (rest != nullptr) iExtraWordsWarn(iGetInfV(h, key, nullptr), key, rest);
    for (int i = 0; i < nMax; i++) v[i] = f[i] * scale;
}

void setF(tInfo *inf, const char *key, const char *fmt, const double *v, int n)
{
    char text[160];
    if (n == 1) snprintf(text, sizeof text, fmt, v[0]);
    else if (n == 2) snprintf(text, sizeof text, fmt, v[0], v[1]);
    else snprintf(text, sizeof text, fmt, v[0], v[1], v[2]);
    char name[128];
    snprintf(name, sizeof name, "%s%s", KeyPre, key);
    InfoSetStr(inf, name, text);
}

} // namespace

int collect_values(const char *txt, double *v, int *n, const char **rest)
{
    const int nMax = *n;
    int slot = 0;
    const char *p = txt != nullptr ? txt : "";
    if (rest != nullptr) *rest = nullptr;
    while (slot < nMax) {
        const char c = *p;
        if (c == '\0' || c == '#') break;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            p++;
            continue;
        }
        if (!(c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9'))) {
            p++; // a placeholder: its slot keeps its value
            slot++;
            continue;
        }
        char *end = nullptr;
        const double x = strtod(p, &end);
        // a number ends at a blank, a comment or the end: "1.5x" is no number (its tail was
        // taken as the next slot's placeholder)
        if (end == p || (*end != '\0' && *end != '#' && *end != ' ' && *end != '\t' &&
                         *end != '\n' && *end != '\r')) {
            *n = slot;
            return -1;
        }
        v[slot++] = x;
        p = end;
    }
    *n = slot;
    if (rest != nullptr) {
        // The words behind the last slot, up to the comment.
        static std::string behind;
        behind = iTextUncommented(p);
        if (!behind.empty()) *rest = behind.c_str();
    }
    return 0;
}

int Car_StartCond_New(tInfo *inf)
{
    const int nError0 = GetInfoErrorCount() + Log_nError;
    tCarStartCond &sc = car.StartCond;
    sc = tCarStartCond{};
    VhclCfg = tCarSnapshot{};

    tInfo *list[4] = {};
    int nh = 0;
    for (tInfo *h : {inf, SimCore.TestRunInf, SimCore.VhclInf})
        if (h != nullptr) list[nh++] = h;

    char key[96];
    const char *kind = iGetStrOptV(list, "VhclStartCond.Kind", "default");
    if (strcmp(kind, "default") == 0) {
        sc.Kind = CarStartCond_Default;
    } else if (strcmp(kind, "substmodel") == 0) {
        sc.Kind = CarStartCond_SubstModel;
    } else if (strcmp(kind, "value") == 0) {
        sc.Kind = CarStartCond_Value;
    } else if (strcmp(kind, "KinCfg") == 0) {
        iValueWarn(iGetInfV(list, "VhclStartCond.Kind", nullptr), "VhclStartCond.Kind",
                   "%s: mode %s deprecated, default is used.", MsgPre, kind);
        sc.Kind = CarStartCond_Default;
    } else {
        iValueError(iGetInfV(list, "VhclStartCond.Kind", nullptr), "VhclStartCond.Kind",
                    "%s: Unsupported mode, '%s'", MsgPre, kind);
        sc.Kind = CarStartCond_Default;
    }

    const double v0 = DrivMan.Start.Velocity;
    sc.Fr1_v_0[0] = v0;
    readList(list, "VhclStartCond.Fr1.t_0", sc.Fr1_t_0, 3, 1);
    readList(list, "VhclStartCond.Fr1.v_0", sc.Fr1_v_0, 3, 1);
    readList(list, "VhclStartCond.Fr1.r_zyx", sc.Fr1_r_zyx, 3, num::Deg2RadShort);
    readList(list, "VhclStartCond.Fr1B.r_xyz", sc.Fr1B_r, 2, num::Deg2RadShort, 3);
    for (int e = 0; e < CarModel_nEMB; e++) {
        snprintf(key, sizeof key, "VhclStartCond.Fr%s.t", EMB_Str[e]);
        readList(list, key, sc.EMB[e].t, 3, 1);
        snprintf(key, sizeof key, "VhclStartCond.Fr%s.r_xy", EMB_Str[e]);
        readList(list, key, sc.EMB[e].r, 2, num::Deg2RadShort);
    }

    for (int k = 0; k < nWheels(); k++) {
        tCarStartCondWheel &w = sc.Wheel[k];
        const char *pos = Vehicle_TireNo_Str(k);
        double *param = nullptr;
        int *flag = nullptr;
        Car_Susp_SpringStartCond(k, &param, &flag);

        snprintf(key, sizeof key, "VhclStartCond.Susp%s.q", pos);
        readList(list, key, w.q, 2, 1, 3);

        if (param != nullptr) w.SpringParam = *param;
        snprintf(key, sizeof key, "VhclStartCond.Susp%s.Spring.Param", pos);
        readList(list, key, &w.SpringParam, 1, 1);

        snprintf(key, sizeof key, "VhclStartCond.W%s.rotv", pos);
        tInfo *h = nullptr;
        for (int i = 0; i < nh && h == nullptr; i++)
            if (iEntryHasValue(list[i], key)) h = list[i];
        if (sc.Kind == CarStartCond_Value) {
            w.rotvGiven = 1;
            if (h == nullptr)
                iFileError(nh > 0 ? list[0] : nullptr, "%s: Missing entry '%s'", MsgPre, key);
            else w.rotv = iGetDblOpt(h, key, 0);
        } else {
            w.rotv = h != nullptr ? iGetDblOpt(h, key, 0) : v0 / kinRollRadius(k);
        }

        // The substitutes of the force elements (spring, parasitic stiffness, damper, buffers,
        // stabiliser) are the suspension's: it takes each from the instance that computes the
        // force when it is built, and they stand in while the start searches the equilibrium.
        // "substmodel" installs one of the test run's own in place of the spring's.
        if (sc.Kind == CarStartCond_SubstModel) {
            snprintf(key, sizeof key, "VhclStartCond.Susp%s.Frc", pos);
            const char *text = iGetStrOptV(list, key, nullptr);
            // Exactly two numbers: placeholders or a third value do not make a characteristic.
            double lc[3] = {NAN, NAN, NAN};
            int n = 3;
            const bool ok = text != nullptr && collect_values(text, lc, &n) == 0 && n == 2 &&
                            !std::isnan(lc[0]) && !std::isnan(lc[1]);
            tInfo *src = iGetInfV(list, key, nullptr);
            if (!ok) {
                iValueError(src, key, "%s: Missing characteristic", MsgPre);
            } else {
                w.Spring.on = 1;
                w.Spring.m = tSuspSubstModel{0, nullptr, lc[1], lc[0], 1.0};
                if (lc[1] <= 0)
                    iValueError(src, key, "%s: Force characteristic c=%g <=0", MsgPre, lc[1]);
            }
        }
    }
    return GetInfoErrorCount() + Log_nError != nError0 ? -1 : 0;
}

int Car_Snapshot_Take(void)
{
    tCarSnapshot &s = VhclCfg;
    memcpy(s.Fr1_t_0, car.Fr1.t_0, sizeof s.Fr1_t_0);
    memcpy(s.Fr1_r_zyx, car.Fr1.r_zyx, sizeof s.Fr1_r_zyx);
    memcpy(s.Fr1_v_0, car.Fr1.v_0, sizeof s.Fr1_v_0);
    // Part B's twist against A (roll and pitch of the flexible body's joint); a rigid body has
    // none, it keeps its start values. A mounted body's pose is its coordinates; an unmounted
    // one keeps its start values.
    memcpy(s.Fr1B_r, car.StartCond.Fr1B_r, sizeof s.Fr1B_r);
    if (VehicleModelId == 1) {
        s.Fr1B_r[0] = car.Fr1B.r_zyx[0];
        s.Fr1B_r[1] = car.Fr1B.r_zyx[1];
        s.Fr1B_r[2] = 0.0;
    }
    for (int e = 0; e < CarModel_nEMB; e++) {
        const tCarEMB &b = car.EMB[e];
        memcpy(s.EMB[e].t, b.Mounted ? b.t : car.StartCond.EMB[e].t, sizeof s.EMB[e].t);
        if (b.Mounted) {
            s.EMB[e].r[0] = b.rx;
            s.EMB[e].r[1] = b.ry;
        } else {
            memcpy(s.EMB[e].r, car.StartCond.EMB[e].r, sizeof s.EMB[e].r);
        }
    }
    for (int k = 0; k < nWheels(); k++) {
        const tSuspMod &m = car.SuspMod[k];
        auto &w = s.Wheel[k];
        w.q[0] = m.q0;
        w.q[1] = car.SuspMod[k ^ 1].q0;
        w.q[2] = m.qSteer;
        Car_Susp_Spring_Get(k, &w.SpringFrc, &w.SpringLen);
        double *param = nullptr;
        int *flag = nullptr;
        Car_Susp_SpringStartCond(k, &param, &flag);
        w.SpringParam = param != nullptr ? *param : 0;
        for (int t = 0; t < 2; t++) {
            if (t == 1 && !twinOn(k)) continue;
            auto &o = t == 0 ? s.Tire[k] : s.TwinTire[k];
            memcpy(o.Frc_W, m.TireCont[t].Frc_W, sizeof o.Frc_W);
            o.Radius = m.TireCont[t].Radius;
            o.rotv = m.Rotv;
        }
    }
    return 0;
}

int Car_Snapshot_Export2Inf(void)
{
    tInfo *inf = SimCore.SnapshotInf;
    if (inf == nullptr) return 0; // no snapshot file to write into
    const tCarSnapshot &s = VhclCfg;
    static const char *const kindText[3] = {"value", "substmodel", "default"};
    const int kind = car.StartCond.Kind >= 0 && car.StartCond.Kind <= 2 ? car.StartCond.Kind : 0;
    InfoSetStr(inf, "VhclStartCond.Kind", kindText[kind]);

    const double r[3] = {s.Fr1_r_zyx[0] * num::Rad2DegShort, s.Fr1_r_zyx[1] * num::Rad2DegShort,
                         s.Fr1_r_zyx[2] * num::Rad2DegShort};
    const double rB[3] = {s.Fr1B_r[0] * num::Rad2DegShort, s.Fr1B_r[1] * num::Rad2DegShort,
                          s.Fr1B_r[2] * num::Rad2DegShort};
    setF(inf, "Fr1.t_0", "%.5f\t%.5f\t%.5f", s.Fr1_t_0, 3);
    setF(inf, "Fr1.r_zyx", "%.3f\t%.3f\t%.3f  # deg", r, 3);
    setF(inf, "Fr1.v_0", "%.3f\t%.3f\t%.3f", s.Fr1_v_0, 3);
    setF(inf, "Fr1B.r_xyz", "%.3f\t%.3f\t%.3f  # deg", rB, 3);
    char key[96];
    for (int e = 0; e < CarModel_nEMB; e++) {
        if (!car.EMB[e].Mounted) continue;
        snprintf(key, sizeof key, "Fr%s.t", EMB_Str[e]);
        setF(inf, key, "%.5f\t%.5f\t%.5f", s.EMB[e].t, 3);
        const double er[2] = {s.EMB[e].r[0] * num::Rad2DegShort, s.EMB[e].r[1] * num::Rad2DegShort};
        snprintf(key, sizeof key, "Fr%s.r_xy", EMB_Str[e]);
        setF(inf, key, "%.3f\t%.3f  # deg", er, 2);
    }
    for (int k = 0; k < nWheels(); k++) {
        const char *pos = Vehicle_TireNo_Str(k);
        const auto &w = s.Wheel[k];
        snprintf(key, sizeof key, "Susp%s.q", pos);
        setF(inf, key, "%.5f\t%.5f\t%.5f", w.q, 3);
        snprintf(key, sizeof key, "Susp%s.Spring.Frc", pos);
        setF(inf, key, "%.2f", &w.SpringFrc, 1);
        snprintf(key, sizeof key, "Susp%s.Spring.l", pos);
        setF(inf, key, "%.5f", &w.SpringLen, 1);
        double *param = nullptr;
        int *flag = nullptr;
        Car_Susp_SpringStartCond(k, &param, &flag);
        if (param != nullptr) {
            snprintf(key, sizeof key, "Susp%s.Spring.Param", pos);
            setF(inf, key, "%.5f", &w.SpringParam, 1);
        }
        snprintf(key, sizeof key, "T%s.Frc_W", pos);
        setF(inf, key, "%.2f\t%.2f\t%.2f", s.Tire[k].Frc_W, 3);
        snprintf(key, sizeof key, "T%s.Radius", pos);
        setF(inf, key, "%.5f", &s.Tire[k].Radius, 1);
        snprintf(key, sizeof key, "W%s.rotv", pos);
        setF(inf, key, "%.4f", &s.Tire[k].rotv, 1);
        if (twinOn(k)) {
            snprintf(key, sizeof key, "TwinT%s.Frc_W", pos);
            setF(inf, key, "%.2f\t%.2f\t%.2f", s.TwinTire[k].Frc_W, 3);
            snprintf(key, sizeof key, "TwinT%s.Radius", pos);
            setF(inf, key, "%.5f", &s.TwinTire[k].Radius, 1);
        }
    }
    return 0;
}
