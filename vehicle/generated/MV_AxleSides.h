// The pointer tables of the wheel sides that several axles' records share by their members: the
// McPherson side, the double-wishbone side and the four-link side (each alone, force-coupled and
// on a subframe): the coordinates of a side in the record's qPtr, qpPtr and
// qppPtr and the rotation every marker of the side's own bodies refers to. Called once in New.
#pragma once

#include "vehicle/generated/MV_Kernel.h"
#include "vehicle/records/SuspMBSRecords.h"

// The coordinate members of a double-wishbone side h, in the order of the side's indices: the
// carrier's translations, the lower and upper wishbones' angles, the tie rod's, the stabilizer
// link's, the stabilizer half's angle (a side whose half has none, as on a free bar, passes
// AX_None) and the carrier's angles.
template <class Rec, class Half>
void ax_DWSidePointers(Rec *m, Half &h, int iWCt, int iWL, int iWU, int iRod, int iLink, int iBar,
                       int iWCr)
{
    ax_SetCoords(m, iWCt, 3, h.WC.t, h.WC.v, h.WC.a);
    ax_SetAngles(m, iWL, "zyx", h.WishLow.r_zyx, h.WishLow.rv_zyx, h.WishLow.ra_zyx);
    ax_SetAngles(m, iWU, "zyx", h.WishUpp.r_zyx, h.WishUpp.rv_zyx, h.WishUpp.ra_zyx);
    ax_SetAngles(m, iRod, "zx", h.StrRod.r_zx, h.StrRod.rv_zx, h.StrRod.ra_zx);
    ax_SetAngles(m, iLink, "yx", h.StbLink.r_yx, h.StbLink.rv_yx, h.StbLink.ra_yx);
    if (iBar != AX_None) ax_SetCoord(m, iBar, &h.StbBar.r_y, &h.StbBar.rv_y, &h.StbBar.ra_y);
    ax_SetAngles(m, iWCr, "zxy", h.WC.r_zxy, h.WC.rv_zxy, h.WC.ra_zxy);
}

// The markers of a double-wishbone side's carrier, upper wishbone, tie rod and stabilizer link
// and the lower wishbone's points of the link, spring and damper refer to their bodies'
// rotations; the lower wishbone's mounts, the vehicle's and the shared bodies' points are the
// caller's.
template <class Half>
void ax_DWBodyMarkers(Half &h)
{
    for (tMBSMarker *mk : {&h.WC.Carrier2StLink, &h.WC.Carrier2Spring, &h.WC.Carrier2Damper})
        mk->Tr2Fr0 = h.WC.Tr2Fr0;
    for (tMBSMarker *mk :
         {&h.WishLow.WishLow2StLink, &h.WishLow.WishLow2Spring, &h.WishLow.WishLow2Damper})
        mk->Tr2Fr0 = h.WishLow.Tr2Fr0;
    h.WishUpp.Wishbn2VhclF.Tr2Fr0 = h.WishUpp.Tr2Fr0;
    h.WishUpp.Wishbn2VhclR.Tr2Fr0 = h.WishUpp.Tr2Fr0;
    h.StrRod.StrRod2StrRack.Tr2Fr0 = h.StrRod.Tr2Fr0;
    h.StbLink.StLink2Carrier.Tr2Fr0 = h.StbLink.Tr2Fr0;
}

// The coordinate members of a four-link side h from the carrier's translations at iT and the
// lower wishbone's angles at i0 on: the upper wishbone's, the trailing arm's angle, the toe
// link's and the stabilizer link's angles, the stabilizer half's angle (with bar: the half turns
// on the side, not on a free bar) and the carrier's angles.
template <class Rec, class Half>
void ax_FLSidePointers(Rec *m, Half &h, int iT, int i0, bool bar)
{
    ax_SetCoords(m, iT, 3, h.WC.t, h.WC.v, h.WC.a);
    ax_SetAngles(m, i0 + 0, "zxy", h.WishLow.r_zxy, h.WishLow.rv_zxy, h.WishLow.ra_zxy);
    ax_SetAngles(m, i0 + 3, "zxy", h.WishUpp.r_zxy, h.WishUpp.rv_zxy, h.WishUpp.ra_zxy);
    ax_SetCoord(m, i0 + 6, &h.TrlArm.r_z, &h.TrlArm.rv_z, &h.TrlArm.ra_z);
    ax_SetAngles(m, i0 + 7, "zxy", h.StrRod.r_zxy, h.StrRod.rv_zxy, h.StrRod.ra_zxy);
    ax_SetAngles(m, i0 + 10, "yx", h.StbLink.r_yx, h.StbLink.rv_yx, h.StbLink.ra_yx);
    int iWCr = i0 + 12;
    if (bar) ax_SetCoord(m, iWCr++, &h.StbBar.r_y, &h.StbBar.rv_y, &h.StbBar.ra_y);
    ax_SetAngles(m, iWCr, "zxy", h.WC.r_zxy, h.WC.rv_zxy, h.WC.ra_zxy);
}

// The markers of a four-link side's own bodies (carrier, wishbones, trailing arm, toe link,
// stabilizer link) refer to their rotations; the vehicle's and the shared bodies' points are
// the caller's.
template <class Half>
void ax_FLBodyMarkers(Half &h)
{
    for (tMBSMarker *mk : {&h.WC.Carrier2StLink, &h.WC.Carrier2Spring, &h.WC.Carrier2Damper})
        mk->Tr2Fr0 = h.WC.Tr2Fr0;
    for (tMBSMarker *mk : {&h.WishLow.WishLow2Vhcl, &h.WishLow.WishLow2StLink,
                           &h.WishLow.WishLow2Spring, &h.WishLow.WishLow2Damper})
        mk->Tr2Fr0 = h.WishLow.Tr2Fr0;
    h.WishUpp.Link2Vhcl.Tr2Fr0 = h.WishUpp.Tr2Fr0;
    h.TrlArm.TrlArm2Vhcl.Tr2Fr0 = h.TrlArm.Tr2Fr0;
    h.StrRod.Link2Vhcl.Tr2Fr0 = h.StrRod.Tr2Fr0;
    h.StbLink.StLink.Tr2Fr0 = h.StbLink.Tr2Fr0;
}

// The coordinate members of a McPherson side h, in the order of the side's indices: the strut's
// travel, the carrier's translations, the wishbone's, the tie rod's and the stabilizer link's
// angles and the carrier's angles.
template <class Rec, class Half>
void ax_McPhSidePointers(Rec *m, Half &h, int iDamp, int iWCt, int iWshb, int iRod, int iLink,
                         int iWCr)
{
    ax_SetCoord(m, iDamp, &h.Damp.t, &h.Damp.v, &h.Damp.a);
    ax_SetCoords(m, iWCt, 3, h.WC.t, h.WC.v, h.WC.a);
    ax_SetAngles(m, iWshb, "zyx", h.Wshb.r_zyx, h.Wshb.rv_zyx, h.Wshb.ra_zyx);
    ax_SetAngles(m, iRod, "zx", h.StrRod.r_zx, h.StrRod.rv_zx, h.StrRod.ra_zx);
    ax_SetAngles(m, iLink, "yx", h.StbLink.r_yx, h.StbLink.rv_yx, h.StbLink.ra_yx);
    ax_SetAngles(m, iWCr, "zxy", h.WC.r_zxy, h.WC.rv_zxy, h.WC.ra_zxy);
}

// The markers of a McPherson side's carrier, strut, tie rod and stabilizer link refer to their
// bodies' rotations; the wishbone's mounts, the vehicle's and the shared bodies' points are the
// caller's.
template <class Half>
void ax_McPhBodyMarkers(Half &h)
{
    h.WC.Carrier2StLink.Tr2Fr0 = h.WC.Tr2Fr0;
    h.WC.SpringFrc2WC.Tr2Fr0 = h.WC.Tr2Fr0;
    h.WC.DampFrc2WC.Tr2Fr0 = h.WC.Tr2Fr0;
    h.Damp.Damp2Vhcl.Tr2Fr0 = h.Damp.Tr2Fr0;
    h.Damp.SpringFrc2Damp.Tr2Fr0 = h.Damp.Tr2Fr0;
    h.Damp.DampFrc2Damp.Tr2Fr0 = h.Damp.Tr2Fr0;
    h.StrRod.StrRod2StrRack.Tr2Fr0 = h.StrRod.Tr2Fr0;
    h.StbLink.StLink2Carrier.Tr2Fr0 = h.StbLink.Tr2Fr0;
}
