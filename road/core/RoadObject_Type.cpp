// Road object types: display names and groups of the type codes, parents and root objects, the
// reference line that carries a new object, the depends-on relation with its allowed
// combinations and checks, and the conversions of positions between longitudinal references.
// What a rule needs of a kind's record it asks through the kind (road/core/RoadKind.h). One thread
// per instance; nothing here runs per cycle.
#include "road/core/RoadObject.h"

#include "road/core/Road.h"
#include "road/core/RoadKind.h"

#include <algorithm>
#include <string>
#include <array>
#include <cmath>
#include <initializer_list>

namespace {

struct tTypeName {
    int Type;
    const char *Name;
};

// Lookup goes through the code and not the position, so the order of rows is free. The position is
// kept in a signed char by roadObjTypeIndex, which leaves room for at most 128 rows.
const tTypeName TypeNames[] = {
    {1, "Support Point 1D"},        {2, "Support Point 2D"},
    {3, "Node 1D"},                 {4, "UserPath Node"},
    {10, "Support Point 1D Profile"}, {11, "Support Point 2D Curve"},
    {12, "Node 1D Profile"},        {13, "Connected Trajectory List"},
    {14, "Parametric Cubic Curve"}, {20, "Junction"},
    {21, "Junction Arm"},           {22, "Junction Link"},
    {40, "Link"},                   {50, "Reference Line"},
    {51, "Segment"},                {80, "Elevation Profile"},
    {81, "Slope Profile"},          {82, "Camber Profile"},
    {100, "Lanesection"},           {101, "Lane"},
    {102, "Aligned Reference Point"}, {103, "Lateral Offset"},
    {200, "Bump Beam"},             {201, "Bump Cone"},
    {202, "Bump Friction"},         {203, "Bump Mesh"},
    {204, "Bump Lateral Profile"},  {205, "Bump Raised Profile"},
    {206, "Bump Wave"},             {207, "Bump OpenCRG"},
    {400, "Marker Driver Speed"},   {401, "Marker Driver Stop"},
    {402, "Marker Driver Pylon"},   {420, "Marker Drivman Command"},
    {421, "Marker Drivman Jump"},   {422, "Marker Drivman Trigger"},
    {440, "Marker Env Wind"},       {460, "Marker User Defined"},
    {600, "Mount"},                 {601, "Traffic Sign"},
    {602, "Traffic Light"},         {603, "Traffic Barrier"},
    {604, "Roadmarking"},           {605, "Roadpainting"},
    {606, "RoadSurface"},           {607, "Guidepost"},
    {650, "Bridge"},                {651, "Tunnel"},
    {652, "Treestrip"},             {653, "Signplate"},
    {654, "Geometry"},              {700, "Traffic Light Controller"},
    {701, "Right Of Way Controller"}, {1000, "Route"},
    {1001, "DrvPath"},              {1002, "Pathway"},
    {1003, "LanePath"},             {1004, "UserPath"},
    {1005, "ConPath"},              {1006, "CustomPath"},
    {1300, "Background image"},     {1400, "Note"},
    {1500, "OpenCRG"},              {1600, "Object group"},
};

// This compares only the number of rows with the number of types. A wrong or repeated code with
// the right count still compiles.
static_assert(std::size(TypeNames) == ROAD_nObjTypes, "one name per valid type code");

// Callers such as roadObjectRefLine use the result without a null test, so the type of an entry
// must be one that roadKindGet knows.
const tRoadKind *kindOf(const tRoadObjEntry *e)
{
    return roadKindGet(e->Type);
}

// Gives -1 for a null entry, for an entry that is not a reference line and for a kind without
// SubKind, so callers can compare the result with the ROAD_RL_ codes without testing first.
int subKind(const tRoadObjEntry *refLine)
{
    const tRoadKind *k = roadKindGet(ROAD_OT_REFLINE);
    return refLine && refLine->Type == ROAD_OT_REFLINE && k->SubKind ? k->SubKind(refLine) : -1;
}

// Unlike subKind this does not look at the entry's type: the Owner function of the reference line
// kind gets whatever is passed, so pass a reference line or null.
tRoadObjEntry *ownerOf(tRoadInst *road, const tRoadObjEntry *refLine)
{
    const tRoadKind *k = roadKindGet(ROAD_OT_REFLINE);
    return refLine && k->Owner ? k->Owner(road, refLine) : nullptr;
}

// Returns null when the chain of parents ends before all levels are climbed. From a lane, up(e, 2)
// passes its parent and ends at its grandparent.
tRoadObjEntry *up(tRoadObjEntry *e, int levels)
{
    for (; e && levels > 0; levels--) e = e->Parent;
    return e;
}

// Asks the kind for the stretch an object covers on its reference line. The callers read a and b
// as its start and end there and d as its direction, 1 with the line or -1 against it. The record
// is reset first, so fields the kind leaves alone have defined values even when the result is
// false.
bool lonRange(tRoadInst *road, const tRoadObjEntry *e, tRoadLonRange *r)
{
    *r = tRoadLonRange{0, 0, 1, 0, 0, 0, 0, 0, 0};
    const tRoadKind *k = e ? kindOf(e) : nullptr;
    return k && k->LonRange && k->LonRange(road, e, r) == 0;
}

// The path types that can have a direction of their own along the line and answer lateral
// references themselves. ROAD_OT_CUSTOMPATH is not among them, so a custom path gets the treatment
// of any other object.
bool isLaneUserConPath(int type)
{
    return type == ROAD_OT_LANEPATH || type == ROAD_OT_USERPATH || type == ROAD_OT_CONPATH;
}

bool inList(int x, std::initializer_list<int> l)
{
    return std::find(l.begin(), l.end(), x) != l.end();
}

// Types that hold their depends-on id in their record.
bool holdsDependsOn(int type)
{
    // RoadObjectSetDependsOn refuses types outside this set, except 2D support points, which it
    // hands to their kind before it asks here. RoadObjectGetDependsOn reads from a wider set that
    // also has types 2, 207 and ROAD_OT_OPENCRG.
    return type == 1 || type == 3 || (type >= 200 && type <= 206) || roadObjTypeIsMarker(type) ||
           type == 600 || (type >= 603 && type <= 606) || (type >= 650 && type <= 654);
}

// Returns what roadLog returns, which roadCheckDependsOnObjId passes on as its own result. An
// onType of -1 is printed as "Invalid".
int refuseDependency(tRoadInst *road, const char *msg, int type, int onType)
{
    return roadLog(road, ROAD_ERR_DEPENDENCY, ROAD_MSG_ERROR,
                   "%s - invalid dependency object of type '%s' for object of type '%s'", msg,
                   RoadObjectType2Str(onType), RoadObjectType2Str(type));
}

} // namespace

// ---- types ----

const char *RoadObjectType2Str(int type)
{
    // The result points to a string literal in either case, so the caller must not free it and may
    // keep it.
    const int i = roadObjTypeIndex(type);
    return i >= 0 ? TypeNames[i].Name : "Invalid";
}

int roadObjTypeIndex(int type)
{
    // Built once: the position of every code in the table, -1 for the others.
    static const std::array<signed char, ROAD_OT_OBJGROUP + 1> index = [] {
        // ROAD_OT_OBJGROUP sizes the array, so it must stay the highest code in TypeNames: a row
        // with a larger code would be written past the end. Codes between the rows, such as 5,
        // keep the -1 of the fill.
        std::array<signed char, ROAD_OT_OBJGROUP + 1> a;
        a.fill(-1);
        for (size_t i = 0; i < std::size(TypeNames); i++) a[TypeNames[i].Type] = (signed char)i;
        return a;
    }();
    // The range test must come first, because callers may pass any integer, including the -1 that
    // stands for no object.
    return type >= 0 && type <= ROAD_OT_OBJGROUP ? index[type] : -1;
}

int roadObjTypeIsValid(int type)
{
    return roadObjTypeIndex(type) >= 0;
}

// The codes are listed one by one because the range 400 to 460 has gaps: 403, for instance, is not
// a marker.
int roadObjTypeIsMarker(int type)
{
    return inList(type, {400, 401, 402, 420, 421, 422, 440, 460});
}

int roadObjTypeIsBump(int type)
{
    return type >= 200 && type <= 207;
}

int roadObjTypeIsSensorObj(int type)
{
    return (type >= 600 && type <= 607) || (type >= 650 && type <= 654);
}

// Starts at 1001, so a route (1000) does not count as a path.
int roadObjTypeIsPath(int type)
{
    return type >= 1001 && type <= 1006;
}

// A reference line is its own answer; for other types the kind finds the line. The result is null
// for a null entry and for kinds without RefLine, so callers can pass the result of a climb
// through the parents unchecked.
tRoadObjEntry *roadObjectRefLine(tRoadInst *road, const tRoadObjEntry *e)
{
    if (!e) return nullptr;
    if (e->Type == ROAD_OT_REFLINE) return const_cast<tRoadObjEntry *>(e);
    const tRoadKind *k = kindOf(e);
    return k->RefLine ? k->RefLine(road, e) : nullptr;
}

// ---- parents and roots ----

int roadObjectGetParentType(tRoadInst *road, int id)
{
    // The answer is -1 for an empty table, an unknown id and a root object alike, so it does not
    // tell these cases apart.
    if (!road || road->Obj.nObj == 0) return -1;
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    return e && e->Parent ? e->Parent->Type : -1;
}

// noSelf matters only when id is itself a root: then the result is -1 with noSelf set and id
// without it. An object below a root gives the root's id either way.
int roadObjIdGetRootObjId(tRoadInst *road, int id, int noSelf)
{
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    if (!e) return -1;
    if (!e->Parent) return noSelf ? -1 : id;
    while (e->Parent) e = e->Parent;
    return e->Id;
}

int RoadObjIdGetRootObjId(tRoadInst *road, int id)
{
    if (roadCheckObjId(road, "getting root objId", id, -1) != 0) return -1;
    // Passes noSelf = 1, so callers of this function get -1 for an object that has no parent.
    return roadObjIdGetRootObjId(road, id, 1);
}

int roadHasSameRootObjId(tRoadInst *road, int idA, int idB)
{
    if (!road) return 1;
    // With noSelf = 0 a root stands for itself, so a root and an object below it compare as equal.
    // With noSelf = 1 the root would give -1 and the two would differ.
    return roadObjIdGetRootObjId(road, idA, 0) == roadObjIdGetRootObjId(road, idB, 0);
}

// Finds the object whose lanes apply to id. For most roots that is the root itself, but a junction
// has several lines with owners of their own, so there the owner of the object's reference line is
// taken. A root object gives -1.
int RoadObjIdGetLTPObjId(tRoadInst *road, int id)
{
    if (roadCheckObjId(road, "Getting lane topology parent objId", id, -1) != 0) return -1;
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    if (!e->Parent) return -1;
    const tRoadObjEntry *root = e;
    while (root->Parent) root = root->Parent;
    if (root->Type == ROAD_OT_JUNCTION) {
        // An object below a junction that has no reference line falls through to the junction's
        // own id. One that has a line without an owner gives -1.
        if (const tRoadObjEntry *rl = roadObjectRefLine(road, e)) {
            const tRoadObjEntry *owner = ownerOf(road, rl);
            return owner ? owner->Id : -1;
        }
    }
    return root->Id;
}

// Maps the parent named by a caller to the entry that will carry the new object. onId receives the
// object it then depends on, or -1 when it sits on the carrier directly. The carrier can also be a
// mount, so the result is not always a reference line.
tRoadObjEntry *roadObjectGetRefLineAsParentObject(tRoadInst *road, int type,
                                                  tRoadObjEntry *parent, int *onId)
{
    int on = -1;
    tRoadObjEntry *rl = nullptr;
    if (!parent) {
        // no parent: no carrying line
    } else if (type == ROAD_OT_TRFSIGN || type == ROAD_OT_TRFLIGHT) {
        // Signs and lights are accepted on a mount only; any other parent leaves the result null.
        if (parent->Type == ROAD_OT_MOUNT) rl = parent;
    } else {
        switch (parent->Type) {
        case ROAD_OT_JUNCTIONLINK:
        case ROAD_OT_LINK:
            rl = roadObjectRefLine(road, parent);
            break;
        case ROAD_OT_REFLINE:
        case ROAD_OT_MOUNT:
            rl = parent;
            break;
        case ROAD_OT_SEGMENT:
            rl = parent->Parent && parent->Parent->Type == ROAD_OT_REFLINE ? parent->Parent : nullptr;
            // Placing an object on a segment clears this flag for the whole road, so calling this
            // function is not a pure query. It happens even if the segment has no reference line
            // above it.
            road->FileFlags &= ~unsigned(ROAD_FILE_V7);
            on = parent->Id;
            break;
        case ROAD_OT_LANESECTION:
            // Only barriers and road markings may be placed on a lane section as such; other types
            // get null here and must name a lane or the line.
            if (type == ROAD_OT_TRFBARRIER || type == ROAD_OT_ROADMARKING) {
                rl = roadObjectRefLine(road, parent->Parent);
                on = parent->Id;
            }
            break;
        case ROAD_OT_ELEVATION:
        case ROAD_OT_SLOPE:
        case ROAD_OT_CAMBER:
        case ROAD_OT_USERPATH:
            rl = roadObjectRefLine(road, parent->Parent);
            on = parent->Id;
            break;
        case ROAD_OT_LANE:
            // The object that leads to the line is two levels above a lane, past the lane section.
            // A chain that is too short gives null, which roadObjectRefLine accepts.
            rl = roadObjectRefLine(road, up(parent, 2));
            on = parent->Id;
            break;
        case ROAD_OT_LATOFFSET: {
            tRoadObjEntry *owner = parent->Parent;
            // A lateral offset can hang below a lane section or directly below the object that has
            // the line, so a lane section in between is skipped.
            if (owner && owner->Type == ROAD_OT_LANESECTION) owner = owner->Parent;
            rl = roadObjectRefLine(road, owner);
            on = parent->Id;
            break;
        }
        case ROAD_OT_LANEPATH:
            // A lane path sits one level below a lane, hence three levels up instead of two.
            rl = roadObjectRefLine(road, up(parent, 3));
            on = parent->Id;
            break;
        case ROAD_OT_CONPATH:
        case ROAD_OT_CUSTOMPATH:
            rl = roadObjectRefLine(road, parent);
            on = parent->Id;
            break;
        default:
            break;
        }
    }
    // Without a carrier the id collected above has no meaning and is replaced by -1, so a caller
    // never gets a dependency without a line.
    if (onId) *onId = rl ? on : -1;
    return rl;
}

// Refuses only what it can prove wrong: a missing record, a parent that is not a segment, a type
// not listed or a kind that cannot tell its lateral reference gives 0. publicRecord is untyped, so
// it must be the public record that belongs to type.
int roadObjectCheckParams(tRoadInst *road, int parentId, int type, const void *publicRecord)
{
    if (!road || !publicRecord) return 0;
    const tRoadObjEntry *parent = roadGetObjEntry(road, parentId);
    if (!parent || parent->Type != ROAD_OT_SEGMENT) return 0;
    if (!inList(type, {202, 204, 205, 206, 400, 603, 604, 606, 607, 652, 654})) return 0;
    const tRoadKind *k = roadKindGet(type);
    int latRef = 0;
    if (!k->PublicLatRef || k->PublicLatRef(type, publicRecord, &latRef) != 0) return 0;
    // On a segment only these lateral references are allowed; every other one gives -1.
    return inList(latRef, {0, -1, 1, ROAD_LATREF_REFLINE}) ? 0 : -1;
}

// ---- dependencies ----

int roadObjectSetDependencies(tRoadInst *road, int onId, int id)
{
    // A dependency is stored twice, in DependsOn of the dependent object and in Dependents of its
    // target. Both lists must agree.
    tRoadObjEntry *on = roadGetObjEntry(road, onId), *e = roadGetObjEntry(road, id);
    if (!on || !e) return -1;
    if (roadObjectAddToObjList(road, on, &e->DependsOn) != 0) return ROAD_ERR_MEMORY;
    if (roadObjectAddToObjList(road, e, &on->Dependents) != 0) {
        // When the second list cannot grow, the first entry is taken back, so a failure leaves no
        // one-sided relation.
        roadObjectRemoveFromObjList(road, on, &e->DependsOn);
        return ROAD_ERR_MEMORY;
    }
    return 0;
}

// Moves one relation from an old partner to a new one. An id that is not found skips its half, so
// newId = -1 only removes and oldId = -1 only adds. With asDependent 0, id 5, old 7 and new 9,
// objects 5 and 7 leave each other's lists, then 9 enters DependsOn of 5 and 5 enters Dependents
// of 9.
int roadObjectRedefineDependencies(tRoadInst *road, int asDependent, int id, int oldId, int newId)
{
    tRoadObjEntry *e = roadGetObjEntry(road, id);
    if (!e) return -1;
    tRoadObjEntry *oldE = roadGetObjEntry(road, oldId), *newE = roadGetObjEntry(road, newId);
    // asDependent 0: e depends on old, then on new; otherwise old depends on e, then new does.
    tRoadObjList &mine = asDependent ? e->Dependents : e->DependsOn;
    // The partner's side of the relation is the opposite list of mine. Choosing the same list on
    // both sides would break the pairing that roadObjectSetDependencies sets up.
    auto theirs = [&](tRoadObjEntry *o) -> tRoadObjList & {
        return asDependent ? o->DependsOn : o->Dependents;
    };
    if (oldE) {
        roadObjectRemoveFromObjList(road, oldE, &mine);
        roadObjectRemoveFromObjList(road, e, &theirs(oldE));
    }
    if (newE) {
        roadObjectAddToObjList(road, newE, &mine);
        roadObjectAddToObjList(road, e, &theirs(newE));
    }
    return 0;
}

int roadObjectDependenciesFinish(tRoadInst *road)
{
    if (!road) return 0;
    int id = 0;
    // The table is walked by id; the id++ of the loop steps past the entry just handled, without
    // which the same entry would be found again.
    for (tRoadObjEntry *e; (e = roadObjTableNext(&road->Obj, &id)); id++) {
        const tRoadKind *k = kindOf(e);
        if (k->DependenciesFinish) k->DependenciesFinish(road, e);
    }
    return 0;
}

// Where the dependency comes from differs by type: a reference line answers with its owner, a
// marker with its stored id or else one worked out from its parent, and the remaining types with
// the id their kind holds.
int RoadObjectGetDependsOn(tRoadInst *road, int id)
{
    if (roadCheckObjId(road, "Getting dependency object", id, -1) != 0) return -1;
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    const tRoadKind *k = kindOf(e);
    const int type = e->Type;
    if (type == ROAD_OT_REFLINE) {
        const tRoadObjEntry *owner = ownerOf(road, e);
        // A global reference line reports no dependency even if it has an owner.
        return owner && subKind(e) != ROAD_RL_GLOBAL ? owner->Id : -1;
    }
    if (roadObjTypeIsMarker(type)) {
        // RoadObjectSetDependsOn stores -1 for a marker that is placed on a junction link, link or
        // reference line. A stored -1 therefore means the line the marker hangs on, and the code
        // below works out the object to report.
        const int on = k->GetDependsOn ? k->GetDependsOn(road, e) : -1;
        if (on != -1) return on;
        const tRoadObjEntry *rl = e->Parent && e->Parent->Type == ROAD_OT_REFLINE ? e->Parent : nullptr;
        if (!rl) return -1;
        const tRoadObjEntry *owner = ownerOf(road, rl);
        const int sk = subKind(rl);
        // A link's line is reported as the link and a junction link's line as the junction link.
        // Lines of other kinds, and lines without an owner, are reported as themselves.
        if (sk == ROAD_RL_LINK && owner) return owner->Id;
        if (sk == ROAD_RL_JUNCTION && owner && owner->Type == ROAD_OT_JUNCTIONLINK) return owner->Id;
        return rl->Id;
    }
    const bool held = type == 1 || type == 2 || type == 3 || roadObjTypeIsBump(type) ||
                      type == 600 || (type >= 603 && type <= 606) ||
                      (type >= 650 && type <= 654) || type == ROAD_OT_OPENCRG;
    return held && k->GetDependsOn ? k->GetDependsOn(road, e) : -1;
}

// Only the types of the three objects are compared; whether the objects belong together is checked
// by roadCheckDependsOnObjId. The order of tests matters: 1D nodes, bridges and tunnels must be
// decided before the test that requires a reference line as parent.
int roadIsValidDependsOnComb(tRoadInst *, int type, int parentType, int onType)
{
    if (type == ROAD_OT_NODE1D) {
        switch (parentType) {
        case ROAD_OT_NODE1DPROFILE: return onType == ROAD_OT_BUMP_RAISEDPROFILE;
        case ROAD_OT_ELEVATION:
        case ROAD_OT_SLOPE:
        case ROAD_OT_CAMBER: return inList(onType, {40, 50, 51});
        case ROAD_OT_LANE: return inList(onType, {51, 101});
        case ROAD_OT_LATOFFSET: return inList(onType, {40, 50, 51, 100});
        case ROAD_OT_LANEPATH:
        case ROAD_OT_USERPATH:
        case ROAD_OT_CONPATH: return onType == ROAD_OT_REFLINE;
        default: return 0;
        }
    }
    if (type == 650 || type == 651) return inList(onType, {40, 50, 51, 100});
    if (parentType != ROAD_OT_REFLINE) return 0;
    if (type >= 200 && type <= 206) return inList(onType, {40, 50, 51, 100, 101, 1003, 1004, 1005});
    // Markers may also name a junction link (22), but neither a lane section nor a lane.
    if (roadObjTypeIsMarker(type)) return inList(onType, {22, 40, 50, 51, 1003, 1004, 1005});
    if (inList(type, {600, 603, 604, 605, 607}))
        return inList(onType, {40, 50, 51, 100, 101, 1003, 1004, 1005});
    if (inList(type, {606, 652, 653, 654})) return inList(onType, {40, 50, 51, 100, 101});
    return 0;
}

// Returns 0 when the dependency is allowed and logs the reason otherwise. parent is the parent of
// the dependent object, not the object itself, so the check also works before that object exists.
int roadCheckDependsOnObjId(tRoadInst *road, const char *msg, int type, tRoadObjEntry *parent,
                            int onId)
{
    if (!msg) msg = "";
    const tRoadKind *k2 = roadKindGet(ROAD_OT_SUPPORTPOINT2D);
    // For 2D support points no dependency can be a valid choice, which their kind decides. Every
    // other type must name an object.
    if (onId == -1) {
        if (type != ROAD_OT_SUPPORTPOINT2D)
            return roadLog(road, ROAD_ERR_DEPENDENCY, ROAD_MSG_ERROR,
                           "%s - invalid dependency object 'ROAD_InvalidObjId' for object of type "
                           "'%s'",
                           msg, RoadObjectType2Str(type));
        if (k2->CheckDependsOn && k2->CheckDependsOn(road, msg, parent, -1) == 0) return 0;
        return refuseDependency(road, msg, type, -1);
    }
    if (roadCheckObjId(road, msg, onId, -1) != 0) return ROAD_ERR_OBJID;
    const tRoadObjEntry *on = roadGetObjEntry(road, onId);
    // This is decided before the comparison of roots, so for 2D support points the kind alone sets
    // the rules.
    if (type == ROAD_OT_SUPPORTPOINT2D) {
        if (k2->CheckDependsOn && k2->CheckDependsOn(road, msg, parent, onId) == 0) return 0;
        return refuseDependency(road, msg, type, on->Type);
    }
    // A null parent gives -1, which cannot match the root of the object just found, so such a call
    // ends here as an error.
    const int parentRoot = parent ? roadObjIdGetRootObjId(road, parent->Id, 0) : -1;
    if (parentRoot != roadObjIdGetRootObjId(road, onId, 0))
        return roadLog(road, ROAD_ERR_DEPENDENCY, ROAD_MSG_ERROR,
                       "%s - invalid dependency object (different root objects)", msg);
    bool ok;
    if (type == ROAD_OT_SUPPORTPOINT1D) {
        // A 1D support point can depend on one object only: the parent of its own parent, and only
        // if that is a raised profile bump or a custom path. The comparison is by pointer, so
        // another object of the same type is refused.
        const tRoadObjEntry *carrier = parent ? parent->Parent : nullptr;
        ok = carrier && carrier == on &&
             (on->Type == ROAD_OT_BUMP_RAISEDPROFILE || on->Type == ROAD_OT_CUSTOMPATH);
    } else {
        ok = parent && roadIsValidDependsOnComb(road, type, parent->Type, on->Type);
    }
    return ok ? 0 : refuseDependency(road, msg, type, on->Type);
}

int RoadObjectSetDependsOn(tRoadInst *road, int id, int onId, int keepPosition)
{
    const char *msg = "Setting dependency object";
    if (roadCheckObjId(road, msg, id, -1) != 0) return ROAD_ERR_OBJID;
    tRoadObjEntry *e = roadGetObjEntry(road, id);
    // A root object has no line to sit on and so cannot depend on anything.
    if (!e->Parent) return ROAD_ERR_OBJID;
    if (roadCheckDependsOnObjId(road, msg, e->Type, e->Parent, onId) != 0) return ROAD_ERR_DEPENDENCY;
    const tRoadKind *k = kindOf(e);
    const int oldOn = k->GetDependsOn ? k->GetDependsOn(road, e) : -1;
    // The kind does the whole job for 2D support points; none of the update calls below are made
    // here for them.
    if (e->Type == ROAD_OT_SUPPORTPOINT2D)
        return k->SetDependsOn ? k->SetDependsOn(road, e, onId, oldOn, keepPosition) : -1;
    if (!holdsDependsOn(e->Type) || !k->SetDependsOn) return -1;
    if (roadObjTypeIsMarker(e->Type)) {
        roadUpdate(road, 15);
        const tRoadObjEntry *on = roadGetObjEntry(road, onId);
        // These three targets are stored as -1 because RoadObjectGetDependsOn finds them again
        // through the parent. A marker that already holds -1 and is set to its link thus ends at
        // the comparison below with nothing changed.
        if (on && inList(on->Type, {ROAD_OT_JUNCTIONLINK, ROAD_OT_LINK, ROAD_OT_REFLINE})) onId = -1;
    }
    if (onId == oldOn) return 0;
    // The old target is marked before the record changes, as it loses a dependent too. The calls
    // after SetDependsOn run only when the kind accepted the change.
    if (oldOn != -1) roadUpdateSet(road, oldOn);
    const int rc = k->SetDependsOn(road, e, onId, oldOn, keepPosition);
    if (rc != 0) return rc;
    roadUpdateSetDependenciesDelete(road, id);
    roadUpdateSetDependenciesAdd(road, id);
    roadUpdateSet(road, id);
    if (onId >= 0) roadUpdateSet(road, onId);
    return 0;
}

// Rewrites def so that the object stays at the places sOnLine on the line while its reference
// changes from oldOnId to newOnId. The references are changed before the conversion can fail, so
// after -1 def may no longer hold its input. With twoEnded 0 the end fields are left alone.
int roadObjectKeepPosition(tRoadInst *road, tRoadObjEntry *refLine, int oldOnId, int newOnId,
                           tRoadPosDef *def, const double sOnLine[2], int twoEnded)
{
    const tRoadObjEntry *oldE = roadGetObjEntry(road, oldOnId), *newE = roadGetObjEntry(road, newOnId);
    auto conPathOnLine = [&](const tRoadObjEntry *o) {
        return o && o->Type == ROAD_OT_CONPATH && roadObjectRefLine(road, o) == refLine;
    };
    // A connection path on this same line leaves def as it is and counts as success.
    if (conPathOnLine(oldE) || conPathOnLine(newE)) return 0;
    // Gives 0 for anything that is not a lane, user or connection path, so 0 means "has no
    // direction of its own" and not "unknown".
    auto direction = [&](const tRoadObjEntry *o) {
        tRoadLonRange r;
        return o && isLaneUserConPath(o->Type) && lonRange(road, o, &r) ? r.d : 0;
    };
    auto mirror = [](int &ref) { ref = ref == 0 ? 1 : ref == 1 ? 0 : ref == 2 ? 3 : ref == 3 ? 2 : ref; };
    auto fromPath = [](int &ref) { ref = ref == 0 ? 2 : ref == 1 ? 3 : ref; };
    // When just one of the two references runs against the line, its start lies where the other
    // has its end, so 0 swaps with 1 and 2 with 3. Leaving a path with d = -1 for the plain line
    // turns reference 0 into 1 here and then into 3 below.
    if ((direction(oldE) == -1) != (direction(newE) == -1)) {
        mirror(def->lonRefStart);
        if (twoEnded) mirror(def->lonRefEnd);
    }
    if (direction(oldE) != 0 && direction(newE) == 0) {
        fromPath(def->lonRefStart);
        if (twoEnded) fromPath(def->lonRefEnd);
    }
    const int target = newOnId != -1 ? newOnId : refLine ? refLine->Id : -1;
    // This must be worked out before sStart is overwritten. An object without length gets its new
    // start copied to its end, so rounding in a second conversion cannot give it a length.
    const bool same = twoEnded && std::fabs(def->sStart - def->sEnd) <= 1e-9 &&
                      def->lonRefStart == def->lonRefEnd;
    if (roadGetSOnDependForSOnRef(road, sOnLine[0], def->lonRefStart, target, &def->sStart) != 0)
        return -1;
    if (!twoEnded) return 0;
    if (same) {
        def->sEnd = def->sStart;
        return 0;
    }
    return roadGetSOnDependForSOnRef(road, sOnLine[1], def->lonRefEnd, target, &def->sEnd) == 0 ? 0 : -1;
}

// ---- longitudinal and lateral conversions ----

double RoadObjectConvertS(tRoadInst *road, int id, double s, int fromRef, int toRef)
{
    if (roadCheckObjId(road, "converting s", id, -1) != 0) return -7.0;
    tRoadLonRange r;
    if (!lonRange(road, roadGetObjEntry(road, id), &r)) return -1.0;
    // Here the link nodes differ from the ends of the line, so s goes through the distance from
    // the line's start. With length 100, s0 = 10 and s1 = 90, s = 20 from RLR_LinkNode0 is 30 on
    // the line and 70 from RLR_Node1.
    if (r.LinkNodes) {
        const double L = r.LineLength;
        double sRef;
        switch (fromRef) {
        case RLR_Node0: sRef = s; break;
        case RLR_Node1: sRef = L - s; break;
        case RLR_LinkNode0: sRef = r.s0 + s; break;
        case RLR_LinkNode1: sRef = r.s1 - s; break;
        default: return -10.0;
        }
        switch (toRef) {
        case RLR_Node0: return sRef;
        case RLR_Node1: return L - sRef;
        case RLR_LinkNode0: return sRef - r.s0;
        case RLR_LinkNode1: return r.s1 - sRef;
        default: return -10.0;
        }
    }
    if (fromRef < 0 || fromRef > 3) {
        roadLog(road, -1, ROAD_MSG_ERROR, "Converting s - invalid longitudinal source reference '%d'",
                fromRef);
        return -1.0;
    }
    if (toRef < 0 || toRef > 3) {
        roadLog(road, -1, ROAD_MSG_ERROR,
                "Converting s - invalid longitudinal destination reference '%d'", toRef);
        return -1.0;
    }
    // Without link nodes the two start references mean the same point, as do the two end
    // references, so only a change of end matters. With length 50, s = 20 from the start becomes
    // 30 from the end.
    const bool fromEnd = fromRef == RLR_Node1 || fromRef == RLR_LinkNode1;
    const bool toEnd = toRef == RLR_Node1 || toRef == RLR_LinkNode1;
    return fromEnd == toEnd ? s : r.Length - s;
}

namespace {

// The object whose lane topology answers lateral references for e: e itself or the nearest
// object above it whose kind has lateral references.
const tRoadObjEntry *latRefOwner(const tRoadObjEntry *e)
{
    for (; e; e = e->Parent)
        if (kindOf(e)->LatRefOffset) return e;
    return nullptr;
}

// t receives the offset of the lateral reference at s. On false neither t nor width may be relied
// on; width may be null when the caller has no use for it.
bool latRefOffset(tRoadInst *road, const tRoadObjEntry *e, double s, int latRef, double *t,
                  double *width)
{
    double w = 0;
    if (!e) return false;
    const tRoadKind *k = kindOf(e);
    if (!k->LatRefOffset || k->LatRefOffset(road, e, s, latRef, t, &w) != 0) return false;
    if (width) *width = w;
    return true;
}

} // namespace

// t is read and written: it holds the distance from fromLatRef on entry and from toLatRef on
// return. With offsets 3 and 1.5, t = 0.5 becomes 2, both meaning 3.5 on the line. It stays
// unchanged on failure.
int RoadObjectConvertT(tRoadInst *road, int id, double s, int fromLatRef, int toLatRef, double *t)
{
    if (roadCheckObjId(road, "converting t", id, -1) != 0) return ROAD_ERR_OBJID;
    if (!t) return -1;
    const tRoadObjEntry *owner = latRefOwner(roadGetObjEntry(road, id));
    double from, to;
    if (!latRefOffset(road, owner, s, fromLatRef, &from, nullptr) ||
        !latRefOffset(road, owner, s, toLatRef, &to, nullptr))
        return -1;
    *t += from - to;
    return 0;
}

namespace {

// The s on the reference line of a position s (lonRef) relative to onId as given, before any
// clamping, with the ranges it is read in; false when it cannot be had.
bool givenSOnRefLine(tRoadInst *road, tRoadObjEntry *refLine, int onId, double s, int lonRef,
                     double *sRef, tRoadLonRange *r, tRoadLonRange *line)
{
    const bool linkLine = subKind(refLine) == ROAD_RL_LINK;
    // Without an object to depend on, a position on a link's line is read against the link and not
    // the line, so that the link's own range and nodes apply.
    const tRoadObjEntry *ref = onId != -1 ? roadGetObjEntry(road, onId)
                               : linkLine  ? ownerOf(road, refLine)
                                           : refLine;
    if (!ref || !lonRange(road, ref, r) || !lonRange(road, refLine, line)) return false;
    const double a = r->a, b = r->b, d = r->d, s0 = line->s0, s1 = line->s1;
    switch (lonRef) {
    // a and b are the start and end of the reference as it runs, so a > b when d is -1. With a =
    // 80, b = 20 and d = -1, s = 5 from the start gives 75 and s = 5 from the end gives 25.
    case RLR_Node0: *sRef = a + d * s; return true;
    case RLR_Node1: *sRef = b - d * s; return true;
    // The link's node counts only if it lies strictly inside the reference's range; otherwise the
    // range's own end is used. With s0 = 10, s = 5 gives 15 for a range of 0 to 100, but 45 for a
    // range of 40 to 100.
    case RLR_LinkNode0: *sRef = (linkLine && a < s0 && s0 < b ? s0 : a) + d * s; return true;
    case RLR_LinkNode1: *sRef = (linkLine && a < s1 && s1 < b ? s1 : b) - d * s; return true;
    default: return false;
    }
}

} // namespace

// Turns a position into an s on the line, first clamped to the reference's range, then treated by
// limit: 0 leaves it, 1 snaps to the ends of the line, 2 snaps to the link nodes on a link's line
// and acts as 1 elsewhere. Failure is -1, so callers test for a negative result.
double roadGetSOnRefLine(tRoadInst *road, int type, tRoadObjEntry *refLine, int onId, double s,
                         int lonRef, int limit, int withMargin)
{
    if (!road || !refLine) return -1.0;
    // The margin keeps an object just inside its reference, off the border to the next one.
    // Markers (400 to 460) get none and may sit exactly on the border.
    const double m = withMargin && !(type >= 400 && type <= 460) ? 1e-7 : 0.0;
    const bool linkLine = subKind(refLine) == ROAD_RL_LINK;
    tRoadLonRange r, line;
    double sRef = 0;
    if (!givenSOnRefLine(road, refLine, onId, s, lonRef, &sRef, &r, &line)) return -1.0;
    const double a = r.a, b = r.b;
    const double L = line.LineLength, s0 = line.s0, s1 = line.s1;
    // For such a reference neither the clamp nor limit applies, so the result may lie off the
    // line.
    if (r.NoClamp) return sRef;
    const double lo = std::min(a, b) + m, hi = std::max(a, b) - m;
    // A range shorter than two margins has lo > hi, for which std::clamp is undefined, so the
    // middle is taken instead.
    sRef = lo <= hi ? std::clamp(sRef, lo, hi) : 0.5 * (a + b);
    if (limit == 0) return sRef;
    if (limit == 1 || (limit == 2 && !linkLine)) {
        if (sRef <= 1e-9) return 0.0;
        if (sRef >= L - 1e-9) return L;
        return sRef;
    }
    if (limit == 2) {
        // With s0 = 10 and s1 = 90, a clamped position of 95 is moved to 90 less the margin, so
        // the object stays between the link nodes.
        if (sRef <= s0 + 1e-9) return s0 + m;
        if (sRef >= s1 - 1e-9) return s1 - m;
        return sRef;
    }
    // Any other limit does not move the position but refuses one that is off the line.
    return sRef < 0 || sRef > L ? -1.0 : sRef;
}

// Tells how far a position lies outside its reference before roadGetSOnRefLine would clamp it; 0
// means inside or not decidable. given and range are set in every case, so the caller can read
// them without testing first.
double roadObjectSOutside(tRoadInst *road, tRoadObjEntry *entry, int onId, double s, int lonRef,
                          double *given, double range[2])
{
    *given = s, range[0] = range[1] = 0;
    tRoadObjEntry *rl = entry ? entry->Parent : nullptr;
    if (!road || !rl || rl->Type != ROAD_OT_REFLINE) return 0;
    tRoadLonRange r, line;
    const tRoadObjEntry *owner = ownerOf(road, rl);
    const int sk = subKind(rl);
    // The same test as in roadObjectGetST: the lines of links and junction links have lane
    // topology. Both places must agree, or a warning would use another range than the placement.
    if (sk == ROAD_RL_LINK || (sk == ROAD_RL_JUNCTION && owner && owner->Type == ROAD_OT_JUNCTIONLINK)) {
        if (!givenSOnRefLine(road, rl, onId, s, lonRef, given, &r, &line) || r.NoClamp) return 0;
        // A reference that runs against the line has a > b, so the bounds are put in order first.
        range[0] = std::min(r.a, r.b), range[1] = std::max(r.a, r.b);
    } else {
        // Lines without lane topology measure along themselves (roadObjectGetST).
        if (!lonRange(road, rl, &line)) return 0;
        if (lonRef == RLR_Node0 || lonRef == RLR_LinkNode0)
            *given = s;
        else if (lonRef == RLR_Node1 || lonRef == RLR_LinkNode1)
            *given = line.LineLength - s;
        else
            return 0;
        range[1] = line.LineLength;
    }
    // For a range of 20 to 80, a given 95 yields 15 and a given 12 yields 8.
    return *given < range[0] ? range[0] - *given : *given > range[1] ? *given - range[1] : 0;
}

// Only reports: the object has already been placed, and placed is where. name may be null and is
// then left out of the message.
void roadObjectWarnOutside(tRoadInst *road, tRoadObjEntry *entry, int onId, double s, int lonRef,
                           double placed, const char *name)
{
    double given = 0, range[2];
    // A line not computed yet has no length to be outside of.
    if (!entry || roadObjectSOutside(road, entry, onId, s, lonRef, &given, range) <= ROAD_OUTSIDE_TOL ||
        range[1] - range[0] <= ROAD_OUTSIDE_TOL)
        return;
    const std::string at = "at s = %g m lies outside its reference (%g .. %g m): placed at s = %g m";
    // The format depends on whether there is a name, so the two roadLog calls below must pass
    // their arguments in just the order built here.
    const std::string fmt =
        roadObjReadKeyFormat(road, entry->Id, ((name ? "%s %h ('%s') " : "%s %h ") + at).c_str());
    const char *type = RoadObjectType2Str(entry->Type);
    if (name)
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, fmt.c_str(), type, entry->Id, name, given,
                range[0], range[1], placed);
    else
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, fmt.c_str(), type, entry->Id, given,
                range[0], range[1], placed);
}

// The way back from givenSOnRefLine: from an s on the line to the distance from a reference of
// onId. The result is not clamped and is negative for a point before that reference.
int roadGetSOnDependForSOnRef(tRoadInst *road, double sRef, int lonRef, int onId, double *s)
{
    const tRoadObjEntry *on = roadGetObjEntry(road, onId);
    tRoadLonRange r;
    if (!s || !on || lonRef < 0 || lonRef > 3 || !lonRange(road, on, &r)) return -1;
    // With link nodes the direction d plays no part, and RLR_LinkNode0 and RLR_LinkNode1 measure
    // from s0 and s1 instead of from the ends.
    if (r.LinkNodes) {
        switch (lonRef) {
        case RLR_Node0: *s = sRef - r.a; break;
        case RLR_Node1: *s = r.b - sRef; break;
        case RLR_LinkNode0: *s = sRef - r.s0; break;
        default: *s = r.s1 - sRef; break;
        }
        return 0;
    }
    *s = lonRef == RLR_Node0 || lonRef == RLR_LinkNode0 ? r.d * (sRef - r.a) : r.d * (r.b - sRef);
    return 0;
}

// Works out where an object starts and ends on its parent line, as s and t pairs. limitStart and
// limitEnd are the limit codes of roadGetSOnRefLine. The pairs count only when the result is 0.
int roadObjectGetST(tRoadInst *road, tRoadObjEntry *entry, int onId, const tRoadPosDef *pos,
                    int limitStart, int limitEnd, double start[2], double end[2])
{
    if (!road || !entry || !pos || !start || !end) return -1;
    tRoadObjEntry *rl = entry->Parent;
    if (!rl || rl->Type != ROAD_OT_REFLINE) return -1;
    tRoadLonRange line;
    if (!lonRange(road, rl, &line)) return -1;
    const int sk = subKind(rl);
    const tRoadObjEntry *owner = ownerOf(road, rl);
    const bool laneTopology =
        sk == ROAD_RL_LINK || (sk == ROAD_RL_JUNCTION && owner && owner->Type == ROAD_OT_JUNCTIONLINK);
    if (laneTopology) {
        const int type = entry->Type;
        // Types 206 and 207 are placed without the margin, so they can reach the exact ends of
        // their reference.
        const int margin = type != 206 && type != 207;
        const double s0 = roadGetSOnRefLine(road, type, rl, onId, pos->sStart, pos->lonRefStart,
                                            limitStart, margin);
        const double s1 = roadGetSOnRefLine(road, type, rl, onId, pos->sEnd, pos->lonRefEnd,
                                            limitEnd, margin);
        if (s0 < 0 || s1 < 0) return -1;
        // t: the object's t plus the offset of its lateral reference there.
        const tRoadObjEntry *on = roadGetObjEntry(road, onId);
        auto tAt = [&](double s, double *t) {
            double off = 0, width = 0;
            const bool alongPath = on && isLaneUserConPath(on->Type) && type != ROAD_OT_MARKER_DRVPYLON;
            // A lane or path that the object depends on answers for its own lateral references;
            // otherwise the owner of the line does. A pylon marker on a path is measured against
            // the owner too.
            const tRoadObjEntry *src = on && (on->Type == ROAD_OT_LANE || alongPath) ? on : owner;
            if (!latRefOffset(road, src, s, pos->latRef, &off, &width)) return false;
            *t = pos->t + off;
            // For barriers and road markings a lateral reference to one side moves t by half the
            // width that came with the offset. With t = 0.5, an offset of 3 and a width of 4, a
            // positive reference gives 5.5 and a negative one 1.5.
            if ((type == ROAD_OT_TRFBARRIER || type == ROAD_OT_ROADMARKING) &&
                pos->latRef != ROAD_LATREF_CENTER && pos->latRef != ROAD_LATREF_REFLINE)
                *t += pos->latRef > 0 ? 0.5 * width : -0.5 * width;
            return true;
        };
        if (!tAt(s0, &start[1]) || !tAt(s1, &end[1])) return -1;
        start[0] = s0;
        end[0] = s1;
        return 0;
    }
    const double L = line.LineLength;
    // Without lane topology the link nodes coincide with the line's ends, onId plays no part and t
    // is taken as given.
    auto byRef = [&](double s, int ref) {
        return ref == RLR_Node0 || ref == RLR_LinkNode0 ? s
               : ref == RLR_Node1 || ref == RLR_LinkNode1 ? L - s
                                                          : -1.0;
    };
    double s0 = byRef(pos->sStart, pos->lonRefStart), s1 = byRef(pos->sEnd, pos->lonRefEnd);
    // With limit 1 or 2 a start before the line is moved to 0 and, below, an end past the line to
    // L. With other limits a position off the line makes the call fail.
    if (limitStart == 1 || limitStart == 2) {
        if (s0 < 0) s0 = 0;
    } else if (s0 < 0 || s0 > L) {
        return -1;
    }
    if (limitEnd == 1 || limitEnd == 2) {
        if (s1 > L) s1 = L;
    } else if (s1 < 0 || s1 > L) {
        return -1;
    }
    start[0] = s0;
    end[0] = s1;
    start[1] = end[1] = pos->t;
    return 0;
}

// The codes have the meaning of limit in roadGetSOnRefLine. Types not named here, and a null
// entry, get 2.
int roadObjectGetLonRefLimit(tRoadInst *, const tRoadObjEntry *entry)
{
    if (!entry) return 2;
    const int type = entry->Type;
    if (inList(type, {200, 201, 203, 207, 600, 601, 602})) return 0;
    if (inList(type, {605, 606, 650, 651, 652, 653, 654})) return 1;
    // For these two the answer depends on the single object, so the kind is asked for it.
    if (type == ROAD_OT_BUMP_RAISEDPROFILE || type == ROAD_OT_ROADMARKING) {
        const tRoadKind *k = kindOf(entry);
        return k->LonRefLimit ? k->LonRefLimit(entry) : 2;
    }
    return 2;
}

// Converts a position for a line whose start moves by shift. Direction 1 takes shift off positions
// measured from the start, otherwise it is added. If a depends-on object is involved before or
// after, the way leads over the s on the line; if not, the references are handled directly.
double roadObjectConvertS(tRoadInst *road, double shift, double s, int lonRef, int limit,
                          int refLineId, int defaultTargetId, int fromId, int toId, int direction)
{
    tRoadObjEntry *rl = roadGetObjEntry(road, refLineId);
    if (fromId != -1 || toId != -1) {
        // Type -1 and withMargin 0 keep the margin out, so the conversion does not shift the
        // position by it.
        double sRef = roadGetSOnRefLine(road, -1, rl, fromId, s, lonRef, limit, 0);
        sRef = direction == 1 ? sRef - shift : sRef + shift;
        if (sRef < -1e-9) sRef = 0;
        double out;
        // Without a new object to depend on, the result is measured on defaultTargetId. If that
        // conversion fails the answer is 0.
        return roadGetSOnDependForSOnRef(road, sRef, lonRef, toId != -1 ? toId : defaultTargetId,
                                         &out) == 0
                   ? out
                   : 0.0;
    }
    // Lengthening at the start moves the points measured from there, while distances from the end
    // stay the same.
    if (direction == 2) return lonRef == RLR_Node0 || lonRef == RLR_LinkNode0 ? s + shift : s;
    tRoadLonRange line;
    if (!lonRange(road, rl, &line)) return -1.0;
    const double L = line.LineLength;
    const bool linkLine = subKind(rl) == ROAD_RL_LINK;
    const double s0 = linkLine ? line.s0 : 0.0, s1 = linkLine ? line.s1 : L;
    // The answer for a position in the part cut off: 0 for objects that may be limited, -1 for
    // those that may not.
    const double cut = limit != 0 ? 0.0 : -1.0;
    switch (lonRef) {
    // With shift = 10, s = 30 becomes 20, while s = 5 lies in the part cut off. The tolerance of
    // 1e-9 keeps a point right at the cut.
    case RLR_Node0: return s - shift >= -1e-9 ? s - shift : cut;
    // A distance from the end survives the cut unchanged as long as its point does: with L = 100
    // and shift = 10, s = 90 is kept and s = 95 is cut off.
    case RLR_Node1: return s + shift <= L + 1e-9 ? s : cut;
    case RLR_LinkNode0: return s0 + s >= shift - 1e-9 ? s0 + s : cut;
    case RLR_LinkNode1: return s + shift <= s1 + 1e-9 ? s : cut;
    default: return -1.0;
    }
}

void *roadObjectGetItemList(tRoadObjEntry *entry, int index)
{
    if (!entry || entry->Type != ROAD_OT_REFLINE) return nullptr;
    const tRoadKind *k = kindOf(entry);
    // An index out of range is read as 0 and is not an error. What the untyped result points to
    // depends on the index, so the caller must know the type for it.
    if (index < 0 || index > 14) index = 0;
    return k->ItemList ? k->ItemList(entry, index) : nullptr;
}

// Keeps points measured from the end in place when the line gets a new length. It reads the old
// lengths from the line's record, so it must run before newLength is stored there; afterwards the
// difference would be 0.
void roadCheckPosDef(tRoadInst *, tRoadObjEntry *refLine, tRoadPosDef *def, double newLength)
{
    if (!refLine || !def) return;
    const tRoadKind *k = kindOf(refLine);
    double stored, ref3;
    if (!k->PosDefLengths || k->PosDefLengths(refLine, &stored, &ref3) != 0) return;
    auto move = [&](double &s, int ref) {
        // With an old length of 100 and a new one of 120, s = 10 from the end becomes 30, which is
        // still 90 from the start. Positions measured from the start need no change.
        if (ref == RLR_Node1) s += newLength - stored;
        if (ref == RLR_LinkNode1) s += newLength - ref3;
    };
    move(def->sStart, def->lonRefStart);
    move(def->sEnd, def->lonRefEnd);
}
