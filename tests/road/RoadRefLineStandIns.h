// Small stand-ins of the kinds that own or carry reference lines, for the reference-line tests:
// a link with its line, carriageway borders at fixed offsets and a height z0 + g·s + c·t; an
// elevation profile of a global line with z = z0 + g·s; a junction with a centre and a kind.
// They plug in through the kind table and the reference lines' services, as the real kinds will.
#pragma once

#include "road/Road.h"
#include "road/core/RoadKind.h"
#include "road/geometry/RoadRefLine.h"
#include "road/geometry/RoadSegment.h"
#include "road/geometry/RoadSupportPoint2DCurve.h"

#include <gtest/gtest.h>

#include <string>

struct tStandInLink {
    int Id = -1;
    int LineId = -1;
    double Left = 7, Right = -7; // carriageway borders (lateral references +1, -1) [m]
    double z0 = 0, g = 0, c = 0; // height z0 + g·s + c·t [m]
};

struct tStandInProfile {
    int Id = -1;
    int LineId = -1;
    double z0 = 0, g = 0; // height z0 + g·s [m]
};

struct tStandInJunction {
    int Id = -1;
    double Centre[3] = {0, 0, 0};
    int Kind = 0; // 0 Standard .. 3 Direct
};

void standInsRegister();
void standInsUnregister();
// The reference lines' services of the stand-ins (all others empty).
void standInsServices();

// A link carrying a line of the record; its id (the line's id through standInLinkLine).
int standInAddLink(tRoadInst *road, const tRoadRefLine &rec, double left = 7, double right = -7);
tStandInLink *standInLink(tRoadInst *road, int linkId);
int standInLinkLine(tRoadInst *road, int linkId);
// A global line of the record with an elevation profile z0 + g·s; the line's id.
int standInAddGlobalLine(tRoadInst *road, const tRoadRefLine &rec, double z0 = 0, double g = 0);
int standInAddJunction(tRoadInst *road, double x, double y, double z, int kind = 0);
// A custom path with its (path) reference line; the line's id.
int standInAddPathLine(tRoadInst *road);
tStandInJunction *standInJunction(tRoadInst *road, int id);

// A road with the stand-ins, the services restored and the kind table cleaned afterwards.
class RoadRefLineTest : public ::testing::Test {
  protected:
    tRoadInst *road = nullptr;
    tRoadRefLineServices saved{};
    void SetUp() override;
    void TearDown() override;

    // Segment helpers: the id of the added segment (negative on refusal).
    int straight(int line, double length, int before = -1);
    int turn(int line, int kind, double radius, double angleDeg, int before = -1);
    int cloth(int line, int kind, double r1, double r2, double angleDeg, int before = -1);
    tRoadRefLinePriv *line(int id) const { return roadRefLineGet(road, id); }
    tRoadSegmentPriv *seg(int id) const;
    int update() { return roadUpdate(road, 20); }
    // Whether any stored message contains text; the number of stored messages.
    bool hasMsg(const std::string &text) const;
    std::string allMsgs() const;
};

// A start record at (x, y) heading h [deg] (end equal, for lines whose end follows the chain).
tRoadRefLine refLineAt(double x, double y, double h);
