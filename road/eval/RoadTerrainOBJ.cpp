// OBJ terrain meshes: the loader (plain files read whole, gzip files inflated in memory up to a
// limit, never through a file of their own), the OBJ and MTL statement readers, the grid over
// the triangles, the height query, the material getters, the listing and the deletion. Runs on
// the thread that owns the road; RoadOBJGetZ allocates nothing.
#include "road/eval/RoadTerrainOBJ.h"

#include "road/core/ROAD_U8.h"
#include "road/core/Road.h"
#include "road/core/RoadError.h"
#include "road/core/RoadKind.h"
#include "road/core/RoadVis.h"
#include "road/geometry/RoadGeometry.h"
#include "road/objects/RoadTerrain.h"
#include "sys/QORUtils.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

size_t InflateLimit = size_t(1) << 30;

// Coordinates beyond this are refused as a token that is no number: the grid divides box
// widths, which must stay finite [m].
constexpr double MaxCoord = 1e15;

// ---- tokens of one line ----

bool isSep(char c)
{
    return c == ' ' || c == '\t' || c == ';' || c == '\n' || c == '\r';
}
// A name also ends at a NUL: what follows could never be asked for by name.
bool isNameEnd(char c)
{
    return c == '\t' || c == ';' || c == '\n' || c == '\r' || c == '\0';
}

// A line [p, end) read token by token.
struct tLine {
    const char *p, *end;
    int no; // counted from 1
    // The next token, false at the line's end.
    bool token(const char *&b, const char *&e)
    {
        while (p < end && isSep(*p)) p++;
        if (p >= end) return false;
        b = p;
        while (p < end && !isSep(*p)) p++;
        e = p;
        return true;
    }
    // The rest after the one separator behind the keyword, up to the next tab, ";" or line end
    // (blanks stay); false when nothing follows the keyword.
    bool rest(std::string &out)
    {
        if (p >= end) return false;
        const char *b = p + 1, *e = b;
        while (e < end && !isNameEnd(*e)) e++;
        out.assign(b, e);
        return true;
    }
};

// A decimal number as the whole token; false for a token that is none ("5o" is no 5), is not
// finite or lies beyond MaxCoord.
bool number(const char *b, const char *e, double *v)
{
    const char *d = b < e && *b == '+' ? b + 1 : b;
    const auto r = std::from_chars(d, e, *v);
    return r.ec == std::errc() && r.ptr == e && std::isfinite(*v) && std::fabs(*v) <= MaxCoord;
}

// Up to max numbers of the line into out: their count, or -1 at a token that is no number (the
// first such one is kept in bad, and the statement is left out).
int numbers(tLine &l, double *out, int max, tRoadOBJBadNumber &bad)
{
    int n = 0;
    const char *b, *e;
    while (n < max && l.token(b, e)) {
        if (!number(b, e, &out[n])) {
            if (bad.line == 0) bad.line = l.no, bad.text.assign(b, e);
            return -1;
        }
        n++;
    }
    return n;
}

// One reference number of a face: entry n from 1, -n back from the last of count entries;
// -1 for none (missing, zero) and -2 for one that names no entry read so far.
int reference(const char *&p, const char *e, int count)
{
    if (p < e && *p == '+') p++;
    long n = 0;
    const auto r = std::from_chars(p, e, n);
    if (r.ec == std::errc::invalid_argument) return -1;
    p = r.ptr;
    if (r.ec != std::errc()) return -2;
    if (n == 0) return -1;
    const long i = n > 0 ? n - 1 : count + n;
    return i >= 0 && i < count ? int(i) : -2;
}

struct tRef {
    int v, t, n; // -1 none, -2 naming nothing read so far
};

// "v", "v/t", "v/t/n" or "v//n".
tRef faceRef(const char *p, const char *e, const tRoadOBJData *m)
{
    tRef r{-1, -1, -1};
    r.v = reference(p, e, roadOBJnVertices(m));
    if (p < e && *p == '/') {
        p++;
        if (p < e && *p != '/') r.t = reference(p, e, roadOBJnTexCoords(m));
        if (p < e && *p == '/') {
            p++;
            r.n = reference(p, e, roadOBJnNormals(m));
        }
    }
    return r;
}

void readFace(tLine &l, tRoadOBJData *m)
{
    tRef ref[3];
    const char *b, *e;
    for (tRef &r : ref) {
        if (!l.token(b, e)) return;
        r = faceRef(b, e, m);
        if (r.v < 0) return; // a corner that names no vertex: no triangle
    }
    tRoadOBJTriangle t{};
    roadResetBB(t.box);
    for (int k = 0; k < 3; k++) {
        t.v[k] = ref[k].v;
        t.t[k] = std::max(ref[k].t, -1);
        t.n[k] = std::max(ref[k].n, -1);
        roadAddXYZ2BB(t.box, &m->v[3 * size_t(t.v[k])]);
    }
    t.flags = (t.t[2] >= 0 ? 2 : 0) | (t.n[2] >= 0 ? 1 : 0);
    t.index = int(m->tri.size());
    m->tri.push_back(t);
    if (m->group.empty()) return;
    tRoadOBJGroup &g = m->group.back();
    if (g.surf.empty()) addSurface(m, nullptr);
    g.surf.back().tri.push_back(t.index);
}

// Whether the line's first token is "###" and its rest begins with mark.
bool movieInfoMark(const char *b, const char *e, tLine &l, const char *mark)
{
    if (e - b != 3 || memcmp(b, "###", 3) != 0) return false;
    std::string r;
    return l.rest(r) && r.compare(0, strlen(mark), mark) == 0;
}

// Calls f(line) for every line of text that is not empty and does not begin with a line end.
template <class F>
void forEachLine(const char *text, size_t size, F f)
{
    const char *p = text, *end = text + size;
    for (int no = 1; p < end; no++) {
        const char *nl = static_cast<const char *>(memchr(p, '\n', size_t(end - p)));
        const char *le = nl ? nl : end;
        if (le > p && *p != '\r') {
            tLine l{p, le, no};
            f(l);
        }
        p = nl ? nl + 1 : end;
    }
}

bool is(const char *b, const char *e, const char *kw)
{
    const size_t n = strlen(kw);
    return size_t(e - b) == n && memcmp(b, kw, n) == 0;
}

// ---- files ----


enum { InflateTooLarge = -100 };

// Inflates the gzip or zlib stream of src into out, at most limit bytes: 0 at the stream's end;
// zlib's code when the set-up fails; -1 when reading fails; -3 for data that end early, want a
// dictionary or are corrupt; -4 without memory; InflateTooLarge beyond the limit. The blocks
// lie on the heap (a reader on a small stack keeps within it).
int inflateAll(FILE *src, size_t limit, std::string &out)
{
    if (!src) return Z_DATA_ERROR;
    enum { Block = 16384 };
    std::string in(Block, '\0'), buf(Block, '\0');
    z_stream s{};
    int rc = inflateInit2_(&s, 47, ZLIB_VERSION, int(sizeof(z_stream)));
    if (rc != Z_OK) return rc;
    rc = Z_OK;
    while (rc != Z_STREAM_END) {
        s.avail_in = unsigned(fread(in.data(), 1, Block, src));
        if (ferror(src)) {
            rc = -1;
            break;
        }
        if (s.avail_in == 0) {
            rc = Z_DATA_ERROR; // the input ends before the stream does
            break;
        }
        s.next_in = reinterpret_cast<unsigned char *>(in.data());
        do {
            s.avail_out = Block;
            s.next_out = reinterpret_cast<unsigned char *>(buf.data());
            rc = inflate(&s, Z_NO_FLUSH);
            if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR) rc = Z_DATA_ERROR;
            if (rc == Z_STREAM_ERROR || rc == Z_MEM_ERROR || rc == Z_DATA_ERROR) break;
            const size_t got = Block - s.avail_out;
            if (out.size() + got > limit) {
                rc = InflateTooLarge;
                break;
            }
            out.append(buf.data(), got);
        } while (s.avail_out == 0 && rc != Z_STREAM_END);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) break;
    }
    inflateEnd(&s);
    return rc == Z_STREAM_END ? 0 : rc;
}

void logInflate(tRoadInst *road, int rc, const char *path)
{
    static const char *const Prefix = "Unzipping file '%s' failed: ";
    std::string fmt = Prefix;
    switch (rc) {
    case Z_VERSION_ERROR: fmt += "zlib version mismatch"; break;
    case Z_MEM_ERROR: fmt += "out of memory"; break;
    case Z_DATA_ERROR: fmt += "invalid or incomplete deflate data"; break;
    case Z_STREAM_ERROR: fmt += "invalid compression level"; break;
    case InflateTooLarge:
        roadLog(road, ROAD_ERR_FAILED, ROAD_MSG_ERROR,
                "Unzipping file '%s' failed: it inflates to more than %g bytes, the limit of terrain "
                "files",
                path, double(InflateLimit));
        return;
    default: fmt += "unknown error"; break;
    }
    roadLog(road, ROAD_ERR_FAILED, ROAD_MSG_ERROR, fmt.c_str(), path);
}

bool endsWith(const std::string &s, const char *end)
{
    const size_t n = strlen(end);
    return s.size() >= n + 1 && s.compare(s.size() - n, n, end) == 0;
}

// The file's text (inflated when it ends in ".obj.gz"); -1 with a message naming it otherwise.
int loadText(tRoadInst *road, const std::string &path, std::string &text)
{
    const bool gz = endsWith(path, ".obj.gz");
    if (!gz && !endsWith(path, ".obj")) {
        roadLog(road, ROAD_ERR_FAILED, ROAD_MSG_ERROR,
                "OBJ terrain file '%s' not read: its name ends neither in '.obj' nor in '.obj.gz'",
                path.c_str());
        return ROAD_ERR_FAILED;
    }
    FILE *fp = ROAD_U8_fopen(path.c_str(), "rb");
    if (!fp && !gz) {
        roadLog(road, ROAD_ERR_FAILED, ROAD_MSG_ERROR, "OBJ terrain file '%s' cannot be opened",
                path.c_str());
        return ROAD_ERR_FAILED;
    }
    int rc = 0;
    try {
        if (gz) {
            rc = inflateAll(fp, InflateLimit, text);
            if (rc != 0) logInflate(road, rc, path.c_str());
        } else if (!QORFile_ReadRest(fp, &text)) {
            roadLog(road, ROAD_ERR_FAILED, ROAD_MSG_ERROR, "OBJ terrain file '%s' cannot be read",
                    path.c_str());
            rc = ROAD_ERR_FAILED;
        }
    } catch (const std::bad_alloc &) {
        logInflate(road, Z_MEM_ERROR, path.c_str());
        rc = ROAD_ERR_FAILED;
    }
    if (fp) fclose(fp);
    return rc == 0 ? 0 : ROAD_ERR_FAILED;
}

// The grid over the mesh's triangles; false without memory.
bool buildSearch(tRoadOBJData *m)
{
    const size_t n = m->tri.size();
    m->nTri = int(n);
    m->elem.assign(n, tRoadBBElem{});
    m->elemList.assign(n + 1, nullptr);
    if (n == 0) {
        for (double &b : m->box) b = 0;
        return true;
    }
    roadResetBB(m->box);
    for (size_t i = 0; i < n; i++) {
        tRoadBBElem &e = m->elem[i];
        const tRoadOBJTriangle &t = m->tri[i];
        std::copy(t.box, t.box + 6, e.box);
        e.kind = ROAD_BB_OTHER;
        e.owner = &m->tri[i];
        for (int k = 0; k < 3; k++) {
            m->box[k] = std::min(m->box[k], t.box[k]);
            m->box[k + 3] = std::max(m->box[k + 3], t.box[k + 3]);
        }
        m->elemList[i] = &e;
    }
    m->grid = roadBBListCreateLookUpStruct(m->box, int(n), m->elemList.data());
    return m->grid != nullptr;
}

void freeMesh(tRoadOBJData *m)
{
    if (!m) return;
    roadBBListDelete(&m->grid);
    delete m;
}

// The material called name in library lib of the road's mesh; NULL when there is none.
const tRoadOBJMaterial *material(tRoadInst *road, int lib, const char *name)
{
    const tRoadOBJData *m = RoadOBJGetDataHandle(road);
    if (!m || !name || lib < 0 || lib >= int(m->lib.size())) return nullptr;
    for (const tRoadOBJMaterial &mat : m->lib[size_t(lib)].mat)
        if (mat.name == name) return &mat;
    return nullptr;
}

char *copyOf(const std::string &s)
{
    return s.empty() ? nullptr : roadStrDup(s.c_str(), nullptr);
}

// Whether xy lies in the closed x/y triangle abc, either way round: a point on an edge that two
// triangles share belongs to both, so that no seam of the mesh lets a query through.
bool inTriangle(const double xy[2], const double *a, const double *b, const double *c)
{
    auto edge = [xy](const double *s, const double *e) {
        return (e[0] - s[0]) * (xy[1] - s[1]) - (e[1] - s[1]) * (xy[0] - s[0]);
    };
    const double e1 = edge(a, b), e2 = edge(b, c), e3 = edge(c, a);
    // The three add up to twice the signed area: a triangle without area in x/y (a wall) holds
    // nothing, and the tolerance scales with the triangle, not with its distance from the origin.
    const double area = e1 + e2 + e3, tol = 1e-7 * std::fabs(area);
    if (std::fabs(area) <= 1e-12) return false;
    return (e1 >= -tol && e2 >= -tol && e3 >= -tol) || (e1 <= tol && e2 <= tol && e3 <= tol);
}

// The terrain hook's service: the normal may be left out.
int getZService(tRoadInst *road, const double xy[2], double *z, void *info)
{
    double scratch[3];
    double *normal = info ? static_cast<double *>(info) : scratch;
    return RoadOBJGetZ(road, xy, z, normal);
}

} // namespace

// ---- readers ----

void addSurface(tRoadOBJData *mesh, const char *materialName)
{
    if (!mesh || mesh->group.empty()) return;
    tRoadOBJSurface s;
    if (materialName) s.material = materialName;
    s.iLib = int(mesh->lib.size()) - 1;
    std::vector<tRoadOBJSurface> &surf = mesh->group.back().surf;
    if (surf.empty()) surf.reserve(mesh->tri.capacity() ? mesh->tri.capacity() : 1020);
    surf.push_back(std::move(s));
}

void parseTerrainObj(const char *text, size_t size, tRoadOBJData *m)
{
    if (!text || !m) return;
    try {
        m->v.reserve(3 * 4080);
    } catch (const std::bad_alloc &) {
        // the arrays then grow as far as they can
    }
    bool movieInfo = false;
    forEachLine(text, size, [&](tLine &l) {
        const char *b, *e;
        if (!l.token(b, e)) return;
        if (movieInfo) {
            if (movieInfoMark(b, e, l, "END QOR-MOVIE-INFO")) movieInfo = false;
            return;
        }
        try {
            double x[4];
            std::string name;
            if (*b == '#') {
                movieInfo = movieInfoMark(b, e, l, "BEGIN QOR-MOVIE-INFO");
            } else if (is(b, e, "v")) {
                if (numbers(l, x, 4, m->bad) >= 3) m->v.insert(m->v.end(), x, x + 3);
            } else if (is(b, e, "vn")) {
                if (numbers(l, x, 4, m->bad) >= 3) m->vn.insert(m->vn.end(), x, x + 3);
            } else if (is(b, e, "vt")) {
                if (numbers(l, x, 4, m->bad) >= 2) m->vt.insert(m->vt.end(), x, x + 2);
            } else if (is(b, e, "f")) {
                if (m->tri.capacity() == 0) {
                    const size_t nv = size_t(roadOBJnVertices(m));
                    m->tri.reserve(nv <= 4080 ? 4080 : 2 * nv);
                }
                readFace(l, m);
            } else if (is(b, e, "mtllib")) {
                if (l.rest(name) && !name.empty()) m->lib.push_back(tRoadOBJMtlLib{name, {}, {}});
            } else if (is(b, e, "g")) {
                l.rest(name);
                m->group.push_back(tRoadOBJGroup{name, {}});
            } else if (is(b, e, "usemtl")) {
                l.rest(name);
                addSurface(m, name.c_str());
            }
        } catch (const std::bad_alloc &) {
            // the statement that needed more memory is dropped; reading goes on
        }
    });
}

void parseTerrainMtl(const char *text, size_t size, tRoadOBJMtlLib *lib)
{
    if (!text || !lib) return;
    forEachLine(text, size, [&](tLine &l) {
        const char *b, *e;
        if (!l.token(b, e)) return;
        try {
            std::string name;
            if (is(b, e, "newmtl")) {
                l.rest(name);
                tRoadOBJMaterial mat{};
                mat.name = name;
                mat.Ni = mat.d = 1.0;
                lib->mat.push_back(std::move(mat));
                return;
            }
            if (lib->mat.empty()) return;
            tRoadOBJMaterial &mat = lib->mat.back();
            double x[3];
            if (is(b, e, "Ns") || is(b, e, "Ni") || is(b, e, "d")) {
                if (numbers(l, x, 1, lib->bad) == 1) (is(b, e, "Ns") ? mat.Ns : is(b, e, "Ni") ? mat.Ni : mat.d) = x[0];
            } else if (is(b, e, "illum")) {
                if (numbers(l, x, 1, lib->bad) == 1) mat.illum = int(std::clamp(x[0], -2147483648.0, 2147483647.0));
            } else if (is(b, e, "Ka") || is(b, e, "Kd") || is(b, e, "Ks")) {
                double *k = is(b, e, "Ka") ? mat.Ka : is(b, e, "Kd") ? mat.Kd : mat.Ks;
                if (numbers(l, x, 3, lib->bad) == 3) std::copy(x, x + 3, k);
            } else if (is(b, e, "map_Kd")) {
                if (l.rest(name)) mat.texture = name;
            } else if (is(b, e, "MatID")) {
                if (l.rest(name)) mat.matId = name;
            } else if (is(b, e, "ColSrc")) {
                if (l.rest(name)) mat.colSrc = name;
            }
        } catch (const std::bad_alloc &) {
            // dropped, as in the OBJ reader
        }
    });
}

void readMtllib(tRoadInst *road, const char *directory)
{
    tRoadOBJData *m = RoadOBJGetDataHandle(road);
    if (!m) return;
    for (tRoadOBJMtlLib &lib : m->lib) {
        const std::string name = std::string(directory ? directory : "") + lib.fname;
        char *found = nullptr;
        if (!RoadCheckPath(name.c_str(), &found)) continue;
        FILE *fp = ROAD_U8_fopen(found, "rb");
        free(found);
        if (!fp) continue;
        std::string text;
        try {
            if (QORFile_ReadRest(fp, &text)) parseTerrainMtl(text.data(), text.size(), &lib);
        } catch (const std::bad_alloc &) {
        }
        fclose(fp);
        if (lib.bad.line > 0)
            roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                    "OBJ material library '%s' - line %d: '%s' is not a number: ignored",
                    name.c_str(), lib.bad.line, lib.bad.text.c_str());
    }
}

// ---- loading and deletion ----

size_t RoadOBJSetInflateLimit(size_t bytes)
{
    const size_t old = InflateLimit;
    InflateLimit = bytes;
    return old;
}

int RoadOBJReadFile(tRoadInst *road, const char *name)
{
    if (!road) return ROAD_ERR_ROAD;
    if (!name) name = road->Vis ? road->Vis->TerrainFName : nullptr;
    if (!name || !*name) return -39;
    char *found = nullptr;
    if (!RoadCheckPath(name, &found)) {
        roadLog(road, ROAD_ERR_FAILED, ROAD_MSG_ERROR, "OBJ terrain file '%s' not found", name);
        return ROAD_ERR_FAILED;
    }
    const std::string path = found;
    free(found);
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) slash = path.rfind('\\');
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);

    tRoadOBJData *m = nullptr;
    try {
        std::string text;
        if (loadText(road, path, text) != 0) return ROAD_ERR_FAILED;
        m = new tRoadOBJData{};
        parseTerrainObj(text.data(), text.size(), m);
    } catch (const std::bad_alloc &) {
        delete m;
        roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "OBJ terrain file '%s': out of memory", path.c_str());
        return ROAD_ERR_FAILED;
    }
    if (m->bad.line > 0) {
        // Text where a number belongs is no vertex at 0: the mesh is refused.
        roadLog(road, ROAD_ERR_FAILED, ROAD_MSG_ERROR,
                "OBJ terrain file '%s' - line %d: '%s' is not a number (of at most %g in size)",
                path.c_str(), m->bad.line, m->bad.text.c_str(), MaxCoord);
        freeMesh(m);
        return ROAD_ERR_FAILED;
    }
    bool ok = false;
    try {
        ok = buildSearch(m);
    } catch (const std::bad_alloc &) {
    }
    if (!ok) {
        freeMesh(m);
        roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR,
                "OBJ terrain file '%s': no memory for the grid over its triangles", path.c_str());
        return ROAD_ERR_FAILED;
    }

    RoadOBJDeleteData(road);
    road->Scene = m;
    Road_Services.OBJGetZ = getZService;
    Road_Services.OBJDeleteData = RoadOBJDeleteData;
    readMtllib(road, dir.c_str());

    double *ext = road->SceneBBox;
    for (int i = 0; i < 3; i++) ext[i] = road->BBox[i] - 10, ext[i + 3] = road->BBox[i + 3] + 10;
    for (size_t i = 0; i + 2 < m->v.size(); i += 3) roadAddXYZ2BB(ext, &m->v[i]);
    if (tRoadTerrain *t = roadTerrainGet(road)) t->meshMark = 1;
    return 0;
}

void RoadOBJDeleteData(tRoadInst *road)
{
    if (!road || !road->Scene) return;
    freeMesh(static_cast<tRoadOBJData *>(road->Scene));
    road->Scene = nullptr;
    for (int i = 0; i < 3; i++)
        road->SceneBBox[i] = road->BBox[i] - 10, road->SceneBBox[i + 3] = road->BBox[i + 3] + 10;
    if (road->Terrain) road->Terrain->meshMark = 0;
}

// ---- queries ----

tRoadOBJData *RoadOBJGetDataHandle(tRoadInst *road)
{
    return road ? static_cast<tRoadOBJData *>(road->Scene) : nullptr;
}

int RoadOBJGetZ(tRoadInst *road, const double xy[2], double *z, double normal[3])
{
    if (!road) return ROAD_ERR_ROAD;
    const tRoadOBJData *m = RoadOBJGetDataHandle(road);
    if (!m || !xy || !z || !normal) return ROAD_ERR_ARGUMENT;
    tRoadBBElem *const *cell = roadBBListGetElements(m->grid, m->box, xy);
    if (!cell) return ROAD_ERR_FAILED;
    for (; *cell; cell++) {
        // The element's box first: most of a cell's triangles are passed over without touching
        // the triangle and its vertices.
        const double *bb = (*cell)->box;
        if (xy[0] < bb[0] - 1e-9 || xy[0] > bb[3] + 1e-9 || xy[1] < bb[1] - 1e-9 || xy[1] > bb[4] + 1e-9) continue;
        const auto *t = static_cast<const tRoadOBJTriangle *>((*cell)->owner);
        const double *a = &m->v[3 * size_t(t->v[0])], *b = &m->v[3 * size_t(t->v[1])],
                     *c = &m->v[3 * size_t(t->v[2])];
        if (inTriangle(xy, a, b, c)) return roadXYGetZOnTriangle(xy, a, b, c, z, normal);
    }
    return ROAD_ERR_FAILED;
}

char *RoadOBJGetTexture(tRoadInst *road, int lib, const char *name)
{
    const tRoadOBJMaterial *mat = material(road, lib, name);
    return mat ? copyOf(mat->texture) : nullptr;
}

char *RoadOBJGetMatID(tRoadInst *road, int lib, const char *name)
{
    const tRoadOBJMaterial *mat = material(road, lib, name);
    return mat ? copyOf(mat->matId) : nullptr;
}

char *RoadOBJGetColSrc(tRoadInst *road, int lib, const char *name)
{
    const tRoadOBJMaterial *mat = material(road, lib, name);
    return mat ? copyOf(mat->colSrc) : nullptr;
}

int RoadOBJGetColors(tRoadInst *road, int lib, const char *name, double Ka[3], double Kd[3],
                     double Ks[3])
{
    const tRoadOBJMaterial *mat = material(road, lib, name);
    if (!mat) return ROAD_ERR_FAILED;
    if (Ka) std::copy(mat->Ka, mat->Ka + 3, Ka);
    if (Kd) std::copy(mat->Kd, mat->Kd + 3, Kd);
    if (Ks) std::copy(mat->Ks, mat->Ks + 3, Ks);
    return 0;
}

void RoadOBJPrintfData(tRoadInst *road, FILE *file)
{
    const tRoadOBJData *m = RoadOBJGetDataHandle(road);
    if (!m || !file) return;
    fprintf(file, "Number of:\n");
    fprintf(file, "  vertices: %6d\n", roadOBJnVertices(m));
    fprintf(file, "  tex:      %6d\n", roadOBJnTexCoords(m));
    fprintf(file, "  nuv:      %6d\n", roadOBJnNormals(m));
    fprintf(file, "  matlib:   %6d\n", int(m->lib.size()));
    fprintf(file, "  groups:   %6d\n", int(m->group.size()));
    const std::string rule(57, '-');
    fprintf(file, "%s\n", rule.c_str());
    for (size_t i = 0; i < m->lib.size(); i++) {
        const tRoadOBJMtlLib &lib = m->lib[i];
        fprintf(file, "    mtllib[%03d] '%s'\n", int(i), lib.fname.c_str());
        for (size_t k = 0; k < lib.mat.size(); k++) {
            const tRoadOBJMaterial &mat = lib.mat[k];
            fprintf(file, "    material [%d]\n", int(k));
            fprintf(file, "       name    '%s'\n", mat.name.c_str());
            fprintf(file, "       texture '%s'\n", mat.texture.c_str());
            fprintf(file, "       MatID   '%s'\n", mat.matId.c_str());
            fprintf(file, "       ColSrc  '%s'\n", mat.colSrc.c_str());
            fprintf(file, "       Ns      %f\n", mat.Ns);
            fprintf(file, "       d       %f\n", mat.d);
            fprintf(file, "       Ka      %4.1f %4.1f %4.1f\n", mat.Ka[0], mat.Ka[1], mat.Ka[2]);
            fprintf(file, "       Kd      %4.1f %4.1f %4.1f\n", mat.Kd[0], mat.Kd[1], mat.Kd[2]);
            fprintf(file, "       Ks      %4.1f %4.1f %4.1f\n", mat.Ks[0], mat.Ks[1], mat.Ks[2]);
        }
    }
    fprintf(file, "%s\n", rule.c_str());
    for (size_t i = 0; i < m->group.size(); i++) {
        const tRoadOBJGroup &g = m->group[i];
        fprintf(file, "    group[%03d] '%s' with %d surfaces\n", int(i), g.name.c_str(), int(g.surf.size()));
        for (size_t k = 0; k < g.surf.size(); k++)
            fprintf(file, "       surface[%03d] '%s' with %d triangles\n", int(k),
                    g.surf[k].material.c_str(), int(g.surf[k].tri.size()));
    }
}
