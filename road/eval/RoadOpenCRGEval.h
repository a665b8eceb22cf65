// OpenCRG height look-up: from a position (s/t on the carrying link, or x/y through the placed
// centre line) to the file's (u, v), the cell, the interpolated grid height, the fade into the
// road over the transition bands and the data mode's combination with the road height, with its
// gradient. Per cycle: allocates nothing, any thread on its own query record.
#pragma once

#include "road/objects/RoadOpenCRG.h"

struct tRoadInst;
struct tRoadEval;
struct tRoadBumpObj;
struct tRoadLinkRec;

// Height at s/t on the carrying line: z in the road height, out the result; gradient (dz/dx,
// dz/dy, optional) replaced (data mode 0) or added to; 0, -1, -122 (no reference line).
int roadOpenCRGst2z(tRoadInst *road, tRoadOpenCRGQuery *q, const tRoadOpenCRGPriv *crg,
                    const double st[2], double *z, double gradient[2]);
// The same at x/y through the placed centre line; 0, 1 off the centre line's band, -1.
int roadOpenCRGxy2z(tRoadInst *road, tRoadOpenCRGQuery *q, const tRoadOpenCRGPriv *crg,
                    const double xy[2], double *z, double gradient[2]);
// An OpenCRG bump at x/y: its grid's height (on a base of 0) added to *z and grad (data mode
// 3, or with its add-on flag where a surface of the link answered: onCRG) or put in their place
// (0); outside the bump's area nothing changes. friction (optional) takes the bump's friction
// where it answers, when above 1e-9. 0, also outside; -1 on failure.
int roadBumpOpenCRGxy2z(tRoadInst *road, tRoadOpenCRGQuery *q, const tRoadBumpObj *bump, int onCRG,
                        const double xy[2], double *z, double gradient[2], double *friction);
// Whether x/y lies in an OpenCRG bump's area (its edges counted).
bool roadBumpOpenCRGAreaHolds(const tRoadBumpObj *bump, const double xy[2]);
// Whether an OpenCRG bump without the add-on flag, in the combination at the handle's link
// position and let act by its bump mask, holds the point: the link's surfaces give way to it.
bool roadOpenCRGBumpHidesSurface(const tRoadEval *h);
// u and v from the query's x/y; 0 or -1.
int openCRG_xy2uv(const tRoadOpenCRGPriv *crg, tRoadOpenCRGQuery *q);
// Height at the query's (u, v): z in the base, out the result; slopes (dz/du, dz/dv per metre,
// optional); 0, or -1 outside the grid and its transitions or for a non-finite result.
int openCRG_Eval(const tRoadOpenCRGPriv *crg, tRoadOpenCRGQuery *q, double *z, double slopes[2]);
// Cell of x on the ascending axis, the remembered index (in/out) and its neighbours tried first;
// the index or -1.
int openCRG_GetIndex(double x, const double *axis, int count, int *index);

// The elevation a surface of data mode 1 (centre line only) or 2 (elevation) gives the link at
// s: zOffset + zScale times the file's reference column along its centre line, with its first
// and second derivatives along s (e[0..2]); 1 when such a surface covers s, else 0.
int roadOpenCRGLinkElevation(const tRoadLinkRec *link, double s, double e[3]);
// The link surface at the handle's link position: 1 when a surface answered (z, gradient set).
int calcOpenCRG(tRoadEval *h, const tRoadOpenCRGPriv *crg);
// The surfaces of the handle's link (the last one first): 1 when one answered.
int roadCalcLinkOpenCRG(tRoadEval *h);
