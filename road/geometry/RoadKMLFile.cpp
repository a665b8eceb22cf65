// Road library, KML routes: every LineString of a KML document (read with Mini-XML) becomes a
// list of points in the road's frame, converted by the road's geographic coordinate system,
// which is set round the file's first coordinate when the road has none; and the thinning of
// a route by a minimum distance. One thread per road; nothing here runs per cycle.
#include "road/geometry/RoadKMLFile.h"

#include "road/core/ROAD_U8.h"
#include "road/core/Road.h"
#include "road/core/RoadGCS.h"

#include <mxml.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Mini-XML's own complaints: the reader reports a document it cannot load itself.
void quietXMLErrors(const char *) {}

// The longest decimal number at *p (leading blanks skipped; not-a-number and infinity spelt
// out are numbers too); false when there is none.
bool decimal(const char *&p, double *v)
{
    p += strspn(p, " \t");
    char *end;
    *v = strtod(p, &end);
    if (end == p) return false;
    for (const char *c = p; c < end; c++)
        if (*c == 'x' || *c == 'X') return false; // hexadecimal is no decimal number
    p = end;
    return true;
}

// The name of the route: the name of the Placemark that holds the LineString, empty when it has
// none.
std::string routeName(mxml_node_t *lineString)
{
    for (mxml_node_t *e = mxmlGetParent(lineString); e; e = mxmlGetParent(e)) {
        const char *tag = mxmlGetType(e) == MXML_ELEMENT ? mxmlGetElement(e) : nullptr;
        if (!tag || strcmp(tag, "Placemark") != 0) continue;
        mxml_node_t *n = mxmlFindElement(e, e, "name", nullptr, nullptr, MXML_DESCEND_FIRST);
        if (!n) return {};
        std::string s;
        for (mxml_node_t *t = mxmlGetFirstChild(n); t && s.size() < 80; t = mxmlGetNextSibling(t)) {
            int ws = 0;
            const char *text = mxmlGetText(t, &ws);
            if (!text) continue;
            if (!s.empty() && ws) s += ' ';
            s += text;
        }
        return s;
    }
    return {};
}

// The route dropped: a warning that names the file, the route (its number in the file and its
// name) and the coordinate's text, as the other readers name what they refuse.
void warnDropped(tRoadInst *road, const char *file, int number, mxml_node_t *lineString,
                 const char *tuple, const char *why)
{
    const std::string name = routeName(lineString);
    const std::string route =
        std::to_string(number) + (name.empty() ? "" : " '" + name + "'");
    roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
            "Reading KML file '%s' - route %s dropped: coordinate '%s' %s", file, route.c_str(),
            tuple, why);
}

mxml_node_t *firstTuple(mxml_node_t *lineString)
{
    mxml_node_t *c =
        mxmlFindElement(lineString, lineString, "coordinates", nullptr, nullptr, MXML_DESCEND);
    return c ? mxmlGetFirstChild(c) : nullptr;
}

// Gives the road a transverse Mercator projection round the first coordinate of the document;
// 0 or -1.
int setProjection(tRoadInst *road, mxml_node_t *doc)
{
    mxml_node_t *ls = mxmlFindElement(doc, doc, "LineString", nullptr, nullptr, MXML_DESCEND);
    mxml_node_t *t = ls ? firstTuple(ls) : nullptr;
    double lle[3] = {0, 0, 0};
    if (!t || kmlCoordinate2lle(mxmlGetText(t, nullptr), lle) != 0) return -1;
    tRoadGCSProjection proj{};
    proj.Method = ROAD_GCS_PROJ;
    proj.ProjString = GCSCreateProjString("TMerc", lle[0], lle[1]);
    for (int i = 0; i < 3; i++) proj.RefPointLLE[i] = lle[i];
    const int rc = proj.ProjString ? RoadSetGCSProjection(road, &proj) : -1;
    free(proj.ProjString);
    return rc == 0 ? 0 : -1;
}

void freeRoute(tRoadKMLRoute *r)
{
    if (!r) return;
    free(r->p);
    free(r);
}

// The points of one LineString, NULL when it has none or is dropped (with a warning).
tRoadKMLRoute *readRoute(tRoadInst *road, const char *file, const tRoadGCS *gcs, mxml_node_t *ls,
                         int number)
{
    mxml_node_t *t = firstTuple(ls);
    if (!t) return nullptr;
    auto *r = static_cast<tRoadKMLRoute *>(calloc(1, sizeof(tRoadKMLRoute)));
    if (!r) return nullptr;
    for (; t; t = mxmlGetNextSibling(t)) {
        const char *text = mxmlGetText(t, nullptr);
        double lle[3] = {0, 0, 0}, xyz[3];
        const int rc = kmlCoordinate2lle(text, lle);
        if (rc == 1) continue;
        if (rc != 0) {
            warnDropped(road, file, number, ls, text, "is not a valid number");
            freeRoute(r);
            return nullptr;
        }
        if (GCSlle2xyz(gcs, lle, xyz) != 0 || !std::isfinite(xyz[0]) || !std::isfinite(xyz[1]) ||
            !std::isfinite(xyz[2])) {
            warnDropped(road, file, number, ls, text, "cannot be converted");
            freeRoute(r);
            return nullptr;
        }
        void *p = roadMemRecallocResize(r->p, &r->n, &r->cap, int(sizeof(tRoadKMLPoint)));
        if (!p) {
            freeRoute(r);
            return nullptr;
        }
        r->p = static_cast<tRoadKMLPoint *>(p);
        r->p[r->n - 1] = {xyz[0], xyz[1], xyz[2]};
    }
    if (r->n == 0) {
        freeRoute(r);
        return nullptr;
    }
    return r;
}

double dist2D(const tRoadKMLPoint &a, const tRoadKMLPoint &b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

} // namespace

int kmlCoordinate2lle(const char *text, double lle[3])
{
    if (!text || !*text) return 1;
    const char *p = text;
    if (!decimal(p, &lle[1])) return -1;
    if (*p == ',') {
        p++;
        if (!decimal(p, &lle[0])) return -1;
        if (*p == ',') {
            p++;
            if (!decimal(p, &lle[2])) return -1;
        }
    }
    p += strspn(p, " \t\r\n");
    if (*p) return -1;
    return std::isfinite(lle[0]) && std::isfinite(lle[1]) && std::isfinite(lle[2]) ? 0 : -1;
}

tRoadKMLRoutes *roadReadKMLFile(tRoadInst *road, const char *name)
{
    const char *shown = name ? name : "";
    char *found = nullptr;
    if (!name || !RoadCheckPath(name, &found)) {
        roadLog(road, -30, ROAD_MSG_ERROR, "Reading KML file - file '%s' not found", shown);
        roadLog(road, ROAD_ERR_FAILED, ROAD_MSG_ERROR, "Reading KML file - failed to parse %s",
                shown);
        return nullptr;
    }
    FILE *fp = ROAD_U8_fopen(found, "rb");
    if (!fp) {
        roadLog(road, -32, ROAD_MSG_ERROR, "Reading KML file - failed to open file '%s' (%s)",
                found, strerror(errno));
        roadLog(road, ROAD_ERR_FAILED, ROAD_MSG_ERROR, "Reading KML file - failed to parse %s",
                shown);
        free(found);
        return nullptr;
    }
    free(found);
    mxmlSetErrorCallback(quietXMLErrors);
    // The document goes below a node of our own, which no close tag can name (a name ends at
    // '>'): Mini-XML frees only the first of several top-level nodes of a document it cannot
    // load, the rest go with ours.
    mxml_node_t *doc = mxmlNewElement(MXML_NO_PARENT, "kml-reader>");
    bool loaded = doc && mxmlLoadFile(doc, fp, MXML_NO_CALLBACK);
    fclose(fp);
    // Below a node of its own the loader also takes text before the first element: a document
    // begins with an element (or a declaration, which is one).
    mxml_node_t *c = loaded ? mxmlGetFirstChild(doc) : nullptr;
    while (c && mxmlGetType(c) == MXML_TEXT && !*mxmlGetText(c, nullptr)) c = mxmlGetNextSibling(c);
    loaded = c && mxmlGetType(c) == MXML_ELEMENT;
    if (!loaded) {
        if (doc) mxmlDelete(doc);
        roadLog(road, ROAD_ERR_FAILED, ROAD_MSG_ERROR, "Reading KML file - failed to parse %s",
                shown);
        return nullptr;
    }
    if (!road->GCS && setProjection(road, doc) != 0) {
        roadLog(road, ROAD_ERR_FAILED, ROAD_MSG_ERROR,
                "Reading KML file - failed to set GCS projection method");
        mxmlDelete(doc);
        roadLog(road, ROAD_ERR_FAILED, ROAD_MSG_ERROR,
                "Reading KML file - failed to read KML routes in %s", shown);
        return nullptr;
    }
    const auto *gcs = static_cast<const tRoadGCS *>(road->GCS);
    auto *list = static_cast<tRoadKMLRoutes *>(calloc(1, sizeof(tRoadKMLRoutes)));
    int number = 0;
    for (mxml_node_t *ls = doc; list;) {
        ls = mxmlFindElement(ls, doc, "LineString", nullptr, nullptr, MXML_DESCEND);
        if (!ls) break;
        tRoadKMLRoute *r = readRoute(road, shown, gcs, ls, ++number);
        if (!r) continue;
        void *a =
            roadMemRecallocResize(list->routes, &list->n, &list->cap, int(sizeof(tRoadKMLRoute *)));
        if (!a) {
            freeRoute(r);
            continue;
        }
        list->routes = static_cast<tRoadKMLRoute **>(a);
        list->routes[list->n - 1] = r;
    }
    mxmlDelete(doc);
    if (!list || list->n == 0) {
        roadDeleteKMLFile(&list);
        roadLog(road, ROAD_ERR_FAILED, ROAD_MSG_ERROR,
                "Reading KML file - failed to read KML routes in %s", shown);
        return nullptr;
    }
    return list;
}

void roadDeleteKMLFile(tRoadKMLRoutes **routes)
{
    if (!routes || !*routes) return;
    tRoadKMLRoutes *l = *routes;
    for (int i = 0; i < l->n; i++) freeRoute(l->routes[i]);
    free(l->routes);
    free(l);
    *routes = nullptr;
}

void roadKMLRouteMinDistReduction(tRoadKMLRoute *route, double minDist)
{
    if (!route || route->n < 1) return;
    const tRoadKMLPoint last = route->p[route->n - 1];
    if (route->n <= 2) {
        if (route->cap < 2) {
            void *p = realloc(route->p, 2 * sizeof(tRoadKMLPoint));
            if (!p) return;
            route->p = static_cast<tRoadKMLPoint *>(p);
            route->cap = 2;
        }
        route->p[1] = last;
        route->n = 2;
        return;
    }
    int k = 1;
    for (int i = 1; i < route->n - 1; i++) {
        const tRoadKMLPoint P = route->p[i];
        if (dist2D(P, route->p[k - 1]) > minDist && dist2D(P, last) > minDist) route->p[k++] = P;
    }
    route->p[k++] = last;
    route->n = k;
}
