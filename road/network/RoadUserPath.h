// Road user paths: paths drawn by the road's author across the lanes of a link or junction link
// (type 1004), a chain of user-path nodes (s, t) joined by cubic pieces t(s) on the carrier's
// reference line, running with or against it, with a width profile from a start to an end
// width. One thread per instance.
#pragma once

struct tRoadInst;
struct tRoadObjEntry;
struct tRoadUserPathPriv;
struct tRoadLinkRec;

// Public record.
struct tRoadUserPath {
    double trfWeight;   // traffic weight
    double widthStart;  // [m]; -1 the lane width under the first node, -2 marker kept as is
    double widthEnd;    // [m]; -1 the lane width under the last node
    double trfDensity;  // 0 .. 1, -1 not set
    double trfCarRatio; // 0 .. 1, -1 not set
    int direction;      // >= 1 with the reference line, <= 0 against it
};

int roadAddUserPath(tRoadInst *road, int parentId, const tRoadUserPath *rec, int id);
void roadDeleteUserPath(tRoadInst *road, int id);
int roadUpdateUserPathGeo(tRoadInst *road, tRoadObjEntry *e);
void roadUserPathRevertAllOnLink(tRoadInst *road, tRoadLinkRec *link);
// Reference s of the first and last node (0 and 0 without nodes).
void roadUserPathNodeRange(const tRoadUserPathPriv *path, double *first, double *last);

int RoadAddUserPath(tRoadInst *road, int parentId, const tRoadUserPath *rec);
int RoadGetUserPath(tRoadInst *road, int id, tRoadUserPath *rec);
int RoadSetUserPath(tRoadInst *road, int id, const tRoadUserPath *rec);
int RoadDeleteUserPath(tRoadInst *road, int id);

void roadUserPathRegisterKind(void);
