// Named-value layouts of the geometry and network kinds: for reference lines, segments, their
// 2D support-point curves and points, 1D nodes and node profiles, links, z profiles, lane
// sections, lanes, lateral offsets, junctions with their height maps, junction arms, junction
// links, the path kinds and the user paths' nodes, which field of the kind's public record each
// slot of its named-value record fills. Registered at start-up, before any road exists; read-only afterwards.
#include "road/file/RoadSCE.h"

#include "road/core/Road.h"
#include "road/network/RoadConPath.h"
#include "road/network/RoadCustomPath.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadJunctionLink.h"
#include "road/core/RoadKind.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadLateralOffset.h"
#include "road/network/RoadLink.h"
#include "road/core/RoadNameTable.h"
#include "road/network/RoadNode1D.h"
#include "road/network/RoadPathNode.h"
#include "road/geometry/RoadRefLine.h"
#include "road/geometry/RoadSegment.h"
#include "road/geometry/RoadSupportPoint2D.h"
#include "road/geometry/RoadSupportPoint2DCurve.h"
#include "road/network/RoadUserPath.h"
#include "road/network/RoadZProfile.h"

#include "road/file/RoadSCELayoutMembers.h"

#include <cstddef>

namespace {

using namespace road_sce;

// A longitudinal reference has a mark of its own instead of the plain integer mark. Support points
// and 1D nodes use it; the path kinds further down store their lonRef fields as plain integers, so
// the two are not interchangeable.
constexpr tRoadSCEMember lonRef(int offset, unsigned flags = 0)
{
    return member(ROAD_SCE_M_LONREF, offset, flags);
}
// A slot that maps to no field, hence the offset -1. It must stay in its table all the same: a
// slot's number is its position in the array, so dropping it would move the later slots down by
// one.
constexpr tRoadSCEMember none()
{
    return member(ROAD_SCE_M_NONE, -1);
}
// A slot described by a layout of its own. The layout is kept by address, so it has to be an
// object that lives as long as the table, as the namespace-level constants here do.
constexpr tRoadSCEMember sub(int offset, const tRoadSCELayout *layout)
{
    return {ROAD_SCE_M_SUB, offset, 0, -1, -1, 0, nullptr, layout};
}

// The pair of conversions for a speed type, text to value first and value to text second. Swapping
// them would not fit the two function types.
const tRoadSCEEnum SpeedNames = {RoadSpeedStr2Type, RoadSpeedType2Str};
constexpr tRoadSCEMember speedType(int offset)
{
    return {ROAD_SCE_M_ENUM, offset, 0, -1, -1, 0, &SpeedNames, nullptr};
}

// Offsets are held as int in the member entries, and the cast keeps the brace initialisation free
// of a narrowing conversion from size_t.
#define AT(T, f)         int(offsetof(T, f))
// The offset of element i of an array field. E must be the array's element type, because the step
// is its size: with 8-byte doubles, element 2 of start lies 16 bytes after the beginning of start.
#define AT_I(T, f, i, E) int(offsetof(T, f) + (i) * sizeof(E))

// Takes the slot count from the array itself, so that adding a member cannot leave the count
// behind. The five null entries are the optional hooks, in the order defaults, get nodes, set
// nodes, extra merge, extra split. A kind that needs one of them writes its layout out by hand,
// and then its count is a literal to be kept in step with the table.
template <int N>
constexpr tRoadSCELayout layout(int size, const tRoadSCEMember (&m)[N])
{
    return {size, N, m, nullptr, nullptr, nullptr, nullptr, nullptr};
}

// ---- reference lines, segments, curves, points ----

const tRoadSCEMember RefLineMembers[] = {
    dbl(AT_I(tRoadRefLine, start, 0, double)), dbl(AT_I(tRoadRefLine, start, 1, double)),
    dbl(AT_I(tRoadRefLine, start, 2, double)), dbl(AT_I(tRoadRefLine, end, 0, double)),
    dbl(AT_I(tRoadRefLine, end, 1, double)),   dbl(AT_I(tRoadRefLine, end, 2, double)),
    dbl(AT(tRoadRefLine, startHeading)),       dbl(AT(tRoadRefLine, endHeading)),
    dbl(AT(tRoadRefLine, startArmOffset)),     dbl(AT(tRoadRefLine, endArmOffset)),
    integer(AT(tRoadRefLine, startRefId)),     integer(AT(tRoadRefLine, endRefId))};
// The position in the member table is the slot number: 0 to 2 are the start point, 3 to 5 the end
// point, and 10 and 11 the two reference ids. Reordering the table changes the record format,
// while reordering the struct does not, since the offsets follow it.
const tRoadSCELayout RefLineLayout = layout(sizeof(tRoadRefLine), RefLineMembers);

// Slot 0 is the kind, so the parameters sit one place further on: p[i] is slot i + 1, and p[7] is
// slot 8. The file name follows in slot 9 and is the one slot here that carries a flag; the
// integers after it fill slots 10 to 16.
const tRoadSCEMember SegmentMembers[] = {
    integer(AT(tRoadSegment, kind)),
    dbl(AT_I(tRoadSegment, p, 0, double)),
    dbl(AT_I(tRoadSegment, p, 1, double)),
    dbl(AT_I(tRoadSegment, p, 2, double)),
    dbl(AT_I(tRoadSegment, p, 3, double)),
    dbl(AT_I(tRoadSegment, p, 4, double)),
    dbl(AT_I(tRoadSegment, p, 5, double)),
    dbl(AT_I(tRoadSegment, p, 6, double)),
    dbl(AT_I(tRoadSegment, p, 7, double)),
    member(ROAD_SCE_M_STR, AT(tRoadSegment, fileName), ROAD_SCE_F_STOPIFABSENT),
    integer(AT(tRoadSegment, crgObjId)),
    integer(AT(tRoadSegment, useElevation)),
    integer(AT(tRoadSegment, useSlope)),
    integer(AT(tRoadSegment, useCamber)),
    integer(AT(tRoadSegment, reverse)),
    integer(AT(tRoadSegment, fileType)),
    integer(AT(tRoadSegment, dataFlags))};
const tRoadSCELayout SegmentLayout = layout(sizeof(tRoadSegment), SegmentMembers);

// The parameter mode is marked as required, the smoothing is not.
const tRoadSCEMember CurveMembers[] = {
    dbl(AT(tRoadSupportPoint2DCurve, smooth)),
    integer(AT(tRoadSupportPoint2DCurve, paramMode), ROAD_SCE_F_REQUIRED)};
const tRoadSCELayout CurveLayout = layout(sizeof(tRoadSupportPoint2DCurve), CurveMembers);

// The two reference slots, 4 and 5, are the required ones. They stand behind the four coordinates
// x, y, s and t, and use different marks: lonRef its own, latRef the plain integer one.
const tRoadSCEMember PointMembers[] = {
    dbl(AT(tRoadSupportPoint2D, x)),
    dbl(AT(tRoadSupportPoint2D, y)),
    dbl(AT(tRoadSupportPoint2D, s)),
    dbl(AT(tRoadSupportPoint2D, t)),
    lonRef(AT(tRoadSupportPoint2D, lonRef), ROAD_SCE_F_REQUIRED),
    integer(AT(tRoadSupportPoint2D, latRef), ROAD_SCE_F_REQUIRED),
    dbl(AT(tRoadSupportPoint2D, heading)),
    dbl(AT(tRoadSupportPoint2D, sCurve))};
const tRoadSCELayout PointLayout = layout(sizeof(tRoadSupportPoint2D), PointMembers);

// ---- 1D nodes and node profiles ----

const tRoadSCEMember NodeMembers[] = {member(ROAD_SCE_M_OBJID, -1),
                                      none(),
                                      dbl(AT(tRoadNode1D, s)),
                                      dbl(AT(tRoadNode1D, value)),
                                      dbl(AT(tRoadNode1D, gradient)),
                                      dbl(AT(tRoadNode1D, p2)),
                                      dbl(AT(tRoadNode1D, p3)),
                                      lonRef(AT(tRoadNode1D, lonRef), ROAD_SCE_F_REQUIRED),
                                      integer(AT(tRoadNode1D, kind), ROAD_SCE_F_REQUIRED)};
// Member 1 is the object the node depends on, which the node keeps beside its public record.
int nodeMergeExtra(tRoadInst *road, int objId, const void *, tRoadObjectSCE rec, char *const *, int)
{
    // The kind is looked up by its constant, not by the entry's type, because this hook is
    // installed in the layout of 1D nodes alone.
    const tRoadKind *k = roadKindGet(ROAD_OT_NODE1D);
    tRoadObjEntry *e = roadGetObjEntry(road, objId);
    // Without an entry, or when the kind has no dependency query, the slot is given -1 instead of
    // being left out.
    const int on = e && k->GetDependsOn ? k->GetDependsOn(road, e) : -1;
    // Fills the slot that the member table leaves open with none(). No name is handed over, so the
    // number is merged unnamed, and its result becomes that of the hook.
    return nvMergeInt(road, nullptr, &on, &rec[1]);
}
// Written out by hand for the sake of the merge hook, so the 9 must follow NodeMembers. The split
// hook behind it is null: when a record is read, this layout itself puts slot 1 nowhere.
const tRoadSCELayout NodeLayout = {
    sizeof(tRoadNode1D), 9, NodeMembers, nullptr, nullptr, nullptr, nodeMergeExtra, nullptr};

// The first two slots are built as in the node table, an object id without a field and an open
// slot, so the kind is slot 2 here as well. No merge hook fills slot 1 for profiles.
const tRoadSCEMember NodeProfileMembers[] = {
    member(ROAD_SCE_M_OBJID, -1),
    none(),
    integer(AT(tRoadNode1DProfile, kind), ROAD_SCE_F_REQUIRED),
    dbl(AT(tRoadNode1DProfile, startValue)),
    dbl(AT(tRoadNode1DProfile, startGradient)),
    dbl(AT(tRoadNode1DProfile, endValue)),
    dbl(AT(tRoadNode1DProfile, endGradient)),
    dbl(AT(tRoadNode1DProfile, smoothing))};
const tRoadSCELayout NodeProfileLayout = layout(sizeof(tRoadNode1DProfile), NodeProfileMembers);

// ---- links, z profiles, lane sections, lanes, lateral offsets ----

const tRoadSCEMember LinkMembers[] = {
    dbl(AT_I(tRoadLink, start, 0, double)), dbl(AT_I(tRoadLink, start, 1, double)),
    dbl(AT_I(tRoadLink, start, 2, double)), dbl(AT_I(tRoadLink, end, 0, double)),
    dbl(AT_I(tRoadLink, end, 1, double)),   dbl(AT_I(tRoadLink, end, 2, double)),
    dbl(AT(tRoadLink, startHeading)),       dbl(AT(tRoadLink, endHeading)),
    dbl(AT(tRoadLink, friction)),           speedType(AT(tRoadLink, speedType))};
// The friction that holds when a record gives none; a zeroed link would otherwise have 0. The hook
// receives an untyped record, so it may be installed only in a layout whose record is a tRoadLink.
void linkDefaults(void *r)
{
    static_cast<tRoadLink *>(r)->friction = 1.0;
}
// The 10 counts six coordinates, two headings, the friction and the speed type. It has to change
// together with LinkMembers.
const tRoadSCELayout LinkLayout = {sizeof(tRoadLink), 10,      LinkMembers, linkDefaults,
                                   nullptr,           nullptr, nullptr,     nullptr};

// The kinds whose nodes travel as a node list of their record.
int getNodes(tRoadInst *road, int objId, tRoadNode1DExtList *list)
{
    // The wrapper gives the core call the exact signature of the layout's hook. Errors come back
    // unchanged.
    return roadGetNode1DExtList(road, objId, list);
}
int setNodes(tRoadInst *road, int objId, const tRoadNode1DExtList *list)
{
    return roadSetNode1DExtList(road, objId, list);
}

// The count has no field of its own, as the nodes are separate objects reached through the get and
// set hooks. The final 2 in the list entry is the slot number of that count, not a number of
// nodes.
const tRoadSCEMember ZProfileMembers[] = {
    integer(AT(tRoadZProfile, absolute)), dbl(AT(tRoadZProfile, smoothing)),
    member(ROAD_SCE_M_COUNT, -1), list(ROAD_SCE_M_NODES, -1, 2)};
// Elevation, slope and camber are all registered with this one layout, so a change here alters the
// record of the three kinds together.
const tRoadSCELayout ZProfileLayout = {
    sizeof(tRoadZProfile), 4, ZProfileMembers, nullptr, getNodes, setNodes, nullptr, nullptr};

const tRoadSCEMember LaneSectionMembers[] = {dbl(AT(tRoadLaneSection, s))};
const tRoadSCELayout LaneSectionLayout = layout(sizeof(tRoadLaneSection), LaneSectionMembers);

// Seven field slots come first, so the node count is slot 7 and the list behind it refers to it by
// that number. A field inserted before the count would need the 7 here and the 9 in LaneLayout
// raised as well.
const tRoadSCEMember LaneMembers[] = {
    dbl(AT(tRoadLane, startWidth)),         dbl(AT(tRoadLane, endWidth)),
    integer(AT(tRoadLane, widthKind)),      integer(AT(tRoadLane, kind)),
    integer(AT_I(tRoadLane, attr, 0, int)), integer(AT_I(tRoadLane, attr, 1, int)),
    integer(AT_I(tRoadLane, attr, 2, int)), member(ROAD_SCE_M_COUNT, -1),
    list(ROAD_SCE_M_NODES, -1, 7)};
const tRoadSCELayout LaneLayout = {sizeof(tRoadLane), 9,        LaneMembers, nullptr,
                                   getNodes,          setNodes, nullptr,     nullptr};

// A lateral offset has no field slots: its record is just the node count in slot 0 and the nodes
// it counts.
const tRoadSCEMember LatOffsetMembers[] = {member(ROAD_SCE_M_COUNT, -1),
                                           list(ROAD_SCE_M_NODES, -1, 0)};
const tRoadSCELayout LatOffsetLayout = {
    sizeof(tRoadLateralOffset), 2, LatOffsetMembers, nullptr, getNodes, setNodes, nullptr, nullptr};

// ---- junctions, arms, junction links ----

const tRoadSCEMember SimpleHMMembers[] = {dbl(0 * sizeof(double)), dbl(1 * sizeof(double)),
                                          dbl(2 * sizeof(double)), dbl(3 * sizeof(double)),
                                          dbl(4 * sizeof(double)), dbl(5 * sizeof(double)),
                                          dbl(6 * sizeof(double))};
// This block has no struct: it is seven doubles in a row, addressed by multiples of their size,
// from offset 0 to 48 with 8-byte doubles, 56 bytes in total. The junction's hmParam must keep
// that shape.
const tRoadSCELayout SimpleHMLayout = layout(7 * sizeof(double), SimpleHMMembers);

// The sizes nU and nV are slots 8 and 9, and the three lists refer to them by those numbers. The
// spacings take one value more than their count: with nU 3 and nV 2 there are 4 and 3 spacings,
// and the matrix has 3 rows of 2. A scalar added before the counts would shift these references.
const tRoadSCEMember MeshMembers[] = {
    dbl(AT(tRoadJunctionMesh, originX)),
    dbl(AT(tRoadJunctionMesh, originY)),
    dbl(AT(tRoadJunctionMesh, z0)),
    dbl(AT(tRoadJunctionMesh, angle)),
    dbl(AT(tRoadJunctionMesh, zScale)),
    dbl(AT(tRoadJunctionMesh, scaleU)),
    dbl(AT(tRoadJunctionMesh, scaleV)),
    integer(AT(tRoadJunctionMesh, mode)),
    member(ROAD_SCE_M_COUNT, AT(tRoadJunctionMesh, nU)),
    member(ROAD_SCE_M_COUNT, AT(tRoadJunctionMesh, nV)),
    list(ROAD_SCE_M_DVEC, AT(tRoadJunctionMesh, uSpacing), 8, 1),
    list(ROAD_SCE_M_DVEC, AT(tRoadJunctionMesh, vSpacing), 9, 1),
    list(ROAD_SCE_M_MATRIX, AT(tRoadJunctionMesh, rows), 8, 0, 9)};
const tRoadSCELayout MeshLayout = layout(sizeof(tRoadJunctionMesh), MeshMembers);

// Slot 6 is a place without a field, which keeps hmType at slot 7. The two height map forms have a
// slot each, 8 and 9, whatever hmType says, so the record's length does not depend on it.
const tRoadSCEMember JunctionMembers[] = {dbl(AT(tRoadJunction, x)),
                                          dbl(AT(tRoadJunction, y)),
                                          integer(AT(tRoadJunction, flags)),
                                          integer(AT(tRoadJunction, type)),
                                          dbl(AT(tRoadJunction, friction)),
                                          speedType(AT(tRoadJunction, speedType)),
                                          none(),
                                          integer(AT(tRoadJunction, hmType)),
                                          sub(AT(tRoadJunction, hmParam), &SimpleHMLayout),
                                          sub(AT(tRoadJunction, hmMesh), &MeshLayout)};
// Same rule as for links: a junction whose record is silent about friction gets 1, not 0.
void junctionDefaults(void *r)
{
    static_cast<tRoadJunction *>(r)->friction = 1.0;
}
const tRoadSCELayout JunctionLayout = {sizeof(tRoadJunction),
                                       10,
                                       JunctionMembers,
                                       junctionDefaults,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};

const tRoadSCEMember ArmMembers[] = {dbl(AT(tRoadJunctionArm, lengthOnLink)),
                                     dbl(AT(tRoadJunctionArm, transLength)),
                                     integer(AT(tRoadJunctionArm, armFlags))};
const tRoadSCELayout ArmLayout = layout(sizeof(tRoadJunctionArm), ArmMembers);

// The ids come first and the offsets after them, so slot 0 belongs with slot 2 (start arm) and
// slot 1 with slot 3 (end arm).
const tRoadSCEMember JunctionLinkMembers[] = {
    integer(AT(tRoadJunctionLink, startArmId)), integer(AT(tRoadJunctionLink, endArmId)),
    dbl(AT(tRoadJunctionLink, startArmOffset)), dbl(AT(tRoadJunctionLink, endArmOffset))};
const tRoadSCELayout JunctionLinkLayout = layout(sizeof(tRoadJunctionLink), JunctionLinkMembers);

// ---- paths ----

const tRoadSCEMember PathNodeMembers[] = {
    dbl(AT(tRoadPathSTNode, s)), dbl(AT(tRoadPathSTNode, t)), dbl(AT(tRoadPathSTNode, gradient)),
    integer(AT(tRoadPathSTNode, lonRef)), integer(AT(tRoadPathSTNode, refObjId))};
const tRoadSCELayout PathNodeLayout = layout(sizeof(tRoadPathSTNode), PathNodeMembers);

const tRoadSCEMember LanePathMembers[] = {
    dbl(AT(tRoadLanePath, trfWeight)),  dbl(AT(tRoadLanePath, attr1)),
    dbl(AT(tRoadLanePath, attr2)),      dbl(AT(tRoadLanePath, widthThreshold)),
    dbl(AT(tRoadLanePath, trfDensity)), dbl(AT(tRoadLanePath, trfCarRatio))};
const tRoadSCELayout LanePathLayout = layout(sizeof(tRoadLanePath), LanePathMembers);

// A pool of entries in field order, not a record: the layout is made from UserPathSlots, which
// picks from here by index. Inserting an entry in the middle would silently send slots to other
// fields.
const tRoadSCEMember UserPathMembers[] = {
    dbl(AT(tRoadUserPath, trfWeight)),   dbl(AT(tRoadUserPath, widthStart)),
    dbl(AT(tRoadUserPath, widthEnd)),    dbl(AT(tRoadUserPath, trfDensity)),
    dbl(AT(tRoadUserPath, trfCarRatio)), integer(AT(tRoadUserPath, direction))};
// Slots 3 and 4 are the two factors, 5 and 6 the direction and a slot the record does not keep.
const tRoadSCEMember UserPathSlots[] = {
    UserPathMembers[0], UserPathMembers[1], UserPathMembers[2], UserPathMembers[5], none(),
    UserPathMembers[3], UserPathMembers[4]};
// Seven slots over six fields. Counted from 0, slot 3 is the direction, slot 4 maps to nothing,
// and slots 5 and 6 are trfDensity and trfCarRatio.
const tRoadSCELayout UserPathLayout = layout(sizeof(tRoadUserPath), UserPathSlots);

// Start and end values are paired in neighbouring slots, and the two traffic factors close the
// record as slots 10 and 11, after the integers. Both lonRef slots are plain integers here.
const tRoadSCEMember ConPathMembers[] = {
    dbl(AT(tRoadConPath, sStart)),           dbl(AT(tRoadConPath, sEnd)),
    dbl(AT(tRoadConPath, trfWeight)),        dbl(AT(tRoadConPath, widthStart)),
    dbl(AT(tRoadConPath, widthEnd)),         integer(AT(tRoadConPath, lonRefStart)),
    integer(AT(tRoadConPath, lonRefEnd)),    integer(AT(tRoadConPath, startPathObjId)),
    integer(AT(tRoadConPath, endPathObjId)), integer(AT(tRoadConPath, auxInt)),
    dbl(AT(tRoadConPath, trfDensity)),       dbl(AT(tRoadConPath, trfCarRatio))};
const tRoadSCELayout ConPathLayout = layout(sizeof(tRoadConPath), ConPathMembers);

const tRoadSCEMember CustomPathMembers[] = {
    dbl(AT(tRoadCustomPath, cpAttr0)), dbl(AT(tRoadCustomPath, cpAttr1)),
    dbl(AT(tRoadCustomPath, cpAttr2)), integer(AT(tRoadCustomPath, cpAttrInt))};
const tRoadSCELayout CustomPathLayout = layout(sizeof(tRoadCustomPath), CustomPathMembers);

#undef AT
#undef AT_I

} // namespace

// These functions are declared here by hand, so a changed signature must be changed in both
// places; a mismatch in the parameters shows up only when linking.
void roadSCEMarkerLayoutsRegister(void);    // road/file/RoadSCEMarkerLayouts.cpp
void roadSCEBumpLayoutsRegister(void);      // road/file/RoadSCEBumpLayouts.cpp

void roadSCESensorObjLayoutsRegister(void); // road/file/RoadSCESensorObjLayouts.cpp

void roadSCESurfaceLayoutsRegister(void);   // road/file/RoadSCESurfaceLayouts.cpp

void roadSCEControllerLayoutsRegister(void); // road/file/RoadSCEControllerLayouts.cpp

// Installs the layouts of the other groups and then those of this table. Kinds in the table that
// have a layout already are passed over, so a second call leaves them as they are.
void roadSCELayoutsRegisterBuiltIn(void)
{
    // The groups register before the table below is walked. Should one of them install a layout
    // for a kind that the table also lists, the group's layout would win.
    roadSCEMarkerLayoutsRegister();
    roadSCEBumpLayoutsRegister();

    roadSCESensorObjLayoutsRegister();

    roadSCESurfaceLayoutsRegister();

    roadSCEControllerLayoutsRegister();

    // The table itself is gone when the function returns, but the layouts it points to are
    // constants at namespace level, so the registered pointers stay valid. A new kind with a
    // layout above takes effect only once it has a row here.
    const struct {
        int Kind;
        const tRoadSCELayout *Layout;
    } Table[] = {{ROAD_OT_SUPPORTPOINT2D, &PointLayout},
                 {ROAD_OT_NODE1D, &NodeLayout},
                 {ROAD_OT_SP2DCURVE, &CurveLayout},
                 {ROAD_OT_NODE1DPROFILE, &NodeProfileLayout},
                 {ROAD_OT_JUNCTION, &JunctionLayout},
                 {ROAD_OT_JUNCTIONARM, &ArmLayout},
                 {ROAD_OT_JUNCTIONLINK, &JunctionLinkLayout},
                 {ROAD_OT_LINK, &LinkLayout},
                 {ROAD_OT_REFLINE, &RefLineLayout},
                 {ROAD_OT_SEGMENT, &SegmentLayout},
                 {ROAD_OT_ELEVATION, &ZProfileLayout},
                 {ROAD_OT_SLOPE, &ZProfileLayout},
                 {ROAD_OT_CAMBER, &ZProfileLayout},
                 {ROAD_OT_LANESECTION, &LaneSectionLayout},
                 {ROAD_OT_LANE, &LaneLayout},
                 {ROAD_OT_LATOFFSET, &LatOffsetLayout},
                 {ROAD_OT_LANEPATH, &LanePathLayout},
                 {ROAD_OT_USERPATH, &UserPathLayout},
                 {ROAD_OT_PATHNODE, &PathNodeLayout},
                 {ROAD_OT_CONPATH, &ConPathLayout},
                 {ROAD_OT_CUSTOMPATH, &CustomPathLayout}};
    // A layout installed first (a test's stand-in kind) stays.
    for (const auto &t : Table)
        if (!roadSCELayoutGet(t.Kind)) roadSCELayoutRegister(t.Kind, t.Layout);
}
