// Road marker types: the per-road table that names every marker type and lays out the
// parameter block of its markers from a small format string; the seven built-in types are
// entered when a road is created. One thread per instance.
#pragma once

struct tRoadInst;

enum { ROAD_MARKERTYPE_MAX = 32, ROAD_MARKERTYPE_MAXPARAMS = 32, ROAD_ERR_MARKERTYPE = -18 };

// One parameter of a marker type: its kind letter ('d' double, 'f' float, 'i' int, 's' and 'S'
// string pointer, others one byte per count) and its offset in the parameter block.
struct tRoadMarkerParamDesc {
    char Kind;
    short Offset;
};

// The built-in marker types, entered in this order when a road is created, so that a type's
// index is its place here: the name it is written with, the format of its parameters and the
// older name by which a road file may give it too (NULL: none). Every table of the built-in
// names (the name tables, the road file's kinds) is this one.
struct tRoadMarkerBuiltIn {
    const char *Name;
    const char *Format;
    const char *OldName;
};
enum { ROAD_nMarkerBuiltIn = 7 };
extern const tRoadMarkerBuiltIn RoadMarkerBuiltIn[ROAD_nMarkerBuiltIn];

struct tRoadMarkerTypeInfo {
    int TypeIndex; // index in the table
    int Size;      // bytes of the parameter block
    int nParams;   // descriptors used (0 .. 32)
    char *Name;    // owned
    char *Format;  // as given ("" when none), owned
    tRoadMarkerParamDesc Desc[ROAD_MARKERTYPE_MAXPARAMS];
};

// Registers a type; its index (the existing index for a known name with the same format), or
// -18 for an empty name, a full table, a bad format or a known name with another format.
int RoadAddMarkerType(tRoadInst *road, const char *name, const char *format);
const tRoadMarkerTypeInfo *RoadGetMarkerTypeInfoByType(tRoadInst *road, int typeIndex);
const tRoadMarkerTypeInfo *RoadGetMarkerTypeInfoByName(tRoadInst *road, const char *name);
int RoadGetMarkerType(tRoadInst *road, const char *name); // its index, -18 when unknown
const char *RoadGetMarkerName(tRoadInst *road, int typeIndex); // own text; NULL outside the table
// Whether name may be registered with format: *index = -1 first; 0 for an unknown name; for a
// known one -18 when its format differs, else *index = its index and -2.
int roadCheckMarkerType(tRoadInst *road, const char *format, const char *name, int *index);
// Whether parameter i of the type lies inside its block (a descriptor of count 0, such as the
// one of "d0", takes no room, and its value is then never read or written); 1 or 0.
int roadMarkerParamFits(const tRoadMarkerTypeInfo *type, int i);
// Frees the table with every type's name and format.
void roadMarkerTypesFree(tRoadInst *road);
