// Kinematics kind "DoubleWishboneExtend" (class 54): both corners of a steered double-wishbone
// axle, their lower wishbones, the stabilizer and the steering box on an elastically mounted
// subframe, as one multibody system. New reads the bodies, hardpoints and 18 bushings, makes the
// design position the start equilibrium and builds the maps on the multibody frame; Calc
// allocates nothing.
#include "vehicle/susp/Susp_KnC_DoubleWishboneExtend.h"

#include "core/dict/DataDict.h"
#include "core/num/Vec3.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/generated/DoubleWishboneExtend_LEIF_MS_IF.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/SuspMBS_Utils.h"
#include "vehicle/susp/Susp_FrcEl.h"
#include "vehicle/susp/Susp_Internal.h"
#include "vehicle/susp/Susp_KnC.h"
#include "vehicle/susp/Susp_KnC_DoubleWishbone.h"
#include "vehicle/susp/Susp_KnC_MBSFrame.h"
#include "vehicle/susp/Susp_KnC_McPherson.h"
#include "vehicle/susp/Susp_KnC_SubframeAxle.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char *Kind = "DoubleWishboneExtend";
// Quantities carry the double-wishbone family's name.
constexpr const char *QuantKind = "DoubleWishbone";
constexpr int nBodyBush = DoubleWishbone_nBodyBush;
constexpr int nStart = 43; // unknowns of the start solution
// Sub-steps per millisecond when "OSRate" is not given: one, the light links being held by the
// bushing Jacobian of the implicit step.
constexpr int OSRateDefault = 1;
using tRec = tSuspDWExt;

struct tKind
    : tDoubleWishboneTraits<tKind, tSuspDWExt, Susp_DoubleWishboneExtend_LEIF_MS_Kin_Calc,
                            Susp_DoubleWishboneExtend_LEIF_MS_Dyn_Calc,
                            Susp_DoubleWishboneExtend_LEIF_MS_Jacobi_Calc,
                            DoubleWishboneExtend_AccelFinite, Susp_DoubleWishboneExtend_Energy> {
    static constexpr int nQ = DoubleWishboneExtend_nQ;
    static constexpr const char *Name = "DoubleWishboneExtend"; // of the compliance maps' message
    static constexpr const char *StatName = "DoubleWishboneExtend";
    // Both rods hang on one rack: the left record carries its travel.
    static void Rack(tRec *m, const tSuspKnC_IF *L)
    {
        m->StrRack.t_y = L->qSteer;
        m->StrRack.v_y = L->qpSteer;
        m->StrRack.a_y = L->qppSteer;
    }
    static void Bushes(tRec *m, double h);
    static void LogParams(const tRec *m);
    static void DeclQuants(tRec *m);
};

// The 18 bushings in the order of the sub-step and of Delete, the body that carries the axes
// first; the link's second end on the carrier or, with the switch at 0, the lower wishbone.
struct tBushRef {
    tBushing *b;
    const tMBSMarker *e1;
    const tMBSMarker *e2;
};
constexpr int nBush = 18;
void bushList(tRec *m, tBushRef out[nBush])
{
    tDWExtHalf &L = m->L, &R = m->R;
    int k = 0;
    for (tDWExtHalf *h : {&L, &R}) out[k++] = {&h->BushSubF, &h->SubF2Vhcl, &h->Vhcl2SubF};
    for (tDWExtHalf *h : {&L, &R}) out[k++] = {&h->BushSubR, &h->SubR2Vhcl, &h->Vhcl2SubR};
    for (tDWExtHalf *h : {&L, &R}) out[k++] = {&h->BushStrBox, &h->Sub2StrBox, &h->StrBox2Sub};
    for (tDWExtHalf *h : {&L, &R}) {
        out[k++] = {&h->BushWishLowF, &h->WishLow.WishLow2SubF, &h->Sub2WishF};
        out[k++] = {&h->BushWishLowR, &h->WishLow.WishLow2SubR, &h->Sub2WishR};
    }
    for (tDWExtHalf *h : {&L, &R}) {
        out[k++] = {&h->BushWishUppF, &h->WishUpp.Wishbn2VhclF, &h->Vhcl2WishUppF};
        out[k++] = {&h->BushWishUppR, &h->WishUpp.Wishbn2VhclR, &h->Vhcl2WishUppR};
    }
    for (tDWExtHalf *h : {&L, &R})
        out[k++] = {&h->BushStrRod, &h->StrRod.StrRod2StrRack, &h->StrRack2StrRod};
    for (tDWExtHalf *h : {&L, &R})
        out[k++] = {&h->BushStLink, &h->StbLink.StLink2Carrier,
                    m->StLinkBushFrcOnWC ? &h->WC.Carrier2StLink : &h->WishLow.WishLow2StLink};
}

void tKind::Bushes(tRec *m, double h)
{
    tBushRef bl[nBush];
    bushList(m, bl);
    for (const tBushRef &b : bl) Bushing_Calc(b.b, b.e1, b.e2, h);
}

void calcStep(tRec *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h, int last)
{
    DoubleWishbone_CalcStep<tKind>(m, L, R, h, last);
}

// ---- start solution ----

// The 41 bushing components of the unknowns 2 .. 42 (0 and 1 are the plungers' tz0): the two
// bushings of a wishbone share their x offset, the box bushings their y, the four mounts their
// x and y, the front and the rear pair their z; tie rods and links all three.
int startVarList(tRec *m, tSubframeStartVar out[SubframeAxle_MaxStartVars])
{
    tDWExtHalf &L = m->L, &R = m->R;
    int n = 0;
    auto put = [&](tBushing *b, int comp, int ix) { out[n++] = {b, comp, ix}; };
    tDWExtHalf *hs[2] = {&L, &R};
    for (int w = 0; w < 4; w++) {
        tDWExtHalf *h = hs[w % 2];
        n = SubframeAxle_WishboneVars(out, n, w < 2 ? &h->BushWishLowF : &h->BushWishUppF,
                                      w < 2 ? &h->BushWishLowR : &h->BushWishUppR, 2 + 5 * w);
    }
    tBushing *whole[4] = {&L.BushStrRod, &R.BushStrRod, &L.BushStLink, &R.BushStLink};
    for (int b = 0; b < 4; b++)
        for (int c = 0; c < 3; c++) put(whole[b], c, 22 + 3 * b + c);
    n = SubframeAxle_BoxAndMountVars(m, out, n, 34);
    return n;
}

// The residuals: the accelerations of all coordinates but the subframe's yaw (42) and roll
// (44), which the offsets cannot hold together with the rest.
constexpr int StartResidual[nStart] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                       11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                       22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32,
                                       33, 34, 35, 36, 37, 38, 39, 40, 41, 43};

// The start solution's unknowns, residuals and evaluation for the subframe frame.
struct tStart {
    using tRec = ::tRec;
    static constexpr int nStart = ::nStart;
    static constexpr const int *Residual = StartResidual;
    static constexpr bool LogIterations = false;
    static int Vars(tRec *m, tSubframeStartVar out[]) { return startVarList(m, out); }
    static void Extra(tRec *, const double *) {}
    static void Step(tRec *m, tSuspKnC_IF *L, tSuspKnC_IF *R) { calcStep(m, L, R, 0.0, 1); }
};

// ---- reading ----

// The whole axle's reading, body by body; -1 at the first failure (the getters name the key).
int readAxle(tInfo *inf, tRec *m, tDWSideRead sr[2], tSubframeSteerRead *sh)
{
    // A bushing that cannot be read ends the reading.
    const auto bush = [inf](const std::string &prefix, const char *name, tBushing *b) {
        return Bushing_New(inf, prefix.c_str(), name, b);
    };
    if (DoubleWishbone_ReadElementsAndCarriers(inf, &m->SpringFrcOnWC, &m->DamperFrcOnWC,
                                               {&m->L.WC, &m->R.WC}, sr) < 0)
        return -1;
    if (DoubleWishbone_ReadWishbones(inf, m, sr, "Sub", bush) < 0) return -1;
    double *const barJoint[2] = {sr[0].P.SB, sr[1].P.SB};
    if (SubframeAxle_ReadSteerBodies(inf, Kind, m, sh, barJoint) < 0) return -1;
    if (DoubleWishbone_ReadRodsToSprings(inf, m, sr, &sh->Bar, bush) < 0) return -1;
    for (int s = 0; s < 2; s++)
        if (DoubleWishbone_CheckLinks(inf, MBSFrame_Half(m, s), sr[s], s, "Sub") < 0) return -1;
    return 0;
}

void setMarker(tMBSMarker &mk, const double point[3], const double ref[3])
{
    vec3::sub(mk.rel, point, ref);
}

// One side's bodies at their centres of mass, joint vectors and markers (each the point minus
// the carrying body's centre; the vehicle's are the points themselves).
void placeSide(tRec *m, int s, tDWSideRead &sr, const tBdy &barHalf, const tSubframeSteerRefs &ref)
{
    tDWExtHalf &h = MBSFrame_Half(m, s);
    const tDWPts &p = sr.P;
    const double *LF = h.BushWishLowF.pos, *LR = h.BushWishLowR.pos;
    const double *UF = h.BushWishUppF.pos, *UR = h.BushWishUppR.pos;
    const double *BS = h.BushStrRod.pos;
    const double zero[3] = {0, 0, 0};

    DoubleWishbone_PlaceLinks(h, sr, h.WishLow.WishLow2SubF, h.WishLow.WishLow2SubR);

    h.StbBar.Bdy = barHalf;
    vec3::copy(h.StbBar.Bdy.pos, p.SB);
    vec3::sub(h.StbBar.Sub2StabiBar, p.SB, ref.Sub);
    vec3::sub(h.StbBar.StBar2StLink, p.SL, p.SB);
    h.StbBar.Lever = p.SB[0] - p.SL[0];

    setMarker(h.Vhcl2WishUppF, UF, zero);
    setMarker(h.Vhcl2WishUppR, UR, zero);
    setMarker(h.Vhcl2SubF, h.BushSubF.pos, zero);
    setMarker(h.Vhcl2SubR, h.BushSubR.pos, zero);
    setMarker(h.Vhcl2Spring, p.SpringUpp, zero);
    setMarker(h.Vhcl2Damper, p.DampUpp, zero);
    setMarker(h.Sub2WishF, LF, ref.Sub);
    setMarker(h.Sub2WishR, LR, ref.Sub);
    setMarker(h.SubF2Vhcl, h.BushSubF.pos, ref.Sub);
    setMarker(h.SubR2Vhcl, h.BushSubR.pos, ref.Sub);
    setMarker(h.Sub2StrBox, h.BushStrBox.pos, ref.Sub);
    setMarker(h.StrBox2Sub, h.BushStrBox.pos, ref.Box);
    setMarker(h.StrRack2StrRod, BS, ref.Rack);

    const double plung[3] = {0, 0, -m->Plung[s].RimRadius};
    setMarker(m->Side[s].Wheel2Plung, plung, zero);

    // the mass check's damper and spring bodies at the midpoints of their lines
    vec3::mid(sr.Damper.pos, p.DampUpp, p.DampLow);
    vec3::mid(sr.Spring.pos, p.SpringUpp, p.SpringLow);
}

// ---- parameter log ----

void logVec(const char *label, const double v[3])
{
    char l[64];
    snprintf(l, sizeof l, "%s:", label);
    Log("%-17s %12g %12g %12g m\n", l, v[0], v[1], v[2]);
}

// The model as New built it, asked for by the start option: bodies, the vectors from the
// centres of mass to the joints, the markers, the bushings and the tires' heights found by the
// start solution.
void tKind::LogParams(const tRec *m)
{
    const tDWExtHalf &L = m->L, &R = m->R;
    const tMBSLogBody bodies[] = {
        {&m->Subfrm.Bdy, "Subframe"},     {&L.WC.Bdy, "Carrier L"},         {&R.WC.Bdy, "Carrier R"},
        {&L.WishLow.Bdy, "WishLow L"},    {&R.WishLow.Bdy, "WishLow R"},    {&L.WishUpp.Bdy, "WishUpp L"},
        {&R.WishUpp.Bdy, "WishUpp R"},    {&m->StrBox.Bdy, "SteerBox"},     {&m->StrRack.Bdy, "SteerRack"},
        {&L.StrRod.Bdy, "SteerRod L"},    {&R.StrRod.Bdy, "SteerRod R"},    {&L.StbBar.Bdy, "StabiBar L"},
        {&R.StbBar.Bdy, "StabiBar R"},    {&L.StbLink.Bdy, "StabiLink L"},  {&R.StbLink.Bdy, "StabiLink R"},
        {&m->Side[0].Wheel, "Wheel L"},   {&m->Side[1].Wheel, "Wheel R"},
    };
    MBSLog_Bodies("DoubleWishboneExtend", bodies, MBSLog_N(bodies));
    Log("\n---- CoG to Joints: -------------------------------\n");
    logVec("Vhcl2Sub", m->Subfrm.Vhcl2Sub);
    logVec("Vhcl2StrBox", m->StrBox.Vhcl2StrBox);
    logVec("StrBox2StrRack", m->StrBox.StrBox2StrRack);
    const char *LR[2] = {"L", "R"};
    char n[48];
    for (int s = 0; s < 2; s++) {
        const tDWExtHalf &h = MBSFrame_Half(m, s);
        const struct {
            const char *name;
            const double *v;
        } joints[] = {
            {"Vhcl2Carrier", h.WC.Vhcl2Carrier},         {"Carrier2Wheel", h.WC.Carrier2Wheel},
            {"Carrier2WishLow", h.WC.Carrier2WishLow},   {"Carrier2WishUpp", h.WC.Carrier2WishUpp},
            {"Carrier2StrRod", h.WC.Carrier2StrRod},     {"WishLow2Carrier", h.WishLow.WishLow2Carrier},
            {"WishUpp2Carrier", h.WishUpp.Wishbn2Carrier}, {"StrRod2Carrier", h.StrRod.StrRod2Carrier},
            {"Sub2StabiBar", h.StbBar.Sub2StabiBar},     {"StBar2StLink", h.StbBar.StBar2StLink},
            {"StLink2StBar", h.StbLink.StLink2StBar},
        };
        for (const auto &j : joints) {
            snprintf(n, sizeof n, "%s%s", j.name, LR[s]);
            logVec(n, j.v);
        }
    }
    Log("\n---- CoG to Forces (xtof): ------------------------\n");
    for (int s = 0; s < 2; s++) {
        const tDWExtHalf &h = MBSFrame_Half(m, s);
        const struct {
            const char *name;
            const tMBSMarker *mk;
        } marks[] = {
            {"Carrier2StLink", &h.WC.Carrier2StLink},      {"Carrier2Spring", &h.WC.Carrier2Spring},
            {"Carrier2Damper", &h.WC.Carrier2Damper},      {"Wheel2Plung", &m->Side[s].Wheel2Plung},
            {"WishLow2SubF", &h.WishLow.WishLow2SubF},     {"WishLow2SubR", &h.WishLow.WishLow2SubR},
            {"WishLow2StLink", &h.WishLow.WishLow2StLink}, {"WishLow2Spring", &h.WishLow.WishLow2Spring},
            {"WishLow2Damper", &h.WishLow.WishLow2Damper}, {"WishUpp2VhclF", &h.WishUpp.Wishbn2VhclF},
            {"WishUpp2VhclR", &h.WishUpp.Wishbn2VhclR},    {"StrRod2StrRack", &h.StrRod.StrRod2StrRack},
            {"StLink2Carrier", &h.StbLink.StLink2Carrier}, {"StrRack2StrRod", &h.StrRack2StrRod},
            {"StrBox2Sub", &h.StrBox2Sub},                 {"Sub2WishF", &h.Sub2WishF},
            {"Sub2WishR", &h.Sub2WishR},                   {"SubF2Vhcl", &h.SubF2Vhcl},
            {"SubR2Vhcl", &h.SubR2Vhcl},                   {"Sub2StrBox", &h.Sub2StrBox},
            {"Vhcl2WishUppF", &h.Vhcl2WishUppF},           {"Vhcl2WishUppR", &h.Vhcl2WishUppR},
            {"Vhcl2SubF", &h.Vhcl2SubF},                   {"Vhcl2SubR", &h.Vhcl2SubR},
            {"Vhcl2Spring", &h.Vhcl2Spring},               {"Vhcl2Damper", &h.Vhcl2Damper},
        };
        for (const auto &k : marks) {
            snprintf(n, sizeof n, "%s%s", k.name, LR[s]);
            logVec(n, k.mk->rel);
        }
    }
    const tMBSLogBush bush[] = {
        {"SubFL2Vhcl", &L.BushSubF},       {"SubFR2Vhcl", &R.BushSubF},       {"SubRL2Vhcl", &L.BushSubR},
        {"SubRR2Vhcl", &R.BushSubR},       {"SubL2StrBox", &L.BushStrBox},    {"SubR2StrBox", &R.BushStrBox},
        {"WishLow2SubFL", &L.BushWishLowF}, {"WishLow2SubRL", &L.BushWishLowR}, {"WishLow2SubFR", &R.BushWishLowF},
        {"WishLow2SubRR", &R.BushWishLowR}, {"WishUpp2VhclFL", &L.BushWishUppF}, {"WishUpp2VhclRL", &L.BushWishUppR},
        {"WishUpp2VhclFR", &R.BushWishUppF}, {"WishUpp2VhclRR", &R.BushWishUppR}, {"StrRodL2Rack", &L.BushStrRod},
        {"StrRodR2Rack", &R.BushStrRod},   {"StLinkL", &L.BushStLink},        {"StLinkR", &R.BushStLink},
    };
    MBSLog_Bushes(bush, MBSLog_N(bush));
    MBSFrame_LogTires(m);
}

// ---- quantities ----

void tKind::DeclQuants(tRec *m)
{
    const auto wishbones = [m](const tMcPhersonQuants &q) {
        // The lower ones read under "F2Sub" and "R2Sub", named as on the axle without a
        // subframe; after them the subframe.
        for (int s = 0; s < 2; s++)
            for (int up = 0; up < 2; up++) DoubleWishbone_DeclWish(q, MBSFrame_Half(m, s), s, up);
        McPherson_DeclSubframe(q, m);
    };
    const auto steerBox = [m](const tMcPhersonQuants &q) { McPherson_DeclSteerBox(q, m); };
    DoubleWishbone_DeclQuants(m, QuantKind, Kind, wishbones, steerBox);
}

// One side's 63 message values: sixteen design points relative to the wheel's, then the frame
// angles of the four wishbone bushings and the tie-rod bushing.
void animSide(const tRec *m, int side, double out[DoubleWishbone_AnimSideN])
{
    const tDWExtHalf &h = MBSFrame_Half(m, side);
    const double *W = m->Side[side].Wheel.pos;
    const double *cr = h.WC.Vhcl2Carrier, *wl = h.WishLow.Bdy.pos;
    // A lower point on the carrier or the lower wishbone by its switch.
    auto lower = [&](double p[3], int onWC, const tMBSMarker &c, const tMBSMarker &w) {
        for (int i = 0; i < 3; i++) p[i] = onWC ? cr[i] + c.rel[i] : wl[i] + w.rel[i];
    };
    double pts[16][3];
    vec3::copy(pts[0], h.BushWishLowF.pos);
    vec3::copy(pts[1], h.BushWishLowR.pos);
    vec3::copy(pts[2], h.BushWishUppF.pos);
    vec3::copy(pts[3], h.BushWishUppR.pos);
    vec3::copy(pts[4], h.Vhcl2Damper.rel);
    vec3::copy(pts[5], h.Vhcl2Spring.rel);
    vec3::copy(pts[6], m->StrRack.Bdy.pos);
    vec3::copy(pts[7], h.StbBar.Bdy.pos);
    vec3::copy(pts[8], h.BushStrRod.pos);
    for (int i = 0; i < 3; i++) {
        pts[9][i] = cr[i] + h.WC.Carrier2WishLow[i];
        pts[10][i] = cr[i] + h.WC.Carrier2WishUpp[i];
        pts[11][i] = cr[i] + h.WC.Carrier2StrRod[i];
        pts[15][i] = h.StbBar.Bdy.pos[i] + h.StbBar.StBar2StLink[i];
    }
    lower(pts[12], m->DamperFrcOnWC, h.WC.Carrier2Damper, h.WishLow.WishLow2Damper);
    lower(pts[13], m->SpringFrcOnWC, h.WC.Carrier2Spring, h.WishLow.WishLow2Spring);
    lower(pts[14], m->StLinkBushFrcOnWC, h.WC.Carrier2StLink, h.WishLow.WishLow2StLink);
    int k = 0;
    for (auto &p : pts)
        for (int i = 0; i < 3; i++) out[k++] = p[i] - W[i];
    const tBushing *b[nBodyBush];
    DoubleWishbone_BodyBushes(h, b);
    for (const tBushing *x : b) {
        MBSFrame_FrameAngles(x->TrFrBush2Bdy, out + k);
        k += 3;
    }
}

} // namespace

int (*DoubleWishboneExtend_AnimPublish)(int id, const void *data, int len) = nullptr;

void DoubleWishboneExtend_AnimMsgEncode(unsigned char *out, const tSuspDWExt *m, int wheelIndex)
{
    memset(out, 0, DoubleWishbone_AnimMsgSize);
    MBSFrame_PutBE16(out, DoubleWishbone_AnimMsgId);
    MBSFrame_PutBE16(out + 2, wheelIndex);
    const unsigned char flags[4] = {1, static_cast<unsigned char>(m->SpringFrcOnWC),
                                    static_cast<unsigned char>(m->DamperFrcOnWC),
                                    static_cast<unsigned char>(m->StLinkBushFrcOnWC)};
    for (int s = 0; s < 2; s++) {
        unsigned char *blk = out + 4 + 256 * s;
        memcpy(blk, flags, 4);
        double v[DoubleWishbone_AnimSideN];
        animSide(m, s, v);
        for (int i = 0; i < DoubleWishbone_AnimSideN; i++)
            MBSFrame_PutBEFloat(blk + 4 + 4 * i, v[i]);
    }
}

int DoubleWishboneExtend_CreateAnimMsg(tSuspDWExt *m)
{
    int idx = Susp_No2WheelPos(m->SuspNo);
    if (Susp_No2Class(m->SuspNo) == 4) idx += 1000 * (Susp_No2VhclNo(m->SuspNo) + 1);
    unsigned char msg[DoubleWishbone_AnimMsgSize];
    DoubleWishboneExtend_AnimMsgEncode(msg, m, idx);
    return DoubleWishboneExtend_AnimPublish != nullptr
               ? DoubleWishboneExtend_AnimPublish(DoubleWishbone_AnimMsgId, msg,
                                                  DoubleWishbone_AnimMsgSize)
               : -1;
}

void DoubleWishboneExtend_Calc_Step(tSuspDWExt *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double h,
                                    int last)
{
    calcStep(m, L, R, h, last);
}

int DoubleWishboneExtend_Calc(tSuspDWExt *m, tSuspKnC_IF *L, tSuspKnC_IF *R, double dt)
{
    return MBSFrame_Calc<tKind>(m, L, R, dt, 0);
}

void DoubleWishboneExtend_Delete(tSuspDWExt *m)
{
    if (m == nullptr) return;
    MBSFrame_DeleteMaps(m);
    tBushRef bl[nBush];
    bushList(m, bl);
    for (const tBushRef &b : bl) Bushing_Delete(b.b);
    free(m);
}

tSuspDWExt *DoubleWishboneExtend_New(tInfo *inf, tSuspKnC_CfgIF *cfg)
{
    if (inf == nullptr || cfg == nullptr) return nullptr;
    // The axle has no form with the rack held: refused for either wheel's suspension.
    if (iGetLongOpt(inf, "WithSteering", 1) == 0) {
        cfg->DoubleSided = 1;
        cfg->FrcFrame = SuspFrcFrame_Fr1;
        LogErrF(EC_Init, "Double Wishbone Extended without Steering System not possible!");
        return nullptr;
    }
    if (SubframeAxle_Configure(cfg, Kind, 1) < 0) return nullptr;
    auto *m = MBSFrame_NewRecord<tRec>(Kind);
    if (m == nullptr) return nullptr;
    auto fail = [m]() -> tRec * {
        DoubleWishboneExtend_Delete(m);
        return nullptr;
    };
    m->SuspNo = cfg->SuspNo;
    m->VhclNo = -1;
    double refPt[3];
    if (MBSFrame_ReadModesAndGrid(inf, Kind, m, OSRateDefault, 0.6, refPt) < 0) return fail();
    const tMBSAxleRead axle(inf, cfg, refPt);

    if (MBSFrame_TakeTires(cfg, Kind, m) < 0) return fail();
    if (MBSFrame_TakeWheels(cfg, Kind, m, refPt, false) < 0) return fail();

    tDWSideRead sr[2]{};
    tSubframeSteerRead sh{};
    if (readAxle(inf, m, sr, &sh) < 0) return fail();
    for (int s = 0; s < 2; s++) vec3::copy(sr[s].P.W, m->Side[s].Wheel.pos);

    tSubframeSteerRefs ref{};
    SubframeAxle_MountCentre(m, ref.Sub);
    vec3::mid(ref.Box, m->L.BushStrBox.pos, m->R.BushStrBox.pos);
    vec3::mid(ref.Rack, m->L.BushStrRod.pos, m->R.BushStrRod.pos);
    SubframeAxle_PlaceSteerBodies(m, sh, ref);
    const tBdy barHalf = McPherson_HalfBar(sh.Bar);
    for (int s = 0; s < 2; s++) placeSide(m, s, sr[s], barHalf, ref);
    DoubleWishboneExtend_SetPointers(m);
    char why[256];
    if (DoubleWishboneExtend_CheckModel(m, why, sizeof why) < 0) {
        LogErrF(EC_Init, "%s model: %s", Kind, why);
        return fail();
    }

    // Start solution: plunger heights and relaxed bushing offsets that hold q = 0; the
    // subframe's yaw and roll are left to the mounts and checked after it.
    const auto startSolve = [m] {
        return SubframeAxle_StartSolve<tStart>(m, Kind, DWX_qSubfrm_r);
    };
    const auto lumped = [&](int s) {
        const tDWPts &p = sr[s].P;
        return DoubleWishbone_LumpedCarrier(MBSFrame_Half(m, s), p.JL, p.JU, p.JS, p.DampLow,
                                            p.SpringLow, sr[s].Damper, sr[s].Spring);
    };
    const auto kinMaps = [m] { return MBSFrame_KinMapsSteer<tKind>(m); };
    if (DoubleWishbone_StartAndMaps<tKind>(m, cfg, startSolve, lumped, kinMaps) < 0)
        return fail();
    return m;
}

int KnC_Register_DoubleWishboneExtend(void)
{
    return MBSFrame_Register<tRec, DoubleWishboneExtend_New, DoubleWishboneExtend_Calc,
                             DoubleWishboneExtend_Delete, DoubleWishboneExtend_CreateAnimMsg>(Kind);
}
