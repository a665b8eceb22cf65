// Road materials and colours: slots, the road's default material, colour names and texture
// coordinates.
#include "road/core/RoadMaterial.h"

#include "core/rt/InfoUtils.h"
#include "road/core/Road.h"
#include "road/core/RoadError.h"
#include "road/core/RoadFileCompat.h"
#include "road/core/RoadKind.h"
#include "road/core/RoadObject.h"
#include "road/core/RoadTools.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

// Serves both directions: RoadColorStr2RGB takes the exact RGB of a name, RoadColorRGB2Str looks
// for the first row whose Min to Max range holds the colour. Order therefore matters should two
// ranges ever overlap.
const tRoadColor ColTable[ROAD_nColors] = {
    {"black", {0, 0, 0}, {0, 0, 0}, {0.02f, 0.02f, 0.02f}},
    {"white", {1, 1, 1}, {0.98f, 0.98f, 0.98f}, {1, 1, 1}},
    {"grey", {0.5f, 0.5f, 0.5f}, {0.49f, 0.49f, 0.49f}, {0.51f, 0.51f, 0.51f}},
    {"red", {1, 0, 0}, {0.9f, 0, 0}, {1, 0.1f, 0.1f}},
    {"green", {0, 1, 0}, {0, 0.9f, 0}, {0.1f, 1, 0.1f}},
    {"blue", {0, 0, 1}, {0, 0, 0.9f}, {0.1f, 0.1f, 1}},
    {"yellow", {1, 1, 0}, {0.9f, 0.9f, 0}, {1, 1, 0.1f}},
    {"cyan", {0, 1, 1}, {0, 0.9f, 0.9f}, {0.1f, 1, 1}},
    {"magenta", {1, 0, 1}, {0.9f, 0, 0.9f}, {1, 0.1f, 1}},
    {"orange", {1, 0.65f, 0}, {0.9f, 0.6f, 0}, {1, 0.7f, 0.1f}},
    {"violet", {0.93f, 0.51f, 0.93f}, {0.88f, 0.46f, 0.88f}, {0.98f, 0.56f, 0.98f}},
};

namespace {

// Below this a size, extent or rotation counts as zero; it is also the slack at the edges of the
// colour ranges.
constexpr double Eps = 1e-9;

void freeStr(char **s)
{
    free(*s);
    *s = nullptr;
}

// Replaces *dst by a copy of src (NULL for none); false when memory runs out.
bool setStr(char **dst, const char *src)
{
    // The copy is made before the old text is freed, so src may be *dst itself and a failure
    // leaves *dst unchanged.
    char *c = nullptr;
    if (src && !(c = strdup(src))) return false;
    free(*dst);
    *dst = c;
    return true;
}

// Up to four numbers, each pair separated by one non-blank character, blanks allowed before a
// number or a separator: the count read (what follows a fourth number is not read), 0 when a
// text before it is no number. A separator is no letter, digit or point: what follows a number
// directly is part of it, so that "1,0,0.png" (a texture file, its "0.png" no number) is no
// colour, nor "1 0 0" (blanks only).
int parseNumbers(const char *s, float v[4])
{
    int n = 0;
    const char *p = s;
    while (n < 4) {
        p += strspn(p, " \t\r\n");
        // The number's extent as the shared grammar reads it, then the number of that text.
        char *end = nullptr;
        (void)strtod(p, &end);
        double x = 0;
        // strtod alone would also accept forms that the shared number reader refuses, so the text
        // has to pass both.
        if (end == p || iTextNumber(std::string(p, size_t(end - p)).c_str(), &x) != 1) return 0;
        // v is filled as the numbers come in; after a return of 0 it may hold some of them and
        // must not be used as a colour.
        v[n++] = static_cast<float>(x);
        p = end + strspn(end, " \t\r\n");
        // The text may end after a number but not after a separator: "1,0,0" gives 3, while
        // "1,0,0," goes round once more, finds no number and gives 0.
        if (!*p) return n;
        if (isalnum(static_cast<unsigned char>(*p)) || *p == '.') return 0;
        p++; // the separator
    }
    return n; // what follows the fourth number is not read
}

// The slot of an object, or the road's default for its id; 0 with *slot, or the refusal.
int objectSlot(tRoadInst *road, int objId, int slotIdx, const char *what, tRoadMaterialPriv ***slot)
{
    *slot = nullptr;
    // The default material belongs to no object, so slotIdx is ignored and the slot comes from the
    // registered service; without that service the request fails.
    if (objId == ROAD_OBJID_DEFAULT_MATERIAL) {
        if (!road) return ROAD_ERR_ROAD;
        *slot = Road_Services.DefaultMaterial ? Road_Services.DefaultMaterial(road) : nullptr;
        return *slot ? 0 : ROAD_ERR_FAILED;
    }
    // The id has to pass this check before its entry and kind are used below.
    int rv = roadCheckObjId(road, what, objId, -1);
    if (rv != 0) return rv;
    tRoadObjEntry *e = roadGetObjEntry(road, objId);
    const tRoadKind *k = roadKindGet(e->Type);
    *slot = k->Material ? k->Material(e, slotIdx) : nullptr;
    // Success means that the slot exists, not that it is filled: **slot may still be NULL, which
    // readers have to test.
    return *slot ? 0 : ROAD_ERR_FAILED;
}

} // namespace

// Zeroed memory makes every text and SCE NULL, which roadSetMaterial and roadDeleteMaterial rely
// on when they free old values. NULL when memory runs out.
tRoadMaterialPriv *roadAddMaterial(void)
{
    return static_cast<tRoadMaterialPriv *>(calloc(1, sizeof(tRoadMaterialPriv)));
}

void roadDeleteMaterial(tRoadInst *, tRoadMaterialPriv **slot)
{
    if (!slot || !*slot) return;
    tRoadMaterialPriv *m = *slot;
    // The service releases what SCE holds, then the block itself is freed here; the order must
    // stay.
    if (m->SCE) {
        if (Road_Services.FreeMaterialSCE) Road_Services.FreeMaterialSCE(m->SCE);
        free(m->SCE);
    }
    free(m->name);
    free(m->texture);
    free(m->unit);
    free(m);
    *slot = nullptr;
}

// Stores the name and the placement values, then decides from the name whether the material is a
// colour or a texture file. A NULL material or NULL name empties the slot and still returns
// ROAD_ERR_FAILED, whereas an empty name keeps the slot and leaves it without name and texture.
int roadSetMaterial(tRoadInst *road, const tRoadMaterial *mat, tRoadMaterialPriv **slot)
{
    if (!mat || !mat->name || !slot) {
        roadDeleteMaterial(road, slot);
        return ROAD_ERR_FAILED;
    }
    // Remembers whether the slot was empty, so that a failed name copy removes the new material
    // but spares one that was there before.
    bool created = false;
    if (!*slot) {
        if (!(*slot = roadAddMaterial())) return ROAD_ERR_MEMORY;
        created = true;
    }
    tRoadMaterialPriv *m = *slot;

    // The caller may pass the slot's own texts back in: they stay as they are then.
    const bool isStoredTexture = m->texture && mat->name == m->texture;
    if (!*mat->name) {
        freeStr(&m->name);
    } else if (mat->name != m->name) {
        if (!setStr(&m->name, mat->name)) {
            if (created) roadDeleteMaterial(road, slot);
            return ROAD_ERR_MEMORY;
        }
        // Gets the address of the stored name and may replace the text, so the steps below read
        // m->name and no longer mat->name.
        roadFileCompat(road, &m->name, ROAD_COMPAT_3DASSET);
    }

    m->flipU = mat->flipU, m->flipV = mat->flipV;
    m->uMode = mat->uMode, m->vMode = mat->vMode;
    m->uAlign = mat->uAlign, m->vAlign = mat->vAlign;
    m->uSize = mat->uSize, m->vSize = mat->vSize;
    m->uOffset = mat->uOffset, m->vOffset = mat->vOffset;
    m->rotation = mat->rotation;

    const char *name = m->name ? m->name : "";
    // Alpha starts at 1 and is replaced only by a fourth number: "1,0,0" gives 1, 0, 0, 1 and
    // "1,0,0,0.5" an alpha of 0.5.
    float c[4] = {1, 1, 1, 1};
    int n = parseNumbers(name, c);
    // One or two numbers are no colour: "1,0" is looked up as a colour name, is not found and ends
    // as a texture name.
    if (n >= 3 || RoadColorStr2RGB(name, c) == 0) {
        if (n < 3) c[3] = 1;
        for (int i = 0; i < 4; i++) m->rgba[i] = c[i];
        // A colour has neither texture nor unit, so what an earlier texture left in the slot goes.
        freeStr(&m->texture);
        freeStr(&m->unit);
        return 0;
    }

    // A texture file.
    const bool keep = isStoredTexture && road && (road->Mode & ROAD_MODE_EDIT);
    if (!keep && !setStr(&m->texture, m->name)) return ROAD_ERR_MEMORY;
    if (!setStr(&m->unit, "m")) return ROAD_ERR_MEMORY;
    // Negative components mark that there is no colour; alpha stays 1.
    m->rgba[0] = m->rgba[1] = m->rgba[2] = -1;
    m->rgba[3] = 1;
    return 0;
}

// The name in out is a fresh copy that the caller has to free; a name already in out is
// overwritten without being freed. The copy comes first, so out is untouched when memory runs out.
int roadGetMaterial(tRoadInst *, const tRoadMaterialPriv *priv, tRoadMaterial *out)
{
    if (!priv || !out) return ROAD_ERR_FAILED;
    char *name = nullptr;
    if (priv->name && !(name = strdup(priv->name))) return ROAD_ERR_MEMORY;
    out->name = name;
    out->flipU = priv->flipU, out->flipV = priv->flipV;
    out->uMode = priv->uMode, out->vMode = priv->vMode;
    out->uAlign = priv->uAlign, out->vAlign = priv->vAlign;
    out->uSize = priv->uSize, out->vSize = priv->vSize;
    out->uOffset = priv->uOffset, out->vOffset = priv->vOffset;
    out->rotation = priv->rotation;
    return 0;
}

int RoadObjectGetMaterial(tRoadInst *road, int objId, int slotIdx, tRoadMaterial *out)
{
    tRoadMaterialPriv **slot;
    int rv = objectSlot(road, objId, slotIdx, "getting object material", &slot);
    if (rv != 0) return rv;
    return *slot ? roadGetMaterial(road, *slot, out) : ROAD_ERR_FAILED;
}

// A kind with its own SetMaterial takes over completely. Otherwise, and for an id that fails the
// first check, objectSlot finds the slot or returns the refusal.
int RoadObjectSetMaterial(tRoadInst *road, int objId, int slotIdx, const tRoadMaterial *mat)
{
    if (objId != ROAD_OBJID_DEFAULT_MATERIAL && roadCheckObjId(road, nullptr, objId, -1) == 0) {
        tRoadObjEntry *e = roadGetObjEntry(road, objId);
        const tRoadKind *k = roadKindGet(e->Type);
        if (k->SetMaterial) return k->SetMaterial(road, e, slotIdx, mat);
    }
    tRoadMaterialPriv **slot;
    int rv = objectSlot(road, objId, slotIdx, "setting object material", &slot);
    // ROAD_ERR_FAILED from objectSlot means that no slot was found, so the message names object
    // and index; other refusals are passed on as they are.
    if (rv == ROAD_ERR_FAILED) {
        roadLog(road, rv, ROAD_MSG_ERROR, "setting object material - object %h has no material slot %d",
                objId, slotIdx);
    }
    if (rv != 0) return rv;
    rv = roadSetMaterial(road, mat, slot);
    if (rv == ROAD_ERR_MEMORY)
        roadLog(road, rv, ROAD_MSG_ERROR, "setting object material - out of memory");
    return rv;
}

int RoadTerrainGetMaterial(tRoadInst *road, tRoadMaterial *out)
{
    if (!road) return ROAD_ERR_ROAD;
    tRoadMaterialPriv **slot = Road_Services.DefaultMaterial ? Road_Services.DefaultMaterial(road) : nullptr;
    return slot && *slot ? roadGetMaterial(road, *slot, out) : ROAD_ERR_FAILED;
}

// Unlike the getter this accepts an empty slot, which roadSetMaterial then fills with a new
// material.
int RoadTerrainSetMaterial(tRoadInst *road, const tRoadMaterial *mat)
{
    if (!road) return ROAD_ERR_ROAD;
    tRoadMaterialPriv **slot = Road_Services.DefaultMaterial ? Road_Services.DefaultMaterial(road) : nullptr;
    return slot ? roadSetMaterial(road, mat, slot) : ROAD_ERR_FAILED;
}

namespace {

// Period and scale of one texture direction over an object extent.
void period(int mode, double size, double extent, double *L, double *m)
{
    // L is the length of one texture repeat and m the factor from metres to repeats. Mode 0
    // stretches one repeat over the extent; in mode 1 size is the repeat length, so size 2 gives L
    // = 2 and m = 0.5; in mode 2 size is the number of repeats, so 4 over an extent of 10 gives m
    // = 0.4 and L = 2.5.
    switch (mode) {
    case 0:
        *L = extent;
        *m = std::fabs(extent) <= Eps ? 0 : 1 / extent;
        break;
    case 1:
        // A size of zero falls back to one repeat per metre, which avoids the division.
        if (std::fabs(size) <= Eps) *L = *m = 1;
        else *L = size, *m = 1 / size;
        break;
    default:
        // Zero extent gives factor 0 and thus a constant coordinate; a zero size counts as one
        // repeat over the extent.
        if (std::fabs(extent) <= Eps) {
            *L = *m = 0;
        } else if (std::fabs(size) <= Eps) {
            *L = extent, *m = 1 / extent;
        } else {
            *m = size / extent;
            *L = 1 / *m;
        }
        break;
    }
}

double origin(double offset, double f, double extent, double L, int align, int fromOtherEnd)
{
    // Align 0 centres one repeat: extent 10 and L 2 start at 4. Align 1 starts at the extent and
    // align 2 at 0; counting from the other end swaps these two.
    double o = offset * f;
    if (align == 0) o += (extent - L) * 0.5;
    else if (align == 1 && !fromOtherEnd) o += extent;
    else if (align == 2 && fromOtherEnd) o += extent;
    return o;
}

} // namespace

int roadMaterialGetTextureCoordinates(const tRoadMaterialPriv *m, double length, double width,
                                      double x, double y, float *u, float *v, int uFromOtherEnd,
                                      int vFromOtherEnd)
{
    if (!m || !u || !v) return ROAD_ERR_FAILED;
    auto in02 = [](int k) { return k >= 0 && k <= 2; };
    // Refused before u and v are written. It also guarantees that the default branch of period
    // means mode 2.
    if (!in02(m->uMode) || !in02(m->vMode) || !in02(m->uAlign) || !in02(m->vAlign))
        return ROAD_ERR_FAILED;
    // A flip reverses the coordinate and, through origin, the sign of the offset.
    const double fu = m->flipU == 1 ? -1 : 1, fv = m->flipV == 1 ? -1 : 1;
    double L, mu, P, nv;
    period(m->uMode, m->uSize, length, &L, &mu);
    period(m->vMode, m->vSize, width, &P, &nv);
    // For length 10, mode 1, size 2, centred, without offset or flip, x = 5 gives (5 - 4) * 0.5 =
    // 0.5, and *u becomes -0.5.
    const double U = (x - origin(m->uOffset, fu, length, L, m->uAlign, uFromOtherEnd)) * mu * fu;
    const double V = (y - origin(m->vOffset, fv, width, P, m->vAlign, vFromOtherEnd)) * nv * fv;
    // Rotation is skipped when both directions are stretched over the object.
    if (std::fabs(m->rotation) <= Eps || (m->uMode == 0 && m->vMode == 0)) {
        *u = static_cast<float>(-U);
        *v = static_cast<float>(-V);
    } else {
        // The stored angle is in degrees. U and V are turned as repeats, after scaling, not as
        // metres.
        const double r = m->rotation * M_PI / 180, c = std::cos(r), s = std::sin(r);
        *u = static_cast<float>(-(U * c - V * s));
        *v = static_cast<float>(-(U * s + V * c));
    }
    return 0;
}

// A type without a case here counts as having no materials.
int roadMaterialGetNumOfTypes(int type)
{
    switch (type) {
    case 205: return 4;
    case 603: return 2;
    case 20: case 21: case 40: case 51: case 101:
    case 200: case 201: case 202: case 203: case 204:
    case 604: case 605: case 606: case 650: case 651: case 653:
        return 1;
    default: return 0;
    }
}

// Ignores case. Writes three components, so a caller with an alpha sets it itself, and leaves rgb
// alone when the name is unknown.
int RoadColorStr2RGB(const char *name, float rgb[3])
{
    if (!name || !rgb) return ROAD_ERR_FAILED;
    for (const tRoadColor &c : ColTable) {
        if (strcasecmp(c.Name, name) != 0) continue;
        for (int i = 0; i < 3; i++) rgb[i] = c.RGB[i];
        return 0;
    }
    return ROAD_ERR_FAILED;
}

// Returns a copy of the name that the caller frees. 0.95, 0.05, 0 lies in the range of red; 0.3,
// 0.3, 0.3 lies in none and gives ROAD_ERR_FAILED with *name unchanged.
int RoadColorRGB2Str(const float rgb[3], char **name)
{
    if (!rgb || !name) return ROAD_ERR_FAILED;
    for (const tRoadColor &c : ColTable) {
        bool in = true;
        for (int i = 0; i < 3 && in; i++)
            in = rgb[i] >= c.Min[i] - Eps && rgb[i] <= c.Max[i] + Eps;
        if (!in) continue;
        if (!(*name = strdup(c.Name))) return ROAD_ERR_MEMORY;
        return 0;
    }
    return ROAD_ERR_FAILED;
}
