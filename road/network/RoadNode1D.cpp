// Road 1D node lists: the node element and the list operations every owner of a scalar profile
// runs (append, resort, piece update with automatic end nodes and smooth runs, evaluation,
// extrema, reversal, thinning, completion), the exchange form, the 1D node profile and the
// public node API. One thread per instance; roadCalcNode1DList allocates nothing.
#include "road/network/RoadNode1D.h"

#include "road/core/Road.h"
#include "road/network/RoadConPath.h"
#include "road/core/RoadKind.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLateralOffset.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadPath.h"
#include "road/geometry/RoadSpline.h"
#include "road/network/RoadZProfile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const double Eps = 1e-9;
const double SnapDist = 0.015; // nodes this close to an end are put on it

bool eq(double a, double b)
{
    return std::fabs(a - b) <= Eps;
}

// The list code handles a node through its generic element type, so the node struct has to begin
// with the same fields as tRoadListElem.
tRoadListElem *elem(tRoadNode1DPriv *n)
{
    return reinterpret_cast<tRoadListElem *>(n);
}

void fixLengths(tRoadNodeList *l)
{
    roadNodeListFixLengths(l);
}

// Frees a node and deletes its object.
void dropNode(tRoadInst *road, tRoadNode1DPriv *n)
{
    // A node without an object has objId -1; then just its memory is released.
    if (n->objId >= 0) roadDeleteObject(road, n->objId);
    free(n);
}

// The marker sits in the dependsOn field in place of an object id, so writing another value there
// turns an automatic node into a user's node.
bool isAuto(const tRoadNode1DPriv *n)
{
    return n->dependsOn == ROAD_NODE_AUTO;
}

// Puts the nodes, in the order given, into the list at their s: a node landing on an earlier one
// replaces it, an automatic one is dropped instead. The array keeps its capacity (doubling from 2
// when it must grow).
void rebuildList(tRoadInst *road, tRoadNodeList *l, const std::vector<tRoadNode1DPriv *> &nodes)
{
    std::vector<tRoadNode1DPriv *> out;
    out.reserve(nodes.size());
    for (tRoadNode1DPriv *n : nodes) {
        // out stays sorted by s. Searching from s - Eps also finds a node lying slightly below, so
        // a node at 10 meets one already at 10 - 5e-10 instead of landing beside it.
        auto it = std::lower_bound(out.begin(), out.end(), n->s - Eps,
                                   [](const tRoadNode1DPriv *a, double s) { return a->s < s; });
        if (it != out.end() && eq((*it)->s, n->s)) {
            // At the same place the node that comes later in the given order wins, unless it is
            // automatic. The loser is deleted together with its object.
            if (isAuto(n)) {
                dropNode(road, n);
            } else {
                dropNode(road, *it);
                *it = n;
            }
            continue;
        }
        out.insert(it, n);
    }
    const int need = int(out.size());
    if (need > l->Cap) {
        // Five nodes in a list that has no array yet lead to a capacity of 2, 4, then 8.
        int cap = l->Cap > 0 ? l->Cap : 2;
        while (cap < need) cap *= 2;
        void *a = roadMemRealloc(l->Elem, cap, sizeof(void *));
        if (!a) { // keep what fits; the rest is lost with a memory shortage anyway
            for (size_t i = size_t(l->Cap); i < out.size(); i++) dropNode(road, out[i]);
            out.resize(size_t(l->Cap));
        } else {
            l->Elem = static_cast<tRoadListElem **>(a);
            l->Cap = cap;
        }
    }
    // Unused slots are cleared, so no pointer to a dropped node stays behind in the array.
    for (int i = 0; i < l->Cap; i++) l->Elem[i] = i < int(out.size()) ? elem(out[size_t(i)]) : nullptr;
    l->nElem = int(out.size());
    // An empty list gives its array back; Cap has to return to 0 with it, or the next insertion
    // would write into freed memory.
    if (l->nElem == 0) {
        free(l->Elem);
        l->Elem = nullptr;
        l->Cap = 0;
    }
    fixLengths(l);
}

// Takes the nodes out of the list (the array stays for rebuildList).
std::vector<tRoadNode1DPriv *> takeNodes(tRoadNodeList *l)
{
    // Ownership passes to the vector: the caller must hand each node to rebuildList or drop it, or
    // it leaks together with its object.
    std::vector<tRoadNode1DPriv *> v;
    for (int i = 0; i < l->nElem; i++) v.push_back(roadNode1DAt(l, i));
    for (int i = 0; i < l->nElem; i++) l->Elem[i] = nullptr;
    l->nElem = 0;
    return v;
}

// An unset gradient is stored as unset, so the piece update can still tell that it has to estimate
// a slope, while the first polynomial takes 0 for it. Position and length stay 0 until the node is
// put into a list.
tRoadNode1DPriv newNode(double sGiven, int lonRef, int kind, double value, double gradient,
                        int dependsOn)
{
    tRoadNode1DPriv n{};
    n.objId = -1;
    n.sGiven = sGiven;
    n.lonRef = lonRef;
    n.kind = kind;
    n.value = value;
    n.gradient = gradient;
    n.dependsOn = dependsOn;
    n.p = {value, roadIsUnset(gradient) ? 0 : gradient, 0, 0};
    return n;
}

// Inserts a copy of node at s (a new object when the list has an owner); its index or negative.
int insertAt(tRoadInst *road, tRoadNodeList *l, double s, const tRoadNode1DPriv &node)
{
    // The copy gives up the object id of its source, so that two nodes do not claim the same
    // object.
    tRoadNode1DPriv tmp = node;
    tmp.objId = -1;
    return roadListAddElementDepr(road, l, s, reinterpret_cast<const tRoadListElem *>(&tmp), -1);
}

// Handed to the list code when the element kind is registered. It answers nonzero for automatic
// nodes, the same ones that rebuildList gives up when their place is taken.
int keepsExisting(const tRoadListElem *e)
{
    return reinterpret_cast<const tRoadNode1DPriv *>(e)->dependsOn == ROAD_NODE_AUTO;
}

// ---- owners of node lists ----

// The owner entry of a list (NULL for lists without owner).
tRoadObjEntry *ownerOf(tRoadInst *road, const tRoadNodeList *l)
{
    return l && l->OwnerId >= 0 ? roadGetObjEntry(road, l->OwnerId) : nullptr;
}

// Relies on the type numbers of elevation, slope and camber following one another without another
// type in between.
bool isZProfile(int type)
{
    return type >= ROAD_OT_ELEVATION && type <= ROAD_OT_CAMBER;
}

// The lane section a section-relative owner (a lane, a lateral offset of a section) lies in.
tRoadLaneSectionPriv *sectionOfOwner(const tRoadObjEntry *owner)
{
    // NULL also for a lateral offset that hangs directly on a link. Callers take NULL to mean that
    // positions are not relative to a section and need no correction by the section's start.
    if (!owner) return nullptr;
    if (owner->Type == ROAD_OT_LANE)
        return owner->Parent && owner->Parent->Type == ROAD_OT_LANESECTION
                   ? static_cast<tRoadLaneSectionPriv *>(owner->Parent->Record)
                   : nullptr;
    if (owner->Type == ROAD_OT_LATOFFSET && owner->Parent &&
        owner->Parent->Type == ROAD_OT_LANESECTION)
        return static_cast<tRoadLaneSectionPriv *>(owner->Parent->Record);
    return nullptr;
}

// One registered kind of profile carrier: the object type and the callbacks that give its length
// and profile slot.
struct tCarrierSlot {
    int type;
    tRoadProfileCarrier carrier;
};
// The table is shared by all road instances and kept without gaps: the first nCarriers entries are
// in use.
tCarrierSlot Carriers[4];
int nCarriers = 0;

// The node-profile slot of a carrier, NULL when it has none.
int *nodeProfileSlot(tRoadInst *road, tRoadObjEntry *carrier)
{
    // The pointer leads to where the carrier keeps its profile id, so writing through it attaches
    // or detaches a profile.
    const tRoadProfileCarrier *c = roadProfileCarrierOf(carrier);
    return c && c->NodeProfileSlot ? c->NodeProfileSlot(road, carrier) : nullptr;
}

double carrierLength(tRoadInst *road, tRoadObjEntry *carrier)
{
    const tRoadProfileCarrier *c = roadProfileCarrierOf(carrier);
    return c && c->Length ? c->Length(road, carrier) : -1;
}

// Whether values of the owner are slopes whose sign follows the direction (slope profiles and
// lateral offsets) rather than heights or widths (whose gradients do).
bool valueFollowsDirection(const tRoadObjEntry *owner)
{
    // When a list is reversed, a lateral offset of 2 growing by 0.1 per metre becomes -2 at that
    // point, still with gradient 0.1, while a width of 2 keeps its value and gets the gradient
    // -0.1.
    return owner && (owner->Type == ROAD_OT_SLOPE || owner->Type == ROAD_OT_LATOFFSET);
}

// From the internal to the public unit: with the factor 100 a slope of 0.02 is given out as 2. The
// unset marker passes unscaled, as it would not be recognised after a multiplication. fromPublic
// is the inverse.
double toPublic(double v, double f)
{
    return roadIsUnset(v) ? v : v * f;
}
double fromPublic(double v, double f)
{
    return roadIsUnset(v) ? v : v / f;
}

} // namespace

// ---- lists ----

void roadNodeListFixLengths(tRoadNodeList *l)
{
    // An element reaches to the start of the next one, and the last one has length 0. Nodes at 0,
    // 30 and 100 get the lengths 30, 70 and 0, and the covers flag is set on the first two. It has
    // to run after nodes are added or removed, since the piece update divides by these lengths.
    for (int i = 0; l && i < l->nElem; i++) {
        tRoadListElem *e = l->Elem[i];
        e->sEnd = i + 1 < l->nElem ? l->Elem[i + 1]->s : e->s;
        e->Length = e->sEnd - e->s;
        e->Flags = e->Length > Eps ? e->Flags | ROAD_LISTELEM_COVERS : e->Flags & ~ROAD_LISTELEM_COVERS;
    }
}

double roadNode1DPercentFactor(const tRoadInst *road, int ownerType, int gradient)
{
    // Grades are the values of a slope profile and the gradients of an elevation profile. Other
    // combinations, such as the gradient of a slope profile, keep the factor 1 even when
    // percentages are switched on.
    const int percentType = gradient ? ROAD_OT_ELEVATION : ROAD_OT_SLOPE;
    return ownerType == percentType && RoadGradeAndSlopeInPercentage(road) == 1 ? 100.0 : 1.0;
}

tRoadNode1DPriv roadNode1DFromRecord(const tRoadNode1D &r, int dependsOn)
{
    // The numbers are taken as they come, without the percent factor, so a caller with percent
    // values has to convert them. A gradient given for a constant node is stored in the node but
    // left out of its piece. The node has no object and no position yet.
    tRoadNode1DPriv n{};
    n.objId = -1;
    n.sGiven = r.s;
    n.lonRef = r.lonRef;
    n.kind = r.kind;
    n.value = r.value;
    n.gradient = r.gradient;
    n.dependsOn = dependsOn;
    switch (r.kind) {
    case RNI_Cubic: n.p = {r.value, r.gradient, r.p2, r.p3}; break;
    case RNI_Constant:
    case RNI_ConstantNext: n.p = {r.value, 0, 0, 0}; break;
    default: n.p = {r.value, roadIsUnset(r.gradient) ? 0 : r.gradient, 0, 0}; break;
    }
    return n;
}

int roadNode1DRefuseNegativeWidth(tRoadInst *road, const char *what, int objId, const tRoadNode1D &r)
{
    // A value of -1e-8 still passes, -2e-8 is refused. The answer 1 tells the caller that the node
    // was refused and the message already logged.
    if (!(r.value < -1.1e-8)) return 0;
    if (r.kind == RNI_Cubic)
        roadLog(road, -10, ROAD_MSG_ERROR, "%s (object %h) - negative width (%f %f %f %f) is not allowed", what, objId,
                r.value, r.gradient, r.p2, r.p3);
    else
        roadLog(road, -10, ROAD_MSG_ERROR, "%s (object %h) - negative width (%g %g) is not allowed", what, objId,
                r.value, roadIsUnset(r.gradient) ? 0.0 : r.gradient);
    return 1;
}

void roadNode1DListInit(tRoadNodeList *list, int ownerId)
{
    *list = tRoadNodeList{};
    // Kind 5 is the element kind that roadNode1DRegisterKinds registers for 1D nodes;
    // roadCalcNode1DList refuses lists of another kind. The record has just been overwritten
    // without freeing anything, so a list that still holds nodes must be cleared before it is
    // initialised again.
    list->Kind = 5;
    list->OwnerId = ownerId;
}

void roadNode1DListClear(tRoadInst *road, tRoadNodeList *list)
{
    if (list) roadListDeleteElementListDepr(road, list);
}

int roadNode1DListAppend(tRoadInst *road, tRoadNodeList *list, const tRoadNode1DPriv *node, int id)
{
    if (!list || !node) return -1;
    // The key is a placeholder that merely puts the node last: three nodes appended to an empty
    // list sit at 0, 1 and 2. The real s comes from roadResortNode1DList, so positions and pieces
    // mean nothing until that has run.
    const double key = list->nElem == 0 ? 0.0 : roadNode1DAt(list, list->nElem - 1)->sNext + 1.0;
    tRoadNode1DPriv tmp = *node;
    tmp.objId = -1;
    const int i = roadListAddElementDepr(road, list, key, reinterpret_cast<const tRoadListElem *>(&tmp), id);
    // The next append reads sNext of the last node, which is refreshed here.
    if (i >= 0) fixLengths(list);
    return i;
}

int roadResortNode1DList(tRoadInst *road, tRoadObjEntry *refLine, tRoadNodeList *list, double length)
{
    // Turns the given distances and references into positions for the current length and puts the
    // nodes in order. sGiven itself is left alone, so the list can follow later changes of length.
    // The pieces are not computed here: roadUpdateNode1DList has to follow.
    if (!list || list->nElem == 0) return 0;
    tRoadObjEntry *owner = ownerOf(road, list);
    const bool bump = owner && owner->Type == ROAD_OT_NODE1DPROFILE && owner->Parent &&
                      owner->Parent->Type == ROAD_OT_BUMP_RAISEDPROFILE;
    const tRoadLaneSectionPriv *sec = sectionOfOwner(owner);

    std::vector<tRoadNode1DPriv *> nodes = takeNodes(list);
    std::vector<tRoadNode1DPriv *> keep;
    for (size_t i = 0; i < nodes.size(); i++) {
        tRoadNode1DPriv *n = nodes[i];
        const bool fromStart = n->lonRef == RLR_Node0 || n->lonRef == RLR_LinkNode0;
        double s;
        // An automatic node belongs to an end and not to a distance: the first node of the list
        // goes to 0, another one to the current length.
        if (isAuto(n)) {
            s = i == 0 ? 0.0 : length;
        } else if (bump || (sec && n->dependsOn == -1) || !refLine) {
            // Measured on the list itself: the given s counts from its start or its end.
            s = fromStart ? n->sGiven : length - n->sGiven;
        } else {
            // The result counts along the whole line, so the start of the section is taken off:
            // 130 in a section that starts at 100 becomes 30. A negative result is left as it is
            // and falls out at the range test below.
            s = roadGetSOnRefLine(road, ROAD_OT_NODE1D, refLine, n->dependsOn, n->sGiven, n->lonRef, 0, 0);
            if (sec && s >= 0) s -= sec->s;
        }
        // A node measured from one end that lands within 0.015 of the opposite end is put exactly
        // on it. On a length of 50, a node given 50.01 from the start moves to 50, and one given
        // 49.99 from the end moves to 0. This has to come before the range test, which would
        // delete the first of them.
        if (!isAuto(n) && std::fabs(n->sGiven) > Eps) {
            const auto near = [](double d) { return std::fabs(d) < SnapDist - 1e-9 || eq(std::fabs(d), SnapDist); };
            if (n->lonRef == RLR_Node1 && near(s))
                s = 0;
            else if (n->lonRef == RLR_Node0 && near(length - s))
                s = length;
        }
        // Nodes outside the range are deleted with their objects and do not come back: when the
        // length shrinks from 100 to 60, a node given 80 from the start is lost, even if the
        // length grows again later.
        if (s < -Eps || s > length + Eps) {
            dropNode(road, n);
            continue;
        }
        n->s = s;
        keep.push_back(n);
    }
    rebuildList(road, list, keep);
    if (list->nElem == 1) { // a single node covers the list
        tRoadNode1DPriv *n = roadNode1DAt(list, 0);
        n->sNext = length;
        n->length = length - n->s;
    }
    return 0;
}

namespace {

// The piece update: values reached at the nodes, slope estimates, pieces by kind and splines
// through smooth runs.
struct tPieceUpdate {
    tRoadNodeList *l;
    int n;
    std::vector<double> v; // value at each node: the stored one, or where the gradients lead

    tRoadNode1DPriv *at(int i) const { return roadNode1DAt(l, i); }
    double len(int i) const { return at(i)->length; }
    bool hasGrad(int i) const { return !roadIsUnset(at(i)->gradient); }

    // Start slope of piece k.
    double gs(int k) const
    {
        // A fixed slope comes first: the cubic's own b, then a given gradient. Otherwise the piece
        // before decides, so that the curve joins without a kink: after a line rising from 0 to 2
        // over 10 m the slope is 0.2, and after a smooth piece it is the slope of the line from
        // the previous to the next value. With nothing to go by it is 0.
        const tRoadNode1DPriv *nk = at(k);
        if (nk->kind == RNI_Cubic) return nk->p.b;
        if (hasGrad(k)) return nk->gradient;
        if (k == 0) return 0;
        const tRoadNode1DPriv *q = at(k - 1);
        switch (q->kind) {
        case RNI_Linear: return q->length > Eps ? (v[size_t(k)] - v[size_t(k - 1)]) / q->length : 0;
        case RNI_Cubic: return roadCubicPolyDeriv(q->p, q->length);
        case RNI_Smooth:
            if (k == n - 1) return 0;
            return (v[size_t(k + 1)] - v[size_t(k - 1)]) / (q->length + nk->length);
        default: return 0;
        }
    }
    // End slope of piece k: the slope at node k + 1.
    double ge(int k) const
    {
        // The counterpart of gs, seen from the piece on the left, with the same precedence.
        // Between two smooth pieces without given gradients both return the same slope, so the
        // curve has no kink at the node. The last node is dealt with before v[k + 2] is read,
        // which would otherwise lie past the end.
        if (k >= n - 1) return 0;
        const tRoadNode1DPriv *r = at(k + 1);
        if (r->kind == RNI_Cubic) return r->p.b;
        if (hasGrad(k + 1)) return r->gradient;
        if (k + 1 == n - 1) return 0;
        switch (r->kind) {
        case RNI_Smooth: return (v[size_t(k + 2)] - v[size_t(k)]) / (len(k) + r->length);
        case RNI_Linear: return r->length > Eps ? (v[size_t(k + 2)] - v[size_t(k + 1)]) / r->length : 0;
        default: return 0;
        }
    }
    // Hermite piece over [0, u] from (o, g0) to (w, g1).
    static tRoadCubicPoly hermite(double o, double w, double g0, double g1, double u)
    {
        // A piece without length cannot be scaled and keeps just its value and slope. Otherwise
        // the slopes are multiplied by u for the unit interval and the polynomial is stretched
        // back to u: from 0 to 1 with flat ends over 10 m this gives 0.03 x^2 - 0.002 x^3.
        if (u <= Eps) return {o, g0, 0, 0};
        tRoadCubicPoly unit;
        roadGet1DCPCoeff(o, w, g0 * u, g1 * u, &unit);
        tRoadCubicPoly out;
        RoadScalePolynom(u, 1.0, &unit, &out);
        return out;
    }
    // The spline through the run m .. i replaces the pieces m .. i-1; false when refused.
    bool spline(int m, int i, double smoothing) const
    {
        const int cnt = i - m + 1;
        std::vector<double> x(static_cast<size_t>(cnt)), y(static_cast<size_t>(cnt));
        for (int j = 0; j < cnt; j++) {
            x[size_t(j)] = at(m + j)->s - at(m)->s;
            y[size_t(j)] = v[size_t(m + j)];
        }
        // Weights are made just for a run of five or more nodes with a nonzero smoothing; shorter
        // runs get the spline without weights. When the weights cannot be had, the pieces already
        // in place stay.
        const bool smooth = std::fabs(smoothing) > Eps && cnt > 4;
        double *w = smooth ? roadGetWeightFactor(cnt, smoothing) : nullptr;
        if (smooth && !w) return false;
        // x counts from the first node of the run. The end slopes come from gs and ge, so the
        // spline joins the pieces on both sides of the run with the slopes those use.
        tRoadSpline *sp = SplineNew(cnt, x.data(), y.data(), smooth ? ROAD_SPLINE_APPROX_SLOPES : ROAD_SPLINE_SLOPES,
                                    w, gs(m), ge(i - 1));
        free(w);
        if (!sp) return false;
        // cnt nodes make cnt - 1 pieces, so the piece of the run's last node is not touched.
        for (int j = 0; j < cnt - 1; j++) at(m + j)->p = sp->coef[j];
        SplineDelete(&sp);
        return true;
    }
};

} // namespace

int roadUpdateNode1DList(tRoadInst *road, tRoadNodeList *list, int endKind, double smoothing,
                         double sStart, double vStart, double gStart, int forceStart, double sEnd,
                         double vEnd, double gEnd, int forceEnd)
{
    // Needs the positions s to be set already. It adds or refreshes the automatic end nodes, finds
    // the value reached at each node, computes the pieces and finally settles the last node. A
    // negative sStart or sEnd leaves that end without a new automatic node. The end values and
    // gradients go into automatic nodes; vStart also serves a first node that has no value.
    if (!list) return -1;
    // Automatic end nodes.
    const auto resetAuto = [&](tRoadNode1DPriv *n, int lonRef, double v, double g) {
        // An automatic node already in place takes over the current end settings, which may have
        // changed since it was made. Its kind is overwritten too, so a kind that has to last
        // cannot be kept in an automatic node.
        n->sGiven = 0;
        n->lonRef = lonRef;
        n->kind = endKind;
        n->value = v;
        n->gradient = g;
    };
    // Without force, a node that already lies at sStart makes a new one unnecessary; if that node
    // is automatic it is refreshed instead.
    if (sStart >= -Eps &&
        (forceStart || list->nElem == 0 || !eq(roadNode1DAt(list, 0)->s, sStart))) {
        insertAt(road, list, sStart, newNode(0, RLR_Node0, endKind, vStart, gStart, ROAD_NODE_AUTO));
    } else if (list->nElem > 0 && isAuto(roadNode1DAt(list, 0))) {
        resetAuto(roadNode1DAt(list, 0), RLR_Node0, vStart, gStart);
    }
    // A single node cannot serve as both ends, so the end node is also added when the list holds
    // at most one.
    if (sEnd >= -Eps && (forceEnd || list->nElem <= 1 ||
                         !eq(roadNode1DAt(list, list->nElem - 1)->s, sEnd))) {
        insertAt(road, list, sEnd, newNode(0, RLR_Node1, endKind, vEnd, gEnd, ROAD_NODE_AUTO));
    } else if (list->nElem > 0 && isAuto(roadNode1DAt(list, list->nElem - 1))) {
        resetAuto(roadNode1DAt(list, list->nElem - 1), RLR_Node1, vEnd, gEnd);
    }
    // The insertions may have changed the neighbours, and everything below works with the lengths.
    fixLengths(list);
    const int n = list->nElem;
    if (n < 2) return 0;

    // The range of nodes computed.
    int L = n - 1;
    // Nodes beyond sEnd are left as they are. With nodes at 0, 50, 100 and 120 and sEnd = 100, L
    // becomes 2 and the node at 120 keeps the piece it had. A negative or zero sEnd means the
    // whole list.
    if (sEnd > Eps)
        while (L > 0 && roadNode1DAt(list, L)->s > sEnd + Eps) L--;
    if (L == 0) return 0;

    tPieceUpdate u{list, n, std::vector<double>(size_t(n))};
    // Values reached at the nodes: a node without value gets it from the gradients.
    std::vector<bool> skip(size_t(n), false);
    // Runs upwards because a missing value builds on the one reached at the node before. The
    // results go into v and not into the nodes, so a node without a value remains one and follows
    // later changes.
    for (int i = 0; i < n; i++) {
        const tRoadNode1DPriv *ni = u.at(i);
        if (i == 0) {
            u.v[0] = roadIsUnset(ni->value) ? vStart : ni->value;
            continue;
        }
        if (!roadIsUnset(ni->value)) {
            u.v[size_t(i)] = ni->value;
            continue;
        }
        const double o = u.v[size_t(i - 1)];
        const tRoadNode1DPriv *pi = u.at(i - 1);
        if (roadIsUnset(pi->gradient)) {
            u.v[size_t(i)] = o; // the value reached is carried on, the piece left as it was
            skip[size_t(i - 1)] = true;
            continue;
        }
        // The change along the piece is the mean of both gradients times the length: from 10 with
        // gradients 0.02 and 0.04 over 100 m the value reached is 13. A node without a gradient is
        // taken to continue the previous one.
        const double gi = pi->gradient;
        const double gn = roadIsUnset(ni->gradient) ? gi : ni->gradient;
        u.v[size_t(i)] = o + (gi + gn) * pi->length / 2;
    }

    // First node of the open run of smooth nodes, -1 while none is open.
    int runStart = -1;
    for (int i = 0; i <= L; i++) {
        tRoadNode1DPriv *ni = u.at(i);
        const double o = u.v[size_t(i)];
        // Node L has no piece of its own within the range, so it borrows the previous length and
        // its own value as the target.
        const double len = i == L ? (i > 0 ? u.len(i - 1) : 0) : ni->length;
        const double w = i == L ? o : u.v[size_t(i + 1)];
        const bool smoothFree = ni->kind == RNI_Smooth && !u.hasGrad(i);
        // A run of smooth nodes without gradient closes here.
        if (runStart >= 0 && (!smoothFree || i == L)) {
            // A spline is worth it from two pieces on; a single piece keeps its Hermite form. The
            // call comes after the provisional pieces up to i - 1 have been written, as they would
            // overwrite the spline otherwise.
            if (i - runStart >= 2) u.spline(runStart, i, smoothing);
            runStart = -1;
        }
        // A smooth node just before joins the run even when it has a gradient, which then fixes
        // the start slope of the spline. With node 0 smooth with a gradient, 1 and 2 smooth
        // without and 3 linear, the spline covers the nodes 0 to 3.
        if (runStart < 0 && smoothFree && i < L)
            runStart = i > 0 && u.at(i - 1)->kind == RNI_Smooth ? i - 1 : i;
        if (!skip[size_t(i)]) {
            switch (ni->kind) {
            case RNI_Linear: ni->p = {o, len > Eps && i < L ? (w - o) / len : 0, 0, 0}; break;
            case RNI_Constant: ni->p = {o, 0, 0, 0}; break;
            // With the values 3 and 5 at its ends, a piece of kind RNI_Constant holds 3 and this
            // one holds 5.
            case RNI_ConstantNext: ni->p = {w, 0, 0, 0}; break;
            case RNI_Smooth: // inside a run provisional: the run's spline replaces it
                ni->p = i == L ? tRoadCubicPoly{o, u.gs(i), 0, 0}
                               : tPieceUpdate::hermite(o, w, u.gs(i), u.ge(i), len);
                break;
            default: break; // the user's cubic and unknown kinds keep their piece
            }
        }
        // Nodes of a list without owner have no object that could be reported as updated.
        if (ni->objId >= 0)
            if (tRoadObjEntry *e = roadGetObjEntry(road, ni->objId)) roadUpdateObjectUpdated(road, e);
    }
    // A piece ending in a jump: the last node carries the previous cubic's end derivatives.
    const tRoadNode1DPriv *q = u.at(L - 1);
    // After a constant piece of value 3 the last node therefore answers 3 too, even if its own
    // stored value is 5.
    if (q->kind == RNI_Constant || q->kind == RNI_Cubic) {
        const double l = q->length;
        u.at(L)->p = {roadCubicPolyCalc(q->p, l), roadCubicPolyDeriv(q->p, l),
                      roadCubicPolyDeriv2(q->p, l), 6 * q->p.d};
    }
    return 0;
}

int roadCalcNode1DList(const tRoadNodeList *list, double s, double *value, double *slope)
{
    // Returns the index of the node whose piece holds s, or -1 with value and slope untouched. The
    // polynomials count from their node and not from the start of the list: s = 35 on a node at 30
    // is evaluated at 5.
    if (!list || list->Kind != 5) return -1;
    const int i = roadListGetIdDepr(list, s, -1, nullptr);
    if (i < 0) return -1;
    const tRoadNode1DPriv *n = roadNode1DAt(list, i);
    const double d = s - n->s;
    if (value) *value = roadCubicPolyCalc(n->p, d);
    if (slope) *slope = roadCubicPolyDeriv(n->p, d);
    return i;
}

int roadGetNode1DListExtrema(tRoadInst *, const tRoadNodeList *list, double *min, double *max)
{
    // An empty list also returns 0 but leaves min and max as they were, so a caller has to preset
    // them. The pieces must be up to date, since the result comes from the polynomials and not
    // from the given values.
    if (!list || list->nElem == 0) return 0;
    double lo = roadNode1DAt(list, 0)->p.a, hi = lo;
    for (int i = 0; i < list->nElem; i++) {
        const tRoadNode1DPriv *n = roadNode1DAt(list, i);
        double a, b;
        RoadGetCubicPolynomExtrema(n->length, &n->p, &a, &b);
        lo = std::min(lo, a);
        hi = std::max(hi, b);
    }
    if (min) *min = lo;
    if (max) *max = hi;
    return 0;
}

int roadReverseNode1DList(tRoadInst *road, tRoadNodeList *list, double length)
{
    // Turns the list round for the given length and reuses the existing nodes. Apart from cubics
    // the pieces are not recomputed, and no update is queued, so roadUpdateNode1DList has to run
    // before the list is evaluated again.
    if (!list || list->nElem == 0) return 0;
    const tRoadObjEntry *owner = ownerOf(road, list);
    const bool signValue = valueFollowsDirection(owner);
    const bool laneWidths = owner && owner->Type == ROAD_OT_LANE;
    const int n = list->nElem;
    std::vector<tRoadNode1DPriv *> old = takeNodes(list);
    // The loop overwrites a node while its old fields are still needed, and the old first node,
    // handled last, reads the old last one, which has been changed by then.
    std::vector<tRoadNode1DPriv> save(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) save[size_t(i)] = *old[size_t(i)];

    std::vector<tRoadNode1DPriv *> out;
    for (int i = n - 1; i >= 0; i--) {
        tRoadNode1DPriv *nd = old[size_t(i)];
        // A piece belongs to the node at its start, so turning the list moves it to the node at
        // its other end. With nodes at 0, 30 and 100, the one at 100 takes over the piece from 30
        // to 100 and the one at 30 the piece from 0 to 30. The old first node becomes the last and
        // gets the old last node's kind.
        const tRoadNode1DPriv &was = save[size_t(i)];
        // The piece that ended here now starts here.
        const tRoadNode1DPriv &prev = save[size_t(i > 0 ? i - 1 : n - 1)];
        int kind = prev.kind;
        // A piece that held the value of its start must now hold the value of its end, and the
        // other way round.
        if (kind == RNI_Constant)
            kind = RNI_ConstantNext;
        else if (kind == RNI_ConstantNext)
            kind = RNI_Constant;
        nd->kind = kind;
        const bool fromStart = was.lonRef == RLR_Node0 || was.lonRef == RLR_LinkNode0;
        // sGiven stays and the end it counts from is swapped: 20 from the start of a length of 100
        // becomes 20 from the end, at s = 80.
        double s = fromStart ? length - was.sGiven : was.sGiven;
        // Indexed by the old reference, so it depends on the values 0 to 3 standing for Node0,
        // Node1, LinkNode0 and LinkNode1 in this order.
        static const int Swapped[4] = {RLR_Node1, RLR_Node0, RLR_LinkNode1, RLR_LinkNode0};
        nd->lonRef = was.lonRef >= 0 && was.lonRef <= 3 ? Swapped[was.lonRef] : RLR_Node0;
        if (isAuto(&was)) {
            // The old last node becomes the first and now carries the kind of a real piece. An
            // automatic node would have that kind overwritten at the next update, so it is made a
            // user's node, unless the piece is smooth or, for lane widths, anything but cubic.
            // With just two nodes it stays automatic.
            const bool lastStaysAuto =
                !(i == n - 1 && n > 2 &&
                  (laneWidths ? save[size_t(n - 2)].kind == RNI_Cubic : save[size_t(n - 2)].kind != RNI_Smooth));
            if (lastStaysAuto) {
                s = i == 0 ? length : 0.0;
            } else {
                nd->dependsOn = -1;
            }
        }
        if (!roadIsUnset(was.value) && signValue) nd->value = -was.value;
        if (!roadIsUnset(was.gradient) && !signValue) nd->gradient = -was.gradient;
        if (kind == RNI_Cubic) {
            // The cubic is mirrored over its length and, for owners whose values follow the
            // direction, negated. 1 + 0.1 x over 10 m becomes 2 - 0.1 x for a width and -2 + 0.1 x
            // for a lateral offset. Value and gradient are then copied from the piece so that the
            // three agree.
            const double l = i > 0 ? prev.length : 0.0;
            double in[4] = {prev.p.a, prev.p.b, prev.p.c, prev.p.d}, m[4];
            RoadMirrorPolynom(3, l, in, m);
            const double f = signValue ? -1.0 : 1.0;
            nd->p = {f * m[0], f * m[1], f * m[2], f * m[3]};
            nd->value = nd->p.a;
            nd->gradient = nd->p.b;
        }
        nd->s = s;
        out.push_back(nd);
    }
    std::stable_sort(out.begin(), out.end(), [](auto *a, auto *b) { return a->s < b->s - Eps; });
    rebuildList(road, list, out);
    return 0;
}

int roadReduceNode1DList(tRoadInst *road, tRoadNodeList *list, double tolerance, int slopeMode)
{
    if (!list || list->nElem < 2) return -1;
    const int n = list->nElem;
    // The first node is kept from the outset and the last one by the loop, so the list covers the
    // same range afterwards.
    std::vector<int> kept{0};
    int anchor = 0;
    for (int i = 1; i < n; i++) {
        bool keepIt = i == n - 1;
        const tRoadNode1DPriv *a = roadNode1DAt(list, anchor), *b = roadNode1DAt(list, i);
        const double dx = b->s - a->s, dy = b->p.a - a->p.a;
        const double len = std::hypot(dx, dy);
        for (int j = anchor + 1; j < i && !keepIt; j++) {
            const tRoadNode1DPriv *c = roadNode1DAt(list, j);
            // Distance of node j from the straight line between the anchor and node i, by the
            // cross product. When the two coincide there is no line, and the distance to the
            // anchor is used.
            const double dist = len > Eps ? std::fabs(dx * (c->p.a - a->p.a) - dy * (c->s - a->s)) / len
                                          : std::hypot(c->s - a->s, c->p.a - a->p.a);
            if (dist > tolerance + Eps) keepIt = true;
        }
        if (keepIt) {
            kept.push_back(i);
            anchor = i;
        }
    }
    std::vector<tRoadNode1DPriv> fresh;
    for (int i : kept) {
        const tRoadNode1DPriv *o = roadNode1DAt(list, i);
        // Mode 0 fixes the slope the curve has now and mode 1 makes the node flat; another mode
        // leaves the gradient unset, so that the next update estimates it or lays a spline through
        // the run.
        const double g = slopeMode == 0 ? o->p.b : slopeMode == 1 ? 0.0 : ROAD_UNSET_VALUE;
        // The value comes from the computed piece, so a node that was defined by gradients alone
        // gains a value of its own. The dependsOn field is carried over and with it the marker of
        // automatic nodes.
        tRoadNode1DPriv f = newNode(o->sGiven, o->lonRef, RNI_Smooth, o->p.a, g, o->dependsOn);
        f.s = i == 0 ? 0.0 : o->s;
        fresh.push_back(f);
    }
    // The nodes are gone after this, which is why fresh holds copies. insertAt gives the new nodes
    // new objects, so node ids taken before the call must not be used any more.
    roadListDeleteElementListDepr(road, list);
    for (const tRoadNode1DPriv &f : fresh) insertAt(road, list, f.s, f);
    fixLengths(list);
    return 0;
}

int roadCheckNode1DListCompletion(const tRoadNodeList *list, double length, int atEnd)
{
    // Answers 1 for an automatic node at that end, 0 for a user's node and -1 for none. A node
    // given as 0 from its own end counts even while its s is still the placeholder of
    // roadNode1DListAppend.
    if (!list || list->nElem == 0) return -1;
    const tRoadNode1DPriv *n = roadNode1DAt(list, atEnd ? list->nElem - 1 : 0);
    const bool present = atEnd ? eq(n->s, length) || (eq(n->sGiven, 0) && n->lonRef == RLR_Node1)
                               : eq(n->s, 0) || (eq(n->sGiven, 0) && n->lonRef == RLR_Node0);
    if (!present) return -1;
    return isAuto(n) ? 1 : 0;
}

// ---- nodes of any owner ----

tRoadNodeList *roadNode1DOwnerList(tRoadInst *road, tRoadObjEntry *owner)
{
    // For elevation, slope and camber this is the list of given nodes, not the evaluated one that
    // RoadCheckNode1DListCompletion looks at. The record is cast by the entry's type alone, so the
    // two have to match.
    if (!owner || !owner->Record) return nullptr;
    switch (owner->Type) {
    case ROAD_OT_NODE1DPROFILE: return &static_cast<tRoadNode1DProfilePriv *>(owner->Record)->nodes;
    case ROAD_OT_ELEVATION:
    case ROAD_OT_SLOPE:
    case ROAD_OT_CAMBER: return &roadZProfileOf(road, owner)->nodes;
    case ROAD_OT_LANE: return &static_cast<tRoadLanePriv *>(owner->Record)->widths;
    case ROAD_OT_LATOFFSET: return &static_cast<tRoadLateralOffsetPriv *>(owner->Record)->nodes;
    case ROAD_OT_CONPATH: return &static_cast<tRoadConPathPriv *>(owner->Record)->widths;
    default: return nullptr;
    }
}

int roadAddNode1D(tRoadInst *road, int parentObjId, tRoadNode1D *rec, int dependsOnId, int id)
{
    if (!rec) return roadLog(road, -1, ROAD_MSG_ERROR, "Adding node - invalid node pointer"), -1;
    if (roadCheckObjId(road, "adding node", parentObjId, -1) != 0) return -1;
    tRoadObjEntry *parent = roadGetObjEntry(road, parentObjId);
    // -1 stands for a node that depends on nothing. Another object must share the root object with
    // the parent, and its type must be allowed for this kind of parent.
    if (dependsOnId != -1) {
        const tRoadObjEntry *on = roadGetObjEntry(road, dependsOnId);
        if (!on || !roadHasSameRootObjId(road, parentObjId, dependsOnId)) {
            roadLog(road, ROAD_ERR_DEPENDENCY, ROAD_MSG_ERROR, "Adding node - invalid dependsOn object");
            return -1;
        }
        if (!roadIsValidDependsOnComb(road, ROAD_OT_NODE1D, parent->Type, on->Type)) {
            roadLog(road, ROAD_ERR_DEPENDENCY, ROAD_MSG_ERROR, "Adding node - invalid dependsOn object type");
            return -1;
        }
    }
    switch (parent->Type) {
    case ROAD_OT_NODE1DPROFILE: return roadAddNode1DProfileNode(road, parentObjId, rec, dependsOnId, id);
    case ROAD_OT_ELEVATION:
    case ROAD_OT_SLOPE:
    case ROAD_OT_CAMBER: return roadAddZPNode(road, parentObjId, rec, dependsOnId, id);
    case ROAD_OT_LANE: return roadAddLaneWidth(road, parentObjId, rec, dependsOnId, id);
    case ROAD_OT_LATOFFSET: return roadAddLatOffNode(road, parentObjId, rec, dependsOnId, id);
    case ROAD_OT_CONPATH: return roadConPathAddPathWidth(road, parentObjId, rec, dependsOnId, id);
    default:
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "Adding node - invalid parent object type '%d'",
                parent->Type);
        return -1;
    }
}

int roadAddNode1DProfileNode(tRoadInst *road, int profileObjId, const tRoadNode1D *rec,
                             int dependsOnId, int id)
{
    tRoadObjEntry *e = roadGetObjEntry(road, profileObjId);
    if (!e || e->Type != ROAD_OT_NODE1DPROFILE || !rec) return -1;
    if (!e->Parent || !e->Record) {
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_ERROR, "Adding profile node (object %h) - Parent not found ",
                profileObjId);
        return -1;
    }
    if (!roadProfileCarrierOf(e->Parent)) {
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_ERROR,
                "Adding profile node (object %h) - Parent has wrong type ", profileObjId);
        return -1;
    }
    // On a profile a node counts from one of the two ends of the carrier; other references are
    // refused without a message.
    if (rec->lonRef != RLR_Node0 && rec->lonRef != RLR_Node1) return -1;
    auto *prof = static_cast<tRoadNode1DProfilePriv *>(e->Record);
    const tRoadNode1DPriv n = roadNode1DFromRecord(*rec, dependsOnId);
    // The node goes to the end of the list with a placeholder position; the update queued below
    // sorts it in and computes the pieces.
    const int i = roadNode1DListAppend(road, &prof->nodes, &n, id);
    if (i < 0) return -1;
    roadUpdateSet(road, profileObjId);
    return roadNode1DAt(&prof->nodes, i)->objId;
}

namespace {

// Length of the carrier over which an owner's list runs, -1 when unknown.
double ownerLength(tRoadInst *road, const tRoadObjEntry *owner)
{
    // The length that the owner's positions run over: the section for lanes and for offsets inside
    // a section, the link for z profiles and for offsets directly on it. Callers have to check for
    // -1 before using it as a distance.
    if (!owner) return -1;
    switch (owner->Type) {
    case ROAD_OT_NODE1DPROFILE: return carrierLength(road, owner->Parent);
    case ROAD_OT_ELEVATION:
    case ROAD_OT_SLOPE:
    case ROAD_OT_CAMBER:
        return owner->Parent && owner->Parent->Type == ROAD_OT_LINK
                   ? roadLinkGetLength(static_cast<tRoadLinkRec *>(owner->Parent->Record))
                   : -1;
    case ROAD_OT_LANE: {
        const tRoadLaneSectionPriv *ls = sectionOfOwner(owner);
        return ls ? ls->length : -1;
    }
    case ROAD_OT_LATOFFSET:
        if (const tRoadLaneSectionPriv *ls = sectionOfOwner(owner)) return ls->length;
        return owner->Parent && owner->Parent->Type == ROAD_OT_LINK
                   ? roadLinkGetLength(static_cast<tRoadLinkRec *>(owner->Parent->Record))
                   : -1;
    default: return -1;
    }
}

// Position of an exchange entry or public node on its owner's list.
double listPosition(tRoadInst *road, tRoadObjEntry *owner, double sGiven, int lonRef, int dependsOn)
{
    // Inside a section the position follows from the section's length alone: 5 from the end of a
    // section of 40 is 35. Otherwise the link is searched for upwards and its reference line
    // converts the distance; without a link the given s is used as it is.
    if (const tRoadLaneSectionPriv *ls = sectionOfOwner(owner))
        return lonRef == RLR_Node1 || lonRef == RLR_LinkNode1 ? ls->length - sGiven : sGiven;
    tRoadObjEntry *link = owner;
    while (link && link->Type != ROAD_OT_LINK) link = link->Parent;
    if (!link) return sGiven;
    const tRoadLinkRec *l = static_cast<tRoadLinkRec *>(link->Record);
    return roadGetSOnRefLine(road, ROAD_OT_NODE1D, roadGetObjEntry(road, roadLinkGetRefLineId(l)),
                             dependsOn, sGiven, lonRef, 0, 0);
}

} // namespace

int roadGetNode1DExtList(tRoadInst *road, int objId, tRoadNode1DExtList *ext)
{
    if (!ext) return -1;
    if (roadCheckObjId(road, "getting object node1D list", objId, -1) != 0) return -1;
    tRoadObjEntry *owner = roadGetObjEntry(road, objId);
    if (!isZProfile(owner->Type) && owner->Type != ROAD_OT_LANE && owner->Type != ROAD_OT_LATOFFSET &&
        owner->Type != ROAD_OT_NODE1DPROFILE)
        return -1;
    const tRoadNodeList *l = roadNode1DOwnerList(road, owner);
    if (!l || l->nElem == 0) return 0;
    // Without an array one is allocated for the whole list, and the caller has to free it. An
    // array brought along is filled from ext->n onwards and must have room for the nodes that are
    // added.
    if (!ext->Ext) {
        ext->Ext = static_cast<tRoadNode1DExt *>(roadMemCalloc(l->nElem, sizeof(tRoadNode1DExt)));
        if (!ext->Ext) return ROAD_ERR_MEMORY;
        ext->n = 0;
    }
    const double fv = roadNode1DPercentFactor(road, owner->Type, 0), fg = roadNode1DPercentFactor(road, owner->Type, 1);
    // In this mode the nodes of z profiles are written with distances from the start: 20 from the
    // end of a link of 100 goes out as 80 from the start.
    const bool v7Export = isZProfile(owner->Type) && (road->FileFlags & ROAD_FILE_V7) &&
                          (road->Mode & ROAD_MODE_REFFORM);
    for (int i = 0; i < l->nElem; i++) {
        const tRoadNode1DPriv *n = roadNode1DAt(l, i);
        // Automatic nodes are left out, as the next update makes them again. The count in ext->n
        // can therefore be smaller than the number of nodes in the list.
        if (isAuto(n)) continue;
        tRoadNode1DExt &x = ext->Ext[ext->n++];
        x.objId = n->objId;
        x.dependsOn = n->dependsOn;
        x.s = n->sGiven;
        x.lonRef = n->lonRef;
        x.kind = n->kind;
        // The coefficients of a cubic go out without the percent factor, unlike the value and
        // gradient of the other kinds. roadSetNode1DExtList takes them back in the same way.
        if (n->kind == RNI_Cubic) {
            x.value = n->p.a, x.gradient = n->p.b, x.p2 = n->p.c, x.p3 = n->p.d;
        } else {
            x.value = toPublic(n->value, fv);
            x.gradient = toPublic(n->gradient, fg);
            x.p2 = x.p3 = ROAD_UNSET_VALUE;
        }
        if (v7Export && x.lonRef != RLR_Node0) {
            x.s = ownerLength(road, owner) - x.s;
            x.lonRef = RLR_Node0;
        }
    }
    return 0;
}

int roadSetNode1DExtList(tRoadInst *road, int objId, const tRoadNode1DExtList *ext)
{
    if (!ext || ext->n <= 0 || !ext->Ext) return -1;
    if (roadCheckObjId(road, "setting object node1D list", objId, -1) != 0) return -1;
    tRoadObjEntry *owner = roadGetObjEntry(road, objId);
    if (!isZProfile(owner->Type) && owner->Type != ROAD_OT_LANE && owner->Type != ROAD_OT_LATOFFSET)
        return -1;
    if (owner->Type == ROAD_OT_LATOFFSET &&
        (!owner->Parent || (owner->Parent->Type != ROAD_OT_LINK && owner->Parent->Type != ROAD_OT_LANESECTION)))
        return -1;
    tRoadNodeList *l = roadNode1DOwnerList(road, owner);
    if (!l) return -1;
    // The new nodes replace the whole list. No update is queued here, so the caller has to see to
    // it that the pieces are computed.
    roadListDeleteElementListDepr(road, l);
    const double fv = roadNode1DPercentFactor(road, owner->Type, 0), fg = roadNode1DPercentFactor(road, owner->Type, 1);
    for (int i = 0; i < ext->n; i++) {
        const tRoadNode1DExt &x = ext->Ext[i];
        tRoadNode1DPriv n = newNode(x.s, x.lonRef, x.kind, fromPublic(x.value, fv), fromPublic(x.gradient, fg),
                                    x.dependsOn);
        n.p = {x.value, x.gradient, x.p2, x.p3};
        if (x.kind == RNI_Cubic) n.value = x.value, n.gradient = x.gradient;
        const double s = listPosition(road, owner, x.s, x.lonRef, x.dependsOn);
        // The id asked for is used while no object holds it; otherwise -1 leaves the choice to the
        // list code.
        const int wanted = x.objId >= 0 && !roadGetObjEntry(road, x.objId) ? x.objId : -1;
        roadListAddElementDepr(road, l, s, reinterpret_cast<const tRoadListElem *>(&n), wanted);
    }
    fixLengths(l);
    return 0;
}

// ---- node profiles ----

namespace {

void setProfileFields(tRoadNode1DProfilePriv *p, const tRoadNode1DProfile *rec)
{
    p->kind = rec->kind;
    p->startValue = rec->startValue;
    p->startGradient = rec->startGradient;
    p->endValue = rec->endValue;
    p->endGradient = rec->endGradient;
    p->smoothing = rec->smoothing;
}

} // namespace

int roadProfileRegisterCarrier(int type, const tRoadProfileCarrier *carrier)
{
    // Registering a type again replaces its callbacks, and a NULL carrier removes the type. On
    // removal the last entry moves into the gap, so the table stays dense. A fifth type is refused
    // with -1.
    for (int i = 0; i < nCarriers; i++)
        if (Carriers[i].type == type) {
            if (carrier)
                Carriers[i].carrier = *carrier;
            else
                Carriers[i] = Carriers[--nCarriers];
            return 0;
        }
    if (!carrier) return 0;
    if (nCarriers >= int(std::size(Carriers))) return -1;
    Carriers[nCarriers++] = {type, *carrier};
    return 0;
}

const tRoadProfileCarrier *roadProfileCarrierOf(const tRoadObjEntry *e)
{
    // The pointer leads into the shared table, where a later removal can put another type in its
    // place, so it should be used at once and not stored.
    for (int i = 0; e && i < nCarriers; i++)
        if (Carriers[i].type == e->Type) return &Carriers[i].carrier;
    return nullptr;
}

int roadAddNode1DProfile(tRoadInst *road, int refLineObjId, int, const tRoadNode1DProfile *rec, int id)
{
    if (!rec) return roadLog(road, -1, ROAD_MSG_ERROR, "Adding profile - invalid profile pointer"), -1;
    if (roadCheckObjId(road, "adding profile to parent", refLineObjId, -1) != 0) return -1;
    tRoadObjEntry *parent = roadGetObjEntry(road, refLineObjId);
    if (parent->Type != ROAD_OT_REFLINE) return -1;
    const tRoadKind *rl = roadKindGet(ROAD_OT_REFLINE);
    int *slot = nodeProfileSlot(road, parent);
    // Profiles are accepted on a global reference line that offers a slot. Both tests go through
    // registered callbacks, so the reference line's kind and its carrier have to be registered
    // before.
    if (!slot || !rl->SubKind || rl->SubKind(parent) != ROAD_RL_GLOBAL) {
        roadLog(road, -1, ROAD_MSG_ERROR, "Adding profile - Cannot add node1DProfile to non global refline");
        return -1;
    }
    // A slot that names an object which no longer exists counts as free.
    if (*slot >= 0 && roadGetObjEntry(road, *slot)) {
        roadLog(road, -1, ROAD_MSG_ERROR, "Adding profile - parent's profile is already defined");
        return -1;
    }
    auto *p = static_cast<tRoadNode1DProfilePriv *>(roadMemCalloc(1, sizeof(tRoadNode1DProfilePriv)));
    if (!p) return roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "Adding profile - memory allocation failed"), -1;
    // Once the object exists it holds the record; if it could not be created, the record is still
    // owned here and has to be freed.
    const int got = roadAddObject(road, refLineObjId, ROAD_OT_NODE1DPROFILE, p, id);
    if (got < 0) {
        free(p);
        roadLog(road, ROAD_ERR_OBJID, ROAD_MSG_ERROR, "Adding profile - creating object failed");
        return -1;
    }
    p->objId = got;
    setProfileFields(p, rec);
    roadNode1DListInit(&p->nodes, got);
    *slot = got;
    roadUpdateSetDependenciesAdd(road, got);
    roadUpdateSet(road, got);
    return got;
}

int roadUpdateNode1DProfile(tRoadInst *road, tRoadNode1DProfilePriv *profile)
{
    if (!profile) return -1;
    tRoadObjEntry *e = roadGetObjEntry(road, profile->objId);
    if (!e) return -1;
    // The entry stays invalid until positions and pieces are complete, also when the length of the
    // carrier is not known.
    roadObjectSetInvalid(e);
    const double len = carrierLength(road, e->Parent);
    if (len < 0) return -1;
    // Positions first, then pieces, because the piece update works with the sorted nodes and their
    // lengths. Without a reference line as parent, the given distances count along the list
    // itself.
    roadResortNode1DList(road, e->Parent->Type == ROAD_OT_REFLINE ? e->Parent : nullptr, &profile->nodes, len);
    roadUpdateNode1DList(road, &profile->nodes, profile->kind, profile->smoothing, 0, profile->startValue,
                         profile->startGradient, 0, len, profile->endValue, profile->endGradient, 0);
    roadObjectSetValid(e);
    roadUpdateObjectUpdated(road, e);
    return 0;
}

int roadReverseNode1DProfile(tRoadInst *road, tRoadNode1DProfilePriv *profile)
{
    if (!profile) return -1;
    tRoadObjEntry *e = roadGetObjEntry(road, profile->objId);
    const double len = e ? carrierLength(road, e->Parent) : -1;
    if (len < 0) return -1;
    // The profile's end settings change places together with the nodes, since the automatic end
    // nodes are refreshed from them at the next update.
    std::swap(profile->startValue, profile->endValue);
    std::swap(profile->startGradient, profile->endGradient);
    return roadReverseNode1DList(road, &profile->nodes, len);
}

void roadDeleteNode1DProfile(tRoadInst *road, tRoadNode1DProfilePriv *profile)
{
    if (!profile) return;
    // The carrier's slot is cleared just when it still names this profile, so that one attached in
    // the meantime is not cut off.
    if (tRoadObjEntry *e = roadGetObjEntry(road, profile->objId); e && e->Parent) {
        if (int *slot = nodeProfileSlot(road, e->Parent); slot && *slot == profile->objId)
            *slot = -1;
    }
    roadListDeleteElementListDepr(road, &profile->nodes);
    // The record goes last, because its id is still needed here.
    roadDeleteObject(road, profile->objId);
    free(profile);
}

// ---- public node API ----

int RoadAddNode1D(tRoadInst *road, int parentObjId, tRoadNode1D *rec)
{
    if (!road) return -1;
    if (!rec) return roadLog(road, -1, ROAD_MSG_ERROR, "Adding node - invalid node pointer"), -1;
    if (roadCheckObjId(road, "Adding node", parentObjId, -1) != 0) return -1;
    const int type = roadGetObjEntry(road, parentObjId)->Type;
    if (type != ROAD_OT_NODE1DPROFILE && !isZProfile(type) && type != ROAD_OT_LANE &&
        type != ROAD_OT_LATOFFSET && type != ROAD_OT_CONPATH) {
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "Adding node - invalid parent object type '%d'", type);
        return -1;
    }
    // The node depends on nothing and gets an id chosen by the object table.
    return roadAddNode1D(road, parentObjId, rec, -1, -1);
}

int RoadGetNode1D(tRoadInst *road, int objId, tRoadNode1D *rec)
{
    const int rc = roadCheckObjId(road, "getting node", objId, ROAD_OT_NODE1D);
    if (rc != 0) return rc;
    const tRoadObjEntry *e = roadGetObjEntry(road, objId);
    const auto *n = static_cast<const tRoadNode1DPriv *>(e->Record);
    if (!rec || !n) return -1;
    // The type of the parent decides whether value or gradient is given in percent.
    const int ownerType = e->Parent ? e->Parent->Type : -1;
    rec->s = n->sGiven;
    rec->lonRef = n->lonRef;
    rec->kind = n->kind;
    // A cubic is returned by its four coefficients, unscaled. For other kinds p2 and p3 are
    // reported as unset, although the computed piece may have such terms.
    if (n->kind == RNI_Cubic) {
        rec->value = n->p.a, rec->gradient = n->p.b, rec->p2 = n->p.c, rec->p3 = n->p.d;
    } else {
        rec->value = toPublic(n->value, roadNode1DPercentFactor(road, ownerType, 0));
        rec->gradient = toPublic(n->gradient, roadNode1DPercentFactor(road, ownerType, 1));
        rec->p2 = rec->p3 = ROAD_UNSET_VALUE;
    }
    return 0;
}

int RoadSetNode1D(tRoadInst *road, int objId, const tRoadNode1D *rec)
{
    const int rc = roadCheckObjId(road, "setting node", objId, ROAD_OT_NODE1D);
    if (rc != 0) return rc;
    tRoadObjEntry *e = roadGetObjEntry(road, objId);
    auto *n = static_cast<tRoadNode1DPriv *>(e->Record);
    if (!rec || !n) return -1;
    const int ownerType = e->Parent ? e->Parent->Type : -1;
    // Only the given data change here. The position s and the neighbouring pieces follow when the
    // queued update runs.
    n->sGiven = rec->s;
    n->lonRef = rec->lonRef;
    n->kind = rec->kind;
    n->value = fromPublic(rec->value, roadNode1DPercentFactor(road, ownerType, 0));
    n->gradient = fromPublic(rec->gradient, roadNode1DPercentFactor(road, ownerType, 1));
    n->p = {n->value, n->gradient, rec->p2, rec->p3};
    // A cubic's coefficients are exchanged without the percent factor, as in RoadGetNode1D, so the
    // division above is undone for them.
    if (rec->kind == RNI_Cubic) n->value = rec->value, n->gradient = rec->gradient, n->p = {rec->value, rec->gradient, rec->p2, rec->p3};
    return roadUpdateSet(road, objId) == 0 ? 0 : -1;
}

int RoadDeleteNode1D(tRoadInst *road, int objId)
{
    const int rc = roadCheckObjId(road, "deleting node", objId, ROAD_OT_NODE1D);
    if (rc != 0) return rc;
    tRoadObjEntry *e = roadGetObjEntry(road, objId);
    tRoadObjEntry *owner = e->Parent;
    tRoadNodeList *l = roadNode1DOwnerList(road, owner);
    if (!l) return -1;
    // The entry e must not be used once its node is deleted, so what is needed of the owner is
    // taken before.
    const int ownerId = owner->Id;
    if (roadListDeleteElementByPtrDepr(road, l, static_cast<const tRoadListElem *>(e->Record)) != 0) return -1;
    fixLengths(l);
    return roadUpdateSet(road, ownerId) == 0 ? 0 : -1;
}

int RoadReduceNode1D(tRoadInst *road, int objId, int type, double tolerance, int slopeMode)
{
    if (!road) return ROAD_ERR_ROAD;
    // With an object id one owner is thinned and type is ignored. With a negative id the lists of
    // the given type on the links are thinned. Lists with fewer than two nodes are passed over
    // without an error.
    if (objId >= 0) {
        if (objId >= road->Obj.Cap) return ROAD_ERR_OBJID;
        tRoadObjEntry *e = roadGetObjEntry(road, objId);
        if (!e || (!isZProfile(e->Type) && e->Type != ROAD_OT_LANE && e->Type != ROAD_OT_LATOFFSET)) return -1;
        roadReduceNode1DList(road, roadNode1DOwnerList(road, e), tolerance, slopeMode);
        roadUpdateSet(road, objId);
        return 0;
    }
    if (!isZProfile(type) && type != ROAD_OT_LANE && type != ROAD_OT_LATOFFSET) return -1;
    for (int i = 0; i < road->LinkSlots.Cap; i++) {
        tRoadLinkRec *link = road->LinkSlots.Slot[i];
        // Slots of deleted links are empty, and so can be slots among the children below.
        if (!link) continue;
        const int linkId = roadLinkGetObjId(link);
        tRoadObjEntry *le = roadGetObjEntry(road, linkId);
        for (int c = 0; le && c < le->Children.Cap; c++) {
            tRoadObjEntry *k = le->Children.Entry[c];
            if (!k) continue;
            if (isZProfile(type) && k->Type == type) {
                roadReduceNode1DList(road, roadNode1DOwnerList(road, k), tolerance, slopeMode);
                roadUpdateSet(road, k->Id);
            } else if (type == ROAD_OT_LATOFFSET && k->Type == ROAD_OT_LATOFFSET) {
                roadReduceNode1DList(road, roadNode1DOwnerList(road, k), tolerance, slopeMode);
                roadUpdateSet(road, k->Id);
            } else if (type == ROAD_OT_LANE && k->Type == ROAD_OT_LANESECTION) {
                // Lanes hang one level deeper than the other owners, under the lane sections of
                // the link.
                for (int j = 0; j < k->Children.Cap; j++)
                    if (tRoadObjEntry *lane = k->Children.Entry[j]; lane && lane->Type == ROAD_OT_LANE)
                        roadReduceNode1DList(road, roadNode1DOwnerList(road, lane), tolerance, slopeMode);
            }
        }
        // Lanes are not queued one by one; a single update of the link follows when its sections
        // are done.
        if (type == ROAD_OT_LANE) roadUpdateSet(road, linkId);
    }
    return 0;
}

int RoadCheckNode1DListCompletion(tRoadInst *road, int objId, int *hasStart, int *hasEnd)
{
    const int rc = roadCheckObjId(road, "Checking node list completion", objId, -1);
    if (rc != 0) return rc;
    tRoadObjEntry *e = roadGetObjEntry(road, objId);
    const int t = e->Type;
    if (t != ROAD_OT_NODE1DPROFILE && !isZProfile(t) && t != ROAD_OT_LANE && t != ROAD_OT_LATOFFSET) {
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "Checking node list completion - invalid object type '%d'", t);
        return -1;
    }
    const double len = ownerLength(road, e);
    if (len < 0) {
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                "Checking node list completion - invalid parent object type '%d'", e->Parent ? e->Parent->Type : -1);
        return -1;
    }
    const tRoadNodeList *l = roadNode1DOwnerList(road, e);
    // A z profile's evaluated list counts with its automatic nodes; other owners the user's.
    const tRoadNodeList *check = isZProfile(t) ? &roadZProfileOf(road, e)->evaluated : l;
    const int a = roadCheckNode1DListCompletion(check, len, 0);
    const int b = roadCheckNode1DListCompletion(check, len, 1);
    // For a z profile either sort of node counts, for other owners just the user's: a lane whose
    // start is held by an automatic node gives a = 1 and so reports 0.
    if (hasStart) *hasStart = isZProfile(t) ? a >= 0 : a == 0;
    if (hasEnd) *hasEnd = isZProfile(t) ? b >= 0 : b == 0;
    return 0;
}

int RoadAddNode1DProfile(tRoadInst *road, int refLineObjId, int index, const tRoadNode1DProfile *rec)
{
    if (!road) return -1;
    // The index is passed on but not used by roadAddNode1DProfile.
    return roadAddNode1DProfile(road, refLineObjId, index, rec, -1);
}

int RoadGetNode1DProfile(tRoadInst *road, int objId, tRoadNode1DProfile *rec)
{
    const int rc = roadCheckObjId(road, "getting profile", objId, ROAD_OT_NODE1DPROFILE);
    if (rc != 0) return rc;
    const auto *p = static_cast<const tRoadNode1DProfilePriv *>(roadGetObjEntry(road, objId)->Record);
    if (!rec || !p) return -1;
    *rec = {p->kind, p->startValue, p->startGradient, p->endValue, p->endGradient, p->smoothing};
    return 0;
}

int RoadSetNode1DProfile(tRoadInst *road, int objId, const tRoadNode1DProfile *rec)
{
    const int rc = roadCheckObjId(road, "setting profile", objId, ROAD_OT_NODE1DPROFILE);
    if (rc != 0) return rc;
    auto *p = static_cast<tRoadNode1DProfilePriv *>(roadGetObjEntry(road, objId)->Record);
    if (!rec || !p) return -1;
    setProfileFields(p, rec);
    roadUpdateSet(road, objId);
    return 0;
}

int RoadDeleteNode1DProfile(tRoadInst *road, int objId)
{
    const int rc = roadCheckObjId(road, "deleting profile", objId, ROAD_OT_NODE1DPROFILE);
    if (rc != 0) return rc;
    tRoadObjEntry *e = roadGetObjEntry(road, objId);
    const tRoadKind *rl = roadKindGet(ROAD_OT_REFLINE);
    if (!e->Parent || e->Parent->Type != ROAD_OT_REFLINE || !rl->SubKind ||
        rl->SubKind(e->Parent) != ROAD_RL_GLOBAL)
        return -1;
    auto *p = static_cast<tRoadNode1DProfilePriv *>(e->Record);
    // Just the content goes. The object stays in the slot of its line, so roadAddNode1DProfile
    // still refuses a second profile there; new nodes can be added to this one.
    roadListDeleteElementListDepr(road, &p->nodes);
    p->startValue = p->startGradient = p->endValue = p->endGradient = p->smoothing = 0;
    roadUpdateSet(road, e->Parent->Id);
    return 0;
}

// ---- kinds ----

namespace {

// Declared ahead because roadNode1DProfileOf compares against it.
int profileAdd(tRoadInst *road, const tRoadAddArgs *a);

} // namespace

tRoadNode1DProfilePriv *roadNode1DProfileOf(const tRoadObjEntry *e)
{
    // The record has the layout known here just while the registered kind is the one from this
    // code. If another kind has taken the type over, the comparison fails and the answer is NULL
    // instead of a wrong cast.
    return e && e->Type == ROAD_OT_NODE1DPROFILE && roadKindGet(ROAD_OT_NODE1DPROFILE)->Add == profileAdd
               ? static_cast<tRoadNode1DProfilePriv *>(e->Record)
               : nullptr;
}

namespace {

int nodeGet(tRoadInst *road, int id, void *record, void *)
{
    return RoadGetNode1D(road, id, static_cast<tRoadNode1D *>(record));
}
int nodeSet(tRoadInst *road, int id, void *record, int)
{
    return RoadSetNode1D(road, id, static_cast<const tRoadNode1D *>(record));
}
int nodeAdd(tRoadInst *road, const tRoadAddArgs *a)
{
    // ExtraArg carries the id of the object the node depends on.
    return roadAddNode1D(road, a->ParentId, static_cast<tRoadNode1D *>(a->Record), a->ExtraArg, a->Id);
}
int nodeDelete(tRoadInst *road, int id)
{
    return RoadDeleteNode1D(road, id);
}
int nodeGetDependsOn(tRoadInst *, const tRoadObjEntry *e)
{
    return e->Record ? static_cast<const tRoadNode1DPriv *>(e->Record)->dependsOn : -1;
}
int nodeSetDependsOn(tRoadInst *road, tRoadObjEntry *e, int onId, int, int)
{
    if (!e->Record) return -1;
    // The new dependence is stored without a check here; the position that follows from it is
    // worked out by the queued update.
    static_cast<tRoadNode1DPriv *>(e->Record)->dependsOn = onId;
    return roadUpdateSet(road, e->Id);
}

int profileGet(tRoadInst *road, int id, void *record, void *)
{
    return RoadGetNode1DProfile(road, id, static_cast<tRoadNode1DProfile *>(record));
}
int profileSet(tRoadInst *road, int id, void *record, int)
{
    return RoadSetNode1DProfile(road, id, static_cast<const tRoadNode1DProfile *>(record));
}
int profileAdd(tRoadInst *road, const tRoadAddArgs *a)
{
    return roadAddNode1DProfile(road, a->ParentId, a->AuxArg, static_cast<const tRoadNode1DProfile *>(a->Record),
                                a->Id);
}
// The object goes with its nodes (the public RoadDeleteNode1DProfile only empties it).
int profileDelete(tRoadInst *road, int id)
{
    tRoadObjEntry *e = roadGetObjEntry(road, id);
    if (!e || e->Type != ROAD_OT_NODE1DPROFILE) return ROAD_ERR_OBJID;
    // The entry is gone after the deletion, so the carrier's id is read before. The carrier is
    // queued because it has lost its profile.
    const int carrier = e->Parent ? e->Parent->Id : -1;
    roadDeleteNode1DProfile(road, static_cast<tRoadNode1DProfilePriv *>(e->Record));
    if (carrier >= 0) roadUpdateSet(road, carrier);
    return 0;
}
int profileChildIds(tRoadInst *, tRoadObjEntry *e, tRoadIdList *ids)
{
    const auto *p = static_cast<const tRoadNode1DProfilePriv *>(e->Record);
    // Nodes without an object are passed over, as they have no id to list. The ids gathered so far
    // stay in the list when memory runs out.
    for (int i = 0; p && i < p->nodes.nElem; i++)
        if (int id = roadNode1DAt(&p->nodes, i)->objId; id >= 0 && roadIdListAdd(ids, id) != 0)
            return ROAD_ERR_MEMORY;
    return 0;
}
int profileNode1DIds(tRoadInst *road, tRoadObjEntry *e, tRoadIdList *ids)
{
    // A profile has no children other than its nodes, so both queries give the same ids.
    return profileChildIds(road, e, ids);
}

} // namespace

void roadNode1DRegisterKinds(void)
{
    // Gives the list code the size of a node and the test for automatic nodes. It has to be known
    // before nodes are inserted into a list of kind 5.
    const tRoadListElemKind elemKind = {int(sizeof(tRoadNode1DPriv)), nullptr, keepsExisting};
    roadListRegisterElemKind(5, &elemKind);

    tRoadKind node{};
    // The record sizes are those of the public structs, the form in which Add, Get and Set
    // exchange data, not those of the internal nodes and profiles.
    node.RecordSize = sizeof(tRoadNode1D);
    node.Add = nodeAdd;
    node.Get = nodeGet;
    node.Set = nodeSet;
    node.Delete = nodeDelete;
    node.GetDependsOn = nodeGetDependsOn;
    node.SetDependsOn = nodeSetDependsOn;
    roadKindRegisterDefault(ROAD_OT_NODE1D, &node);

    tRoadKind profile{};
    profile.RecordSize = sizeof(tRoadNode1DProfile);
    profile.Add = profileAdd;
    profile.Get = profileGet;
    profile.Set = profileSet;
    profile.Delete = profileDelete;
    profile.ChildIds = profileChildIds;
    profile.Node1DIds = profileNode1DIds;
    roadKindRegisterDefault(ROAD_OT_NODE1DPROFILE, &profile);
}
