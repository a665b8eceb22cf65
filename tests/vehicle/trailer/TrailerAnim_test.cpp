// Tests of the trailer's animation messages, read back byte by byte as the visualisation reads
// them (big-endian, single-precision floats): the geometry message of 216 bytes, the wheel
// message of 8 + 32 per wheel with the tire head's sizes or the defaults, the outer box and the
// rear overhang, and what goes out on the animation channel.
#include "vehicle/trailer/Trailer_Anim.h"

#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "vehicle/Trailer.h"
#include "vehicle/Vehicle.h"
#include "vehicle/tire/Tire.h"
#include "vehicle/trailer/TrailerData.h"
#include "zid/ZidWire.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

float f32(const unsigned char *buf, int off)
{
    return zidGetFloat(buf + off);
}
int u16(const unsigned char *buf, int off)
{
    return (buf[off] << 8) | buf[off + 1];
}

// A two-axle semitrailer: body at x 0, hitch 5 m ahead, carriers at x -3 and -4.3, the wheel
// centres 0.15 m outboard of their carriers; tires on the front axle, none on the rear, which
// has twin tires.
struct tFixture {
    std::unique_ptr<tTrailerData> tr = std::make_unique<tTrailerData>();
    tTire tire[2] = {};
    tTireHead head[2] = {};

    tFixture()
    {
        tTrailerData &t = *tr;
        t.TrailerNo = 1;
        t.ModelKind = TrailerMdl_Semi2Axle;
        t.nAxle = 2;
        t.nWheel = 4;
        t.TwinTiresOn[1] = 1;
        const double x[4] = {-3, -3, -4.3, -4.3}, y[4] = {1, -1, 1, -1};
        for (int k = 0; k < 4; k++) {
            const double c[3] = {x[k], y[k], 0.5};
            std::copy(c, c + 3, t.SuspMod[k].CoM_Design_1);
            const double w[3] = {x[k], y[k] + (k % 2 == 0 ? 0.15 : -0.15), 0.5};
            std::copy(w, w + 3, t.SuspMod[k].WhlDesign_1);
        }
        for (int k = 0; k < 2; k++) {
            head[k].Side = k == 0 ? 1 : -1;
            head[k].NomRadius = 0.53;
            head[k].RimRadius = 0.29;
            head[k].NomWidth = 0.385;
            head[k].FLoadMax = 45000;
            tire[k].Model = &head[k];
            t.Tire[k] = &tire[k];
        }
        t.ConBdy1.pos[0] = -0.4, t.ConBdy1.pos[2] = 1.9;
        t.ConBdy1.mass = 20000;
        t.ConBdy1.I[1][1] = 250000;
        t.Hitch.pos[0] = 5, t.Hitch.pos[2] = 1.1;
        t.Hitch2.pos[0] = -6, t.Hitch2.pos[2] = 0.9;
        t.BasicDim_Length[0] = 13.6, t.BasicDim_Length[1] = 2.5, t.BasicDim_Length[2] = 2.8;
    }
};

TEST(TrailerAnim, GeometryMessageByHand)
{
    tFixture f;
    const double box[6] = {-8.6, 1.25, 1.1, 5.0, -1.25, 3.9};
    unsigned char buf[TrailerAnim_GeoMsgLen];
    ASSERT_EQ(Trailer_BuildGeoMsg(buf, f.tr.get(), box, 1), 216);
    EXPECT_EQ(u16(buf, 0), 12);
    EXPECT_EQ(buf[2], 4);
    EXPECT_EQ(buf[3], 0);
    EXPECT_EQ(buf[4], 1) << "trailer number";
    for (int j = 0; j < 6; j++) EXPECT_EQ(f32(buf, 8 + 4 * j), float(box[j])) << j;
    for (int off = 32; off < 44; off++) EXPECT_EQ(buf[off], 0);
    EXPECT_EQ(f32(buf, 44), -0.4f);
    EXPECT_EQ(f32(buf, 52), 1.9f);
    EXPECT_EQ(f32(buf, 56), 20000.0f);
    EXPECT_EQ(f32(buf, 60), 250000.0f);
    EXPECT_EQ(f32(buf, 64), 5.0f) << "the hitch";
    EXPECT_EQ(f32(buf, 72), 1.1f);
    EXPECT_EQ(f32(buf, 76 + 12 * 2), -4.3f) << "RL's x";
    EXPECT_EQ(f32(buf, 76 + 12 * 3 + 4), -1.0f) << "RR's y";
    for (int off = 76 + 12 * 4; off < 204; off++) ASSERT_EQ(buf[off], 0) << "slots 4, 5 and the drawbar's " << off;
    // With one trailer no rear coupling: (0, 0, -1), -1.0f on the wire as BF 80 00 00.
    const unsigned char tail[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0xBF, 0x80, 0x00, 0x00};
    for (int j = 0; j < 12; j++) EXPECT_EQ(buf[204 + j], tail[j]) << j;
    // With two, the rear coupling point.
    Trailer_BuildGeoMsg(buf, f.tr.get(), box, 2);
    EXPECT_EQ(f32(buf, 204), -6.0f);
    EXPECT_EQ(f32(buf, 212), 0.9f);
}

// Wheel entries: the front axle from its tire heads, the rear without tires from the defaults
// with the side from the index's parity; the offsets are the side times the carrier-to-wheel
// distance; the twin width only on the twin axle.
TEST(TrailerAnim, WheelMessageByHand)
{
    tFixture f;
    unsigned char buf[TrailerAnim_WheelMsgMax];
    ASSERT_EQ(Trailer_BuildWheelMsg(buf, f.tr.get()), 136);
    EXPECT_EQ(u16(buf, 0), 16);
    EXPECT_EQ(buf[2], 4);
    EXPECT_EQ(buf[3], 1);
    const struct {
        int k;
        signed char side;
        float r, rim, off, w, twin, load;
    } rows[] = {
        {0, 1, 0.53f, 0.29f, 0.15f, 0.385f, 0.0f, 45000.0f},
        {1, -1, 0.53f, 0.29f, 0.15f, 0.385f, 0.0f, 45000.0f},
        {2, 1, 0.3f, 0.22f, 0.15f, 0.09f, 0.09f, 4000.0f},
        {3, -1, 0.3f, 0.22f, 0.15f, 0.09f, 0.09f, 4000.0f},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.k);
        const unsigned char *e = buf + 8 + 32 * r.k;
        EXPECT_EQ(e[0], r.k);
        EXPECT_EQ((signed char)e[1], r.side);
        EXPECT_EQ(f32(e, 4), r.r);
        EXPECT_EQ(f32(e, 8), r.rim);
        EXPECT_FLOAT_EQ(f32(e, 12), r.off) << "outboard on both sides";
        EXPECT_EQ(f32(e, 16), r.w);
        EXPECT_FLOAT_EQ(f32(e, 20), -r.off);
        EXPECT_EQ(f32(e, 24), r.twin);
        EXPECT_EQ(f32(e, 28), r.load);
    }
    // Six wheels: 200 bytes.
    f.tr->nAxle = 3;
    f.tr->nWheel = 6;
    EXPECT_EQ(Trailer_BuildWheelMsg(buf, f.tr.get()), 200);
}

std::vector<std::pair<int, int>> Sent; // (id, length) of each published message
int capture(int id, const void *, int len)
{
    Sent.emplace_back(id, len);
    return 0;
}

// The box: six numbers as given, five fall back to the box made from BasicDim (x from the body
// less half the length, y from half the width, z from the hitch up by the height). The overhang
// is that of the rear-left carrier (front-left on one axle) behind the box's rear, never below
// zero; the box goes to the environment's trailer record; both messages go out.
TEST(TrailerAnim, OuterBoxOverhangAndWhatIsSent)
{
    tFixture f;
    tTrailer pub{};
    const tVehicleAnim savedAnim = Vehicle_Anim;
    const tVehicleTr savedTr = VehicleTr[1];
    const int savedN = Vehicle_nTrailer;
    Vehicle_Anim = tVehicleAnim{};
    Vehicle_Anim.SimCore_Anim_PublishMsg = capture;
    Vehicle_nTrailer = 2;
    Sent.clear();
    auto info = [](const char *text) {
        tInfo *inf = InfoNew();
        InfoReadMem(nullptr, inf, text, (int)std::string(text).size());
        return inf;
    };
    tInfo *six = info("Vehicle.OuterSkin = -9 1.3 1.0 5.2 -1.3 4.0\n");
    tInfo *five = info("Vehicle.OuterSkin = -9 1.3 1.0 5.2 -1.3\n");
    double box[6];
    Trailer_OuterBox(six, f.tr.get(), box);
    EXPECT_EQ(box[0], -9.0);
    EXPECT_EQ(box[5], 4.0);
    Trailer_OuterBox(five, f.tr.get(), box);
    const double expect[6] = {-6.8, 1.25, 1.1, 6.8, -1.25, 3.9};
    for (int j = 0; j < 6; j++) EXPECT_NEAR(box[j], expect[j], 1e-12) << j;

    EXPECT_EQ(Trailer_CreateAnimMsg(six, &pub, f.tr.get()), 0);
    EXPECT_NEAR(pub.RearOverhang, -4.3 + 9.0, 1e-6) << "rear-left carrier behind the box's rear";
    EXPECT_EQ(VehicleTr[1].OuterSkin[3], 5.2f);
    ASSERT_EQ(Sent.size(), 2u);
    EXPECT_EQ(Sent[0], std::make_pair(12, 216));
    EXPECT_EQ(Sent[1], std::make_pair(16, 136));

    f.tr->nAxle = 1;
    f.tr->nWheel = 2;
    f.tr->SuspMod[2].CoM_Design_1[0] = -20; // not the one-axle trailer's
    Trailer_CreateAnimMsg(six, &pub, f.tr.get());
    EXPECT_NEAR(pub.RearOverhang, -3.0 + 9.0, 1e-6) << "front-left on one axle";
    f.tr->SuspMod[0].CoM_Design_1[0] = -9.5;
    Trailer_CreateAnimMsg(six, &pub, f.tr.get());
    EXPECT_EQ(pub.RearOverhang, 0.0) << "an axle behind the box";

    InfoDelete(six);
    InfoDelete(five);
    Vehicle_Anim = savedAnim;
    VehicleTr[1] = savedTr;
    Vehicle_nTrailer = savedN;
}

} // namespace
