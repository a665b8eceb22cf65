// Clutch kinds of class 7: "Dummy", "Open", "Closed", "Converter" (torque converter with
// lock-up clutch), "Manual" (pedal-operated friction clutch with stick spring), "DVA" (torque
// written from outside) and "DMF" (friction clutch behind a dual-mass flywheel). Clutch 0 keeps
// the quantity names of its kind; later clutches carry their number in them, so that two
// clutches of one kind keep their results apart. Main thread at creation; Calc every sub-step
// without allocation.
#include "core/num/Vec3.h"
#include "vehicle/pt/frame/PowerTrain_Internal.h"

#include "core/dict/DataDict.h"
#include "core/num/LM.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/pt/transm/PT_GearElems.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>

namespace {

// The enumerators index KindNames, so both lists must keep the same order and length. "Dummy" is
// in neither list, because it does not use a tClutch record.
enum { KOpen, KClosed, KConverter, KManual, KDVA, KDMF };
const char *const KindNames[] = {"Open", "Closed", "Converter", "Manual", "DVA", "DMF"};
enum { DMF_nMassMax = 5 };

// One record type serves six kinds. clutchNew value-initialises it, so pointers and flags of the
// parts a kind does not use stay null or zero, and clutchDelete can run on a record that was only
// partly filled.
struct tClutch {
    int Kind;
    int n;        // clutch number
    // Set by declQuants only when it has really put addresses of this record into the dictionary.
    // clutchDelete redirects quantities only in that case.
    int Declared; // quantities declared on this record
    double I_in, I_out;
    // Converter
    tPTConverter Conv;
    // x is 1 with the lock-up clutch open and 0 with it fully closed. The two anchors hold the
    // input and output angles of the latest open step, so the spring twist counts from the moment
    // the clutch starts to close.
    struct {
        double DisconnectPos, c, d, anchorP, anchorT, Trq_Spring, x;
    } LockUp;
    // Manual and DMF
    int cKind; // 1 "Curve", 0 linear
    // lambda is 0 with the clutch engaged and 1 with it released, and runs linearly between
    // ConnectPos and DisconnectPos. invSpan is the reciprocal of that travel, prepared at
    // creation, so the two positions must never be equal.
    double PedalPos, ConnectPos, DisconnectPos, invSpan, lambda;
    double drotv_In2Out;
    tPseudoTanH Friction;
    double Trq_In2Out;
    // Latch of the stick spring, kept between steps: the anchors below are valid only while it is
    // set.
    unsigned char Stick;
    double c;
    tLinMap *StickCurve;
    double anchorIn, anchorOut;
    // A reported value only. The torque is formed from the local twist in frictionStep, so the
    // smoothing applied to this field does not act back on the motion.
    double drot_Stick;
    // DVA
    double Trq_A2B;
    // DMF
    struct {
        // The N masses form a chain between primary and secondary flywheel, which gives N + 1
        // springs; hence the arrays that are one longer. mass and I_spring hold the share of one
        // mass, already divided by N.
        int N;
        double I_prim, I_sec, c, k, mass, I_spring, rm, ra, mu, Trq_fric, drotv_lim;
        double sinA, cosA;
        double rot_A1, rotv_A1;      // primary (copy of the input)
        double rot_A2, rotv_A2, a_A2; // secondary
        double rot[DMF_nMassMax], rotv[DMF_nMassMax], drotv[DMF_nMassMax];
        double Trq_Fric[DMF_nMassMax];
        double Trq_Spring[DMF_nMassMax + 1], R[DMF_nMassMax + 1], Q[DMF_nMassMax + 1];
        double Trq_fric_act;
    } DMF;
};

// A NaN passes through unchanged, since both comparisons are false for it. lo must not exceed hi.
double limited(double v, double lo, double hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// Only its address matters: dummyNew hands it out as a handle that is not null, and nothing ever
// frees it.
int DummyClutch; // shared record of "Dummy"
double PlaceholderTrq; // "Trq_A2B" of a deleted DVA clutch
tClutch Placeholder;    // the other quantities of a deleted instance

// Quantity name: clutch 0 keeps base + "." + name, clutch n >= 1 base + ".<n>." + name.
std::string qname(const tClutch *c, const char *base, const char *name)
{
    // With base "PT.C.Man" and name "lambda", clutch 0 gives "PT.C.Man.lambda" and clutch 2 gives
    // "PT.C.Man.2.lambda".
    std::string s = base;
    if (c->n > 0) s += "." + std::to_string(c->n);
    return s + "." + name;
}

// Binds dictionary names to fields inside the record, so the record must stay at its address until
// clutchDelete has bound the same names to the placeholder. Open and Closed declare nothing and
// leave Declared at 0.
void declQuants(tClutch *c)
{
    // This torque is the input of the DVA kind, so it is declared without asking for the selected
    // quantity groups, unlike the diagnostic quantities of the other kinds.
    if (c->Kind == KDVA) {
        DDefDouble4(nullptr, qname(c, "PT.Clutch.DVA", "Trq_A2B").c_str(), "Nm", &c->Trq_A2B,
                    DDictPlace_VC);
        c->Declared = 1;
        return;
    }
    if (c->Kind == KConverter && SimCore_AddQuantsSelected("Clutch-Converter")) {
        const char *b = "PT.C.Conv";
        DDefDouble4(nullptr, qname(c, b, "k_E").c_str(), "Nms^2", &c->Conv.k_E, DDictPlace_None);
        DDefDouble4(nullptr, qname(c, b, "mue").c_str(), "", &c->Conv.mue_act, DDictPlace_None);
        DDefDouble4(nullptr, qname(c, b, "w_ratio").c_str(), "", &c->Conv.w_ratio, DDictPlace_None);
        DDefDouble4(nullptr, qname(c, b, "Trq_in").c_str(), "Nm", &c->Conv.Trq_P, DDictPlace_None);
        DDefDouble4(nullptr, qname(c, b, "Trq_out").c_str(), "Nm", &c->Conv.Trq_T, DDictPlace_None);
        DDefDouble4(nullptr, qname(c, b, "Trq_Spring").c_str(), "Nm", &c->LockUp.Trq_Spring,
                    DDictPlace_None);
        c->Declared = 1;
    } else if (c->Kind == KManual && SimCore_AddQuantsSelected("Clutch-Manual")) {
        const char *b = "PT.C.Man";
        DDefDouble(nullptr, qname(c, b, "Trq_In2Out").c_str(), "Nm", &c->Trq_In2Out, DDictPlace_None);
        DDefDouble(nullptr, qname(c, b, "Pedal.Pos").c_str(), "", &c->PedalPos, DDictPlace_None);
        DDefDouble(nullptr, qname(c, b, "Trq_fric").c_str(), "Nm", &c->Friction.y, DDictPlace_None);
        DDefDouble(nullptr, qname(c, b, "Trq_max_fric").c_str(), "Nm", &c->Friction.limit,
                   DDictPlace_None);
        DDefDouble(nullptr, qname(c, b, "drotv_In2Out").c_str(), "rad/s", &c->drotv_In2Out,
                   DDictPlace_None);
        DDefDouble(nullptr, qname(c, b, "lambda").c_str(), "", &c->lambda, DDictPlace_None);
        DDefDouble(nullptr, qname(c, b, "drot_Stick").c_str(), "rad", &c->drot_Stick, DDictPlace_None);
        c->Declared = 1;
    } else if (c->Kind == KDMF && SimCore_AddQuantsSelected("Clutch-DMF")) {
        const char *b = "PT.C.DMF";
        auto &m = c->DMF;
        DDefDouble4(nullptr, qname(c, b, "rotv_A1").c_str(), "rad/s", &m.rotv_A1, DDictPlace_None);
        DDefDouble4(nullptr, qname(c, b, "rotv_A2").c_str(), "rad/s", &m.rotv_A2, DDictPlace_None);
        char nm[32];
        // The loop includes m.N because there is one spring more than masses: with three masses
        // the names run from Trq_Spring_0 to Trq_Spring_3.
        for (int k = 0; k <= m.N; k++) {
            snprintf(nm, sizeof nm, "Trq_Spring_%d", k);
            DDefDouble4(nullptr, qname(c, b, nm).c_str(), "Nm", &m.Trq_Spring[k], DDictPlace_None);
        }
        for (int k = 0; k < m.N; k++) {
            snprintf(nm, sizeof nm, "m%d.rotv", k);
            DDefDouble4(nullptr, qname(c, b, nm).c_str(), "rad/s", &m.rotv[k], DDictPlace_None);
            snprintf(nm, sizeof nm, "m%d.drotv", k);
            DDefDouble4(nullptr, qname(c, b, nm).c_str(), "rad/s", &m.drotv[k], DDictPlace_None);
            snprintf(nm, sizeof nm, "m%d.Trq_Fric", k);
            DDefDouble4(nullptr, qname(c, b, nm).c_str(), "Nm", &m.Trq_Fric[k], DDictPlace_None);
        }
        DDefDouble4(nullptr, qname(c, b, "Trq_In2Out").c_str(), "Nm", &c->Trq_In2Out, DDictPlace_None);
        DDefDouble4(nullptr, qname(c, b, "Pedal.Pos").c_str(), "", &c->PedalPos, DDictPlace_None);
        DDefDouble4(nullptr, qname(c, b, "Trq_fric").c_str(), "Nm", &c->Friction.y, DDictPlace_None);
        DDefDouble4(nullptr, qname(c, b, "Trq_max_fric").c_str(), "Nm", &c->Friction.limit,
                    DDictPlace_None);
        DDefDouble4(nullptr, qname(c, b, "drotv_In2Out").c_str(), "rad/s", &c->drotv_In2Out,
                    DDictPlace_None);
        DDefDouble4(nullptr, qname(c, b, "lambda").c_str(), "", &c->lambda, DDictPlace_None);
        DDefDouble4(nullptr, qname(c, b, "drot_Stick").c_str(), "rad", &c->drot_Stick,
                    DDictPlace_None);
        c->Declared = 1;
    }
}

void clutchDeclQuants(void *h)
{
    if (h != nullptr) declQuants(static_cast<tClutch *>(h));
}

// Accepts null. The dictionary is redirected first and the memory freed last, because the names
// are rebuilt from fields of the record that is about to go.
void clutchDelete(void *h)
{
    auto *c = static_cast<tClutch *>(h);
    if (c == nullptr) return;
    if (c->Declared) {
        // Nothing in the dictionary may point into the freed record.
        Placeholder = tClutch{};
        // declQuants needs exactly these three values to rebuild the same names: the kind selects
        // the list, n the number inside the name and DMF.N the count of springs and masses. The
        // other placeholder values stay zero.
        Placeholder.Kind = c->Kind;
        Placeholder.n = c->n;
        Placeholder.DMF.N = c->DMF.N;
        if (c->Kind == KDVA)
            DDefDouble4(nullptr, qname(c, "PT.Clutch.DVA", "Trq_A2B").c_str(), "Nm",
                        &PlaceholderTrq, DDictPlace_VC);
        else
            declQuants(&Placeholder);
    }
    Converter_Delete(&c->Conv);
    LMDelete(c->StickCurve);
    delete c;
}

// Inertias of the checked kinds: <= 0 is reported and replaced by 1e-4.
void readInertias(tClutch *c, tInfo *inf, const std::string &pre, bool check)
{
    // Open and Closed pass check as false: a missing inertia is then 0 and any value is accepted.
    // The other kinds divide by a sum containing I_in, so their default and replacement value is
    // positive.
    const double def = check ? 1e-4 : 0;
    c->I_in = iGetDblOpt(inf, (pre + "I_in").c_str(), def);
    c->I_out = iGetDblOpt(inf, (pre + "I_out").c_str(), def);
    if (!check) return;
    if (c->I_in <= 0) {
        iValueError(inf, (pre + "I_in").c_str(), "%s isn't allowed to be zero or negative", "Clutch input inertia");
        c->I_in = 1e-4;
    }
    if (c->I_out <= 0) {
        iValueError(inf, (pre + "I_out").c_str(), "%s isn't allowed to be zero or negative", "Clutch output inertia");
        c->I_out = 1e-4;
    }
}

} // namespace

double pt_ClutchTrqMax(tInfo *inf, const char *prefix)
{
    const std::string key = std::string(prefix) + "Trq_max";
    const double t = iGetDblOpt(inf, key.c_str(), 300);
    if (t < 0) iValueError(inf, key.c_str(), "Clutch friction limit %g Nm must not be negative", t);
    // A negative limit is reported, yet the function still returns a usable number: -50 gives the
    // message and the value 1. A missing key gives 300.
    return limited(t, 1, 1e6);
}

namespace {

// The friction part shared by "Manual" and "DMF"; -1 when a table or curve cannot be read.
int readFriction(tClutch *c, tInfo *inf, const std::string &pre)
{
    auto dbl = [&](const char *k, double def) { return iGetDblOpt(inf, (pre + k).c_str(), def); };
    c->ConnectPos = limited(dbl("ConnectPos", 0.3), 0, 1);
    c->DisconnectPos = limited(dbl("DisconnectPos", 0.7), 0, 1);
    // Tested after both values are limited to 0 ... 1. Equal positions are refused too, as invSpan
    // would divide by zero. Both values fall back together: Connect 0.8 with Disconnect 0.5
    // becomes 0.3 and 0.7, and invSpan is then 2.5.
    if (c->DisconnectPos <= c->ConnectPos) {
        iValueError(inf, (pre + "ConnectPos").c_str(), "Clutch.Connect (%.3f) must be smaller than Disconnect (%.3f)",
                    c->ConnectPos, c->DisconnectPos);
        c->ConnectPos = 0.3;
        c->DisconnectPos = 0.7;
    }
    c->invSpan = 1 / (c->DisconnectPos - c->ConnectPos);
    const double tmax = pt_ClutchTrqMax(inf, pre.c_str());
    // The default follows the torque limit: 300 Nm gives a slope of 30. The limits apply to the
    // default as well, so a torque limit of 1 Nm gives a slope of 1 and not 0.1.
    const double slope = limited(dbl("slope", 0.1 * tmax), 1, 1000);
    Init_PseudoTanH(&c->Friction, slope, tmax);
    const std::string kindKey = pre + "c.Kind";
    c->cKind = std::strcmp(iGetStrOpt(inf, kindKey.c_str(), "Linear"), "Curve") == 0 ? 1 : 0;
    if (c->cKind == 1) {
        const std::string key = pre + "c.Data";
        int rows = 0;
        float *t = iGetTableFltOpt2(inf, key.c_str(), nullptr, 2, &rows);
        if (t == nullptr) {
            iFileError(inf, "Failed to read the parameter '%s'", key.c_str());
            return -1;
        }
        const double amp = dbl("c.Amplify", 1);
        // The table lies column by column: with three rows, t[0] to t[2] are angles and t[3] to
        // t[5] torques. Angles are converted from degrees to the radians in which frictionStep
        // measures the twist; the amplification acts on the torques only.
        for (int i = 0; i < rows; i++) {
            t[i] = static_cast<float>(t[i] * num::Deg2RadShort);
            t[rows + i] = static_cast<float>(t[rows + i] * amp);
        }
        c->StickCurve = LMInit(t, t + rows, rows, LM_FORM_BREAKPOINTS);
        free(t);
        if (c->StickCurve == nullptr) {
            iFileError(inf, "Can't initialize curve '%s'", key.c_str());
            return -1;
        }
    } else {
        c->c = limited(dbl("c", 1500), 0.001, 1e100);
    }
    return 0;
}

void *clutchNew(int kind, tInfo *inf, tPTClutchCfgIF *cfg, const char *num)
{
    const int err0 = pt_ErrCount();
    // DVA and DMF read their keys without a dot before the number: for number 1 they use
    // "PowerTrain.Clutch1.", the other kinds "PowerTrain.Clutch.1.".
    const bool dotted = kind != KDVA && kind != KDMF;
    const std::string pre = std::string("PowerTrain.Clutch") + (dotted ? "." : "") + num + ".";
    const std::string name = std::string("PowerTrain.Clutch ") + KindNames[kind];
    auto *c = new (std::nothrow) tClutch{};
    if (c == nullptr) {
        LogErrF(EC_Init, "%s: Out of memory.", name.c_str());
        return nullptr;
    }
    c->Kind = kind;
    c->n = std::atoi(num);
    auto dbl = [&](const char *k, double def) { return iGetDblOpt(inf, (pre + k).c_str(), def); };
    switch (kind) {
    // These two kinds return at once and so skip the error count at the end.
    case KOpen:
    case KClosed:
        readInertias(c, inf, pre, false);
        cfg->ClKind = kind == KOpen ? ClKind_Open : ClKind_Closed;
        return c;
    case KConverter:
        readInertias(c, inf, pre, true);
        Converter_Read(&c->Conv, inf, pre.c_str(), name.c_str(), 0);
        c->LockUp.c = dbl("LockUp.c", 1000);
        c->LockUp.d = dbl("LockUp.d", 50);
        c->LockUp.DisconnectPos = dbl("LockUp.DisconnectPos", 0.9);
        cfg->ClKind = ClKind_Converter;
        break;
    case KManual:
        readInertias(c, inf, pre, true);
        readFriction(c, inf, pre);
        cfg->ClKind = ClKind_Friction;
        break;
    case KDVA: {
        readInertias(c, inf, pre, true);
        // The outside torque can stand for either sort of clutch, so the data set names the sort
        // that is passed on in cfg. At this point the record owns nothing else, so a plain delete
        // is enough for an unknown name.
        const std::string k = iGetStrOpt(inf, (pre + "ClKind").c_str(), "Friction");
        if (k == "Friction") {
            cfg->ClKind = ClKind_Friction;
        } else if (k == "Converter") {
            cfg->ClKind = ClKind_Converter;
        } else {
            iValueError(inf, (pre + "ClKind").c_str(), "%s as clutch kind is not supported by the DVA clutch model",
                        k.c_str());
            delete c;
            return nullptr;
        }
        return c; // the inertia messages do not make this kind fail
    }
    case KDMF: {
        readInertias(c, inf, pre, true);
        readFriction(c, inf, pre);
        auto &m = c->DMF;
        m.c = limited(dbl("DMF.c", 3000), 0.001, 1e100);
        m.k = limited(dbl("DMF.k", 5), 0.001, 1e100);
        m.rm = limited(dbl("DMF.rm", 0.114), 0.001, 1e100);
        m.ra = limited(dbl("DMF.ra", 0.125), 0.001, 1e100);
        m.mu = limited(dbl("DMF.mu", 0.01), 1e-4, 1);
        m.Trq_fric = limited(dbl("DMF.Trq_fric", 10), 0.001, 50);
        // The range is tested on the double before the cast, because converting a double that does
        // not fit an int is undefined. The fraction is dropped: 3.8 gives 3 masses, 0.2 gives 1
        // and 7 gives 5.
        const double nm = dbl("DMF.n_mass", 3);
        m.N = nm < 1 ? 1 : nm > static_cast<double>(DMF_nMassMax) ? int(DMF_nMassMax) : static_cast<int>(nm);
        // The keys give totals for the whole spring, which are shared out equally: the default
        // 0.326 over three masses is about 0.109 each. N must therefore be fixed first.
        m.mass = std::fmax(dbl("DMF.mass", 0.326), 0.001) / m.N;
        m.I_spring = std::fmax(dbl("DMF.I_spring", 0.008463), 1e-5) / m.N;
        m.I_prim = limited(dbl("DMF.I_prim", 0.01), 1e-5, 1e100);
        m.I_sec = limited(dbl("DMF.I_sec", 0.01), 1e-5, 1e100);
        m.drotv_lim = dbl("DMF.drotv_lim", 0.005);
        if (m.rm >= m.ra)
            iValueError(inf, (pre + "DMF.rm").c_str(),
                        "DMF middle line Radius (%.3f) must be smaller than outer radius (%.3f)", m.rm, m.ra);
        // Fixed angle that splits each spring torque into a radial and a tangential part. Three
        // masses give pi / 7, about 25.7 degrees, with sine 0.434 and cosine 0.901. It depends on
        // N alone, so it is computed once here.
        const double a = M_PI / (2 * m.N + 1);
        m.sinA = std::sin(a);
        m.cosA = std::cos(a);
        cfg->ClKind = ClKind_Friction;
        break;
    }
    default:
        break;
    }
    // Any error counted since entry rejects the clutch, even where a replacement value was set.
    // Declared is still 0 here, so clutchDelete frees the parts without touching the dictionary.
    if (pt_ErrCount() != err0) {
        clutchDelete(c);
        return nullptr;
    }
    return c;
}

// ---- steps ----

void *dummyNew(tInfo *, tPTClutchCfgIF *, const char *, const char *)
{
    return &DummyClutch;
}
int dummyCalc(void *, tPTClutchIF *, double)
{
    return 0;
}

int openCalc(void *h, tPTClutchIF *f, double dt)
{
    auto *c = static_cast<tClutch *>(h);
    // Both inertias may be zero for this kind, so the division is guarded and the speed then stays
    // as it is. Speed is advanced first and the angle with the new speed, the same order as in the
    // other kinds.
    const double J = f->Inert_in + c->I_in;
    const double a = J > 0 ? f->Trq_in / J : 0.0;
    f->rotv_in += a * dt;
    f->rot_in += f->rotv_in * dt;
    f->Trq_out = 0;
    f->i_TrqIn2Out = 0;
    f->Inert_out = c->I_out;
    f->Trq_SuppInert = f->Trq_in;
    return 0;
}

int closedCalc(void *h, tPTClutchIF *f, double)
{
    auto *c = static_cast<tClutch *>(h);
    // Nothing is integrated here: the input copies the motion of the output, and its inertia is
    // handed to the output side instead, where it is accelerated together with the rest.
    f->rot_in = f->rot_out;
    f->rotv_in = f->rotv_out;
    f->Trq_out = f->Trq_in;
    f->i_TrqIn2Out = 1;
    f->Inert_out = f->Inert_in + c->I_in + c->I_out;
    f->Trq_SuppInert = 0;
    return 0;
}

int converterCalc(void *h, tPTClutchIF *f, double dt)
{
    auto *c = static_cast<tClutch *>(h);
    // Must run first: the pump and turbine torques used below come from this call, made with the
    // speeds from the start of the step.
    Converter_Calc(&c->Conv, f->rotv_in, f->rotv_out);
    auto &lu = c->LockUp;
    const double q = f->Pos;
    // While open, the anchors follow both angles, so the spring starts without twist when the
    // clutch begins to close.
    if (q >= lu.DisconnectPos) {
        lu.x = 1;
        lu.anchorP = f->rot_in;
        lu.anchorT = f->rot_out;
        lu.Trq_Spring = 0;
    } else {
        // The spring and damper torque fades in as the position falls. With DisconnectPos 0.9 a
        // position of 0.45 gives x = 0.5; a twist of 0.02 rad and a speed difference of 1 rad/s
        // then give 0.5 * (1000 * 0.02 + 50 * 1) = 35 Nm with the default values.
        lu.x = q <= 0 ? 0 : q / lu.DisconnectPos;
        lu.Trq_Spring = (1 - lu.x) * (lu.c * ((f->rot_in - lu.anchorP) - (f->rot_out - lu.anchorT)) +
                                      lu.d * (f->rotv_in - f->rotv_out));
    }
    f->Trq_out = c->Conv.Trq_T + lu.Trq_Spring;
    const double J = f->Inert_in + c->I_in;
    const double a = (f->Trq_in - c->Conv.Trq_P - lu.Trq_Spring) / J;
    f->Trq_SuppInert = J * a;
    f->rotv_in += a * dt;
    f->rot_in += f->rotv_in * dt;
    f->Inert_out = c->I_out;
    // Blends the converter's torque ratio with the 1 of a locked clutch: a ratio of 1.8 at x = 0.5
    // is reported as 1.4.
    f->i_TrqIn2Out = lu.x * c->Conv.mue_act + (1 - lu.x);
    return 0;
}

// Friction clutch of "Manual" and "DMF" between an input (angle, speed) and the output; the
// DMF keeps the cut twist itself as drot_Stick. Returns the transmitted torque.
double frictionStep(tClutch *c, const tPTClutchIF *f, double rotIn, double rotvIn, bool dmf)
{
    // The callers run this before they advance the input, so angles and speeds belong to the same
    // moment. They also read c->lambda afterwards, which is set here.
    const double p = f->Pos;
    c->lambda = p <= c->ConnectPos      ? 0
                : p >= c->DisconnectPos ? 1
                                        : (p - c->ConnectPos) * c->invSpan;
    c->PedalPos = c->lambda;
    c->drotv_In2Out = rotvIn - f->rotv_out;
    // The spring takes hold once the clutch is practically closed, and the anchors are set so that
    // its twist starts at zero. With positions 0.3 and 0.7 the threshold of 0.01 lies at a pedal
    // position of 0.304.
    if (!c->Stick && c->lambda <= 0.01) {
        c->Stick = 1;
        c->anchorIn = rotIn;
        c->anchorOut = f->rot_out;
    } else if (c->Stick && c->lambda > 0.01) {
        c->Stick = 0;
    }
    Calc_PseudoTanH(&c->Friction, c->drotv_In2Out);
    const double Tmax = c->Friction.limit;
    double Ts = 0;
    if (c->Stick) {
        double d = (rotIn - c->anchorIn) - (f->rot_out - c->anchorOut);
        Ts = c->cKind == 1 ? LMEval(c->StickCurve, d) : c->c * d;
        // Past the friction limit the clutch slips: the twist is cut to what the limit can hold
        // and the input anchor is moved along. With 1500 Nm/rad, 300 Nm and a twist of 0.3 rad,
        // the twist becomes 0.2 rad and the next step starts from there. The test of d avoids
        // dividing by zero.
        if (std::fabs(Ts) > Tmax && d != 0) {
            const double stiff = std::fabs(Ts / d);
            d = (d > 0 ? Tmax : -Tmax) / stiff;
            c->anchorIn = rotIn - (f->rot_out - c->anchorOut) - d;
        }
        // The manual clutch approaches the twist by a tenth per call and, once released, loses a
        // twentieth per call. Both factors act per call and not per second, so the smoothing
        // depends on the step size.
        if (dmf)
            c->drot_Stick = d;
        else
            c->drot_Stick += 0.1 * (d - c->drot_Stick);
    } else {
        c->drot_Stick = dmf ? 0 : c->drot_Stick - 0.05 * c->drot_Stick;
    }
    if (SimCore.State < SCState_StartWait || SimCore.State > SCState_Simulate) c->drot_Stick = 0;
    // Spring and friction share one limit, so their sum is limited, not each part. The pedal
    // factor comes last: 450 Nm of spring torque under a limit of 300 Nm at lambda 0.005 gives
    // 298.5 Nm.
    const double T = limited(Ts + c->Friction.y, -Tmax, Tmax) * (1 - c->lambda);
    c->Trq_In2Out = T;
    return T;
}

int manualCalc(void *h, tPTClutchIF *f, double dt)
{
    auto *c = static_cast<tClutch *>(h);
    const double T = frictionStep(c, f, f->rot_in, f->rotv_in, false);
    const double J = f->Inert_in + c->I_in;
    // The division needs no guard as in openCalc, because readInertias leaves I_in above zero.
    const double a = (f->Trq_in - T) / J;
    f->rotv_in += a * dt;
    f->rot_in += f->rotv_in * dt;
    f->i_TrqIn2Out = 1 - c->lambda;
    f->Trq_SuppInert = J * a;
    f->Trq_out = T;
    f->Inert_out = c->I_out;
    return 0;
}

int dvaCalc(void *h, tPTClutchIF *f, double dt)
{
    auto *c = static_cast<tClutch *>(h);
    // Read once, so that input and output get the same torque within the step.
    const double T = c->Trq_A2B;
    const double J = f->Inert_in + c->I_in;
    const double a = (f->Trq_in - T) / J;
    f->Trq_SuppInert = J * a;
    f->rotv_in += a * dt;
    f->rot_in += f->rotv_in * dt;
    f->Trq_out = T;
    f->Inert_out = c->I_out;
    // With hardly any input torque the quotient would be meaningless or divide by zero, so the
    // ratio of an earlier step is kept.
    if (std::fabs(f->Trq_in) > 0.01) f->i_TrqIn2Out = T / f->Trq_in;
    return 0;
}

int dmfCalc(void *h, tPTClutchIF *f, double dt)
{
    auto *c = static_cast<tClutch *>(h);
    auto &m = c->DMF;
    // The friction clutch sits behind the flywheel, so its input is the secondary mass and not
    // f->rot_in. It uses the secondary state before that is advanced further down.
    const double Tc = frictionStep(c, f, m.rot_A2, m.rotv_A2, true);
    const double phiP = f->rot_in, wP = f->rotv_in;
    m.rot_A1 = phiP;
    m.rotv_A1 = wP;
    const double Tf = wP - m.rotv_A2 < 0 ? -m.Trq_fric : m.Trq_fric;
    m.Trq_fric_act = Tf;
    const int N = m.N;
    // Relative speeds, spring torques and their parts are all formed from the state at the start
    // of the step. The mass loop below changes rotv and rot, so computing them inside it would mix
    // old and new values.
    for (int j = 0; j < N; j++) m.drotv[j] = m.rotv[j] - wP;
    m.Trq_Spring[0] = m.c * (phiP - m.rot[0]) + m.k * (wP - m.rotv[0]);
    for (int j = 1; j < N; j++)
        m.Trq_Spring[j] = m.c * (m.rot[j - 1] - m.rot[j]) + m.k * (m.rotv[j - 1] - m.rotv[j]);
    m.Trq_Spring[N] = m.c * (m.rot[N - 1] - m.rot_A2) + m.k * (m.rotv[N - 1] - m.rotv_A2);
    for (int j = 0; j <= N; j++) {
        m.R[j] = m.Trq_Spring[j] * m.sinA;
        m.Q[j] = m.Trq_Spring[j] * m.cosA;
    }
    // Centrifugal share of the load that presses a mass outward, per mass. It grows with the
    // square of the speed: the default data give about 15.5 at 100 rad/s.
    const double Fc = m.mass * wP * wP * m.rm * m.ra;
    double fricSum = 0;
    for (int j = 0; j < N; j++) {
        // A mass can only press outward, so a negative load counts as no friction. The tanh lets
        // friction vanish at zero relative speed instead of jumping with its sign; at drotv_lim it
        // reaches tanh(2), about 96 % of the full value.
        const double Fj = std::fmax(0.0, m.R[j] + Fc + m.R[j + 1]) * m.mu *
                          std::tanh(2 * std::fabs(m.drotv[j]) / m.drotv_lim);
        m.Trq_Fric[j] = Fj;
        const double sgn = m.drotv[j] < 0 ? -1.0 : 1.0;
        fricSum += sgn * Fj;
        m.rotv[j] += dt * (m.Q[j] - m.Q[j + 1] - sgn * Fj) / m.I_spring;
        m.rot[j] += dt * m.rotv[j];
    }
    const double Jp = f->Inert_in + m.I_prim;
    // Chain torque and mass friction enter the flywheel balances with the factor 2, while Tf
    // enters once and with opposite signs on primary and secondary.
    const double ap = (2 * fricSum + f->Trq_in - 2 * m.Q[0] - Tf) / Jp;
    f->rotv_in += ap * dt;
    f->rot_in += f->rotv_in * dt;
    f->Trq_SuppInert = Jp * ap;
    // The input inertia of the friction clutch turns with the secondary mass, so it is added here
    // and not to the primary side.
    const double Js = m.I_sec + c->I_in;
    m.a_A2 = (2 * m.Q[N] - Tc + Tf) / Js;
    m.rotv_A2 += m.a_A2 * dt;
    m.rot_A2 += m.rotv_A2 * dt;
    f->Trq_out = Tc;
    f->Inert_out = c->I_out;
    f->i_TrqIn2Out = 1 - c->lambda;
    return 0;
}

int clutchPreSim(void *h, tPTClutchPreSimIF *s, tPTClutchIF *f)
{
    auto *c = static_cast<tClutch *>(h);
    f->rotv_in = s->rotv;
    // Secondary mass and spring masses start at the input speed; otherwise the damper terms would
    // produce torque in the first step from speed differences that do not exist.
    if (c->Kind == KDMF) {
        c->DMF.rotv_A2 = s->rotv;
        for (int j = 0; j < c->DMF.N; j++) c->DMF.rotv[j] = s->rotv;
    }
    return 0;
}

int clutchModelCheck(void *h, tInfo *)
{
    auto *c = static_cast<tClutch *>(h);
    if (FILE *f = pt_DesignFile(); f != nullptr && c != nullptr) {
        fprintf(f, "### Clutch.Kind = %s\n", KindNames[c->Kind]);
        fprintf(f, "Clutch.I_in =             %10.7f\n", c->I_in);
        fprintf(f, "Clutch.I_out =            %10.7f\n", c->I_out);
        fprintf(f, "\n");
    }
    return 0;
}

// The creation callback has no argument for the kind. Each instance of the template is a separate
// function with the kind built in.
template <int K>
void *newKind(tInfo *inf, tPTClutchCfgIF *cfg, const char *, const char *num)
{
    return clutchNew(K, inf, cfg, num);
}

int reg(const char *name, tClutchNew *fnew, tClutchCalc *calc, bool full)
{
    tModelClassDesc d{};
    d.New = Model_Op(fnew);
    d.Calc = Model_Op(calc);
    d.Delete = Model_Op(clutchDelete);
    d.PreSimSetup = Model_Op(clutchPreSim);
    // Open and Closed register with full as false: they have no quantities to declare and get no
    // entry in the design file.
    if (full) {
        d.DeclQuants = clutchDeclQuants;
        d.ModelCheck = Model_Op(clutchModelCheck);
    }
    d.PT_ParamsChanged = ParamsChanged_IgnoreCheck;
    return pt_RegisterQOR(ModelClass_PTClutch, name, &d);
}

} // namespace

int Clutch_Register_Dummy(void)
{
    tModelClassDesc d{};
    // No Delete is registered, since every "Dummy" shares one static record.
    d.New = Model_Op(dummyNew);
    d.Calc = Model_Op(dummyCalc);
    d.PT_ParamsChanged = ParamsChanged_IgnoreCheck;
    return pt_RegisterQOR(ModelClass_PTClutch, "Dummy", &d);
}
int Clutch_Register_Open(void)
{
    return reg("Open", newKind<KOpen>, openCalc, false);
}
int Clutch_Register_Closed(void)
{
    return reg("Closed", newKind<KClosed>, closedCalc, false);
}
int Clutch_Register_Converter(void)
{
    return reg("Converter", newKind<KConverter>, converterCalc, true);
}
int Clutch_Register_Manual(void)
{
    return reg("Manual", newKind<KManual>, manualCalc, true);
}
int Clutch_Register_DVA(void)
{
    return reg("DVA", newKind<KDVA>, dvaCalc, true);
}
int Clutch_Register_DMF(void)
{
    return reg("DMF", newKind<KDMF>, dmfCalc, true);
}
