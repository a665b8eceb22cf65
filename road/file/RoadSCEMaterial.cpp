// Materials, visualisation settings and the bump flag in named-value form: each value goes
// into the public record of the road core, and the name it came under stays in a names record
// kept beside it (in the material, in the settings), from where the read-back takes it again.
#include "road/file/RoadSCEMaterial.h"

#include "road/core/Road.h"
#include "road/core/RoadKind.h"
#include "road/core/RoadMaterial.h"
#include "road/core/RoadMemory.h"
#include "road/core/RoadObject.h"
#include "road/core/RoadVis.h"
#include "road/file/RoadNamedValue.h"
#include "road/file/RoadSCE_Internal.h"
#include "road/objects/RoadBump.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

namespace {

// Adapter to the untyped signature of the service hook through which the road core can free names.
// It frees the texts in the slots and leaves the slot array itself to the caller.
void freeMatNames(void *names)
{
    RoadObjectFreeMaterialSCE(static_cast<char **>(names));
}
// The same adapter for the names kept with the visualisation settings.
void freeVisNames(void *names)
{
    RoadFreeVisualizationSCE(static_cast<char **>(names));
}

// The material slot of the object that has named-value material, NULL otherwise.
tRoadMaterialPriv **materialSlot(tRoadInst *road, int objId, int slot)
{
    // The default material is no road object and has no entry to look up, so it is handled before
    // the entry is fetched. It comes from a service that may not be installed, in which case there
    // is no slot.
    if (objId == ROAD_OBJID_DEFAULT_MATERIAL)
        return Road_Services.DefaultMaterial ? Road_Services.DefaultMaterial(road) : nullptr;
    tRoadObjEntry *e = roadGetObjEntry(road, objId);
    if (!e) return nullptr;
    const int n = roadMaterialGetNumOfTypes(e->Type);
    // The slot number matters only for types with several materials. With three of them, 0 to 2
    // are accepted and 3 is refused; with a single one, whatever number was passed is ignored and
    // slot 0 is used.
    if (n <= 0 || (n > 1 && (slot < 0 || slot >= n))) return nullptr;
    const tRoadKind *k = roadKindGet(e->Type);
    return k->Material ? k->Material(e, n > 1 ? slot : 0) : nullptr;
}

// Gives the caller a complete record on the failure paths. The old texts are freed first, so the
// slots must hold null or heap memory on entry.
void materialDefaults(tRoadObjectSCE rec)
{
    // Indexed by slot: there is no material name in slot 0, the sizes in slots 7 and 8 are 1, and
    // modes, flips, offsets and rotation are 0.
    static const char *const Def[ROAD_SCE_MAT_SLOTS] = {nullptr, "0", "0", "0", "0", "0", "0",
                                                         "1",     "1", "0", "0", "0"};
    for (int i = 0; i < ROAD_SCE_MAT_SLOTS; i++) {
        free(rec[i]);
        rec[i] = roadStrDup(Def[i], nullptr);
    }
}

// The slot is emptied before the new text is made, so a failing call cannot leave a pointer to
// freed memory behind.
int mergeFlt(tRoadInst *road, const char *name, float value, char **text)
{
    free(*text);
    *text = nullptr;
    return roadConcatNV(roadSCENVMode(road), name, &value, ROAD_NV_FLOAT, text);
}

// For text that goes out without a name. A null value is no error: the slot simply stays empty.
int mergeRaw(tRoadInst *road, const char *value, char **text)
{
    free(*text);
    *text = nullptr;
    if (!value) return 0;
    return roadConcatNV(roadSCENVMode(road), nullptr, &value, ROAD_NV_RAW, text);
}

// The holder of the settings objId means: a link's own, else the road's.
tRoadVisRec **visHolder(tRoadInst *road, int objId)
{
    // A negative id skips the lookup and means the road. An id that is unknown, or that belongs to
    // something other than a link, ends at the road's settings too, without an error.
    tRoadObjEntry *e = objId >= 0 ? roadGetObjEntry(road, objId) : nullptr;
    if (e && e->Type == ROAD_OT_LINK) {
        const tRoadKind *k = roadKindGet(ROAD_OT_LINK);
        if (k->VisHolder) return k->VisHolder(e);
    }
    // The address of the pointer is returned, not the settings, so that the setter can create the
    // settings in place when there are none yet.
    return &road->Vis;
}

// The names record of the settings, made when missing; NULL without memory.
char **visNames(tRoadVisRec *v)
{
    if (!v->SCE) {
        tRoadObjectSCE rec = nullptr;
        if (roadMemCallocSCE(ROAD_SCE_VIS, &rec) != 0 || !rec) return nullptr;
        // The hook is installed together with the first names record, before the record is
        // attached, so the core has a way to free it from then on.
        Road_Services.FreeVisualizationSCE = freeVisNames;
        v->SCE = rec;
    }
    return static_cast<char **>(v->SCE);
}

// A number that no road can hold, or text where a number belongs, is named in the road's errors
// (with the key being read) and leaves its field as it was.
void readDbl(tRoadInst *road, char **slot, double *value)
{
    // The text is copied beforehand because reading turns the slot into its name; afterwards the
    // value would no longer be there for the error message.
    const std::string text = *slot ? *slot : "";
    roadNVBadNumber(road, text.c_str(), getDbl(slot, value), ROAD_NUMBER_ROAD);
}
void readFlt(tRoadInst *road, char **slot, float *value)
{
    const std::string text = *slot ? *slot : "";
    roadNVBadNumber(road, text.c_str(), getFlt(1, slot, value), ROAD_NUMBER_ROAD);
}
void readInt(tRoadInst *road, char **slot, int *value)
{
    const std::string text = *slot ? *slot : "";
    // Integers are checked against a different limit from the two floating-point readers: finite
    // instead of the road range.
    roadNVBadNumber(road, text.c_str(), getInt(slot, value), ROAD_NUMBER_FINITE);
}

// Counts up to the first null, and a null list has length 0. Empty strings count as elements,
// which is why unnamed or empty list entries are stored as "" and not as null.
int listLength(char *const *list)
{
    int n = 0;
    while (list && list[n]) n++;
    return n;
}

} // namespace

// ---- materials ----

char **roadGetSCEMat(tRoadInst *road, int objId, int slot, int create)
{
    if (!road) return nullptr;
    tRoadMaterialPriv **s = materialSlot(road, objId, slot);
    if (!s) return nullptr;
    // Two things may be missing, the material and its names record, and both are made on demand.
    // Without create, either gap returns null and changes nothing.
    if (!*s) {
        if (!create || !(*s = roadAddMaterial())) return nullptr;
    }
    if (!(*s)->SCE) {
        if (!create) return nullptr;
        tRoadObjectSCE rec = nullptr;
        if (roadMemCallocSCE(ROAD_SCE_MATERIAL, &rec) != 0 || !rec) return nullptr;
        Road_Services.FreeMaterialSCE = freeMatNames;
        (*s)->SCE = rec;
    }
    // The array still belongs to the material. Callers may replace the texts in it but must not
    // free the array.
    return static_cast<char **>((*s)->SCE);
}

int RoadObjectGetMaterialSCE(tRoadInst *road, int objId, int slot, tRoadObjectSCE rec)
{
    if (!rec) return -1;
    if (!road ||
        (objId != ROAD_OBJID_DEFAULT_MATERIAL &&
         roadCheckObjId(road, "Get material SCE", objId, -1) != 0)) {
        // From here on every failure still leaves a full record of defaults, so the caller can use
        // the texts even with a result of -1.
        materialDefaults(rec);
        return -1;
    }
    tRoadMaterial m{};
    if (RoadObjectGetMaterial(road, objId, slot, &m) != 0) {
        materialDefaults(rec);
        return -1;
    }
    // Reading asks for creation too, so a first read attaches an empty names record to a material
    // that had none.
    char **names = roadGetSCEMat(road, objId, slot, 1);
    if (!names) {
        free(m.name);
        materialDefaults(rec);
        return -1;
    }
    const int rc = roadMergeMaterialSCE(road, &m, names, rec);
    // The name in m was handed over by RoadObjectGetMaterial and is freed on each path that
    // follows its success.
    free(m.name);
    return rc ? -1 : 0;
}

int RoadObjectSetMaterialSCE(tRoadInst *road, int objId, int slot, char *const *rec)
{
    if (!road || !rec) return -1;
    if (objId != ROAD_OBJID_DEFAULT_MATERIAL &&
        roadCheckObjId(road, "Set material SCE", objId, -1) != 0)
        return -1;
    char **names = roadGetSCEMat(road, objId, slot, 1);
    if (!names) return -1;
    for (int i = 0; i < ROAD_SCE_MAT_SLOTS; i++) {
        // The copy is made before the old name is freed, so this also works when rec is the
        // material's own names record.
        char *copy = rec[i] ? roadStrDup(rec[i], nullptr) : nullptr;
        free(names[i]);
        names[i] = copy;
    }
    tRoadMaterial m{};
    // Before this call the names record holds the full texts; afterwards it holds the names alone
    // and the values are in m. The zeroed m matters, since a slot without a value leaves its field
    // untouched.
    roadSplitMaterialSCE(road, names, &m);
    const int rc = RoadObjectSetMaterial(road, objId, slot, &m);
    free(m.name);
    return rc;
}

void roadSplitMaterialSCE(tRoadInst *road, char **rec, tRoadMaterial *m)
{
    // Each slot becomes its name; a slot without a value leaves its field 0.
    getStr(&rec[0], &m->name);
    readFlt(road, &rec[11], &m->rotation);
    float *const f[4] = {&m->uSize, &m->vSize, &m->uOffset, &m->vOffset};
    // Slots 7 to 10 are the sizes and offsets in the order of f.
    for (int i = 0; i < 4; i++) readFlt(road, &rec[7 + i], f[i]);
    int *const n[6] = {&m->uMode, &m->vMode, &m->uAlign, &m->vAlign, &m->flipU, &m->flipV};
    // Gives the slot for each field of n: uMode comes from slot 3, flipU from slot 1. The merge
    // writes the same fields in slot order and must keep the same assignment.
    const int from[6] = {3, 4, 5, 6, 1, 2};
    for (int i = 0; i < 6; i++) readInt(road, &rec[from[i]], n[i]);
}

int roadMergeMaterialSCE(tRoadInst *road, const tRoadMaterial *m, char *const *names,
                         tRoadObjectSCE rec)
{
    static char *const NoNames[ROAD_SCE_MAT_SLOTS] = {};
    if (!names) names = NoNames;
    // The output is emptied before the names are read, so rec must not be the names record itself.
    RoadObjectFreeMaterialSCE(rec);
    int rc = nvMergeStr(road, names[0], m->name, &rec[0]);
    const float f[5] = {m->uSize, m->vSize, m->uOffset, m->vOffset, m->rotation};
    // Results are collected with OR, so one failing slot does not keep the others from being
    // written. The mixed codes mean nothing by themselves and become -1 at the end.
    for (int i = 0; i < 5; i++) rc |= mergeFlt(road, names[7 + i], f[i], &rec[7 + i]);
    const int n[6] = {m->flipU, m->flipV, m->uMode, m->vMode, m->uAlign, m->vAlign};
    for (int i = 0; i < 6; i++) rc |= nvMergeInt(road, names[1 + i], &n[i], &rec[1 + i]);
    return rc ? -1 : 0;
}

void RoadObjectFreeMaterialSCE(tRoadObjectSCE rec)
{
    if (!rec) return;
    for (int i = 0; i < ROAD_SCE_MAT_SLOTS; i++) {
        free(rec[i]);
        // Cleared so that the record can be filled again, and so that a second call frees nothing
        // twice.
        rec[i] = nullptr;
    }
}

// ---- visualisation settings ----

int RoadGetVisualizationSCE(tRoadInst *road, int objId, tRoadObjectSCE rec)
{
    if (!road) return ROAD_ERR_ROAD;
    tRoadVisRec **h = visHolder(road, objId);
    // With no settings stored, the call fails and leaves rec as it was.
    if (!h || !*h || !rec) return -1;
    tRoadVisRec *v = *h;
    char **names = visNames(v);
    if (!names) return -1;
    RoadFreeVisualizationSCE(rec);
    int rc = nvMergeStr(road, names[8], v->RoadTexture, &rec[8]);
    rc |= nvMergeStr(road, names[9], v->GroundTexture, &rec[9]);
    rc |= nvMergeStr(road, names[7], v->TerrainFName, &rec[7]);
    // Here the index is the slot: widths in 3 and 4, slopes in 5 and 6.
    const double *d[7] = {&v->Sampling[0],      &v->Sampling[1],      &v->Sampling[2],
                          &v->RoadsideWidth[0], &v->RoadsideWidth[1], &v->RoadsideSlope[0],
                          &v->RoadsideSlope[1]};
    for (int i = 0; i < 7; i++) rc |= nvMergeDbl(road, names[i], d[i], &rec[i]);
    rc |= nvMergeStr(road, names[10], v->BgGeoFName, &rec[10]);
    rc |= mergeRaw(road, v->BgGeoOptions, &rec[11]);
    rc |= nvMergeInt(road, names[13], &v->RenderMask, &rec[13]);
    if (v->CustomNodes) {
        const int n = listLength(v->CustomNodes);
        // Slot 12 is typed as a text but carries a whole null-terminated list, so it goes through
        // the two conversion helpers instead of being read as a string.
        char **nameList = roadSCEListOf(names[12]);
        const int nNames = listLength(nameList);
        if (!nameList) {
            // Empty names, of the list's length: a later set keeps names in the same places.
            nameList = static_cast<char **>(roadMemCalloc(n + 1, sizeof(char *)));
            for (int i = 0; nameList && i < n; i++) nameList[i] = roadStrDup("", nullptr);
            names[12] = roadSCESlotOf(nameList);
        }
        char **list = static_cast<char **>(roadMemCalloc(n + 1, sizeof(char *)));
        if (!list) return -1;
        // The list is attached before it is filled, so whatever has been made by then belongs to
        // rec if a later step fails.
        rec[12] = roadSCESlotOf(list);
        for (int i = 0; i < n; i++) {
            // A node beyond the end of the name list, or one with an empty name, is merged
            // unnamed. With three nodes and two names, the third goes out as a bare value.
            const char *name = i < nNames && nameList[i] && *nameList[i] ? nameList[i] : nullptr;
            rc |= nvMergeStr(road, name, v->CustomNodes[i], &list[i]);
            if (!list[i]) list[i] = roadStrDup("", nullptr); // the list keeps its length
        }
    }
    return rc ? -1 : 0;
}

int RoadSetVisualizationSCE(tRoadInst *road, int objId, char *const *rec)
{
    if (!road) return ROAD_ERR_ROAD;
    tRoadVisRec **h = visHolder(road, objId);
    if (!h || !rec) return -1;
    if (!*h && !(*h = static_cast<tRoadVisRec *>(roadMemCalloc(1, sizeof(tRoadVisRec)))))
        return -1;
    tRoadVisRec *v = *h;
    char **names = visNames(v);
    if (!names) return -1;
    // The names record is emptied before rec is copied into it, so rec must not be that record.
    // The reads below then work on the copy and leave the caller's texts alone.
    copyVisualizationSCE(rec, names, nullptr);
    for (char **s : {&v->RoadTexture, &v->GroundTexture, &v->TerrainFName, &v->BgGeoFName,
                     &v->BgGeoOptions}) {
        // The old texts go first, so a slot without a value ends as null. The numbers are not
        // reset: a slot that gives none keeps the earlier setting.
        free(*s);
        *s = nullptr;
    }
    roadStrListFree(v->CustomNodes);
    v->CustomNodes = nullptr;

    getStr(&names[8], &v->RoadTexture);
    getStr(&names[9], &v->GroundTexture);
    getStr(&names[7], &v->TerrainFName);
    double *const d[7] = {&v->Sampling[0],      &v->Sampling[1],      &v->Sampling[2],
                          &v->RoadsideSlope[0], &v->RoadsideSlope[1], &v->RoadsideWidth[0],
                          &v->RoadsideWidth[1]};
    // The slopes stand before the widths in d, so the slots cross over: d[3] is read from slot 5
    // and d[5] from slot 3. This matches the slots the getter writes.
    const int from[7] = {0, 1, 2, 5, 6, 3, 4};
    for (int i = 0; i < 7; i++) readDbl(road, &names[from[i]], d[i]);
    getStr(&names[10], &v->BgGeoFName);
    // The options are one text as it is: the names record keeps nothing of it.
    if (names[11] && *names[11]) v->BgGeoOptions = roadStrDup(names[11], nullptr);
    free(names[11]);
    names[11] = nullptr;
    readInt(road, &names[13], &v->RenderMask);

    char **nameList = roadSCEListOf(names[12]);
    if (nameList) {
        const int n = listLength(nameList);
        char **nodes = static_cast<char **>(roadMemCalloc(n + 1, sizeof(char *)));
        if (!nodes) return -1;
        for (int i = 0; i < n; i++) {
            getStr(&nameList[i], &nodes[i]);
            // A null in the middle would end the list early: "a", null, "b" would count as one
            // node.
            if (!nodes[i]) nodes[i] = roadStrDup("", nullptr);
            // An unnamed node keeps an empty name, so that the list keeps its length.
            if (!nameList[i]) nameList[i] = roadStrDup("", nullptr);
        }
        v->CustomNodes = nodes;
    }
    // A stored square of the third sampling value, 25 for a value of 5. It has to be renewed
    // whenever Sampling[2] changes, hence after the numbers are read.
    v->Sampling3Sq = v->Sampling[2] * v->Sampling[2];
    return 0;
}

void RoadFreeVisualizationSCE(tRoadObjectSCE rec)
{
    RoadFreeObjectContentSCE(rec, ROAD_SCE_VIS);
}

int copyVisualizationSCE(char *const *src, tRoadObjectSCE dst, const tRoadSCEReplaceTable *replace)
{
    if (!dst) return 0;
    // A null source therefore just empties the destination. Source and destination must be
    // different records.
    RoadFreeVisualizationSCE(dst);
    if (src) roadCopySCE(src, dst, ROAD_SCE_VIS, replace, 1);
    return 0;
}

void RoadCopyVisualizationSCE(tRoadInst *srcRoad, tRoadInst *dstRoad)
{
    if (!srcRoad || !dstRoad) return;
    tRoadObjectSCE rec = nullptr;
    if (roadMemCallocSCE(ROAD_SCE_VIS, &rec) != 0 || !rec) return;
    // Going through the record carries the names over along with the values. The id -1 means the
    // road's own settings, so those of single links are not copied; if the read fails, the
    // destination stays unchanged.
    if (RoadGetVisualizationSCE(srcRoad, -1, rec) == 0) RoadSetVisualizationSCE(dstRoad, -1, rec);
    // Two steps, as the first frees the contents of the slots and the second the array.
    RoadFreeVisualizationSCE(rec);
    free(rec);
}

// ---- bump flag ----

int RoadSetBumpHRVSCE(tRoadInst *road, int bumpObjId, const char *text)
{
    const int type = RoadGetObjectType(road, bumpObjId);
    if (type != 203 && type != ROAD_OT_BUMP_OPENCRG) return -1;
    tRoadBumpObj *b = roadBumpOf(roadGetObjEntry(road, bumpObjId));
    if (!b) return -1;
    // The former name is dropped before the new text is looked at, so a null or unreadable text
    // leaves the bump without a name but does not touch its flag.
    free(b->hrvName);
    b->hrvName = nullptr;
    if (!text) return -1;
    // Split from a writable copy, since the caller's text is const.
    char *copy = roadStrDup(text, nullptr);
    char *name = nullptr;
    int on = 0;
    const int rc = copy ? roadSplitNV(copy, &name, &on, ROAD_NV_INT, nullptr) : -1;
    free(copy);
    if (rc != 0) {
        free(name);
        return -1;
    }
    // The name now belongs to the bump and is freed by the next set.
    b->hrvName = name;
    return RoadSetBumpHRV(road, bumpObjId, on);
}

int RoadGetBumpHRVSCE(tRoadInst *road, int bumpObjId, char **text)
{
    const int type = RoadGetObjectType(road, bumpObjId);
    if ((type != 203 && type != ROAD_OT_BUMP_OPENCRG) || !text) return -1;
    const tRoadBumpObj *b = roadBumpOf(roadGetObjEntry(road, bumpObjId));
    const int on = RoadGetBumpHRV(road, bumpObjId);
    // A negative value is an error code and is passed on as it is, so it never ends up in the text
    // as a flag.
    if (on < 0) return on;
    return nvMergeInt(road, b ? b->hrvName : nullptr, &on, text) == 0 ? 0 : -1;
}
