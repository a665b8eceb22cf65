// Hitch of a trailer: its spring-damper and kind parameters at set-up, and the cycle step that
// couples the trailer to the unit in front by forces (a stiff filtered spring-damper per axis,
// a kind-dependent torque, external loads), optionally blended with a virtual hitch that holds
// the trailer at a prescribed pose. The step allocates nothing and logs nothing.
#include "vehicle/trailer/Trailer_Internal.h"

#include "core/num/Vec3.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/num/Mi.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Filter factor per step of the hitch force in Sim.
constexpr double FrcFilter = 0.2;

const char *fileOf(tInfo *inf)
{
    const char *f = inf != nullptr ? iGetFilename(inf) : "";
    return f[0] != '\0' ? f : "(no file)";
}

// One stiffness or damping value: taken when it is a number >= 0, else refused with msg, its
// key, file and value, and the value kept.
void axisOverride(tInfo *inf, const char *key, double *v, const char *msg)
{
    double x = *v;
    if (iGetNumOpt(inf, key, *v, &x) < 0) return; // no number: said there
    if (x >= 0)
        *v = x;
    else
        iValueError(inf, key, "%s ('%s')", msg, iValueText(inf, key));
}

const char *const SpringMsg = "Spring value of trailer hitch must be greater than zero";
const char *const DamperMsg = "Damper value of trailer hitch must be greater than zero";

} // namespace

int Trailer_HitchKind(const char *s)
{
    if (s == nullptr || s[0] == '\0' || strcmp(s, "Ball") == 0) return TrailerHitch_Ball;
    if (strcmp(s, "Trapez") == 0) return TrailerHitch_Trapez;
    if (strcmp(s, "BallFric") == 0) return TrailerHitch_BallFric;
    if (strcmp(s, "BallDamp") == 0) return TrailerHitch_BallDamp;
    if (strcmp(s, "FifthWheel") == 0) return TrailerHitch_FifthWheel;
    return -1;
}

int Trailer_Hitch_SpringDamper(tInfo *inf, tTrailerData *tr, double m1, double towMass)
{
    tTrailerHitchPar &p = tr->HitchPar;
    const bool drawbar = tr->ModelKind > TrailerMdl_Semi3Axle;
    // The period of the hitch's own oscillation in points of 1 ms: it divides, so it must be
    // positive.
    const long nT = iGetLongOpt(inf, "Hitch.nTPoints", 60);
    if (nT <= 0) {
        LogErrF(EC_Init, "Trailer '%s': key 'Hitch.nTPoints' must be greater than zero (%ld)",
                fileOf(inf), nT);
        return -1;
    }
    const double f = 1.0 / (nT * 0.001);
    p.Freq = f;
    const double mSum = m1 + towMass;
    const double c0 = mSum > 0 ? 12.566370614359172 * m1 * towMass / mSum * f * f : 0;
    double c_k = drawbar ? 100 : 20;
    if (iGetNumOpt(inf, "Hitch.c_k", c_k, &c_k) < 0) return -1;
    if (!(c_k > 0)) {
        iValueError(inf, "Hitch.c_k", "Damping of trailer hitch must be greater than zero ('%s')",
                    iValueText(inf, "Hitch.c_k"));
        return -1;
    }
    double c = c0, k = c0 / c_k;
    axisOverride(inf, "Hitch.c", &c, SpringMsg);
    axisOverride(inf, "Hitch.k", &k, DamperMsg);
    for (int j = 0; j < 3; j++) p.c[j] = c, p.k[j] = k;
    if (drawbar) p.c[2] = 0.001 * c, p.k[2] = 0.001 * k;
    static const char *const ax[3] = {"x", "y", "z"};
    char key[32];
    for (int j = 0; j < 3; j++) {
        snprintf(key, sizeof key, "Hitch.c_%s", ax[j]);
        axisOverride(inf, key, &p.c[j], SpringMsg);
        snprintf(key, sizeof key, "Hitch.k_%s", ax[j]);
        axisOverride(inf, key, &p.k[j], DamperMsg);
    }
    return 0;
}

void Trailer_Hitch_TrapezTable(tTrailerHitchPar *p, double b1, double b2, double ab)
{
    p->TrapezB1 = b1, p->TrapezB2 = b2, p->TrapezAB = ab;
    const double l = std::sqrt(0.25 * (b2 - b1) * (b2 - b1) + ab * ab);
    double phi = std::atan((b2 - b1) / (2 * ab));
    int j = 0;
    // Turn the linkage in small steps and note the pole each time its turn angle passes a
    // whole degree.
    while (phi < M_PI && j < Trailer_nTrapez) {
        const double s = std::sin(phi), c = std::cos(phi);
        const double V = -l * c, X = b1 + l * s;
        const double W = (b2 * b2 - V * V - X * X - l * l) / (2 * l);
        const double B = V * V + X * X, D = B - W * W;
        const double Y = (V * W + std::sqrt(D) * X) / B;
        if (j - std::asin((V + l * Y) / b2) * num::Rad2DegShort < 1e-5) {
            const double psi = phi - std::asin((std::sqrt(D) * V - W * X) / B);
            const double Yp = Y * b1 / std::sin(psi);
            p->TrapezX[j] = c * Yp;
            p->TrapezY[j] = s * Yp - 0.5 * b1;
            j++;
        }
        phi += 0.0001;
    }
}

int Trailer_Hitch_KindParams(tInfo *inf, tTrailerData *tr)
{
    tTrailerHitchPar &p = tr->HitchPar;
    switch (tr->HitchKind) {
    case TrailerHitch_BallDamp:
        p.DampK = iGetDbl(inf, "Hitch.Damp.k");
        break;
    case TrailerHitch_BallFric: {
        const double adjust = iGetDbl(inf, "Hitch.Fric.Adjust");
        const double myH = iGetDbl(inf, "Hitch.Fric.myH"), myG = iGetDbl(inf, "Hitch.Fric.myG");
        p.FricFNorm = iGetDbl(inf, "Hitch.Fric.FNorm");
        const double izz = tr->Bdy1.I[2][2] + tr->TrimLoad.I[2][2] + tr->Load.I[2][2];
        p.Fric = FricNew(myH, myG, 0.1 * adjust * izz);
        if (p.Fric == nullptr) return -1;
        break;
    }
    case TrailerHitch_FifthWheel: {
        static const char *const ax[3] = {"x", "y", "z"};
        char key[48];
        for (int pass = 0; pass < 2; pass++) {
            const char *base = pass == 0 ? "Hitch.FifthWheel.c" : "Hitch.FifthWheel.k";
            const char *msg = pass == 0 ? SpringMsg : DamperMsg;
            double *out = pass == 0 ? p.RotC : p.RotK;
            double all = 0;
            axisOverride(inf, base, &all, msg);
            for (int j = 0; j < 3; j++) {
                snprintf(key, sizeof key, "%s_%s", base, ax[j]);
                out[j] = all;
                axisOverride(inf, key, &out[j], msg);
            }
        }
        double play[3] = {0, 0, 0};
        trailer_VecOpt(inf, "Hitch.FifthWheel.RotPlay", play);
        for (int j = 0; j < 3; j++) tr->Hitch.RotPlay[j] = std::fabs(play[j] * num::Deg2RadShort);
        break;
    }
    case TrailerHitch_Trapez:
        Trailer_Hitch_TrapezTable(&p, iGetDbl(inf, "Hitch.Trapez.b1"),
                                  iGetDbl(inf, "Hitch.Trapez.b2"), iGetDbl(inf, "Hitch.Trapez.ab"));
        break;
    default:
        break;
    }
    return 0;
}

void Trailer_Hitch_VirtualNew(tInfo *testRun, const char *prefix, tTrailer *pub,
                              tTrailerData *tr)
{
    tTrailerHitchVirt &v = tr->HitchVirt;
    v = tTrailerHitchVirt{};
    char key[96];
    snprintf(key, sizeof key, "%s.Hitch.Virtual.Available", prefix);
    v.Available = testRun != nullptr ? iGetIntOpt(testRun, key, 0) : 0;
    if (v.Available == 0) return;
    auto vec = [&](const char *name, double out[3]) {
        snprintf(key, sizeof key, "%s.Hitch.Virtual.%s", prefix, name);
        trailer_VecOpt(testRun, key, out);
    };
    snprintf(key, sizeof key, "%s.Hitch.Virtual.Active", prefix);
    v.Active = iGetIntOpt(testRun, key, 0);
    vec("t_0", v.t);
    vec("v_0", v.v);
    vec("r_zyx", v.r);
    snprintf(key, sizeof key, "%s.Hitch.Virtual.Amplify", prefix);
    v.Amplify = iGetDblOpt(testRun, key, 1);
    vec("c", v.c);
    vec("k", v.k);
    snprintf(key, sizeof key, "%s.Hitch.Virtual.TransitionTime", prefix);
    v.TransitionTime = iGetDblOpt(testRun, key, 0);
    // A trailer configured on the virtual hitch starts on it, without a transition.
    v.ActivePrev = v.Active;
    pub->Hitch.Virtual.Active = v.Active;
    pub->Hitch.Virtual.Amplify = v.Amplify;
    memcpy(pub->Hitch.Virtual.t, v.t, sizeof v.t);
    memcpy(pub->Hitch.Virtual.v, v.v, sizeof v.v);
    memcpy(pub->Hitch.Virtual.r, v.r, sizeof v.r);
}

namespace {

// Torque of the hitch kinds in Sim (Ball: none). B the trailer-side rotation.
void kindTorque(const tTrailerData &tr, double now, tTrailerData::tHitch &h, const double B[3][3])
{
    const tTrailerHitchPar &p = tr.HitchPar;
    for (int j = 0; j < 3; j++) h.Trq2Tr_0[j] = 0, h.Trq2Tr_1[j] = 0;
    switch (tr.HitchKind) {
    case TrailerHitch_Trapez: {
        // The linkage moves the point the force acts at with the articulation.
        const double d = std::fabs(tr.ArticulationAngle) * num::Rad2DegShort;
        const double s = num::sgn(tr.ArticulationAngle);
        double x, y;
        const double n = std::floor(d);
        if (n < Trailer_nTrapez - 1) {
            const int i = (int)n;
            const double f = d - n;
            x = p.TrapezX[i] * (1 - f) + p.TrapezX[i + 1] * f;
            y = p.TrapezY[i] * (1 - f) + p.TrapezY[i + 1] * f;
        } else {
            x = p.TrapezX[Trailer_nTrapez - 1];
            y = p.TrapezY[Trailer_nTrapez - 1];
        }
        y *= s;
        const double a = s * d * num::Deg2RadShort;
        h.FrcPos[0] = h.pos[0] + x * std::cos(a) + y * std::sin(a);
        h.FrcPos[1] = h.pos[1] + y * std::cos(a) - x * std::sin(a);
        break;
    }
    case TrailerHitch_BallFric:
        if (p.Fric != nullptr)
            h.Trq2Tr_0[2] = -FricEval(p.Fric, 1, now, -tr.ArticulationAngle,
                                      -tr.ArticulationAngleVel, 0, 0.05 * p.FricFNorm);
        break;
    case TrailerHitch_BallDamp:
        for (int j = 0; j < 3; j++)
            h.Trq2Tr_0[j] = p.DampK * (tr.Vhcl.Fr1.rv_zyx[j] - tr.Fr1.rv_zyx[j]);
        break;
    case TrailerHitch_FifthWheel:
        // Stiff in rotation outside the play; the damping too acts only outside it.
        for (int j = 0; j < 3; j++) {
            const double a = h.dr_0[j], w = h.drv_0[j], play = h.RotPlay[j];
            h.Trq2Tr_1[j] = std::fabs(a) >= play ? p.RotC[j] * (a - num::sgn(a) * play) + p.RotK[j] * w
                                                  : 0;
        }
        vec3::matVec(h.Trq2Tr_0, B, h.Trq2Tr_1);
        break;
    default:
        break;
    }
}

enum tBlend { BlendOn, BlendOff, VirtualOnly };

// Blend of the real hitch (force and torque in h) with the virtual force.
void blend(tTrailerHitchVirt &v, tTrailerData::tHitch &h, tBlend how, double now)
{
    if (how == VirtualOnly) {
        for (int j = 0; j < 3; j++) {
            h.Frc2Tr_1[j] = v.Frc_1[j], h.Frc2Tr_0[j] = v.Frc_0[j];
            h.Trq2Tr_1[j] = 0, h.Trq2Tr_0[j] = 0;
        }
        return;
    }
    const double x = (now - v.TransitionStart) / v.TransitionTime;
    if (how == BlendOn) {
        if (x <= 1)
            v.WeightVirtual = x, v.WeightReal = 1 - x;
        else // past the end, and a transition of no time (x not a number)
            v.WeightVirtual = 1, v.WeightReal = 0;
    } else {
        if (x <= 1)
            v.WeightVirtual = 1 - x, v.WeightReal = x;
        else
            v.WeightVirtual = 0, v.WeightReal = 1;
    }
    for (int j = 0; j < 3; j++) {
        h.Frc2Tr_1[j] = v.WeightVirtual * v.Frc_1[j] + v.WeightReal * h.Frc2Tr_1[j];
        h.Frc2Tr_0[j] = v.WeightVirtual * v.Frc_0[j] + v.WeightReal * h.Frc2Tr_0[j];
        h.Trq2Tr_1[j] *= v.WeightReal;
        h.Trq2Tr_0[j] *= v.WeightReal;
    }
}

// Which blend the switch and the transition ask for this step; starts a transition at now.
tBlend blendDecision(tTrailerHitchVirt &v, double now)
{
    const double T = v.TransitionTime;
    if (T > 0) {
        if (!v.Active) {
            if (v.InTransition && now >= v.TransitionStart + T) {
                v.InTransition = 0;
                return BlendOff;
            }
            if (v.ActivePrev) v.InTransition = 1, v.TransitionStart = now;
            return BlendOff;
        }
        if (!v.ActivePrev) {
            v.InTransition = 1, v.TransitionStart = now;
            return BlendOn;
        }
        if (v.InTransition && now < v.TransitionStart + T) return BlendOn;
        v.InTransition = 0;
        return VirtualOnly;
    }
    // No transition time: a switch takes full effect in the step it happens.
    v.InTransition = 0;
    if (!v.Active) {
        if (v.ActivePrev) v.InTransition = 1, v.TransitionStart = now;
        return BlendOff;
    }
    if (!v.ActivePrev) {
        v.InTransition = 1, v.TransitionStart = now;
        return BlendOn;
    }
    return VirtualOnly;
}

void virtualHitch(tTrailer &pub, tTrailerData &tr, double now, tTrailerHitchPower *pwr)
{
    tTrailerHitchVirt &v = tr.HitchVirt;
    tTrailerData::tHitch &h = tr.Hitch;
    const bool sim = pub.SimPhase == TrailerSP_Sim;
    double V[3][3];
    vec3::rotZYX(V, v.r[0], v.r[1], v.r[2]);
    vec3::sub(h.dt_0, v.t, h.t_0);
    vec3::sub(h.dv_0, v.v, h.v_0);
    vec3::matTVec(h.dt_1, V, h.dt_0);
    vec3::matTVec(h.dv_1, V, h.dv_0);
    if (!sim) {
        for (int j = 0; j < 3; j++) {
            v.Frc_1[j] = v.c[j] * h.dt_1[j];
            h.Trq2Tr_0[j] = 0, h.Trq2Tr_1[j] = 0;
            pub.Hitch.Frc2TrExt[j] = 0, pub.Hitch.Trq2TrExt[j] = 0;
        }
    } else {
        for (int j = 0; j < 3; j++)
            v.Frc_1[j] += FrcFilter * (v.c[j] * h.dt_1[j] + v.k[j] * h.dv_1[j] - v.Frc_1[j]);
    }
    for (double &x : v.Frc_1) x *= v.Amplify;
    vec3::matVec(v.Frc_0, V, v.Frc_1);
    blend(v, h, blendDecision(v, now), now);
    if (pwr != nullptr) *pwr = tTrailerHitchPower{};
    v.ActivePrev = v.Active;
}

} // namespace

void Trailer_Hitch_Calc(tTrailer *pub, tTrailerData *tr, double now, double dt,
                        tTrailerHitchPower *pwr)
{
    tTrailerData::tHitch &h = tr->Hitch;
    // The trailer side turns with the body (drawbar trailers: with the drawbar).
    const double(*B)[3] = tr->ModelKind > TrailerMdl_Semi3Axle ? tr->Drw.Tr2Fr0 : tr->Fr1.Tr2Fr0;
    const double(*A)[3] = tr->Vhcl.Fr1.Tr2Fr0;

    // relative kinematics
    vec3::sub(h.dt_0, tr->Vhcl.Hitch.t_0, h.t_0);
    vec3::sub(h.dv_0, tr->Vhcl.Hitch.v_0, h.v_0);
    vec3::sub(h.da_0, tr->Vhcl.Hitch.a_0, tr->HitchAccPrev);
    vec3::matTVec(h.dt_1, B, h.dt_0);
    vec3::matTVec(h.dv_1, B, h.dv_0);
    vec3::matTVec(h.da_1, B, h.da_0);
    double R[3][3]; // towing unit's axes in the trailer side's: B^T A
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) R[i][j] = B[0][i] * A[0][j] + B[1][i] * A[1][j] + B[2][i] * A[2][j];
    const double dr[3] = {std::asin(R[2][1]), std::atan2(-R[2][0], R[2][2]),
                          std::atan2(-R[0][1], R[1][1])};
    for (int j = 0; j < 3; j++) {
        h.drv_0[j] = dt > 0 ? (dr[j] - h.dr_0[j]) / dt : 0;
        h.dr_0[j] = dr[j];
    }

    const tTrailerHitchPar &p = tr->HitchPar;
    if (pub->SimPhase != TrailerSP_Sim) {
        // Before the simulation a pure spring settles the trailer.
        for (int j = 0; j < 3; j++) {
            h.Frc2Tr_1[j] = p.c[j] * h.dt_1[j];
            h.Trq2Tr_0[j] = 0, h.Trq2Tr_1[j] = 0;
            pub->Hitch.Frc2TrExt[j] = 0, pub->Hitch.Trq2TrExt[j] = 0;
        }
    } else {
        for (int j = 0; j < 3; j++)
            h.Frc2Tr_1[j] += FrcFilter * (p.c[j] * h.dt_1[j] + p.k[j] * h.dv_1[j] - h.Frc2Tr_1[j]);
        kindTorque(*tr, now, h, B);
    }

    // combination with the factor and the external loads
    vec3::matVec(h.Frc2Tr_0, B, h.Frc2Tr_1);
    if (tr->HitchKind != TrailerHitch_FifthWheel) vec3::matTVec(h.Trq2Tr_1, B, h.Trq2Tr_0);
    const double f = pub->HitchFrcFactor;
    double ext0[3], extT0[3];
    vec3::matVec(ext0, B, pub->Hitch.Frc2TrExt);
    vec3::matVec(extT0, B, pub->Hitch.Trq2TrExt);
    for (int j = 0; j < 3; j++) {
        h.Frc2Tr_1[j] *= f;
        h.Trq2Tr_1[j] *= f;
        h.Frc2Tr_0[j] = ext0[j] + f * h.Frc2Tr_0[j];
        h.Trq2Tr_0[j] = extT0[j] + f * h.Trq2Tr_0[j];
    }
    if (pwr != nullptr) {
        double v1[3], w1[3];
        vec3::matTVec(v1, B, tr->Vhcl.Hitch.v_0);
        vec3::matTVec(w1, B, tr->Vhcl.Fr1.rv_zyx);
        // The force terms take the scaled force once, as the torque terms and the Fr0 result do.
        pwr->Frc_x = (pub->Hitch.Frc2TrExt[0] + h.Frc2Tr_1[0]) * v1[0];
        pwr->Frc_y = (pub->Hitch.Frc2TrExt[1] + h.Frc2Tr_1[1]) * v1[1];
        pwr->Frc_z = (pub->Hitch.Frc2TrExt[2] + h.Frc2Tr_1[2]) * v1[2];
        pwr->Trq_x = (pub->Hitch.Trq2TrExt[0] + h.Trq2Tr_1[0]) * w1[0];
        pwr->Trq_y = (pub->Hitch.Trq2TrExt[1] + h.Trq2Tr_1[1]) * w1[1];
        pwr->Trq_z = (pub->Hitch.Trq2TrExt[2] + h.Trq2Tr_1[2]) * w1[2];
        pwr->Total = pwr->Frc_x + pwr->Frc_y + pwr->Frc_z + pwr->Trq_x + pwr->Trq_y + pwr->Trq_z;
    }

    const tTrailerHitchVirt &v = tr->HitchVirt;
    if (v.Active || v.InTransition || v.ActivePrev) virtualHitch(*pub, *tr, now, pwr);
}

void Trailer_Hitch_Reaction(tTrailer *pub, const tTrailerData *tr)
{
    const tTrailerHitchVirt &v = tr->HitchVirt;
    const tTrailerData::tHitch &h = tr->Hitch;
    // While the virtual hitch holds the trailer alone the towing unit feels nothing of it.
    const double w = v.InTransition ? v.WeightReal : v.Active ? 0.0 : 1.0;
    for (int j = 0; j < 3; j++) {
        pub->Coupling.Frc[j] = -w * h.Frc2Tr_0[j];
        pub->Coupling.Trq[j] = -w * h.Trq2Tr_0[j];
        pub->Hitch.Frc2Tr[j] = h.Frc2Tr_0[j];
        pub->Hitch.Trq2Tr[j] = h.Trq2Tr_0[j];
    }
}
