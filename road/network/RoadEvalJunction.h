// Road evaluation on junctions: the Bezier patches of Standard junctions (point, tangents,
// normal, inversion from x/y), the height of Standard, Area and Virtual junctions at x/y with
// and without their transition areas, the height of a link at a junction arm, and the
// conversions between surface normals and gradients. Called by the junction kinds and, per
// query, by the evaluation; nothing here allocates or logs.
#pragma once

struct tRoadInst;
struct tRoadBPM;
struct tRoadJunctionRec;
struct tRoadJunctionArmPriv;

// ---- patches ----

// X, Y, Z at (u, v) and (normal not NULL) the unit normal; -1 for a NULL patch.
int roadCalcBPM(const tRoadBPM *patch, double u, double v, double xyz[3], double normal[3]);
// The partial derivatives ∂P/∂u and ∂P/∂v (each may be NULL).
void roadCalcBPMDeriv(const tRoadBPM *patch, double u, double v, double pu[3], double pv[3]);
// The second partial derivatives ∂²P/∂u² and ∂²P/∂v² (each may be NULL).
void roadCalcBPMDeriv2(const tRoadBPM *patch, double u, double v, double puu[3], double pvv[3]);
// All of it in one evaluation: X, Y, Z and their first and second partial derivatives (the
// second ones each may be NULL; both NULL spare their work).
void roadCalcBPMFull(const tRoadBPM *patch, double u, double v, double xyz[3], double pu[3], double pv[3],
                     double puu[3], double pvv[3]);
// Z and its partial derivatives Zu, Zv at (u, v).
void roadCalcBPMHeight(const tRoadBPM *patch, double u, double v, double z[3]);
// The gradient dz/dx, dz/dy of a surface from its partial derivatives Pu, Pv (Cramer's rule on
// Xu·gx + Yu·gy = Zu, Xv·gx + Yv·gy = Zv); -1 (g untouched) where |Xu·Yv - Xv·Yu| <= 1e-9.
int roadBPMGradient(const double pu[3], const double pv[3], double g[2]);
// Unit normal Pu × Pv (left unnormalised when its length is at most 1e-9).
void calcBPM_NUV(const tRoadBPM *patch, double u, double v, double normal[3]);
// Unit tangents Pu, Pv in 3D and their plane forms; a length of at most 1e-9 stays as it is.
int roadCalcdBPMdu(const tRoadBPM *patch, double u, double v, double t[3]);
int roadCalcdBPMdv(const tRoadBPM *patch, double u, double v, double t[3]);
int roadCalcdBPMdu_2D(const tRoadBPM *patch, double u, double v, double t[2]);
int roadCalcdBPMdv_2D(const tRoadBPM *patch, double u, double v, double t[2]);
// The patch's bounds in x/y from its control net (after the net's x and y are set).
void roadBPMSetBounds(tRoadBPM *patch);
// A start for the inversion at xy: (u, v) of xy on the bilinear surface through the patch's
// four corners, clamped to [0, 1] (on a patch whose edges are nearly straight, next to the
// answer; else still inside the patch). Needs the bounds set.
void roadBPMStartUV(const tRoadBPM *patch, const double xy[2], double uv[2]);
// (u, v) of the patch point above xy by Newton steps from start (NULL: the corners' start of
// roadBPMStartUV) and five fixed starts; 0, or -1 when none converges or the patch is not valid
// (uv untouched).
int roadBPMxy2uv(const tRoadBPM *patch, int maxIter, double eps, const double start[2],
                 const double xy[2], double uv[2]);
// Whether the patch may hold xy within eps (the cheap test that roadBPMxy2uv starts with): 0 it
// cannot (or the patch is NULL or not valid), 1 only near an edge, 2 inside the boundary's control
// polygon (the patch holds xy unless it lies within eps of an edge).
int roadBPMCover(const tRoadBPM *patch, double eps, const double xy[2]);
// The cover that roadBPMCover gives every point of each cell of a lattice (nx by ny cells of
// the given size from (x0, y0), row by row; out[(iy * nx + ix) * stride]) with a tolerance up
// to eps: 0 or 2, or 3 where the points of the cell may differ (an edge comes near the cell).
void roadBPMCoverOfCells(const tRoadBPM *patch, double eps, double x0, double y0, double size, int nx, int ny,
                         unsigned char *out, int stride);
// roadBPMxy2uv without the cheap test, for a caller that made it; with jac not NULL also the
// partial derivatives of x and y at the answer (Xu, Xv, Yu, Yv) that its last round evaluated.
int roadBPMxy2uvCovered(const tRoadBPM *patch, int maxIter, double eps, const double start[2], const double xy[2],
                        double uv[2], double jac[4]);
// z (xyz[2]) and the unit normal of a Standard junction at xyz[0..1]; 0, or -1 when the
// junction is not Standard, has no arms, or no valid patch holds the point.
int roadCalcSimpleJuncZNUV(tRoadInst *road, int juncId, double xyz[3], double normal[3]);

// ---- Area and Virtual junctions ----

// What a junction's height map asks of the surfaces above the network; filled when the road's
// kinds are registered. Each entry says what a missing one answers.
struct tRoadJunctionServices {
    // Height (and gradient dz/dx, dz/dy, optional) of the junction's OpenCRG surface at xy, on
    // a base of 0: 0 where it answers, non-zero elsewhere (off its band, no surface). Missing:
    // -1, the simple surface stands in.
    int (*OpenCRGxy2z)(tRoadInst *road, const tRoadJunctionRec *junc, const double xy[2], double *z,
                       double grad[2]);
};
extern tRoadJunctionServices RoadJunction_Services;

// Height (and gradient dz/dx, dz/dy; curvature vectors, each output may be NULL) of an Area
// junction's own surface at xy by its height-map type; 0, or -1 for an unknown type.
int extJuncEvalXY(tRoadInst *road, const tRoadJunctionRec *junc, const double xy[2], double *z,
                  double grad[2], double curvX[2], double curvY[2]);
int juncCalcSimple(tRoadInst *road, const tRoadJunctionRec *junc, const double xy[2], double *z,
                   double grad[2], double curvX[2], double curvY[2]);
// Cell index of value on an axis of count positions: 0 inside, 1 clamped, -1 none.
int getMDataIndex(double value, const double *axis, int count, int *index);
// The junction's own area (Area: its height map; Virtual: the main link's border); 0 or -1.
int roadExtAndVirJunctionEvalXY(tRoadInst *road, const tRoadJunctionRec *junc, const double xy[2],
                                double *z, double grad[2], double curv[2]);
int roadCalcJArmJuncZ(tRoadInst *road, const tRoadJunctionRec *junc, const double xy[2], double *z,
                      double grad[2]);
// With the transition areas of the arms: an arm's transition outline that holds xy blends,
// else the junction's outline gives its own height; -1 outside or for an invalid junction.
int roadJunctionEvalXYWithTransArea(tRoadInst *road, tRoadJunctionRec *junc, const double xy[2],
                                    double *z, double grad[2], double curv[2]);
// The same for a point the caller knows to lie on the junction's outline (onOutline 1: a node
// of it), which is not tested against the outline again.
int roadJunctionEvalXYOnOutline(tRoadInst *road, tRoadJunctionRec *junc, const double xy[2],
                                int onOutline, double *z, double grad[2], double curv[2]);
// Height of the arm's link at its node, at the fraction of the carriageway between its borders
// (1: the border where the arm's boundary line starts, 0: where the previous arm's ends);
// gradient optional. 0, or -1 when a border cannot be found.
int roadCalcJArmLinkZ(tRoadInst *road, const tRoadJunctionArmPriv *arm, const tRoadJunctionRec *junc,
                      double frac, double *z, double grad[2]);

// ---- normals and gradients ----

void roadNUV2DZDXY(const double normal[3], double out[2]); // (0, 0) when |n.z| <= 1e-9
void roadDZDXY2NUV(const double dz[2], double normal[3]);
void roadSUVDZDST2NUV(const double dir[2], const double dzdst[2], double normal[3]);
