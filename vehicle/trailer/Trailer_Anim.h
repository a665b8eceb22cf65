// Trailer animation messages: what the 3D visualisation draws a trailer from, sent once when the
// trailer is made. Both messages are big-endian, floats in single precision. Test-run start
// thread; the messages are built in the caller's buffers.
#pragma once

struct tInfo;
struct tTrailer;
struct tTrailerData;

enum {
    TrailerAnim_GeoMsgId = 12,    // geometry message: box, mass, couplings, wheel positions
    TrailerAnim_GeoMsgLen = 216,
    TrailerAnim_WheelMsgId = 16,  // wheel message: 8 bytes, then 32 per wheel
    TrailerAnim_WheelMsgMax = 8 + 32 * 6
};

// The trailer's outer box (rear-left-bottom, front-right-top corner, Fr1): "Vehicle.OuterSkin"
// of exactly six numbers, else made from "BasicDim.Length", the body's position and the hitch's
// height.
void Trailer_OuterBox(tInfo *inf, const tTrailerData *tr, double box[6]);
// The geometry message of tr with box into buf (216 bytes); nTrailer the trailers of the run
// (with one, the rear coupling is sent as (0, 0, -1)). Its length.
int Trailer_BuildGeoMsg(unsigned char *buf, const tTrailerData *tr, const double box[6], int nTrailer);
// The wheel message of tr into buf (room for six wheels); its length, 8 + 32 nWheel.
int Trailer_BuildWheelMsg(unsigned char *buf, const tTrailerData *tr);
// At the trailer's set-up: the skin file into the result's information, the box into
// VehicleTr and RearOverhang, both messages on the animation channel, each axle's suspension
// message. 0.
int Trailer_CreateAnimMsg(tInfo *inf, tTrailer *pub, tTrailerData *priv);
