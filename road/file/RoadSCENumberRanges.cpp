// Named-value records: the range a member's numbers are read in. Every number is bounded by
// what the road's boxes and grids hold (ROAD_NUMBER_ROAD) unless the kind's own checks bound it
// otherwise: those members are in the table below, each with the range its object allows. Ids,
// counts and codes are ints, read whole and limited to the int range, and never meet the bound.
// A table of constants; any thread.
#include "road/file/RoadSCE.h"

#include "road/core/RoadObject.h"

namespace {

struct tMemberRange {
    int Kind;                 // object type code
    int First, Last;          // slots of its named-value record
    tRoadNumberRange Range;   // what their numbers may be
};

const tMemberRange Table[] = {
    // Segment parameters p0 to p7: each segment kind checks its own as it is added, and the
    // reference line refuses a course that leaves the road's numbers. A turn's radius and a
    // clothoid's radii may be any size (a clothoid from a straight end is written with a radius
    // far beyond any length, which the clothoid takes as 2^256), a straight's length is bounded
    // by the longest line a road holds, a point list's end direction may be of any length.
    {ROAD_OT_SEGMENT, 1, 8, ROAD_NUMBER_FINITE},
};

} // namespace

tRoadNumberRange roadSCEMemberRange(int kind, int slot)
{
    for (const tMemberRange &m : Table)
        if (m.Kind == kind && slot >= m.First && slot <= m.Last) return m.Range;
    return ROAD_NUMBER_ROAD;
}
