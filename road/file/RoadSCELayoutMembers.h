// The members a kind's named-value layout is written from: one slot of the record each, by its
// mark (how the slot's text is read and written) and the offset of its field in the kind's
// public record. Shared by the layout files of the kinds; nothing here holds state.
#pragma once

#include "road/file/RoadSCE.h"

namespace road_sce {

constexpr tRoadSCEMember member(int mark, int offset, unsigned flags = 0)
{
    return {mark, offset, flags, -1, -1, 0, nullptr, nullptr};
}
constexpr tRoadSCEMember dbl(int offset)
{
    return member(ROAD_SCE_M_DBL, offset);
}
constexpr tRoadSCEMember integer(int offset, unsigned flags = 0)
{
    return member(ROAD_SCE_M_INT, offset, flags);
}
constexpr tRoadSCEMember str(int offset, unsigned flags = 0)
{
    return member(ROAD_SCE_M_STR, offset, flags);
}
// An options text: copied whole into its field, never named.
constexpr tRoadSCEMember raw(int offset)
{
    return member(ROAD_SCE_M_RAW, offset);
}
constexpr tRoadSCEMember count(int offset)
{
    return member(ROAD_SCE_M_COUNT, offset);
}
// A list member counted by the member count (a matrix by count rows of count2).
constexpr tRoadSCEMember list(int mark, int offset, int count, int plus = 0, int count2 = -1)
{
    return {mark, offset, 0, count, count2, plus, nullptr, nullptr};
}

} // namespace road_sce
