// Traffic barriers' boxes for the sensors' spatial queries: a post every post distance along the
// barrier's track list (continued along its chain) and, for guard rails, the rail beside each
// post, oriented by the track and the road surface there. Built with the spatial lists, never per
// cycle; one thread per road.
#include "road/objects/RoadSensorObjectTrfBarrier.h"

#include "core/num/Vec3.h"
#include "road/core/Road.h"
#include "road/core/RoadList.h"
#include "road/geometry/RoadPolynom.h"
#include "road/network/RoadLane.h"
#include "road/objects/RoadCTL.h"
#include "road/objects/RoadSensorObject_Internal.h"
#include "road/objects/RoadTrack.h"

#include <cmath>
#include <cstdlib>

namespace {

// What the boxes of a barrier kind are.
struct tBarrierBoxes {
    bool rail;          // a guard rail beside every post
    double railHalf;    // half the rail's height [m]
    int postCode;       // ROAD_SOBOX_POST*, 0: no posts
    double post[3];     // post extents [m]
    double postLat, postUp; // post offsets: lateral (times f) and up [m]
    bool tilt;          // posts follow the track's tilt
};

// The boxes of a kind; false for a kind that has none (or a post kind without boxes).
bool boxesOf(const tRoadSOLinePriv *b, double f, tBarrierBoxes *x, bool *known)
{
    // Width, height and post distance, in that order.
    const double w = b->param[0], h = b->param[1], d = b->param[2];
    *known = b->kind >= 1 && b->kind <= 7;
    *x = tBarrierBoxes{};
    // Kind 4 and an unlisted post kind return false with known set, which the caller takes as
    // nothing to add; a kind outside 1 to 7 leaves known false and becomes an error.
    switch (b->kind) {
    case 1: case 2: case 3:
        x->rail = true;
        x->railHalf = b->kind == 1 ? 0.15 : b->kind == 2 ? 0.31 : 0.47;
        switch (b->postKind) {
        case 1: x->postCode = ROAD_SOBOX_POST1, x->post[0] = 0.1, x->post[1] = 0.1; break;
        case 2: x->postCode = ROAD_SOBOX_POST2, x->post[0] = 0.055, x->post[1] = 0.1; break;
        // Here and for kinds 5 to 7 the post is as long as the post distance, so neighbouring
        // boxes meet and form a continuous wall.
        case 99: x->postCode = ROAD_SOBOX_POST99, x->post[0] = d, x->post[1] = w; break;
        case 100: x->postCode = ROAD_SOBOX_POST100, x->post[0] = d, x->post[1] = w; break;
        default: return false;
        }
        x->post[2] = h;
        // With w = 0.5, h = 0.75 and f = 1 the post's centre lies 0.2 m to the side and 0.275 m
        // up, so the post reaches from -0.1 to 0.65 m. The rail goes to the opposite side.
        if (b->postKind == 1 || b->postKind == 2) x->postLat = (w - 0.1) / 2 * f, x->postUp = h / 2 - 0.1;
        else x->postUp = h / 2;
        return true;
    case 5: *x = tBarrierBoxes{false, 0, ROAD_SOBOX_POST99, {d, w, h}, 0, h / 2, true}; return true;
    case 6: *x = tBarrierBoxes{false, 0, ROAD_SOBOX_POST100, {d, w, h}, 0, h / 2, true}; return true;
    case 7: *x = tBarrierBoxes{false, 0, ROAD_SOBOX_POST100, {d, w, h}, 0, h / 2, false}; return true;
    default: return false;
    }
}

// Point and unit horizontal direction of a track at arc length u; false outside it.
bool trackAt(const tRoadTrj &t, double u, double p[3], double dir[2])
{
    // The last entry of pieces is not evaluated by the search below, so a track needs at least two
    // entries to have one usable piece.
    if (t.nPieces < 2 || u < -1e-9 || u > t.length + 1e-9) return false;
    int i = 0;
    while (i + 2 < t.nPieces && t.pieces[i + 1].start - 2.01e-7 <= u) i++;
    const tRoadTrjPiece &q = t.pieces[i];
    const double a = u - q.start;
    p[0] = roadCubicPolyCalc(q.x, a), p[1] = roadCubicPolyCalc(q.y, a), p[2] = roadCubicPolyCalc(q.z, a);
    dir[0] = roadCubicPolyDeriv(q.x, a), dir[1] = roadCubicPolyDeriv(q.y, a);
    const double l = std::hypot(dir[0], dir[1]);
    // Without a horizontal direction there is nothing to orient a box by, and the division would
    // blow up.
    if (l <= 1e-12) return false;
    dir[0] /= l, dir[1] /= l;
    return true;
}

using vec3::cross;

void unit(double v[3])
{
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A vector of almost no length is shrunk further instead of being divided by nearly zero.
    const double k = l > 1e-9 ? 1 / l : l;
    for (int j = 0; j < 3; j++) v[j] *= k;
}

// Once added, the box is left to the list; if adding fails it is freed here.
int addBox(tRoadXYItemList *list, int id, int kind, const double c[3], const double ext[3], const double xAxis[3],
           const double yAxis[3])
{
    auto *b = static_cast<tRoadSOBox *>(calloc(1, sizeof(tRoadSOBox)));
    if (!b) return ROAD_ERR_MEMORY;
    for (int j = 0; j < 3; j++) {
        b->centre[j] = b->key[j] = c[j];
        b->ext[j] = ext[j];
        b->xAxis[j] = xAxis[j];
        b->yAxis[j] = yAxis[j];
    }
    b->objId = b->objId2 = id;
    b->kind = kind;
    if (roadXYItemListAddItem(list, b->centre, b) != 0) {
        free(b);
        return ROAD_ERR_MEMORY;
    }
    return 0;
}

} // namespace

int addTrfBarrier2XYItemList(tRoadInst *road, int barrierId, int typeMask, tRoadXYItemList *list)
{
    const bool posts = typeMask & (ROAD_SOBOX_SEL_POSTS | ROAD_SOBOX_SEL_ALL);
    const bool rails = typeMask & (ROAD_SOBOX_SEL_RAILS | ROAD_SOBOX_SEL_ALL);
    tRoadSOLinePriv *b = roadSOLineOf(road, barrierId);
    if (!b || b->h.type != ROAD_OT_TRFBARRIER || !list) return -1;
    if (!posts && !rails) return 0;
    roadCTLCreate(road, 3, 0);
    // The track list is built on first need and reused afterwards; the 0 returned below covers a
    // barrier that still has none.
    if (!b->trj && roadCreateSensorObjTrajectory(road, barrierId, 0.5, 0) != 0) return -1;
    if (b->mode > LK_Spline) return -1;
    const tRoadTrjList *l = b->trj;
    if (!l) return 0;

    const int latRef = b->h.latRef;
    const bool sided = latRef != ROAD_LATREF_REFLINE && latRef != 0;
    // f picks the side of the track for the posts, 1 being left, and the rail takes the other. The
    // sign of the lateral reference decides, or without one the sign of the offset: t = 3 gives
    // -1, so posts right and rail left.
    const double f = sided ? (latRef <= 0 ? -1 : 1) : (b->h.tGiven < 0 ? 1 : -1);
    double sigma;
    if (sided) {
        const tRoadLanePriv *lane = roadLaneOf(road, b->h.dependsOnId);
        // sigma turns both horizontal box axes by half a turn and moves nothing. The side of the
        // lane the barrier depends on takes precedence over the sign of the reference.
        sigma = lane ? (lane->side == ROAD_SIDE_RIGHT ? -1 : 1) : (latRef < 0 ? -1 : 1);
    } else {
        sigma = b->h.tGiven > 0 ? 1 : -1;
    }
    if (road->PathMode == ROAD_LEFTHAND) sigma = -sigma;
    tBarrierBoxes x;
    bool known;
    if (!boxesOf(b, f, &x, &known)) return known ? 0 : -1;

    // The evaluator is optional and is deleted after the loop, so failures inside the loop must go
    // through rc and not return directly.
    void *eval = RoadTrack_Services.NewEval ? RoadTrack_Services.NewEval(road) : nullptr;
    const double d = b->param[2], w = b->param[0], h = b->param[1];
    const double K = l->chainId >= 0 ? l->chainOffset : 0;
    int C = int(K / d);
    double next = l->chainId >= 0 && K > C * d + d / 2 ? (C + 1) * d + d / 2 - K : d / 2;
    // From here on C counts the post positions passed in this list.
    C = 0;
    double walked = 0;
    int rc = 0;
    for (int k = 0; k < l->nTrj && rc == 0; k++) {
        const tRoadTrj &t = l->trj[k];
        // Carries the post spacing across the joint. Outside a chain, with d = 4 and a first track
        // of 10 m, posts stand at 2 and 6; C is then 2 and the next one falls at 8 + 2 - 10 = 0 of
        // the second track. The lower bound absorbs small negative rounding.
        if (k > 0) next = std::fmax(C * d + d / 2 - walked, 0.0);
        // u and C advance together even where a point is skipped, so a gap does not shift later
        // posts. A post exactly at the end is left to the next track.
        for (double u = next; u < t.length - 1e-9 && rc == 0; u += d, C++) {
            // A list of orientation -1 is walked from the far end: on 10 m, u = 2 reads the track
            // at 8. The direction returned remains the track's own.
            const double a = l->orientation == -1 ? t.length - u : u;
            double p[3], dir[2];
            if (!trackAt(t, a, p, dir)) continue;
            double n[3] = {0, 0, 1};
            if (eval && RoadTrack_Services.EvalZ) {
                double z;
                // The surface replaces height and normal together; on failure the normal is reset
                // to vertical, as the call may have written to it.
                if (RoadTrack_Services.EvalZ(eval, p, p[2], &z, n) == 0) p[2] = z;
                else n[0] = n[1] = 0, n[2] = 1;
            }
            double tan[3] = {dir[0], dir[1], 0}, lat[3];
            // With the normal up and the track ahead, this gives the left-hand direction. The
            // second product then lays the tangent into the surface, so it climbs with the road.
            cross(lat, n, tan);
            cross(tan, lat, n);
            unit(lat), unit(tan);
            if (posts && x.postCode) {
                double ax[3], ay[3], c[3];
                for (int j = 0; j < 3; j++) ax[j] = tan[j], ay[j] = lat[j];
                // Posts that do not tilt get both axes laid flat, and must be normalised again
                // after losing their vertical part.
                if (!x.tilt) ax[2] = ay[2] = 0;
                unit(ax), unit(ay);
                for (int j = 0; j < 3; j++) {
                    c[j] = p[j] + x.postLat * lat[j];
                    ax[j] *= sigma, ay[j] *= sigma;
                }
                c[2] += x.postUp;
                rc = addBox(list, barrierId, x.postCode, c, x.post, ax, ay);
            }
            if (rc == 0 && rails && x.rail) {
                double ax[3], ay[3], c[3];
                for (int j = 0; j < 3; j++) ax[j] = tan[j], ay[j] = lat[j];
                // Only the lateral axis is levelled: the rail stays upright across the track but
                // follows its gradient.
                ay[2] = 0;
                unit(ax), unit(ay);
                const double off = (w - 0.05) / 2 * -f;
                for (int j = 0; j < 3; j++) {
                    c[j] = p[j] + off * lat[j];
                    ax[j] *= sigma, ay[j] *= sigma;
                }
                // Puts the rail's top edge at the barrier height: h = 0.75 with half height 0.15
                // gives a centre at 0.6 and a rail from 0.45 to 0.75 m. Its length d makes it meet
                // the rails of the neighbouring posts.
                c[2] += h - x.railHalf;
                const double ext[3] = {d, 0.05, 2 * x.railHalf};
                rc = addBox(list, barrierId, ROAD_SOBOX_RAIL, c, ext, ax, ay);
            }
        }
        walked += t.length;
        // Ends the walk once the next post would lie beyond the list's length.
        if (C * d + d / 2 > l->length) break;
    }
    if (eval && RoadTrack_Services.DeleteEval) RoadTrack_Services.DeleteEval(eval);
    return rc;
}
