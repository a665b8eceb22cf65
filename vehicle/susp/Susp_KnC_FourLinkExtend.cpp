// Kinematics kind "FourLinkExtend" (class 54): the four-link axle whose wishbones, toe links and
// stabilizer bearings sit on an elastically mounted subframe, as one multibody system. New reads
// the bodies, hardpoints, 14 bushings and the pivot springs, makes the design position the start
// equilibrium and builds the maps over (own, opposite) compression on the multibody frame; Calc
// allocates nothing.
#include "vehicle/susp/Susp_KnC_FourLinkExtend.h"

#include "core/dict/DataDict.h"
#include "core/num/Vec3.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "vehicle/generated/FourLinkExtend_LEIF_MS_IF.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/SuspMBS_Utils.h"
#include "vehicle/susp/Susp_FrcEl.h"
#include "vehicle/susp/Susp_Internal.h"
#include "vehicle/susp/Susp_KnC.h"
#include "vehicle/susp/Susp_KnC_FourLink.h"
#include "vehicle/susp/Susp_KnC_MBSFrame.h"
#include "vehicle/susp/Susp_KnC_McPherson.h"
#include "vehicle/susp/Susp_KnC_SubframeAxle.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char *Kind = "FourLinkExtend";
// Quantities carry the four-link family's name.
constexpr const char *QuantKind = "FourLink";
constexpr int nStart = 42;   // unknowns of the start solution
using tRec = tSuspFourLinkExt;

// What the shared multibody frame asks of this kind.
struct tKind
    : tFourLinkTraits<tKind, tSuspFourLinkExt, Susp_FourLinkExtend_LEIF_MS_Kin_Calc,
                      Susp_FourLinkExtend_LEIF_MS_Dyn_Calc,
                      Susp_FourLinkExtend_LEIF_MS_Jacobi_Calc, FourLinkExtend_AccelFinite,
                      Susp_FourLinkExtend_Energy> {
    static constexpr int nQ = FourLinkExtend_nQ;
    static constexpr const char *Name = "FourLinkExtend";
    static constexpr const char *StatName = "FourLinkExtend";
    static constexpr bool LogCarrier = true;
    static tFLHalf *Half(tRec *m, int s) { return s == 0 ? &m->L.H : &m->R.H; }
    static void MountBushes(tRec *m, double h);
    static void LogParams(const tRec *m);
    static void DeclQuants(tRec *m);
};

// The subframe's four mounts after the links' bushings in the sub-step (the stabilizer links
// follow on their own).
void tKind::MountBushes(tRec *m, double h)
{
    Bushing_Calc(&m->L.BushSubF, &m->L.SubF2Vhcl, &m->L.Vhcl2SubF, h);
    Bushing_Calc(&m->R.BushSubF, &m->R.SubF2Vhcl, &m->R.Vhcl2SubF, h);
    Bushing_Calc(&m->L.BushSubR, &m->L.SubR2Vhcl, &m->L.Vhcl2SubR, h);
    Bushing_Calc(&m->R.BushSubR, &m->R.SubR2Vhcl, &m->R.Vhcl2SubR, h);
}

void calcStep(tRec *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h, int last)
{
    FourLink_CalcStep<tKind>(m, L, R, h, last);
}

// ---- start solution ----

// The bushing components of the unknowns 2 .. 41 (0 and 1 are the plungers' tz0), the mounts
// first so that each bushing's offset is re-expressed in the order mounts, wishbones, trailing
// arms, toe links, stabilizer links. The four mounts share their x and y, the front and the
// rear pair their z. The wishbones' and toe links' torques about y are set by startTorques.
int startVarList(tRec *m, tSubframeStartVar out[SubframeAxle_MaxStartVars])
{
    int n = 0;
    auto put = [&](tBushing *b, int comp, int ix) { out[n++] = {b, comp, ix}; };
    tBushing *mounts[4] = {&m->L.BushSubF, &m->L.BushSubR, &m->R.BushSubF, &m->R.BushSubR};
    const int zIx[4] = {40, 41, 40, 41};
    for (int k = 0; k < 4; k++) {
        put(mounts[k], 0, 38);
        put(mounts[k], 1, 39);
        put(mounts[k], 2, zIx[k]);
    }
    const struct {
        tBushing *b;
        int ix;
    } full[] = {{&m->L.H.WishLow.Bush2Vhcl, 2}, {&m->R.H.WishLow.Bush2Vhcl, 6},
                {&m->L.H.WishUpp.Bush2Vhcl, 10}, {&m->R.H.WishUpp.Bush2Vhcl, 14},
                {&m->L.H.TrlArm.Bush2Vhcl, 18},  {&m->R.H.TrlArm.Bush2Vhcl, 21},
                {&m->L.H.StrRod.Bush2Vhcl, 24},  {&m->R.H.StrRod.Bush2Vhcl, 28},
                {&m->L.H.StbLink.Bush, 32},      {&m->R.H.StbLink.Bush, 35}};
    for (const auto &f : full)
        for (int c = 0; c < 3; c++) put(f.b, c, f.ix + c);
    return n;
}
// The constant torques about y of the wishbones and toe links: the unknown after each one's
// offsets.
void startTorques(tRec *m, const double *v)
{
    const struct {
        tBushing *b;
        int ix;
    } trq[] = {{&m->L.H.WishLow.Bush2Vhcl, 5}, {&m->R.H.WishLow.Bush2Vhcl, 9},
               {&m->L.H.WishUpp.Bush2Vhcl, 13}, {&m->R.H.WishUpp.Bush2Vhcl, 17},
               {&m->L.H.StrRod.Bush2Vhcl, 27},  {&m->R.H.StrRod.Bush2Vhcl, 31}};
    for (const auto &t : trq) t.b->Trq_KO[1] = v[t.ix];
}

// The residuals: the accelerations of all coordinates but the subframe's yaw (41) and roll
// (43), which the offsets cannot hold together with the rest.
constexpr int StartResidual[nStart] = {0,  1,  2,  23, 24, 22, 3,  4,  5,  39, 40,
                                       38, 10, 11, 9,  26, 27, 25, 13, 14, 12, 29,
                                       30, 28, 15, 31, 17, 18, 16, 33, 34, 32, 21,
                                       37, 20, 19, 36, 35, 6,  7,  8,  42};

// The start solution's unknowns, residuals and evaluation for the subframe frame.
struct tStart {
    using tRec = ::tRec;
    static constexpr int nStart = ::nStart;
    static constexpr const int *Residual = StartResidual;
    static constexpr bool LogIterations = true;
    static int Vars(tRec *m, tSubframeStartVar out[]) { return startVarList(m, out); }
    static void Extra(tRec *m, const double *v) { startTorques(m, v); }
    static void Step(tRec *m, tSuspKnC_IF *L, tSuspKnC_IF *R) { calcStep(m, L, R, 0.0, 1); }
};

// ---- reading ----

// The points one side reads and the bodies read for the mass check: the four-link kind's
// (tFLPts, tFLCheckBodies of Susp_KnC_FourLink.h).

// Everything in the order of the file's keys; -1 at the first table or body that is missing.
// A bushing or pivot key that fails is counted by its reader and reading goes on.
int readAxle(tInfo *inf, tRec *m, tFLPts P[2], tBdy *sub, tBdy *bar, tFLCheckBodies cb[2])
{
    const struct {
        const char *name;
        tBushing *b;
    } mounts[] = {{"FL2Vhcl", &m->L.BushSubF},
                  {"RL2Vhcl", &m->L.BushSubR},
                  {"FR2Vhcl", &m->R.BushSubF},
                  {"RR2Vhcl", &m->R.BushSubR}};
    for (const auto &b : mounts) Bushing_New(inf, "Subframe", b.name, b.b);
    if (MBSFrame_ReadBody(inf, "Subframe", sub) < 0) return -1;
    return FourLink_ReadAxle(inf, m, P, bar, cb, "Subframe");
}

void setMarker(tMBSMarker &mk, const double rel[3])
{
    vec3::copy(mk.rel, rel);
}

// One side's bodies, joint vectors and markers; at the design position every body's axes are
// the vehicle's. The wishbones', toe link's and stabilizer's ends lie on the subframe (from
// its reference sub), the trailing arm's and the force lines' on the vehicle.
void placeSide(tRec *m, int s, const tFLPts &P, const tBdy &barHalf, const double sub[3])
{
    tFLExtHalf &x = MBSFrame_Half(m, s);
    FourLink_PlaceHalf(x.H, P, barHalf, sub);
    setMarker(x.Vhcl2SubF, x.BushSubF.pos);
    setMarker(x.Vhcl2SubR, x.BushSubR.pos);
    vec3::sub(x.SubF2Vhcl.rel, x.BushSubF.pos, sub);
    vec3::sub(x.SubR2Vhcl.rel, x.BushSubR.pos, sub);
    const double plung[3] = {0, 0, -m->Plung[s].RimRadius};
    vec3::copy(m->Side[s].Wheel2Plung.rel, plung);
}

// ---- parameter log ----

void tKind::LogParams(const tRec *m)
{
    // The base kind's tables with the subframe's body, joint, mounts and bushings.
    const tMBSLogBody sub[] = {{&m->Subfrm.Bdy, "Subframe"}};
    const tMBSLogVec subJoint[] = {{"Vhcl2Sub:         ", m->Subfrm.Vhcl2Sub}};
    const tMBSLogMarker mounts[] = {
        {"Vhcl2SubFL:      ", &m->L.Vhcl2SubF}, {"Vhcl2SubRL:      ", &m->L.Vhcl2SubR},
        {"Vhcl2SubFR:      ", &m->R.Vhcl2SubF}, {"Vhcl2SubRR:      ", &m->R.Vhcl2SubR},
    };
    const tMBSLogMarker plungers[] = {
        {"Wheel2PlungL:    ", &m->Side[0].Wheel2Plung}, {"Wheel2PlungR:    ", &m->Side[1].Wheel2Plung},
    };
    const tMBSLogBush subBushes[] = {
        {"SubFL2Vhcl", &m->L.BushSubF}, {"SubFR2Vhcl", &m->R.BushSubF},
        {"SubRL2Vhcl", &m->L.BushSubR}, {"SubRR2Vhcl", &m->R.BushSubR},
    };
    FourLink_LogModel(m, "FourLinkExtend", m->L.H, m->R.H,
                      {sub, subJoint, mounts, plungers, subBushes});
}

// ---- quantities ----

void tKind::DeclQuants(tRec *m)
{
    char P[128];
    DeclQuants_Pre(P, sizeof P, QuantKind, m->SuspNo);
    tDDefault *def = DDefaultCreate("%s", P);
    if (def == nullptr) return;
    const tFLQuantDecl d{def, P};
    tFLHalf *const hs[2] = {&m->L.H, &m->R.H};
    FourLink_DeclHead(d, &m->OSRate.OSRate, &m->Energy, hs);
    for (int s = 0; s < 2; s++)
        for (int link = 0; link < 3; link++) FourLink_DeclLink(d, *hs[s], s, link);
    FourLink_DeclArmsAndBar(d, hs, &m->Trq_y);
    d.group("Subfrm");
    Bushing_DeclQuants(def, "FL2Vhcl", &m->L.BushSubF);
    Bushing_DeclQuants(def, "RL2Vhcl", &m->L.BushSubR);
    Bushing_DeclQuants(def, "FR2Vhcl", &m->R.BushSubF);
    Bushing_DeclQuants(def, "RR2Vhcl", &m->R.BushSubR);
    d.vecc("t", "m", m->Subfrm.t);
    d.vecc("v", "m/s", m->Subfrm.v);
    d.vecc("a", "m/s^2", m->Subfrm.a);
    d.rots("_zyx", m->Subfrm.r_zyx, m->Subfrm.rv_zyx, m->Subfrm.ra_zyx, "xyz");
    FourLink_DeclTail(d, Kind, m->Plung, m->Side);
    DDefaultDelete(def);
}

// ---- animation ----

constexpr int AnimSideN = 19 * 3; // values per side: 15 points, 4 bushing frames

// One side's values: the design points relative to the wheel's, then the frames of the
// trailing-arm, upper-wishbone, lower-wishbone and toe-link bushings.
void animSide(const tRec *m, int side, double out[AnimSideN])
{
    const tFLExtHalf &x = MBSFrame_Half(m, side);
    const tFLHalf &h = x.H;
    const double *W = m->Side[side].Wheel.pos;
    const double *cr = h.WC.Vhcl2Carrier;
    const double *wl = h.WishLow.Bdy.pos;
    // A lower point on the carrier or the lower wishbone by its switch.
    auto lower = [&](double p[3], int onWC, const tMBSMarker &c, const tMBSMarker &w) {
        for (int i = 0; i < 3; i++) p[i] = onWC ? cr[i] + c.rel[i] : wl[i] + w.rel[i];
    };
    double pts[15][3];
    vec3::copy(pts[0], h.TrlArm.Bush2Vhcl.pos);
    vec3::copy(pts[1], h.WishUpp.Bush2Vhcl.pos);
    vec3::copy(pts[2], h.WishLow.Bush2Vhcl.pos);
    vec3::copy(pts[3], h.StrRod.Bush2Vhcl.pos);
    vec3::copy(pts[4], h.Vhcl2Damper.rel);
    vec3::copy(pts[5], h.Vhcl2Spring.rel);
    vec3::copy(pts[6], h.StbBar.Bdy.pos);
    for (int i = 0; i < 3; i++) {
        pts[7][i] = cr[i] + h.WC.Carrier2TrlArm[i];
        pts[8][i] = cr[i] + h.WC.Carrier2WishUpp[i];
        pts[9][i] = cr[i] + h.WC.Carrier2WishLow[i];
        pts[10][i] = cr[i] + h.WC.Carrier2StrRod[i];
        pts[14][i] = h.StbBar.Bdy.pos[i] + h.StbBar.StBar2StLink[i];
    }
    lower(pts[11], m->DamperFrcOnWC, h.WC.Carrier2Damper, h.WishLow.WishLow2Damper);
    lower(pts[12], m->SpringFrcOnWC, h.WC.Carrier2Spring, h.WishLow.WishLow2Spring);
    lower(pts[13], m->StLinkBushFrcOnWC, h.WC.Carrier2StLink, h.WishLow.WishLow2StLink);
    int k = 0;
    for (auto &p : pts)
        for (int i = 0; i < 3; i++) out[k++] = p[i] - W[i];
    for (const tBushing *b : {&h.TrlArm.Bush2Vhcl, &h.WishUpp.Bush2Vhcl, &h.WishLow.Bush2Vhcl,
                              &h.StrRod.Bush2Vhcl}) {
        MBSFrame_FrameAngles(b->TrFrBush2Bdy, out + k);
        k += 3;
    }
}

int errorCount()
{
    return Log_nError + GetInfoErrorCount();
}

} // namespace

int (*FourLinkExtend_AnimPublish)(int id, const void *data, int len) = nullptr;

void FourLinkExtend_AnimMsgEncode(unsigned char out[FourLinkExtend_AnimMsgSize],
                                  const tSuspFourLinkExt *m, int wheelIndex)
{
    memset(out, 0, FourLinkExtend_AnimMsgSize);
    MBSFrame_PutBE16(out, FourLinkExtend_AnimMsgId);
    MBSFrame_PutBE16(out + 2, wheelIndex);
    const unsigned char flags[4] = {static_cast<unsigned char>(m->SpringFrcOnWC),
                                    static_cast<unsigned char>(m->DamperFrcOnWC),
                                    static_cast<unsigned char>(m->StLinkBushFrcOnWC), 0};
    constexpr int block = 4 + 4 * AnimSideN;
    static_assert(4 + 2 * block == FourLinkExtend_AnimMsgSize, "the message holds both sides");
    for (int s = 0; s < 2; s++) {
        unsigned char *blk = out + 4 + block * s;
        memcpy(blk, flags, 4);
        double v[AnimSideN];
        animSide(m, s, v);
        for (int i = 0; i < AnimSideN; i++) MBSFrame_PutBEFloat(blk + 4 + 4 * i, v[i]);
    }
}

int FourLinkExtend_CreateAnimMsg(tSuspFourLinkExt *m)
{
    int idx = Susp_No2WheelPos(m->SuspNo);
    if (Susp_No2Class(m->SuspNo) == 4) idx += 1000 * (Susp_No2VhclNo(m->SuspNo) + 1);
    unsigned char msg[FourLinkExtend_AnimMsgSize];
    FourLinkExtend_AnimMsgEncode(msg, m, idx);
    return FourLinkExtend_AnimPublish != nullptr
               ? FourLinkExtend_AnimPublish(FourLinkExtend_AnimMsgId, msg,
                                            FourLinkExtend_AnimMsgSize)
               : -1;
}

int FourLinkExtend_GetComX(tSuspFourLinkExt *m, tLinMap2D **own, tLinMap2D **opp, int iLoad,
                           int leftLoaded)
{
    return MBSFrame_GetComX<tKind>(m, own, opp, iLoad, leftLoaded);
}

void FourLinkExtend_Calc_Step(tSuspFourLinkExt *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h,
                              int last)
{
    calcStep(m, L, R, h, last);
}

int FourLinkExtend_Calc(tSuspFourLinkExt *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double dt)
{
    return MBSFrame_Calc<tKind>(m, L, R, dt, 1);
}

void FourLinkExtend_Delete(tSuspFourLinkExt *m)
{
    if (m == nullptr) return;
    MBSFrame_DeleteMaps(m);
    for (tBushing *b : {&m->L.BushSubF, &m->L.BushSubR, &m->R.BushSubF, &m->R.BushSubR})
        Bushing_Delete(b);
    for (tFLExtHalf *x : {&m->L, &m->R})
        for (tBushing *b : {&x->H.WishLow.Bush2Vhcl, &x->H.WishUpp.Bush2Vhcl,
                            &x->H.TrlArm.Bush2Vhcl, &x->H.StrRod.Bush2Vhcl, &x->H.StbLink.Bush})
            Bushing_Delete(b);
    free(m);
}

tSuspFourLinkExt *FourLinkExtend_New(tInfo *inf, tSuspKnC_CfgIF *cfg)
{
    if (inf == nullptr || cfg == nullptr) return nullptr;
    if (SubframeAxle_Configure(cfg, Kind, 0) < 0) return nullptr;
    cfg->Use_qCompOpp = 1;
    auto *m = MBSFrame_NewRecord<tRec>(Kind);
    if (m == nullptr) return nullptr;
    auto fail = [m]() -> tRec * {
        FourLinkExtend_Delete(m);
        return nullptr;
    };
    const int nError0 = errorCount();
    m->SuspNo = cfg->SuspNo;
    m->VhclNo = -1;

    double refPt[3];
    if (FourLink_ReadModesAndWheels<tKind>(inf, cfg, m, refPt) < 0) return fail();
    const tMBSAxleRead axle(inf, cfg, refPt);

    tFLPts P[2]{};
    tBdy sub{}, bar{};
    tFLCheckBodies cb[2]{};
    if (readAxle(inf, m, P, &sub, &bar, cb) < 0) return fail();
    // A bushing or pivot key that failed was counted: the axle is refused without solving on
    // incomplete data.
    if (errorCount() != nError0) return fail();
    if (FourLink_CheckWishLowStiffness(m, Kind) < 0) return fail();

    double ref[3];
    SubframeAxle_MountCentre(m, ref);
    m->Subfrm.Bdy = sub;
    vec3::copy(m->Subfrm.Bdy.pos, ref);
    vec3::copy(m->Subfrm.Vhcl2Sub, ref);
    const tBdy barHalf = McPherson_HalfBar(bar);
    for (int s = 0; s < 2; s++) {
        vec3::copy(P[s].Wheel, m->Side[s].Wheel.pos);
        placeSide(m, s, P[s], barHalf, ref);
    }
    FourLinkExtend_SetPointers(m);
    char why[256];
    if (FourLinkExtend_CheckModel(m, why, sizeof why) < 0) {
        LogErrF(EC_Init, "%s model: %s", Kind, why);
        return fail();
    }

    const auto startSolve = [m] {
        return SubframeAxle_StartSolve<tStart>(m, Kind, FLX_qSubfrm_r);
    };
    if (FourLink_StartAndMaps<tKind>(m, cfg, P, cb, startSolve) < 0) return fail();
    return m;
}

int KnC_Register_FourLinkExtend(void)
{
    return MBSFrame_Register<tRec, FourLinkExtend_New, FourLinkExtend_Calc, FourLinkExtend_Delete,
                             FourLinkExtend_CreateAnimMsg>(Kind);
}
