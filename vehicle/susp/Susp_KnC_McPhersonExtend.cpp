// Kinematics kind "McPhersonExtend" (class 54): both struts of a steered axle, their wishbones,
// the stabilizer and the steering box on an elastically mounted subframe, as one multibody
// system. New reads the bodies, hardpoints and 16 bushings, makes the design position the start
// equilibrium and builds the maps on the multibody frame; Calc allocates nothing.
#include "vehicle/susp/Susp_KnC_McPhersonExtend.h"

#include "core/dict/DataDict.h"
#include "core/num/Vec3.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/generated/McPhersonExtend_LEIF_MS_IF.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/SuspMBS_Utils.h"
#include "vehicle/susp/Susp_FrcEl.h"
#include "vehicle/susp/Susp_Internal.h"
#include "vehicle/susp/Susp_KnC.h"
#include "vehicle/susp/Susp_KnC_MBSFrame.h"
#include "vehicle/susp/Susp_KnC_McPherson.h"
#include "vehicle/susp/Susp_KnC_SubframeAxle.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char *Kind = "McPhersonExtend";
// Quantities and the messages of the maps and the solves carry the McPherson family's name.
constexpr const char *QuantKind = "McPherson";
constexpr int nStart = 39; // unknowns of the start solution
using tRec = tSuspMcPhExt;

struct tKind : tMcPhersonTraits<tKind, tSuspMcPhExt, Susp_McPhersonExtend_LEIF_MS_Kin_Calc,
                               Susp_McPhersonExtend_LEIF_MS_Dyn_Calc,
                               Susp_McPhersonExtend_LEIF_MS_Jacobi_Calc,
                               McPhersonExtend_AccelFinite, Susp_McPhersonExtend_Energy> {
    static constexpr int nQ = McPhersonExtend_nQ;
    static constexpr const char *Name = "McPhersonExtend"; // of the compliance maps' message
    static constexpr int nBush = 16;
    static void Bushes(tRec *m, tMcPhersonBushRef out[nBush]);
    static void LogParams(const tRec *m);
    static void DeclQuants(tRec *m);
};

// The 16 bushings in the order of the sub-step: the body that carries the axes first.
void tKind::Bushes(tRec *m, tMcPhersonBushRef out[tKind::nBush])
{
    tMcPhExtHalf &L = m->L, &R = m->R;
    int k = 0;
    for (tMcPhExtHalf *h : {&L, &R}) out[k++] = {&h->BushTop, &h->Vhcl2Damp, &h->Damp.Damp2Vhcl};
    for (tMcPhExtHalf *h : {&L, &R}) {
        out[k++] = {&h->BushWishF, &h->Wshb.WishLow2SubF, &h->Sub2WishF};
        out[k++] = {&h->BushWishR, &h->Wshb.WishLow2SubR, &h->Sub2WishR};
    }
    for (tMcPhExtHalf *h : {&L, &R}) out[k++] = {&h->BushSubF, &h->SubF2Vhcl, &h->Vhcl2SubF};
    for (tMcPhExtHalf *h : {&L, &R}) out[k++] = {&h->BushSubR, &h->SubR2Vhcl, &h->Vhcl2SubR};
    for (tMcPhExtHalf *h : {&L, &R}) out[k++] = {&h->BushStrBox, &h->Sub2StrBox, &h->StrBox2Sub};
    for (tMcPhExtHalf *h : {&L, &R})
        out[k++] = {&h->BushStrRod, &h->StrRod.StrRod2StrRack, &h->StrRack2StrRod};
    for (tMcPhExtHalf *h : {&L, &R})
        out[k++] = {&h->BushStLink, &h->StbLink.StLink2Carrier, &h->WC.Carrier2StLink};
}

void calcStep(tRec *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h, int last)
{
    McPherson_CalcStep<tKind>(m, L, R, h, last);
}

// ---- start solution ----

// The 37 bushing components of the unknowns 2 .. 38 (0 and 1 are the plungers' tz0): the two
// bushings of a wishbone share their x offset, the box bushings their y, the four mounts their
// x and y, the front and the rear pair their z.
int startVarList(tRec *m, tSubframeStartVar out[SubframeAxle_MaxStartVars])
{
    tMcPhExtHalf &L = m->L, &R = m->R;
    int n = 0;
    auto put = [&](tBushing *b, int comp, int ix) { out[n++] = {b, comp, ix}; };
    const int wishBase[2] = {2, 7};
    tMcPhExtHalf *hs[2] = {&L, &R};
    for (int s = 0; s < 2; s++)
        n = SubframeAxle_WishboneVars(out, n, &hs[s]->BushWishF, &hs[s]->BushWishR, wishBase[s]);
    struct tFull {
        tBushing *b;
        int ix;
    } full[] = {{&L.BushTop, 12},    {&R.BushTop, 15},    {&L.BushStrRod, 18},
                {&R.BushStrRod, 21}, {&L.BushStLink, 24}, {&R.BushStLink, 27}};
    for (const tFull &f : full)
        for (int c = 0; c < 3; c++) put(f.b, c, f.ix + c);
    n = SubframeAxle_BoxAndMountVars(m, out, n, 30);
    return n;
}

// The residuals: the accelerations of all coordinates but the subframe's yaw (38) and roll
// (40), which the offsets cannot hold together with the rest.
constexpr int StartResidual[nStart] = {0,  4,  1,  2,  3,  23, 24, 22, 5,  6,  7,  34, 35,
                                       33, 16, 15, 14, 27, 26, 25, 18, 17, 29, 28, 21, 20,
                                       19, 32, 31, 30, 8,  9,  10, 37, 36, 11, 12, 13, 39};

// The start solution's unknowns, residuals and evaluation for the subframe frame.
struct tStart {
    using tRec = ::tRec;
    static constexpr int nStart = ::nStart;
    static constexpr const int *Residual = StartResidual;
    static constexpr bool LogIterations = true;
    static int Vars(tRec *m, tSubframeStartVar out[]) { return startVarList(m, out); }
    static void Extra(tRec *, const double *) {}
    static void Step(tRec *m, tSuspKnC_IF *L, tSuspKnC_IF *R) { calcStep(m, L, R, 0.0, 1); }
};

// ---- reading ----

using tSideRead = tMcPhersonSideRead;

// The whole axle's reading, body by body as the file lists them; -1 at the first failure.
int readAxle(tInfo *inf, tRec *m, tSideRead sr[2], tSubframeSteerRead *sh)
{
    tMcPhersonBushes bu[2];
    for (int s = 0; s < 2; s++) {
        tMcPhExtHalf &h = MBSFrame_Half(m, s);
        bu[s] = {&h.BushTop, &h.BushWishF, &h.BushWishR, &h.BushStrRod, &h.BushStLink};
    }
    if (Bushing_New(inf, "Vehicle", "2DampL", &m->L.BushTop) < 0) return -1;
    if (Bushing_New(inf, "Vehicle", "2DampR", &m->R.BushTop) < 0) return -1;
    const int rc = McPherson_ReadStruts(inf, bu, sr);
    for (int s = 0; s < 2; s++) {
        MBSFrame_Half(m, s).WC.StaticCamber = sr[s].StaticCamber;
        MBSFrame_Half(m, s).WC.StaticToe = sr[s].StaticToe;
    }
    if (rc < 0) return -1;
    double *const barJoint[2] = {sr[0].P.BarJoint, sr[1].P.BarJoint};
    if (SubframeAxle_ReadSteerBodies(inf, Kind, m, sh, barJoint) < 0) return -1;
    return McPherson_ReadRodsAndBar(inf, bu, sr, &sh->Bar, "Subframe");
}

void setMarker(tMBSMarker &mk, const double rel[3])
{
    vec3::copy(mk.rel, rel);
}
void setMarkerFrom(tMBSMarker &mk, const double pt[3], const double ref[3])
{
    vec3::sub(mk.rel, pt, ref);
}

// One side's bodies, joint vectors and markers into the record.
void placeSide(tRec *m, int s, const tSideRead &sr, const tMcPhersonSideGeo &g,
               const tBdy &barHalf, const tSubframeSteerRefs &ref)
{
    tMcPhExtHalf &h = MBSFrame_Half(m, s);
    McPherson_PlaceBodies(h, sr, g, barHalf);
    setMarker(h.Wshb.WishLow2SubF, g.Wishbn2VhclF);
    setMarker(h.Wshb.WishLow2SubR, g.Wishbn2VhclR);
    vec3::sub(h.StbBar.Sub2StabiBar, sr.P.BarJoint, ref.Sub);

    // Vehicle-fixed points are their own positions; the shared bodies' ends from their
    // reference points.
    setMarker(h.Vhcl2Damp, sr.P.TopMount);
    setMarker(h.Vhcl2SubF, h.BushSubF.pos);
    setMarker(h.Vhcl2SubR, h.BushSubR.pos);
    setMarkerFrom(h.SubF2Vhcl, h.BushSubF.pos, ref.Sub);
    setMarkerFrom(h.SubR2Vhcl, h.BushSubR.pos, ref.Sub);
    setMarkerFrom(h.Sub2WishF, h.BushWishF.pos, ref.Sub);
    setMarkerFrom(h.Sub2WishR, h.BushWishR.pos, ref.Sub);
    setMarkerFrom(h.Sub2StrBox, h.BushStrBox.pos, ref.Sub);
    setMarkerFrom(h.StrBox2Sub, h.BushStrBox.pos, ref.Box);
    setMarkerFrom(h.StrRack2StrRod, sr.P.RodRack, ref.Rack);

    const double plung[3] = {0, 0, -m->Plung[s].RimRadius};
    setMarker(m->Side[s].Wheel2Plung, plung);
}

// ---- parameter log ----

// The model as New built it, asked for by the start option: bodies, the vectors from the
// centres of mass to the joints, the markers, the bushings and the tires' heights found by the
// start solution.
void tKind::LogParams(const tRec *m)
{
    const tMcPhExtHalf &L = m->L, &R = m->R;
    const tMBSLogBody bodies[] = {
        {&m->Subfrm.Bdy, "Subframe"},   {&L.WC.Bdy, "Carrier L"},       {&R.WC.Bdy, "Carrier R"},
        {&L.Damp.Bdy, "Damper L"},      {&R.Damp.Bdy, "Damper R"},      {&L.Wshb.Bdy, "Wishbone L"},
        {&R.Wshb.Bdy, "Wishbone R"},    {&m->StrBox.Bdy, "SteerBox"},   {&m->StrRack.Bdy, "SteerRack"},
        {&L.StrRod.Bdy, "SteerRod L"},  {&R.StrRod.Bdy, "SteerRod R"},  {&L.StbBar.Bdy, "StabiBar L"},
        {&R.StbBar.Bdy, "StabiBar R"},  {&L.StbLink.Bdy, "StabiLink L"}, {&R.StbLink.Bdy, "StabiLink R"},
        {&m->Side[0].Wheel, "Wheel L"}, {&m->Side[1].Wheel, "Wheel R"},
    };
    MBSLog_Bodies("McPhersonExtend", bodies, MBSLog_N(bodies));
    // The base kind's tables with the subframe's, the box's and their mounts' rows.
    const tMBSLogVec sub[] = {{"Vhcl2Sub:        ", m->Subfrm.Vhcl2Sub}};
    const tMBSLogVec mounts[] = {
        {"Vhcl2StrBox:     ", m->StrBox.Vhcl2StrBox},   {"Sub2StabiBarL:   ", L.StbBar.Sub2StabiBar},
        {"Sub2StabiBarR:   ", R.StbBar.Sub2StabiBar},   {"StrBox2StrRack:  ", m->StrBox.StrBox2StrRack},
    };
    const tMBSLogMarker subPts[] = {
        {"SubFL2Vhcl:      ", &L.SubF2Vhcl},  {"SubRL2Vhcl:      ", &L.SubR2Vhcl},
        {"SubFR2Vhcl:      ", &R.SubF2Vhcl},  {"SubRR2Vhcl:      ", &R.SubR2Vhcl},
        {"Sub2WishFL:      ", &L.Sub2WishF},  {"Sub2WishFR:      ", &R.Sub2WishF},
        {"Sub2WishRL:      ", &L.Sub2WishR},  {"Sub2WishRR:      ", &R.Sub2WishR},
        {"Sub2StrBoxL:     ", &L.Sub2StrBox}, {"Sub2StrBoxR:     ", &R.Sub2StrBox},
    };
    const tMBSLogMarker subMounts[] = {
        {"Vhcl2SubFL:      ", &L.Vhcl2SubF}, {"Vhcl2SubRL:      ", &L.Vhcl2SubR},
        {"Vhcl2SubFR:      ", &R.Vhcl2SubF}, {"Vhcl2SubRR:      ", &R.Vhcl2SubR},
    };
    const tMBSLogMarker wishEnds[] = {
        {"WishLow2SubFL:   ", &L.Wshb.WishLow2SubF}, {"WishLow2SubRL:   ", &L.Wshb.WishLow2SubR},
        {"WishLow2SubFR:   ", &R.Wshb.WishLow2SubF}, {"WishLow2SubRR:   ", &R.Wshb.WishLow2SubR},
        {"StrBox2SubL:     ", &L.StrBox2Sub},        {"StrBox2SubR:     ", &R.StrBox2Sub},
    };
    McPherson_LogTables(m, L, R, {sub, mounts, subPts, subMounts, wishEnds});
    const tMBSLogBush bush[] = {
        {"SubFL2Vhcl", &L.BushSubF},    {"SubFR2Vhcl", &R.BushSubF},    {"SubRL2Vhcl", &L.BushSubR},
        {"SubRR2Vhcl", &R.BushSubR},    {"SubL2StrBox", &L.BushStrBox}, {"SubR2StrBox", &R.BushStrBox},
        {"Vhcl2DampL", &L.BushTop},     {"Vhcl2DampR", &R.BushTop},     {"WishLF2Sub", &L.BushWishF},
        {"WishRF2Sub", &R.BushWishF},   {"WishLR2Sub", &L.BushWishR},   {"WishRR2Sub", &R.BushWishR},
        {"StrRodL2Rack", &L.BushStrRod}, {"StrRodR2Rack", &R.BushStrRod}, {"StLinkL2WC", &L.BushStLink},
        {"StLinkR2WC", &R.BushStLink},
    };
    MBSLog_Bushes(bush, MBSLog_N(bush));
    MBSFrame_LogTires(m);
}

// ---- quantities ----

void tKind::DeclQuants(tRec *m)
{
    const auto subframe = [m](const tMcPhersonQuants &q) { McPherson_DeclSubframe(q, m); };
    const auto steerBox = [m](const tMcPhersonQuants &q) { McPherson_DeclSteerBox(q, m); };
    McPherson_DeclQuants(m, QuantKind, Kind, "F2Sub", "R2Sub", subframe, steerBox);
}

} // namespace

int (*McPhersonExtend_AnimPublish)(int id, const void *data, int len) = nullptr;

void McPhersonExtend_Calc_Step(tSuspMcPhExt *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h,
                               int last)
{
    calcStep(m, L, R, h, last);
}

int McPhersonExtend_Calc(tSuspMcPhExt *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double dt)
{
    return MBSFrame_Calc<tKind>(m, L, R, dt, 0);
}

void McPhersonExtend_Delete(tSuspMcPhExt *m)
{
    if (m == nullptr) return;
    MBSFrame_DeleteMaps(m);
    tMcPhersonBushRef bl[tKind::nBush];
    tKind::Bushes(m, bl);
    for (const tMcPhersonBushRef &b : bl) Bushing_Delete(b.b);
    free(m);
}

int McPhersonExtend_CreateAnimMsg(tSuspMcPhExt *m)
{
    // The rack and the bar halves are bodies of their own here: their design positions.
    tMcPhersonAnimSide sd[2];
    for (int s = 0; s < 2; s++) {
        const tMcPhExtHalf &h = MBSFrame_Half(m, s);
        McPherson_AnimSideOf(h, m->Side[s].Wheel.pos, m->StrRack.Bdy.pos, h.StbBar.Bdy.pos,
                             &sd[s]);
    }
    return McPherson_PublishAnim(m->SuspNo, &sd[0], &sd[1], McPhersonExtend_AnimPublish);
}

tSuspMcPhExt *McPhersonExtend_New(tInfo *inf, tSuspKnC_CfgIF *cfg)
{
    if (inf == nullptr || cfg == nullptr) return nullptr;
    if (SubframeAxle_Configure(cfg, Kind, 1) < 0) return nullptr;
    auto *m = MBSFrame_NewRecord<tRec>(Kind);
    if (m == nullptr) return nullptr;
    auto fail = [m]() -> tRec * {
        McPhersonExtend_Delete(m);
        return nullptr;
    };
    m->SuspNo = cfg->SuspNo;
    m->VhclNo = -1;
    double refPt[3];
    if (MBSFrame_ReadModesAndGrid(inf, Kind, m, SubframeAxle_OSRateDefault, MBSFrame_DanoFixed,
                                  refPt) < 0)
        return fail();
    const tMBSAxleRead axle(inf, cfg, refPt);

    if (MBSFrame_TakeTires(cfg, Kind, m) < 0) return fail();

    tSideRead sr[2]{};
    tSubframeSteerRead sh{};
    if (readAxle(inf, m, sr, &sh) < 0) return fail();
    if (MBSFrame_TakeWheels(cfg, Kind, m, refPt, false) < 0) return fail();
    for (int s = 0; s < 2; s++) vec3::copy(sr[s].P.Wheel, m->Side[s].Wheel.pos);

    tMcPhersonSideGeo geo[2];
    if (McPherson_SidesGeo(inf, Kind, sr, geo) < 0) return fail();
    tSubframeSteerRefs ref{};
    SubframeAxle_MountCentre(m, ref.Sub);
    vec3::mid(ref.Box, m->L.BushStrBox.pos, m->R.BushStrBox.pos);
    vec3::mid(ref.Rack, sr[0].P.RodRack, sr[1].P.RodRack);
    SubframeAxle_PlaceSteerBodies(m, sh, ref);
    const tBdy barHalf = McPherson_HalfBar(sh.Bar);
    for (int s = 0; s < 2; s++) placeSide(m, s, sr[s], geo[s], barHalf, ref);
    McPhersonExtend_SetPointers(m);
    char why[256];
    if (McPhersonExtend_CheckModel(m, why, sizeof why) < 0) {
        LogErrF(EC_Init, "%s model: %s", Kind, why);
        return fail();
    }

    const auto startSolve = [m] {
        return SubframeAxle_StartSolve<tStart>(m, Kind, McPhExt_qSubfrm_r);
    };
    if (McPherson_StartAndMaps<tKind>(m, cfg, sr, geo, startSolve) < 0) return fail();
    return m;
}

int KnC_Register_McPhersonExtend(void)
{
    return MBSFrame_Register<tRec, McPhersonExtend_New, McPhersonExtend_Calc,
                             McPhersonExtend_Delete, McPhersonExtend_CreateAnimMsg>(Kind);
}
