// The multibody axles on bushings stiff enough to stand for rigid joints: the McPherson axle
// coupled by forces and the double-wishbone axle driven by its compressions and coupled by forces,
// each on the example car's springs and stabilizers with every translational bushing stiffness
// of its example file at 1e7 and at 1e8 N/m. Each is built, and its kinematics are those of the
// rigid linkage: at the points of its kinematic map the wheel carrier, placed by the map's
// travel and angles, keeps its ball joints and its steering rod's outer joint at their design
// distances from the wishbones' and the rod's inner joints (the rod's moved with the rack) to a
// few micrometres, a tenth of that at ten times the stiffness.
#include "tests/vehicle/susp/SuspAxle_TestUtil.h"
#include "tests/vehicle/susp/SuspFrcCplAxle_TestUtil.h"

#include "vehicle/susp/Susp_FrcEl.h"
#include "vehicle/susp/Susp_KnC_DoubleWishbone.h"
#include "vehicle/susp/Susp_KnC_DoubleWishbone_FrcCpl.h"
#include "vehicle/susp/Susp_KnC_FrcCpl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace suspaxle_test;

// Every translational stiffness "<body>.Bush<name>.c_x" (c_y, c_z) of the axle file text set to
// c, as lines of keys.
std::string stiffened(const std::string &text, const std::string &c)
{
    std::string out, line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        const size_t eq = line.find(" = ");
        if (eq == std::string::npos || line.find(".Bush") == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        for (const char *axis : {".c_x", ".c_y", ".c_z"})
            if (key.size() > 4 && key.compare(key.size() - 4, 4, axis) == 0)
                out += key + " = " + c + "\n";
    }
    return out;
}

// The point of key "<name>.pos" in the axle file text [m].
void filePoint(const std::string &text, const std::string &key, double p[3])
{
    const size_t at = text.find("\n" + key + " = ");
    ASSERT_NE(at, std::string::npos) << key;
    std::istringstream in(text.substr(at + key.size() + 4));
    in >> p[0] >> p[1] >> p[2];
}

// Rz(rz) Rx(rx) Ry(ry) of the kinematic vector's angles (rx, ry, rz).
void rotZXY(double R[3][3], const double a[3])
{
    const double cx = std::cos(a[0]), sx = std::sin(a[0]), cy = std::cos(a[1]), sy = std::sin(a[1]),
                 cz = std::cos(a[2]), sz = std::sin(a[2]);
    const double T[3][3] = {{cz * cy - sz * sx * sy, -sz * cx, cz * sy + sz * sx * cy},
                            {sz * cy + cz * sx * sy, cz * cx, sz * sy - cz * sx * cy},
                            {-cx * sy, sx, cx * cy}};
    memcpy(R, T, sizeof T);
}

// A rigid link of the left side: its outer joint on the carrier and its inner joint on the
// vehicle, which the rack moves along y where rack is set.
struct tLink {
    const char *carrier, *vehicle;
    bool rack;
};

// The example car's stabilizers on the axle fixture's springs: the bar's torque is what the
// solves of a stiff axle failed on (its link swinging against the stiff bushings).
template <class tAxleTest>
class StiffAxleTest : public SuspSprungTest<tAxleTest> {
  protected:
    void SetUp() override
    {
        SuspSprungTest<tAxleTest>::SetUp();
        tInfo *inf = this->info("SuspF.Stabi.Kind = Hookean\nSuspF.Stabi = 46000\n"
                                "SuspR.Stabi.Kind = Hookean\nSuspR.Stabi = 5000\n");
        for (int j = 0; j < 4; j++) ASSERT_EQ(SuspMod_FrcEl_NewPre_Stabi(inf, &car.SuspMod[j]), 0);
    }
    // The map grid of these tests: travel and rack at -2 .. 2 steps of 0.05 and 0.04 m.
    static constexpr const char *Grid =
        "Cfg.nSteps_qComp = 5\nCfg.nSteps_qSteer = 5\nCfg.nSteps_Frc = 5\n";
};

const std::string McPhFcAxle = exampleAxle("MidSizeCarMcPhersonFrcCpl_FA");
const std::string DWAxle = exampleAxle("MidSizeCarDoubleWishbone_FA");
const std::string DWFcAxle = exampleAxle("MidSizeCarDoubleWishboneFrcCpl_FA");

const std::vector<tLink> DWLinks = {
    {"CarrierL.Joint2WishLow.pos", "WishLowL.BushF2Vhcl.pos", false},
    {"CarrierL.Joint2WishLow.pos", "WishLowL.BushR2Vhcl.pos", false},
    {"CarrierL.Joint2WishUpp.pos", "WishUppL.BushF2Vhcl.pos", false},
    {"CarrierL.Joint2WishUpp.pos", "WishUppL.BushR2Vhcl.pos", false},
    {"CarrierL.Joint2StrRod.pos", "SteerRodL.Bush2StrRack.pos", true}};

class McPhFcBase : public SuspFrcCplAxleTest<tSuspMcPhFrcCpl, McPhFrcCpl_New, McPhFrcCpl_Delete> {
  protected:
    McPhFcBase() : SuspFrcCplAxleTest(McPhFcAxle, "") {}
};
// The McPherson axle coupled by forces: its wishbone's two inner joints and the rod's (the strut
// slides through its top mount, no fixed length).
class McPhFc : public StiffAxleTest<McPhFcBase> {
  public:
    static const std::string &text() { return McPhFcAxle; }
    static std::vector<tLink> links()
    {
        return {{"CarrierL.Joint2Wish.pos", "WishLowL.BushF2Sub.pos", false},
                {"CarrierL.Joint2Wish.pos", "WishLowL.BushR2Sub.pos", false},
                {"CarrierL.Joint2StrRod.pos", "SteerRodL.Bush2StrRack.pos", true}};
    }
    // The left wheel's kinematic vector on the maps (a cycle of no time) at travel q, rack s.
    static bool kin(tSuspMcPhFrcCpl *m, double q, double s, double K[6])
    {
        tIF f = atRest(m);
        f.L.qComp = f.R.qComp = q;
        f.L.qSteer = s;
        if (McPhFrcCpl_Calc(m, &f.L, &f.R, 0.0) != 0) return false;
        for (int k = 0; k < 6; k++) K[k] = f.L.Kin[k] + f.L.Com[k];
        return true;
    }
};

class DWBase : public SuspAxleTest<tSuspDW, DoubleWishbone_New, DoubleWishbone_Delete> {
  protected:
    DWBase() : SuspAxleTest(DWAxle, FrontAxle) {}
};
class DW : public StiffAxleTest<DWBase> {
  public:
    static const std::string &text() { return DWAxle; }
    static std::vector<tLink> links() { return DWLinks; }
    static bool kin(tSuspDW *m, double q, double s, double K[6])
    {
        tSuspKnC_IF L{}, R{};
        L.qComp = R.qComp = q;
        L.qSteer = s;
        if (DoubleWishbone_Calc(m, &L, &R, 0.0) != 0) return false;
        for (int k = 0; k < 6; k++) K[k] = L.Kin[k] + L.Com[k];
        return true;
    }
};

class DWFcBase : public SuspFrcCplAxleTest<tSuspDWFrcCpl, DWFrcCpl_New, DWFrcCpl_Delete> {
  protected:
    DWFcBase() : SuspFrcCplAxleTest(DWFcAxle, "") {}
};
class DWFc : public StiffAxleTest<DWFcBase> {
  public:
    static const std::string &text() { return DWFcAxle; }
    static std::vector<tLink> links() { return DWLinks; }
    static bool kin(tSuspDWFrcCpl *m, double q, double s, double K[6])
    {
        tIF f = atRest(m);
        f.L.qComp = f.R.qComp = q;
        f.L.qSteer = s;
        if (DWFrcCpl_Calc(m, &f.L, &f.R, 0.0) != 0) return false;
        for (int k = 0; k < 6; k++) K[k] = f.L.Kin[k] + f.L.Com[k];
        return true;
    }
};

// The largest change of a rigid link's length over the map's points of travel -0.05, 0, 0.05 m
// and rack -0.04, 0, 0.04 m of the axle made with every translational bushing at c [N/m]
// (negative: the axle could not be made or evaluated, with a failure).
template <class T>
class StiffBushings : public T {
  protected:
    double worstLinkError(const std::string &c)
    {
        auto *m = this->make(std::string(T::Grid) + stiffened(T::text(), c));
        EXPECT_NE(m, nullptr) << c;
        if (m == nullptr) return -1;
        const double W[3] = {FrontAxle.x, FrontAxle.y, FrontAxle.z}; // the wheel's design centre
        double worst = 0;
        for (double q : {-0.05, 0.0, 0.05})
            for (double s : {-0.04, 0.0, 0.04}) {
                double K[6], R[3][3];
                if (!T::kin(m, q, s, K)) {
                    ADD_FAILURE() << c << ": no kinematics at " << q << " " << s;
                    return -1;
                }
                rotZXY(R, K + 3);
                for (const tLink &l : T::links()) {
                    double c0[3], v[3], p[3];
                    filePoint(T::text(), l.carrier, c0);
                    filePoint(T::text(), l.vehicle, v);
                    const double design = dist(c0, v);
                    for (int i = 0; i < 3; i++) {
                        p[i] = W[i] + K[i];
                        for (int j = 0; j < 3; j++) p[i] += R[i][j] * (c0[j] - W[j]);
                    }
                    if (l.rack) v[1] += s;
                    worst = std::max(worst, std::fabs(dist(p, v) - design));
                }
            }
        return worst;
    }
};
using Kinds = ::testing::Types<McPhFc, DW, DWFc>;
TYPED_TEST_SUITE(StiffBushings, Kinds);

// Built on bushings of 1e8 N/m (the double wishbone's steer maps failed, "... kinematics
// (nIter=30176) ... residual 3906", the coupled kinds' compliance maps on the car's default grid
// likewise, after 26,000 to 44,000 evaluations), the linkage stands within 10 um of the rigid
// one; at 1e7 N/m ten times farther: the bushings' deflections under the same loads.
TYPED_TEST(StiffBushings, KinematicsApproachTheRigidLinkage)
{
    const double e7 = this->worstLinkError("1e7");
    const double e8 = this->worstLinkError("1e8");
    ASSERT_GT(e7, 0);
    ASSERT_GT(e8, 0);
    EXPECT_LT(e8, 1e-5);
    EXPECT_NEAR(e7 / e8, 10.0, 1.5);
}

} // namespace
