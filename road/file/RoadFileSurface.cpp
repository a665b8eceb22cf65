// Road files: the surface keys of entries (materials, OpenCRG surfaces), the road's
// visualisation settings and its default material, and the mesh bumps that the bump reader
// hands over. One thread per road; nothing here runs per cycle.
#include "infofile/Info.h"
#include "road/core/Road.h"
#include "road/core/RoadKind.h"
#include "road/core/RoadMaterial.h"
#include "road/core/RoadMemory.h"
#include "road/core/RoadNameTable.h"
#include "road/core/RoadObject.h"
#include "road/core/RoadVis.h"
#include "road/file/RoadFile.h"
#include "road/file/RoadFile_Internal.h"
#include "road/file/RoadSCEMaterial.h"
#include "road/file/RoadSCE_Internal.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadLink.h"
#include "road/objects/RoadOpenCRG.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A new copy of the first token of the key's value; NULL when the key or the token is missing.
char *firstToken(tInfo *inf, const char *key)
{
    char *value = nullptr;
    if (roadReadInfoFileLine(&value, inf, key) != 0) return nullptr;
    char *cur = value, *t = nullptr;
    // The token is a copy of its own: value, which cur runs through, is freed before t goes back,
    // and the caller frees t.
    if (roadReadStrVal(&t, &cur) != 0) t = nullptr;
    free(value);
    return t;
}

// Up to n tokens of the key's value into the slots of rec given in slots; a missing token or a
// lone "-" leaves its slot as it is.
void tokensInto(tInfo *inf, const char *key, const int *slots, int n, tRoadRec &rec)
{
    char *value = nullptr;
    if (roadReadInfoFileLine(&value, inf, key) != 0) return;
    char *cur = value;
    for (int i = 0; i < n; i++) {
        char *t = nullptr;
        const int rc = roadReadStrVal(&t, &cur);
        // A negative result ends the loop, while a result above zero skips just this slot. With
        // slots 3 and 4 and the value "- 2.5", slot 3 keeps what it had and slot 4 becomes 2.5.
        if (rc < 0) break;
        if (rc == 0 && t) rec.set(slots[i], t);
        free(t);
    }
    free(value);
}

// Joins texts with blanks, each through roadTok so that an empty one keeps its place.
std::string joined(char *const *texts, int n)
{
    std::string l;
    // n texts give n places with n - 1 blanks between them; a null array gives n placeholders, so
    // the count on the line still fits.
    for (int i = 0; i < n; i++) l += (i ? " " : "") + std::string(roadTok(texts ? texts[i] : nullptr));
    return l;
}

} // namespace

// ---- materials ----

int roadReadObjectMaterial(tRoadFileRd *rd, int objId, const char *K, int i)
{
    if (!rd || !K) return 0;
    tRoadInst *road = rd->Road;
    tRoadKey key;
    // With K "Link.3" and i 0 the key is "Link.3.Material.0".
    key.f("%s.Material.%d", K, i);
    char *value = nullptr;
    if (roadReadInfoFileLine(&value, rd->Inf, key.Buf) != 0) return 0;
    // The value is read before this test, so the warning appears just for surfaces whose key is
    // there. The default material's id stands for no entry, so its type is not asked for.
    if (objId != ROAD_OBJID_DEFAULT_MATERIAL && RoadGetObjectType(road, objId) == ROAD_OT_OPENCRG) {
        free(value);
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                "Material of former CRG bump %h ignored - material is not supported for OpenCRG "
                "surfaces",
                objId);
        return ROAD_ERR_WARNING;
    }
    tRoadRec rec(ROAD_SCE_MATERIAL);
    std::string rest;
    const bool ok = rec.R && roadReadTokens(value, nullptr, ROAD_SCE_MAT_SLOTS, rec, &rest);
    free(value);
    // What is left over is passed on once the slots have been read in full; a line that failed is
    // dropped whole with the warning below.
    if (ok) roadFileExtraRest(road, key.Buf, rest.c_str());
    if (!ok) {
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                "Reading '%s' - invalid parameters ignored", key.Buf);
        return ROAD_ERR_WARNING;
    }
    // Nothing below uses this object by name; it works through its lifetime, which has to span the
    // setters that follow.
    const tRoadValueKey valueKey(road, key.Buf);
    int rc;
    if (objId == ROAD_OBJID_DEFAULT_MATERIAL || roadGetSCEMat(road, objId, i, 1)) {
        rc = RoadObjectSetMaterialSCE(road, objId, i, rec.R);
    } else if (!rec.own()) { // the split below frees the texts it reads
        // Ends in the common warning at the bottom, like a refusal by one of the setters.
        rc = -1;
    } else {
        // A kind with a material of its own but none in named-value form (a bump OpenCRG): its
        // values are set without their names rather than lost. A kind without material slots
        // refuses it with its own message.
        tRoadMaterial m{};
        // m.name belongs to this function after the split and is freed once the setter has run.
        roadSplitMaterialSCE(road, rec.R, &m);
        rc = RoadObjectSetMaterial(road, objId, i, &m);
        free(m.name);
    }
    if (rc == 0) return 0;
    roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "Reading '%s' - invalid parameters ignored",
            key.Buf);
    return ROAD_ERR_WARNING;
}

// Writes one line of twelve texts for material i of an entry. The texts come from the named-value
// form where the entry has one, otherwise they are merged from the plain numbers. An entry without
// a material, or one whose first text is empty, gets no line.
void roadWriteObjectMaterial(tRoadFileWr *wr, int objId, const char *K, int i)
{
    if (!wr || !K) return;
    tRoadInst *road = wr->Road;
    tRoadMaterial m{};
    if (objId != ROAD_OBJID_DEFAULT_MATERIAL && roadIsValidObjId(road, objId) == 0) return;
    // From here on m.name has to be freed on each way out.
    if (RoadObjectGetMaterial(road, objId, i, &m) != 0) return;
    tRoadRec rec(ROAD_SCE_MATERIAL);
    if (!rec.R) {
        free(m.name);
        roadWriteLeftOut(wr, K, "out of memory");
        return;
    }
    int rc = 0;
    // The same test as in roadReadObjectMaterial, so a material goes out by the form in which it
    // would be read back.
    if (objId == ROAD_OBJID_DEFAULT_MATERIAL || roadGetSCEMat(road, objId, i, 1))
        rc = RoadObjectGetMaterialSCE(road, objId, i, rec.R);
    else
        rc = roadMergeMaterialSCE(road, &m, nullptr, rec.R);
    free(m.name);
    if (rc != 0 || !rec.at(0) || !*rec.at(0)) return;
    tRoadKey n;
    char *const *r = rec.R;
    roadWriteInfoFileStr(wr->Inf, K, n.f("Material.%d", i), "%s %s %s %s %s %s %s %s %s %s %s %s",
                         r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10], r[11]);
}


// ---- visualisation settings ----

namespace {

// Slot 12 holds a list of texts instead of one text, so it is freed and replaced by hand below,
// not through rec.set.
enum { VisRenderMask = 13, VisNodes = 12 };

// The settings' slots in a record, starting from the road-wide ones.
bool globalDefaults(tRoadInst *road, tRoadRec &rec)
{
    // Owner -1 is the road. Starting from its settings means that a token missing in the file
    // leaves the road's value in place.
    return rec.R && RoadGetVisualizationSCE(road, -1, rec.R) == 0;
}

// The key object lives just as long as the call that sets the values. The setter's result is
// dropped, so a refusal does not stop the read.
void setVis(tRoadInst *road, int owner, tRoadRec &rec, const char *key)
{
    const tRoadValueKey valueKey(road, key);
    RoadSetVisualizationSCE(road, owner, rec.R);
}

// The older form under "<P>Zozur" (or "<P>Movie"); false when neither is there.
bool readMovie(tRoadFileRd *rd, int owner, const char *P)
{
    tInfo *inf = rd->Inf;
    tRoadKey M, k;
    const char *word = "Zozur";
    // M ends up holding the key that was found, and word the name its subkeys are built from.
    // "Zozur" wins when both are there.
    if (InfoKeyKind(inf, M.f("%sZozur", P)) == 0) {
        word = "Movie";
        if (InfoKeyKind(inf, M.f("%sMovie", P)) == 0) return false;
    }
    tRoadRec rec(ROAD_SCE_VIS);
    // True tells the caller that the key exists, not that its values were stored.
    if (!globalDefaults(rd->Road, rec)) return true;
    static const int Numbers[7] = {0, 1, 2, 3, 4, 5, 6};
    // The seven numbers stand on one line here; the newer form spreads the same slots 0 to 6 over
    // three keys.
    tokensInto(inf, M.Buf, Numbers, 7, rec);
    static const struct {
        const char *Name;
        int Slot;
    } Texts[] = {{"BgGeoFName", 10}, {"TerrainFName", 7}, {"RoadTexture", 8}, {"TerrainTexture", 9}};
    // A missing subkey leaves the text that globalDefaults put into the slot.
    for (const auto &t : Texts)
        if (char *v = firstToken(inf, k.f("%s%s.%s", P, word, t.Name))) {
            rec.set(t.Slot, v);
            free(v);
        }
    const char *opt = nullptr;
    // The whole value is taken, blanks included, since options may consist of several words. The
    // text is borrowed from the info file and is not freed here.
    if (InfoGetStr(&opt, inf, k.f("%s%s.BgGeoOptions", P, word)) == 0 && opt) rec.set(11, opt);
    setVis(rd->Road, owner, rec, M.Buf);
    return true;
}

// The key "<P>Visualization.<name>", or its other spelling when that one is missing.
const char *visKey(tInfo *inf, tRoadKey &k, const char *P, const char *name)
{
    // The choice is made key by key, so one file may mix both spellings. The result points into k
    // and is lost as soon as k is formatted again.
    if (InfoKeyKind(inf, k.f("%sVisualization.%s", P, name)) != 0) return k.Buf;
    return k.f("%sVisualisation.%s", P, name);
}

// The settings of owner (-1 the road's, else a link) under P (with its trailing dot or empty).
void readVisualization(tRoadFileRd *rd, int owner, const char *P)
{
    tInfo *inf = rd->Inf;
    tRoadKey k;
    // SamplingParams is the mark of the newer form. Without it the older form is read instead, and
    // other newer keys under P are not looked at.
    if (InfoKeyKind(inf, k.f("%sVisualization.SamplingParams", P)) == 0 &&
        InfoKeyKind(inf, k.f("%sVisualisation.SamplingParams", P)) == 0) {
        readMovie(rd, owner, P);
        return;
    }
    tRoadRec rec(ROAD_SCE_VIS);
    if (!globalDefaults(rd->Road, rec)) return;
    static const int Sampling[3] = {0, 1, 2}, Width[2] = {3, 4}, Slope[2] = {5, 6};
    tokensInto(inf, visKey(inf, k, P, "SamplingParams"), Sampling, 3, rec);
    tokensInto(inf, visKey(inf, k, P, "RoadsideWidth"), Width, 2, rec);
    tokensInto(inf, visKey(inf, k, P, "RoadsideSlope"), Slope, 2, rec);
    // A buffer of its own, because k is overwritten by each lookup below while setVis needs this
    // key's name at the very end.
    tRoadKey sampling;
    visKey(inf, sampling, P, "SamplingParams");
    if (owner != -1) {
        // A link keeps only the numbers of its own.
        for (int i = 7; i < ROAD_SCE_VIS_SLOTS; i++) {
            // globalDefaults filled these slots from the road. Left in place, they would be stored
            // as settings of the link itself.
            if (i != VisNodes) {
                rec.set(i, nullptr);
                continue;
            }
            char **list = roadSCEListOf(rec.R[i]);
            for (char **l = list; l && *l; l++) free(*l);
            free(list);
            // The list was freed just above, so the slot must not keep pointing at it.
            rec.R[i] = nullptr;
        }
        setVis(rd->Road, owner, rec, sampling.Buf);
        return;
    }
    // The same texts as in readMovie under other names: GroundTexture here and TerrainTexture
    // there both fill slot 9.
    static const struct {
        const char *Name;
        int Slot;
    } Texts[] = {{"RoadTexture", 8},
                 {"GroundTexture", 9},
                 {"TerrainFName", 7},
                 {"QORMovie.BgGeoFName", 10},
                 {"Lumivista.RenderMask", VisRenderMask}};
    for (const auto &t : Texts)
        if (char *v = firstToken(inf, visKey(inf, k, P, t.Name))) {
            rec.set(t.Slot, v);
            free(v);
        }
    // The options are one text: blanks and all, as the older form reads them (the writer puts
    // them down as they are); one quoted token loses its quotes.
    char *opt = nullptr;
    if (roadReadInfoFileStr(&opt, inf, visKey(inf, k, P, "QORMovie.BgGeoOptions")) == 0 && opt) {
        char *cur = opt, *t = nullptr;
        // The quotes go only if the quoted token is the whole text: "-a -b" inside one pair loses
        // them, while a quoted -a followed by a bare -b leaves text after the token and is kept as
        // it stands.
        const bool quoted = *opt == '"' && roadReadStrVal(&t, &cur) == 0 && (!cur || !*cur);
        rec.set(11, quoted ? t : opt);
        free(t);
        free(opt);
    }
    const char **lines = nullptr;
    // An empty list counts as missing, so the other spelling gets its turn.
    if (InfoGetTxt(&lines, inf, k.f("%sVisualization.Lumivista.CustomNodes", P)) != 0 || !lines ||
        !lines[0]) {
        free(lines);
        lines = nullptr;
        if (InfoGetTxt(&lines, inf, k.f("%sVisualisation.Lumivista.CustomNodes", P)) != 0) lines = nullptr;
    }
    if (lines && lines[0]) {
        int n = 0;
        while (lines[n]) n++;
        // One zeroed place more than there are lines, so that the list ends in NULL: two lines
        // take three places.
        auto **list = static_cast<char **>(roadMemCalloc(n + 1, sizeof(char *)));
        for (int i = 0; list && i < n; i++) list[i] = roadStrDup(lines[i], "");
        // The file's list replaces the nodes that came from the road's settings; it does not add
        // to them.
        char **old = roadSCEListOf(rec.R[VisNodes]);
        for (char **l = old; l && *l; l++) free(*l);
        free(old);
        rec.R[VisNodes] = roadSCESlotOf(list);
    }
    // Just the array is freed. The texts in it are not this function's, which is why the record
    // got copies.
    free(lines);
    setVis(rd->Road, owner, rec, sampling.Buf);
}

// A key below P: "<P>.<name>", or the name alone when P is empty.
const char *below(tRoadKey &k, const char *P, const char *name)
{
    return *P ? k.f("%s.%s", P, name) : k.f("%s", name);
}

bool textToWrite(const char *t)
{
    // A text made of nothing but a pair of quotes counts as empty.
    return t && *t && std::strcmp(t, "\"\"") != 0;
}

// The settings of owner under P (no trailing dot; empty for none); nothing when it has none.
void writeVisualization(tRoadFileWr *wr, int owner, const char *P)
{
    tRoadInst *road = wr->Road;
    tInfo *inf = wr->Inf;
    if (owner != -1) {
        const tRoadKind *kl = roadKindGet(ROAD_OT_LINK);
        tRoadObjEntry *e = roadGetObjEntry(road, owner);
        // The holder is the place where the link keeps its settings pointer. A null pointer there
        // means that the link has no settings of its own, and then no key is written.
        tRoadVisRec **h = e && e->Type == ROAD_OT_LINK && kl->VisHolder ? kl->VisHolder(e) : nullptr;
        if (!h || !*h) return;
    }
    tRoadRec rec(ROAD_SCE_VIS);
    if (!rec.R || RoadGetVisualizationSCE(road, owner, rec.R) != 0) return;
    char *const *r = rec.R;
    tRoadKey k;
    // Both forms are written with the same values. On reading, the newer one prevails because its
    // SamplingParams key is present.
    roadWriteInfoFileStr(inf, nullptr, below(k, P, "Zozur"), "%s %s %s %s %s %s %s", r[0], r[1],
                         r[2], r[3], r[4], r[5], r[6]);
    // Splits slots 0 to 6 into groups of three, two and two, the same split as in
    // readVisualization.
    auto numbers = [&] {
        roadWriteInfoFileStr(inf, nullptr, below(k, P, "Visualization.SamplingParams"),
                             "%s %s %s", r[0], r[1], r[2]);
        roadWriteInfoFileStr(inf, nullptr, below(k, P, "Visualization.RoadsideWidth"), "%s %s",
                             r[3], r[4]);
        roadWriteInfoFileStr(inf, nullptr, below(k, P, "Visualization.RoadsideSlope"), "%s %s",
                             r[5], r[6]);
    };
    // A link stops at the numbers, matching the reader, which clears the slots from 7 on for a
    // link.
    if (owner != -1) {
        numbers();
        return;
    }
    auto text = [&](const char *name, int slot) {
        if (textToWrite(r[slot])) InfoSetStr(inf, below(k, P, name), r[slot]);
    };
    text("Zozur.BgGeoFName", 10);
    text("Zozur.BgGeoOptions", 11);
    text("Zozur.TerrainFName", 7);
    text("Zozur.RoadTexture", 8);
    text("Zozur.TerrainTexture", 9);
    numbers();
    text("Visualization.RoadTexture", 8);
    text("Visualization.GroundTexture", 9);
    text("Visualization.TerrainFName", 7);
    text("Visualization.QORMovie.BgGeoFName", 10);
    text("Visualization.QORMovie.BgGeoOptions", 11);
    // The mask is written even when its slot is null, as 65535.
    roadWriteInfoFileStr(inf, nullptr, below(k, P, "Visualization.Lumivista.RenderMask"), "%s",
                         r[VisRenderMask] ? r[VisRenderMask] : "65535");
    if (char **list = roadSCEListOf(r[VisNodes]); list && list[0])
        InfoSetTxt(inf, below(k, P, "Visualization.Lumivista.CustomNodes"), list);
}

// The prefix is passed on with its trailing dot, as the reading side expects; the writing side
// wants it without.
int readVisSection(tRoadFileRd *rd)
{
    readVisualization(rd, -1, rd->Prefix);
    return 0;
}

// Whether the road's settings are those of a new road, with no name bound to any of them: a
// file without them reads back to the same settings.
bool visIsNew(const tRoadVisRec *v)
{
    if (!v) return true;
    // The defaults are taken from a freshly made record, so this test follows roadNewVisualization
    // when the defaults there change.
    tRoadVisRec *d = roadNewVisualization();
    // When memory runs out the settings count as changed: writing too much loses nothing, leaving
    // them out could.
    if (!d) return false;
    // For the texts and the node list it is enough that a pointer is set; an empty text already
    // makes the settings differ.
    bool same = v->RenderMask == d->RenderMask && !v->TerrainFName && !v->RoadTexture &&
                !v->GroundTexture && !v->BgGeoFName && !v->BgGeoOptions && !v->CustomNodes;
    for (int i = 0; i < 3; i++) same = same && v->Sampling[i] == d->Sampling[i];
    for (int i = 0; i < 2; i++)
        same = same && v->RoadsideWidth[i] == d->RoadsideWidth[i] &&
               v->RoadsideSlope[i] == d->RoadsideSlope[i];
    roadDeleteVisualization(&d);
    // A slot bound to a name must be written even if its present value equals the default, or the
    // name would be gone after reading back.
    if (const auto *names = static_cast<char *const *>(v->SCE))
        for (int i = 0; same && i < ROAD_SCE_VIS_SLOTS; i++) same = !names[i];
    return same;
}

int writeVisSection(tRoadFileWr *wr, int)
{
    if (visIsNew(wr->Road->Vis)) return 0;
    // The prefix word without its point.
    std::string P = wr->Prefix;
    // below() puts the dot in itself, so a prefix that kept its own would give two.
    if (!P.empty() && P.back() == '.') P.pop_back();
    writeVisualization(wr, -1, P.c_str());
    return 0;
}

// ---- the road's default material (below the terrain key) ----

int readMaterialSection(tRoadFileRd *rd)
{
    tRoadKey K;
    // The full key is the prefix followed by "Terrain.Material.0". A bad line logs its own
    // warning, and the result is dropped so that the rest of the road is still read.
    roadReadObjectMaterial(rd, ROAD_OBJID_DEFAULT_MATERIAL, K.f("%sTerrain", rd->Prefix), 0);
    return 0;
}

int writeMaterialSection(tRoadFileWr *wr, int)
{
    tRoadKey K;
    roadWriteObjectMaterial(wr, ROAD_OBJID_DEFAULT_MATERIAL, K.f("%sTerrain", wr->Prefix), 0);
    return 0;
}

} // namespace

// ---- OpenCRG surfaces ----

namespace {

// Record slot of each Param token, in file order (23 required, the 24th optional).
const int CRGParamSlots[24] = {2,  4,  3,  5,  13, 14, 11, 12, 7,  9,  10, 8,
                               6,  15, 16, 17, 18, 19, 20, 21, 22, 23, 1,  24};

} // namespace

// Adds one surface from the keys S.File and S.Param, and returns 0 or ROAD_ERR_WARNING. Both keys
// are read and checked before anything is added, so a bad line leaves the road without a half-made
// surface.
int roadReadOpenCRG(tRoadFileRd *rd, const char *S, int ownerId)
{
    tRoadInst *road = rd->Road;
    tInfo *inf = rd->Inf;
    const int wanted = roadGetObjId2Use(road, inf, S, nullptr);
    tRoadKey fileKey, paramKey;
    const char *file = nullptr;
    if (InfoGetStr(&file, inf, fileKey.f("%s.File", S)) != 0 || !file) {
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "Reading '%s' - missing file key",
                fileKey.Buf);
        return ROAD_ERR_WARNING;
    }
    // A copy, so that the name does not depend on the info file's text during the reads that
    // follow.
    const std::string fname = file;
    char *value = nullptr;
    if (roadReadInfoFileLine(&value, inf, paramKey.f("%s.Param", S)) != 0) {
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "Reading '%s' - missing param key",
                paramKey.Buf);
        return ROAD_ERR_WARNING;
    }
    tRoadRec rec(ROAD_OT_OPENCRG);
    bool ok = rec.R != nullptr;
    char *cur = value;
    // CRGParamSlots turns file order into slot order: the first token goes to slot 2, the 23rd to
    // slot 1. Slot 0 is not in the table because the file name comes from its own key.
    for (int i = 0; ok && i < 24; i++) {
        if (i == 23 && (!cur || !*cur)) break; // the last one is optional
        char *t = nullptr;
        // Stricter than tokensInto: any result but 0 makes the whole line invalid, since a slot
        // left out here has no earlier value to fall back on.
        ok = roadReadStrVal(&t, &cur) == 0;
        if (ok) rec.set(CRGParamSlots[i], t ? t : "");
        free(t);
        // After each of the first 22 tokens there must be more text. A line of 22 tokens fails
        // here, one of 23 passes and leaves the loop at the optional 24th.
        if (ok && i < 22) ok = cur && *cur;
    }
    free(value);
    if (!ok) {
        roadFileIgnored(road, paramKey.Buf, "invalid parameters");
        return ROAD_ERR_WARNING;
    }
    rec.set(0, fname.c_str());
    int id;
    {
        const tRoadValueKey valueKey(road, paramKey.Buf);
        id = roadAddObjectSCE(road, ownerId, 0, ROAD_OT_OPENCRG, rec.R, -1, -1, wanted);
    }
    if (id < 0) {
        // The surface's own messages say what is wrong with the file; this one says which key.
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "Adding OpenCRG '%s' - failed (key '%s')",
                fname.c_str(), fileKey.Buf);
        return ROAD_ERR_WARNING;
    }
    // The tag belongs to an entry, so it can be read only once the id is known.
    roadReadObjectTag(road, inf, id, S);
    return 0;
}

// Writes the keys that roadReadOpenCRG reads, through the same slot table, so that each token
// returns to its place. If the record cannot be fetched, no key of the surface is written here.
void roadWriteOpenCRG(tRoadFileWr *wr, int objId, const char *S)
{
    tRoadRec rec(ROAD_OT_OPENCRG);
    if (!rec.R || roadWriteGetObjectSCE(wr, S, objId, ROAD_OT_OPENCRG, rec.R, nullptr) != 0) return;
    roadWriteId2Use(wr, S, objId, -1);
    roadWriteInfoFileStr(wr->Inf, S, "File", "%s", rec.at(0));
    char *t[24];
    for (int i = 0; i < 24; i++) t[i] = rec.R[CRGParamSlots[i]];
    roadWriteInfoFileStr(wr->Inf, S, "Param",
                         "%s %s %s %s %s %s %s %s %s %s %s %s %s %s %s %s %s %s %s %s %s %s %s %s",
                         t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9], t[10], t[11],
                         t[12], t[13], t[14], t[15], t[16], t[17], t[18], t[19], t[20], t[21],
                         t[22], t[23]);
    roadWriteObjectTag(wr->Road, wr->Inf, S, objId);
}

// ---- mesh bumps ----

namespace {

// Record slot of each Param token of a mesh bump, in file order (9 required, 4 optional).
const int MeshParamSlots[13] = {0, 2, 1, 3, 11, 9, 4, 12, 13, 5, 6, 7, 8};
// Slots 12 and 13, the two counts, also stand in the Param line as its 8th and 9th tokens. Slots
// 14 to 16 hold tables instead of single texts and have keys of their own.
enum { MeshNU = 12, MeshNV = 13, MeshDU = 14, MeshDV = 15, MeshZ = 16, MeshOptions = 10,
       MeshMaxCells = 1000000 };

// The result has no NULL at its end, so whoever walks it must go by the counts nU and nV. It is
// null when memory runs out.
char **copyTexts(char *const *table, int n)
{
    auto **a = static_cast<char **>(roadMemCalloc(n, sizeof(char *)));
    for (int i = 0; a && i < n; i++) a[i] = roadStrDup(table[i], "");
    return a;
}

double number(const tRoadRec &rec, int slot)
{
    double v = 0;
    // A text that does not read as a number counts as 0.
    return roadNVNumber(rec.at(slot), &v) ? v : 0;
}

// A legacy mesh bump that referred to an OpenCRG file: one or two surfaces on the link that owns
// the bump's reference line; the id of the last, -1 when none.
int legacyMesh(tRoadFileRd *rd, const char *B, const char *file, int wantedId, int parentId,
               const tRoadRec &rec)
{
    tRoadInst *road = rd->Road;
    tInfo *inf = rd->Inf;
    tRoadObjEntry *line = roadGetObjEntry(road, parentId);
    if (!line || line->Type != ROAD_OT_REFLINE) return -1;
    tRoadObjEntry *owner = line->Parent;
    if (!owner || owner->Type != ROAD_OT_LINK) {
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                "CRG bump %d on junction refline %h cannot be converted - OpenCRG surfaces on "
                "junction reflines are not supported",
                wantedId, parentId);
        return -1;
    }
    char *fname = nullptr;
    {
        // Only the first token of the value is the file name, so the token reader runs over a copy
        // with a cursor it can move.
        std::string copy = file;
        char *cur = copy.data();
        if (roadReadStrVal(&fname, &cur) != 0 || !fname) {
            free(fname);
            return -1;
        }
    }
    // Zero is the default for all eight. Without the FileAddParams key both a[0] and a[1] stay 0,
    // no surface is added and the result is -1.
    double a[8] = {};
    tRoadKey k;
    if (char *v = nullptr; roadReadInfoFileLine(&v, inf, k.f("%s.FileAddParams", B)) == 0) {
        char *cur = v;
        for (int i = 0; i < 8; i++) {
            char *t = nullptr;
            if (roadReadStrVal(&t, &cur) < 0) break;
            roadNVNumber(t, &a[i]);
            free(t);
        }
        free(v);
    }
    int hrv = 0;
    roadFileInt(road, inf, k.f("%s.HRV", B), &hrv);

    // The values common to both surfaces are gathered here; each branch below copies r and adds
    // what is its own, so neither sees the other's changes.
    tRoadOpenCRG r{};
    r.FName = fname;
    r.s = number(rec, 0);
    int sRef = 0, interp = 0, placement = 0;
    roadNVInt(rec.at(2), &sRef);
    roadNVInt(rec.at(8), &interp);
    roadNVInt(rec.at(11), &placement);
    r.sRef = sRef;
    r.csMode = ROCRGCS_Local;
    r.auxInt1 = 1;
    r.sRangeStart = r.sRangeEnd = -1;
    r.zScale = number(rec, 5);
    r.uScale = number(rec, 6);
    r.vScale = number(rec, 7);
    r.angle = number(rec, 4);
    r.auxValue = number(rec, 9); // the friction of the mesh
    int last = -1;
    if (a[1] != 0) {
        tRoadOpenCRG e = r;
        e.dataMode = ROCRGDM_Elevation;
        e.clMode = ROCRGCL_Follow;
        // The new surface goes under the link, not under the reference line. wantedId is not
        // passed on and serves just the warning above.
        const int id = RoadAddOpenCRG(road, owner->Id, &e);
        if (id >= 0) last = id;
    }
    // The two tests are independent. With a[0] and a[1] both nonzero two surfaces are added and
    // the id of this one is returned, unless adding it fails; then the first one's id stays.
    if (a[0] != 0) {
        tRoadOpenCRG f = r;
        f.dataMode = ROCRGDM_AddRelToRoad;
        f.t = number(rec, 1);
        f.interpMode = interp;
        f.clMode = placement != 0 ? ROCRGCL_Rectangle : ROCRGCL_Follow;
        f.auxInt2 = hrv != 0 ? 1 : 0;
        f.extStart = a[4], f.extEnd = a[5], f.marginRight = a[6], f.marginLeft = a[7];
        const int id = RoadAddOpenCRG(road, owner->Id, &f);
        if (id >= 0) last = id;
    }
    // e and f point to this name too, so it may go only after both have been added.
    free(fname);
    return last;
}

} // namespace

// Builds a mesh bump under parentId and returns its id, or -1. Param is read first because it
// holds the counts that give the tables their size; a File key then sends the bump to legacyMesh,
// and no table is read.
int roadReadMeshBump(tRoadFileRd *rd, const char *B, int wantedId, int parentId)
{
    if (!rd || !B) return -1;
    tRoadInst *road = rd->Road;
    tInfo *inf = rd->Inf;
    tRoadKey paramKey, k;
    char *value = nullptr;
    if (roadReadInfoFileLine(&value, inf, paramKey.f("%s.Param", B)) != 0) return -1;
    // The kind number must be the same as in the roadAddObjectSCE call at the end, which reads
    // this record.
    tRoadRec rec(203);
    bool ok = rec.R != nullptr;
    char *cur = value;
    for (int i = 0; ok && i < 13; i++) {
        if (i >= 9 && (!cur || !*cur)) break;
        char *t = nullptr;
        ok = roadReadStrVal(&t, &cur) == 0;
        if (ok) rec.set(MeshParamSlots[i], t ? t : "");
        free(t);
        // The same scheme as for OpenCRG with nine required tokens: a line of eight fails here,
        // and from the tenth on the loop may end early.
        if (ok && i < 8) ok = cur && *cur;
    }
    free(value);
    if (!ok) return -1;

    const char *file = nullptr;
    if (InfoGetStr(&file, inf, k.f("%s.File", B)) == 0 && file) {
        const std::string f = file;
        return legacyMesh(rd, B, f.c_str(), wantedId, parentId, rec);
    }

    int nU = 0, nV = 0;
    // The product is formed as a double because two counts of 1000000 each would overflow an int.
    // 1000 by 1000 cells just passes, 1001 by 1000 does not.
    if (!roadNVInt(rec.at(MeshNU), &nU) || !roadNVInt(rec.at(MeshNV), &nV) || nU < 1 || nV < 1 ||
        nU > MeshMaxCells || nV > MeshMaxCells || double(nU) * nV > double(MeshMaxCells))
        return -1;
    // The counts are plain decimals of the record.
    rec.set(MeshNU, std::to_string(nU).c_str());
    rec.set(MeshNV, std::to_string(nV).c_str());
    // The delta tables have one value more than there are cells: nU 3 asks for 4.
    char **u = InfoGetFixedTableS(inf, k.f("%s.DeltaU", B), nU + 1, 1);
    char **v = InfoGetFixedTableS(inf, k.f("%s.DeltaV", B), nV + 1, 1);
    char **z = InfoGetFixedTableS(inf, k.f("%s.Elevation", B), nU, nV);
    // All three tables are needed; if one is missing, those that were read are released and no
    // bump is made.
    if (!u || !v || !z) {
        InfoFreeTxt(u), InfoFreeTxt(v), InfoFreeTxt(z);
        return -1;
    }
    rec.R[MeshDU] = roadSCESlotOf(copyTexts(u, nU + 1));
    rec.R[MeshDV] = roadSCESlotOf(copyTexts(v, nV + 1));
    // Line k of the table holds the heights at v index k: the record's rows run along u.
    auto ***rows = static_cast<char ***>(roadMemCalloc(nU, sizeof(char **)));
    // z is one flat array grouped by u index. With nU 3 and nV 2, row 1 takes z[2] and z[3]. The
    // offset is worked out in size_t.
    for (int iu = 0; rows && iu < nU; iu++) rows[iu] = copyTexts(z + size_t(iu) * size_t(nV), nV);
    rec.R[MeshZ] = roadSCESlotOf(rows);
    // The record holds copies by now, so the tables can go before the bump is added.
    InfoFreeTxt(u), InfoFreeTxt(v), InfoFreeTxt(z);
    const char *opt = nullptr;
    if (InfoGetStr(&opt, inf, k.f("%s.Options", B)) == 0 && opt) rec.set(MeshOptions, opt);
    const tRoadValueKey valueKey(road, paramKey.Buf);
    return roadAddObjectSCE(road, parentId, 0, 203, rec.R, -1, -1, wantedId);
}

// Writes a bump from a record the caller has filled. Param, material and options go out first and
// do not depend on the tables; without valid counts or with a table missing, the three table keys
// are left out.
void roadWriteMeshBump(tRoadFileWr *wr, const char *B, int bumpId, char *const *rec)
{
    if (!wr || !B || !rec) return;
    tInfo *inf = wr->Inf;
    char *t[13];
    for (int i = 0; i < 13; i++) t[i] = rec[MeshParamSlots[i]];
    roadWriteInfoFileStr(inf, B, "Param", "%s %s %s %s %s %s %s %s %s %s %s %s %s", t[0], t[1],
                         t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9], t[10], t[11], t[12]);
    roadWriteObjectMaterial(wr, bumpId, B, 0);
    writeInfOpt(inf, B, rec[MeshOptions]);
    const int nU = roadSCECount(rec, MeshNU), nV = roadSCECount(rec, MeshNV);
    char *const *u = roadSCEListOf(rec[MeshDU]);
    char *const *v = roadSCEListOf(rec[MeshDV]);
    char *const *const *z = roadSCEMatrixOf(rec[MeshZ]);
    if (nU < 1 || nV < 1 || !u || !v || !z) return;
    tRoadKey k;
    // tu and tv point into these strings, which therefore have to live until both InfoSetTxt calls
    // are done.
    const std::string lu = joined(u, nU + 1), lv = joined(v, nV + 1);
    const char *tu[] = {lu.c_str(), nullptr}, *tv[] = {lv.c_str(), nullptr};
    InfoSetTxt(inf, k.f("%s.DeltaU", B), tu);
    InfoSetTxt(inf, k.f("%s.DeltaV", B), tv);
    std::vector<std::string> lines(static_cast<size_t>(nV));
    // Turns the record round: its rows run along u, the file's lines along u at one v. With nU 3
    // and nV 2 this gives two lines of three values.
    for (int iv = 0; iv < nV; iv++)
        for (int iu = 0; iu < nU; iu++)
            lines[size_t(iv)] += (iu ? " " : "") + std::string(roadTok(z[iu] ? z[iu][iv] : nullptr));
    std::vector<const char *> tz;
    // The pointers are collected after all lines are complete, as a string that still grows may
    // move its text.
    for (const std::string &l : lines) tz.push_back(l.c_str());
    tz.push_back(nullptr);
    InfoSetTxt(inf, k.f("%s.Elevation", B), tz.data());
}

// ---- below entries ----

void roadReadEntrySurface(tRoadFileRd *rd, const char *P, int objId)
{
    if (!rd || !P || objId < 0) return;
    tRoadInst *road = rd->Road;
    // The test is given the word but not the entry, so a yes still leaves it to the call to look
    // for this entry's own key.
    if (roadFileMayHold(rd, "Material")) roadReadObjectMaterial(rd, objId, P, 0);
    const int type = RoadGetObjectType(road, objId);
    if (type == ROAD_OT_LINK) {
        tRoadKey V;
        V.f("%s.", P);
        if (roadKindGet(ROAD_OT_LINK)->VisHolder) {
            // The older form is set first and the newer one over it. The check below also keeps
            // readVisualization from falling back to the older form and reading it a second time.
            readMovie(rd, objId, V.Buf);
            tRoadKey k;
            if (InfoKeyKind(rd->Inf, k.f("%sVisualization.SamplingParams", V.Buf)) != 0 ||
                InfoKeyKind(rd->Inf, k.f("%sVisualisation.SamplingParams", V.Buf)) != 0)
                readVisualization(rd, objId, V.Buf);
        }
    }
    tRoadKey S;
    if (type == ROAD_OT_JUNCTION) {
        // An Area junction's height map from an OpenCRG surface: the one under J.OpenCRG.
        const tRoadJunctionPriv *j = roadJunctionOf(road, objId);
        std::string hm;
        // The order of the conditions matters: S is reused, and its last use must be the OpenCRG
        // key, because S.Buf is what roadReadOpenCRG gets. A missing key and a failed read both
        // lead to the warning.
        if (j && j->type == RJT_Extended && roadReadInfoFileWord(&hm, rd->Inf, S.f("%s.HMType", P)) &&
            RoadHMStr2Type(hm.c_str()) == ROAD_HM_CRG &&
            (!roadFileKeyPresent(rd->Inf, S.f("%s.OpenCRG", P)) || roadReadOpenCRG(rd, S.Buf, objId) != 0))
            roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                    "Reading junction '%s' - failed to add OpenCRG, simple heightmap is used", P);
        return;
    }
    if (!roadFileMayHold(rd, "OpenCRG")) return;
    if (type != ROAD_OT_LINK) {
        // Looks at number 0 alone, so an entry gets at most one warning however many surfaces are
        // listed under it.
        if (roadFileKeyPresent(rd->Inf, S.f("%s.OpenCRG.0", P)))
            roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                    "Road file key '%s' ignored - OpenCRG surfaces belong to links", S.Buf);
        return;
    }
    // Stops at the first missing number: with .0, .1 and .3 in the file, .3 is not read. A surface
    // that fails does not end the loop.
    for (int n = 0; roadFileKeyPresent(rd->Inf, S.f("%s.OpenCRG.%d", P, n)); n++)
        roadReadOpenCRG(rd, S.Buf, objId);
}

void roadWriteEntrySurface(tRoadFileWr *wr, const char *K, int objId)
{
    if (!wr || !K) return;
    tRoadInst *road = wr->Road;
    roadWriteObjectMaterial(wr, objId, K, 0);
    tRoadKey S;
    if (RoadGetObjectType(road, objId) == ROAD_OT_JUNCTION) {
        // A negative id means that the junction has no surface. Its key carries no number, as a
        // junction takes just one.
        const int crg = RoadJunctionGetOpenCRGObjId(road, objId);
        if (crg >= 0) roadWriteOpenCRG(wr, crg, S.f("%s.OpenCRG", K));
        return;
    }
    if (RoadGetObjectType(road, objId) != ROAD_OT_LINK) return;
    writeVisualization(wr, objId, K);
    tRoadLinkRec *link = roadLinkOf(road, objId);
    // n counts the surfaces handed to the writer, not the places in the link's list. With the
    // middle one of three places empty the keys are .0 and .1, without the gap at which the reader
    // would stop.
    for (int i = 0, n = 0; link && i < link->nCRG; i++) {
        const auto *p = static_cast<const tRoadOpenCRGPriv *>(link->crg[i]);
        if (p && roadIsValidObjId(road, p->objId))
            roadWriteOpenCRG(wr, p->objId, S.f("%s.OpenCRG.%d", K, n++));
    }
}

// Hooks up the two road-wide sections. The settings, materials and surfaces of single entries do
// not come this way but through roadReadEntrySurface and roadWriteEntrySurface.
void roadFileSurfaceRegister(void)
{
    const tRoadFileSection vis = {nullptr, readVisSection, writeVisSection};
    roadFileSectionRegister(ROAD_FSEC_VISUALIZATION, &vis);
    const tRoadFileSection mat = {nullptr, readMaterialSection, writeMaterialSection};
    roadFileSectionRegister(ROAD_FSEC_MATERIAL, &mat);
}
