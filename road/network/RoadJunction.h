// Road junctions: the places where links meet (type 20), of four kinds (Standard surface of
// Bezier patches, Area with outline and height map, Virtual on a through link, Direct across a
// straight line), with their arms (type 21) ordered in a ring, transition areas, main arms and
// the border and height queries that reference lines and evaluation ask of them. Records,
// internal operations of the kind files and the public API. One thread per instance; the
// height and border queries allocate nothing.
#pragma once

#include "road/geometry/RoadPolyline.h"

#include <vector>

struct tRoadInst;
struct tRoadObjEntry;
struct tRoadRefLinePriv;
struct tRoadLinkRec;
struct tRoadMeshData;
struct tRoadHeightMap;
struct tRoadSupportPoint2DPriv;
struct tRoadLaneSectionPriv;
struct tRoadMaterialPriv;

// Junction kinds.
typedef int tRoadJuncType;
enum { RJT_Simple = 0, RJT_Extended = 1, RJT_Virtual = 2, RJT_Direct = 3, RJT_Unknown = 4 };
enum { ROAD_JUNC_nArmsMax = 16 };

// Junction flag bits.
enum {
    ROAD_JUNC_SHAREDSIDE = 0x1,       // Standard: two side arms share the main patch's side
    ROAD_JUNC_AUTOMESH = 0x10000000,  // Area: the mesh height map is generated
    ROAD_JUNC_MESHADAPT = 0x08000000, // Area: the generated mesh must follow its surroundings
    ROAD_JUNC_VIROUTSIDE = 0x20000000 // Virtual: a side-link corner lies off the main link
};
// Arm flag bits (the link's profiles at an Area junction; no lateral transition at a Direct one).
enum {
    ROAD_ARM_KEEPELEV = 0x1, ROAD_ARM_KEEPSLOPE = 0x2, ROAD_ARM_DIRECTFREE = 0x4,
    ROAD_ARM_KEEPCAMBER = 0x8
};
// Road mode bit: the side patches of Standard junctions repair themselves.
enum { ROAD_MODE_AUTOAREA = 0x100000 };
// Height-map types.
enum { ROAD_HM_SIMPLE = 0, ROAD_HM_CRG = 1, ROAD_HM_MESH = 2, ROAD_HM_UNKNOWN = 3 };
// Node flag bits of junction borders (besides ROAD_PLNODE_KEEP and ROAD_PLNODE_MERGE).
constexpr unsigned ROAD_PLNODE_TRANS = 2;      // the node lies in a transition area
constexpr unsigned ROAD_PLNODE_ZEROBORDER = 8; // the node belongs to a zero-length border

// ---- public records ----

// Mesh height map (Area junctions with height-map type 2).
struct tRoadJunctionMesh {
    double originX, originY; // offset of the mesh origin from the junction centre [m]
    double z0;               // added to every height [m]
    double angle;            // rotation of the mesh [deg]; becomes the junction's angle
    double scaleU, scaleV;   // frame coordinates are divided by these before the look-up
    double zScale;           // factor on every grid height
    int mode;                // interpolation: 1 bilinear, 2/3 cell corner, else bicubic
    int nU, nV;              // grid rows (u) and columns (v)
    double *uSpacing;        // nU + 1 spacings of the u axis [m]
    double *vSpacing;        // nV + 1 spacings of the v axis [m]
    double **rows;           // nU rows of nV heights [m]
};

struct tRoadJunction {
    double x, y;     // centre of the junction [m]
    double friction; // surface friction coefficient
    int flags;       // ROAD_JUNC_* and the user's bits
    int type;        // tRoadJuncType
    int speedType;   // road speed type of the junction area
    int hmType;      // ROAD_HM_*
    double *hmParam; // seven values: angle [deg], z0, c_u, c_v, c_uv, c_vv, c_uvv (NULL none)
    tRoadJunctionMesh *hmMesh; // mesh height map, NULL none
};

struct tRoadJunctionArm {
    double lengthOnLink; // distance from the link node (Virtual junctions: s on the main link) [m]
    double transLength;  // length of the transition area along the border [m], 0 none
    int armFlags;        // ROAD_ARM_*
};

struct tRoadAutoMeshParam {
    double angle;    // grid heading [deg]
    double cellSize; // [m]
    int smoothing;   // 0 .. 3
};

enum { ROAD_POI_nLanes = 30 };
struct tRoadJunctionArmPOI {
    double x, y, z;   // the arm's point [m]
    double reserved[3];
    int linkId;       // -1 without link
    int nLanes[2];    // lanes of the first and the second side
    int laneIds[2][ROAD_POI_nLanes];
    double refPoint[2][ROAD_POI_nLanes][3];    // reference-line point at the arm (per side)
    double centrePoint[2][ROAD_POI_nLanes][3]; // lane centre point at the arm
};
struct tRoadJunctionPOI {
    double x, y, z;
    int nArms;
    tRoadJunctionArmPOI arm[ROAD_JUNC_nArmsMax]; // in ring order from the first arm
};

// RoadGetJuncInfo: the links at the arms in ring order.
struct tRoadJunctionInfo {
    int juncId;
    int nArms;
    int reserved[ROAD_JUNC_nArmsMax]; // left as the caller set them
    int linkIds[ROAD_JUNC_nArmsMax];
};

struct tRoadVirJunction {
    int side;      // side of the main link the junction area lies on (0 left, 1 right)
    double sStart; // s of the entering main arm on the main link [m]
    double sEnd;   // s of the leaving main arm [m]
    int sideArm;   // object id of the side arm
    int startArm;  // object id of the arm at sStart
    int endArm;    // object id of the arm at sEnd
};

// Result of the arm boundary scan (the caller frees nodes).
struct tRoadScanNode {
    double x, y, z;
    int beginId; // raised-border object beginning here, -1 none
    int endId;   // one ending here, -1 none
};
struct tRoadScanPolyline {
    int count;
    tRoadScanNode *nodes;
    int juncId;
    int reserved; // -1
};

// ---- internal records ----

struct tRoadJunctionArmPriv;
struct tRoadJunctionRec;
using tRoadJunctionPriv = tRoadJunctionRec;

// Where a side patch attaches.
struct tRoadBPMSeq {
    int reserved[2];
    double endAngle[2];              // the arm's border angle of side 0 and 1 at end 1 [rad]
    int reversed;                    // 1: the inner edge is the neighbour's side0 reversed
    tRoadJunctionArmPriv *neighbour; // the arm it attaches to (a main arm: the main patch)
    struct tRoadBPM *attachedTo;     // the patch used
    double span[2];                  // the part of the attached side the inner edge is, before
                                     // the arm's own cut: parameters along the inner edge
};

// The slab that holds a cubic Bezier piece in x/y: along its chord from o (unit direction a) and
// across it (a turned left), the range of its control points.
struct tRoadBPMSlab {
    double o[2], a[2];
    double lo[2], hi[2]; // along, across
};
void roadBPMSlabOf(const double Q[4][2], tRoadBPMSlab *slab);

// What an inversion needs to pass over a patch that cannot hold a point, in x/y, set with the
// coefficients: the box of the control net, the boundary's control polygon (mouth, side 1,
// inner edge back, side 0 back; closed) and the slab of each edge.
struct tRoadBPMBounds {
    double box[4];           // xmin, ymin, xmax, ymax
    double rim[13][2];       // rim[3e .. 3e + 3]: the control points of edge e
    tRoadBPMSlab slab[4];
};

// A bicubic Bezier patch; u across the mouth (side 0 to side 1), v from the mouth inwards.
// Control values per coordinate x, y, z.
struct tRoadBPM {
    double side0[3][4];    // u = 0: P(0, 0..3)
    double side1[3][4];    // u = 1: P(3, 0..3)
    double mouth[3][4];    // v = 0: P(0..3, 0)
    double inner[3][4];    // v = 1: P(0..3, 3)
    double interior[3][4]; // P(1,1), P(2,1), P(1,2), P(2,2)
    double innerPoly[2][4]; // power basis of the inner edge's x and y (side patches)
    double coef[3][16];    // per coordinate: coef[4i + j] multiplies u^(3-i)·v^(3-j)
    tRoadBPMBounds bounds; // set with the coefficients of x and y
    tRoadBPMSeq *seq;      // attachment (side patches), owned
    int valid;             // 1 valid, 0 invalid, -1 unchecked (main patch)
    tRoadSupportPoint2DPriv *centreLine; // owned piece along the patch's centre line
};

// The strip between a link end and the junction surface over which heights are blended.
struct tRoadTransitionArea {
    double length;             // along the border [m] (1e-6: none)
    double p0[3], p1[3];       // corners on the link side; u runs p0 -> p1
    double p2[3], p3[3];       // corners on the junction side (p3 opposite p0)
    double e01[2], e32[2], e03[2], e12[2];
    double len01, len32, len03, len12;
    double twist[2];           // p0 - p1 + p2 - p3
    double d01[2], d03[2];
    double qa2;                // 2·(twist × d03)
    double qc0;                // (d01 × d03)²
    tRoadOutline outline;      // parts: link edge, own border, junction edge, previous border
    int flags;                 // bit 1: a border node cannot be evaluated
};

// The (u, v) of a point in a transition area with its geometry.
struct tRoadTransEval {
    double u, v;
    double C[2];    // point on the link edge at u
    double E[2];    // point on the junction edge at u
    double EC[2];   // E - C
    double L;       // |E - C|
    double n[2];    // unit v direction
    double m[2];    // unit u direction at v
};

struct tRoadJunctionArmPriv {
    tRoadJunctionArmPriv *prev, *next; // ring neighbours
    tRoadMaterialPriv *material; // its material slot, owned
    int objId;
    int linkId;       // connected link (or junction link), -1 none
    int bndRefLineId; // boundary reference line, -1 none
    int slot;         // index in the junction's arm slots
    int linkNode;     // 0 start node, 1 end node, -1 none (Virtual: inside the main link)
    int armFlags;
    double angle;     // around the junction centre [deg, 0 .. 360)
    double pos[3];    // link reference-line point at the node
    double dir[2];    // unit direction there, from the link into the junction
    double lengthOnLink;
    double bndAngle[4]; // Bezier-border angle [rad], index side·2 + end
    double bndValue[4]; // Bezier-border value, same index
    tRoadBPM *bpm;      // own patch (Standard), NULL for main arms
    tRoadRefLinePriv *bndRefLine;
    int mouthIdx;       // the mouth's curve or part in the junction outline
    int borderIdx;      // the border's curve or part (to the next arm)
    tRoadTransitionArea trans;
};

// A Virtual junction's record, listed on its main link.
struct tRoadLinkVirJunc {
    double sStart, sEnd;
    tRoadLaneSectionPriv *startLS, *endLS;
    int side;      // 0 left, 1 right of the main link
    int juncObjId;
    int linkObjId; // main link, -1 none
    int startArm, endArm; // arm ids at sStart and sEnd, -1 none
    double curve1X[4], curve1Y[4]; // boundary curve 1 (E1 -> M1) over s in [0, len1]
    double curve2X[4], curve2Y[4]; // boundary curve 2 (E2 -> M2)
    double len1, len2;
    int footSearches; // foot-point searches of the boundary curves' nodes in the last update
};

// The mesh height map as the junction keeps it.
struct tRoadJunctionMeshPriv {
    double originX, originY, z0;
    double invScaleU, invScaleV; // 1 / scale
    double zScale;
    int mode;
    tRoadMeshData *mesh;
};

// What the patches of a Standard junction give the points of each cell of a lattice over the
// junction's box, set with the boxes: per cell and slot (0 the main patch, 1 + i the patch of
// arm i) the cover of every point of the cell (0 or 2 as roadBPMCover gives it), or 3 where the
// points of the cell may differ. Holds for inversion tolerances up to tol.
struct tRoadJuncPatchCells {
    double x0, y0;          // lower corner of the lattice [m]
    double inv;             // 1 / cell size [1/m]
    int nx, ny, nSlots;
    double tol;             // [m]
    const tRoadBPM **patch; // the patch of each slot when classified (NULL none)
    unsigned char *cover;   // [(iy * nx + ix) * nSlots + slot]
};

struct tRoadJunctionRec {
    int nBBox, bboxCap;  // bounding-box pieces (evaluation)
    double bbox[6];
    unsigned bboxFlags;
    void *bboxList;
    int type;
    int speedType;
    double x, y;
    double z;            // centre height
    int reserved;
    double friction;
    int juncIdx;         // slot in the road's junction array
    int objId;
    tRoadBPM mainPatch;
    int nArms, armCapacity;
    tRoadJunctionArmPriv *mainArm1, *mainArm2;
    tRoadJunctionArmPriv *firstArm, *lastArm;
    tRoadJunctionArmPriv **arms;
    int flags;
    int nSeq1, nSeq2;
    tRoadJunctionArmPriv **seq1, **seq2;
    tRoadLinkVirJunc *virJunc;
    // The junction's reference lines (kind 1) are its children of type 50 in the object table.
    int nConPaths, conPathCapacity;
    void **conPaths;     // connector paths (their records begin with their object id)
    int nJuncLinks, juncLinkCapacity;
    struct tRoadJunctionLinkPriv **juncLinks;
    int nBumpCombs;
    void *bumpCombs;
    tRoadMaterialPriv *material; // its material slot, owned
    double angle;        // junction frame [deg]
    double cosAngle, sinAngle;
    double gridParam[5]; // c_v, c_vv, c_u, c_uv, c_uvv
    tRoadOutline *outline;
    int hmType;
    tRoadJunctionMeshPriv *hmMesh;
    double autoMeshAngle;
    double autoMeshCellSize;
    int autoMeshSmoothing;
    void *crgSurface;    // first int: the OpenCRG object id
    void *crgEval;
    double uvBox[4];     // u min, v min, u max, v max in the junction frame
    int rowCtrlId;
    tRoadJuncPatchCells *patchCells; // Standard: built with the boxes, dropped by an update
};

// ---- junctions (RoadJunction.cpp) ----

int roadJunctionHasValidNumOfArms(int kind, int n);
tRoadJunctionPriv *roadJunctionOf(tRoadInst *road, int id); // NULL for other ids
tRoadJunctionArmPriv *roadJunctionArmOf(tRoadInst *road, int id);
tRoadJunctionPriv *roadJunctionOfArm(tRoadInst *road, const tRoadJunctionArmPriv *arm);
// The junction's reference lines (kind 1, its children of type 50 in the object table) in id
// order, as a walk of the whole table meets them: the lines per junction without that walk.
std::vector<tRoadRefLinePriv *> roadJunctionRefLines(tRoadInst *road, int juncId);
int roadAddJunction(tRoadInst *road, const tRoadJunction *rec, int id);
void roadDeleteJunction(tRoadInst *road, tRoadJunctionPriv **slot);
int roadUpdateJunction(tRoadInst *road, tRoadJunctionPriv *junc);
void cpRoadJunc2Junc(tRoadInst *road, const tRoadJunction *rec, tRoadJunctionPriv *junc);
int roadJunctionCheckConnections(tRoadInst *road, tRoadJunctionPriv *junc);
// The junction's connector paths that lost their start or end reference (-1) are deleted with
// a warning; the one in a slot: 1 deleted, 0 kept (or an empty slot).
void roadJunctionCheckConPaths(tRoadInst *road, tRoadJunctionPriv *junc);
int roadJunctionCheckConPathRefs(tRoadInst *road, tRoadJunctionPriv *junc, int slot);
int roadJunctionResortArms(tRoadInst *road, tRoadJunctionPriv *junc);
void roadJunctionArmsUpdateXYZSUV(tRoadInst *road, tRoadJunctionPriv *junc);
int roadJunctionUpdateBoundaryReflines(tRoadInst *road, tRoadJunctionPriv *junc);
int roadJunctionCheckBoundaryRefLines(tRoadInst *road, tRoadJunctionPriv *junc);
int roadJunctionRefLineExists(tRoadInst *road, int juncId, int armA, int armB);
int roadJunctionAddRefLine(tRoadInst *road, int juncId, int startArm, int endArm);
// The junction's reference line between the arms by which two paths (lane, user or connector
// paths on links) leave and enter the junction: the first path's at its end in its direction of
// travel, the second's at its start; on the main link of a Virtual junction its start and end
// arms, both paths on it: the arms at the path positions s1 and s2. The first line joining the
// two arms, *dir 1 when it runs from the first arm to the second (also for one arm), else -1;
// NULL when an arm or the line is missing.
tRoadRefLinePriv *roadJunctionGetRefLine(tRoadInst *road, int juncId, double s1, double s2,
                                         int path1, int path2, int *dir);
void roadJunctionDeleteRampRefLines(tRoadInst *road);
int roadJunctionGetBorderXY(tRoadInst *road, tRoadJunctionPriv *junc,
                            const tRoadRefLinePriv *line, const double xy[2], double out[2]);
int roadJunctionCalcZ(tRoadInst *road, tRoadJunctionPriv *junc, const double xy[2], double *z,
                      double grad[2]);
int roadJunctionZIsUsed(const tRoadJunctionPriv *junc);
int roadJunctionIsInvalid(tRoadInst *road, tRoadJunctionPriv *junc, int log);
int roadJunctionError(tRoadInst *road, int id);
int roadJunctionGetRJT(tRoadInst *road, int id);
int roadJunctionAllJArmsConnected(tRoadInst *road, int juncId);
int roadJunctionGetOuline(tRoadInst *road, tRoadObjEntry *e, tRoadRoadOutline *out);
const tRoadPolyline *roadJunctionGetJArmPolyline(const tRoadJunctionPriv *junc,
                                                 const tRoadJunctionArmPriv *arm);
const double *roadJunctionGetJArmCurve(const tRoadJunctionPriv *junc,
                                       const tRoadJunctionArmPriv *arm); // 3 × 4 doubles
// The angle rule of the junction code: heading of (dx, dy) in [0, 360), 0 for a null vector.
double roadJunctionHeading(double dx, double dy);
// Whether the walk of the ring from first reaches arm (stops at lastArm or a null next).
int roadJunctionArmInRing(const tRoadJunctionPriv *junc, const tRoadJunctionArmPriv *arm);
// The z profile end value that the junction at a link end defines (Area, Direct): 1 with value
// and gradient, 0 when the profile keeps its own (index 0 elevation, 1 slope, 2 camber).
int roadJunctionZProfileEnd(tRoadInst *road, const tRoadLinkRec *link, int index, int end,
                            double *value, double *gradient);
int roadZProfileJunctionDefines(tRoadInst *road, const tRoadLinkRec *link, int index, int end);

// ---- arms (RoadJunctionArm.cpp) ----

int roadAddJunctionArm(tRoadInst *road, int juncId, const tRoadJunctionArm *rec, int bndRefLineId,
                       int id);
int roadDeleteJunctionArm(tRoadInst *road, tRoadJunctionArmPriv *arm);
void roadJunctionArmSetAngle(tRoadInst *road, int armId, double sideLength);
int roadJunctionArmCheckBoundaryRefLine(tRoadInst *road, int armId);
int roadJunctionArmGetXYZSUV(tRoadInst *road, int armId, double d, double xyz[3], double dir[2]);
double roadJunctionArmGetS(tRoadInst *road, int armId);
int roadJunctionArmError(tRoadInst *road, int id);
void roadJunctionArmSetBPMBoundaryDefaults(tRoadJunctionArmPriv *arm, int zero);
int roadJunctionArmGetOuline(tRoadInst *road, tRoadObjEntry *e, tRoadRoadOutline *out);
void roadJunctionArmRegisterKind(void);

// ---- transition areas (RoadTransitionArea.cpp) ----

int roadJunctionArmTransitionAreaIsInvalid(tRoadInst *road, tRoadJunctionArmPriv *arm, int log);
int roadJunctionArmTransitionAreaUpdateOutline(tRoadInst *road, tRoadJunctionArmPriv *arm);
void roadTransitionAreaResetOutline(tRoadTransitionArea *ta);
void roadTransitionAreaCompleteParams(tRoadTransitionArea *ta);
int roadTransitionAreaSetEval(const tRoadTransitionArea *ta, const double xy[2], tRoadTransEval *out);
int roadTransitionAreaEvalXY(tRoadInst *road, tRoadJunctionPriv *junc, int armId, const double xy[2],
                             double *z, double grad[2], double second[2]);
void roadTransitionAreaDZDUV2DZDXY(const tRoadTransEval *ev, const double dzduv[2], double out[2]);
void roadTransitionAreaDZDXY2DZDUV(const tRoadTransEval *ev, const double dzdxy[2], double out[2]);
int roadTransitionAreaIsInvalid(tRoadTransitionArea *ta);
// Empties and frees the four parts of an arm's transition outline.
void roadTransitionAreaFreeOutline(tRoadTransitionArea *ta);
int roadTransitionAreaAllocOutline(tRoadTransitionArea *ta);

// ---- Standard junctions (RoadJunctionStandard.cpp) ----

int roadSimpleJunctionUpdate(tRoadInst *road, tRoadJunctionPriv *junc);
void updateJunctionMainPatch(tRoadInst *road, tRoadJunctionPriv *junc);
void updateJunctionBPMCreateSequence(tRoadJunctionPriv *junc, int flag); // 1 sequence 1, 0 sequence 2
void updateJunctionPatch(tRoadInst *road, tRoadJunctionPriv *junc, int flag);
void updateJunctionArmBPM(tRoadInst *road, tRoadJunctionPriv *junc, tRoadJunctionArmPriv *arm);
int isValidBPM(const tRoadBPM *patch);
void setBPMInterpolationMatrix(tRoadBPM *patch, int coord);
int checkCurve(const double curve[2][4], const double start[2], const double end[2]);
void cutBezier3D(double x[4], double y[4], double z[4], double a, double b);
void roadSimpleJunctionCleanUpBPMs(tRoadInst *road, tRoadJunctionPriv *junc);
void roadFreeBPM(tRoadBPM **patch); // frees a side patch with its buffers
void roadClearBPMBuffers(tRoadBPM *patch);
int roadSimpleJunctionArmGetOuline(tRoadInst *road, tRoadJunctionArmPriv *arm, tRoadRoadOutline *out);
int roadSimpleJunctionTransformAllInvalidSimpleJunc2Extended(tRoadInst *road);
int roadJunctionArmBPMIsValid(tRoadInst *road, int armId);
// The patch of an arm of a Standard junction (the main patch for a main arm), NULL none.
tRoadBPM *roadJunctionArmPatch(tRoadJunctionPriv *junc, tRoadJunctionArmPriv *arm);

// ---- Direct junctions (RoadJunctionDirect.cpp) ----

int roadDirectJunctionUpdate(tRoadInst *road, tRoadJunctionPriv *junc);
void setDirectJuncAngles(tRoadInst *road, tRoadJunctionPriv *junc);
int roadDirectJunctionCheckConnection(tRoadInst *road, const tRoadJunctionPriv *junc,
                                      const tRoadRefLinePriv *line, int node, double cross[2],
                                      double dir[2], double dl[2]);

// ---- Area junctions (RoadJunctionArea.cpp) ----

int roadExtendedJunctionUpdate(tRoadInst *road, tRoadJunctionPriv *junc);
void extJuncOutlineGetZ(tRoadInst *road, tRoadJunctionPriv *junc);
int roadExtendedJunctionGetOutline(tRoadInst *road, tRoadJunctionPriv *junc, tRoadRoadOutline *out);
void roadExtendedJunctionGetUVBBox(tRoadInst *road, tRoadJunctionPriv *junc, double box[4]);
int roadExtendedJunctionGetUVBBoxWithTransitionArea(tRoadInst *road, tRoadJunctionPriv *junc,
                                                   double box[4]);
void roadExtendedJunctionGetRoadHMContent(tRoadInst *road, const tRoadJunctionPriv *junc, int hmType,
                                          void *out);
void roadExtendedJunctionCopyHeightMapContent(const void *src, void *dst, int hmType);
void roadExtendedJunctionFreeHMContent(tRoadInst *road, tRoadJunctionPriv *junc, int hmType);
// Frees what a public record's height-map blocks own (hmParam, hmMesh with its arrays).
void roadJunctionFreeHMRecord(tRoadJunction *rec);
// (Re)builds the junction's mesh from a public mesh record; 0, or -13 (logged) for a broken one.
int roadExtendedJunctionSetMesh(tRoadInst *road, tRoadJunctionPriv *junc, const tRoadJunctionMesh *m);
int roadFitExtendedJunctionSimpleHM2ConnectedLinks(tRoadInst *road, tRoadJunctionPriv *junc);
int roadFitExtendedJunctionMeshHM2ConnectedLinks(tRoadInst *road, tRoadJunctionPriv *junc);
void roadExtendedJunctionFitAutoMeshs2ConnectedLinks(tRoadInst *road);
void roadExtendJunctionUnsetAllAutoMeshNeedsAdaptionFlags(tRoadInst *road);
// The sampled border of an arm's boundary line: h, s1, s2 of a border of length L between
// transition lengths a (this arm) and b (the next arm).
void roadExtendedJunctionBorderSplit(double L, double a, double b, double *h, double *s1, double *s2);
// The sampled border of arm A to its next arm N along A's boundary line (of positive length)
// into pl, setting A's corners p1, p2 and N's p0, p3.
void roadExtendedJunctionSampleBorder(tRoadInst *road, tRoadJunctionPriv *junc, tRoadJunctionArmPriv *A,
                                      tRoadJunctionArmPriv *N, const tRoadRefLinePriv *line, tRoadPolyline *pl);

// ---- Virtual junctions (RoadJunctionVirtual.cpp) ----

int roadVirtualJunctionUpdate(tRoadInst *road, tRoadJunctionPriv *junc);
int roadVirtualJunctionGetOutline(tRoadInst *road, tRoadJunctionPriv *junc, tRoadRoadOutline *out);
int roadVirtualJunctionGetJArms(tRoadInst *road, tRoadJunctionPriv *junc, const tRoadLinkRec *link,
                                double s1, double s2, int *arm1, int *arm2);
void roadVirtualJunctionResort(tRoadInst *road, int linkId);

// ---- public API ----

int RoadAddJunction(tRoadInst *road, const tRoadJunction *rec);
// Fills rec with freshly allocated hmParam (and hmMesh); the caller frees them
// (roadJunctionFreeHMRecord or RoadFreeObjectContent).
int RoadGetJunction(tRoadInst *road, int id, tRoadJunction *rec);
int RoadSetJunction(tRoadInst *road, int id, const tRoadJunction *rec);
int RoadDeleteJunction(tRoadInst *road, int id);
int RoadJunctionSetMainArms(tRoadInst *road, int id, int arm1, int arm2);
int RoadJunctionGetMainArms(tRoadInst *road, int id, int *arm1, int *arm2);
int RoadGetJunctionPOI(tRoadInst *road, int id, tRoadJunctionPOI *poi);
int RoadFindJunction(tRoadInst *road, double x, double y, double z, double tolXY, double tolZ);
int RoadGetJuncInfo(tRoadInst *road, int id, tRoadJunctionInfo *info);
int RoadGetJunctionObjIds(tRoadInst *road, int **ids);
int RoadGetJunctionCount(tRoadInst *road);
int RoadJuncIdGetJuncObjId(tRoadInst *road, int slot);
int RoadJuncObjIdGetJuncId(tRoadInst *road, int id);
int RoadJunctionAreaIsValid(tRoadInst *road, int id);
int RoadJunctionGetType(tRoadInst *road, int id);
int RoadJunctionGetOpenCRGObjId(tRoadInst *road, int id);
double RoadJunctionGetKnotZ(tRoadInst *road, int id);

int RoadAddJunctionArm(tRoadInst *road, int juncId, const tRoadJunctionArm *rec);
int RoadGetJunctionArm(tRoadInst *road, int id, tRoadJunctionArm *rec);
int RoadSetJunctionArm(tRoadInst *road, int id, const tRoadJunctionArm *rec);
int RoadDeleteJunctionArm(tRoadInst *road, int id);
int RoadGetJunctionArmObjIds(tRoadInst *road, int juncId, int **ids);
double RoadGetJunctionArmAngle(tRoadInst *road, int id);
int RoadGetPreviousJunctionArm(tRoadInst *road, int id);
int RoadGetSuccessiveJunctionArm(tRoadInst *road, int id);
int RoadGetJunctionArmRefline(tRoadInst *road, int id);
int RoadJunctionArmSetBoundary(tRoadInst *road, int id, int side, int end, double value,
                               double angleDeg);
int RoadJunctionArmGetBoundary(tRoadInst *road, int id, int side, int end, double *value,
                               double *angleDeg);
int RoadGetJunctionArmPOI(tRoadInst *road, int id, tRoadJunctionArmPOI *poi);

int RoadGetBPMCount(tRoadInst *road);
int RoadGetInvalidBPMCount(tRoadInst *road);
unsigned RoadSetAutomaticJunctionAreaAdaption(tRoadInst *road, int on);
int RoadJunctionArmGeoEval(tRoadInst *road, int id, const double uv[2], double xyz[3],
                           double normal[3]);
int RoadJunctionArmUOnBezV1ToJunctionArmUV(tRoadInst *road, int id, double x, int *neighbourId,
                                           double uv[2]);
int RoadJunctionArmGetBoundaryXYZ(tRoadInst *road, int id, int side, int end, double xyz[3],
                                  double *angleDeg);
int RoadJunctionArmGetBPMBoundaryEnds(tRoadInst *road, int id, double start[2], double end[2]);
double RoadJunctionArmGetBPMBoundaryRelOffset(tRoadInst *road, int id, int reverse, double tol,
                                              double xy[2]);

int RoadDirectJunctionCheckConnection(tRoadInst *road, const double centre[2], double angleDeg,
                                      int linkId, int node);
int RoadDirectJunctionGetConnections(tRoadInst *road, int n, const int *linkIds, const int *nodes,
                                     double centre[2], double *angleDeg, int **flags);
int RoadScanJunctionArmBoundary(tRoadInst *road, int armId, tRoadScanPolyline *out);
int scanSimpleJunctionArmBoundary(tRoadInst *road, tRoadJunctionPriv *junc, tRoadJunctionArmPriv *arm,
                                  tRoadScanPolyline *out);

int RoadJunctionFitSurf2ConnectedLinks(tRoadInst *road, int id);
int RoadJunctionFitHM2Samples(tRoadInst *road, int id, int n, const double *samples);
int RoadJunctionGetHeightMapType(tRoadInst *road, int id);
int RoadExtendedJunctionAutoMeshFlagIsSet(tRoadInst *road, int id);
int RoadExtendedJunctionSetAutoMeshFlag(tRoadInst *road, int id, int flag);
int RoadExtendedJunctionGetAutoMeshParam(tRoadInst *road, int id, tRoadAutoMeshParam *p);
int RoadExtendedJunctionSetAutoMeshParam(tRoadInst *road, int id, const tRoadAutoMeshParam *p);
// The junction's outline in public form (Area and Virtual junctions), parts owned by the
// caller (roadFreeRoadOutline).
int RoadJunctionGetOutline(tRoadInst *road, int id, tRoadRoadOutline *out);
void roadFreeRoadOutline(tRoadRoadOutline *out);

int RoadGetVirJunction(tRoadInst *road, int id, tRoadVirJunction *out);

// Registers the kinds of junctions, arms and junction links and what the reference lines ask of
// junctions; idempotent.
void roadJunctionRegisterKinds(void);
