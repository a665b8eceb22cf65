// Road z profiles: the elevation, slope and camber profiles of links. The user's nodes are put
// on the link's reference line and copied into the evaluated list, completed at the link's ends
// (from the junction where the junction defines the height there), turned into pieces and
// overlaid by the heights, slopes and cambers of the line's digitised files; the evaluation reads
// only that list. The public profile API. One thread per instance; the evaluation allocates
// nothing.
#include "road/network/RoadZProfile.h"

#include "road/core/Road.h"
#include "road/network/RoadJunction.h"
#include "road/core/RoadKind.h"
#include "road/network/RoadLink.h"
#include "road/geometry/RoadDigitised.h"
#include "road/geometry/RoadRefLine.h"
#include "road/geometry/RoadSegment.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

const double Eps = 1e-9;

bool isZType(int type)
{
    return type >= ROAD_OT_ELEVATION && type <= ROAD_OT_CAMBER;
}

// The link record that holds a profile entry (NULL when its parent is no link).
tRoadLinkRec *linkOfProfile(const tRoadObjEntry *e)
{
    return e && e->Parent && e->Parent->Type == ROAD_OT_LINK ? static_cast<tRoadLinkRec *>(e->Parent->Record)
                                                             : nullptr;
}

tRoadObjEntry *refLineEntry(tRoadInst *road, const tRoadLinkRec *link)
{
    return link ? roadGetObjEntry(road, roadLinkGetRefLineId(link)) : nullptr;
}

double scaled(double v, double f)
{
    return roadIsUnset(v) ? v : v * f;
}

// A node of the user list from a public record, its values as stored; a user's cubic as given.
tRoadNode1DPriv userNode(const tRoadNode1D &r, double value, double gradient, int dependsOn)
{
    tRoadNode1D stored = r;
    stored.value = value;
    stored.gradient = gradient;
    return roadNode1DFromRecord(stored, dependsOn);
}

// Replaces the user nodes by the record's, node i at list position i (the update's resort puts
// them in place). The values are converted from the public form by f (value) and g (gradient).
void refillNodes(tRoadInst *road, tRoadZProfilePriv *zp, const tRoadZProfile *rec, double f, double g)
{
    roadListDeleteElementListDepr(road, &zp->nodes);
    for (int i = 0; i < rec->count; i++) {
        const tRoadNode1D &r = rec->nodes[i];
        const double v = roadIsUnset(r.value) ? r.value : r.value / f;
        const double gr = roadIsUnset(r.gradient) ? r.gradient : r.gradient / g;
        tRoadNode1DPriv n = userNode(r, v, gr, -1);
        roadListAddElementDepr(road, &zp->nodes, double(i), reinterpret_cast<const tRoadListElem *>(&n), -1);
    }
}

// The end values of one end (0 start, 1 end): the profile's own unless the junction at that
// node defines them (then *byJunction is 1): Area and Direct junctions at their arms.
void endValue(tRoadInst *road, const tRoadLinkRec *link, const tRoadZProfilePriv *zp, int end, double *v, double *g,
              int *byJunction)
{
    *byJunction = roadJunctionZProfileEnd(road, link, zp->index, end, v, g);
    if (*byJunction) return;
    *v = end ? zp->endValue : zp->startValue;
    *g = end ? zp->endGradient : zp->startGradient;
}

// ---- digitised data of File segments ----

// What a File segment's file gives one profile (index 0 elevation, 1 slope, 2 camber).
struct tFileProfile {
    const tRoadExtFile *file;
    const tRoadExtFData *data; // the values at the points where the file gives them
    double factor;             // applied to the values (elevation: the segment's height scale)
    double smoothing;          // of the spline through the values
    bool keep;                 // the values are taken as they are, not shifted onto the profile
    bool reverse;              // the segment runs from the file's last point to its first
};

// Whether the segment is a File segment whose loaded file gives the profile and the segment
// passes it on; then *fp describes it.
bool fileProfile(const tRoadSegmentPriv *seg, int index, tFileProfile *fp)
{
    const tRoadSegmentFileDesc *d = seg->kind == RST_File ? seg->fileParams : nullptr;
    const auto *f = d ? static_cast<const tRoadExtFile *>(d->extFile) : nullptr;
    if (!f || !f->s || f->nPoints < 2 || index < 0 || index > 2) return false;
    const int use[3] = {d->useElevation, d->useSlope, d->useCamber};
    const int list[3] = {ROAD_EXTF_Z, ROAD_EXTF_Q, ROAD_EXTF_C};
    const tRoadExtFData *data = f->data[list[index]];
    if (!use[index] || !data || data->n < 1) return false;
    const double *p = seg->params;
    fp->file = f;
    fp->data = data;
    fp->reverse = d->reverse != 0;
    // A slope changes sign with the direction of travel; a height and a camber do not.
    fp->factor = index == 0 ? p[5] : index == 1 && fp->reverse ? -1 : 1;
    fp->smoothing = index == 0 ? p[2] : index == 1 ? p[3] : 0;
    fp->keep = std::fabs(p[index == 0 ? 4 : index == 1 ? 6 : 7]) > 0;
    return true;
}

tRoadCubicPoly hermite(double v0, double g0, double v1, double g1, double len)
{
    if (len <= Eps) return {v0, g0, 0, 0};
    tRoadCubicPoly unit, out;
    roadGet1DCPCoeff(v0, v1, g0 * len, g1 * len, &unit);
    RoadScalePolynom(len, 1.0, &unit, &out);
    return out;
}

// The piece of node i replaced by the cubic that keeps the values and slopes at both its ends.
void blendPiece(tRoadNodeList *l, int i)
{
    tRoadNode1DPriv *a = roadNode1DAt(l, i), *b = roadNode1DAt(l, i + 1);
    if (a && b) a->p = hermite(a->p.a, a->p.b, b->p.a, b->p.b, b->s - a->s);
}

// An evaluated node at s with the piece p (no object, not the user's).
int insertPiece(tRoadInst *road, tRoadNodeList *l, double s, const tRoadCubicPoly &p)
{
    tRoadNode1DPriv n{};
    n.objId = -1;
    n.sGiven = s;
    n.lonRef = RLR_Node0;
    n.kind = RNI_Smooth;
    n.value = p.a;
    n.gradient = ROAD_UNSET_VALUE;
    n.dependsOn = -1;
    n.p = p;
    return roadListAddElementDepr(road, l, s, reinterpret_cast<const tRoadListElem *>(&n), -1);
}

int indexAt(const tRoadNodeList *l, double s)
{
    for (int i = 0; i < l->nElem; i++)
        if (std::fabs(roadNode1DAt(l, i)->s - s) <= Eps) return i;
    return -1;
}

// The file's values as a spline over the segment's length (the file's own length scaled onto
// it), in the segment's direction; fills tmp (no owner). False when it holds no piece.
bool fileSpline(tRoadInst *road, const tFileProfile &fp, double segLength, tRoadNodeList *tmp)
{
    const tRoadExtFile *f = fp.file;
    const double fileLength = f->s[f->nPoints - 1];
    if (fileLength <= Eps) return false;
    const double w = segLength / fileLength;
    const int n = fp.data->n;
    const double *aux = fp.data->aux;
    // End gradients of the file, turned with the direction and scaled like the values.
    const auto grad = [&](double g, double sign) {
        return roadIsUnset(g) ? ROAD_UNSET_VALUE : sign * fp.factor * g / w;
    };
    const double gFirst = fp.reverse ? grad(aux[1], -1) : grad(aux[0], 1);
    const double gLast = fp.reverse ? grad(aux[0], -1) : grad(aux[1], 1);
    for (int j = 0; j < n; j++) {
        const tRoadExtFDataEntry &e = fp.data->e[fp.reverse ? n - 1 - j : j];
        if (e.idx < 0 || e.idx >= f->nPoints) continue;
        const double s = (fp.reverse ? fileLength - f->s[e.idx] : f->s[e.idx]) * w;
        tRoadNode1DPriv nd{};
        nd.objId = -1;
        nd.sGiven = s;
        nd.lonRef = RLR_Node0;
        nd.kind = RNI_Smooth;
        nd.value = fp.factor * e.value;
        nd.gradient = j == 0 ? gFirst : j == n - 1 ? gLast : ROAD_UNSET_VALUE;
        nd.dependsOn = -1;
        nd.p = {nd.value, roadIsUnset(nd.gradient) ? 0 : nd.gradient, 0, 0};
        roadListAddElementDepr(road, tmp, s, reinterpret_cast<const tRoadListElem *>(&nd), -1);
    }
    if (tmp->nElem < 2) return false;
    const tRoadNode1DPriv *first = roadNode1DAt(tmp, 0), *last = roadNode1DAt(tmp, tmp->nElem - 1);
    if (last->s - first->s <= Eps) return false;
    roadUpdateNode1DList(road, tmp, RNI_Smooth, fp.smoothing, first->s, first->p.a,
                         ROAD_UNSET_VALUE, 0, last->s, last->p.a, ROAD_UNSET_VALUE, 0);
    return true;
}

// Lays the file's values over the segment's range of the evaluated list: the file's pieces
// between the range's ends, shifted to meet the profile there unless they are kept as given,
// joined to the pieces outside by cubics that keep values and slopes.
void overlayFile(tRoadInst *road, tRoadZProfilePriv *zp, const tRoadSegmentPriv *seg,
                 const tFileProfile &fp, double len)
{
    tRoadNodeList *E = &zp->evaluated;
    tRoadNodeList tmp;
    roadNode1DListInit(&tmp, -1);
    const double H = std::max(seg->sStart, 0.0), I = H - seg->sStart;
    const double G = std::min(seg->sStart + seg->length, len), u = G - H + I;
    double tI = 0, tU = 0, gU = 0;
    if (std::fabs(G - H) <= Eps || !fileSpline(road, fp, seg->length, &tmp) ||
        roadCalcNode1DList(&tmp, I, &tI, nullptr) < 0 ||
        roadCalcNode1DList(&tmp, u, &tU, &gU) < 0) {
        roadListDeleteElementListDepr(road, &tmp);
        return;
    }
    const int kI = roadCalcNode1DList(&tmp, I, nullptr, nullptr);

    // The profile before the overlay at the range's ends; its nodes inside the range go.
    double vH = 0, vG = 0;
    roadCalcNode1DList(E, H, &vH, nullptr);
    if (G >= len - Eps)
        vG = roadNode1DAt(E, E->nElem - 1)->p.a;
    else
        roadCalcNode1DList(E, G, &vG, nullptr);
    int first = E->nElem, last = -1;
    for (int i = 0; i < E->nElem; i++) {
        const double s = roadNode1DAt(E, i)->s;
        if ((s > H + Eps || (H <= Eps && s >= -Eps)) && s <= G + Eps)
            first = std::min(first, i), last = i;
    }
    if (first <= last) roadListDeleteElementsDepr(road, E, first, last);

    const double O = fp.keep ? 0 : fp.reverse ? vG - tU : vH - tI;
    // The file's piece at the range's start, seen from there; its further nodes; a closing node.
    const tRoadNode1DPriv *t0 = roadNode1DAt(&tmp, kI);
    tRoadCubicPoly p0;
    RoadMovePolynom(t0->s - I, O, &t0->p, &p0);
    insertPiece(road, E, H, p0);
    for (int j = kI + 1; j < tmp.nElem; j++) {
        const tRoadNode1DPriv *t = roadNode1DAt(&tmp, j);
        if (t->s <= I + Eps || t->s >= u - Eps) continue;
        tRoadCubicPoly p = t->p;
        p.a += O;
        insertPiece(road, E, t->s - I + H, p);
    }
    // The closing node keeps the file's slope there (0 unless the file gives its end gradient),
    // so that the join behind it runs on without a kink.
    const double closing = tU + O;
    insertPiece(road, E, G, {closing, gU, 0, 0});
    const int iG = indexAt(E, G);

    // A link whose heights all come from its ends and files stays continuous behind the file.
    if (zp->index == 0 && zp->nodes.nElem == 0)
        for (int i = iG + 1; iG >= 0 && i < E->nElem; i++) {
            tRoadNode1DPriv *nd = roadNode1DAt(E, i);
            nd->p.a += closing - vG;
            if (!roadIsUnset(nd->value)) nd->value += closing - vG;
        }
    if (H > Eps) blendPiece(E, indexAt(E, H) - 1);
    if (G < len - Eps && iG >= 0 && iG < E->nElem - 1) blendPiece(E, iG);
    roadListDeleteElementListDepr(road, &tmp);
}

// The overlays of every File segment of the line that gives this profile.
void overlayFiles(tRoadInst *road, tRoadZProfilePriv *zp, const tRoadRefLinePriv *line)
{
    if (!(line->flags & ROAD_RL_HASFILE)) return;
    for (const tRoadSegmentPriv *seg = line->firstSeg; seg && zp->evaluated.nElem > 0;
         seg = seg->next) {
        tFileProfile fp;
        if (fileProfile(seg, zp->index, &fp)) overlayFile(road, zp, seg, fp, line->length);
    }
}

// A converted File segment's data as user nodes of the link's profiles: node i at the file
// point's position on the link (s[i] along the file, counted from the segment's end when the
// file runs backwards), its value as given or shifted onto the profile where the file begins.
int fileSegmentToProfiles(tRoadInst *road, tRoadObjEntry *linkEntry, const tRoadSegmentPriv *seg,
                          const double *s, int n)
{
    tRoadLinkRec *link = linkEntry ? roadLinkOf(road, linkEntry->Id) : nullptr;
    tRoadObjEntry *rl = refLineEntry(road, link);
    const auto *line = rl ? static_cast<const tRoadRefLinePriv *>(rl->Record) : nullptr;
    if (!line || !s || n < 2) return -1;
    const double len = line->length, sEnd = seg->sStart + seg->length;
    for (int index = 0; index < 3; index++) {
        tRoadZProfilePriv *zp = &link->zp[index];
        tFileProfile fp;
        if (zp->objId < 0 || !fileProfile(seg, index, &fp) || fp.file->nPoints != n) continue;
        double base = 0;
        if (!fp.keep) {
            // Where the file's first point lies: at the segment's start, or its end backwards.
            const double at = fp.reverse ? std::min(sEnd, len) : std::max(seg->sStart, 0.0);
            if (at <= Eps)
                base = index == 0 ? link->node[0].z : 0;
            else if (at >= len - Eps && zp->evaluated.nElem > 0)
                base = roadNode1DAt(&zp->evaluated, zp->evaluated.nElem - 1)->p.a;
            else
                roadCalcNode1DList(&zp->evaluated, at, &base, nullptr);
            base -= fp.factor * fp.data->e[0].value;
        }
        if (index == 0 && !zp->absolute) base -= line->start[2];
        for (int j = 0; j < fp.data->n; j++) {
            const tRoadExtFDataEntry &e = fp.data->e[j];
            if (e.idx < 0 || e.idx >= n) continue;
            const double pos =
                fp.reverse ? seg->sStart + s[n - 1] - s[e.idx] : seg->sStart + s[e.idx];
            const bool atEnd = pos >= len - Eps;
            tRoadNode1D rec{};
            rec.s = atEnd ? 0 : pos;
            rec.value = fp.factor * e.value + base;
            rec.gradient = rec.p2 = rec.p3 = ROAD_UNSET_VALUE;
            rec.lonRef = atEnd ? RLR_Node1 : RLR_Node0;
            rec.kind = RNI_Smooth;
            const tRoadNode1DPriv nd = roadNode1DFromRecord(rec, -1);
            const int i = roadNode1DListAppend(road, &zp->nodes, &nd, -1);
            if (i < 0) return -1;
            roadUpdateSet(road, roadNode1DAt(&zp->nodes, i)->objId);
        }
        roadUpdateSet(road, zp->objId);
    }
    return 0;
}

} // namespace

tRoadZProfilePriv *roadZProfileOf(tRoadInst *, const tRoadObjEntry *e)
{
    return e && isZType(e->Type) ? static_cast<tRoadZProfilePriv *>(e->Record) : nullptr;
}

int roadInitZP(tRoadInst *road, tRoadZProfilePriv *zp, int linkObjId, int index, int type, int id)
{
    zp->index = index;
    zp->absolute = 1;
    zp->smoothing = 0;
    roadNode1DListInit(&zp->evaluated, -1);
    const int got = roadAddObject(road, linkObjId, type, zp, id);
    zp->objId = got;
    roadNode1DListInit(&zp->nodes, got);
    if (got < 0) return -1;
    roadUpdateSetDependenciesAdd(road, got);
    return 0;
}

int roadAddZProfile(tRoadInst *road, int linkObjId, int type, const tRoadZProfile *rec, int id)
{
    if (roadCheckObjId(road, "adding z profile", linkObjId, ROAD_OT_LINK) != 0) return -1;
    if (!isZType(type)) {
        roadLog(road, -16, ROAD_MSG_ERROR, "Adding z profile - invalid profile type '%d'", type);
        return -1;
    }
    tRoadLinkRec *link = roadLinkOf(road, linkObjId);
    tRoadZProfilePriv *zp = &link->zp[type - ROAD_OT_ELEVATION];
    if (zp->objId < 0 || !roadGetObjEntry(road, zp->objId))
        if (roadInitZP(road, zp, linkObjId, type - ROAD_OT_ELEVATION, type, id) != 0) return -1;
    if (rec) {
        zp->absolute = rec->absolute;
        zp->smoothing = rec->smoothing;
        if (rec->nodes) refillNodes(road, zp, rec, 1.0, 1.0);
    }
    roadUpdateSet(road, zp->objId);
    return zp->objId;
}

int roadAddZPNode(tRoadInst *road, int profileId, const tRoadNode1D *rec, int dependsOnId, int id)
{
    if (roadCheckObjId(road, "adding node to z profile", profileId, -1) != 0) return -1;
    tRoadObjEntry *e = roadGetObjEntry(road, profileId);
    tRoadLinkRec *link = linkOfProfile(e);
    tRoadZProfilePriv *zp = roadZProfileOf(road, e);
    if (!link || !zp || !rec || (rec->lonRef != RLR_Node0 && rec->lonRef != RLR_Node1)) return -1;
    const double v = rec->value, g = rec->gradient;
    const tRoadNode1DPriv n = userNode(*rec, roadIsUnset(v) ? v : v / roadNode1DPercentFactor(road, e->Type, 0),
                                       roadIsUnset(g) ? g : g / roadNode1DPercentFactor(road, e->Type, 1), dependsOnId);
    // Behind every node: the update's resort puts it in place once the line is computed (a
    // line not yet computed would put every node at 0, where each would replace the last).
    const int i = roadNode1DListAppend(road, &zp->nodes, &n, id);
    if (i < 0) return -1;
    const int nodeId = roadNode1DAt(&zp->nodes, i)->objId;
    roadUpdateSet(road, nodeId);
    return nodeId;
}

void roadDeleteZP(tRoadInst *road, tRoadZProfilePriv *zp)
{
    roadListDeleteElementListDepr(road, &zp->nodes);
    roadListDeleteElementListDepr(road, &zp->evaluated);
    zp->startValue = zp->endValue = zp->startGradient = zp->endGradient = zp->smoothing = 0;
}

int roadUpdateZProfile(tRoadInst *road, tRoadZProfilePriv *zp)
{
    tRoadObjEntry *e = roadGetObjEntry(road, zp->objId);
    tRoadLinkRec *link = linkOfProfile(e);
    tRoadObjEntry *rl = refLineEntry(road, link);
    const tRoadRefLinePriv *line = rl ? static_cast<const tRoadRefLinePriv *>(rl->Record) : nullptr;
    if (!link || !line) return -1;
    const double len = line->length;

    roadResortNode1DList(road, rl, &zp->nodes, len);
    roadListDeleteElementListDepr(road, &zp->evaluated);
    // The user's nodes where the resort put them (on the line, snapped to its ends).
    for (int i = 0; i < zp->nodes.nElem;) {
        tRoadNode1DPriv *n = roadNode1DAt(&zp->nodes, i);
        const double s = n->s;
        if (s < -Eps) {
            roadListDeleteElementDepr(road, &zp->nodes, i);
            continue;
        }
        tRoadNode1DPriv copy = *n;
        if (zp->index == 0 && !zp->absolute && !roadIsUnset(copy.value)) copy.value += line->start[2];
        roadListAddElementDepr(road, &zp->evaluated, s, reinterpret_cast<const tRoadListElem *>(&copy), -1);
        i++;
    }
    double sv, sg, ev, eg;
    int js, je;
    endValue(road, link, zp, 0, &sv, &sg, &js);
    endValue(road, link, zp, 1, &ev, &eg, &je);
    if (js && roadCheckNode1DListCompletion(&zp->evaluated, len, 0) >= 0)
        roadListDeleteElementDepr(road, &zp->evaluated, 0);
    if (je && roadCheckNode1DListCompletion(&zp->evaluated, len, 1) >= 0)
        roadListDeleteElementDepr(road, &zp->evaluated, zp->evaluated.nElem - 1);
    roadUpdateNode1DList(road, &zp->evaluated, RNI_Smooth, zp->smoothing, 0, sv, sg, js, len, ev, eg, je);

    if (zp->index == 0 && zp->evaluated.nElem > 0) {
        link->node[0].z = roadNode1DAt(&zp->evaluated, 0)->p.a;
        link->node[1].z = roadNode1DAt(&zp->evaluated, zp->evaluated.nElem - 1)->p.a;
    }
    overlayFiles(road, zp, line);
    if (zp->index == 0 && zp->evaluated.nElem > 0) {
        double lo = 0, hi = 0;
        roadGetNode1DListExtrema(road, &zp->evaluated, &lo, &hi);
        link->bbox[2] = lo;
        link->bbox[5] = hi;
        if (lo > -1000) road->BBox[2] = std::min(road->BBox[2], lo);
        if (hi < 10000) road->BBox[5] = std::max(road->BBox[5], hi);
    }
    for (int i = 0; i < zp->nodes.nElem; i++)
        if (tRoadObjEntry *ne = roadGetObjEntry(road, roadNode1DAt(&zp->nodes, i)->objId))
            roadUpdateObjectUpdated(road, ne);
    if (e) roadUpdateObjectUpdated(road, e);
    return 0;
}

int roadReverseZProfile(tRoadInst *road, tRoadZProfilePriv *zp, double len)
{
    // The user's nodes alone do not say how the profile runs to a free end (the automatic end
    // nodes bring their kind there): with automatic end nodes in place the reversal turns one
    // into a node of the user's where the piece it now starts needs its kind.
    tRoadNodeList *l = &zp->nodes;
    const auto autoNode = [&](double s, int lonRef, double v, double g) {
        tRoadNode1DPriv n{};
        n.objId = -1;
        n.lonRef = lonRef;
        n.kind = RNI_Smooth;
        n.value = v;
        n.gradient = g;
        n.dependsOn = ROAD_NODE_AUTO;
        n.p = {v, roadIsUnset(g) ? 0 : g, 0, 0};
        roadListAddElementDepr(road, l, s, reinterpret_cast<const tRoadListElem *>(&n), -1);
    };
    if (l->nElem > 0) {
        if (roadCheckNode1DListCompletion(l, len, 0) < 0) autoNode(0, RLR_Node0, zp->startValue, zp->startGradient);
        if (roadCheckNode1DListCompletion(l, len, 1) < 0) autoNode(len, RLR_Node1, zp->endValue, zp->endGradient);
    }
    std::swap(zp->startValue, zp->endValue);
    std::swap(zp->startGradient, zp->endGradient);
    roadReverseNode1DList(road, l, len);
    for (int i = l->nElem - 1; i >= 0; i--)
        if (roadNode1DAt(l, i)->dependsOn == ROAD_NODE_AUTO) roadListDeleteElementDepr(road, l, i);
    return 0;
}

int roadLinkCalcZProfile(const tRoadLinkRec *link, double s, int type, double *value, double *slope)
{
    if (!link || !isZType(type)) return -1;
    return roadCalcNode1DList(&link->zp[type - ROAD_OT_ELEVATION].evaluated, s, value, slope);
}

int roadZProfileCheckForJunc(tRoadInst *road, const tRoadLinkRec *link, int index, int *fromStart, int *fromEnd)
{
    if (fromStart) *fromStart = roadZProfileJunctionDefines(road, link, index, 0);
    if (fromEnd) *fromEnd = roadZProfileJunctionDefines(road, link, index, 1);
    return 0;
}

int roadAlignElevationProfile(tRoadInst *, tRoadLinkRec *link, double dz, int fromStart)
{
    tRoadNodeList *l = &link->zp[0].evaluated;
    const int n = l->nElem;
    const double len = roadLinkGetLength(link);
    if (n == 0 || len <= Eps) return 0;
    const double k = dz / len;
    if (!fromStart) {
        for (int i = n - 1; i >= 1; i--) {
            tRoadNode1DPriv *nd = roadNode1DAt(l, i);
            const double next = i + 1 < n ? roadNode1DAt(l, i + 1)->s : len;
            nd->p.a += k * (next - nd->s);
        }
    } else {
        for (int i = 0; i <= n - 2; i++) {
            tRoadNode1DPriv *nd = roadNode1DAt(l, i);
            nd->p.a += i == 0 ? k * nd->s : k * (nd->s - roadNode1DAt(l, i - 1)->s);
        }
    }
    return 0;
}

// ---- public API ----

int RoadAddZProfile(tRoadInst *road, int linkObjId, int type, const tRoadZProfile *rec)
{
    return road ? roadAddZProfile(road, linkObjId, type, rec, -1) : -1;
}

int RoadGetZProfileObjId(tRoadInst *road, int linkObjId, int type)
{
    if (!isZType(type) || roadCheckObjId(road, "getting zprofile objId", linkObjId, ROAD_OT_LINK) != 0) return -1;
    return roadLinkOf(road, linkObjId)->zp[type - ROAD_OT_ELEVATION].objId;
}

int RoadGetZProfile(tRoadInst *road, int profileId, tRoadZProfile *rec)
{
    const int rc = roadCheckObjId(road, "getting z profile", profileId, -1);
    if (rc != 0) return ROAD_ERR_OBJID;
    tRoadObjEntry *e = roadGetObjEntry(road, profileId);
    if (!isZType(e->Type))
        return roadLog(road, -16, ROAD_MSG_ERROR, "Getting z profile - invalid object type '%d'", e->Type);
    if (!linkOfProfile(e)) return roadLog(road, -16, ROAD_MSG_ERROR, "Getting z profile - invalid or unknown parent object");
    const tRoadZProfilePriv *zp = roadZProfileOf(road, e);
    if (!rec) return -1;
    rec->absolute = zp->absolute;
    rec->smoothing = zp->smoothing;
    rec->count = 0;
    rec->nodes = nullptr;
    int n = 0;
    for (int i = 0; i < zp->nodes.nElem; i++) n += roadNode1DAt(&zp->nodes, i)->dependsOn != ROAD_NODE_AUTO;
    if (n == 0) return 0;
    rec->nodes = static_cast<tRoadNode1D *>(roadMemCalloc(n, sizeof(tRoadNode1D)));
    if (!rec->nodes) return ROAD_ERR_MEMORY;
    const double f = roadNode1DPercentFactor(road, e->Type, 0), g = roadNode1DPercentFactor(road, e->Type, 1);
    for (int i = 0; i < zp->nodes.nElem; i++) {
        const tRoadNode1DPriv *nd = roadNode1DAt(&zp->nodes, i);
        if (nd->dependsOn == ROAD_NODE_AUTO) continue;
        rec->nodes[rec->count++] = {nd->sGiven,      scaled(nd->value, f), scaled(nd->gradient, g), ROAD_UNSET_VALUE,
                                    ROAD_UNSET_VALUE, nd->lonRef,          nd->kind};
    }
    return rec->count;
}

int RoadSetZProfile(tRoadInst *road, int profileId, const tRoadZProfile *rec)
{
    if (roadCheckObjId(road, "setting z profile", profileId, -1) != 0) return ROAD_ERR_OBJID;
    tRoadObjEntry *e = roadGetObjEntry(road, profileId);
    if (!isZType(e->Type))
        return roadLog(road, -16, ROAD_MSG_ERROR, "Setting z profile - invalid profile type '%d'", e->Type);
    if (!linkOfProfile(e)) return roadLog(road, -16, ROAD_MSG_ERROR, "Setting z profile - invalid or unknown parent object");
    if (!rec) return -1;
    tRoadZProfilePriv *zp = roadZProfileOf(road, e);
    zp->absolute = rec->absolute;
    zp->smoothing = rec->smoothing;
    if ((road->Mode & 0xa0005) != 0x4) refillNodes(road, zp, rec, roadNode1DPercentFactor(road, e->Type, 0), roadNode1DPercentFactor(road, e->Type, 1));
    roadUpdateSet(road, profileId);
    return 0;
}

void RoadDeleteZProfile(tRoadInst *road, int profileId)
{
    if (roadCheckObjId(road, "deleting z profile", profileId, -1) != 0) return;
    tRoadObjEntry *e = roadGetObjEntry(road, profileId);
    if (!isZType(e->Type)) {
        roadLog(road, -16, ROAD_MSG_ERROR, "Deleting z profile - invalid profile type '%d'", e->Type);
        return;
    }
    if (tRoadLinkRec *link = linkOfProfile(e)) roadUpdateSet(road, roadLinkGetRefLineId(link));
    roadDeleteZP(road, roadZProfileOf(road, e));
}

int RoadZProfileCheckForJunc(tRoadInst *road, int profileId, int *fromStart, int *fromEnd)
{
    if (roadCheckObjId(road, "Checking height from junction", profileId, -1) != 0) return ROAD_ERR_OBJID;
    tRoadObjEntry *e = roadGetObjEntry(road, profileId);
    if (!isZType(e->Type))
        return roadLog(road, ROAD_ERR_OBJID, ROAD_MSG_ERROR, "Checking height from junction - invalid type '%d'", e->Type);
    return roadZProfileCheckForJunc(road, linkOfProfile(e), e->Type - ROAD_OT_ELEVATION, fromStart, fromEnd);
}

int RoadGetElevationBBox(tRoadInst *road, int objId, tRoadElevationBBox *box)
{
    if (roadCheckObjId(road, "getting elevation bounding box", objId, -1) != 0) return ROAD_ERR_OBJID;
    tRoadObjEntry *e = roadGetObjEntry(road, objId);
    if (e->Type != ROAD_OT_LINK)
        return roadLog(road, ROAD_ERR_OBJID, ROAD_MSG_ERROR,
                       "Getting elevation bounding box - elevation for objects of type '%s' not available",
                       RoadObjectType2Str(e->Type));
    const tRoadLinkRec *link = roadLinkOf(road, objId);
    if (box) {
        box->min[0] = 0, box->min[1] = link->bbox[2];
        box->max[0] = roadLinkGetLength(link), box->max[1] = link->bbox[5];
    }
    return 0;
}

// ---- kind ----

namespace {

int zpAdd(tRoadInst *road, const tRoadAddArgs *a)
{
    return roadAddZProfile(road, a->ParentId, a->Type, static_cast<const tRoadZProfile *>(a->Record), a->Id);
}
int zpGet(tRoadInst *road, int id, void *record, void *)
{
    const int n = RoadGetZProfile(road, id, static_cast<tRoadZProfile *>(record));
    return n < 0 ? n : 0;
}
int zpSet(tRoadInst *road, int id, void *record, int)
{
    return RoadSetZProfile(road, id, static_cast<const tRoadZProfile *>(record));
}
int zpDelete(tRoadInst *road, int id)
{
    RoadDeleteZProfile(road, id);
    return 0;
}
void zpFree(tRoadInst *, int, void *record)
{
    auto *r = static_cast<tRoadZProfile *>(record);
    free(r->nodes);
    r->nodes = nullptr;
    r->count = 0;
}
int zpUpdate(tRoadInst *road, tRoadObjEntry *e, int)
{
    return e->Record ? roadUpdateZProfile(road, static_cast<tRoadZProfilePriv *>(e->Record)) : -1;
}
int zpChildIds(tRoadInst *, tRoadObjEntry *e, tRoadIdList *ids)
{
    const auto *zp = static_cast<const tRoadZProfilePriv *>(e->Record);
    for (int i = 0; zp && i < zp->nodes.nElem; i++)
        if (int id = roadNode1DAt(&zp->nodes, i)->objId; id >= 0 && roadIdListAdd(ids, id) != 0) return ROAD_ERR_MEMORY;
    return 0;
}

// After a z profile: the lane paths of every lane of the link, the junctions at its nodes, the
// user paths with nodes, and the items of the link's reference line.
int zpSuccessors(tRoadInst *road, tRoadObjEntry *e)
{
    const tRoadLinkRec *link = linkOfProfile(e);
    if (!link) return 0;
    tRoadUpdList *l = roadUpdateSuccList(e, 6);
    if (!l) return ROAD_ERR_MEMORY;
    roadLinkAddPathSuccessors(road, link, l);
    roadLinkAddItemSuccessors(road, link, l);
    return 0;
}

// Before a z profile: the lane sections of its link (its nodes follow by the core's rule).
int zpPredecessors(tRoadInst *road, const tRoadObjEntry *e, tRoadUpdList *lists)
{
    const tRoadObjEntry *link = e->Parent;
    for (int i = 0; link && i < link->Children.Cap; i++)
        if (const tRoadObjEntry *c = link->Children.Entry[i]; c && c->Type == ROAD_OT_LANESECTION)
            roadUpdListInsert(&lists[6], c->Id, 4);
    (void)road;
    return 0;
}

} // namespace

void roadZProfileRegisterKinds(void)
{
    tRoadKind k{};
    k.RecordSize = sizeof(tRoadZProfile);
    k.FreeContent = zpFree;
    k.Add = zpAdd;
    k.Get = zpGet;
    k.Set = zpSet;
    k.Delete = zpDelete;
    k.Update = zpUpdate;
    k.ChildIds = zpChildIds;
    k.Node1DIds = zpChildIds;
    k.Successors = zpSuccessors;
    k.Predecessors = zpPredecessors;
    for (int t = ROAD_OT_ELEVATION; t <= ROAD_OT_CAMBER; t++) roadKindRegisterDefault(t, &k);
    if (!RoadRefLine_Services.FileSegmentToProfiles)
        RoadRefLine_Services.FileSegmentToProfiles = fileSegmentToProfiles;
}
