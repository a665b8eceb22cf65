// Stand-in kinds with named-value layouts of our own, for the tests of the named-value records
// and the road file's frame: a link-like record of nine numbers and a speed type (type 40),
// 1D nodes (type 3) under any object, a lane-like record whose width nodes are its node list
// (type 101), a surface-like record with a text, a raw text and a value list (type 606), and a
// junction-like record with two height-map sub-records, one with a grid (type 20). Each kind
// keeps a copy of its public record; registering saves what the types had and restores it.
#pragma once

#include "road/Road.h"
#include "road/file/RoadFile.h"
#include "road/file/RoadSCE.h"

#include <set>

struct tSCETestLink {
    double v[9];   // v[8] the friction (1.0 when its slot is absent)
    int SpeedType; // written by name in the road file
};
struct tSCETestNode {
    double s, Value, Gradient, P2, P3;
    int LonRef, Kind;
};
struct tSCETestLane {
    double w0, w1;
    int i[5];
};
struct tSCETestSurface {
    double a[3];
    int LonRef0, LonRef1, Side;
    double b[3];
    char *Options; // raw text
    int j, k;
    int nValues;
    double *Values;
    char *Label; // named text
};
struct tSCETestHMSimple {
    double v[7];
};
struct tSCETestHMGrid {
    double d[7];
    int Mode;
    int nu, nv;
    double *u; // nu + 1
    double *v; // nv + 1
    float **z; // nu rows of nv
};
struct tSCETestJunc {
    double x, y, Friction;
    int Flags, Kind, SpeedType, HMKind;
    char *Name;
    tSCETestHMSimple *Simple;
    tSCETestHMGrid *Grid;
};

// Knobs of the stand-ins: ids whose get fails; a link whose first value is RefuseValue is
// refused, one whose first value is ExistingValue hands back the first link instead of a new one.
extern std::set<int> SCETestFailGet;
constexpr double SCETestRefuseValue = -666, SCETestExistingValue = -777;

void sceTestKindsRegister();
void sceTestKindsUnregister();

// The stand-in's record of an object (NULL for another object).
void *sceTestRecord(tRoadInst *road, int id);
// The object the node with id depends on.
int sceTestNodeDependsOn(tRoadInst *road, int id);

// The link section of the road file for the stand-in links: "%sLink.%d" entries with their ID,
// the ten member texts as one value, a tag and a nine-column width table of nodes.
int sceTestReadLink(tRoadFileRd *rd, const char *key, int n);
int sceTestWriteLinks(tRoadFileWr *wr, int ownerId);
