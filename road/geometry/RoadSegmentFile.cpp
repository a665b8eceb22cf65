// Road library, segments of kind File: a link line's piece that follows the points of a
// digitised route file (text, binary or KML, loaded once into the road's table) or the centre
// line of an OpenCRG file: its parameter check, the descriptor of its file, record copies, the
// curve update and the placement of the file's points. An OpenCRG file's surface lies above the
// lines: it is made, read and dropped through RoadRefLine_Services. One thread per instance;
// nothing here runs per cycle.
#include "road/core/Road.h"
#include "road/geometry/RoadDigitised.h"
#include "road/geometry/RoadRefLine.h"
#include "road/geometry/RoadSegment_Kinds.h"
#include "road/geometry/RoadSupportPoint2DCurve.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const double Eps = 1e-9;

// Radians in the range of atan2. A vector with both components below Eps has no direction and
// counts as 0, so two coinciding points still give a defined angle.
double angleOf(const double d[2])
{
    return std::fabs(d[0]) < Eps && std::fabs(d[1]) < Eps ? 0 : std::atan2(d[1], d[0]);
}

// The order of a and b sets the sign: updateFileCurve swaps them when the file is driven
// backwards.
void unitChord(const double *a, const double *b, double out[2])
{
    out[0] = b[0] - a[0], out[1] = b[1] - a[1];
    roadNormalize2(out);
}

// Drops the descriptor's OpenCRG surface (when it has one other than keepId).
void releaseCRG(tRoadInst *road, tRoadSegmentFileDesc *d, int keepId)
{
    // Ids start at 0, so a keepId of -1 matches none and drops whatever surface is held.
    if (d->crgObjId >= 0 && d->crgObjId != keepId && RoadRefLine_Services.FileSegmentCRGRelease)
        RoadRefLine_Services.FileSegmentCRGRelease(road, d->crgObjId);
    // Both fields are cleared even when the surface was kept through keepId, so a caller that goes
    // on using it has to store pointer and id again, as useCRGFile does.
    d->crg = nullptr;
    d->crgObjId = -1;
}

// The OpenCRG file of a File segment: the surface below its link that gives the segment its
// course (crgObjId when that is one of the same file). 0, or -1 with the message logged.
int useCRGFile(tRoadInst *road, const char *op, const tRoadSegment *rec, tRoadSegmentPriv *seg)
{
    // The descriptor must exist already; segmentFileCpyRoadSeg2Seg allocates it before calling
    // this.
    tRoadSegmentFileDesc *d = seg->fileParams;
    const tRoadRefLinePriv *line = seg->line;
    void *crg = nullptr;
    // The id stays -1 unless the line is a link with an owner and the service is set, so each of
    // these cases ends in the message below.
    const int id = line && line->kind == ROAD_RL_LINK && line->ownerId[0] >= 0 &&
                           RoadRefLine_Services.FileSegmentCRGUse
                       ? RoadRefLine_Services.FileSegmentCRGUse(road, line->ownerId[0], seg->id,
                                                                rec->fileName, rec->crgObjId, &crg)
                       : -1;
    // Leaves before the descriptor is touched: a segment that already used another file keeps it
    // when the new one fails.
    if (id < 0 || !crg) {
        roadLog(road, ROAD_ERR_PARENT, ROAD_MSG_ERROR, "%s segment - failed to use crg file '%s'", op,
                rec->fileName);
        return -1;
    }
    // The new surface is taken into use before the old one is dropped, and its id is passed as
    // keepId. If the service hands back the surface already held, it is therefore not released
    // under the segment.
    releaseCRG(road, d, id);
    d->crg = crg;
    d->crgObjId = id;
    // The road's table keeps owning a digitised file the segment used before.
    d->extFile = nullptr;
    d->extFileIdx = -1;
    return 0;
}

} // namespace

// Returns 1 for a record that can't be used and 0 otherwise. A wrong kind is refused without a
// message; a null and an empty file name are treated alike.
int segmentFileParamsError(tRoadInst *road, const tRoadSegment *rec, const char *prefix,
                           tRoadRefLinePriv *line)
{
    if (rec->kind != RST_File) return 1;
    const bool named = rec->fileName && *rec->fileName;
    if (line->kind != ROAD_RL_LINK) {
        roadLog(road, ROAD_ERR_PARENT, ROAD_MSG_ERROR,
                "%s file segments can only be used to build up link reference lines", prefix);
        // Logged here too, so a record with both mistakes reports both in one go.
        if (!named) roadLog(road, ROAD_ERR_PARENT, ROAD_MSG_ERROR, "%s no file defined", prefix);
        return 1;
    }
    if (!named) {
        roadLog(road, ROAD_ERR_PARENT, ROAD_MSG_ERROR, "%s no file defined", prefix);
        return 1;
    }
    // Set only once the record has passed, so a refused segment leaves no mark on the line.
    line->flags |= ROAD_RL_HASFILE;
    return 0;
}

int segmentFileCpyRoadSeg2Seg(tRoadInst *road, const tRoadSegment *rec, tRoadSegmentPriv *seg,
                              int adding)
{
    if (rec->kind != RST_File) return ROAD_ERR_PARENT;
    const char *op = adding ? "Adding" : "Setting";
    for (double &p : seg->params) p = 0;
    seg->kind = rec->kind;
    for (int i = 0; i < 8; i++) seg->params[i] = rec->p[i];
    // A record without a name leaves the descriptor as it is, its options included; only kind,
    // parameters and curve settings change.
    if (rec->fileName && *rec->fileName) {
        const bool created = !seg->fileParams;
        if (created) {
            seg->fileParams = static_cast<tRoadSegmentFileDesc *>(roadMemCalloc(1, sizeof(tRoadSegmentFileDesc)));
            if (!seg->fileParams) return ROAD_ERR_PARENT;
            // The zero from calloc would pass for a real surface id in releaseCRG, hence -1.
            seg->fileParams->crgObjId = -1;
        }
        tRoadSegmentFileDesc *d = seg->fileParams;
        // The same name again skips the loading and only refreshes the options further down. The
        // comparison is exact, so another spelling of one path counts as a new file.
        if (!d->fileName || strcmp(d->fileName, rec->fileName) != 0) {
            bool ok;
            if (roadGetDataFileType(rec->fileName) == ROAD_DF_CRG) {
                ok = useCRGFile(road, op, rec, seg) == 0;
            } else {
                // Two failures are told apart: a negative index means the file couldn't be added
                // to the table, a null entry that the index leads to nothing.
                const int idx = roadAddExtFile(road, rec->fileName);
                tRoadExtFile *f = idx >= 0 ? roadGetExtFile(road, idx) : nullptr;
                ok = f != nullptr;
                if (!f) {
                    if (idx < 0)
                        roadLog(road, ROAD_ERR_PARENT, ROAD_MSG_ERROR,
                                "%s segment - failed to use external file '%s'", op, rec->fileName);
                    else
                        roadLog(road, ROAD_ERR_PARENT, ROAD_MSG_ERROR,
                                "%s segment - unknown external file error", op);
                } else {
                    // Changing from an OpenCRG file to a digitised one must clear crg, because
                    // segmentFileUpdateCurve looks at crg first and would go on following the old
                    // surface.
                    releaseCRG(road, d, -1);
                    d->extFile = f;
                    d->extFileIdx = idx;
                }
            }
            if (!ok) {
                // A descriptor without a name has no file yet and is removed again, so that
                // fileParams doesn't point to an empty one. With a name it stays and keeps its
                // earlier file.
                if (!d->fileName) {
                    free(d);
                    seg->fileParams = nullptr;
                }
                return ROAD_ERR_PARENT;
            }
            // The name changes only after the new file is in use, so the comparison above always
            // runs against the file really held.
            free(d->fileName);
            d->fileName = roadStrDup(rec->fileName, nullptr);
        }
        d->useElevation = rec->useElevation;
        d->useSlope = rec->useSlope;
        d->useCamber = rec->useCamber;
        d->reverse = rec->reverse;
    }
    if (tRoadSupportPoint2DCurvePriv *c = seg->curve) {
        // Starting values only: updateFileCurve sets or clears both flags again, depending on
        // whether it gets arc lengths.
        c->flags |= ROAD_SP2D_PRESCRIBED | ROAD_SP2D_EXACT;
        c->paramMode = 5;
        c->smooth = seg->params[1];
    }
    return 0;
}

// Overwrites the whole record without freeing a name it held before. The name written is a copy of
// its own, independent of the segment's.
int segmentFileCpySeg2RoadSeg(tRoadInst *, const tRoadSegmentPriv *seg, tRoadSegment *rec)
{
    if (seg->kind != RST_File) return ROAD_ERR_PARENT;
    *rec = tRoadSegment{};
    rec->kind = seg->kind;
    for (int i = 0; i < 8; i++) rec->p[i] = seg->params[i];
    // Zero would be a valid surface id, so a segment without a descriptor has to say -1.
    rec->crgObjId = -1;
    if (const tRoadSegmentFileDesc *d = seg->fileParams) {
        rec->fileName = roadStrDup(d->fileName, nullptr);
        rec->crgObjId = d->crgObjId;
        rec->useElevation = d->useElevation;
        rec->useSlope = d->useSlope;
        rec->useCamber = d->useCamber;
        rec->reverse = d->reverse;
        rec->fileType = d->fileType;
        rec->dataFlags = d->dataFlags;
    }
    return 0;
}

// Picks the source of the points, OpenCRG surface or digitised file, and leaves the placing to
// updateFileCurve. The descriptor must have been filled by segmentFileCpyRoadSeg2Seg before.
int segmentFileUpdateCurve(tRoadInst *road, tRoadRefLinePriv *line, tRoadSegmentPriv *seg)
{
    if (line->kind != ROAD_RL_LINK || line->ownerId[0] < 0)
        return roadLog(road, ROAD_ERR_PARENT, ROAD_MSG_ERROR,
                       "Updating curve of file segment - invalid parent object");
    tRoadSegmentFileDesc *d = seg->fileParams;
    if (!d || !d->fileName || !*d->fileName)
        return roadLog(road, ROAD_ERR_PARENT, ROAD_MSG_ERROR,
                       "Updating curve of file segment - invalid file name");
    if (d->crg) {
        // The surface's centre line with its s along the file: the curve keeps those lengths.
        d->dataFlags = 0;
        const double *xy = nullptr, *S = nullptr;
        const int n = RoadRefLine_Services.FileSegmentCRGPoints
                          ? RoadRefLine_Services.FileSegmentCRGPoints(road, d->crg, &xy, &S)
                          : -1;
        // A negative count, also the result when the service isn't set, returns without a message
        // from here; too few points are logged below.
        if (n < 0) return -1;
        if (n < 2 || !xy)
            return roadLog(road, ROAD_ERR_PARENT, ROAD_MSG_ERROR,
                           "Updating curve of file segment - not enough points defined in external file");
        return updateFileCurve(road, seg, n, xy, S) != 0 ? -1 : 0;
    }
    const auto *f = static_cast<const tRoadExtFile *>(d->extFile);
    if (!f) return -1;
    d->fileType = f->kind;
    // One bit per optional column the file has: with Z and C but no Q the value is 4 + 16 = 20.
    d->dataFlags = (f->data[ROAD_EXTF_Z] ? 4 : 0) | (f->data[ROAD_EXTF_Q] ? 8 : 0) |
                   (f->data[ROAD_EXTF_C] ? 16 : 0);
    if (f->nPoints < 2 || !f->points)
        return roadLog(road, ROAD_ERR_PARENT, ROAD_MSG_ERROR,
                       "Updating curve of file segment - not enough points defined in external file");
    // Placed as they are (p0 set), the points lie where the file puts them: their origin added
    // back to the positions the record keeps relative to the first point.
    const bool isAbs = std::fabs(seg->params[0]) > Eps;
    // The points belong to the road's table, so they are shifted in a copy; adding the origin in
    // place would add it again at each update. With origin (1000, 500) the point (3, 4) becomes
    // (1003, 504). The copy has to live until updateFileCurve returns.
    std::vector<double> abs;
    const double *P = f->points;
    if (isAbs && (f->origin[0] != 0 || f->origin[1] != 0)) {
        abs.assign(f->points, f->points + 2 * f->nPoints);
        for (int i = 0; i < f->nPoints; i++) abs[2 * i] += f->origin[0], abs[2 * i + 1] += f->origin[1];
        P = abs.data();
    }
    if (updateFileCurve(road, seg, f->nPoints, P, nullptr) != 0) return -1;
    // Only the line's first segment may set the start height, and only when the file is placed
    // absolutely and has the Z column.
    if (isAbs && (d->dataFlags & 4) && seg == line->firstSeg) line->start[2] = f->z0;
    return 0;
}

// P holds n pairs x, y and S, when given, n arc lengths. With params[0] at zero the points are
// turned and moved so that they continue from the segment's start; otherwise their coordinates are
// taken unchanged.
int updateFileCurve(tRoadInst *road, tRoadSegmentPriv *seg, int n, const double *P, const double *S)
{
    if (n < 2 || !P || segmentAdjustSupportPoint2DCurve(road, seg, n) != 0) return -1;
    const bool reverse = seg->fileParams && seg->fileParams->reverse;
    // Index k runs along the segment, i through the file: with n = 5 and reverse set, i goes 4, 3,
    // 2, 1, 0.
    const int first = reverse ? n - 1 : 0, step = reverse ? -1 : 1;
    double dA[2], dB[2];
    if (!reverse) {
        unitChord(&P[0], &P[2], dA);
        unitChord(&P[2 * (n - 2)], &P[2 * (n - 1)], dB);
    } else {
        unitChord(&P[2 * (n - 1)], &P[2 * (n - 2)], dA);
        unitChord(&P[2], &P[0], dB);
    }
    double start[2], startDir[2];
    // Has to be read before the loop, which overwrites point 0 of the curve.
    segmentStartFromCurve(seg, start, startDir);
    const bool isAbs = std::fabs(seg->params[0]) > Eps;
    // The turn that brings the first chord onto the start direction. With a start direction of 90
    // degrees and a first chord along x, rho is 90 degrees, and a file point 10 m along x from the
    // first lands at start + (0, 10).
    const double rho = isAbs ? 0 : angleOf(startDir) - angleOf(dA);
    const double c = std::cos(rho), s = std::sin(rho);
    if (!isAbs) {
        // The turned first chord equals the start direction by construction, so that is used
        // directly; the end chord is turned by the same rho.
        dA[0] = startDir[0], dA[1] = startDir[1];
        const double b[2] = {c * dB[0] - s * dB[1], s * dB[0] + c * dB[1]};
        dB[0] = b[0], dB[1] = b[1];
    }
    tRoadSupportPoint2DCurvePriv *curve = seg->curve;
    if (S)
        curve->flags |= ROAD_SP2D_PRESCRIBED | ROAD_SP2D_EXACT;
    else
        curve->flags &= ~(ROAD_SP2D_PRESCRIBED | ROAD_SP2D_EXACT);
    const double *P0 = &P[2 * first];
    double xyFirst[2] = {0, 0}, xyLast[2] = {0, 0};
    for (int k = 0; k < n; k++) {
        const int i = first + k * step;
        double xy[2] = {P[2 * i], P[2 * i + 1]};
        if (!isAbs) {
            const double v[2] = {xy[0] - P0[0], xy[1] - P0[1]};
            xy[0] = start[0] + c * v[0] - s * v[1];
            xy[1] = start[1] + s * v[0] + c * v[1];
        }
        double sc = ROAD_UNDEF;
        // Reversed lengths count from the file's end: S = 0, 10, 25 becomes 0, 15, 25.
        if (S) sc = reverse ? S[n - 1] - S[i] : S[i];
        if (k == 0) {
            xyFirst[0] = xy[0], xyFirst[1] = xy[1];
            if (S) sc = 0;
        }
        if (k == n - 1) xyLast[0] = xy[0], xyLast[1] = xy[1];
        tRoadSupportPoint2DPriv *p = roadSP2DPoint(curve, k);
        p->x = xy[0], p->y = xy[1];
        p->s = p->t = 0;
        p->lonRef = RLR_Node0;
        p->latRef = ROAD_LATREF_REFLINE;
        // Inner points get no heading; the two ends receive theirs after the loop.
        p->heading = ROAD_UNDEF;
        p->sCurve = sc;
        roadSupportPoint2DSetDependsOnObject(road, p, -1);
    }
    const double dx = xyLast[0] - xyFirst[0], dy = xyLast[1] - xyFirst[1];
    // The limit is 0.005 squared: a route whose ends lie within 5 mm counts as closed and ends in
    // its start direction, so the loop has no kink. A gap of 4 mm (1.6e-5) qualifies, one of 6 mm
    // (3.6e-5) doesn't.
    if (dx * dx + dy * dy <= 2.5e-5) dB[0] = dA[0], dB[1] = dA[1];
    roadSP2DPoint(curve, 0)->heading = roadDir2Heading(dA[0], dA[1]);
    roadSP2DPoint(curve, n - 1)->heading = roadDir2Heading(dB[0], dB[1]);
    return 0;
}

// Returns the number of surfaces, or -1 on error. The array comes from the service.
int RoadSegmentFileGetCRGSurfaceObjIds(tRoadInst *road, int id, int **ids)
{
    if (roadCheckObjId(road, "Getting OpenCRG surfaces for file segment", id, ROAD_OT_SEGMENT) != 0)
        return -1;
    const auto *seg = static_cast<const tRoadSegmentPriv *>(roadGetObjEntry(road, id)->Record);
    if (seg->kind != RST_File || !seg->fileParams || !seg->fileParams->crg)
        return roadLog(road, -1, ROAD_MSG_ERROR,
                       "Getting OpenCRG surfaces for file segment - only valid for type 'RST_File' "
                       "with OpenCRG file");
    // Not an error: the answer is 0 and ids isn't written, so a caller can't rely on it being set.
    if (!seg->line || seg->line->kind != ROAD_RL_LINK || !ids) return 0;
    int n = 0;
    if (RoadRefLine_Services.FileSegmentCRGSurfaces &&
        RoadRefLine_Services.FileSegmentCRGSurfaces(road, seg, &n, ids) != 0)
        return -1;
    return n;
}
