// Road copy: the engine that moves every object of one road into another kind by kind in the
// order their references need (images, global lines, links, junctions, paths, marker types,
// what lies on the lines, controllers, routes, notes, groups), the named values behind them, and
// the exact duplicate of a road checked object by object. One thread holds both roads; nothing
// here runs per cycle.
#include "road/RoadCopy.h"

#include "road/RoadCopy_Internal.h"
#include "road/core/Road.h"
#include "road/core/RoadMarkerType.h"
#include "road/core/RoadMaterial.h"
#include "road/core/RoadKind.h"
#include "road/core/RoadGCS.h"
#include "road/core/RoadVis.h"
#include "road/eval/RoadBuilder.h"
#include "road/file/RoadNamedValue.h"
#include "road/file/RoadSCE.h"
#include "road/file/RoadSCEMaterial.h"
#include "road/geometry/RoadRefLine.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadPath.h"
#include "road/objects/RoadBgImage.h"
#include "road/objects/RoadBump.h"
#include "road/objects/RoadMarker.h"
#include "road/objects/RoadObjGroup.h"
#include "road/objects/RoadTerrain.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// ---- ids ----

int roadCpyIdRule(const tRoadCpy &c, int id)
{
    // Keeps the source id when the check answers nonzero for it in the target road; a negative id
    // or an answer of 0 gives -1, which callers hand on in place of an id.
    return id >= 0 && roadCheckObjId(c.Dst, nullptr, id, -1) != 0 ? id : -1;
}

// A child keeps its id only when its parent's id passes the same rule. If parent 7 is turned down,
// child 12 gets -1 as well, even when 12 alone would pass.
int roadCpyChildIdRule(const tRoadCpy &c, int parentId, int childId)
{
    return roadCpyIdRule(c, parentId) >= 0 ? roadCpyIdRule(c, childId) : -1;
}

// Negative ids are answered here with -1, so the result of a failed look-up, such as that of
// rootOfPath, can be passed in unchecked.
int roadCpyOf(const tRoadCpy &c, int id)
{
    return id < 0 ? -1 : roadObjectGetCpyId(c.Src, id);
}

// Links the source object to its copy. The later steps (lane paths of exports, line objects, named
// values) find the copy through this mark, so it has to be set as soon as the object exists in the
// target.
void roadCpyDone(const tRoadCpy &c, int srcId, int dstId)
{
    roadObjectSetCpyId(c.Src, srcId, dstId);
    const tRoadObjEntry *se = roadGetObjEntry(c.Src, srcId);
    tRoadObjEntry *de = roadGetObjEntry(c.Dst, dstId);
    // Both ids may lead to the same entry when source and target are one road; freeing the tag
    // then would destroy the text about to be duplicated. A source without a tag leaves the
    // target's tag alone.
    if (se && de && se->Tag && se != de) {
        free(de->Tag);
        de->Tag = roadStrDup(se->Tag, nullptr);
    }
}

// The 5 extra bytes are the four characters of "_cpy" and the terminating zero: "Wood" needs 4 + 5
// = 9 bytes. The caller frees the result, which is NULL when there is no memory. name must not be
// NULL.
char *roadCpyWithSuffix(const char *name)
{
    const size_t n = strlen(name) + 5;
    char *s = static_cast<char *>(malloc(n));
    if (s) snprintf(s, n, "%s_cpy", name);
    return s;
}

// Answers 0 in every mode but export, since only an export has a group to look in. Callers
// therefore test the mode first and must not read 0 as "leave out" for a copy or an import.
int roadCpyIsMember(const tRoadCpy &c, int id)
{
    return c.Mode == ROAD_CPY_EXPORT && roadObjGroupIsElementByDef(c.Src, c.GroupId, id) > 0;
}

// ---- the engine ----

namespace {

// Collects the ids in slot order, skipping empty slots, before the caller copies anything. The
// caller's loop then runs over its own list and does not depend on the slot table staying as it is
// while objects are added.
template <class T, class F>
std::vector<int> idsOf(const tRoadSlots<T> &slots, F idOf)
{
    std::vector<int> ids;
    for (int i = 0; i < slots.Cap; i++)
        if (slots.Slot[i]) ids.push_back(idOf(slots.Slot[i]));
    return ids;
}

// Export: 1 when the junction is a member that its member links carry; a member that they do
// not is named in a warning on the source.
bool exportsJunction(const tRoadCpy &c, int juncId)
{
    if (!roadCpyIsMember(c, juncId)) return false;
    // Being in the group is not enough: the links that the junction joins must carry it too, so a
    // junction selected without enough of its links stays behind with a warning.
    if (roadObjGroupJuncIsElementByDep(c.Src, c.GroupId, juncId, nullptr, nullptr, nullptr,
                                       nullptr) > 0)
        return true;
    roadLog(c.Src, 0, ROAD_MSG_WARNING,
            "Junction %h not exported - too few connected links selected", juncId);
    return false;
}

// The lane paths of the road, in its list's order, that lie on a link (onLink) or on a junction.
std::vector<int> lanePaths(tRoadInst *road, bool onLink)
{
    std::vector<int> ids;
    for (int i = 0; i < road->LanePathSlots.Cap; i++) {
        const tRoadLanePathPriv *p = road->LanePathSlots.Slot[i];
        if (!p) continue;
        const int root = p->p.pub.rootObjId;
        // Every root that is not a link counts as the other kind, so the calls with true and with
        // false together take each lane path once.
        if ((RoadGetObjectType(road, root) == ROAD_OT_LINK) == onLink) ids.push_back(p->p.objId);
    }
    return ids;
}

// Gives -1 for a path without a record, which rootCopied then treats in an export as a root that
// was not copied.
int rootOfPath(tRoadInst *road, int pathId)
{
    const tRoadPathPriv *p = roadPathPrivOf(road, pathId);
    return p ? p->pub.rootObjId : -1;
}

// In an export a path follows only if its link or junction already has a copy. This is why links
// and junctions must be copied before the paths that lie on them.
bool rootCopied(const tRoadCpy &c, int pathId)
{
    return c.Mode != ROAD_CPY_EXPORT || roadCpyOf(c, rootOfPath(c.Src, pathId)) >= 0;
}

// Brings over the source's marker types. A copy or export target takes those it can add under
// their own names; an import may rename them and notes each renaming in table, which the marker
// copy needs afterwards to name the right type.
void cpyMarkerTypes(const tRoadCpy &c, tRoadSCEReplaceTable **table)
{
    for (int i = 0; i < c.Src->nMarkerTypes; i++) {
        const tRoadMarkerTypeInfo &t = c.Src->MarkerTypes[i];
        if (!t.Name) continue;
        int found = -1;
        if (c.Mode != ROAD_CPY_IMPORT) {
            // A new road has the built-in types already.
            if (roadCheckMarkerType(c.Dst, t.Format, t.Name, &found) == 0)
                RoadAddMarkerType(c.Dst, t.Name, t.Format);
            continue;
        }
        char *name = roadStrDup(t.Name, nullptr);
        // Each round that answers -18 appends one more suffix: "Post" becomes "Post_cpy", then
        // "Post_cpy_cpy", until the check answers something else.
        while (roadCheckMarkerType(c.Dst, t.Format, name, &found) == -18) {
            char *s = roadCpyWithSuffix(name);
            free(name);
            name = s;
        }
        found = -1;
        // Only an answer of 0 adds the type. With any other answer nothing is added, but a changed
        // name is still entered in the table below.
        if (roadCheckMarkerType(c.Dst, t.Format, name, &found) == 0)
            RoadAddMarkerType(c.Dst, name, t.Format);
        // A renamed type is renamed for its markers too, also when the new name is a type of
        // the road already (of the same format): else they would name the road's type of the
        // old name, whose format is another.
        if (strcmp(name, t.Name) != 0) {
            roadLog(c.Dst, 0, ROAD_MSG_INFO,
                    "Marker type '%s' renamed - imported as marker type '%s'", t.Name, name);
            roadSCEAddToReplaceStrTable(t.Name, name, table);
        }
        free(name);
    }
}

// The objects a reference line carries, kind after kind.
void cpyLineObjects(const tRoadCpy &c, int lineId)
{
    const tRoadObjEntry *e = roadGetObjEntry(c.Src, lineId);
    // Ids and types are noted first, so that the passes below do not walk the child table while
    // objects are being copied.
    std::vector<std::pair<int, int>> children; // id, type
    for (int i = 0; i < e->Children.Cap; i++)
        if (const tRoadObjEntry *ch = e->Children.Entry[i]) children.push_back({ch->Id, ch->Type});
    // Runs over all children once per kind. The order between kinds comes from the sequence of
    // calls, the order within a kind from the child table: bridge, bump, tunnel, marker are copied
    // as bump, marker, bridge, tunnel.
    auto each = [&](auto pick, auto copy) {
        for (const auto &[id, type] : children)
            if (pick(type)) copy(id, type);
    };
    each([](int t) { return roadObjTypeIsBump(t) != 0; }, [&](int id, int) { roadCpyBump(c, id); });
    each([](int t) { return roadObjTypeIsMarker(t) != 0; },
         [&](int id, int) { roadCpyMarker(c, id); });
    each([](int t) { return t == ROAD_OT_MOUNT; },
         [&](int id, int type) {
             // Signs and lights hang on the mount, not on the line, so they are copied right after
             // it, and not at all when the mount itself could not be copied.
             if (roadCpySensorObject(c, type, id) < 0) return;
             const tRoadObjEntry *m = roadGetObjEntry(c.Src, id);
             std::vector<std::pair<int, int>> parts;
             for (int i = 0; i < m->Children.Cap; i++)
                 if (const tRoadObjEntry *ch = m->Children.Entry[i])
                     parts.push_back({ch->Id, ch->Type});
             for (const auto &[pid, ptype] : parts)
                 if (ptype == ROAD_OT_TRFSIGN || ptype == ROAD_OT_TRFLIGHT)
                     roadCpySensorObject(c, ptype, pid);
         });
    // The sequence of this list is the copying order. A kind that is neither here nor in the
    // passes above is not copied with its line, so a new kind of line object needs an entry.
    const int order[] = {ROAD_OT_TRFBARRIER, ROAD_OT_ROADMARKING, ROAD_OT_TREESTRIP,
                         ROAD_OT_GEOMETRY,   ROAD_OT_GUIDEPOST,   ROAD_OT_ROADPAINTING,
                         ROAD_OT_SIGNPLATE,  ROAD_OT_BRIDGE,      ROAD_OT_TUNNEL,
                         ROAD_OT_ROADSURFACE};
    for (int want : order)
        each([want](int t) { return t == want; },
             [&](int id, int type) { roadCpySensorObject(c, type, id); });
}

} // namespace

namespace {

// Runs the steps in a fixed order, because each one looks up the copies the earlier ones recorded.
// An object that cannot be read or added does not stop the run; the result is that of the notes
// step alone. RoadCpyRoad finds objects that did not come across by comparing the two roads
// afterwards.
int copyObjects(tRoadInst *src, tRoadInst *dst, int mode, int groupId)
{
    tRoadCpy c{src, dst, mode, groupId, nullptr};
    const bool exp = mode == ROAD_CPY_EXPORT;
    // 1, 2: background images and global reference lines.
    for (int id : idsOf(src->BgImageSlots, [](const tRoadBgImageObj *b) { return b->objId; })) {
        if (exp && !roadCpyIsMember(c, id)) continue;
        tRoadBgImage rec{};
        if (RoadGetBgImage(src, id, &rec) == 0) {
            const int n = roadAddBgImage(dst, &rec, roadCpyIdRule(c, id));
            if (n >= 0) roadCpyDone(c, id, n);
        }
        RoadFreeObjectContent(dst, ROAD_OT_BGIMAGE, &rec);
    }
    for (int id : idsOf(src->GlobalRefLineSlots, [](const tRoadRefLinePriv *l) { return l->id; }))
        if (!exp || roadCpyIsMember(c, id)) roadCpyRefLine(c, -1, id, -1);
    // 3, 4: links with what they carry, then their lane paths.
    for (int id : idsOf(src->LinkSlots, [](const tRoadLinkRec *l) { return l->objId; }))
        roadCpyLink(c, id);
    // Comes after the links, since in an export rootCopied asks for the copy of the link a path
    // lies on.
    for (int id : lanePaths(src, true))
        if (rootCopied(c, id)) roadCpyLanePath(c, id);
    roadUpdate(dst, ROAD_nUpdPhases);
    // 6, 7: junctions, then their lane paths.
    for (int id : idsOf(src->JuncSlots, [](const tRoadJunctionRec *j) { return j->objId; }))
        if (!exp || exportsJunction(c, id)) roadCpyJunction(c, id);
    for (int id : lanePaths(src, false))
        if (rootCopied(c, id)) roadCpyLanePath(c, id);
    roadUpdate(dst, 13);
    // 9, 10: connector paths of the links, then of the junctions.
    for (int pass = 0; pass < 2; pass++)
        for (int id = 0; id <= src->Obj.MaxUsedId; id++) {
            const tRoadObjEntry *e = roadGetObjEntry(src, id);
            if (!e || e->Type != ROAD_OT_CONPATH) continue;
            const bool onLink = RoadGetObjectType(src, rootOfPath(src, id)) == ROAD_OT_LINK;
            if (onLink == (pass == 0) && rootCopied(c, id)) roadCpyConPath(c, id);
        }
    // 11, 12: custom paths.
    if (!exp)
        for (int id : idsOf(src->CustomPathSlots, [](const tRoadCustomPathPriv *p) {
                 // Reads the id as the int at the very start of the record, so the id has to stay
                 // the first field of tRoadCustomPathPriv.
                 return *reinterpret_cast<const int *>(p);
             }))
            roadCpyCustomPath(c, id);
    roadUpdate(dst, ROAD_nUpdPhases);
    // 13: marker types (an import renames those whose name the road uses otherwise).
    tRoadSCEReplaceTable *markerTypes = nullptr;
    if (!exp) cpyMarkerTypes(c, &markerTypes);
    // The renamings must be in the context before the line objects are copied, as the markers are
    // among them. An export leaves the table NULL. The table is freed at the end of this function,
    // so c must not be used beyond it.
    c.MarkerTypes = markerTypes;
    // 14: what the reference lines carry, line by line in id order.
    for (int id = 0; id <= src->Obj.MaxUsedId; id++) {
        const tRoadObjEntry *e = roadGetObjEntry(src, id);
        // A line without a copy is passed over together with everything it carries, which is how
        // an export leaves out the objects of unselected roads.
        if (!e || e->Type != ROAD_OT_REFLINE || roadCpyOf(c, id) < 0) continue;
        cpyLineObjects(c, id);
    }
    if (exp) {
        // A user-defined marker brings its marker type along.
        for (int id = 0; id <= src->Obj.MaxUsedId; id++) {
            const tRoadObjEntry *e = roadGetObjEntry(src, id);
            if (!e || e->Type != ROAD_OT_MARKER_USER || roadCpyOf(c, id) < 0) continue;
            tRoadMarker m{};
            if (RoadGetMarker(src, id, &m) != 0) continue;
            // The type is matched by name alone, and each match is added with its own format. An
            // export thus gets the types its markers use, not the source's whole list.
            for (int i = 0; i < src->nMarkerTypes; i++)
                if (m.User.typeName && src->MarkerTypes[i].Name &&
                    strcmp(src->MarkerTypes[i].Name, m.User.typeName) == 0)
                    RoadAddMarkerType(dst, src->MarkerTypes[i].Name, src->MarkerTypes[i].Format);
            RoadFreeObjectContent(src, ROAD_OT_MARKER_USER, &m);
        }
    }
    // 15 to 17: controllers.
    roadCpyCtrlTrfLights(c);
    roadCpyCtrlRightOfWay(c);
    roadUpdate(dst, ROAD_nUpdPhases);
    // 18 to 21: routes, groups, notes.
    // Groups before the notes, which may be attached to them.
    roadCpyRoutes(c);
    roadCpyObjGroups(c);
    const int notes = roadCpyNotes(c, false);
    // The table is freed only after the last step that receives c. For an export, or an import
    // without renamings, it is still NULL here.
    roadSCEFreeReplaceStrTable(&markerTypes);
    return notes;
}

} // namespace

// Turns any exception into -1, so none reaches the callers, which only test for a nonzero result.
// The objects copied up to then stay in dst, and the caller has to dispose of it.
int cpyAllObjects(tRoadInst *src, tRoadInst *dst, int mode, int groupId)
{
    try {
        return copyObjects(src, dst, mode, groupId);
    } catch (...) { // memory of the engine's own lists: the copy is incomplete
        return -1;
    }
}

// ---- named values ----

namespace {

// Makes the named values of to equal to those of from, including their absence: a record that only
// to has is freed. Names are taken over unchanged, as no replacement table is passed.
void cpyVisSCE(tRoadVisRec *from, tRoadVisRec *to)
{
    if (!from || !to) return;
    if (from->SCE) {
        if (!to->SCE &&
            roadMemCallocSCE(ROAD_SCE_VIS, reinterpret_cast<tRoadObjectSCE *>(&to->SCE)) != 0)
            return;
        // An existing record is emptied before it is filled again, so that the texts it owned are
        // not lost.
        RoadFreeObjectContentSCE(static_cast<tRoadObjectSCE>(to->SCE), ROAD_SCE_VIS);
        roadCopySCE(static_cast<tRoadObjectSCE>(from->SCE), static_cast<tRoadObjectSCE>(to->SCE),
                    ROAD_SCE_VIS, nullptr, 1);
    } else if (to->SCE) {
        RoadFreeVisualizationSCE(static_cast<tRoadObjectSCE>(to->SCE));
    }
}

// Import: a table of the source's names that the road uses already, each to a name used by
// neither road.
tRoadSCEReplaceTable *importRenamings(tRoadInst *src, tRoadInst *dst)
{
    int sCap = 0, sN = 0, dCap = 0, dN = 0;
    char **sList = nullptr, **dList = nullptr;
    roadSCEGetAllNamedValues(src, &sCap, &sN, &sList);
    roadSCEGetAllNamedValues(dst, &dCap, &dN, &dList);
    tRoadSCEReplaceTable *table = nullptr;
    for (int i = 0; i < sN; i++) {
        const int at = roadSCEIdxInStrList(sList[i], dCap, dN, dList);
        if (at < 0) continue;
        char *name = roadCpyWithSuffix(sList[i]);
        // A candidate must be free in both lists. With "Wood" and "Wood_cpy" in the source and
        // "Wood" in the road, "Wood_cpy" is refused because the source uses it, and "Wood" becomes
        // "Wood_cpy_cpy".
        while (roadSCEIdxInStrList(name, sCap, sN, sList) >= 0 ||
               roadSCEIdxInStrList(name, dCap, dN, dList) >= 0) {
            char *n = roadCpyWithSuffix(name);
            free(name);
            name = n;
        }
        roadSCEAddToReplaceStrTable(sList[i], name, &table);
        // The new name takes the old one's place in the road's list, so a later round cannot
        // choose it again: if the road also has "Wood_cpy", that one goes on to
        // "Wood_cpy_cpy_cpy". The old name remains blocked through the source's list. The new text
        // now belongs to dList and is not freed separately.
        free(dList[at]);
        dList[at] = name;
    }
    roadSCEFreeStrList(&sCap, &sN, &sList);
    roadSCEFreeStrList(&dCap, &dN, &dList);
    // Both lists are gone by now, so the table has to hold its own texts for this log and for the
    // copying that follows.
    if (table)
        for (int i = 0; i < table->n; i++)
            roadLog(dst, 0, ROAD_MSG_INFO, "NamedValue '%s' renamed - imported as NamedValue '%s'",
                    table->Old[i], table->New[i]);
    return table;
}

} // namespace

namespace {

// Carries the named values over to the copies, object by object. It finds each partner through the
// copy ids, so it must run after cpyAllObjects and before those ids are cleared. For an import the
// road-wide visualisation of the target stays as it is, and all names go through the renaming
// table.
int copySCE(tRoadInst *src, tRoadInst *dst, int mode)
{
    tRoadSCEReplaceTable *table = nullptr;
    if (mode != ROAD_CPY_IMPORT)
        cpyVisSCE(src->Vis, dst->Vis);
    else
        table = importRenamings(src, dst);
    for (int id = 0; id <= src->Obj.MaxUsedId; id++) {
        tRoadObjEntry *se = roadGetObjEntry(src, id);
        const int copy = se ? roadObjectGetCpyId(src, id) : -1;
        tRoadObjEntry *de = copy >= 0 ? roadGetObjEntry(dst, copy) : nullptr;
        // Objects without a copy are skipped, and so are pairs of different type, because a
        // record's layout depends on its type.
        if (!de || de->Type != se->Type) continue;
        const int type = se->Type;
        // A record the copy already has is kept and not overwritten.
        if (se->SCE && !de->SCE) {
            // One piece of the new road's arena (texts, lists and sub-records), as the reader
            // keeps them.
            tRoadObjectSCE rec = roadSCEPack(dst, static_cast<tRoadObjectSCE>(se->SCE), type,
                                             table, &de->SCEBytes);
            if (rec) {
                de->SCE = rec;
            } else if (roadMemCallocSCE(type, &rec) == 0 && rec) {
                roadCopySCE(static_cast<tRoadObjectSCE>(se->SCE), rec, type, table, 1);
                de->SCE = rec;
            }
        }
        // Kinds without materials have no accessor, and the count of 0 then skips the loop.
        const tRoadKind *k = roadKindGet(type);
        const int nMat = k->Material ? roadMaterialGetNumOfTypes(type) : 0;
        for (int j = 0; j < nMat; j++) {
            tRoadMaterialPriv **from = k->Material(se, j), **to = k->Material(de, j);
            if (!from || !*from || !(*from)->SCE || !to) continue;
            // The copy may lack a material the source has; it is created here, since the values
            // need a record to hang on. Without memory only this material is skipped.
            if (!*to && !(*to = roadAddMaterial())) continue;
            // An existing record is emptied and used again, otherwise a new one is allocated. Both
            // ways lead to the same copy below.
            if ((*to)->SCE) {
                RoadFreeObjectContentSCE(static_cast<tRoadObjectSCE>((*to)->SCE),
                                         ROAD_SCE_MATERIAL);
            } else if (roadMemCallocSCE(ROAD_SCE_MATERIAL,
                                        reinterpret_cast<tRoadObjectSCE *>(&(*to)->SCE)) != 0) {
                continue;
            }
            roadCopySCE(static_cast<tRoadObjectSCE>((*from)->SCE),
                        static_cast<tRoadObjectSCE>((*to)->SCE), ROAD_SCE_MATERIAL, table, 1);
        }
        if (type == 203 || type == ROAD_OT_BUMP_OPENCRG) {
            // The name the high-resolution-visualisation flag came in with.
            const tRoadBumpObj *a = roadBumpOf(se);
            tRoadBumpObj *b = roadBumpOf(de);
            if (a && b && a->hrvName) {
                free(b->hrvName);
                // The name goes through the same table as the values, so after an import it still
                // refers to the renamed one and not to a value of the same old name in the road.
                b->hrvName = roadSCEStrDupReplace(a->hrvName, table, nullptr);
            }
        }
        if (type == ROAD_OT_LINK) {
            const tRoadLinkRec *a = roadLinkOf(src, id);
            tRoadLinkRec *b = roadLinkOf(dst, copy);
            // A copy or export makes the link's values match exactly, also clearing those the
            // source lacks. An import only brings values in, and only when both links have a
            // visualisation record.
            if (a && b && mode != ROAD_CPY_IMPORT)
                cpyVisSCE(a->vis, b->vis);
            else if (a && b && a->vis && b->vis && a->vis->SCE) {
                if (!b->vis->SCE)
                    roadMemCallocSCE(ROAD_SCE_VIS,
                                     reinterpret_cast<tRoadObjectSCE *>(&b->vis->SCE));
                // Tested again because the allocation just above can fail.
                if (b->vis->SCE)
                    roadCopySCE(static_cast<tRoadObjectSCE>(a->vis->SCE),
                                static_cast<tRoadObjectSCE>(b->vis->SCE), ROAD_SCE_VIS, table, 1);
            }
        }
    }
    roadSCEFreeReplaceStrTable(&table);
    return 0;
}

} // namespace

// An exception becomes -1 as in cpyAllObjects; a run to the end gives 0, also when single records
// had to be left out for lack of memory.
int cpyAllSCE(tRoadInst *src, tRoadInst *dst, int mode)
{
    try {
        return copySCE(src, dst, mode);
    } catch (...) {
        return -1;
    }
}

// ---- the copy of a whole road ----

namespace {

// The mode bits a copy shares with its source while it is being filled. With the three message
// bits among them, a source that is muted for the copying has a muted copy as well.
const unsigned KeptBits =
    0x8000u | ROAD_MODE_REFFORM | ROAD_MODE_NOERR | ROAD_MODE_NOWARN | ROAD_MODE_NOINFO;

// Differences between two roads that should be equal object by object; -1 when the tables
// cannot be compared at all.
int countDifferences(tRoadInst *a, tRoadInst *b)
{
    // Each comparison adds 1 when it fails. An object with another type and one dependency fewer
    // on one side counts 2, an object present on one side only counts 1. Positions, shapes and
    // names are not compared, so 0 means equal structure, not equal content.
    int n = 0;
    n += RoadGetObjectCount(a) != RoadGetObjectCount(b);
    n += a->Obj.MaxUsedId != b->Obj.MaxUsedId;
    const bool freeDiffer = a->Obj.FirstFreeId != b->Obj.FirstFreeId;
    n += freeDiffer;
    // The tables may differ in capacity, so only the ids both can hold are walked. Objects beyond
    // that show in the object count and the highest id above.
    const int size = std::min(a->Obj.Cap, b->Obj.Cap);
    if (freeDiffer && size <= 0) return -1;
    for (int id = 0; id < size; id++) {
        const tRoadObjEntry *x = roadGetObjEntry(a, id), *y = roadGetObjEntry(b, id);
        if (!x && !y) continue;
        if (!x || !y) {
            n++;
            continue;
        }
        n += x->Type != y->Type;
        n += x->DependsOn.nUsed != y->DependsOn.nUsed;
        n += x->Dependents.nUsed != y->Dependents.nUsed;
    }
    return n;
}

} // namespace

// Completes a road whose objects and named values are in place. The dependencies are set and all
// update flags raised first, so that the builder's finish works on the whole road and not just on
// what was touched last.
void roadCpyFinish(tRoadInst *dst)
{
    roadUpdateSetDependenciesAll(dst, 0);
    RoadSetAllUpdateFlags(dst);
    roadExtendJunctionUnsetAllAutoMeshNeedsAdaptionFlags(dst);
    RoadBuilderFinish(dst);
    roadObjectFinish(dst);
}

void roadCpyChains(tRoadInst *src, tRoadInst *dst, int mode)
{
    // Without chains the road is left exactly as roadCpyFinish made it.
    if (src->CTLSlots.n == 0) return;
    const tRoadCpy c{src, dst, mode, -1, nullptr};
    try {
        roadCpyCTLs(c);
    } catch (...) { // the chains that did not come across show in the check
    }
    // Copying the chains can leave the road invalid; only then is the builder's finish repeated.
    // The object table is finished again in either case.
    if (!dst->Valid) RoadBuilderFinish(dst);
    roadObjectFinish(dst);
}

void roadCpyRoadWideSettings(tRoadInst *src, tRoadInst *dst)
{
    RoadCopyLocalizedSettings(src, dst);
    if (src->Vis) {
        if (!dst->Vis) dst->Vis = static_cast<tRoadVisRec *>(calloc(1, sizeof(tRoadVisRec)));
        roadCpyVisualization(src->Vis, dst->Vis);
    }
    RoadCopyTerrain(src, dst);
    tRoadGCSProjection proj{};
    if (RoadGetGCSProjection(src, &proj) == 0) {
        RoadSetGCSProjection(dst, &proj);
        // The projection text belongs to this function after the read, so it is valid for the
        // setter only during the call. A source without a projection leaves the target's as it is.
        free(proj.ProjString);
    }
}

// Builds the copy in a road of its own and hands it out only once it has passed the comparison. On
// failure *dst is NULL and the unfinished road is deleted. The source is written to on the way
// (its mode and copy ids), so it must not be used elsewhere meanwhile.
int RoadCpyRoad(tRoadInst *src, tRoadInst **dst)
{
    if (!src) return ROAD_ERR_ROAD;
    const unsigned mode = src->Mode;
    // Mutes a source in edit mode while it is copied. The mode saved above is put back on every
    // way out, by fail or just before the successful return.
    if (mode & ROAD_MODE_EDIT) src->Mode |= ROAD_MODE_NOERR | ROAD_MODE_NOWARN | ROAD_MODE_NOINFO;
    auto fail = [&](int code, const char *msg) {
        roadLog(src, code, ROAD_MSG_ERROR, "%s", msg);
        src->Mode = mode;
        return code;
    };
    if (!dst)
        return fail(ROAD_ERR_ROAD,
                    "Failed to copy road instance - received NULL pointer for copy handle");
    *dst = nullptr;
    tRoadInst *d = RoadNew();
    if (!d) return fail(-1, "Failed to copy road instance - failed to create copy");
    // Comes before the source's highest id is read for the copy's numbering and before the tables
    // are compared.
    roadObjectFinish(src);
    d->Mode = ROAD_MODE_BULK | ROAD_MODE_BULK2 | (src->Mode & KeptBits);
    // Road-wide settings.
    d->FileFlags = src->FileFlags;
    // Starts the copy's free ids behind the source's highest one: 41 gives 42. Ids taken over from
    // the source then stay below it.
    d->Obj.FirstFreeId = src->Obj.MaxUsedId + 1;
    d->Obj.BlockedFirst = src->Obj.BlockedFirst;
    d->Obj.BlockedLast = src->Obj.BlockedLast;
    d->FileVersionMajor = src->FileVersionMajor;
    d->FileVersionMinor = src->FileVersionMinor;
    free(d->Creator);
    d->Creator = roadStrDup(src->Creator, nullptr);
    RoadCopyDescription(src, d);
    for (int i = 0; i < 6; i++) d->BBox[i] = src->BBox[i];
    roadCpyRoadWideSettings(src, d);

    const char *why = nullptr;
    // The named values are copied only when the objects succeeded. A failure is only noted here,
    // so that success and failure share the clean-up below.
    if (cpyAllObjects(src, d, ROAD_CPY_COPY, -1) != 0)
        why = "Copying road instance failed - failed to copy all objects";
    else if (cpyAllSCE(src, d, ROAD_CPY_COPY) != 0)
        why = "Copying road instance failed - failed to copy all NamedValues";
    // The copy gets the source's original mode, which ends the bulk mode and the muting before the
    // road is finished.
    d->Mode = mode;
    roadCpyFinish(d);
    roadCpyChains(src, d, ROAD_CPY_COPY);
    // Compared only now, because finishing and the chains still change objects and dependencies.
    // An earlier failure keeps its own message.
    if (!why && countDifferences(src, d) != 0) why = "Copying road instance failed - no exact copy";
    // The chains were the last step to use the copy ids. They are cleared after a failure too, or
    // the source would go on pointing to objects of a deleted road.
    roadObjectClearAllCpyIds(src);
    if (why) {
        RoadDelete(d);
        return fail(-1, why);
    }
    src->Mode = mode;
    *dst = d;
    return 0;
}
