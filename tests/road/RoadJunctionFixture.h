// A road of the library's own kinds for the junction tests, with helpers that lay straight
// links in any direction with one lane section, add junctions and arms and fasten link ends,
// and that read heights of links and junctions.
#pragma once

#include "road/network/RoadConnect.h"
#include "road/network/RoadEvalJunction.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadJunctionLink.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadZProfile.h"
#include "tests/road/RoadNetFixture.h"

#include <cmath>
#include <vector>

class RoadJuncTest : public RoadNetTest {
  protected:
    // A straight link from (x0, y0, z0) to (x1, y1, z1) with lanes of the given widths left and right.
    int link(double x0, double y0, double x1, double y1, std::vector<double> left = {3.5},
             std::vector<double> right = {3.5}, double z0 = 0, double z1 = 0)
    {
        const double len = std::hypot(x1 - x0, y1 - y0), h = std::atan2(y1 - y0, x1 - x0) * 180 / M_PI;
        tRoadLink rec{{x0, y0, z0}, {x1, y1, z1}, h, h, 1.0, ROAD_SPEED_COUNTRY};
        const int id = RoadAddLink(road, &rec);
        tRoadSegment seg{};
        seg.kind = RST_Straight;
        seg.p[0] = len;
        EXPECT_GE(RoadAddSegment(road, id, &seg, -1), 0);
        section(id, 0, left, right);
        return id;
    }
    void setProfile(int linkId, int type, std::vector<tRoadNode1D> nodes)
    {
        tRoadZProfile zp{int(nodes.size()), nodes.data(), 1, 0};
        ASSERT_EQ(RoadSetZProfile(road, RoadGetZProfileObjId(road, linkId, type), &zp), 0);
    }
    static tRoadNode1D lin(double s, double v, int lonRef = RLR_Node0)
    {
        return {s, v, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, lonRef, RNI_Linear};
    }
    int junction(int kind, double x, double y, double *hmParam = nullptr, int hmType = ROAD_HM_SIMPLE)
    {
        tRoadJunction rec{x, y, 1.0, 0, kind, ROAD_SPEED_URBAN, hmType, hmParam, nullptr};
        return RoadAddJunction(road, &rec);
    }
    int arm(int junc, double lengthOnLink = 0, double trans = 0, int flags = 0)
    {
        const tRoadJunctionArm rec{lengthOnLink, trans, flags};
        return RoadAddJunctionArm(road, junc, &rec);
    }
    void connect(int armId, int linkId, int node)
    {
        EXPECT_EQ(RoadJunctionArmConnectLink(road, armId, linkId, node), 0) << lastMsg();
    }
    std::vector<int> juncLinks; // made by turns()
    // A junction link with one 3.5 m lane a side from every arm to every other.
    void turns(int junc, const std::vector<int> &arms)
    {
        for (int from : arms)
            for (int to : arms) {
                if (from == to) continue;
                const tRoadJunctionLink rec{from, to, 0, 0};
                const int jl = RoadAddJunctionLink(road, junc, &rec);
                ASSERT_GE(jl, 0) << lastMsg();
                section(jl, 0, {3.5}, {3.5});
                juncLinks.push_back(jl);
            }
    }
    int update() { return roadUpdate(road, 20); }
    tRoadJunctionPriv *junc(int id) const { return roadJunctionOf(road, id); }
    tRoadJunctionArmPriv *armRec(int id) const { return roadJunctionArmOf(road, id); }
    // Height of a link's road at (s, t).
    double linkZ(int linkId, double s, double t) const
    {
        double z = NAN;
        EXPECT_EQ(roadLinkCalcZ(roadLinkOf(road, linkId), s, t, &z, nullptr, nullptr), 0);
        return z;
    }
    // The link's point at (s, t).
    void linkXY(int linkId, double s, double t, double xy[2]) const
    {
        EXPECT_EQ(roadLinkCalcXY(roadLinkOf(road, linkId), s, t, xy, nullptr), 0);
    }
    // Height of the junction's surface at xy; NAN where it has none.
    double juncZ(int id, const double xy[2], double grad[2] = nullptr) const
    {
        double z = NAN;
        return roadJunctionCalcZ(road, junc(id), xy, &z, grad) == 0 ? z : NAN;
    }
    // Across a link's carriageway at s (11 points from its right to its left border), the
    // junction's surface has the link's height within tol.
    void expectMouthMeets(int j, int linkId, double s, double tol = 1e-3) const
    {
        for (int k = 0; k <= 10; k++) {
            const double t = -3.5 + 0.7 * k;
            double xy[2];
            linkXY(linkId, s, t, xy);
            EXPECT_NEAR(juncZ(j, xy), linkZ(linkId, s, t), tol) << "junction " << j << " link " << linkId << " t " << t;
        }
    }
    bool hasMsg(const std::string &text) const
    {
        for (int i = 0; i < road->nMsg; i++)
            if (std::string(road->Msg[i].Text).find(text) != std::string::npos) return true;
        return false;
    }
    // The ids in ring order from the first arm.
    std::vector<int> ring(int id) const
    {
        std::vector<int> ids;
        const tRoadJunctionPriv *j = junc(id);
        for (const tRoadJunctionArmPriv *a = j->firstArm; a; a = a == j->lastArm ? nullptr : a->next) ids.push_back(a->objId);
        return ids;
    }
};

// A main link along x from -50 to 50 (s = x + 50) and a side link from the south ending 10 m
// before the main link's reference line, joined by a Virtual junction at the origin whose main
// arms stand at s 40 and 60; not yet updated.
class RoadVirtualTJuncTest : public RoadJuncTest {
  protected:
    int main = -1, side = -1, j = -1, aSide = -1, a1 = -1, a2 = -1;
    void SetUp() override
    {
        RoadJuncTest::SetUp();
        main = link(-50, 0, 50, 0);
        side = link(0, -50, 0, -10);
        j = junction(RJT_Virtual, 0, 0);
        aSide = arm(j, 0, 2);
        a1 = arm(j, 60);
        a2 = arm(j, 40);
        connect(aSide, side, 1);
        connect(a1, main, -1);
        connect(a2, main, -1);
    }
};
