// Kinematics kind "TwistBeamExtend" (class 54): the twist-beam axle whose trailing arms sit on
// the beam in bushings, as one multibody system of 7 bodies and 20 coordinates. New makes the
// design position the start equilibrium and builds one map per side over (own, opposite)
// compression; Calc answers each cycle through the multibody axle frame (maps, static solve or
// linear-implicit Euler sub-steps) and allocates nothing.
#include "vehicle/susp/Susp_KnC_TwistBeamExtend.h"

#include "core/dict/DataDict.h"
#include "core/num/LM.h"
#include "core/num/MData.h"
#include "core/num/Solver.h"
#include "core/num/Sp.h"
#include "core/num/Vec3.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/generated/TwistBeamExtend_LEIF_MS_IF.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/SuspMBS_Utils.h"
#include "vehicle/susp/Susp_FrcEl.h"
#include "vehicle/susp/Susp_Internal.h"
#include "vehicle/susp/Susp_KnC.h"
#include "vehicle/susp/Susp_KnC_MBSFrame.h"
#include "vehicle/susp/Susp_KnC_McPherson.h"
#include "vehicle/susp/Susp_KnC_SubframeAxle.h"
#include "vehicle/susp/Susp_KnC_TwistBeam.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char Kind[] = "TwistBeamExtend";
constexpr int nQ = TwistBeamExtend_nQ;
const char *const LR[2] = {"L", "R"};

void calcStep(tSuspTwistBeamExtend *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h, int last,
              bool simulating);
void storeKin(tMData *t, int i, int j, const tSuspKnC_IF *sif, const tSuspTwistBeamExtend *m,
              int s);
double parasitic(tSuspTwistBeamExtend *m, int s, const double *val, const double *dval,
                 int fromMap);

using tTbxTraits =
    tTwistBeamTraits<tSuspTwistBeamExtend, TwistBeamExtend_nQ, TwistBeamExtend_nKinVal, Kind,
                     calcStep, storeKin, parasitic, TwistBeamExtend_AccelFinite,
                     Susp_TwistBeamExtend_Energy>;
using tCtx = tMBSCtx<tSuspTwistBeamExtend>;

// One integration step of size h (0 in the static solves); the outputs of the interface records
// on the last one. In the run (simulating) the element forces are the records'; before it the
// spring forces are asked at the lengths of this step.
void calcStep(tSuspTwistBeamExtend *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h, int last,
              bool simulating)
{
    MBSFrame_TakeLoads(m, L, R);
    tSuspKnC_IF *sif[2] = {L, R};

    Susp_TwistBeamExtend_LEIF_MS_Kin_Calc(m);

    TwistBeam_LineForces(m, sif, simulating);

    // The toe joints' springs, their preloads included.
    for (int s = 0; s < 2; s++) TwistBeam_ToeSpring(MBSFrame_Half(m, s).WC);
    // The arm is each bushing's first end: both body bushings, then both beam bushings.
    for (int s = 0; s < 2; s++) {
        tTbxHalf &hf = MBSFrame_Half(m, s);
        Bushing_Calc(&hf.TrlArm.Bush2Vhcl, &hf.TrlArm.TrlArm2Vhcl, &hf.Vhcl2TrlArm, h);
    }
    for (int s = 0; s < 2; s++) {
        tTbxHalf &hf = MBSFrame_Half(m, s);
        Bushing_Calc(&hf.TrlArm.Bush2TorsBeam, &hf.TrlArm.TrlArmBush2TorsBeam, &hf.TorsBeam2TrlArm,
                     h);
        // Its torque on the beam in the arm's axes, where the equations take it.
        vec3::matTVec(hf.TrlArm.Trq2TorsBeam, hf.TrlArm.Tr2Fr0, hf.TrlArm.Bush2TorsBeam.Trq_0);
    }

    Susp_TwistBeamExtend_LEIF_MS_Dyn_Calc(m, h, m->dano);
    MBSFrame_Advance<tTbxTraits>(m, h);

    if (last) TwistBeam_Outputs(m, sif);
}

// The 20 start-solution variables: plunger heights, the bushings' relaxed offsets (x and y per
// side, z one value for both of a kind), the beam bushings' torque offsets and the toe springs'
// preload angles.
void startVarsApply(tSuspTwistBeamExtend *m, const double *v)
{
    m->Plung[0].tz0 = v[0];
    m->Plung[1].tz0 = v[1];
    tBushing *bV[2] = {&m->L.TrlArm.Bush2Vhcl, &m->R.TrlArm.Bush2Vhcl};
    tBushing *bB[2] = {&m->L.TrlArm.Bush2TorsBeam, &m->R.TrlArm.Bush2TorsBeam};
    const tSubframeStartVar vars[] = {
        {bV[0], 0, 2}, {bV[1], 0, 3}, {bV[0], 1, 4}, {bV[1], 1, 5}, {bV[0], 2, 6}, {bV[1], 2, 6},
        {bB[0], 0, 7}, {bB[1], 0, 8}, {bB[0], 1, 9}, {bB[1], 1, 10}, {bB[0], 2, 11}, {bB[1], 2, 11},
    };
    SubframeAxle_StartVarsApply(vars, static_cast<int>(sizeof vars / sizeof vars[0]), v);
    for (int s = 0; s < 2; s++) {
        for (int i = 0; i < 3; i++) bB[s]->Trq_KO[i] = v[12 + 3 * s + i];
        MBSFrame_Half(m, s).WC.r0 = v[18 + s];
    }
}

// The residuals of the start solution: the accelerations, beam first (angles x, y, z), then each
// arm's translations and angles x, y, z, then the carriers.
constexpr int StartResidual[nQ] = {0, 1, 2, 10, 11, 9, 3, 4, 5, 14, 13, 12, 6, 7, 8, 18, 17, 16, 15, 19};

// ---- set-up ----

using tSideRead = tTwistBeamSideRead;

// The whole axle's reading in the order of its keys; -1 at the first failure that ends New. A
// bushing that fails logs its error and the reading goes on, so that the file's other faults are
// named too; *bushFailed tells New not to build on the half-read bushing.
int readAxle(tInfo *inf, tSuspTwistBeamExtend *m, tSideRead sr[2], tBdy *beam, bool *bushFailed)
{
    *bushFailed = false;
    if (TwistBeam_ReadLinePts(inf, sr) < 0) return -1;
    for (int s = 0; s < 2; s++)
        if (TwistBeam_ReadCarrier(inf, Kind, s, &MBSFrame_Half(m, s).WC, &m->Side[s], &sr[s].P) < 0)
            return -1;
    for (int s = 0; s < 2; s++) {
        const std::string a = std::string("TrailArm") + LR[s];
        tTbxTrailArm &arm = MBSFrame_Half(m, s).TrlArm;
        if (Bushing_New(inf, a.c_str(), "2Vhcl", &arm.Bush2Vhcl) < 0) *bushFailed = true;
        if (Bushing_New(inf, a.c_str(), "2TorsBeam", &arm.Bush2TorsBeam) < 0) *bushFailed = true;
        if (MBSFrame_ReadBody(inf, a, &arm.Bdy) < 0) return -1;
        TwistBeam_Copy3(sr[s].P.Bush, arm.Bush2Vhcl.pos);
        TwistBeam_Copy3(sr[s].P.Beam, arm.Bush2TorsBeam.pos);
    }
    if (!*bushFailed && TwistBeam_CheckLinks(inf, Kind, sr, "Bush2TorsBeam") < 0) return -1;
    return TwistBeam_ReadBeamAndLineBodies(inf, beam, sr);
}

void logParams(const tSuspTwistBeamExtend *m)
{
    TwistBeam_LogBodiesAndJoints(m, Kind);
    const auto &L = m->L, &R = m->R;
    // The arms' bushings on the beam: their markers between the arms' and the lines'.
    const tMBSLogMarker beam[] = {
        {"TorsBeam2TrlArmL: ", &L.TorsBeam2TrlArm},
        {"TorsBeam2TrlArmR: ", &R.TorsBeam2TrlArm},
        {"TrlArmLBush2TorsBeam: ", &L.TrlArm.TrlArmBush2TorsBeam},
        {"TrlArmRBush2TorsBeam: ", &R.TrlArm.TrlArmBush2TorsBeam},
    };
    const tMBSLogBush bush[] = {
        {"TrlArmL2Vhcl", &L.TrlArm.Bush2Vhcl},
        {"TrlArmR2Vhcl", &R.TrlArm.Bush2Vhcl},
        {"TrlArmL2TorsBeam", &L.TrlArm.Bush2TorsBeam},
        {"TrlArmR2TorsBeam", &R.TrlArm.Bush2TorsBeam},
    };
    TwistBeam_LogRest(m, beam, bush, {});
}

void declQuants(tSuspTwistBeamExtend *m)
{
    const auto arm = [](tDDefault *def, const char *P, const char *pre, tTbxTrailArm &a) {
        DDefPrefix(def, "%s%s.", P, pre);
        Bushing_DeclQuants(def, "2Vhcl", &a.Bush2Vhcl);
        Bushing_DeclQuants(def, "2TorsBeam", &a.Bush2TorsBeam);
        DDefPrefix(def, "%s", P);
        TwistBeam_DeclVec(def, pre, "t", "m", a.t);
        TwistBeam_DeclVec(def, pre, "v", "m/s", a.v);
        TwistBeam_DeclVec(def, pre, "a", "m/s^2", a.a);
        TwistBeam_DeclRot(def, pre, "r_zyx", "rad", a.r_zyx);
        TwistBeam_DeclRot(def, pre, "rv_zyx", "rad/s", a.rv_zyx);
        TwistBeam_DeclRot(def, pre, "ra_zyx", "rad/s^2", a.ra_zyx);
    };
    // The axle's quantities stand under the twist beam's prefix.
    TwistBeam_DeclQuants(m, "TwistBeam", Kind, arm);
}

// Parasitic stiffness of one side's bushings along the compression, body bushing then beam
// bushing: from the map's bushing states (fromMap) or the bushings' own.
double parasitic(tSuspTwistBeamExtend *m, int s, const double *val, const double *dval, int fromMap)
{
    tBushing *bv = &MBSFrame_Half(m, s).TrlArm.Bush2Vhcl,
             *bb = &MBSFrame_Half(m, s).TrlArm.Bush2TorsBeam;
    constexpr int rV = TwistBeamExtend_KinVal_rVhcl, tV = TwistBeamExtend_KinVal_tVhcl;
    constexpr int rB = TwistBeamExtend_KinVal_rBeam, tB = TwistBeamExtend_KinVal_tBeam;
    double f = Bushing_Calc_TrqSecSpring(bv, fromMap, val + rV, dval + rV);
    f += Bushing_Calc_FrcSecSpring(bv, fromMap, val + tV, dval + tV);
    f += Bushing_Calc_TrqSecSpring(bb, fromMap, val + rB, dval + rB);
    f += Bushing_Calc_FrcSecSpring(bb, fromMap, val + tB, dval + tB);
    return f;
}

// A side's map values: its kinematic vector, then the angles and deflections of its body
// bushing and of its beam bushing.
void storeKin(tMData *t, int i, int j, const tSuspKnC_IF *sif, const tSuspTwistBeamExtend *m, int s)
{
    Save_KinVec2MData(t, i, j, sif);
    const tBushing *b[2] = {&MBSFrame_Half(m, s).TrlArm.Bush2Vhcl,
                            &MBSFrame_Half(m, s).TrlArm.Bush2TorsBeam};
    const int r[2] = {TwistBeamExtend_KinVal_rVhcl, TwistBeamExtend_KinVal_rBeam};
    const int tt[2] = {TwistBeamExtend_KinVal_tVhcl, TwistBeamExtend_KinVal_tBeam};
    for (int u = 0; u < 2; u++)
        for (int k = 0; k < 3; k++) {
            MData3DSetVal(t, i, j, 0, r[u] + k, b[u]->r[k]);
            MData3DSetVal(t, i, j, 0, tt[u] + k, b[u]->t[k]);
        }
}

void startResiduals(const tSuspTwistBeamExtend *m, double *f)
{
    SubframeAxle_StartResiduals(m, StartResidual, nQ, f);
}

// The start solution's residuals for the solver.
constexpr auto gls_staruh = MBSFrame_StartResidual<tTbxTraits, startVarsApply, startResiduals>;

} // namespace

void TwistBeamExtend_AnimMsgEncode(const tSuspTwistBeamExtend *m,
                                   unsigned char out[TwistBeamExtend_AnimMsgSize])
{
    // The arm's bushing on the beam.
    double beamPt[2][3];
    for (int s = 0; s < 2; s++)
        TwistBeam_Copy3(beamPt[s], MBSFrame_Half(m, s).TrlArm.Bush2TorsBeam.pos);
    TwistBeam_AnimEncode(m, TwistBeamExtend_AnimMsgId, beamPt, out);
}

int TwistBeamExtend_CreateAnimMsg(tSuspTwistBeamExtend *m)
{
    unsigned char msg[TwistBeamExtend_AnimMsgSize];
    TwistBeamExtend_AnimMsgEncode(m, msg);
    return McPherson_AnimPublish != nullptr
               ? McPherson_AnimPublish(TwistBeamExtend_AnimMsgId, msg, TwistBeamExtend_AnimMsgSize)
               : -1;
}

int TwistBeamExtend_Calc_Step(tSuspTwistBeamExtend *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h,
                              int last)
{
    calcStep(m, L, R, h, last, TwistBeam_Simulating());
    return TwistBeamExtend_AccelFinite(m) ? 0 : -1;
}

void TwistBeamExtend_Delete(tSuspTwistBeamExtend *m)
{
    if (m == nullptr) return;
    MBSFrame_DeleteMaps(m);
    for (tTbxHalf *h : {&m->L, &m->R}) Bushing_Delete(&h->TrlArm.Bush2Vhcl);
    for (tTbxHalf *h : {&m->L, &m->R}) Bushing_Delete(&h->TrlArm.Bush2TorsBeam);
    free(m);
}

int TwistBeamExtend_Calc(tSuspTwistBeamExtend *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double dt)
{
    return MBSFrame_Calc<tTbxTraits>(m, L, R, dt, 1);
}

tSuspTwistBeamExtend *TwistBeamExtend_New(tInfo *inf, tSuspKnC_CfgIF *cfg)
{
    if (inf == nullptr || cfg == nullptr) return nullptr;
    if (SubframeAxle_Configure(cfg, Kind, 0) < 0) return nullptr;
    cfg->Use_qCompOpp = 1;
    auto *m = MBSFrame_NewRecord<tSuspTwistBeamExtend>(Kind);
    if (m == nullptr) return nullptr;
    auto fail = [m]() -> tSuspTwistBeamExtend * {
        TwistBeamExtend_Delete(m);
        return nullptr;
    };
    // The beam bushings' both ends start at the arms' points on the beam.
    const auto beamBushes = [m](const tSideRead *sr, const double *beamRef) {
        for (int s = 0; s < 2; s++) {
            tTbxHalf &h = MBSFrame_Half(m, s);
            vec3::sub(h.TrlArm.TrlArmBush2TorsBeam.rel, sr[s].P.Beam, h.TrlArm.Bdy.pos);
            vec3::sub(h.TorsBeam2TrlArm.rel, sr[s].P.Beam, beamRef);
        }
    };
    // Start solution: plunger heights, relaxed bushing offsets, the beam bushings' torque
    // offsets and the toe preloads that hold q = 0.
    if (TwistBeam_Build<tTbxTraits>(m, inf, cfg, readAxle, beamBushes,
                                    TwistBeamExtend_SetPointers, TwistBeamExtend_CheckModel,
                                    gls_staruh, logParams, Susp_TwistBeamExtend_LEIF_MS_Jacobi_Calc,
                                    declQuants) < 0)
        return fail();
    return m;
}

int KnC_Register_TwistBeamExtend(void)
{
    return MBSFrame_Register<tSuspTwistBeamExtend, TwistBeamExtend_New, TwistBeamExtend_Calc,
                             TwistBeamExtend_Delete, TwistBeamExtend_CreateAnimMsg>(Kind);
}
