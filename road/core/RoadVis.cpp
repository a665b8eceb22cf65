// Road visualisation settings: the road's record (and a link's own, reached through the link
// kind), copied in and out through the public visualisation and movie records. One thread per
// instance; nothing here runs per cycle.
#include "road/core/RoadVis.h"

#include "road/core/Road.h"
#include "road/core/RoadKind.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

char *dupStr(const char *s)
{
    return roadStrDup(s, nullptr);
}

// The copy is made before the old string is freed, so s may point at the very string that holder
// owns.
void setStr(char **holder, const char *s)
{
    char *copy = dupStr(s);
    free(*holder);
    *holder = copy;
}

// A copy without one leading and one trailing double quote; NULL for NULL or "".
char *unquoted(const char *s)
{
    if (!s || !*s) return nullptr;
    char *c = nullptr;
    roadCpyStr(s, &c, ROAD_CPYSTR_UNQUOTE);
    // A non-empty input never reads as unset: when the copy comes back NULL, the result is an
    // allocated empty string instead.
    return c ? c : dupStr("");
}

// Movie rule: an empty or NULL string clears, a different one replaces, an equal one stays.
void movieStr(char **holder, const char *s)
{
    // An equal string keeps its buffer, so writing back unchanged settings allocates nothing and
    // leaves pointers to it valid.
    if (!s || !*s) {
        free(*holder);
        *holder = nullptr;
    } else if (!*holder || strcmp(*holder, s) != 0) {
        setStr(holder, s);
    }
}

// The seven numbers that every form of the settings carries, from src to dst.
template <class D, class S> void copyNumbers(D *dst, const S *src)
{
    memcpy(dst->Sampling, src->Sampling, sizeof dst->Sampling);
    memcpy(dst->RoadsideWidth, src->RoadsideWidth, sizeof dst->RoadsideWidth);
    memcpy(dst->RoadsideSlope, src->RoadsideSlope, sizeof dst->RoadsideSlope);
}

// The holder of the record of objId (-1: the road's); NULL when objId is no link or the link
// kind keeps no record.
tRoadVisRec **holderOf(tRoadInst *road, int objId)
{
    if (objId == -1) return &road->Vis;
    tRoadObjEntry *e = roadGetObjEntry(road, objId);
    if (!e || e->Type != ROAD_OT_LINK) return nullptr;
    const tRoadKind *k = roadKindGet(ROAD_OT_LINK);
    return k->VisHolder ? k->VisHolder(e) : nullptr;
}

// The record behind holder, created zeroed (with renderMask) when missing; NULL on failure.
tRoadVisRec *recordAt(tRoadVisRec **holder, int renderMask)
{
    if (!holder) return nullptr;
    if (!*holder) {
        *holder = static_cast<tRoadVisRec *>(roadMemCalloc(1, sizeof(tRoadVisRec)));
        if (*holder) (*holder)->RenderMask = renderMask;
    }
    return *holder;
}

} // namespace

tRoadVisRec *roadNewVisualization(void)
{
    auto *v = static_cast<tRoadVisRec *>(roadMemCalloc(1, sizeof(tRoadVisRec)));
    if (!v) return nullptr;
    v->Sampling[0] = 0.2;
    v->Sampling[1] = 1.0;
    v->Sampling[2] = 0.01;
    // Kept equal to the square of the third sampling value, here 0.01 * 0.01 = 0.0001; each setter
    // that changes Sampling recomputes it.
    v->Sampling3Sq = v->Sampling[2] * v->Sampling[2];
    v->RoadsideWidth[0] = v->RoadsideWidth[1] = 1.5;
    v->RoadsideSlope[0] = v->RoadsideSlope[1] = 1.0;
    v->RenderMask = ROAD_VIS_RENDERMASK_ALL;
    return v;
}

void roadDeleteVisualization(tRoadVisRec **record)
{
    if (!record || !*record) return;
    tRoadVisRec *v = *record;
    free(v->TerrainFName);
    free(v->RoadTexture);
    free(v->GroundTexture);
    free(v->BgGeoFName);
    free(v->BgGeoOptions);
    roadStrListFree(v->CustomNodes);
    // The service hook runs while the block still exists and must leave the block itself alone,
    // since it is freed right after.
    if (v->SCE) {
        if (Road_Services.FreeVisualizationSCE) Road_Services.FreeVisualizationSCE(v->SCE);
        free(v->SCE);
    }
    free(v);
    *record = nullptr;
}

// The strings and the node list are fresh copies that the caller releases with
// RoadFreeVisualization; pointers already in vis are overwritten, not freed. A link without its
// own record gives -1, with no fallback to the road's settings.
int RoadGetVisualization(tRoadInst *road, int objId, tRoadVisSettings *vis)
{
    if (!road) return ROAD_ERR_ROAD;
    tRoadVisRec **h = holderOf(road, objId);
    if (!h || !*h || !vis) return -1;
    const tRoadVisRec *v = *h;
    copyNumbers(vis, v);
    vis->TerrainFName = dupStr(v->TerrainFName);
    vis->RoadTexture = dupStr(v->RoadTexture);
    vis->GroundTexture = dupStr(v->GroundTexture);
    vis->BgGeoFName = dupStr(v->BgGeoFName);
    vis->BgGeoOptions = dupStr(v->BgGeoOptions);
    vis->CustomNodes = roadStrListDup(v->CustomNodes);
    vis->RenderMask = v->RenderMask;
    return 0;
}

int RoadSetVisualization(tRoadInst *road, int objId, const tRoadVisSettings *vis)
{
    if (!road) return ROAD_ERR_ROAD;
    tRoadVisRec *v = recordAt(holderOf(road, objId), 0);
    if (!v || !vis) return -1;
    copyNumbers(v, vis);
    // Derived from the values just copied, so it has to follow copyNumbers.
    v->Sampling3Sq = v->Sampling[2] * v->Sampling[2];
    setStr(&v->TerrainFName, vis->TerrainFName);
    setStr(&v->RoadTexture, vis->RoadTexture);
    setStr(&v->GroundTexture, vis->GroundTexture);
    setStr(&v->BgGeoFName, vis->BgGeoFName);
    setStr(&v->BgGeoOptions, vis->BgGeoOptions);
    // Duplicated before the old list is freed, so vis may share the record's own list.
    char **nodes = roadStrListDup(vis->CustomNodes);
    roadStrListFree(v->CustomNodes);
    v->CustomNodes = nodes;
    v->RenderMask = vis->RenderMask;
    return 0;
}

// Releases what the settings own, not the structure itself. The pointers are cleared, so a second
// call does no harm.
void RoadFreeVisualization(tRoadVisSettings *vis)
{
    if (!vis) return;
    for (char **s : {&vis->TerrainFName, &vis->RoadTexture, &vis->GroundTexture, &vis->BgGeoFName,
                     &vis->BgGeoOptions}) {
        free(*s);
        *s = nullptr;
    }
    roadStrListFree(vis->CustomNodes);
    vis->CustomNodes = nullptr;
}

// Overwrites movie without freeing what it held; its three strings become new allocations.
// Textures, custom nodes and the render mask are not carried over.
void roadCpVisualization2RoadMovie(const tRoadVisRec *v, tRoadMovieSettings *movie)
{
    if (!v || !movie) return;
    *movie = tRoadMovieSettings{};
    copyNumbers(movie, v);
    movie->BgGeoFName = unquoted(v->BgGeoFName);
    movie->BgGeoOptions = unquoted(v->BgGeoOptions);
    movie->TerrainFName = unquoted(v->TerrainFName);
}

// Strings are stored as given, without putting quotes back. A record holding "a.osgb" in quotes is
// read out as a.osgb; writing that back compares as different and replaces the quoted form.
void roadCpRoadMovie2Visualization(const tRoadMovieSettings *movie, tRoadVisRec *v)
{
    if (!movie || !v) return;
    copyNumbers(v, movie);
    v->Sampling3Sq = v->Sampling[2] * v->Sampling[2];
    movieStr(&v->BgGeoFName, movie->BgGeoFName);
    movieStr(&v->BgGeoOptions, movie->BgGeoOptions);
    movieStr(&v->TerrainFName, movie->TerrainFName);
}

int RoadGetMovie(tRoadInst *road, tRoadMovieSettings *movie)
{
    if (!road || !road->Vis || !movie) return -1;
    roadCpVisualization2RoadMovie(road->Vis, movie);
    return 0;
}

// Textures, custom nodes and the render mask of an existing record stay as they are; a record
// created here has mask 0.
int RoadSetMovie(tRoadInst *road, const tRoadMovieSettings *movie)
{
    if (!road) return ROAD_ERR_ROAD;
    tRoadVisRec *v = recordAt(&road->Vis, 0);
    if (!v || !movie) return -1;
    roadCpRoadMovie2Visualization(movie, v);
    return 0;
}

int RoadGetLinkMovie(tRoadInst *road, int linkId, tRoadMovieSettings *movie)
{
    if (roadCheckObjId(road, "getting link visualization settings", linkId, ROAD_OT_LINK) != 0)
        return ROAD_ERR_OBJID;
    tRoadVisRec **h = holderOf(road, linkId);
    if (h && *h && movie) {
        roadCpVisualization2RoadMovie(*h, movie);
        return 0;
    }
    // Without a record of its own the link reports the road's settings: movie is filled, but the
    // result is ROAD_ERR_WARNING so the caller can tell them from the link's own.
    return RoadGetMovie(road, movie) == 0 ? ROAD_ERR_WARNING : -1;
}

int RoadSetLinkMovie(tRoadInst *road, int linkId, const tRoadMovieSettings *movie)
{
    if (roadCheckObjId(road, "setting link visualization settings", linkId, ROAD_OT_LINK) != 0)
        return ROAD_ERR_OBJID;
    // A link's first record gets the full render mask, because the movie settings copied below
    // bring none.
    tRoadVisRec *v = recordAt(holderOf(road, linkId), ROAD_VIS_RENDERMASK_ALL);
    if (!v || !movie) return -1;
    roadCpRoadMovie2Visualization(movie, v);
    return 0;
}

int RoadSetMovieTexture(tRoadInst *road, int which, const char *name)
{
    if (!road) return ROAD_ERR_ROAD;
    // The cast turns negative values into large ones, so one comparison rejects everything but 0
    // and 1.
    if (unsigned(which) > 1) return ROAD_ERR_ARGUMENT;
    tRoadVisRec *v = recordAt(&road->Vis, 0);
    if (!v) return -1;
    setStr(which == 0 ? &v->RoadTexture : &v->GroundTexture, name);
    return 0;
}

// Once the arguments pass, name is NULL on every failure; on success the caller owns the copy.
int RoadGetMovieTexture(tRoadInst *road, int which, char **name)
{
    if (!road) return ROAD_ERR_ROAD;
    if (unsigned(which) > 1 || !name) return ROAD_ERR_ARGUMENT;
    *name = nullptr;
    const char *t = road->Vis ? (which == 0 ? road->Vis->RoadTexture : road->Vis->GroundTexture)
                              : nullptr;
    if (!t) return -1;
    *name = dupStr(t);
    return *name ? 0 : -1;
}

// A NULL road gives -1 here, not ROAD_ERR_ROAD as in the other setters.
int roadSetMovieTerrainFName(tRoadInst *road, const char *name)
{
    tRoadVisRec *v = road ? recordAt(&road->Vis, 0) : nullptr;
    if (!v) return -1;
    setStr(&v->TerrainFName, name);
    return 0;
}
