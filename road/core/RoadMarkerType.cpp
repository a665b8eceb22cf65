// Road marker types: the per-road table of marker types with the parameter layout read from
// their format strings. One thread per instance.
#include "road/core/RoadMarkerType.h"

#include "road/core/Road.h"

#include <cstdlib>
#include <cstring>

namespace {

// Reads a format into the descriptors and the block size; false for a bad format.
bool parseFormat(const char *format, tRoadMarkerTypeInfo &t)
{
    // Walks the format token by token: a kind letter, then an optional count. "dds" gives
    // descriptors at 0, 8 and 16 and a block of 24 bytes. A NULL format reads as "" and gives no
    // parameters and size 0.
    int offset = 0;
    t.nParams = 0;
    for (const char *p = format ? format : ""; *p;) {
        if (*p == ' ' || *p == '\t') {
            p++;
            continue;
        }
        const char kind = *p++;
        char *end = nullptr;
        // Without digits strtol leaves end at p and the count becomes 1. strtol also skips blanks,
        // so "d 3" reads as "d3".
        long count = strtol(p, &end, 10);
        if (end == p) count = 1;
        p = end;
        if (count < 0 || count > 4096) return false;
        if (kind == 'x') { // padding: no descriptor
            offset += int(count);
            continue;
        }
        // Every token takes a descriptor, also one of count 0.
        if (t.nParams >= ROAD_MARKERTYPE_MAXPARAMS || t.nParams + count > ROAD_MARKERTYPE_MAXPARAMS)
            return false;
        // Doubles start on a multiple of 8: in "id" the int takes bytes 0 to 3 and the double
        // moves from 4 to 8, for a size of 16.
        if (kind == 'd') offset = (offset + 7) / 8 * 8;
        t.Desc[t.nParams++] = {kind, short(offset)};
        // roadMarkerParamFits repeats these widths, so a new kind letter has to be entered in both
        // places.
        const int size = kind == 'd' || kind == 's' || kind == 'S' ? 8
                         : kind == 'f' || kind == 'i'              ? 4
                                                                   : 1;
        // A count reserves that many values behind a single descriptor: "d3" has one descriptor
        // and 24 bytes.
        offset += size * int(count);
    }
    t.Size = offset;
    return true;
}

} // namespace

const tRoadMarkerBuiltIn RoadMarkerBuiltIn[ROAD_nMarkerBuiltIn] = {
    {"DrvSpeed", "ds", nullptr},  {"DrvStop", "d", nullptr},           {"DrvPylon", "d", "Pylon"},
    {"EnvWind", "dds", "Wind"},   {"DrivManTrigger", "ii", "Trigger"}, {"DrivManCmd", "s", nullptr},
    {"DrivManJump", "s", nullptr}};

// The format is parsed into a local record first, so a refusal leaves the registered types as they
// were. The table limit is tested before the name is looked up.
int RoadAddMarkerType(tRoadInst *road, const char *name, const char *format)
{
    if (!road || !name || !*name || road->nMarkerTypes >= ROAD_MARKERTYPE_MAX)
        return ROAD_ERR_MARKERTYPE;
    tRoadMarkerTypeInfo t{};
    if (!parseFormat(format, t)) return ROAD_ERR_MARKERTYPE;
    // From here on the format is a real text, so strcmp and the stored copy need no NULL case.
    if (!format) format = "";
    for (int i = 0; i < road->nMarkerTypes; i++) {
        const tRoadMarkerTypeInfo &old = road->MarkerTypes[i];
        if (strcmp(old.Name, name) == 0)
            return strcmp(old.Format, format) == 0 ? i : ROAD_ERR_MARKERTYPE;
    }
    // Grows while one slot is still free: with 8 slots, adding the eighth type already doubles the
    // table to 16.
    if (road->nMarkerTypes + 1 >= road->MarkerTypeCap || !road->MarkerTypes) {
        const int cap = road->MarkerTypeCap > 0 ? 2 * road->MarkerTypeCap : 8;
        void *a = roadMemRecalloc(road->MarkerTypes, road->MarkerTypeCap, cap,
                                  sizeof(tRoadMarkerTypeInfo));
        if (!a) return ROAD_ERR_MARKERTYPE;
        // The array may have moved, so a tRoadMarkerTypeInfo pointer fetched earlier must not be
        // kept across a registration; keep the type index instead.
        road->MarkerTypes = static_cast<tRoadMarkerTypeInfo *>(a);
        road->MarkerTypeCap = cap;
    }
    t.TypeIndex = road->nMarkerTypes;
    t.Name = roadStrDup(name, nullptr);
    t.Format = roadStrDup(format, nullptr);
    // The count has not been raised yet, so giving up here leaves at most a larger array with the
    // same types.
    if (!t.Name || !t.Format) {
        free(t.Name);
        free(t.Format);
        return ROAD_ERR_MARKERTYPE;
    }
    road->MarkerTypes[road->nMarkerTypes++] = t;
    return t.TypeIndex;
}

// Points into the table itself, so the result holds only until the next registration or
// roadMarkerTypesFree.
const tRoadMarkerTypeInfo *RoadGetMarkerTypeInfoByType(tRoadInst *road, int typeIndex)
{
    if (!road || typeIndex < 0 || typeIndex >= road->nMarkerTypes) return nullptr;
    return &road->MarkerTypes[typeIndex];
}

// Compares the exact spelling, case included; the older built-in names are not considered here.
const tRoadMarkerTypeInfo *RoadGetMarkerTypeInfoByName(tRoadInst *road, const char *name)
{
    if (!road || !name) return nullptr;
    for (int i = 0; i < road->nMarkerTypes; i++)
        if (strcmp(road->MarkerTypes[i].Name, name) == 0) return &road->MarkerTypes[i];
    return nullptr;
}

int RoadGetMarkerType(tRoadInst *road, const char *name)
{
    const tRoadMarkerTypeInfo *t = RoadGetMarkerTypeInfoByName(road, name);
    return t ? t->TypeIndex : ROAD_ERR_MARKERTYPE;
}

// The text is allocated apart from the table, so it outlives a growth of the array and ends with
// roadMarkerTypesFree.
const char *RoadGetMarkerName(tRoadInst *road, int typeIndex)
{
    const tRoadMarkerTypeInfo *t = RoadGetMarkerTypeInfoByType(road, typeIndex);
    return t ? t->Name : nullptr;
}

// A NULL road or name finds no type and therefore also gives 0.
int roadCheckMarkerType(tRoadInst *road, const char *format, const char *name, int *index)
{
    if (index) *index = -1;
    const tRoadMarkerTypeInfo *t = RoadGetMarkerTypeInfoByName(road, name);
    if (!t) return 0;
    if (strcmp(t->Format, format ? format : "") != 0) return ROAD_ERR_MARKERTYPE;
    if (index) *index = t->TypeIndex;
    return -2;
}

int roadMarkerParamFits(const tRoadMarkerTypeInfo *type, int i)
{
    if (!type || i < 0 || i >= type->nParams) return 0;
    const tRoadMarkerParamDesc &d = type->Desc[i];
    const int width = d.Kind == 'd' || d.Kind == 's' || d.Kind == 'S' ? 8 : d.Kind == 'f' || d.Kind == 'i' ? 4 : 1;
    // Tests the first value of the descriptor: for "di" the int at 8 ends at 12, the block size,
    // and fits; for "d0" 0 + 8 exceeds the size 0.
    return d.Offset >= 0 && d.Offset + width <= type->Size ? 1 : 0;
}

// The road must not be NULL. Pointer and counts are reset, so a second call does nothing and a new
// registration starts again at index 0.
void roadMarkerTypesFree(tRoadInst *road)
{
    for (int i = 0; road->MarkerTypes && i < road->nMarkerTypes; i++) {
        free(road->MarkerTypes[i].Name);
        free(road->MarkerTypes[i].Format);
    }
    free(road->MarkerTypes);
    road->MarkerTypes = nullptr;
    road->nMarkerTypes = road->MarkerTypeCap = 0;
}
