// The McPherson axle's equations over its model record: the pointer tables in the coordinate
// order and the entry points of the linear-implicit Euler step. Sub-step thread; nothing here
// allocates.
#include "vehicle/generated/McPherson_LEIF_MS_IF.h"

#include <cstdio>

namespace {

// The coordinate members of one side, in the order of the side's indices.
void sidePointers(tSuspMBS *m, tMcPhHalf &h, int iDamp, int iWCt, int iWshb, int iRod,
                  int iLink, int iBar, int iWCr)
{
    auto set = [m](int i, double *q, double *qp, double *qpp) {
        m->qPtr[i] = q;
        m->qpPtr[i] = qp;
        m->qppPtr[i] = qpp;
    };
    set(iDamp, &h.Damp.t, &h.Damp.v, &h.Damp.a);
    for (int k = 0; k < 3; k++) set(iWCt + k, &h.WC.t[k], &h.WC.v[k], &h.WC.a[k]);
    // Angles in the order they are applied; the members hold them as x, y, z.
    static const int zyx[3] = {2, 1, 0}, zxy[3] = {2, 0, 1};
    for (int k = 0; k < 3; k++) {
        const int c = zyx[k];
        set(iWshb + k, &h.Wshb.r_zyx[c], &h.Wshb.rv_zyx[c], &h.Wshb.ra_zyx[c]);
    }
    set(iRod, &h.StrRod.r_zx[1], &h.StrRod.rv_zx[1], &h.StrRod.ra_zx[1]);
    set(iRod + 1, &h.StrRod.r_zx[0], &h.StrRod.rv_zx[0], &h.StrRod.ra_zx[0]);
    set(iLink, &h.StbLink.r_yx[1], &h.StbLink.rv_yx[1], &h.StbLink.ra_yx[1]);
    set(iLink + 1, &h.StbLink.r_yx[0], &h.StbLink.rv_yx[0], &h.StbLink.ra_yx[0]);
    set(iBar, &h.StbBar.r_y, &h.StbBar.rv_y, &h.StbBar.ra_y);
    for (int k = 0; k < 3; k++) {
        const int c = zxy[k];
        set(iWCr + k, &h.WC.r_zxy[c], &h.WC.rv_zxy[c], &h.WC.ra_zxy[c]);
    }
}

// Every marker of a side refers to the rotation of its body.
void sideMarkers(tSuspMBS *m, tMcPhHalf &h, tMBSSide &s)
{
    const double(*vhcl)[3] = m->VhclTr2Fr0;
    h.WC.Carrier2StLink.Tr2Fr0 = h.WC.Tr2Fr0;
    h.WC.SpringFrc2WC.Tr2Fr0 = h.WC.Tr2Fr0;
    h.WC.DampFrc2WC.Tr2Fr0 = h.WC.Tr2Fr0;
    h.Damp.Damp2Vhcl.Tr2Fr0 = h.Damp.Tr2Fr0;
    h.Damp.SpringFrc2Damp.Tr2Fr0 = h.Damp.Tr2Fr0;
    h.Damp.DampFrc2Damp.Tr2Fr0 = h.Damp.Tr2Fr0;
    h.Wshb.Wishbn2VhclF.Tr2Fr0 = h.Wshb.Tr2Fr0;
    h.Wshb.Wishbn2VhclR.Tr2Fr0 = h.Wshb.Tr2Fr0;
    h.StrRod.StrRod2StrRack.Tr2Fr0 = h.StrRod.Tr2Fr0;
    h.StbLink.StLink2Carrier.Tr2Fr0 = h.StbLink.Tr2Fr0;
    h.Vhcl2Damp.Tr2Fr0 = vhcl;
    h.Vhcl2WishF.Tr2Fr0 = vhcl;
    h.Vhcl2WishR.Tr2Fr0 = vhcl;
    h.StrRack2StrRod.Tr2Fr0 = m->StrRack.Tr2Fr0;
    s.Wheel2Plung.Tr2Fr0 = s.Tr2Fr0;
}

} // namespace

void McPherson_SetPointers(tSuspMBS *m)
{
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) m->VhclTr2Fr0[i][j] = i == j ? 1.0 : 0.0;
    sidePointers(m, m->L, McPh_qDampL, McPh_qWCL_t, McPh_qWshbL, McPh_qStrRodL, McPh_qStbLinkL,
                 McPh_qStbBarL, McPh_qWCL_r);
    sidePointers(m, m->R, McPh_qDampR, McPh_qWCR_t, McPh_qWshbR, McPh_qStrRodR, McPh_qStbLinkR,
                 McPh_qStbBarR, McPh_qWCR_r);
    sideMarkers(m, m->L, m->Side[0]);
    sideMarkers(m, m->R, m->Side[1]);
}

int McPherson_CheckModel(const tSuspMBS *, char *msg, int size)
{
    if (size > 0) msg[0] = '\0';
    return 0;
}

// The equations follow in the next change; until then these leave the record as it is.
void Susp_McPherson_LEIF_MS_Kin_Calc(tSuspMBS *) {}
void Susp_McPherson_LEIF_MS_Dyn_Calc(tSuspMBS *, double, double) {}
void Susp_McPherson_LEIF_MS_Jacobi_Calc(tSuspMBS *) {}
void McPherson_LogAnB(const tSuspMBS *, const char *) {}

void Susp_McPherson_MV_Kin_Calc(tSuspMBS *) {}
void Susp_McPherson_MV_Dyn_Calc(tSuspMBS *) {}
void Susp_McPherson_MV_Fr1_Tr2Fr0_Calc() {}
void Susp_McPherson_Log_AnB() {}
