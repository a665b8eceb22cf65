// Name tables of the road file: one table of (name read, code) rows per kind, tried in order,
// and the name each code is written with. Constant data; any thread.
#include "road/core/RoadNameTable.h"

#include "road/core/RoadMarkerType.h"

#include <strings.h>

namespace {

// Several rows may share a code. This is how an alternative spelling is read: "Type1" and
// "Standard" both give bridge code 1, while a separate name array decides which spelling is
// written.
struct tName {
    const char *Name;
    int Code;
};

// The code of the first row whose name matches (case-blind); unknown for NULL or no match.
template <int N>
int str2Type(const tName (&rows)[N], const char *name, int unknown)
{
    // strcasecmp needs two valid strings, so a missing name has to leave before the loop.
    if (!name) return unknown;
    for (const tName &r : rows)
        if (strcasecmp(r.Name, name) == 0) return r.Code;
    return unknown;
}

// The code is the index into the names, so the order of each array is part of its meaning. A
// negative code or one of N and above yields the unknown text instead of reading outside the
// array. The results are string literals: callers must not free or change them.
template <int N>
const char *type2Str(const char *const (&names)[N], int code, const char *unknown)
{
    return code >= 0 && code < N ? names[code] : unknown;
}

const char *const GCSNames[] = {"FlatEarth", "GaussKrueger", "PROJ"};

// Reading "Type1" and writing the code back gives "Standard", so the older spelling does not
// survive a round trip.
const tName BridgeRows[] = {{"None", 0}, {"Standard", 1}, {"Type1", 1}};
const char *const BridgeNames[] = {"None", "Standard"};

// Here the written form is the other one: "Standard" is read as 1 and written as "Type1".
const tName PillarRows[] = {{"None", 0}, {"Standard", 1}, {"Type1", 1}, {"Type2", 2}, {"Type3", 3}};
const char *const PillarNames[] = {"None", "Type1", "Type2", "Type3"};

// There is no "None" row, so "None" is read as the unknown code 1, not as 0.
const tName TunnelRows[] = {{"Standard", 0}, {"Type1", 0}};
const char *const TunnelNames[] = {"Type1"};

const char *const TrfLightNames[] = {"RYG200",
                                     "RYGStraight200",
                                     "RYGLeft200",
                                     "RYGRight200",
                                     "RYGStraightLeft200",
                                     "RYGStraightRight200",
                                     "RYG100",
                                     "RY200",
                                     "YG200",
                                     "YGLeft200",
                                     "YGRight200",
                                     "YGLeft300",
                                     "YGRight300",
                                     "R300",
                                     "PedR",
                                     "Pedestrian"};

const char *const SegNames[] = {"Straight", "TurnLeft",  "TurnRight", "ClothLeft", "ClothRight",
                                "Polynom",  "PointList", "File",      "Connect"};

// Codes are given explicitly because the aliases shift the rows against them: "LatProfileML" is
// the seventh row but has code 5, and is written as "LatProfileRSL". A new code needs a row here
// and the entry at that index in BumpNames.
const tName BumpRows[] = {{"Beam", 0},
                          {"Cone", 1},
                          {"Friction", 2},
                          {"Mesh", 3},
                          {"LatProfile", 4},
                          {"LatProfileRSL", 5},
                          {"LatProfileML", 5},
                          {"LatProfileRSR", 6},
                          {"LatProfileMR", 6},
                          {"Wave", 7},
                          {"RaisedProfile", 8},
                          {"RaisedProfileRSL", 9},
                          {"RaisedProfileRSR", 10},
                          {"OpenCRG", 11}};
const char *const BumpNames[] = {"Beam",
                                 "Cone",
                                 "Friction",
                                 "Mesh",
                                 "LatProfile",
                                 "LatProfileRSL",
                                 "LatProfileRSR",
                                 "Wave",
                                 "RaisedProfile",
                                 "RaisedProfileRSL",
                                 "RaisedProfileRSR",
                                 "OpenCRG"};

const char *const JuncNames[] = {"Standard", "Area", "Virtual", "Direct"};
const char *const HMNames[] = {"Simple", "CRG", "Mesh"};
const char *const SpeedNames[] = {"Urban", "Countryroad", "Motorway", "Roundabout",
                                  "Ramp",  "Dirttrack",   "User"};

// The rows of a table whose names are exactly its written names.
template <int N>
int namesStr2Type(const char *const (&names)[N], const char *name, int unknown)
{
    if (!name) return unknown;
    // The index found is the code itself, so type2Str on the same array returns the table's
    // spelling: "urban" gives 0, which is written as "Urban".
    for (int i = 0; i < N; i++)
        if (strcasecmp(names[i], name) == 0) return i;
    return unknown;
}

} // namespace

int RoadGCSStr2Mode(const char *name)
{
    // The unknown code 3 is one past the last name, so type2Str turns it into "Unknown". Adding a
    // name to the array would give it this same code unless the number here moves too.
    return namesStr2Type(GCSNames, name, 3);
}
const char *RoadGCSMode2Str(int mode)
{
    return type2Str(GCSNames, mode, "Unknown");
}

int RoadBridgeStr2Type(const char *name)
{
    return str2Type(BridgeRows, name, 2);
}
const char *RoadBridgeType2Str(int type)
{
    return type2Str(BridgeNames, type, "Unknown");
}

// An unmatched name such as "Type9" becomes 0 and is written as "None". A NULL name gives 4, one
// past the last pillar code, which is written as "Unknown".
int RoadBridgePillarStr2Type(const char *name)
{
    // An unknown pillar name means no pillars; only a missing name is unknown.
    return name ? str2Type(PillarRows, name, 0) : 4;
}
const char *RoadBridgePillarType2Str(int type)
{
    return type2Str(PillarNames, type, "Unknown");
}

int RoadTunnelStr2Type(const char *name)
{
    return str2Type(TunnelRows, name, 1);
}
const char *RoadTunnelType2Str(int type)
{
    return type2Str(TunnelNames, type, "Unknown");
}

int RoadTrfLightStr2Type(const char *name)
{
    return namesStr2Type(TrfLightNames, name, 16);
}
const char *RoadTrfLightType2Str(int type)
{
    return type2Str(TrfLightNames, type, "Unknown");
}

int RoadSegStr2Type(const char *name)
{
    return namesStr2Type(SegNames, name, 9);
}
const char *RoadSegType2Str(int type)
{
    return type2Str(SegNames, type, "Unknown");
}

// The marker kinds are the built-in marker types (road/core/RoadMarkerType.h), by either name.
int RoadMarkerStr2Type(const char *name)
{
    // A NULL name skips the loop and ends with the same code as an unmatched one. Both names of a
    // row are tried before the next row, and OldName may be NULL, hence its check before the
    // comparison.
    for (int i = 0; name && i < ROAD_nMarkerBuiltIn; i++) {
        const tRoadMarkerBuiltIn &t = RoadMarkerBuiltIn[i];
        if (strcasecmp(t.Name, name) == 0 || (t.OldName && strcasecmp(t.OldName, name) == 0))
            return i;
    }
    return ROAD_nMarkerBuiltIn;
}
const char *RoadMarkerType2Str(int type)
{
    // Only Name is written, so a marker read by its OldName comes out under the current one.
    return type >= 0 && type < ROAD_nMarkerBuiltIn ? RoadMarkerBuiltIn[type].Name : "Unknown";
}

int RoadBumpStr2Type(const char *name)
{
    // Unknown is 12 because the codes end at 11; the table has 14 rows, so its row count would be
    // the wrong number to use.
    return str2Type(BumpRows, name, 12);
}
const char *RoadBumpType2Str(int type)
{
    return type2Str(BumpNames, type, "Unknown");
}

int RoadJuncStr2Type(const char *name)
{
    return namesStr2Type(JuncNames, name, 4);
}
const char *RoadJuncType2Str(int type)
{
    return type2Str(JuncNames, type, "Unknown");
}

int RoadHMStr2Type(const char *name)
{
    return namesStr2Type(HMNames, name, 3);
}
const char *RoadHMType2Str(int type)
{
    return type2Str(HMNames, type, "Unknown");
}

int RoadSpeedStr2Type(const char *name)
{
    return namesStr2Type(SpeedNames, name, 7);
}
const char *RoadSpeedType2Str(int type)
{
    // The fallback text differs from the other tables. It is not a speed name either, so reading
    // "Undefined" gives 7 again.
    return type2Str(SpeedNames, type, "Undefined");
}
