// Named-value layouts of the roadside and sensor objects (600 to 654): which field of the kind's
// member of the public sensor-object record each slot of its named-value record fills. Options
// texts travel whole and are never named; the bridge, pillar and tunnel types go into the road
// file by name; an additional sign without a name goes out as "-" so that the reader's
// additional-sign rules give the same sign back. The two slots of a road surface that its
// record keeps nothing of (a count and its values) come back empty. Registered at start-up,
// before any road exists; read-only afterwards.
#include "road/file/RoadSCE.h"

#include "road/core/RoadNameTable.h"
#include "road/objects/RoadSensorObject.h"

#include "road/file/RoadSCELayoutMembers.h"

#include <cstddef>

namespace {

using namespace road_sce;

// The boards' sizes, which the sign keeps in single precision.
constexpr tRoadSCEMember dbl6(int offset)
{
    // The public field is a double all the same: the merge reads eight bytes here and narrows them
    // to float just before the text is made, while the split stores the number it read as a
    // double. A field declared float must not be given this mark.
    return member(ROAD_SCE_M_DBL6, offset);
}
// countSlot is the index of the member that holds the number of pairs, not of doubles: a count of
// 3 stands for 6 doubles in the array at offset. The index is the position in the same member
// array, so a slot put in front of the count means changing it too.
constexpr tRoadSCEMember pairs(int offset, int countSlot)
{
    return {ROAD_SCE_M_DPAIRS, offset, 0, countSlot, -1, 0, nullptr, nullptr};
}
// The field is an int. The merge writes it through e's Type2Str while a road file is written and
// as a plain number otherwise; the split takes either form, so a text from one mode can be read in
// the other.
constexpr tRoadSCEMember enumerated(int offset, const tRoadSCEEnum *e)
{
    return {ROAD_SCE_M_ENUM, offset, 0, -1, -1, 0, e, nullptr};
}
// N comes from the array itself, so the slot count follows the member table. The record size is
// that of T, which makeSplit and roadMergeSCE compare with the kind's own record size before
// anything is read or written at an offset. The five null hooks mean no defaults, no node list and
// no extra merge or split step.
template <class T, int N>
constexpr tRoadSCELayout layout(const tRoadSCEMember (&m)[N])
{
    return {int(sizeof(T)), N, m, nullptr, nullptr, nullptr, nullptr, nullptr};
}

// Every member of the union starts at its beginning: the offsets are those of the member.
#define AT(T, f) int(offsetof(T, f))

// The position in the array is the slot number, here and in the tables below: s is slot 0, lonRef
// slot 7, kind slot 9. Moving a line changes what existing named-value records mean, whereas
// moving a field in the public struct does no harm, since the offsets follow it.
const tRoadSCEMember MountMembers[] = {
    dbl(AT(tRoadSOMount, s)),          dbl(AT(tRoadSOMount, t)),
    dbl(AT(tRoadSOMount, width)),      dbl(AT(tRoadSOMount, height)),
    dbl(AT(tRoadSOMount, roll)),       dbl(AT(tRoadSOMount, pitch)),
    dbl(AT(tRoadSOMount, yaw)),        integer(AT(tRoadSOMount, lonRef)),
    integer(AT(tRoadSOMount, latRef)), integer(AT(tRoadSOMount, kind))};

// Six slots for one additional sign, in the order of the main sign's first six. Only name and
// variant have the dash flag, so in a road file a NULL there becomes "-", while NULL params stay
// absent. In editor mode no dash is put in at all.
#define SUPP(i)                                                                                    \
    str(AT(tRoadSOTrfSign, supp[i].name), ROAD_SCE_F_DASH),                                        \
        str(AT(tRoadSOTrfSign, supp[i].params)),                                                   \
        str(AT(tRoadSOTrfSign, supp[i].variant), ROAD_SCE_F_DASH),                                 \
        integer(AT(tRoadSOTrfSign, supp[i].flag)), dbl6(AT(tRoadSOTrfSign, supp[i].width)),        \
        dbl6(AT(tRoadSOTrfSign, supp[i].height))
// 30 slots: the main sign fills 0 to 5, SUPP(0) 6 to 11, SUPP(1) 12 to 17, and orientation follows
// at 18. The main sign's name has no dash flag, so a sign without a name is not written as "-".
// Only the three width and height pairs of the sign and its additions are narrowed to float;
// partWidth and partHeight keep double precision.
const tRoadSCEMember TrfSignMembers[] = {str(AT(tRoadSOTrfSign, name)),
                                         str(AT(tRoadSOTrfSign, params)),
                                         str(AT(tRoadSOTrfSign, variant)),
                                         integer(AT(tRoadSOTrfSign, flag)),
                                         dbl6(AT(tRoadSOTrfSign, width)),
                                         dbl6(AT(tRoadSOTrfSign, height)),
                                         SUPP(0),
                                         SUPP(1),
                                         integer(AT(tRoadSOTrfSign, orientation)),
                                         integer(AT(tRoadSOTrfSign, latRef)),
                                         dbl(AT(tRoadSOTrfSign, value)),
                                         dbl(AT(tRoadSOTrfSign, heightOnMount)),
                                         dbl(AT(tRoadSOTrfSign, latPos)),
                                         dbl(AT(tRoadSOTrfSign, fwdOffset)),
                                         dbl(AT(tRoadSOTrfSign, yaw)),
                                         dbl(AT(tRoadSOTrfSign, pitch)),
                                         dbl(AT(tRoadSOTrfSign, roll)),
                                         dbl(AT(tRoadSOTrfSign, partWidth)),
                                         dbl(AT(tRoadSOTrfSign, partHeight)),
                                         raw(AT(tRoadSOTrfSign, text))};
#undef SUPP

// Slot 0, ctrlId, is the one field here with a preset, made by trfLightDefaults. The number of
// entries is repeated by hand in TrfLightLayout, so a slot added here has to be counted there as
// well.
const tRoadSCEMember TrfLightMembers[] = {
    integer(AT(tRoadSOTrfLight, ctrlId)),    integer(AT(tRoadSOTrfLight, kind)),
    integer(AT(tRoadSOTrfLight, latRef)),    integer(AT(tRoadSOTrfLight, orientation)),
    dbl(AT(tRoadSOTrfLight, heightOnMount)), dbl(AT(tRoadSOTrfLight, latPos)),
    dbl(AT(tRoadSOTrfLight, fwdOffset)),     dbl(AT(tRoadSOTrfLight, yaw)),
    dbl(AT(tRoadSOTrfLight, pitch)),         dbl(AT(tRoadSOTrfLight, roll))};

// The scalars fill slots 0 to 17, nPoints is slot 18 and the points slot 19, hence the 18 given to
// pairs. With nPoints 2 the points slot holds a list of 4 texts, two for each point; with 0 the
// merge leaves it NULL.
const tRoadSCEMember TrfBarrierMembers[] = {dbl(AT(tRoadSOTrfBarrier, s0)),
                                            dbl(AT(tRoadSOTrfBarrier, s1)),
                                            dbl(AT(tRoadSOTrfBarrier, t)),
                                            dbl(AT(tRoadSOTrfBarrier, width)),
                                            dbl(AT(tRoadSOTrfBarrier, height)),
                                            dbl(AT(tRoadSOTrfBarrier, postDist)),
                                            dbl(AT(tRoadSOTrfBarrier, sensorValue)),
                                            integer(AT(tRoadSOTrfBarrier, lonRef[0])),
                                            integer(AT(tRoadSOTrfBarrier, lonRef[1])),
                                            integer(AT(tRoadSOTrfBarrier, latRef)),
                                            integer(AT(tRoadSOTrfBarrier, kind)),
                                            integer(AT(tRoadSOTrfBarrier, postKind)),
                                            integer(AT(tRoadSOTrfBarrier, mode)),
                                            integer(AT(tRoadSOTrfBarrier, further1[0])),
                                            integer(AT(tRoadSOTrfBarrier, further1[1])),
                                            integer(AT(tRoadSOTrfBarrier, colour)),
                                            integer(AT(tRoadSOTrfBarrier, further2[0])),
                                            integer(AT(tRoadSOTrfBarrier, further2[1])),
                                            count(AT(tRoadSOTrfBarrier, nPoints)),
                                            pairs(AT(tRoadSOTrfBarrier, points), 18)};

// Two scalars fewer than the traffic barrier, so the count sits in slot 16 and the points in 17.
// The four param values take slots 3 to 6, which puts sensorValue at 7.
const tRoadSCEMember RoadMarkingMembers[] = {dbl(AT(tRoadSORoadMarking, s0)),
                                             dbl(AT(tRoadSORoadMarking, s1)),
                                             dbl(AT(tRoadSORoadMarking, t)),
                                             dbl(AT(tRoadSORoadMarking, param[0])),
                                             dbl(AT(tRoadSORoadMarking, param[1])),
                                             dbl(AT(tRoadSORoadMarking, param[2])),
                                             dbl(AT(tRoadSORoadMarking, param[3])),
                                             dbl(AT(tRoadSORoadMarking, sensorValue)),
                                             integer(AT(tRoadSORoadMarking, lonRef[0])),
                                             integer(AT(tRoadSORoadMarking, lonRef[1])),
                                             integer(AT(tRoadSORoadMarking, latRef)),
                                             integer(AT(tRoadSORoadMarking, lineType)),
                                             integer(AT(tRoadSORoadMarking, mode)),
                                             integer(AT(tRoadSORoadMarking, further[0])),
                                             integer(AT(tRoadSORoadMarking, further[1])),
                                             integer(AT(tRoadSORoadMarking, colour)),
                                             count(AT(tRoadSORoadMarking, nPoints)),
                                             pairs(AT(tRoadSORoadMarking, points), 16)};

// The text in slot 7 is raw: the merge passes no name for it and the split moves the whole text
// into the public record, so the names record has nothing left in that slot.
const tRoadSCEMember RoadPaintingMembers[] = {
    dbl(AT(tRoadSORoadPainting, s)),          dbl(AT(tRoadSORoadPainting, t)),
    dbl(AT(tRoadSORoadPainting, heading)),    dbl(AT(tRoadSORoadPainting, length)),
    dbl(AT(tRoadSORoadPainting, width)),      integer(AT(tRoadSORoadPainting, lonRef)),
    integer(AT(tRoadSORoadPainting, latRef)), raw(AT(tRoadSORoadPainting, text))};

// nValues is slot 12, the count index given for the values in slot 13. These are single doubles
// rather than pairs, so a count of 3 means 3 texts. The split does fill both fields from a record
// that has them; a public record with nValues 0 leaves slot 13 NULL on the way out.
const tRoadSCEMember RoadSurfaceMembers[] = {
    dbl(AT(tRoadSORoadSurface, s0)),
    dbl(AT(tRoadSORoadSurface, s1)),
    dbl(AT(tRoadSORoadSurface, t)),
    integer(AT(tRoadSORoadSurface, lonRef0)),
    integer(AT(tRoadSORoadSurface, lonRef1)),
    integer(AT(tRoadSORoadSurface, latRef)),
    dbl(AT(tRoadSORoadSurface, angle)),
    dbl(AT(tRoadSORoadSurface, width1)),
    dbl(AT(tRoadSORoadSurface, width2)),
    raw(AT(tRoadSORoadSurface, text)),
    integer(AT(tRoadSORoadSurface, follow)),
    integer(AT(tRoadSORoadSurface, kind)),
    count(AT(tRoadSORoadSurface, nValues)),
    {ROAD_SCE_M_DVEC, AT(tRoadSORoadSurface, values), 0, 12, -1, 0, nullptr, nullptr}};

// Eight slots, all of them plain values: the four lengths come first, then the references, and the
// raw text is last in slot 7.
const tRoadSCEMember GuidePostMembers[] = {
    dbl(AT(tRoadSOGuidePost, s0)),          dbl(AT(tRoadSOGuidePost, s1)),
    dbl(AT(tRoadSOGuidePost, t)),           dbl(AT(tRoadSOGuidePost, spacing)),
    integer(AT(tRoadSOGuidePost, lonRef0)), integer(AT(tRoadSOGuidePost, lonRef1)),
    integer(AT(tRoadSOGuidePost, latRef)),  raw(AT(tRoadSOGuidePost, text))};

// The order is reader first, then writer: the split calls the first for a value that is not a
// whole number, the merge calls the second while a file is written. The member tables keep the
// address of this pair, so it has to live as long as they do.
const tRoadSCEEnum BridgeTypes = {RoadBridgeStr2Type, RoadBridgeType2Str};
// Serves two slots of the bridge record, 10 and 11.
const tRoadSCEEnum PillarTypes = {RoadBridgePillarStr2Type, RoadBridgePillarType2Str};
// Serves slot 6 of the tunnel record.
const tRoadSCEEnum TunnelTypes = {RoadTunnelStr2Type, RoadTunnelType2Str};

// The type codes live in reservedI despite that field's name: element 0 is the bridge type in slot
// 9, elements 1 and 2 are pillar types in slots 10 and 11. The double called reserved has a slot
// of its own, 4, and travels like any other number.
const tRoadSCEMember BridgeMembers[] = {dbl(AT(tRoadSOBridge, s0)),
                                        dbl(AT(tRoadSOBridge, s1)),
                                        dbl(AT(tRoadSOBridge, margin[0])),
                                        dbl(AT(tRoadSOBridge, margin[1])),
                                        dbl(AT(tRoadSOBridge, reserved)),
                                        dbl(AT(tRoadSOBridge, skew[0])),
                                        dbl(AT(tRoadSOBridge, skew[1])),
                                        integer(AT(tRoadSOBridge, lonRef0)),
                                        integer(AT(tRoadSOBridge, lonRef1)),
                                        enumerated(AT(tRoadSOBridge, reservedI[0]), &BridgeTypes),
                                        enumerated(AT(tRoadSOBridge, reservedI[1]), &PillarTypes),
                                        enumerated(AT(tRoadSOBridge, reservedI[2]), &PillarTypes)};

// The order is not the bridge's: the references come directly after s0 and s1, the skews are slots
// 4 and 5, the type is slot 6 and the margins follow it. Here reservedI is a single int that holds
// the tunnel type.
const tRoadSCEMember TunnelMembers[] = {dbl(AT(tRoadSOTunnel, s0)),
                                        dbl(AT(tRoadSOTunnel, s1)),
                                        integer(AT(tRoadSOTunnel, lonRef0)),
                                        integer(AT(tRoadSOTunnel, lonRef1)),
                                        dbl(AT(tRoadSOTunnel, skew[0])),
                                        dbl(AT(tRoadSOTunnel, skew[1])),
                                        enumerated(AT(tRoadSOTunnel, reservedI), &TunnelTypes),
                                        dbl(AT(tRoadSOTunnel, margin[0])),
                                        dbl(AT(tRoadSOTunnel, margin[1])),
                                        dbl(AT(tRoadSOTunnel, reserved))};

// Nine doubles in slots 0 to 8, the references in 9 to 11. The name in slot 12 is raw, unlike the
// names of a traffic sign, so it goes in and out as one text and never gets a name of its own.
const tRoadSCEMember TreeStripMembers[] = {
    dbl(AT(tRoadSOTreeStrip, s0)),          dbl(AT(tRoadSOTreeStrip, s1)),
    dbl(AT(tRoadSOTreeStrip, t)),           dbl(AT(tRoadSOTreeStrip, spacing)),
    dbl(AT(tRoadSOTreeStrip, width)),       dbl(AT(tRoadSOTreeStrip, hScale)),
    dbl(AT(tRoadSOTreeStrip, vScale)),      dbl(AT(tRoadSOTreeStrip, hVar)),
    dbl(AT(tRoadSOTreeStrip, vVar)),        integer(AT(tRoadSOTreeStrip, lonRef0)),
    integer(AT(tRoadSOTreeStrip, lonRef1)), integer(AT(tRoadSOTreeStrip, latRef)),
    raw(AT(tRoadSOTreeStrip, name))};

// The four plate values take slots 3 to 6, so lonRef is slot 7 and the raw text slot 9.
const tRoadSCEMember SignPlateMembers[] = {
    dbl(AT(tRoadSOSignPlate, s)),          dbl(AT(tRoadSOSignPlate, t)),
    dbl(AT(tRoadSOSignPlate, heading)),    dbl(AT(tRoadSOSignPlate, plate[0])),
    dbl(AT(tRoadSOSignPlate, plate[1])),   dbl(AT(tRoadSOSignPlate, plate[2])),
    dbl(AT(tRoadSOSignPlate, plate[3])),   integer(AT(tRoadSOSignPlate, lonRef)),
    integer(AT(tRoadSOSignPlate, latRef)), raw(AT(tRoadSOSignPlate, text))};

// 25 slots, with the three scale values at 5 to 7 and the box corners at 13 to 15 and 16 to 18.
// The two last slots are both texts but behave differently: fname in slot 23 can carry a name,
// while text in slot 24 is raw and cannot.
const tRoadSCEMember GeometryMembers[] = {dbl(AT(tRoadSOGeometry, s0)),
                                          dbl(AT(tRoadSOGeometry, s1)),
                                          dbl(AT(tRoadSOGeometry, t)),
                                          dbl(AT(tRoadSOGeometry, spacing)),
                                          dbl(AT(tRoadSOGeometry, reserved1)),
                                          dbl(AT(tRoadSOGeometry, scale[0])),
                                          dbl(AT(tRoadSOGeometry, scale[1])),
                                          dbl(AT(tRoadSOGeometry, scale[2])),
                                          dbl(AT(tRoadSOGeometry, dz)),
                                          dbl(AT(tRoadSOGeometry, roll)),
                                          dbl(AT(tRoadSOGeometry, pitch)),
                                          dbl(AT(tRoadSOGeometry, heading)),
                                          dbl(AT(tRoadSOGeometry, reserved2)),
                                          dbl(AT(tRoadSOGeometry, bbMin[0])),
                                          dbl(AT(tRoadSOGeometry, bbMin[1])),
                                          dbl(AT(tRoadSOGeometry, bbMin[2])),
                                          dbl(AT(tRoadSOGeometry, bbMax[0])),
                                          dbl(AT(tRoadSOGeometry, bbMax[1])),
                                          dbl(AT(tRoadSOGeometry, bbMax[2])),
                                          integer(AT(tRoadSOGeometry, lonRef0)),
                                          integer(AT(tRoadSOGeometry, lonRef1)),
                                          integer(AT(tRoadSOGeometry, latRef)),
                                          integer(AT(tRoadSOGeometry, followSurface)),
                                          str(AT(tRoadSOGeometry, fname)),
                                          raw(AT(tRoadSOGeometry, text))};

#undef AT

// A traffic light belongs to no controller unless its record names one.
void trfLightDefaults(void *r)
{
    // The split runs this on the zeroed record before it reads any slot, and an absent slot keeps
    // what the field already holds. Without the preset a record with no ctrlId would therefore end
    // up with controller 0 instead of -1.
    static_cast<tRoadSOTrfLight *>(r)->ctrlId = -1;
}

// These layouts are constants at namespace scope because the registration below hands out their
// addresses, and roadSCELayoutGet is asked for them throughout the run.
const tRoadSCELayout MountLayout = layout<tRoadSOMount>(MountMembers);
const tRoadSCELayout TrfSignLayout = layout<tRoadSOTrfSign>(TrfSignMembers);
// Written out in full because layout() leaves the defaults hook null. The 10 must equal the number
// of entries in TrfLightMembers: merge and split walk that many members without any other check.
const tRoadSCELayout TrfLightLayout = {int(sizeof(tRoadSOTrfLight)),
                                       10,
                                       TrfLightMembers,
                                       trfLightDefaults,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
const tRoadSCELayout TrfBarrierLayout = layout<tRoadSOTrfBarrier>(TrfBarrierMembers);
const tRoadSCELayout RoadMarkingLayout = layout<tRoadSORoadMarking>(RoadMarkingMembers);
const tRoadSCELayout RoadPaintingLayout = layout<tRoadSORoadPainting>(RoadPaintingMembers);
const tRoadSCELayout RoadSurfaceLayout = layout<tRoadSORoadSurface>(RoadSurfaceMembers);
const tRoadSCELayout GuidePostLayout = layout<tRoadSOGuidePost>(GuidePostMembers);
const tRoadSCELayout BridgeLayout = layout<tRoadSOBridge>(BridgeMembers);
const tRoadSCELayout TunnelLayout = layout<tRoadSOTunnel>(TunnelMembers);
const tRoadSCELayout TreeStripLayout = layout<tRoadSOTreeStrip>(TreeStripMembers);
const tRoadSCELayout SignPlateLayout = layout<tRoadSOSignPlate>(SignPlateMembers);
const tRoadSCELayout GeometryLayout = layout<tRoadSOGeometry>(GeometryMembers);

} // namespace

// A kind that has a shape but no layout is refused with -1 by merge, split, add and set, so a new
// kind needs its line in this table before objects of it can be handled.
void roadSCESensorObjLayoutsRegister(void)
{
    const struct {
        int Kind;
        const tRoadSCELayout *Layout;
    } Table[] = {{600, &MountLayout},       {601, &TrfSignLayout},     {602, &TrfLightLayout},
                 {603, &TrfBarrierLayout},  {604, &RoadMarkingLayout}, {605, &RoadPaintingLayout},
                 {606, &RoadSurfaceLayout}, {607, &GuidePostLayout},   {650, &BridgeLayout},
                 {651, &TunnelLayout},      {652, &TreeStripLayout},   {653, &SignPlateLayout},
                 {654, &GeometryLayout}};
    // A kind that already has a layout keeps it, so a second call changes nothing and a layout
    // registered earlier wins over the one listed here.
    for (const auto &t : Table)
        if (!roadSCELayoutGet(t.Kind)) roadSCELayoutRegister(t.Kind, t.Layout);
}
