// Road markers: the kinds 400 to 460 (add, get, set, delete, update, reversal with their link)
// and the marker lists of reference lines and links. Owns every tRoadMarkerPriv with its
// parameter block; runs while a road is built, the lists allocate for their caller.
#include "road/objects/RoadMarker.h"

#include "core/num/Vec3.h"
#include "road/core/Road.h"
#include "road/core/RoadKind.h"
#include "road/core/RoadMaterial.h"
#include "road/core/RoadObject.h"
#include "road/core/RoadTools.h"
#include "road/core/RoadUpdate.h"
#include "road/geometry/RoadRefLine.h"
#include "road/network/RoadLink.h"
#include "road/objects/RoadControl.h"
#include "road/objects/RoadPathMarker.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The type codes that can be added and registered. A new kind also needs its case in builtInIndex,
// blockSize, copyIn, RoadGetMarker and kindFreeContent; 460 covers all user-defined types.
const int Kinds[] = {400, 401, 402, 420, 421, 422, 440, 460};
using num::Deg2Rad;
using num::Rad2Deg;
const double SpeedEps = 1e-9; // a speed above it is in effect [m/s]

// The built-in type index of a kind; -1 for user markers and other codes.
int builtInIndex(int type)
{
    // The index returned also serves as the bit number in the type masks of the list queries. User
    // markers take theirs from their type information in copyIn.
    switch (type) {
    case 400: return ROAD_MARKER_DRVSPEED;
    case 401: return ROAD_MARKER_DRVSTOP;
    case 402: return ROAD_MARKER_DRVPYLON;
    case 420: return ROAD_MARKER_DRIVMANCMD;
    case 421: return ROAD_MARKER_DRIVMANJUMP;
    case 422: return ROAD_MARKER_DRIVMANTRIGGER;
    case 440: return ROAD_MARKER_ENVWIND;
    default: return -1;
    }
}

bool isKind(int type)
{
    for (int k : Kinds)
        if (k == type) return true;
    return false;
}

// Bytes of the parameter block of a built-in kind.
int blockSize(int type)
{
    // The size must match the type that copyIn casts the block to; user markers (460) do not come
    // through here, their size is in their type information.
    switch (type) {
    case 400: return sizeof(tRoadMarkerSpeedParams);
    case 401: return sizeof(tRoadMarkerStopParams);
    case 440: return sizeof(tRoadMarkerWindParams);
    default: return 8; // pylon value, command and jump text, the two trigger ints
    }
}

// Kinds that can extend from a start to an end position; the others are points.
bool rangeKind(int type)
{
    return type == 400 || type == 440 || type == 460;
}

// The second position comes only from road files of format version 8.0 and older.
bool readsSecondPos(const tRoadInst *road, int type)
{
    // Version 7.x and 8.0 count as old, 8.1 does not. Outside reading, the second position of a
    // record is ignored.
    const bool old = road->FileVersionMajor < 8 || (road->FileVersionMajor == 8 && road->FileVersionMinor == 0);
    return rangeKind(type) && (road->Mode & ROAD_MODE_READING) && old;
}

// Parameters are read and written by memcpy: a format may place them at any offset.
char *getStr(const void *block, int off)
{
    // Returns the pointer held in the block, not a copy; the block stays its owner.
    char *s;
    std::memcpy(&s, static_cast<const char *>(block) + off, sizeof s);
    return s;
}
// Does not free the string it overwrites, so callers release or save the old one first.
void putStr(void *block, int off, char *s)
{
    std::memcpy(static_cast<char *>(block) + off, &s, sizeof s);
}
bool isStrKind(char k)
{
    return k == 's' || k == 'S';
}

// Copies one parameter of a descriptor from src to dst (strings duplicated; the old string of
// dst freed when freeOld); false when a string copy ran out of memory.
bool copyParam(const tRoadMarkerParamDesc &d, void *dst, const void *src, bool freeOld)
{
    // Source and destination share one layout, so a single offset addresses the parameter in both.
    char *to = static_cast<char *>(dst) + d.Offset;
    const char *from = static_cast<const char *>(src) + d.Offset;
    if (isStrKind(d.Kind)) {
        const char *s = getStr(src, d.Offset);
        // The copy is made before the old string is freed: when memory runs out, dst keeps its
        // value.
        char *copy = s ? roadStrDup(s, nullptr) : nullptr;
        if (s && !copy) return false;
        // freeOld must be false for a block whose string fields do not hold owned strings yet.
        if (freeOld) free(getStr(dst, d.Offset));
        putStr(dst, d.Offset, copy);
    } else if (d.Kind == 'f' || d.Kind == 'i') {
        // Both the 'f' and the 'i' kind take 4 bytes in the block and 'd' takes 8. A kind not
        // named here is passed over and still counts as copied.
        std::memcpy(to, from, 4);
    } else if (d.Kind == 'd') {
        std::memcpy(to, from, 8);
    }
    return true;
}

// Copying before freeing also makes the call work when src is the very string that *dst holds.
void replaceStr(char **dst, const char *src)
{
    char *copy = src ? roadStrDup(src, nullptr) : nullptr;
    free(*dst);
    *dst = copy;
}

// The marker stores the id of its line and not a pointer, so the line is looked up at each use and
// may come back NULL.
tRoadObjEntry *lineEntry(tRoadInst *road, const tRoadMarkerPriv *m)
{
    return roadGetObjEntry(road, m->refLineObjId);
}

// Copies a member record in (add and set); 0, -18 (logged) for a user record that does not fit,
// -1 for memory.
int copyIn(tRoadInst *road, tRoadMarkerPriv *m, const tRoadMarker *rec, bool adding)
{
    // Works in three steps: the common fields are gathered from the member that belongs to the
    // type, the definition is stored in the private record, and the kind's own parameters are
    // written to its block together with the flags.
    const int type = m->type;
    // Fields that a kind's record lacks keep these zeros, so the code after the switch can treat
    // all kinds alike.
    double s = 0, s2 = 0, t = 0;
    int lonRef = 0, lonRef2 = 0, latRef = 0, dir = 0;
    const char *tag = nullptr;
    switch (type) {
    case 400: {
        const tRoadMarkerDrvSpeed &r = rec->DrvSpeed;
        s = r.s, s2 = r.s2, lonRef = r.lonRef, lonRef2 = r.lonRef2, dir = r.dirValidity, tag = r.tag;
        break;
    }
    case 401: {
        const tRoadMarkerDrvStop &r = rec->DrvStop;
        s = r.s, lonRef = r.lonRef, dir = r.dirValidity, tag = r.tag;
        break;
    }
    case 402: {
        const tRoadMarkerDrvPylon &r = rec->DrvPylon;
        s = r.s, t = r.t, lonRef = r.lonRef, latRef = r.latRef, dir = r.dirValidity, tag = r.tag;
        break;
    }
    case 420:
    // Kinds 420 and 421 share one record layout, so both are read through the same member.
    case 421: {
        const tRoadMarkerDrivManCmd &r = rec->DrivManCmd;
        s = r.s, lonRef = r.lonRef, dir = r.dirValidity, tag = r.tag;
        break;
    }
    case 422: {
        const tRoadMarkerDrivManTrigger &r = rec->DrivManTrigger;
        s = r.s, lonRef = r.lonRef, dir = r.dirValidity, tag = r.tag;
        break;
    }
    case 440: {
        const tRoadMarkerEnvWind &r = rec->EnvWind;
        s = r.s, s2 = r.s2, lonRef = r.lonRef, lonRef2 = r.lonRef2, dir = r.dirValidity, tag = r.tag;
        break;
    }
    default: {
        const tRoadMarkerUser &r = rec->User;
        s = r.s, s2 = r.s2, t = r.t, lonRef = r.lonRef, lonRef2 = r.lonRef2, latRef = r.latRef;
        dir = r.dirValidity;
        break;
    }
    }

    // The user block first: a record that does not fit changes nothing.
    const tRoadMarkerTypeInfo *ut = nullptr;
    if (type == 460) {
        const char *name = rec->User.typeName;
        // The type is found by name, because the record carries no index; flags, layout and size
        // of the block depend on it.
        ut = RoadGetMarkerTypeInfoByName(road, name);
        if (!ut) {
            roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "Setting marker - unknown user defined marker '%s'",
                    name ? name : "");
            return ROAD_ERR_MARKERTYPE;
        }
        // The existing block has the size and string offsets of the first type, so changing the
        // type in place would make later accesses read it with the wrong layout.
        if (!adding && ut->TypeIndex != m->typeIndex) {
            roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "Setting marker -  it is not allowed to change the marker type");
            return ROAD_ERR_MARKERTYPE;
        }
        if (rec->User.params) {
            // The block is made with the first parameters that arrive. A user marker without
            // parameters keeps a NULL block, and a later set with NULL parameters leaves the
            // present values alone.
            if (!m->params && ut->Size > 0) {
                m->params = roadMemCalloc(1, ut->Size);
                if (!m->params) return ROAD_ERR_FAILED;
            }
            for (int i = 0; i < ut->nParams; i++)
                if (roadMarkerParamFits(ut, i) && !copyParam(ut->Desc[i], m->params, rec->User.params, true))
                    return ROAD_ERR_FAILED;
        }
        m->typeIndex = ut->TypeIndex;
    } else {
        m->typeIndex = builtInIndex(type);
    }

    // For a range kind with s 100 and s2 250, a file of version 8.0 gives the definition 100 to
    // 250; in other cases the end is set equal to the start, so 100 to 100, with the same
    // reference.
    m->sDef = s, m->lonRef = lonRef;
    if (readsSecondPos(road, type))
        m->s2Def = s2, m->lonRef2 = lonRef2;
    else
        m->s2Def = s, m->lonRef2 = lonRef;
    // Just pylons and user markers take their lateral position from the record. For the others it
    // follows from the direction: 1 gives t = -0.5, other values give 0.5.
    if (type == 402 || type == 460) {
        m->tDef = t, m->latRef = latRef;
    } else {
        // Signs of the driver's side: half a metre off the line on the side of its traffic.
        m->latRef = dir == 1 ? -1 : 1;
        m->tDef = dir == 1 ? -0.5 : 0.5;
    }
    // Provisional values taken straight from the definition; roadUpdateMarker replaces them with
    // the positions resolved on the reference line.
    m->item.s = m->sDef, m->item.sEnd = m->s2Def;
    m->dirValidity = dir;
    // The user record has no tag, so the marker's tag is left alone for that kind.
    if (type != 460) replaceStr(&m->tag, tag);

    unsigned flags = 0;
    int dspA = -1;
    double dspB = 0;
    switch (type) {
    case 400: {
        const tRoadMarkerDrvSpeed &r = rec->DrvSpeed;
        auto *p = static_cast<tRoadMarkerSpeedParams *>(m->params);
        // Held in m/s whatever the record uses: 36 km/h become 10. The unit is stored beside it,
        // so that RoadGetMarker can convert back to what the user wrote.
        p->speed = roadConvertSpeed(r.speed, r.unit, "ms");
        replaceStr(&p->unit, r.unit);
        // A speed of zero or below leaves the marker in place but without the active flag.
        flags = ROAD_MARKER_RANGE | (p->speed > SpeedEps ? ROAD_MARKER_ACTIVE : 0);
        // The display list is chosen by the number as written, in the record's unit, not by the
        // converted one.
        dspB = r.speed;
        break;
    }
    case 401: {
        const tRoadMarkerDrvStop &r = rec->DrvStop;
        auto *p = static_cast<tRoadMarkerStopParams *>(m->params);
        p->value = r.value;
        // Set before the controller is joined, because a right-of-way controller then overwrites
        // it with kind 1.
        p->stopKind = r.stopKind;
        // A changed controller: the stop leaves the old one and joins the new one, whose stop
        // functions set the kind to theirs (a new marker joins once its add has succeeded).
        // A controller that cannot take it stays named, for the update to warn of and drop.
        if (adding) {
            // When adding, the id is merely noted; roadAddMarker joins the controller once object
            // and list entry exist.
            p->ctrlObjId = r.ctrlObjId;
        } else {
            if (p->ctrlObjId != -1 && p->ctrlObjId != r.ctrlObjId) {
                // The id is cleared after leaving, so the new controller's add function finds no
                // old one and does not try to remove the stop again. A record with -1 ends here,
                // with the stop belonging to no controller.
                roadCtrlRemoveStop(road, p->ctrlObjId, m->item.ObjId);
                p->ctrlObjId = -1;
            }
            // Also called when the controller is unchanged: a right-of-way controller does not
            // list the stop twice but sets its kind again, which the line above may have changed.
            if (r.ctrlObjId != -1 && roadCtrlAddStop(road, r.ctrlObjId, m->item.ObjId) != 0) p->ctrlObjId = r.ctrlObjId;
        }
        flags = ROAD_MARKER_POINT | ROAD_MARKER_ACTIVE;
        dspA = r.stopKind, dspB = r.stopKind;
        break;
    }
    case 402: {
        static_cast<double *>(m->params)[0] = rec->DrvPylon.value;
        flags = ROAD_MARKER_POINT | ROAD_MARKER_ACTIVE;
        break;
    }
    case 420:
    case 421: {
        // The new text is copied before the old one is released, so a failure for lack of memory
        // keeps the old text.
        char *text = roadStrDup(rec->DrivManCmd.text, "");
        if (!text) return ROAD_ERR_FAILED;
        free(getStr(m->params, 0));
        putStr(m->params, 0, text);
        flags = ROAD_MARKER_POINT | ROAD_MARKER_ACTIVE;
        break;
    }
    case 422: {
        auto *p = static_cast<tRoadMarkerTriggerParams *>(m->params);
        p->trigger1 = rec->DrivManTrigger.trigger1;
        p->trigger2 = rec->DrivManTrigger.trigger2;
        flags = ROAD_MARKER_POINT | ROAD_MARKER_ACTIVE;
        break;
    }
    case 440: {
        const tRoadMarkerEnvWind &r = rec->EnvWind;
        auto *p = static_cast<tRoadMarkerWindParams *>(m->params);
        p->speed = roadConvertSpeed(r.speed, r.unit, "ms");
        // Degrees in the public record, radians in the block; RoadGetMarker turns them back.
        p->angle = r.angle * Deg2Rad;
        replaceStr(&p->unit, r.unit);
        // Unlike a speed limit, a negative wind speed is in effect too, hence the absolute value.
        flags = ROAD_MARKER_RANGE | (std::fabs(p->speed) > SpeedEps ? ROAD_MARKER_ACTIVE : 0);
        dspB = r.speed;
        break;
    }
    default:
        flags = ROAD_MARKER_RANGE | (rec->User.active ? ROAD_MARKER_ACTIVE : 0);
        dspB = rec->User.active;
        break;
    }
    m->flags = flags;
    m->dspList = RoadGetMarkerDspList(type, dspA, dspB);
    return 0;
}

// Frees what the record owns (not the record).
void freeOwned(tRoadInst *road, tRoadMarkerPriv *m)
{
    // The type's descriptors say where strings sit in the block, so they must be freed through
    // them before the block itself goes.
    const tRoadMarkerTypeInfo *t = RoadGetMarkerTypeInfoByType(road, m->typeIndex);
    if (m->params && t) roadFreeUserMarkerParams(t, m->params);
    if (m->paramNames) {
        // The names are counted by the type, as the array has no length of its own.
        for (int i = 0; t && i < t->nParams; i++) free(m->paramNames[i]);
        free(m->paramNames);
    }
    free(m->params);
    free(m->tag);
    free(m->pathRefs);
    roadDeleteMaterial(road, &m->material); // none is ever set in this system
    // The record lives on for a while after this call: roadDeleteMarker still reads its ids and
    // unlinks it, so no freed pointer may remain in it.
    m->paramNames = nullptr, m->params = nullptr, m->tag = nullptr, m->pathRefs = nullptr;
}

// ---- kind entries ----

int kindAdd(tRoadInst *road, const tRoadAddArgs *a)
{
    // Unlike RoadAddMarker, this passes on the wanted id from the arguments, so that an object can
    // be created under a given id.
    return roadAddMarker(road, a->ParentId, a->Type, static_cast<const tRoadMarker *>(a->Record), a->Id);
}
int kindGet(tRoadInst *road, int id, void *rec, void *)
{
    return RoadGetMarker(road, id, static_cast<tRoadMarker *>(rec));
}
int kindSet(tRoadInst *road, int id, void *rec, int)
{
    return RoadSetMarker(road, id, static_cast<const tRoadMarker *>(rec));
}
int kindDelete(tRoadInst *road, int id)
{
    return RoadDeleteMarker(road, id);
}

// Releases the strings and parameters inside a public record, such as RoadGetMarker fills in, but
// not the record itself. The pointers are reset, so a second call finds nothing to free.
void kindFreeContent(tRoadInst *road, int type, void *record)
{
    auto *r = static_cast<tRoadMarker *>(record);
    if (!r) return;
    switch (type) {
    case 400: free(r->DrvSpeed.unit), free(r->DrvSpeed.tag); r->DrvSpeed.unit = r->DrvSpeed.tag = nullptr; break;
    case 401: free(r->DrvStop.tag), r->DrvStop.tag = nullptr; break;
    case 402: free(r->DrvPylon.tag), r->DrvPylon.tag = nullptr; break;
    case 420:
    case 421: free(r->DrivManCmd.text), free(r->DrivManCmd.tag); r->DrivManCmd.text = r->DrivManCmd.tag = nullptr; break;
    case 422: free(r->DrivManTrigger.tag), r->DrivManTrigger.tag = nullptr; break;
    case 440: free(r->EnvWind.unit), free(r->EnvWind.tag); r->EnvWind.unit = r->EnvWind.tag = nullptr; break;
    case 460: {
        // The type is looked up by the name in the record, so the name may be freed only after the
        // parameters.
        const tRoadMarkerTypeInfo *t = RoadGetMarkerTypeInfoByName(road, r->User.typeName);
        if (r->User.params && t) roadFreeUserMarkerParams(t, r->User.params);
        free(r->User.params);
        free(r->User.typeName);
        r->User.params = nullptr, r->User.typeName = nullptr;
        break;
    }
    default: break;
    }
}

int kindUpdate(tRoadInst *road, tRoadObjEntry *e, int)
{
    // An entry that is not a marker gives -1 and is not updated.
    tRoadMarkerPriv *m = roadMarkerOf(e);
    return m ? roadUpdateMarker(road, m) : -1;
}

int kindGetDependsOn(tRoadInst *, const tRoadObjEntry *e)
{
    const tRoadMarkerPriv *m = roadMarkerOf(e);
    // -1 means that the position refers to the reference line itself.
    return m ? m->dependsOnObjId : -1;
}

// A new object for the position to refer to (-1: the line); with keepPosition the definition is
// re-expressed so that the marker stays where its last update placed it.
int kindSetDependsOn(tRoadInst *road, tRoadObjEntry *e, int onId, int oldOnId, int keepPosition)
{
    tRoadMarkerPriv *m = roadMarkerOf(e);
    if (!m) return -1;
    // The conversion starts from the s values of the last update, so the marker must have been
    // placed before. On failure nothing has been changed yet.
    if (keepPosition) {
        tRoadPosDef def{m->sDef, m->s2Def, m->tDef, m->lonRef, m->lonRef2, m->latRef};
        const double sOnLine[2] = {m->item.s, m->item.sEnd};
        if (roadObjectKeepPosition(road, lineEntry(road, m), oldOnId, onId, &def, sOnLine, 1) != 0) return -1;
        // Just the longitudinal part is taken over; t and the lateral reference stay as defined.
        m->sDef = def.sStart, m->s2Def = def.sEnd;
        m->lonRef = def.lonRefStart, m->lonRef2 = def.lonRefEnd;
    }
    // An existing dependency is rewritten, also when the new id is -1; without an old one a new
    // dependency is set up, and with neither there is nothing to do.
    if (oldOnId >= 0)
        roadObjectRedefineDependencies(road, 0, e->Id, oldOnId, onId);
    else if (onId >= 0)
        roadObjectSetDependencies(road, onId, e->Id);
    m->dependsOnObjId = onId;
    return 0;
}

tRoadObjEntry *kindRefLine(tRoadInst *road, const tRoadObjEntry *e)
{
    const tRoadMarkerPriv *m = roadMarkerOf(e);
    return m ? lineEntry(road, m) : nullptr;
}

int kindPublicLatRef(int type, const void *record, int *latRef)
{
    // Answers for speed markers alone. Other kinds get -1 and *latRef stays unwritten.
    if (type != 400 || !record) return -1;
    *latRef = static_cast<const tRoadMarker *>(record)->DrvSpeed.latRef;
    return 0;
}

int kindRange(tRoadInst *, tRoadObjEntry *e, int, double *s0, double *s1)
{
    // Returns the range resolved by the last update, not the one in the definition.
    const tRoadMarkerPriv *m = roadMarkerOf(e);
    if (!m) return -1;
    *s0 = m->item.s, *s1 = m->item.sEnd;
    return 0;
}

int kindObjInfo(tRoadInst *, tRoadObjEntry *e, tRoadObjInfo *info)
{
    const tRoadMarkerPriv *m = roadMarkerOf(e);
    if (!m) return -1;
    for (int j = 0; j < 3; j++) info->xyz[j] = m->pos[j];
    // The direction is the horizontal heading of the line at the marker as a unit vector, so the
    // slope does not show in it.
    info->dir[0] = std::cos(m->heading), info->dir[1] = std::sin(m->heading), info->dir[2] = 0;
    info->s = m->sRef, info->t = m->tRef;
    info->Length = m->item.sEnd - m->item.s;
    return 0;
}

// After the marker: its line re-sorts its lists.
int kindSuccessors(tRoadInst *, tRoadObjEntry *e)
{
    const tRoadMarkerPriv *m = roadMarkerOf(e);
    if (!m) return 0;
    // 15 is the phase of the markers and 16 a later one, so the line is handled after its markers
    // have their new s values.
    if (tRoadUpdList *l = roadUpdateSuccList(e, 15)) roadUpdListInsert(l, m->refLineObjId, 16);
    return 0;
}

// Before the marker: its line with its lateral ranges, the link's elevation, and the object its
// position refers to.
int kindPredecessors(tRoadInst *road, const tRoadObjEntry *e, tRoadUpdList *lists)
{
    // Collects in the list of phase 15 what must be finished before the marker can be placed.
    const tRoadMarkerPriv *m = roadMarkerOf(e);
    if (!m) return 0;
    tRoadUpdList *l = &lists[15];
    if (const tRoadObjEntry *le = lineEntry(road, m)) {
        const tRoadRefLinePriv *line = static_cast<const tRoadRefLinePriv *>(le->Record);
        // A link's line is waited for in phase 6, together with the object that holds the link's
        // elevation, since the update computes a 3D position.
        if (line->kind == ROAD_RL_LINK) {
            roadUpdListInsert(l, le->Id, 6);
            if (const tRoadLinkRec *link = roadLinkOf(road, line->ownerId[0]); link && link->zp[0].objId >= 0)
                roadUpdListInsert(l, link->zp[0].objId, 6);
        } else {
            // A junction line with a second owner is waited for in phase 12; other lines in the
            // phase they report themselves.
            roadUpdListInsert(l, le->Id, line->kind == ROAD_RL_JUNCTION && line->ownerId[1] >= 0 ? 12 : roadUpdateGetPhase(road, le, nullptr));
        }
    }
    if (const tRoadObjEntry *on = roadGetObjEntry(road, m->dependsOnObjId)) {
        const int p = roadUpdateGetPhase(road, on, nullptr);
        // Objects of phase 15 or later are left out, because a marker cannot wait for something
        // that is computed along with it or after it.
        if (p != ROAD_UPD_NONE && p < 15) roadUpdListInsert(l, on->Id, p);
    }
    return 0;
}

// ---- services of the lower libraries ----

void svcMarkersDelete(tRoadInst *road, tRoadItemList *list)
{
    roadDeleteMarkerList(road, list);
}

void svcFreeMarkerComb(void *comb, int n)
{
    roadDeleteMarkerComb(static_cast<tRoadMarkerComb *>(comb), n);
}

} // namespace

tRoadMarkerPriv *roadMarkerOf(const tRoadObjEntry *e)
{
    // All three tests are needed before the cast: there may be no entry, an object of another
    // type, or an entry without a record.
    return e && roadObjTypeIsMarker(e->Type) && e->Record ? static_cast<tRoadMarkerPriv *>(e->Record) : nullptr;
}

// All marker codes share one table of functions, which tell the kinds apart by the type stored
// with the marker.
void roadMarkerRegisterKinds(void)
{
    tRoadKind k{};
    k.RecordSize = sizeof(tRoadMarker);
    k.FreeContent = kindFreeContent;
    k.Add = kindAdd;
    k.Get = kindGet;
    k.Set = kindSet;
    k.Delete = kindDelete;
    k.GetDependsOn = kindGetDependsOn;
    k.SetDependsOn = kindSetDependsOn;
    k.RefLine = kindRefLine;
    k.PublicLatRef = kindPublicLatRef;
    k.Update = kindUpdate;
    k.Successors = kindSuccessors;
    k.Predecessors = kindPredecessors;
    k.Range = kindRange;
    k.ObjInfo = kindObjInfo;
    for (int type : Kinds) roadKindRegisterDefault(type, &k);
    // A service already set is kept, so registering again or after another provider replaces
    // nothing. Through these pointers the line and link code can call marker functions without
    // including them.
    if (!RoadRefLine_Services.MarkersDelete) RoadRefLine_Services.MarkersDelete = svcMarkersDelete;
    if (!RoadLink_Services.MarkersReverse) RoadLink_Services.MarkersReverse = roadReverseMarkerDef;
    if (!RoadLink_Services.FreeMarkerComb) RoadLink_Services.FreeMarkerComb = svcFreeMarkerComb;
}

// ---- parameter blocks ----

int roadCpyUserMarkerParamStruct(const tRoadMarkerTypeInfo *type, const void *src, void **out)
{
    // Makes a deep copy: strings are duplicated, so source and copy can be freed independently.
    // The caller owns *out and releases it with roadFreeUserMarkerParams followed by free.
    if (out) *out = nullptr;
    if (!type || !src || !out) return -1;
    // A type without parameters still gets one byte, as calloc of size 0 may return NULL and would
    // look like a lack of memory.
    void *block = roadMemCalloc(1, type->Size > 0 ? type->Size : 1);
    if (!block) return -1;
    for (int i = 0; i < type->nParams; i++)
        if (roadMarkerParamFits(type, i) && !copyParam(type->Desc[i], block, src, false)) {
            // The block started zeroed, so strings not reached yet are NULL and only those already
            // copied are released.
            roadFreeUserMarkerParams(type, block);
            free(block);
            return -1;
        }
    *out = block;
    return 0;
}

// Frees the strings and leaves the block to the caller. They are set to NULL, so the block can be
// passed here again without freeing twice.
void roadFreeUserMarkerParams(const tRoadMarkerTypeInfo *type, void *block)
{
    for (int i = 0; type && block && i < type->nParams; i++)
        if (isStrKind(type->Desc[i].Kind) && roadMarkerParamFits(type, i)) {
            free(getStr(block, type->Desc[i].Offset));
            putStr(block, type->Desc[i].Offset, nullptr);
        }
}

// ---- add, get, set, delete ----

int RoadAddMarker(tRoadInst *road, int parentId, int type, const tRoadMarker *rec)
{
    // -1 asks for no particular id.
    return roadAddMarker(road, parentId, type, rec, -1);
}

// Creates a marker and returns its id, or -1 with nothing left behind. All checks of parent, type
// and record come before the first allocation, so just the later steps need undoing.
int roadAddMarker(tRoadInst *road, int parentId, int type, const tRoadMarker *rec, int wantedId)
{
    const char *msg = "Adding marker";
    if (roadCheckObjId(road, msg, parentId, -1) != 0) return -1;
    if (!isKind(type)) { // also the codes between the kinds: no kind of marker is made
        roadLog(road, ROAD_ERR_MARKERTYPE, ROAD_MSG_ERROR, "%s - unknown marker type '%d'", msg, type);
        return -1;
    }
    if (!rec || roadObjectCheckParams(road, parentId, type, rec) != 0) {
        roadLog(road, ROAD_ERR_MARKERTYPE, ROAD_MSG_ERROR, "%s - invalid parameters", msg);
        return -1;
    }
    tRoadObjEntry *parent = roadGetObjEntry(road, parentId);
    int onId = -1;
    // The parent may be another object than a line: the marker goes onto the reference line found
    // for it, and onId receives the object its position refers to, or stays -1.
    tRoadObjEntry *rl = roadObjectGetRefLineAsParentObject(road, type, parent, &onId);
    if (!rl) {
        roadLog(road, ROAD_ERR_MARKERTYPE, ROAD_MSG_ERROR, "%s - failed to get parent", msg);
        return -1;
    }
    if (const tRoadObjEntry *on = roadGetObjEntry(road, onId);
        on && !roadIsValidDependsOnComb(road, type, rl->Type, on->Type)) {
        roadLog(road, ROAD_ERR_MARKERTYPE, ROAD_MSG_ERROR, "%s - invalid dependsOn object type %d", msg, on->Type);
        return -1;
    }
    if (rl->Type != ROAD_OT_REFLINE) {
        roadLog(road, ROAD_ERR_MARKERTYPE, ROAD_MSG_ERROR, "%s - invalid parent type '%d'", msg, parent->Type);
        return -1;
    }
    const tRoadRefLinePriv *line = static_cast<const tRoadRefLinePriv *>(rl->Record);
    // Path lines and the global line carry no markers.
    if (line->kind == ROAD_RL_PATH || line->kind == ROAD_RL_GLOBAL) {
        roadLog(road, ROAD_ERR_MARKERTYPE, ROAD_MSG_ERROR, "%s - cannot add marker to %s reference line", msg,
                line->kind == ROAD_RL_PATH ? "path" : "global");
        return -1;
    }
    if (type == 460 && !RoadGetMarkerTypeInfoByName(road, rec->User.typeName)) {
        roadLog(road, ROAD_ERR_MARKERTYPE, ROAD_MSG_ERROR, "%s - unknown user defined marker '%s'", msg,
                rec->User.typeName ? rec->User.typeName : "");
        return -1;
    }
    tRoadItemList *list = roadRefLineGetItemList(rl, ROAD_RL_ITEMS_MARKERS);
    auto *m = static_cast<tRoadMarkerPriv *>(roadMemCalloc(1, sizeof(tRoadMarkerPriv)));
    // Either one may be missing; free accepts a NULL record.
    if (!list || !m) {
        free(m);
        return -1;
    }
    m->type = type;
    m->typeIndex = ROAD_MARKER_nBUILTIN;
    m->refLineObjId = rl->Id;
    m->dependsOnObjId = onId;
    // The object entry comes first, since copyIn and the line's list need the marker's id.
    const int id = roadAddObject(road, rl->Id, type, m, wantedId);
    if (id < 0) {
        free(m);
        return -1;
    }
    m->item.ObjId = id;
    roadObjectSetInvalid(roadGetObjEntry(road, id)); // valid once its update placed it
    if (type != 460) {
        m->params = roadMemCalloc(1, blockSize(type));
        // The zeroed block would read as controller id 0, while the code takes -1 for no
        // controller.
        if (m->params && type == 401) static_cast<tRoadMarkerStopParams *>(m->params)->ctrlObjId = -1;
    }
    // Joining the line's list is the last step that can fail, so the branch below does not have to
    // take the marker out of it again.
    if ((type != 460 && !m->params) || copyIn(road, m, rec, true) != 0 ||
        roadItemListAddItem(list, &m->item, 1) != 0) {
        freeOwned(road, m);
        roadDeleteObject(road, id);
        free(m);
        return -1;
    }
    if (onId >= 0) roadObjectSetDependencies(road, onId, id);
    roadUpdateSetDependenciesAdd(road, id);
    roadUpdateSet(road, id);
    if (type == 401) {
        auto *p = static_cast<tRoadMarkerStopParams *>(m->params);
        const int ctrl = p->ctrlObjId;
        // The block already names ctrl, so a right-of-way controller just lists the stop and skips
        // leaving an old one. On refusal the id stays, which matters while reading, when the
        // controller may still follow.
        if (ctrl != -1 && roadCtrlAddStop(road, ctrl, id) != 0) p->ctrlObjId = ctrl;
    }
    return id;
}

namespace {

// The marker behind an id checked under msg; its code in *rc when there is none.
tRoadMarkerPriv *checkedMarker(tRoadInst *road, const char *msg, int id, int *rc)
{
    *rc = roadCheckObjId(road, msg, id, -1);
    // The first check covers ids without an object; an object that is not a marker passes it and
    // is caught below.
    if (*rc != 0) return nullptr;
    tRoadMarkerPriv *m = roadMarkerOf(roadGetObjEntry(road, id));
    if (!m) *rc = roadCheckObjId(road, msg, id, ROAD_OT_MARKER_DRVSPEED); // logs the type mismatch
    return m;
}

} // namespace

// Writes a full record over rec without freeing what it held. The strings and parameters in it are
// new copies that belong to the caller.
int RoadGetMarker(tRoadInst *road, int id, tRoadMarker *rec)
{
    int rc;
    tRoadMarkerPriv *m = checkedMarker(road, "Getting marker", id, &rc);
    if (!m) return rc;
    if (!rec) return ROAD_ERR_FAILED;
    const int type = m->type;
    // The reverse of the conversion in copyIn: 10 m/s come back as 36 for a marker defined in
    // km/h.
    auto speedOut = [&](double ms, const char *unit) { return roadConvertSpeed(ms, "ms", unit); };
    switch (type) {
    case 400: {
        const auto *p = static_cast<const tRoadMarkerSpeedParams *>(m->params);
        tRoadMarkerDrvSpeed &r = rec->DrvSpeed;
        r = tRoadMarkerDrvSpeed{m->sDef, m->sDef, m->tDef, m->lonRef, m->lonRef, m->latRef, m->dirValidity,
                                speedOut(p->speed, p->unit), roadStrDup(p->unit, nullptr), roadStrDup(m->tag, nullptr)};
        break;
    }
    case 401: {
        const auto *p = static_cast<const tRoadMarkerStopParams *>(m->params);
        rec->DrvStop = tRoadMarkerDrvStop{m->sDef, m->tDef, m->lonRef, m->latRef, m->dirValidity, p->stopKind,
                                          p->ctrlObjId, p->value, roadStrDup(m->tag, nullptr)};
        break;
    }
    case 402:
        rec->DrvPylon = tRoadMarkerDrvPylon{m->sDef, m->tDef, m->lonRef, m->latRef, m->dirValidity,
                                            static_cast<const double *>(m->params)[0], roadStrDup(m->tag, nullptr)};
        break;
    case 420:
    case 421:
        rec->DrivManCmd = tRoadMarkerDrivManCmd{m->sDef, m->lonRef, m->dirValidity,
                                                roadStrDup(getStr(m->params, 0), ""), roadStrDup(m->tag, nullptr)};
        break;
    case 422: {
        const auto *p = static_cast<const tRoadMarkerTriggerParams *>(m->params);
        rec->DrivManTrigger = tRoadMarkerDrivManTrigger{m->sDef, m->lonRef, m->dirValidity, p->trigger1,
                                                        p->trigger2, roadStrDup(m->tag, nullptr)};
        break;
    }
    case 440: {
        const auto *p = static_cast<const tRoadMarkerWindParams *>(m->params);
        rec->EnvWind = tRoadMarkerEnvWind{m->sDef, m->s2Def, m->lonRef, m->lonRef2, m->dirValidity,
                                          speedOut(p->speed, p->unit), p->angle * Rad2Deg,
                                          roadStrDup(p->unit, nullptr), roadStrDup(m->tag, nullptr)};
        break;
    }
    default: {
        // The name and the layout of the parameters come from the type, so without it the record
        // cannot be filled.
        const tRoadMarkerTypeInfo *t = RoadGetMarkerTypeInfoByType(road, m->typeIndex);
        if (!t) return ROAD_ERR_MARKERTYPE;
        tRoadMarkerUser &r = rec->User;
        r = tRoadMarkerUser{m->sDef, m->s2Def, m->tDef, m->lonRef, m->lonRef2, m->latRef, m->dirValidity,
                            (m->flags & ROAD_MARKER_ACTIVE) ? 1 : 0, roadStrDup(t->Name, nullptr), nullptr};
        // A marker without a block returns NULL parameters.
        if (m->params) roadCpyUserMarkerParamStruct(t, m->params, &r.params);
        break;
    }
    }
    return 0;
}

int RoadSetMarker(tRoadInst *road, int id, const tRoadMarker *rec)
{
    int rc;
    tRoadMarkerPriv *m = checkedMarker(road, "Setting marker", id, &rc);
    if (!m) return rc;
    if (!rec) return ROAD_ERR_FAILED;
    // Queued before the copy, so the marker is placed again even if copyIn gives up half-way.
    roadUpdateSet(road, id);
    return copyIn(road, m, rec, false);
}

int RoadDeleteMarker(tRoadInst *road, int id)
{
    int rc;
    // Only the code is needed: it is non-zero whenever there is no marker behind the id.
    checkedMarker(road, "Deleting marker", id, &rc);
    return rc != 0 ? rc : roadDeleteMarker(road, roadGetObjEntry(road, id));
}

// Takes the marker out of everything that refers to it, in an order that keeps its record and
// object entry alive as long as others still look them up, and frees the record last.
int roadDeleteMarker(tRoadInst *road, tRoadObjEntry *e)
{
    tRoadMarkerPriv *m = roadMarkerOf(e);
    // Without type information the strings in the block could not be found, so nothing is deleted
    // then.
    if (!m || !RoadGetMarkerTypeInfoByType(road, m->typeIndex)) return -1;
    // The paths that list the marker let it go and are computed again.
    for (int k = 0; k < m->capPathRefs; k++)
        if (const int pathId = m->pathRefs[k].pathObjId; pathId != -1) {
            // Has to run before freeOwned, which releases the array of path references this loop
            // reads.
            roadPathMarkerRemoveMarker(road, pathId, m->item.ObjId);
            roadUpdateSet(road, pathId);
        }
    // A stop leaves its controller.
    const bool stop = m->type == 401;
    if (stop && m->params) {
        auto *p = static_cast<tRoadMarkerStopParams *>(m->params);
        // The controller looks the stop up by its id to remove it, so this must happen while the
        // object still exists.
        if (p->ctrlObjId != -1) roadCtrlRemoveStop(road, p->ctrlObjId, m->item.ObjId);
        p->ctrlObjId = -1;
    }
    freeOwned(road, m);
    if (tRoadObjEntry *le = lineEntry(road, m)) {
        // The list holds a pointer to the item inside the record, so it must let go before the
        // record is freed.
        roadItemListRemoveItemByPtr(roadRefLineGetItemList(le, ROAD_RL_ITEMS_MARKERS), &m->item);
        // The link's combination points at its markers: it goes until the next finish.
        const tRoadRefLinePriv *line = static_cast<const tRoadRefLinePriv *>(le->Record);
        if (tRoadLinkRec *link = line->kind == ROAD_RL_LINK ? roadLinkOf(road, line->ownerId[0]) : nullptr) {
            // Pointer and count are reset together, so nothing reads the combination before it is
            // built again.
            roadDeleteMarkerComb(static_cast<tRoadMarkerComb *>(link->markerComb), link->nMarkerComb);
            link->markerComb = nullptr;
            link->nMarkerComb = 0;
        }
    }
    roadDeleteObject(road, m->item.ObjId);
    free(m);
    // The right-of-way controllers drop what named it at their next update.
    if (stop) roadUpdateSetTask(road, ROAD_TASK_ROWCTRLS);
    return 0;
}

// Deletes the markers from the last to the first; roadDeleteMarker shortens the list itself, and
// the array is freed at the end.
void roadDeleteMarkerList(tRoadInst *road, tRoadItemList *list)
{
    if (!list) return;
    while (list->nItems > 0) {
        const int n = list->nItems;
        // Stops when a deletion fails or the count has not dropped, as the loop would otherwise
        // pick the same entry for ever.
        if (roadDeleteMarker(road, roadGetObjEntry(road, list->Item[n - 1]->ObjId)) != 0 || list->nItems == n) break;
    }
    free(list->Item);
    list->Item = nullptr;
    list->nItems = list->Cap = 0;
}

// ---- update ----

int roadUpdateMarker(tRoadInst *road, tRoadMarkerPriv *m)
{
    // Resolves the definition into a position on the line and in space. A bad definition is logged
    // and returns 0: the marker stays invalid while the update of the road goes on.
    tRoadObjEntry *e = roadGetObjEntry(road, m->item.ObjId);
    m->nPathRefs = m->capPathRefs = 0;
    free(m->pathRefs);
    m->pathRefs = nullptr;
    // Invalid until the end of this function, so each early return leaves the marker out of use
    // without further steps.
    roadObjectSetInvalid(e);

    const int lim = roadObjectGetLonRefLimit(road, e);
    const tRoadPosDef def{m->sDef, m->s2Def, m->tDef, m->lonRef, m->lonRef2, m->latRef};
    double st0[2] = {-1, 0}, st1[2] = {-1, 0}, xyz[3], tangent[3], normal[3];
    // st0 receives the start and st1 the end; the 3D point and the directions are taken at the
    // start.
    if (roadObjectGetST(road, e, m->dependsOnObjId, &def, lim, lim, st0, st1) != 0 ||
        roadRefLineObjectCalc3D(road, e, st0, xyz, tangent, nullptr, normal) != 0) {
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                roadObjReadKeyFormat(road, m->item.ObjId,
                                     "Marker %h ('%s') ignored - invalid definition (%g, %g)")
                    .c_str(),
                m->item.ObjId, RoadGetMarkerName(road, m->typeIndex), st0[0], st1[0]);
        return 0;
    }
    // Exactly 1 (along s) or -1 is accepted, because later code takes the sign and the value
    // literally, as in the choice of the next junction.
    if (m->dirValidity != 1 && m->dirValidity != -1) {
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                roadObjReadKeyFormat(road, m->item.ObjId,
                                     "Marker %h ignored - invalid direction validity '%d' defined")
                    .c_str(),
                m->item.ObjId, m->dirValidity);
        return 0;
    }
    // A position beyond its reference is taken at the reference's end, where the marker means
    // something else than where it was written (a speed limit at the end of a link instead of
    // nowhere): said with the position and where the marker is.
    roadObjectWarnOutside(road, e, m->dependsOnObjId, m->sDef, m->lonRef, st0[0],
                          RoadGetMarkerName(road, m->typeIndex));
    m->sRef = st0[0], m->tRef = st0[1];
    m->item.s = st0[0], m->item.sEnd = st1[0];
    for (int j = 0; j < 3; j++) m->pos[j] = xyz[j], m->normal[j] = normal[j];
    // In radians, from the horizontal part of the tangent: a tangent of (0, 1) gives half of pi.
    m->heading = std::atan2(tangent[1], tangent[0]);
    // While reading, the controller may not have been created yet, so its id is judged in a later
    // update.
    if (m->type == 401 && !(road->Mode & ROAD_MODE_READING)) {
        auto *p = static_cast<tRoadMarkerStopParams *>(m->params);
        const tRoadObjEntry *c = p->ctrlObjId != -1 ? roadGetObjEntry(road, p->ctrlObjId) : nullptr;
        // Stops may belong to traffic light or right-of-way controllers; an id that leads
        // elsewhere or nowhere is dropped, and the marker itself remains usable.
        if (p->ctrlObjId != -1 && (!c || !c->Record || (c->Type != ROAD_OT_CTRL_TRFLIGHT && c->Type != ROAD_OT_CTRL_ROW))) {
            roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "Marker %h adjusted - removed invalid controller '%d'",
                    m->item.ObjId, p->ctrlObjId);
            p->ctrlObjId = -1;
        }
    }
    roadObjectSetValid(e);
    roadUpdateObjectUpdated(road, e);
    return 0;
}

// ---- reversal ----

void roadReverseMarkerDef(tRoadInst *road, tRoadRefLinePriv *line)
{
    if (!road || !line || !line->itemLists) return;
    const tRoadItemList &list = line->itemLists[ROAD_RL_ITEMS_MARKERS];
    // The edit bit is taken out for the loop and put back afterwards. If it was not set, edit is 0
    // and the last line changes nothing.
    const unsigned edit = road->Mode & ROAD_MODE_EDIT;
    road->Mode &= ~unsigned(ROAD_MODE_EDIT);
    for (int i = 0; i < list.nItems; i++) {
        tRoadMarkerPriv *m = roadMarkerOf(roadGetObjEntry(road, list.Item[i]->ObjId));
        if (!m) continue;
        // Turning the line swaps along and against s, so the direction flips for all its markers,
        // also for those positioned on another object.
        m->dirValidity = -m->dirValidity;
        const tRoadObjEntry *on = roadGetObjEntry(road, m->dependsOnObjId);
        // The definition is mirrored just for positions that refer to a reference line; one given
        // relative to another object still describes the same place. A direction of 1 with t =
        // -0.5 becomes -1 with 0.5, the pair copyIn gives for -1.
        if (!on || on->Type == ROAD_OT_REFLINE) {
            m->lonRef = roadReverseLonRef(m->lonRef);
            m->lonRef2 = roadReverseLonRef(m->lonRef2);
            if (m->latRef != ROAD_LATREF_REFLINE) m->latRef = -m->latRef;
            m->tDef = -m->tDef;
            const double s = m->sDef;
            m->sDef = m->s2Def, m->s2Def = s;
        }
        roadUpdateSet(road, m->item.ObjId);
    }
    road->Mode |= edit;
}

// ---- lists ----

int roadMarkerListAppend(const tRoadItemList *list, int typeMask, int startCap, tRoadMarkerInfo **out, int *n,
                         int *cap)
{
    // Appends to an array the caller may already have started, so several lists can be gathered
    // into one; the result is the total count. If nothing matches and *out was NULL, it stays
    // NULL.
    for (int i = 0; list && i < list->nItems; i++) {
        // The list points at the item member, so this cast holds only while item is the first
        // member of tRoadMarkerPriv.
        const auto *m = reinterpret_cast<const tRoadMarkerPriv *>(list->Item[i]);
        // Bit n of the mask selects type index n: a mask of 8 picks index 3. An index above 31 has
        // no bit and is passed over, which also keeps the shift defined.
        if (m->typeIndex < 0 || m->typeIndex > 31 || !((unsigned(typeMask) >> m->typeIndex) & 1u)) continue;
        // Grows while one entry is still free, so there is room behind the last one. From a start
        // capacity of 2, the second entry raises it to 4 and the fourth to 8.
        if (*n + 1 >= *cap || !*out) {
            const int c = *out ? 2 * *cap : startCap;
            void *a = roadMemRealloc(*out, c, sizeof(tRoadMarkerInfo));
            // The array gathered so far stays in *out, for the caller to free.
            if (!a) return ROAD_ERR_MEMORY;
            *out = static_cast<tRoadMarkerInfo *>(a);
            *cap = c;
        }
        (*out)[(*n)++] = tRoadMarkerInfo{m->item.s, m->tRef, m->pos[0], m->pos[1], m->pos[2], m->latRef,
                                         m->typeIndex, m->item.ObjId, (m->flags & ROAD_MARKER_ACTIVE) ? 1 : 0,
                                         m->dirValidity, m->params};
    }
    return *n;
}

namespace {

// Returns the count and a new array that the caller frees. The params pointer in its entries still
// points into the markers' own blocks, so it ends with the marker.
int lineMarkers(tRoadObjEntry *le, int typeMask, tRoadMarkerInfo **out)
{
    if (!out) return ROAD_ERR_FAILED;
    *out = nullptr;
    const tRoadRefLinePriv *line = le ? static_cast<const tRoadRefLinePriv *>(le->Record) : nullptr;
    // A line without lists simply has no markers, which is no error.
    if (!line || !line->itemLists) return 0;
    int n = 0, cap = 0;
    const int rc = roadMarkerListAppend(&line->itemLists[ROAD_RL_ITEMS_MARKERS], typeMask, 2, out, &n, &cap);
    if (rc < 0) {
        free(*out);
        *out = nullptr;
    }
    return rc;
}

} // namespace

// Fills one entry without a list and without logging; a missing info, an unknown id or another
// object gives -1. Its params pointer belongs to the marker.
int RoadGetMarkerByMarkerObjId(tRoadInst *road, int id, tRoadMarkerInfo *info)
{
    const tRoadObjEntry *e = info ? roadGetObjEntry(road, id) : nullptr;
    const tRoadMarkerPriv *m = roadMarkerOf(e);
    if (!m) return -1;
    *info = tRoadMarkerInfo{m->item.s, m->tRef, m->pos[0], m->pos[1], m->pos[2], m->latRef, m->typeIndex,
                            m->item.ObjId, (m->flags & ROAD_MARKER_ACTIVE) ? 1 : 0, m->dirValidity, m->params};
    return 0;
}

int RoadRefLineGetAllMarkerByObjId(tRoadInst *road, int refLineId, int typeMask, tRoadMarkerInfo **out)
{
    const int rc = roadCheckObjId(road, "getting all reference line marker", refLineId, ROAD_OT_REFLINE);
    // The code is passed on, so a negative result tells a bad id from an empty line, which gives
    // 0.
    if (rc != 0) return rc;
    return lineMarkers(roadGetObjEntry(road, refLineId), typeMask, out);
}

int RoadLinkGetAllMarkerByObjId(tRoadInst *road, int id, int typeMask, tRoadMarkerInfo **out)
{
    const int rc = roadCheckObjId(road, "getting all link marker", id, -1);
    if (rc != 0) return rc;
    // The id may also be that of another object than the link itself, as long as a reference line
    // is found for it.
    const tRoadRefLinePriv *line = roadRefLineGet(road, id);
    if (!line) return ROAD_ERR_OBJID;
    return lineMarkers(roadGetObjEntry(road, line->id), typeMask, out);
}

int RoadLinkGetAllMarker(tRoadInst *road, int linkIdx, int typeMask, tRoadMarkerInfo **out)
{
    // Takes the slot number of the link, not its object id. Deleted links leave empty slots, so a
    // number in range may still have no link.
    if (!road || linkIdx < 0 || linkIdx >= road->LinkSlots.Cap || !road->LinkSlots.Slot[linkIdx]) return -1;
    return RoadLinkGetAllMarkerByObjId(road, road->LinkSlots.Slot[linkIdx]->objId, typeMask, out);
}

int RoadMarkerGetNextJunction(tRoadInst *road, int id)
{
    const char *msg = "Getting next junction for marker";
    int rc;
    const tRoadMarkerPriv *m = checkedMarker(road, msg, id, &rc);
    if (!m) return -1;
    const tRoadObjEntry *le = lineEntry(road, m);
    const tRoadRefLinePriv *line = le ? static_cast<const tRoadRefLinePriv *>(le->Record) : nullptr;
    // The line's first owner is the link, but only for lines of that kind, so the kind is tested
    // before the lookup.
    const tRoadLinkRec *link = line && line->kind == ROAD_RL_LINK ? roadLinkOf(road, line->ownerId[0]) : nullptr;
    if (!link) return roadLog(road, -1, ROAD_MSG_ERROR, "%s - only for markers placed on a link", msg);
    // Traffic in direction 1 runs along s towards node 1, and in direction -1 towards node 0, so
    // the junction at that end comes next.
    return link->node[m->dirValidity == 1 ? 1 : 0].juncId;
}
