// Top mount of a wheel's damper (class 29): the elastic mount between damper and body, in series
// with the damper. Its front end reads the force modes and samples the damper model (the
// wheel's damper, the damper system or the force system) into gradient maps at the test-run
// start; the built-in kind "KelvinVoigt" is a spring and a damper in parallel, optionally with
// a mass, integrated semi-implicitly. New at test-run start; Calc per cycle allocates nothing.
#include "core/dict/DataDict.h"
#include "core/num/LM.h"
#include "core/num/ObjectId.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/Susp_FrcElWheel.h"
#include "vehicle/susp/Susp_Internal.h"
#include "vehicle/susp/Vhcl_SuspExtFrcs.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

// Computes the motion and force of the mount on top of a damper. Before the run, Susp_TopMount_New
// finds the model that supplies the damper force, drives it over a range of lengths or velocities
// and stores the slopes as maps in the configuration. During the run kvCalc looks up those slopes
// to predict how the damper force changes within the step, which allows an implicit solution
// without calling the damper again. The sampling writes to the damper's live interface, so it
// belongs to the start phase and needs the damper models to exist already.
void Susp_FrcEl_IFUnset(tSusp_TopMountIF *tif)
{
    tif->damper_CtrlIn = Susp_CtrlUnset;
}
void Susp_FrcEl_CfgFree(tSusp_TopMountCfgIF *cfg)
{
    LMDelete(cfg->Map_dFdv);
    LMDelete(cfg->Map_dFdx);
    LM2DDelete(cfg->Map2D_dFdv);
    LM2DDelete(cfg->Map2D_dFdx);
    // Cleared after the release, so a second call or a later lookup does not meet a stale pointer.
    cfg->Map_dFdv = cfg->Map_dFdx = nullptr;
    cfg->Map2D_dFdv = cfg->Map2D_dFdx = nullptr;
}

namespace {

// Force mode of a text: 0 on "NOTSET" too (-99999 then), -1 for any other text.
int frcMode(const char *t, int *mode)
{
    // Names must match exactly, including upper and lower case.
    static const struct {
        const char *name;
        int mode;
    } Modes[] = {{"NOTSET", SuspTopMnt_NotSet}, {"Zero", SuspTopMnt_Zero},
                 {"Const", SuspTopMnt_Const},   {"Lin1D", SuspTopMnt_Lin1D},
                 {"Lin2D", SuspTopMnt_Lin2D}};
    for (const auto &m : Modes)
        if (strcmp(t, m.name) == 0) {
            *mode = m.mode;
            return 0;
        }
    // mode is left untouched here; the caller reports the text and sets 0 itself.
    return -1;
}

// Where the wheel's damper force comes from, and its substitute.
struct tSource {
    tSuspMod *mod;
    int slot;                      // wheel position in the systems' arrays
    tSusp_FrcSystem *fs;           // the force system when it computes the dampers
    tSusp_DamperSystem *ds;        // else the damper system when active
    tSusp_FrcElWheel *w;           // else the wheel's own damper
    const tSusp_SubstModel *Q;     // the substitute of the instance that computes the force
    double *ctrlIn;                // that instance's CtrlIn of the wheel
    tSuspExtFrcs *ext;             // the vehicle's external forces, NULL or inactive: none
    // Mutable because the sampling functions take the source as const. Once set it stays set, so
    // later maps from the same source are left out too.
    mutable bool extFailed;        // their step failed during the sampling
};

tSource source(tSuspMod *mod)
{
    // Zeroed, so Q and ctrlIn stay null when neither a system nor a wheel record supplies a
    // damper.
    tSource s{};
    s.mod = mod;
    SuspModID2SuspNo(&s.slot, mod->iTire);
    // The systems of the wheel's own vehicle, the car's or its trailer's.
    int vclass, vhclNo, pos;
    Susp_FrcElId(mod->iTire, &vclass, &vhclNo, &pos);
    const tSusp_VhclSystems *vs = Susp_SystemsOf(vclass, vhclNo);
    // If the vehicle has no systems record an empty one takes its place, and the choice below
    // falls through to the wheel's own damper.
    const tSusp_VhclSystems &v = vs != nullptr ? *vs : tSusp_VhclSystems{};
    s.w = SuspMod_FrcElWheel(mod);
    // The order is a priority. A force system counts only if it is active and includes the
    // dampers; then comes an active damper system, then the wheel. Q and ctrlIn are taken from the
    // same instance, so a sampled CtrlIn reaches the model that uses it.
    if (v.FrcSystem != nullptr && v.FrcSystem->Bufs.Active && v.FrcSystem->CfgIF.DamperIncluded) {
        s.fs = v.FrcSystem;
        s.Q = &s.fs->CfgIF.SubstDamper[s.slot];
        s.ctrlIn = &s.fs->IF.CtrlInDamper[s.slot];
    } else if (v.DamperSystem != nullptr && v.DamperSystem->Bufs.Active) {
        s.ds = v.DamperSystem;
        s.Q = &s.ds->CfgIF.SubstModel[s.slot];
        s.ctrlIn = &s.ds->IF.CtrlIn[s.slot];
    } else if (s.w != nullptr) {
        s.Q = &s.w->Damper.CfgIF.SubstModel;
        s.ctrlIn = &s.w->Damper.IF.CtrlIn;
    }
    return s;
}

// The force that resists the damper at length l and velocity v (minus its pushing force),
// through the model or, when the substitute is active, the substitute.
double sampleModel(const tSource &s, bool velocity, double x);

// The damper's force at the point, less the external damper force of the wheel there.
double sample(const tSource &s, bool velocity, double x)
{
    double F = sampleModel(s, velocity, x);
    if (s.ext != nullptr && s.ext->Active) {
        tSuspExtFrcsIF &f = s.ext->IF;
        // Length and velocity are varied one at a time: the one not sampled is held at 0, as in
        // sampleModel.
        f.lDamp[s.slot] = velocity ? 0.0 : x;
        f.vDamp[s.slot] = velocity ? x : 0.0;
        if (SuspExtFrcs_Calc(s.ext, 0.0) < 0) s.extFailed = true;
        // F is the resisting force, the negative of the pushing force, so an external push is
        // subtracted. A model force of -100 gives F = 100; an external force of 20 lowers it to
        // 80, matching a total push of -80.
        F -= f.FrcDamp[s.slot];
    }
    return F;
}

double sampleModel(const tSource &s, bool velocity, double x)
{
    const double l = velocity ? 0.0 : x, v = velocity ? x : 0.0;
    // An active substitute replaces the model entirely: the model is not called, and the map's
    // value is returned without a change of sign.
    if (s.Q != nullptr && s.Q->Active > 0) {
        const tSusp_FrcElMap &m = velocity ? s.Q->Damper : s.Q->Spring;
        // The substitute's damper part takes effect from Active = 2. At 1 it is only a spring, so
        // its velocity force is 0.
        if (velocity && s.Q->Active < 2) return 0.0;
        if (m.Kind == 2) {
            double f = 0;
            // A two-dimensional map also depends on CtrlIn, which gradient2D changes from row to
            // row.
            SuspMod_FrcEl2D_CalcFrc(&f, &m, x, *s.ctrlIn);
            return f;
        }
        return SuspMod_FrcEl_Frc(&m, x);
    }
    if (s.fs != nullptr) {
        tSusp_FrcSystemIF &f = s.fs->IF;
        // All other wheels are put at rest, so the sampled force depends on this wheel's point and
        // not on values left in the arrays.
        for (int j = 0; j < Susp_nWheelMax; j++) f.lDamper[j] = f.vDamper[j] = 0.0;
        f.lDamper[s.slot] = l;
        f.vDamper[s.slot] = v;
        Susp_FrcSystem_Calc(s.fs, 0.0);
        // The interface holds the pushing force; the sign is turned to get the resistance.
        return -f.FrcDamper[s.slot];
    }
    if (s.ds != nullptr) {
        tSusp_SystemIF &f = s.ds->IF;
        for (int j = 0; j < Susp_nWheelMax; j++) f.length[j] = f.vel[j] = 0.0;
        f.length[s.slot] = l;
        f.vel[s.slot] = v;
        Susp_DamperSystem_Calc(s.ds, 0.0);
        return -f.Force[s.slot];
    }
    // No damper model means no resistance, and the gradient becomes 0 everywhere.
    if (s.w == nullptr || s.w->Damper.Ops.Calc == nullptr) return 0.0;
    s.w->Damper.IF.length = l;
    s.w->Damper.IF.vel = v;
    Susp_Damper_Calc(0.0, s.mod);
    return -s.w->Damper.IF.Force;
}

// Gradient of the sampled force over n points from a to b: the slopes of the force's linear
// map at its points, as a map over the same points; NULL after the message.
tLinMap *gradient(const tSource &s, bool velocity, double a, double b, int n)
{
    // Two points are the least that define a slope, and the spacing below divides by n - 1.
    if (n < 2) n = 2;
    std::vector<float> x(n), F(n), dF(n);
    for (int j = 0; j < n; j++) {
        // For a = -1, b = 1 and n = 21 the spacing is 0.1, and j = 10 gives 0.
        x[j] = static_cast<float>(a + j * (b - a) / (n - 1));
        F[j] = static_cast<float>(sample(s, velocity, x[j]));
    }
    if (s.extFailed) return nullptr; // the external forces' failure leaves the map out, silently
    // The force map is temporary. Its slopes are evaluated at the same points and become the map
    // that is returned, which the caller owns.
    tLinMap *m = LMInit(x.data(), F.data(), n, 0);
    tLinMap *g = nullptr;
    if (m != nullptr) {
        for (int j = 0; j < n; j++) dF[j] = static_cast<float>(LMEvalDerive(m, x[j]));
        g = LMInit(x.data(), dF.data(), n, 0);
    }
    LMDelete(m);
    if (g == nullptr) LogErrF(EC_Init, "Can't initalize map for Damper Force");
    return g;
}

// The same over a grid of CtrlIn values; the damper's CtrlIn is restored.
tLinMap2D *gradient2D(const tSource &s, bool velocity, double xa, double xb, int nx, double ya,
                      double yb, int ny)
{
    if (nx < 2) nx = 2;
    if (ny < 2) ny = 2;
    std::vector<float> x(nx), y(ny), z(static_cast<size_t>(nx) * ny);
    // The sampling overwrites the live CtrlIn, so its value is kept and put back after the loop,
    // also when a row has failed.
    const double saved = s.ctrlIn != nullptr ? *s.ctrlIn : 0.0;
    bool ok = true;
    for (int i = 0; i < ny && ok; i++) {
        y[i] = static_cast<float>(ya + i * (yb - ya) / (ny - 1));
        // Each row is sampled at its own CtrlIn, which sampleModel's two-dimensional map reads
        // through the same pointer. Without a CtrlIn the rows differ only in y.
        if (s.ctrlIn != nullptr) *s.ctrlIn = y[i];
        tLinMap *g = gradient(s, velocity, xa, xb, nx);
        if (g == nullptr) {
            ok = false; // a row without its map leaves the map out
            break;
        }
        for (int j = 0; j < nx; j++) {
            // Repeats the points used inside gradient, so the row's map is read at its own nodes
            // and not between them.
            x[j] = static_cast<float>(xa + j * (xb - xa) / (nx - 1));
            // x runs fastest: with nx = 11, column 3 of row 2 is stored at index 3 + 11 * 2 = 25.
            z[j + static_cast<size_t>(nx) * i] = static_cast<float>(LMEval(g, x[j]));
        }
        LMDelete(g);
    }
    if (s.ctrlIn != nullptr) *s.ctrlIn = saved;
    tLinMap2D *m = ok ? LM2DInit(x.data(), nx, y.data(), ny, z.data(), 0, 0) : nullptr;
    // This message covers each cause, including a row that gradient gave up silently.
    if (m == nullptr) LogErrF(EC_Init, "Can't initalize 2-D map for Damper Force gradients.");
    return m;
}

// ---- "KelvinVoigt" ----

double ParkedA; // the quantity points here once its instance is gone

void kvDeclare(int suspNo, double *a)
{
    char pre[32];
    int vclass, vhclNo, pos;
    Susp_FrcElId(suspNo, &vclass, &vhclNo, &pos);
    // Only class 4 uses the vehicle number in the prefix; otherwise number 0 is passed.
    Gen_No2Prefix(pre, sizeof pre, vclass == 4 ? ObjIdType_Trailer : ObjIdType_Vehicle,
                  vclass == 4 ? vhclNo : 0, ObjIdPrefix_ShortCap);
    // The dictionary is given the address a, which must stay valid as long as the quantity is
    // declared. kvDelete therefore declares it again with another address.
    DDefDouble(nullptr, (std::string(pre) + ".Damp" + SuspMod_StrId_uc(pos) + ".TopMnt.a").c_str(),
               "m/s^2", a, DDictPlace_None);
}

void *kvNew(tInfo *inf, void *cfgv, const char *)
{
    auto *cfg = static_cast<tSusp_TopMountCfgIF *>(cfgv);
    const int err0 = susp_FrcElErrSum();
    const std::string P = susp_FrcElWheelKey(cfg->SuspModID, "Damper.TopMnt.");
    // The damper force mode has no fallback: a mode that was not set lies outside the range and is
    // refused. The spring force mode, by contrast, becomes Zero just below.
    if (cfg->DamperForceMode < SuspTopMnt_Zero || cfg->DamperForceMode > SuspTopMnt_Lin2D) {
        iFileError(inf,
                   "Invalid value for %s. Make sure you select the value correctly describing the "
                   "behaviour of your damper model. Got %d.",
                   (P + "DamperForceMode").c_str(), cfg->DamperForceMode);
        return nullptr;
    }
    if (cfg->SpringForceMode == SuspTopMnt_NotSet) cfg->SpringForceMode = SuspTopMnt_Zero;
    // Built on the stack and copied to the heap at the end, so the early returns have nothing to
    // release.
    tKelvinVoigtTopMount m{};
    m.SuspModID = cfg->SuspModID;
    m.k = iGetDblOpt(inf, (P + "k").c_str(), Susp_CtrlUnset);
    m.d = iGetDblOpt(inf, (P + "d").c_str(), Susp_CtrlUnset);
    // k and d may be zero, but neither may be negative.
    for (auto [v, k] : {std::pair{m.k, "k"}, std::pair{m.d, "d"}})
        if (v < 0) {
            iFileError(inf, "Invalid value is set for '%s'", (P + k).c_str());
            return nullptr;
        }
    m.mass = iGetDblOpt(inf, (P + "mass").c_str(), Susp_CtrlUnset);
    // Absence is tested before the sign, so that a missing mass gets its own message. A mass of 0
    // is accepted and selects the massless step in kvCalc.
    if (m.mass == Susp_CtrlUnset) {
        iFileError(inf, "No value set for %s", (P + "mass").c_str());
        return nullptr;
    }
    if (m.mass < 0) {
        iFileError(inf, "Negative value is set for '%s'", (P + "mass").c_str());
        return nullptr;
    }
    // dano sets how far into the step the forces are predicted: 0 uses the values at its start, 1
    // those at its end, and the default 0.5 those at the middle.
    m.dano = iGetDblOpt(inf, (P + "dano").c_str(), 0.5);
    if (m.dano < 0 || m.dano > 1) {
        iFileError(
            inf,
            "Expected value between 0 and 1 for numerical damping in TopMount set for '%s' = "
            "%f. Default is 0.5. If numerical oscillations occur increase this value.",
            (P + "dano").c_str(), m.dano);
        return nullptr;
    }
    // Without mass and without any damping the massless step has no solution: the mount
    // would pass no force at all through a damper whose force does not depend on its speed.
    if (m.mass == 0 && m.d == 0 && cfg->DamperForceMode == SuspTopMnt_Zero) {
        iValueError(inf, (P + "d").c_str(),
                    "%s: A top mount without mass needs damping 'd' or a damper force mode",
                    P.c_str());
        return nullptr;
    }
    // Refuses the instance if reading the entries raised the error sum, even where the values
    // passed the checks.
    if (susp_FrcElErrSum() != err0) return nullptr;
    return new (std::nothrow) tKelvinVoigtTopMount(m);
}

int kvCalc(void *h, tSusp_TopMountIF *t, double dt)
{
    auto *m = static_cast<tKelvinVoigtTopMount *>(h);
    const auto *cfg = static_cast<const tSusp_TopMountCfgIF *>(t->CfgIF);
    const double F = t->damper_Force, vd = t->damper_vel, ld = t->damper_length, y = t->damper_CtrlIn;
    // A call with dt = 0 starts from rest, so no velocity is carried over from an earlier call.
    if (dt == 0) m->v = 0.0;
    // The gradients of the damper force; a map that was not built gives none.
    m->dFdx = 0.0;
    if (cfg->SpringForceMode == SuspTopMnt_Lin2D && cfg->Map2D_dFdx != nullptr)
        m->dFdx = LM2DEval(cfg->Map2D_dFdx, ld, y);
    else if ((cfg->SpringForceMode == SuspTopMnt_Const || cfg->SpringForceMode == SuspTopMnt_Lin1D) &&
             cfg->Map_dFdx != nullptr)
        m->dFdx = LMEval(cfg->Map_dFdx, ld);
    switch (cfg->DamperForceMode) {
    case SuspTopMnt_Const:
        // Const uses the ratio of force to velocity instead of a map: F = -300 at vd = 0.2 gives
        // 1500. At standstill the gradient is 0, which avoids a division by zero.
        m->dFdv = vd != 0.0 ? -F / vd : 0.0;
        break;
    case SuspTopMnt_Lin1D:
        m->dFdv = cfg->Map_dFdv != nullptr ? LMEval(cfg->Map_dFdv, vd) : 0.0;
        break;
    case SuspTopMnt_Lin2D:
        m->dFdv = cfg->Map2D_dFdv != nullptr ? LM2DEval(cfg->Map2D_dFdv, vd, y) : 0.0;
        break;
    default:
        m->dFdv = 0.0;
        break;
    }
    double lNew, vNew;
    // Also taken with a mass when dt = 0, since an acceleration over no time would leave the
    // velocity unsolved.
    if (dt == 0 || m->mass == 0) {
        // Without mass the mount force must balance the damper force: k * l + d * v + dFdv * (v -
        // vOld) = -F. Solved for v this is p * l + w. If den is 0 there is nothing to solve for,
        // and both terms are set to 0.
        const double den = m->dFdv + m->d;
        const double p = den != 0.0 ? -m->k / den : 0.0;
        const double w = den != 0.0 ? (m->dFdv * m->v - F) / den : 0.0;
        // An implicit step, since the velocity depends on the new length. With k = 100000, d =
        // 1000, dFdv = 0, F = -50, l = 0 and dt = 0.001, p is -100 and w is 0.05; the length
        // becomes 0.00005 / 1.1, about 0.0000455, and the velocity about 0.04545. The mount force
        // is then -4.55 - 45.45 = -50, equal to F.
        lNew = (m->l + dt * w) / (1 - dt * p);
        vNew = p * lNew + w;
        // At dt = 0 the mount reports standstill, while the velocity that balances the forces
        // still enters the force below and is kept in m->v for the next step.
        t->vel = dt == 0 ? 0.0 : vNew;
    } else {
        // With dano = 0.5 and dt = 0.001 the forces are predicted 0.0005 ahead.
        const double hh = m->dano * dt;
        // Newton's law with spring, damping and damper force expanded to hh ahead. Parts that
        // depend on the unknown acceleration move to the denominator, where hh weighs the velocity
        // terms and hh * hh the length terms. With dano = 0 only the mass remains there and the
        // step is explicit.
        m->a = (-F - m->k * m->l - (m->d + hh * m->k) * m->v + hh * m->dFdx * vd) /
               (m->mass + hh * (m->d + m->dFdv) + hh * hh * (m->k + m->dFdx));
        vNew = m->v + dt * m->a;
        // The length advances with the velocity predicted at hh, not with the old or the new one.
        lNew = m->l + dt * (m->v + hh * m->a);
        t->vel = vNew;
    }
    m->l = lNew;
    m->v = vNew;
    t->length = lNew;
    // Stretching and a positive velocity both give a negative force. The new state is used, so
    // force, length and velocity belong to the same instant.
    t->Force = -m->k * lNew - m->d * vNew;
    return 0;
}

void kvDelete(void *h)
{
    auto *m = static_cast<tKelvinVoigtTopMount *>(h);
    if (m == nullptr) return;
    ParkedA = 0.0;
    // Moves the declared quantity to static storage before m is freed, because the dictionary
    // still holds the address of m->a.
    kvDeclare(m->SuspModID, &ParkedA);
    delete m;
}

void kvDeclQuants(void *h)
{
    auto *m = static_cast<tKelvinVoigtTopMount *>(h);
    // Points the quantity at the live acceleration. The massless step does not write it.
    if (m != nullptr) kvDeclare(m->SuspModID, &m->a);
}

} // namespace

int Susp_TopMount_Register_KelvinVoigtTopMount(void)
{
    tModelClassDesc d{};
    d.New = Model_Op(kvNew);
    d.Calc = Model_Op(kvCalc);
    d.Delete = Model_Op(kvDelete);
    // The only additional operation of this kind; it makes the acceleration available as a
    // quantity.
    d.DeclQuants = kvDeclQuants;
    d.ParamsChanged = ParamsChanged_IgnoreCheck;
    return susp_RegisterQOR(ModelClass_Susp_TopMount, "KelvinVoigt", &d);
}

int Susp_TopMount_New(tInfo *inf, tSuspMod *mod, void *extFrcs)
{
    tSusp_FrcElWheel *w = SuspMod_FrcElWheel(mod);
    if (w == nullptr) return -1;
    const int id = mod->iTire;
    const std::string P = susp_FrcElWheelKey(id, "Damper.TopMnt");
    // Handed to susp_FrcElOptWheelNew below. It fills the record's modes and maps, and returns 0
    // or -1.
    auto prepare = [&](tSusp_FrcElClass<tSusp_TopMountCfgIF, tSusp_TopMountIF> *rec) {
        tSusp_TopMountCfgIF &c = rec->CfgIF;
        // The kind first: "Dummy" needs no modes nor maps.
        const char *kind = iGetStrOpt(inf, (P + ".Kind").c_str(), "Dummy");
        // Five characters are compared, so each kind name beginning with "Dummy" counts. An FName
        // entry overrides this and has the modes read after all.
        if (strncmp(kind, "Dummy", 5) == 0 && iGetStrOpt(inf, (P + ".FName").c_str(), nullptr) == nullptr)
            return 0;
        for (auto [key, mode] : {std::pair{".SpringForceMode", &c.SpringForceMode},
                                 std::pair{".DamperForceMode", &c.DamperForceMode}}) {
            const std::string k = P + key;
            const char *t = iGetStrOpt(inf, k.c_str(), "NOTSET");
            // A wrong text is reported and its mode set to 0, then the loop goes on, so both keys
            // are examined in one run.
            if (frcMode(t, mode) < 0) {
                iFileError(inf, "Invalid value %s for %s.", t, k.c_str());
                *mode = 0;
            }
        }
        // Depends on the damper's state at this moment: systems must already be active and the
        // wheel's damper must have its Calc, or the sampling yields zeros.
        tSource s = source(mod);
        s.ext = static_cast<tSuspExtFrcs *>(extFrcs);
        const tSusp_SubstModel *Q = s.Q;
        auto grid = [&](const char *map, const tLinMap2D *def, double x0, double x1, int nx,
                        double y0, double y1, int ny, double g[6]) {
            // An existing substitute map supplies its own range and point counts as defaults, and
            // the file's keys, such as "DamperMap.x_min", can override each one.
            if (def != nullptr) {
                x0 = LM2DX1GetVal(def, 0), x1 = LM2DX1GetVal(def, LM2DX1GetDim(def) - 1);
                nx = LM2DX1GetDim(def);
                y0 = LM2DX2GetVal(def, 0), y1 = LM2DX2GetVal(def, LM2DX2GetDim(def) - 1);
                ny = LM2DX2GetDim(def);
            }
            const std::string b = P + "." + map + ".";
            g[0] = iGetDblOpt(inf, (b + "x_min").c_str(), x0);
            g[1] = iGetDblOpt(inf, (b + "x_max").c_str(), x1);
            // Point counts share the array of doubles and are cast back to int when used.
            g[2] = iGetIntOpt(inf, (b + "n_x").c_str(), nx);
            g[3] = iGetDblOpt(inf, (b + "y_min").c_str(), y0);
            g[4] = iGetDblOpt(inf, (b + "y_max").c_str(), y1);
            g[5] = iGetIntOpt(inf, (b + "n_y").c_str(), ny);
        };
        double sg[6], dg[6];
        // Without a substitute map the defaults are lengths from 0 to 1 in steps of 0.1 and CtrlIn
        // from -1 to 1 in steps of 0.5. The damper grid spans velocities from -1 to 1, also in
        // steps of 0.1.
        grid("SpringMap", Q != nullptr ? Q->Spring.Map2D : nullptr, 0, 1, 11, -1, 1, 5, sg);
        grid("DamperMap", Q != nullptr ? Q->Damper.Map2D : nullptr, -1, 1, 21, -1, 1, 5, dg);
        // Checked only for an active substitute, because then its maps are sampled in place of the
        // model. A mismatch is logged as an error and the preparation continues.
        if (Q != nullptr && Q->Active > 0) {
            if (c.SpringForceMode == SuspTopMnt_Lin2D && Q->Spring.Kind != 2)
                LogErrF(EC_Init, "Damper TopMount SpringForceMode Lin2D: Definition of Damper "
                                 "SubstModel Spring 2D Map is missing\n");
            if (c.SpringForceMode == SuspTopMnt_Lin1D && Q->Spring.Kind < 1)
                LogErrF(EC_Init, "Damper TopMount SpringForceMode Lin1D: Definition of Damper "
                                 "SubstModel Spring 1D Map is missing\n");
            if (c.DamperForceMode == SuspTopMnt_Lin2D && Q->Damper.Kind != 2)
                LogErrF(EC_Init, "Damper TopMount DamperForceMode Lin2D: Definition of Damper "
                                 "SubstModel Damper 2D Map is missing\n");
            if (c.DamperForceMode == SuspTopMnt_Lin1D && Q->Damper.Kind < 1)
                LogErrF(EC_Init, "Damper TopMount DamperForceMode Lin1D: Definition of Damper "
                                 "SubstModel Damper 1D Map is missing\n");
        }
        // The spring needs a map for Const as well. For the damper, Const builds none, since
        // kvCalc takes the ratio from the current force and velocity.
        if (c.SpringForceMode == SuspTopMnt_Const || c.SpringForceMode == SuspTopMnt_Lin1D)
            c.Map_dFdx = gradient(s, false, sg[0], sg[1], static_cast<int>(sg[2]));
        if (c.SpringForceMode == SuspTopMnt_Lin2D) {
            c.Map2D_dFdx = gradient2D(s, false, sg[0], sg[1], static_cast<int>(sg[2]), sg[3], sg[4],
                                      static_cast<int>(sg[5]));
            // The gradient grid must lie inside the substitute's own map, as slopes sampled beyond
            // it would not rest on its data. The default grid has the same range, so keys that
            // widen it are what this catches.
            if (Q != nullptr && Q->Active == 2 && Q->Spring.Map2D != nullptr && c.Map2D_dFdx != nullptr &&
                !LM2DAincludesB(Q->Spring.Map2D, c.Map2D_dFdx)) {
                LogErrF(EC_Init,
                        "%s: Range of gradient map \"Map2D_dFdx\" can not be larger than range of "
                        "damper SubstModel \"Spring.Map2D\".",
                        SuspMod_SuspPre(s.slot));
                return -1;
            }
        }
        // Velocity is now the sampled variable, with the length held at 0.
        if (c.DamperForceMode == SuspTopMnt_Lin1D)
            c.Map_dFdv = gradient(s, true, dg[0], dg[1], static_cast<int>(dg[2]));
        if (c.DamperForceMode == SuspTopMnt_Lin2D) {
            c.Map2D_dFdv = gradient2D(s, true, dg[0], dg[1], static_cast<int>(dg[2]), dg[3], dg[4],
                                      static_cast<int>(dg[5]));
            // The same range rule as for the spring map, applied to the damper's velocity and
            // CtrlIn.
            if (Q != nullptr && Q->Active == 2 && Q->Damper.Map2D != nullptr && c.Map2D_dFdv != nullptr &&
                !LM2DAincludesB(Q->Damper.Map2D, c.Map2D_dFdv)) {
                LogErrF(EC_Init,
                        "%s: Range of gradient map \"Map2D_dFdv\" can not be larger than range of "
                        "damper SubstModel \"Damper.Map2D\".",
                        SuspMod_SuspPre(s.slot));
                return -1;
            }
        }
        // The damper's interface back at rest after the sampling.
        if (s.w != nullptr) s.w->Damper.IF.length = s.w->Damper.IF.vel = 0.0;
        return 0;
    };
    const int r = susp_FrcElOptWheelNew(inf, &w->TopMount, id, ModelClass_Susp_TopMount,
                                        P.c_str(), "Dummy", "Dummy",
                                        susp_FrcElWheelFileId(id, 1033, 2019), prepare);
    if (r < 0) return -1;
    // A result of 1 is success without an active mount, and Off records it for the wheel. Negative
    // results have already returned.
    mod->FrcEl.TopMnt.Off = r == 1;
    return 0;
}

int Susp_TopMount_Calc(double dt, tSuspMod *mod)
{
    tSusp_FrcElWheel *w = SuspMod_FrcElWheel(mod);
    // A wheel whose records are not linked has no mount to compute and gives 0, whereas New treats
    // this as an error.
    return w != nullptr ? Susp_FrcEl_ClassCalc(&w->TopMount, dt) : 0;
}

void Susp_TopMount_Delete(tSuspMod *mod)
{
    if (tSusp_FrcElWheel *w = SuspMod_FrcElWheel(mod)) Susp_FrcEl_ClassDelete(&w->TopMount);
}

void Susp_TopMount_Init(tSuspMod *mod)
{
    if (tSusp_FrcElWheel *w = SuspMod_FrcElWheel(mod)) Susp_FrcEl_ClassReset(&w->TopMount);
}

int Susp_TopMount_GetCfgOutIF(tInfo *inf, tSusp_TopMountCfgIF *cfg, const char *)
{
    if (cfg->TimeInvariant == Susp_CtrlUnset) {
        cfg->TimeInvariant = 0;
    } else {
        // The key is optional and defaults to 0, so its absence is no error.
        cfg->TimeInvariant = iGetIntOpt(
            inf, susp_FrcElWheelKey(cfg->SuspModID, "Damper.TopMnt.TimeInvariant").c_str(), 0);
    }
    return 0;
}
