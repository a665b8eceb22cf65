// Named-value layouts of the bump kinds (200 to 207): which field of the kind's member of the
// public bump record each slot of its named-value record fills. Options texts travel whole and
// unnamed; the lists (a mesh's steps and heights, a lateral profile's two columns, a raised
// profile's points) are counted by their count slots. Registered at start-up, before any road exists; read-only afterwards.
#include "road/file/RoadSCE.h"

#include "road/core/Road.h"
#include "road/objects/RoadBump.h"

#include "road/file/RoadSCELayoutMembers.h"

#include <cstddef>

namespace {

using namespace road_sce;

// N is deduced from the member array, so a layout's slot count follows its table: the 13 entries
// of BeamMembers give nMembers 13. An entry's position is its slot number, so adding, dropping or
// moving a line renumbers the slots after it, and the table must still fit the kind's shape or
// roadSCELayoutRegister returns -1. Only the array's address is stored, so the array must outlive
// the layout.
template <int N>
constexpr tRoadSCELayout layout(const tRoadSCEMember (&m)[N])
{
    // The record size is that of the whole public bump record, not of the kind's union member,
    // because the split fills a complete tRoadBump whatever the kind. The five null pointers stand
    // for Defaults, GetNodes, SetNodes, MergeExtra and SplitExtra in that order: fields start from
    // zeros, bumps carry no node list, and the member tables alone express each kind.
    return {int(sizeof(tRoadBump)), N, m, nullptr, nullptr, nullptr, nullptr, nullptr};
}

// Every member of the union starts at its beginning: the offsets are those of the member.
#define AT(T, f) int(offsetof(T, f))

// Beam and cone share the slot order; their doubles 5 to 10 follow the record.
const tRoadSCEMember BeamMembers[] = {
    dbl(AT(tRoadBumpBeam, s)),        dbl(AT(tRoadBumpBeam, t)),
    integer(AT(tRoadBumpBeam, lonRef)), integer(AT(tRoadBumpBeam, latRef)),
    dbl(AT(tRoadBumpBeam, angle)),    dbl(AT(tRoadBumpBeam, height)),
    dbl(AT(tRoadBumpBeam, width)),    dbl(AT(tRoadBumpBeam, rampUp)),
    dbl(AT(tRoadBumpBeam, plateau)),  dbl(AT(tRoadBumpBeam, rampDown)),
    dbl(AT(tRoadBumpBeam, friction)), raw(AT(tRoadBumpBeam, options)),
    integer(AT(tRoadBumpBeam, xyShape))};

// Slot for slot the marks equal the beam's, so only the kind number tells the two records apart:
// the text in slot 6 goes to width for a beam and to rxA for a cone.
const tRoadSCEMember ConeMembers[] = {
    dbl(AT(tRoadBumpCone, s)),        dbl(AT(tRoadBumpCone, t)),
    integer(AT(tRoadBumpCone, lonRef)), integer(AT(tRoadBumpCone, latRef)),
    dbl(AT(tRoadBumpCone, angle)),    dbl(AT(tRoadBumpCone, height)),
    dbl(AT(tRoadBumpCone, rxA)),      dbl(AT(tRoadBumpCone, rxB)),
    dbl(AT(tRoadBumpCone, ryA)),      dbl(AT(tRoadBumpCone, ryB)),
    dbl(AT(tRoadBumpCone, friction)), raw(AT(tRoadBumpCone, options)),
    integer(AT(tRoadBumpCone, xyShape))};

// Two stations come first, so t sits in slot 2 and not in slot 1 as for a beam; slot 3 is the
// reference of s0 and slot 4 that of s1.
const tRoadSCEMember FrictionMembers[] = {
    dbl(AT(tRoadBumpFriction, s0)),          dbl(AT(tRoadBumpFriction, s1)),
    dbl(AT(tRoadBumpFriction, t)),           integer(AT(tRoadBumpFriction, lonRef0)),
    integer(AT(tRoadBumpFriction, lonRef1)), integer(AT(tRoadBumpFriction, latRef)),
    dbl(AT(tRoadBumpFriction, angle)),       dbl(AT(tRoadBumpFriction, friction)),
    dbl(AT(tRoadBumpFriction, width)),       raw(AT(tRoadBumpFriction, options)),
    integer(AT(tRoadBumpFriction, xyShape))};

// Slots 12 and 13 count the grid: nu + 1 u steps, nv + 1 v steps, nu rows of nv heights.
const tRoadSCEMember MeshMembers[] = {
    dbl(AT(tRoadBumpMesh, s)),
    dbl(AT(tRoadBumpMesh, t)),
    integer(AT(tRoadBumpMesh, lonRef)),
    integer(AT(tRoadBumpMesh, latRef)),
    dbl(AT(tRoadBumpMesh, angle)),
    dbl(AT(tRoadBumpMesh, zScale)),
    dbl(AT(tRoadBumpMesh, uScale)),
    dbl(AT(tRoadBumpMesh, vScale)),
    integer(AT(tRoadBumpMesh, interpolation)),
    dbl(AT(tRoadBumpMesh, friction)),
    raw(AT(tRoadBumpMesh, options)),
    integer(AT(tRoadBumpMesh, xyShape)),
    count(AT(tRoadBumpMesh, nu)),
    count(AT(tRoadBumpMesh, nv)),
    list(ROAD_SCE_M_DVEC, AT(tRoadBumpMesh, du), 12, 1),
    list(ROAD_SCE_M_DVEC, AT(tRoadBumpMesh, dv), 13, 1),
    list(ROAD_SCE_M_MATRIX, AT(tRoadBumpMesh, z), 12, 0, 13)};

// Slot 14 counts both columns: the heights (15) and the widths dt (16), read in step.
const tRoadSCEMember LatProfileMembers[] = {
    dbl(AT(tRoadBumpLatProfile, s0)),
    dbl(AT(tRoadBumpLatProfile, s1)),
    dbl(AT(tRoadBumpLatProfile, t)),
    integer(AT(tRoadBumpLatProfile, lonRef0)),
    integer(AT(tRoadBumpLatProfile, lonRef1)),
    integer(AT(tRoadBumpLatProfile, latRef)),
    integer(AT(tRoadBumpLatProfile, side)),
    integer(AT(tRoadBumpLatProfile, interpolation)),
    dbl(AT(tRoadBumpLatProfile, startLength)),
    dbl(AT(tRoadBumpLatProfile, endLength)),
    integer(AT(tRoadBumpLatProfile, startType)),
    integer(AT(tRoadBumpLatProfile, endType)),
    dbl(AT(tRoadBumpLatProfile, latExtra)),
    raw(AT(tRoadBumpLatProfile, options)),
    count(AT(tRoadBumpLatProfile, n)),
    list(ROAD_SCE_M_DVEC, AT(tRoadBumpLatProfile, z), 14),
    list(ROAD_SCE_M_DVEC, AT(tRoadBumpLatProfile, dt), 14)};

// Slot 15 counts the (ds, dt) pairs of slot 16.
const tRoadSCEMember RaisedProfileMembers[] = {
    dbl(AT(tRoadBumpRaisedProfile, s0)),
    dbl(AT(tRoadBumpRaisedProfile, s1)),
    dbl(AT(tRoadBumpRaisedProfile, t)),
    integer(AT(tRoadBumpRaisedProfile, lonRef0)),
    integer(AT(tRoadBumpRaisedProfile, lonRef1)),
    integer(AT(tRoadBumpRaisedProfile, latRef)),
    integer(AT(tRoadBumpRaisedProfile, mode)),
    integer(AT(tRoadBumpRaisedProfile, side)),
    integer(AT(tRoadBumpRaisedProfile, innerArea)),
    dbl(AT(tRoadBumpRaisedProfile, zOffset)),
    integer(AT(tRoadBumpRaisedProfile, gutterKind)),
    integer(AT(tRoadBumpRaisedProfile, curbKind)),
    dbl(AT(tRoadBumpRaisedProfile, gutterWidth)),
    dbl(AT(tRoadBumpRaisedProfile, curbWidth)),
    raw(AT(tRoadBumpRaisedProfile, options)),
    count(AT(tRoadBumpRaisedProfile, nPoints)),
    list(ROAD_SCE_M_DPAIRS, AT(tRoadBumpRaisedProfile, points), 15)};

// No slot here counts a list, so each of the 16 is read by itself. The right fade (13) comes
// before the left one (14), and the options text closes the record.
const tRoadSCEMember WaveMembers[] = {
    dbl(AT(tRoadBumpWave, s0)),          dbl(AT(tRoadBumpWave, s1)),
    dbl(AT(tRoadBumpWave, t)),           integer(AT(tRoadBumpWave, lonRef0)),
    integer(AT(tRoadBumpWave, lonRef1)), integer(AT(tRoadBumpWave, latRef)),
    dbl(AT(tRoadBumpWave, angle)),       dbl(AT(tRoadBumpWave, amplitude)),
    dbl(AT(tRoadBumpWave, width)),       dbl(AT(tRoadBumpWave, wavelength)),
    dbl(AT(tRoadBumpWave, friction)),    dbl(AT(tRoadBumpWave, fadeStart)),
    dbl(AT(tRoadBumpWave, fadeEnd)),     dbl(AT(tRoadBumpWave, fadeRight)),
    dbl(AT(tRoadBumpWave, fadeLeft)),    raw(AT(tRoadBumpWave, options))};

// The file name leads, which moves s and t to slots 1 and 2. It is a named text, unlike the
// options of the other kinds, so it can be bound to a road-wide parameter.
const tRoadSCEMember OpenCRGMembers[] = {
    str(AT(tRoadBumpOpenCRG, fileName)),    dbl(AT(tRoadBumpOpenCRG, s)),
    dbl(AT(tRoadBumpOpenCRG, t)),           integer(AT(tRoadBumpOpenCRG, lonRef)),
    integer(AT(tRoadBumpOpenCRG, latRef)),  integer(AT(tRoadBumpOpenCRG, interpMode)),
    integer(AT(tRoadBumpOpenCRG, crgOption)), integer(AT(tRoadBumpOpenCRG, dataMode)),
    dbl(AT(tRoadBumpOpenCRG, angle)),       dbl(AT(tRoadBumpOpenCRG, areaWidth)),
    dbl(AT(tRoadBumpOpenCRG, areaLength)),  dbl(AT(tRoadBumpOpenCRG, originU)),
    dbl(AT(tRoadBumpOpenCRG, originV)),     dbl(AT(tRoadBumpOpenCRG, zScale)),
    dbl(AT(tRoadBumpOpenCRG, zOffset)),     dbl(AT(tRoadBumpOpenCRG, auxValue))};

// These layouts sit at namespace scope because the registry keeps the pointers it is given; they
// have to last as long as the process uses them.
const tRoadSCELayout BeamLayout = layout(BeamMembers);
const tRoadSCELayout ConeLayout = layout(ConeMembers);
const tRoadSCELayout FrictionLayout = layout(FrictionMembers);
// With nu = 3 and nv = 2 the record holds 4 texts in slot 14, 3 in slot 15, and 3 rows of 2 in
// slot 16. The lists name their counts by slot number, so a member inserted before slot 12 means
// changing the 12 and 13 in the list entries too.
const tRoadSCELayout MeshLayout = layout(MeshMembers);
// Both lists take their length from slot 14 with nothing added: n = 4 means 4 heights and 4
// widths.
const tRoadSCELayout LatProfileLayout = layout(LatProfileMembers);
// A count of 3 in slot 15 means 6 texts in slot 16, ordered ds0, dt0, ds1, dt1, ds2, dt2.
const tRoadSCELayout RaisedProfileLayout = layout(RaisedProfileMembers);
const tRoadSCELayout WaveLayout = layout(WaveMembers);
const tRoadSCELayout OpenCRGLayout = layout(OpenCRGMembers);

#undef AT

} // namespace

// Must run before the first road is created, as layouts are process-wide and read without further
// setup. Results of the registration are not passed on: a kind whose layout is refused stays
// without one, and roadMergeSCE then returns -1 for its objects.
void roadSCEBumpLayoutsRegister(void)
{
    // The table itself may live on the stack, since only the layout pointers in it are handed
    // over.
    const struct {
        int Kind;
        const tRoadSCELayout *Layout;
    } Table[] = {{200, &BeamLayout},         {201, &ConeLayout},       {202, &FrictionLayout},
                 {203, &MeshLayout},         {204, &LatProfileLayout}, {205, &RaisedProfileLayout},
                 {206, &WaveLayout},         {207, &OpenCRGLayout}};
    // A kind that already has a layout keeps it, so a second call changes nothing.
    for (const auto &t : Table)
        if (!roadSCELayoutGet(t.Kind)) roadSCELayoutRegister(t.Kind, t.Layout);
}
