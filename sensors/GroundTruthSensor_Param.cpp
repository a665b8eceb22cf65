// Ground-truth sensor settings: the class selection from its entry names, the output format and
// frame, and the reading of an instance's keys in their order with their checks. Test-run start
// thread; the text reads allocate.
#include "sensors/GroundTruthSensor_Internal.h"

#include "core/num/Vec3.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "sensors/SensorParam.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {


// One row of a name table: an entry name and the bit or bits it sets. A row ending in _All carries
// the combined mask of its table, so a bit added to a table must be added to that row's mask too.
struct tName {
    const char *Name;
    int Bit;
};

// Lane_All sets thirteen bits, while the single names cover twelve: 0x4 has no name of its own
// here and is set through Lane_All alone.
const tName LaneNames[] = {
    {"Lane_All", 0x1fff},          {"Lane_Driving", 0x1},     {"Lane_Border", 0x2},
    {"Lane_Biking", 0x8},          {"Lane_Pedestrian", 0x10}, {"Lane_TrafficIsland", 0x20},
    {"Lane_Parking", 0x40},        {"Lane_Bus", 0x80},        {"Lane_HOV", 0x100},
    {"Lane_Emergency", 0x200},     {"Lane_OnRamp", 0x400},    {"Lane_OffRamp", 0x800},
    {"Lane_Vegetation", 0x1000},
};
const tName RootNames[] = {{"Root_All", 0x3}, {"Root_Link", 0x1}, {"Root_Junction", 0x2}};
const tName LineNames[] = {
    {"LineSelect_All", 0x7fff},
    {"LineSelect_Centerline", 0x1},
    {"LineSelect_LaneBoundary", 0x4},
    {"LineSelect_RoadBoundary", 0x8},
    {"LineSelect_Path", 0x2},
    {"LineSelect_Solid", 0x10},
    {"LineSelect_Broken", 0x20},
    {"LineSelect_SquareDots", 0x40},
    {"LineSelect_DblLine", 0x80},
    {"LineSelect_DblLineBroken", 0x100},
    {"LineSelect_DblLineSqrDots", 0x200},
    {"LineSelect_DblLineSingleBroken", 0x400},
    {"LineSelect_DblLineSingleSqrDots", 0x800},
    {"LineSelect_GuardRail", 0x1000},
    {"LineSelect_JerseyBarrier", 0x2000},
    {"LineSelect_Wall", 0x4000},
};
const tName LightNames[] = {
    {"TrafficLight_All", 0xffff},
    {"TrafficLight_RYG", 0x1},
    {"TrafficLight_RYG_straight", 0x2},
    {"TrafficLight_RYG_left", 0x4},
    {"TrafficLight_RYG_right", 0x8},
    {"TrafficLight_RYG_straightLeft", 0x10},
    {"TrafficLight_RYG_straightRight", 0x20},
    {"TrafficLight_RYG_small", 0x40},
    {"TrafficLight_RY", 0x80},
    {"TrafficLight_YG", 0x100},
    {"TrafficLight_YG_left", 0x200},
    {"TrafficLight_YG_right", 0x400},
    {"TrafficLight_YG_left_large", 0x800},
    {"TrafficLight_YG_right_large", 0x1000},
    {"TrafficLight_R_large", 0x2000},
    {"TrafficLight_ped_R", 0x4000},
    {"TrafficLight_ped_RG", 0x8000},
};
const tName MountNames[] = {
    {"Mount_All", 0xff},     {"Mount_Pole", 0x1},       {"Mount_DblPole", 0x2},
    {"Mount_Frame", 0x4},    {"Mount_PoleTL", 0x8},     {"Mount_Gantry", 0x10},
    {"Mount_HalfGantry", 0x20}, {"Mount_GantryTL", 0x40}, {"Mount_HalfGantryTL", 0x80},
};
const tName TrafficNames[] = {{"TrafficObject_All", 0x1}};
const tName SceneNames[] = {
    {"SceneObject_All", 0x1f},      {"SceneObject_TB_Pole", 0x1},   {"SceneObject_TreeStrip", 0x2},
    {"SceneObject_Geometry", 0x4},  {"SceneObject_Guidepost", 0x8}, {"SceneObject_SignPlate", 0x10},
};

// The bit of entry among names into mask: false when it is none of them.
template <size_t N>
bool orName(const tName (&names)[N], const std::string &entry, int *mask)
{
    // The match is exact and case-sensitive. Bits are ORed in, so repeated entries and their order
    // make no difference, and the mask stays untouched when nothing matches.
    for (const tName &n : names)
        if (entry == n.Name) {
            *mask |= n.Bit;
            return true;
        }
    return false;
}

bool startsWith(const std::string &s, const char *head)
{
    // For a string shorter than head, compare looks at the characters there are and reports a
    // difference, so short entries need no length test first.
    return s.compare(0, std::strlen(head), head) == 0;
}

// Strips blanks, tabs and carriage returns at both ends and keeps those inside. A null line gives
// an empty string, so callers may pass on a text that was not found.
std::string trimmed(const char *line)
{
    std::string s = line ? line : "";
    const size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    // The second search can't fail, since b has already found a character to keep. With two
    // leading blanks, "Lane_Bus" and a trailing \r, b is 2 and the last kept index 9, which gives
    // a length of 8.
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// false when the entry names no sign type the lookup knows.
bool signEntry(const std::string &entry, const char *name, tGTSignTypeLookup lookup, void *user,
               tGTClassSelection *sel)
{
    // Once all signs are selected, each later sign entry is swallowed as known, without a lookup.
    if (sel->TrafficSignMode == GTSign_All) return true;
    if (entry == "TrafficSign_All") {
        sel->TrafficSignMode = GTSign_All;
        // Types listed before TrafficSign_All are dropped by resetting the count. The ids stay in
        // the array, so readers must go by the count.
        sel->nTrafficSignTypes = 0;
        return true;
    }
    // The mode changes before the type is resolved. An entry whose type is unknown therefore still
    // leaves the mode at GTSign_Listed, and the settings reader then reads nTrafficSigns.
    sel->TrafficSignMode = GTSign_Listed;
    // A full list is tested before the lookup. An entry past the limit gets this warning and
    // counts as known, so it does not also turn up among the unknown names, and the entries
    // already stored are kept.
    if (sel->nTrafficSignTypes >= GTSensor_nSignTypesMax) {
        LogWarnF(EC_Init, "%s: maximum number for traffic sign selection=%d exceeded", name,
                 GTSensor_nSignTypesMax);
        return true;
    }
    // 12 is the length of "TrafficSign_": the lookup gets just the part behind it. An entry with
    // nothing behind it is not looked up and gets -1.
    const int id = entry.size() > 12 && lookup ? lookup(user, entry.c_str() + 12) : -1;
    // Without a lookup no type can be resolved, so the entry passes as known and adds nothing.
    // With one, a negative id means an unknown type.
    if (id < 0) return lookup == nullptr;
    // Duplicates are found by id, not by text, so two names that resolve to the same id take one
    // slot.
    for (int k = 0; k < sel->nTrafficSignTypes; k++)
        if (sel->TrafficSignTypes[k] == id) return true;
    sel->TrafficSignTypes[sel->nTrafficSignTypes++] = id;
    return true;
}

// A required double or int key read under the prefix; false when the reader counted an error.
template <class T, class F>
bool required(F read, T *v)
{
    // The value read is stored even if an error was counted, so callers must leave on false and
    // not use v.
    return Sensor_Required([&] { *v = read(); });
}

} // namespace

// Takes a null-terminated array of lines, or null for none, and returns the number of entries not
// recognised. sel is reset here, but outputFormat is only added to, so the caller must set it
// first. unknown may be null.
int groundTruthSensor_ParseClassSelection(const char *const *lines, const char *name,
                                          tGTSignTypeLookup lookup, void *user,
                                          tGTClassSelection *sel, int *outputFormat,
                                          std::string *unknown)
{
    *sel = tGTClassSelection{};
    int nUnknown = 0;
    for (int l = 0; lines && lines[l]; l++) {
        const std::string e = trimmed(lines[l]);
        // Blank lines and lines starting with # are skipped and do not count as unknown.
        if (e.empty() || e[0] == '#') continue;
        bool known = false;
        // The head picks the table, the full name must then match a row. No head is the start of
        // another, so the order of the tests is free. An entry such as "Lanes" reaches the lane
        // table, matches nothing and ends up unknown.
        if (startsWith(e, "Lane"))
            known = orName(LaneNames, e, &sel->LaneMask);
        else if (startsWith(e, "Root"))
            known = orName(RootNames, e, &sel->RootMask);
        else if (startsWith(e, "Line"))
            known = orName(LineNames, e, &sel->LineMask);
        else if (startsWith(e, "TrafficSign"))
            known = signEntry(e, name, lookup, user, sel);
        else if (startsWith(e, "TrafficLight"))
            known = orName(LightNames, e, &sel->TrafficLightMask);
        else if (startsWith(e, "Mount"))
            known = orName(MountNames, e, &sel->MountMask);
        else if (startsWith(e, "TrafficObject"))
            known = orName(TrafficNames, e, &sel->TrafficObjectMask);
        else if (startsWith(e, "SceneObject"))
            known = orName(SceneNames, e, &sel->SceneObjectMask);
        if (known) continue;
        // The separator closes and reopens the quotes that the caller's message puts around the
        // whole text: A and B come out as 'A', 'B'.
        if (unknown != nullptr) *unknown += (nUnknown > 0 ? "', '" : "") + e;
        nUnknown++;
    }
    // Lanes are found through their paths and boundaries, roots through centre lines and road
    // boundaries: those lines come along, as polynomials.
    if (sel->LaneMask != 0) {
        // 0x6 is LineSelect_Path (0x2) with LineSelect_LaneBoundary (0x4). Lane_Bus alone thus
        // gives LaneMask 0x80 and LineMask 0x6, which makes lines a selected class as well, with a
        // capacity of their own.
        sel->LineMask |= 0x6;
        *outputFormat |= LineOutput_Polynomial;
    }
    if (sel->RootMask != 0) {
        // 0x9 is LineSelect_Centerline (0x1) with LineSelect_RoadBoundary (0x8). With both lanes
        // and roots selected the line mask holds at least 0xf.
        sel->LineMask |= 0x9;
        *outputFormat |= LineOutput_Polynomial;
    }
    return nUnknown;
}

// Fills s from the keys under prefix and returns 0 if no error was counted on the way. The first
// refusal ends the reading and leaves s partly filled, so the caller must not use it then. The
// order matters: the range supplies the default observation radius, and the class selection
// extends the output format and decides which capacities are read.
int groundTruthSensor_ReadSettings(tInfo *inf, const char *prefix, const char *name,
                                   double laneWidth, tGTSignTypeLookup lookup, void *user,
                                   tGTSettings *s)
{
    *s = tGTSettings{};
    const std::string P = prefix ? prefix : "";
    // Prefix and key are joined as they are, so the prefix must bring its own separator.
    auto key = [&](const char *k) { return P + k; };
    // A refused value: the text (one %s, the sensor's name) with the value, key and file.
    auto refuse = [&](const char *k, const char *fmt) {
        return Sensor_KeyError(inf, key(k).c_str(), fmt, name);
    };
    // Compared again at the end, so errors counted before this call do not fail this sensor.
    const int e0 = GetInfoErrorCount();

    double t[2] = {0, 0};
    int rows = 0;
    // The row count and the values are looked at only after a successful read. Exactly one row is
    // accepted, with the horizontal angle in t[0] and the vertical in t[1].
    if (!Sensor_Required([&] { iGetTable(inf, key("FoV").c_str(), t, 2, 2, &rows); }) ||
        rows != 1 || iValuesFinite(inf, key("FoV").c_str(), t, 2) != 0)
        return refuse("FoV", "%s: FoV must have a positive non-zero value");
    // The negated comparison also refuses NaN, which a plain t[0] <= 0 would let through. The
    // checks below use the same form.
    if (!(t[0] > 0 && t[1] > 0)) return refuse("FoV", "%s: FoV must have a positive non-zero value");
    if (t[0] > 360) return refuse("FoV", "%s: horizontal FoV must not be greater than 360 degree");
    if (t[1] > 180) return refuse("FoV", "%s: vertical FoV must not be greater than 180 degree");
    // The limits above are checked in degrees, with 360 and 180 still accepted. The settings hold
    // radians.
    s->FoV[0] = t[0] * num::Deg2RadShort;
    s->FoV[1] = t[1] * num::Deg2RadShort;

    if (!Sensor_Required([&] { iGetTable(inf, key("Range").c_str(), t, 2, 2, &rows); }) ||
        rows != 1 || iValuesFinite(inf, key("Range").c_str(), t, 2) != 0)
        return refuse("Range", "%s: max. range must have a positive non-zero value");
    if (!(t[0] >= 0)) return refuse("Range", "%s: min. range must be at least 0.0");
    if (!(t[1] > 0)) return refuse("Range", "%s: max. range must have a positive non-zero value");
    // Equal limits are refused too: 0 and 150 pass, 150 and 150 do not.
    if (!(t[0] < t[1])) return refuse("Range", "%s: max. range must be greater than min. range");
    s->Range[0] = t[0];
    s->Range[1] = t[1];

    iGetIntIn(inf, key("ObservationRadiusActive").c_str(), 0, INT_MIN, INT_MAX,
              &s->ObservationRadiusActive);
    // Without an active observation radius the maximum range serves as radius. With a range up to
    // 150 and the key active, 150 is accepted and 120 refused.
    s->ObservationRadius = s->Range[1];
    if (s->ObservationRadiusActive != 0) {
        if (!required([&] { return iGetDbl(inf, key("ObservationRadius").c_str()); },
                      &s->ObservationRadius))
            return -1;
        if (!(s->ObservationRadius >= s->Range[1]))
            return refuse("ObservationRadius",
                          "%s: observation radius must be greater or equal to max. range");
    }

    // The Z bit is set from the start, so the LineOutput_WithZ entry is recognised but changes
    // nothing.
    s->OutputFormat = LineOutput_WithZ;
    {
        std::string unknown;
        // Format entries add up in any order. LineOutput_MovingPoints sets a flag of its own
        // instead of a format bit, and an unrecognised entry is collected for one warning.
        for (const tSensorTextEntry &t : Sensor_TextEntries(inf, key("OutputFormatSelection").c_str())) {
            const std::string &e = t.Text;
            if (e == "LineOutput_PointList") s->OutputFormat |= LineOutput_PointList;
            else if (e == "LineOutput_Polynomial") s->OutputFormat |= LineOutput_Polynomial;
            else if (e == "LineOutput_WithZ") s->OutputFormat |= LineOutput_WithZ;
            else if (e == "LineOutput_MovingPoints") s->MovingPoints = 1;
            else unknown += (unknown.empty() ? "" : "', '") + e;
        }
        if (!unknown.empty())
            iValueWarn(inf, key("OutputFormatSelection").c_str(),
                       "%s: '%s' none of LineOutput_PointList, _Polynomial, _WithZ, "
                       "_MovingPoints: left out", name, unknown.c_str());
    }
    // Tested after all entries are read. Without point lists the two keys below are not read, and
    // their fields keep the values of the reset.
    if (s->OutputFormat & LineOutput_PointList) {
        if (!required([&] { return iGetDbl(inf, key("PointListSampleDist").c_str()); },
                      &s->PointListSampleDist))
            return -1;
        if (!(s->PointListSampleDist > 0))
            return refuse("PointListSampleDist",
                          "%s: min. point list sample distance must be greater than 0.0");
        // iGetIntIn takes a default, which would hide a missing key. An absent entry therefore
        // goes through iGetInt, so that its error is seen by Sensor_Required.
        if (!Sensor_Required([&] {
                if (!iEntryHasValue(inf, key("PointListMaxPoints").c_str()))
                    iGetInt(inf, key("PointListMaxPoints").c_str()); // the missing entry
                else
                    iGetIntIn(inf, key("PointListMaxPoints").c_str(), 0, INT_MIN, INT_MAX,
                              &s->PointListMaxPoints);
            }))
            return -1;
        if (s->PointListMaxPoints < 1)
            return refuse("PointListMaxPoints",
                          "%s: PointListMaxPoints must have a positive non-zero value");
        // The message spells the limit out as text, so it has to be changed together with
        // GTSensor_nPointsMax.
        if (s->PointListMaxPoints > GTSensor_nPointsMax)
            return refuse("PointListMaxPoints", "%s: PointListMaxPoints beyond the limit of "
                          "100000 points a line");
    }

    s->OutputFrame = GTFrame_Fr0;
    {
        std::string unknown;
        // The last recognised entry wins. Fr1 followed by an unknown name keeps Fr1, and the
        // warning below reports that frame as the one in use.
        for (const tSensorTextEntry &t : Sensor_TextEntries(inf, key("OutputFrame").c_str())) {
            const std::string &e = t.Text;
            if (e == "Fr0") s->OutputFrame = GTFrame_Fr0;
            else if (e == "Fr1") s->OutputFrame = GTFrame_Fr1;
            else if (e == "FrS") s->OutputFrame = GTFrame_FrS;
            else unknown += (unknown.empty() ? "" : "', '") + e;
        }
        if (!unknown.empty())
            iValueWarn(inf, key("OutputFrame").c_str(),
                       "%s: '%s' none of Fr0, Fr1, FrS: left out (the frame is %s)", name,
                       unknown.c_str(), s->OutputFrame == GTFrame_Fr1   ? "Fr1"
                                        : s->OutputFrame == GTFrame_FrS ? "FrS"
                                                                        : "Fr0");
    }

    // The pointers in sel point into these texts, so entries must stay alive and unchanged until
    // the parsing is done.
    const std::vector<tSensorTextEntry> entries =
        Sensor_TextEntries(inf, key("ObjectClassSelection").c_str());
    std::vector<const char *> sel;
    for (const tSensorTextEntry &e : entries) sel.push_back(e.Text.c_str());
    // The terminator the parser stops at. With no entries it is the sole element, and the
    // selection stays empty.
    sel.push_back(nullptr);
    std::string unknown;
    // This may add the polynomial bit to the format but never the point list bit, so the point
    // list checks made above still hold.
    if (groundTruthSensor_ParseClassSelection(sel.data(), name, lookup, user, &s->Sel,
                                              &s->OutputFormat, &unknown) > 0)
        iValueWarn(inf, key("ObjectClassSelection").c_str(),
                   "%s: '%s' names no class (nor a traffic sign type) the sensor knows: left out",
                   name, unknown.c_str());

    // The caller's laneWidth is the default for an instance without this key.
    iGetNumOpt(inf, key("LaneWidth").c_str(), laneWidth, &s->LaneWidth);

    // Capacity per class, read only for a class that is selected: each slot is an object of the
    // list the sensor fills and sends, so a count beyond a scene's is refused before its memory.
    struct tCount {
        const char *Key;
        int Def;
        bool Selected;
        const char *Msg;
    };
    const tGTClassSelection &c = s->Sel;
    // Rows are in the order of the class index used for nClass, and uaqs below must keep the same
    // order. Selected is taken after the parsing, so it includes the lines that lanes or roots
    // brought along.
    const tCount counts[GTClass_n] = {
        {"nLines", 50, c.LineMask != 0, "%s: nLines must be positive"},
        {"nLanes", 20, c.LaneMask != 0, "%s: nLanes must be positive"},
        {"nRoots", 10, c.RootMask != 0, "%s: nRoots must be positive"},
        {"nTrafficSigns", 10, c.TrafficSignMode != GTSign_None,
         "%s: nTrafficSigns must be positive"},
        {"nTrafficLights", 10, c.TrafficLightMask != 0, "%s: nTrafficLights must be positive"},
        {"nMounts", 10, c.MountMask != 0, "%s: nMounts must be positive"},
        {"nTrafficObjects", 10, c.TrafficObjectMask != 0, "%s: nTrafficObjects must be positive"},
        {"nSceneObjects", 10, c.SceneObjectMask != 0, "%s: nSceneObjects must be positive"},
    };
    // A count of slots (or of quantities a slot declares): a whole number from 0 up to the
    // limit. 0, or -1 after the refusal naming k, its file and value.
    auto count = [&](const char *k, int def, const char *msg, int *n) {
        // The reader is given the whole int range, so that the limits are checked below with
        // messages of their own.
        if (iGetIntIn(inf, key(k).c_str(), def, INT_MIN, INT_MAX, n) < 0) return -1;
        if (*n < 0) return refuse(k, msg);
        // refuse passes just the sensor's name to its text. This message also needs the key and
        // the limit, so it calls Sensor_KeyError itself.
        if (*n > GTSensor_nClassMax)
            return Sensor_KeyError(inf, key(k).c_str(), "%s: %s beyond the limit of %d", name, k,
                                   GTSensor_nClassMax);
        return 0;
    };
    s->nObjects = 1; // room for the object carrying the sensor
    for (int k = 0; k < GTClass_n; k++) {
        // The key of an unselected class is not read, so a bad value there is no error and its
        // capacity stays at the reset value.
        if (!counts[k].Selected) continue;
        if (count(counts[k].Key, counts[k].Def, counts[k].Msg, &s->nClass[k]) < 0) return -1;
        // With Lane_Bus as the sole entry and default counts, lines and lanes are selected: 1 + 50
        // + 20 gives 71 objects.
        s->nObjects += s->nClass[k];
    }

    s->RelevantTargetMode = GTRelvTgt_NearestInPath;
    // The mode is required only with traffic objects selected; otherwise the key is not read and
    // the default above stands.
    if (c.TrafficObjectMask != 0) {
        const char *mode = nullptr;
        if (!Sensor_Required([&] { mode = iGetStr(inf, key("RelevantTargetMode").c_str()); }))
            return -1;
        // An empty or unrecognised mode is no error: it gets the warning below and keeps
        // NearestInPath.
        const std::string m = trimmed(mode);
        if (m == "NearestInPath")
            s->RelevantTargetMode = GTRelvTgt_NearestInPath;
        else if (m == "Nearest")
            s->RelevantTargetMode = GTRelvTgt_Nearest;
        else if (m == "None")
            s->RelevantTargetMode = GTRelvTgt_None;
        else
            iValueWarn(inf, key("RelevantTargetMode").c_str(),
                       "%s: Invalid value \"%s\" for RelevantTargetMode - Defaulting to "
                       "\"NearestInPath\"",
                       name, m.c_str());
    }

    iGetNumOpt(inf, key("MinimalDetectableLineLength").c_str(), 0.5,
               &s->MinimalDetectableLineLength);
    // 0 is accepted; negative values and NaN are refused.
    if (!(s->MinimalDetectableLineLength >= 0))
        return refuse("MinimalDetectableLineLength", "%s: MinimalDetectableLineLength must be positive");

    const struct {
        const char *Key;
        const char *Msg;
    } uaqs[GTClass_n] = {
        {"NumberOfUAQsLines", "%s: NumberOfUAQsLines must be positive"},
        {"NumberOfUAQsLanes", "%s: NumberOfUAQsLanes must be positive"},
        {"NumberOfUAQsRoot", "%s: NumberOfUAQsRoot must be positive"},
        {"NumberOfUAQsTrafficSign", "%s: NumberOfUAQsTrafficSign must be positive"},
        {"NumberOfUAQsTrafficLight", "%s: NumberOfUAQsTrafficLight must be positive"},
        {"NumberOfUAQsMount", "%s: NumberOfUAQsMount must be positive"},
        {"NumberOfUAQsTrafficObject", "%s: NumberOfUAQsTrafficObject must be positive"},
        {"NumberOfUAQsSceneObject", "%s: NumberOfUAQsSceneObject must be positive"},
    };
    // Unlike the capacities, these are read for every class, selected or not, with a default of
    // 10. A value out of range therefore fails the sensor even for a class it does not output.
    for (int k = 0; k < GTClass_n; k++)
        if (count(uaqs[k].Key, 10, uaqs[k].Msg, &s->nUAQs[k]) < 0) return -1;
    s->OcclusionEnabled = iGetBoolOpt(inf, key("OcclusionEnabled").c_str(), 0) ? 1 : 0;
    // Catches errors counted by reads whose result was not tested on the spot, such as
    // ObservationRadiusActive or LaneWidth. Warnings about left-out entries are meant to let the
    // sensor start.
    return GetInfoErrorCount() == e0 ? 0 : -1;
}
