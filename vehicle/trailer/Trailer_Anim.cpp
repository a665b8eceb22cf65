// Trailer animation messages: the geometry message (box, mass, couplings, wheel positions) and
// the wheel message (tire sizes and placement) built from a trailer's records, published on the
// core's animation channel with its suspension messages when the trailer is made. Test-run
// start thread; big-endian as the wire wants them.
#include "vehicle/trailer/Trailer_Anim.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/SimCore.h"
#include "core/store/DStore.h"
#include "infofile/Info.h"
#include "vehicle/Trailer.h"
#include "vehicle/Vehicle.h"
#include "vehicle/VhclUtils.h"
#include "vehicle/susp/Susp_KnC.h"
#include "vehicle/tire/Tire.h"
#include "vehicle/trailer/Trailer_Internal.h"
#include "zid/ZidWire.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Narrows each double to a four-byte float, packed without gaps, so p needs 4 * n writable bytes;
// nothing here checks that.
void putFloats(unsigned char *p, const double *v, int n)
{
    for (int i = 0; i < n; i++) zidPutFloat(p + 4 * i, v[i]);
}

bool isDrawbar(const tTrailerData *tr)
{
    return tr->ModelKind == TrailerMdl_Drawbar2Axle || tr->ModelKind == TrailerMdl_Drawbar3Axle;
}

// The channel's function pointer may be unset; then nothing is sent and -1 comes back.
// Trailer_CreateAnimMsg ignores the result, so a trailer is set up without the channel too.
int publish(int id, const void *data, int len)
{
    return Vehicle_Anim.SimCore_Anim_PublishMsg != nullptr
               ? Vehicle_Anim.SimCore_Anim_PublishMsg(id, data, len)
               : -1;
}

} // namespace

void Trailer_OuterBox(tInfo *inf, const tTrailerData *tr, double box[6])
{
    if (Vhcl_GetSixNumbers(inf, "Vehicle.OuterSkin", box)) return;
    const double L = tr->BasicDim_Length[0], W = tr->BasicDim_Length[1], H = tr->BasicDim_Length[2];
    const double zH = tr->Hitch.pos[2];
    // The body's position is taken as the middle of length and width: with x = 4 and L = 10 the
    // box runs from -1 to 9; with y = 0 and W = 2.5 from 1.25 on the left to -1.25 on the right.
    box[0] = tr->Bdy1.pos[0] - L / 2;
    box[1] = tr->Bdy1.pos[1] + W / 2;
    box[2] = zH;
    box[3] = box[0] + L;
    box[4] = box[1] - W;
    box[5] = H + zH;
}

int Trailer_BuildGeoMsg(unsigned char *buf, const tTrailerData *tr, const double box[6], int nTrailer)
{
    // Wheel slots and drawbar fields not written below go out as zeros, not as leftovers of the
    // caller's buffer.
    std::memset(buf, 0, TrailerAnim_GeoMsgLen);
    // The count bounds the loop below: the positions start at byte 76 with 12 bytes each and must
    // end before the drawbar block at 188.
    const int nWheel = std::clamp(tr->nWheel, 0, int(Trailer_nWheelMax));
    const bool drawbar = isDrawbar(tr);
    zidPut16(buf, (uint16_t)TrailerAnim_GeoMsgId);
    buf[2] = (unsigned char)nWheel;
    buf[4] = (unsigned char)tr->TrailerNo;
    putFloats(buf + 8, box, 6);
    putFloats(buf + 44, tr->ConBdy1.pos, 3);
    zidPutFloat(buf + 56, tr->ConBdy1.mass);
    zidPutFloat(buf + 60, tr->ConBdy1.I[1][1]);
    // A drawbar trailer sends its joint here and of its hitch only x, at byte 200; other kinds
    // send the hitch itself.
    putFloats(buf + 64, drawbar ? tr->Pvt.Joint.pos : tr->Hitch.pos, 3);
    for (int k = 0; k < nWheel; k++) putFloats(buf + 76 + 12 * k, tr->SuspMod[k].CoM_Design_1, 3);
    if (drawbar) {
        putFloats(buf + 188, tr->Drw.Joint.pos, 3);
        zidPutFloat(buf + 200, tr->Hitch.pos[0]);
    }
    static const double noRear[3] = {0, 0, -1.0};
    // The count is that of the run, not this trailer's place in it: with two trailers, both send
    // their Hitch2.
    putFloats(buf + 204, nTrailer > 1 ? tr->Hitch2.pos : noRear, 3);
    return TrailerAnim_GeoMsgLen;
}

int Trailer_BuildWheelMsg(unsigned char *buf, const tTrailerData *tr)
{
    std::memset(buf, 0, TrailerAnim_WheelMsgMax);
    const int nWheel = std::clamp(tr->nWheel, 0, int(Trailer_nWheelMax));
    zidPut16(buf, (uint16_t)TrailerAnim_WheelMsgId);
    buf[2] = (unsigned char)nWheel;
    // The trailer number sits in byte 3 here, but in byte 4 of the geometry message.
    buf[3] = (unsigned char)tr->TrailerNo;
    for (int k = 0; k < nWheel; k++) {
        unsigned char *e = buf + 8 + 32 * k;
        const tSuspMod &s = tr->SuspMod[k];
        const tTire *tire = tr->Tire[k];
        // Stays null without a tire or without its model; the fixed sizes below then stand in.
        const auto *h = tire != nullptr ? static_cast<const tTireHead *>(tire->Model) : nullptr;
        // Without tire data even wheel indices count as side 1, odd ones as -1.
        const int side = h != nullptr ? h->Side : k % 2 == 0 ? 1 : -1;
        const double d = s.WhlDesign_1[1] - s.CoM_Design_1[1];
        const double width = h != nullptr ? h->NomWidth : 0.09;
        e[0] = (unsigned char)k;
        e[1] = (unsigned char)(signed char)side;
        zidPutFloat(e + 4, h != nullptr ? h->NomRadius : 0.3);
        zidPutFloat(e + 8, h != nullptr ? h->RimRadius : 0.22);
        // Multiplying by the side makes mirrored wheels send equal values: d = 0.1 on side 1 and d
        // = -0.1 on side -1 both give 0.1.
        zidPutFloat(e + 12, side * d);
        zidPutFloat(e + 16, width);
        zidPutFloat(e + 20, -side * d);
        zidPutFloat(e + 24, trailer_HasTwinTires(tr, k) ? width : 0.0);
        zidPutFloat(e + 28, h != nullptr ? h->FLoadMax : 4000);
    }
    // Only the filled part is sent: four wheels give 136 bytes.
    return 8 + 32 * nWheel;
}

int Trailer_CreateAnimMsg(tInfo *inf, tTrailer *pub, tTrailerData *priv)
{
    // 1. The result file names the trailer's skin.
    if (SimCore.DStore != nullptr) {
        if (tInfo *ri = DStoreGetInfo(SimCore.DStore)) {
            char key[48];
            std::snprintf(key, sizeof key, "Anim.Trailer.%d.MovieSkin", priv->TrailerNo);
            const char *skin = inf != nullptr ? iGetStrOpt(inf, "Zozur.Skin.FName", "") : "";
            InfoSetStr(ri, key, skin != nullptr ? skin : "");
            InfoAddLineBehind(ri, key, "");
        }
    }
    // 2., 3. The box for the environment, the overhang behind the rearmost axle.
    double box[6];
    Trailer_OuterBox(inf, priv, box);
    // A number outside the array skips only this copy; the messages still carry the box.
    if (priv->TrailerNo >= 0 && priv->TrailerNo < Vehicle_nTrailerMax)
        for (int j = 0; j < 6; j++) VehicleTr[priv->TrailerNo].OuterSkin[j] = float(box[j]);
    const int rear = priv->nAxle > 1 ? 2 : 0;
    // Rounding through float matches the value stored in OuterSkin. A wheel at x = 2 and a box
    // from -0.5 give 2.5; a box starting ahead of the wheel gives 0.
    pub->RearOverhang = std::max(0.0, priv->SuspMod[rear].CoM_Design_1[0] - double(float(box[0])));
    // 4.-6. The messages.
    unsigned char geo[TrailerAnim_GeoMsgLen];
    // The builder runs as an argument, so geo is filled before publish reads it.
    publish(TrailerAnim_GeoMsgId, geo, Trailer_BuildGeoMsg(geo, priv, box, Vehicle_nTrailer));
    unsigned char wheel[TrailerAnim_WheelMsgMax];
    publish(TrailerAnim_WheelMsgId, wheel, Trailer_BuildWheelMsg(wheel, priv));
    for (int a = 0; a < priv->nWheel / 2 && a < Trailer_nAxleMax; a++)
        if (priv->Axle[a] != nullptr) Susp_KnC_CreateAnimMsg(priv->Axle[a]);
    return 0;
}
