// libFuzzer target of the OBJ terrain reader and its MTL libraries: any bytes, as a plain OBJ
// file, as a gzip file's raw bytes or gzip-compressed (the first byte chooses), and as the
// library "in.mtl" beside it, must load or be refused without crash, leak, undefined
// behaviour, hang or unbounded memory; a loaded mesh references only what it holds and
// answers finite heights.
#include "road/Road.h"
#include "road/core/Road.h"
#include "road/eval/RoadTerrainOBJ.h"

#include "tests/road/Fuzz_TestUtil.h"

#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const std::string &folder() { return fuzzFolder("obj"); }

bool inRange(int i, int n, bool noneAllowed)
{
    return (noneAllowed && i == -1) || (i >= 0 && i < n);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    const int mode = data[0] % 3;
    data++, size--;
    const std::string plain = folder() + "/in.obj", gz = folder() + "/in.obj.gz";
    fuzzWriteFile(folder() + "/in.mtl", data, size);
    if (mode == 0) {
        fuzzWriteFile(plain, data, size);
    } else if (mode == 1) {
        fuzzWriteFile(gz, data, size);
    } else if (gzFile f = gzopen(gz.c_str(), "wb")) {
        gzwrite(f, data, unsigned(size));
        gzclose(f);
    }
    RoadOBJSetInflateLimit(size_t(4) << 20);
    tRoadInst *road = RoadNew();
    const int rc = RoadOBJReadFile(road, (mode == 0 ? plain : gz).c_str());
    const tRoadOBJData *m = RoadOBJGetDataHandle(road);
    check((rc == 0) == (m != nullptr));
    if (m) {
        const int nv = roadOBJnVertices(m), nt = roadOBJnTexCoords(m), nn = roadOBJnNormals(m);
        for (double v : m->v) check(std::isfinite(v));
        for (const tRoadOBJTriangle &t : m->tri)
            for (int k = 0; k < 3; k++)
                check(inRange(t.v[k], nv, false) && inRange(t.t[k], nt, true) && inRange(t.n[k], nn, true));
        for (const tRoadOBJGroup &g : m->group)
            for (const tRoadOBJSurface &s : g.surf) {
                check(s.iLib >= -1 && s.iLib < int(m->lib.size()));
                for (int i : s.tri) check(inRange(i, int(m->tri.size()), false));
            }
        // The centroid of the first triangles lies on some triangle or on none.
        for (size_t i = 0; i < m->tri.size() && i < 8; i++) {
            double xy[2] = {0, 0}, z = 0, n[3];
            for (int k = 0; k < 3; k++)
                for (int j = 0; j < 2; j++) xy[j] += m->v[3 * size_t(m->tri[i].v[k]) + j] / 3;
            const int q = RoadOBJGetZ(road, xy, &z, n);
            check(q == 0 || q == -1);
            if (q == 0) check(std::isfinite(z) && std::fabs(n[0] * n[0] + n[1] * n[1] + n[2] * n[2] - 1) < 1e-6);
        }
        if (FILE *null = fopen("/dev/null", "w")) {
            RoadOBJPrintfData(road, null);
            fclose(null);
        }
        for (size_t l = 0; l < m->lib.size(); l++)
            for (const tRoadOBJMaterial &mat : m->lib[l].mat) {
                free(RoadOBJGetTexture(road, int(l), mat.name.c_str()));
                double ka[3];
                check(RoadOBJGetColors(road, int(l), mat.name.c_str(), ka, nullptr, nullptr) == 0);
            }
    }
    RoadDelete(road);
    unlink(plain.c_str());
    unlink(gz.c_str());
    return 0;
}
