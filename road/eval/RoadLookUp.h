// Road bounding boxes and the look-up grid: the box chains of every object that carries road
// surface (junctions, link pieces, reference-line pieces, route pieces), the road's overall and
// extended boxes, and the grid over the boxes of links, junctions and routes that the global
// searches descend. Built by the builder's finish on the thread that finishes the road, then
// only read (from any number of threads).
#pragma once

struct tRoadInst;
struct tRoadLinkRec;

// Six doubles: minimum x, y, z, then maximum x, y, z [m]; empty: minima 1e9, maxima -1e9.
typedef double tRoadBBox[6];

// Element kinds.
enum {
    ROAD_BB_OTHER = 0,       // another user of the generic grid (its own record as owner)
    ROAD_BB_JUNCTION = 1,
    ROAD_BB_LINK = 2,        // a piece of a link
    ROAD_BB_REFLINE = 3,     // a piece of a reference line
    ROAD_BB_ROADMARKING = 4, // a piece of a road marking's trajectory list
    ROAD_BB_TRFBARRIER = 5,  // a piece of a traffic barrier's trajectory list
    ROAD_BB_ROUTE = 6        // a piece of a route element
};

// One box for one piece of one object.
struct tRoadBBElem {
    tRoadBBox box;
    int kind;      // ROAD_BB_*
    double s0, s1; // kinds 2 .. 6: range along the carrying line, list or link [m]
    void *owner;   // kind 1 the junction record, 2 the link, 3 the reference line, 6 the route
    int routeElem; // kind 6: index of the route element
    int pathObjId; // kind 6: object id of that element's path
};

// A growing element array (first allocation 8, doubling; new slots hold the empty box).
struct tRoadBBElemArray {
    int n;
    int cap;
    tRoadBBElem *elem;
};

// A junction or link element of a leaf as the point search tests it: its x/y box beside it.
struct tRoadBBCand {
    double box[4];           // minimum x, y, maximum x, y [m]
    const tRoadBBElem *elem;
};

struct tRoadLookUp;

// The grid's inner nodes in one array (depth first, 32 bytes each) for the descent of a point:
// child k >= 0 is the next node, -1 none, k <= -2 the leaf -(k + 2).
struct tRoadLookUpNode {
    double split[2];
    int child[4];
};
struct tRoadLookUpFlat {
    tRoadLookUpNode *node;
    const tRoadLookUp **leaf;
};

// A node of the grid: kind 1 inner (split point, children lower-left, lower-right, upper-left,
// upper-right, NULL for a cell without elements), kind 2 leaf (NULL-terminated element list,
// owned by the leaf; the elements belong to their objects). A leaf of the road's grid also
// holds its junction and link elements in list order with their x/y boxes in one array, so
// that the point search tests the boxes of a cell without visiting elements it cannot use.
struct tRoadLookUp {
    int kind;
    double split[2];
    tRoadLookUp *child[4];
    tRoadBBElem **elems;
    int nCand;
    tRoadBBCand *cand;
    tRoadLookUpFlat *flat; // the root's descent array (NULL: the descent walks the nodes)
};
typedef tRoadLookUp tRoadLookUpStruct;

// ---- boxes ----

void roadResetBB(tRoadBBox box);
void roadAddXYZ2BB(double *box, const double xyz[3]); // nothing for a NULL box
void roadAddxyz2BB(double *box, double x, double y, double z);
// Appends an element to an array; the new element, or NULL when the array cannot grow.
tRoadBBElem *roadBBElemArrayAdd(tRoadBBElemArray *a);
// Shrinks an array to its count (frees it at 0; keepCap: the capacity stays).
void roadBBElemArrayFinish(tRoadBBElemArray *a, int keepCap);
void roadBBElemArrayFree(tRoadBBElemArray *a);

// Builds every object's boxes and the road box; 0, 1 when the progress hook cancelled, -4 when
// an element array could not grow (the road's boxes are then incomplete). Nothing (0) when the
// road's mode flags have bit value 1.
int roadCreateBBList(tRoadInst *road);
// The box pieces and overall box of one link and of its reference line, built anew. The border
// points are sampled every 2 m, the centre points every 3 m; everySample 0 skips those that lie
// on a linear stretch between two others of the same piece (they cannot move its box), 1
// evaluates each.
int roadBuildLinkBoxes(tRoadInst *road, tRoadLinkRec *link, int everySample);

// ---- the grid ----

// Frees the road's grid and builds it over the junction, link and route elements; 0, or -4.
int roadCreateLookUpStruct(tRoadInst *road);
void roadDeleteLookUpStruct(tRoadInst *road);
// A grid over count elements (a NULL is written behind the last) inside box; NULL on failure.
// The caller keeps the elements and the array; roadBBListDelete frees the grid.
tRoadLookUp *roadBBListCreateLookUpStruct(const tRoadBBox box, int count, tRoadBBElem **elems);
// The leaf whose cell holds xy; NULL outside box or at a cell without elements.
const tRoadLookUp *roadBBListGetLeaf(const tRoadLookUp *grid, const tRoadBBox box, const double xy[2]);
// The NULL-terminated element list of the leaf whose cell holds xy; NULL outside box or at a
// cell without elements.
tRoadBBElem *const *roadBBListGetElements(const tRoadLookUp *grid, const tRoadBBox box, const double xy[2]);
void roadBBListDelete(tRoadLookUp **grid);

// ---- public queries ----

// The road's box: (-100, -100, -1) .. (100, 100, 1) for a road without links, junctions and
// global reference lines; the extended box with a terrain loaded; else the road box.
void RoadGetBoundingBox(tRoadInst *road, double min[3], double max[3]);
int RoadGetBBCount(const tRoadInst *road); // the element count of the grid (0 for NULL)
double RoadGetNetworkLength(const tRoadInst *road); // 0 for NULL
// Height of the road under a point (node heights, terrain, links and global lines, junction
// centres; 0 when nothing answers).
double RoadGetZForXY(tRoadInst *road, const double xy[2]);
