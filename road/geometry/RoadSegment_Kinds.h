// Road library, segments: the operations each segment kind brings (parameter check, the two
// copies between public and internal record, start to end, curve update, cuts), dispatched
// by the generic segment code with a plain switch, and the helpers the kinds share for
// placing their curve's points. Internal to the segment files.
#pragma once

#include "road/geometry/RoadSegment.h"

struct tRoadInst;
struct tRoadObjEntry;

// Junction lines place their points relative to the junction centre and make them depend on
// the junction: the junction entry of a segment's line, or NULL.
tRoadObjEntry *segmentJunction(tRoadInst *road, const tRoadSegmentPriv *seg);
// Writes point i of the segment's curve at the absolute position xy with a heading and an
// arc-length position (−999: none): relative to the junction centre on junction lines.
void segmentSetPoint(tRoadInst *road, tRoadSegmentPriv *seg, int i, const double xy[2],
                     double heading, double sCurve, tRoadObjEntry *junction);
// Absolute start position and unit direction from the first curve point's coefficients.
void segmentStartFromCurve(const tRoadSegmentPriv *seg, double pos[2], double dir[2]);
// The message prefix of a kind's parameter messages is given to ParamsError.

// ---- Straight ----
int segmentStraightParamsError(tRoadInst *road, const tRoadSegment *rec, const char *prefix);
int segmentStraightCpyRoadSeg2Seg(tRoadInst *road, const tRoadSegment *rec, tRoadSegmentPriv *seg);
int segmentStraightCpySeg2RoadSeg(tRoadInst *road, const tRoadSegmentPriv *seg, tRoadSegment *rec);
int segmentStraightStart2End(const tRoadSegmentPriv *seg, const double pos[2], const double dir[2],
                             double outPos[2], double outDir[2]);
int segmentStraightUpdateCurve(tRoadInst *road, tRoadSegmentPriv *seg, tRoadObjEntry *junction);

// ---- TurnLeft, TurnRight ----
int segmentTurnParamsError(tRoadInst *road, const tRoadSegment *rec, const char *prefix);
int segmentTurnCpyRoadSeg2Seg(tRoadInst *road, const tRoadSegment *rec, tRoadSegmentPriv *seg);
int segmentTurnCpySeg2RoadSeg(tRoadInst *road, const tRoadSegmentPriv *seg, tRoadSegment *rec);
int segmentTurnStart2End(const tRoadSegmentPriv *seg, const double pos[2], const double dir[2],
                         double outPos[2], double outDir[2]);
int segmentTurnUpdateCurve(tRoadInst *road, tRoadSegmentPriv *seg, tRoadObjEntry *junction);

// The largest angle of a turn [deg]: ten full turns (a helix of ten storeys). Its curve gets a
// point every 10 degrees, and a segment's points are a list that grows by a search through it:
// an angle beyond any road's would take hours and the memory. (A clothoid's angle is bounded by
// its parameter: segmentClothGetParams.)
inline constexpr double ROAD_SEG_ANGLE_MAX = 3600;

// ---- Connect ----
int segmentConnectParamsError(tRoadInst *road, const tRoadSegment *rec, const char *prefix,
                              tRoadRefLinePriv *line);
int segmentConnectCpyRoadSeg2Seg(tRoadInst *road, const tRoadSegment *rec, tRoadSegmentPriv *seg);
int segmentConnectCpySeg2RoadSeg(tRoadInst *road, const tRoadSegmentPriv *seg, tRoadSegment *rec);
int segmentConnectUpdateCurve(tRoadInst *road, tRoadRefLinePriv *line, tRoadSegmentPriv *seg);

// ---- ClothLeft, ClothRight ----
inline constexpr double ROAD_CLOTH_RMAX = 1.157920892373162e77; // 2^256 [m]
int segmentClothParamsError(tRoadInst *road, tRoadSegment *rec, const char *prefix);
// Parameters p0 .. p5 (R1, R2, angle [deg], A, l1, l2) of a clothoid from R1 to R2 turning by
// thetaDeg, shortened by cut at its front (atEnd 0) or end (1); 0, or -1 (nothing written, an
// error logged when road and prefix are given) when it is too long for its parameter.
int segmentClothGetParams(tRoadInst *road, const char *prefix, double R1, double R2,
                          double thetaDeg, double cut, int atEnd, double p[6]);
int segmentClothCpyRoadSeg2Seg(tRoadInst *road, const tRoadSegment *rec, tRoadSegmentPriv *seg);
int segmentClothCpySeg2RoadSeg(tRoadInst *road, const tRoadSegmentPriv *seg, tRoadSegment *rec);
int segmentClothStart2End(const tRoadSegmentPriv *seg, const double pos[2], const double dir[2],
                          double outPos[2], double outDir[2]);
int segmentClothUpdateCurve(tRoadInst *road, tRoadSegmentPriv *seg, tRoadObjEntry *junction);
// x and y of the standard clothoid (start at the origin along +x, curvature 0, turning left)
// at arc length l for the parameter A: the Fresnel integrals by their power series.
double roadSegmentClothX(double l, double A);
double roadSegmentClothY(double l, double A);
// L = L1 + L2 with L2 / L1 = |r1| / |r2|.
void roadSegmentClothSplitLength(double r1, double r2, double L, double *L1, double *L2);
// Turning angle [rad] of a clothoid of length L between the radii R1 and R2.
double roadSegmentClothLengthToAngle(double R1, double R2, double L);

// ---- PointList ----
int segmentPointListParamsError(tRoadInst *road, const tRoadSegment *rec, int lineKind,
                                const char *prefix);
int segmentPointListCpyRoadSeg2Seg(tRoadInst *road, const tRoadSegment *rec, tRoadSegmentPriv *seg);
int segmentPointListCpySeg2RoadSeg(tRoadInst *road, const tRoadSegmentPriv *seg, tRoadSegment *rec);
int segmentPointListStart2End(const tRoadSegmentPriv *seg, const double pos[2],
                              const double dir[2], double outPos[2], double outDir[2]);
int segmentPointListUpdateCurve(tRoadInst *road, tRoadRefLinePriv *line, tRoadSegmentPriv *seg);
int segmentPointListCutAtFront(tRoadInst *road, tRoadSegmentPriv *seg, double d);
int segmentPointListCutAtEnd(tRoadInst *road, tRoadSegmentPriv *seg);

// ---- File ----
int segmentFileParamsError(tRoadInst *road, const tRoadSegment *rec, const char *prefix,
                           tRoadRefLinePriv *line);
int segmentFileCpyRoadSeg2Seg(tRoadInst *road, const tRoadSegment *rec, tRoadSegmentPriv *seg,
                              int adding);
int segmentFileCpySeg2RoadSeg(tRoadInst *road, const tRoadSegmentPriv *seg, tRoadSegment *rec);
int segmentFileUpdateCurve(tRoadInst *road, tRoadRefLinePriv *line, tRoadSegmentPriv *seg);
// Places n file points (x/y pairs, with arc lengths s or NULL) as the segment's curve; 0 or -1.
int updateFileCurve(tRoadInst *road, tRoadSegmentPriv *seg, int n, const double *xy,
                    const double *s);
