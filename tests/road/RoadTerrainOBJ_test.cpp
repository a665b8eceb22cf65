// OBJ terrain meshes: the height and normal of the triangle plane under a point, from plain and
// gzip files written here; the statements the reader keeps and drops, the material libraries,
// the listing, and the faults: a missing file is named, a gzip file is inflated in memory (no
// file in the working directory) within a size limit that is reported when exceeded.
#include "road/eval/RoadTerrainOBJ.h"

#include "road/Road.h"
#include "road/core/Road.h"
#include "road/core/RoadError.h"
#include "road/objects/RoadTerrain.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/SmallStack_TestUtil.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <dirent.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The square 0 .. 10 m split along its diagonal (0, 0)-(10, 10) into two triangles, both
// counter-clockwise seen from above:
//   A = 1 2 3 on the plane z = 0.2 x + 0.3 y (through (0,0,0), (10,0,2), (10,10,5)),
//   B = 1 3 4 on the plane z = 0.4 x + 0.1 y (through (0,0,0), (10,10,5), (0,10,1)).
const char *const Square = "# two planes\n"
                           "mtllib ground.mtl\n"
                           "v 0 0 0\nv 10 0 2\nv 10 10 5\nv 0 10 1\n"
                           "g field\nusemtl grass\n"
                           "f 1 2 3\nf 1 3 4\n";

const char *const GroundMtl = "newmtl grass\n"
                              "Kd 0.1 0.6 0.2\nKa 0.5 0.5\nd 0.5\nillum 2.7\n"
                              "map_Kd grass.png\nMatID 12\nColSrc tex\n";

class RoadTerrainOBJTest : public ::testing::Test {
  protected:
    tRoadInst *road = nullptr;
    std::string dir;
    void SetUp() override
    {
        road = RoadNew();
        char tmpl[] = "/tmp/vtx_obj_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        RoadDelete(road);
        RoadOBJSetInflateLimit(size_t(1) << 30);
        std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
    std::string write(const std::string &name, const std::string &text) const
    {
        const std::string path = dir + "/" + name;
        FILE *fp = fopen(path.c_str(), "wb");
        EXPECT_NE(fp, nullptr);
        if (fp) fwrite(text.data(), 1, text.size(), fp), fclose(fp);
        return path;
    }
    std::string writeGz(const std::string &name, const std::string &text) const
    {
        const std::string path = dir + "/" + name;
        gzFile gz = gzopen(path.c_str(), "wb");
        EXPECT_NE(gz, nullptr);
        if (gz) gzwrite(gz, text.data(), unsigned(text.size())), gzclose(gz);
        return path;
    }
    std::string lastMsg() const { return road->nMsg ? road->Msg[road->nMsg - 1].Text : ""; }
    // Files in the working directory whose names begin with ".terrain_".
    static int terrainTempFiles()
    {
        int n = 0;
        if (DIR *d = opendir(".")) {
            while (dirent *e = readdir(d)) n += strncmp(e->d_name, ".terrain_", 9) == 0;
            closedir(d);
        }
        return n;
    }
};

struct tPlanePoint {
    double x, y;
    double a, b; // z = a x + b y of the triangle that holds the point
};

// Heights and upward unit normals of the plane under each point, from a plain and a gzip file.
class RoadTerrainOBJPlaneTest : public RoadTerrainOBJTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RoadTerrainOBJPlaneTest, HeightAndNormalOfThePlaneUnderAPoint)
{
    write("ground.mtl", GroundMtl);
    const int before = terrainTempFiles();
    const std::string path = GetParam() ? writeGz("square.obj.gz", Square) : write("square.obj", Square);
    ASSERT_EQ(RoadOBJReadFile(road, path.c_str()), 0) << lastMsg();
    EXPECT_EQ(terrainTempFiles(), before); // nothing inflated beside the program
    ASSERT_NE(road->Terrain, nullptr);
    EXPECT_EQ(road->Terrain->meshMark, 1);

    const tPlanePoint points[] = {
        {7, 2, 0.2, 0.3}, {9.5, 0.5, 0.2, 0.3}, {2, 7, 0.4, 0.1}, {0.5, 9, 0.4, 0.1},
        {5, 5, 0.2, 0.3}, // on the shared diagonal: both planes give 2.5
        {3, 3, 0.4, 0.1}, // again on it
    };
    for (const tPlanePoint &p : points) {
        const double xy[2] = {p.x, p.y};
        double z = -1, n[3] = {};
        ASSERT_EQ(RoadOBJGetZ(road, xy, &z, n), 0) << p.x << " " << p.y;
        EXPECT_NEAR(z, p.a * p.x + p.b * p.y, 1e-12);
        const double len = std::sqrt(p.a * p.a + p.b * p.b + 1);
        if (std::fabs(p.x - p.y) > 1e-9) { // on the diagonal either triangle may answer
            EXPECT_NEAR(n[0], -p.a / len, 1e-12);
            EXPECT_NEAR(n[1], -p.b / len, 1e-12);
            EXPECT_NEAR(n[2], 1 / len, 1e-12);
        }
        // The road's terrain hook answers the same height.
        double zh = -1, nh[3];
        EXPECT_EQ(roadGetTerrainZ(road, p.x, p.y, &zh, nh), 0);
        EXPECT_NEAR(zh, z, 1e-12);
    }
    // The query allocates nothing.
    TestAllocs = 0;
    TestCountAllocs = true;
    double zSum = 0;
    for (const tPlanePoint &p : points) {
        const double xy[2] = {p.x, p.y};
        double z, n[3];
        if (RoadOBJGetZ(road, xy, &z, n) == 0) zSum += z;
    }
    TestCountAllocs = false;
    EXPECT_NEAR(zSum, 2.0 + 2.05 + 1.5 + 1.1 + 2.5 + 1.5, 1e-12);
    if (testAllocCountingWorks()) {
        EXPECT_EQ(TestAllocs.load(), 0);
    }
    // Outside the mesh's box, and inside its box but under no triangle: none.
    const double out[][2] = {{11, 5}, {-0.5, 5}, {5, 10.5}};
    for (const auto &xy : out) {
        double z, n[3];
        EXPECT_EQ(RoadOBJGetZ(road, xy, &z, n), -1);
    }
    // The extended box is the vertices' box (the road itself has no box yet).
    const double box[6] = {0, 0, 0, 10, 10, 5};
    for (int i = 0; i < 6; i++) EXPECT_EQ(road->SceneBBox[i], box[i]) << i;
    // The library beside the file was read.
    char *tex = RoadOBJGetTexture(road, 0, "grass");
    ASSERT_NE(tex, nullptr);
    EXPECT_STREQ(tex, "grass.png");
    free(tex);
}

// The file read on a stack of 32 kB (a thread's, or a program's under a low stack limit) gives
// the same plane: the reader held the whole file's blocks on the stack (64 kB for a plain file,
// 32 kB for a gzip one) and died by SIGSEGV there. Run in a child, so that an overrun ends the
// child alone.
TEST_P(RoadTerrainOBJPlaneTest, ReadOnASmallStackGivesThePlane)
{
    const std::string path = GetParam() ? writeGz("square.obj.gz", Square) : write("square.obj", Square);
    // 0 when the file was read and the point (7, 2) lies on the plane z = 0.2 x + 0.3 y
    const auto readAndAsk = [&] {
        if (runOnSmallStack(32 * 1024, [&] { return RoadOBJReadFile(road, path.c_str()); }) != 0) return 1;
        const double xy[2] = {7, 2};
        double z = -1, n[3];
        return RoadOBJGetZ(road, xy, &z, n) == 0 && std::fabs(z - (0.2 * 7 + 0.3 * 2)) < 1e-12 ? 0 : 2;
    };
    EXPECT_EXIT(std::_Exit(readAndAsk()), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(PlainAndGzip, RoadTerrainOBJPlaneTest, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "Gzip" : "Plain"; });

TEST_F(RoadTerrainOBJTest, ArgumentsAndMissingMesh)
{
    const double xy[2] = {1, 1};
    double z, n[3];
    EXPECT_EQ(RoadOBJGetZ(nullptr, xy, &z, n), -110);
    EXPECT_EQ(RoadOBJGetZ(road, xy, &z, n), -23);
    EXPECT_EQ(RoadOBJReadFile(nullptr, "a.obj"), -110);
    EXPECT_EQ(RoadOBJReadFile(road, nullptr), -39); // no terrain file in the settings either
    EXPECT_EQ(RoadOBJGetDataHandle(road), nullptr);
    EXPECT_EQ(RoadOBJGetTexture(road, 0, "grass"), nullptr);

    // The terrain file of the visualisation settings when no name is given.
    const std::string path = write("square.obj", Square);
    ASSERT_EQ(RoadTerrainSetFName(road, path.c_str()), 0);
    ASSERT_EQ(RoadOBJReadFile(road, nullptr), 0);
    EXPECT_EQ(RoadOBJGetZ(road, xy, &z, nullptr), -23);
    ASSERT_EQ(RoadOBJGetZ(road, xy, &z, n), 0);
    EXPECT_NEAR(z, 0.5, 1e-12); // on the diagonal: 0.2 + 0.3

    // Deleting it: the extended box is the road box widened by 10 m, the mark cleared.
    const double roadBox[6] = {-5, -6, -1, 50, 60, 2};
    for (int i = 0; i < 6; i++) road->BBox[i] = roadBox[i];
    RoadOBJDeleteData(road);
    EXPECT_EQ(RoadOBJGetDataHandle(road), nullptr);
    EXPECT_EQ(road->Terrain->meshMark, 0);
    const double ext[6] = {-15, -16, -11, 60, 70, 12};
    for (int i = 0; i < 6; i++) EXPECT_EQ(road->SceneBBox[i], ext[i]) << i;
    EXPECT_EQ(RoadOBJGetZ(road, xy, &z, n), -23);
}

// A file that is not there, or whose name ends otherwise, is refused with its name in the
// road's message.
TEST_F(RoadTerrainOBJTest, RefusedFilesAreNamed)
{
    const std::string upper = write("square.OBJ", Square);
    const struct {
        std::string name;
        const char *says;
    } cases[] = {{dir + "/nowhere.obj", "not found"},
                 {dir + "/nowhere.obj.gz", "not found"},
                 {upper, "ends neither in '.obj' nor in '.obj.gz'"}};
    for (const auto &c : cases) {
        EXPECT_EQ(RoadOBJReadFile(road, c.name.c_str()), -1) << c.name;
        EXPECT_EQ(RoadOBJGetDataHandle(road), nullptr);
        ASSERT_GT(road->nMsg, 0);
        EXPECT_EQ(road->Msg[road->nMsg - 1].Type, ROAD_MSG_ERROR);
        EXPECT_NE(lastMsg().find(c.name), std::string::npos) << lastMsg();
        EXPECT_NE(lastMsg().find(c.says), std::string::npos) << lastMsg();
    }
}

// A gzip file inflates in memory only up to the limit; beyond it, and for broken data, the
// loader says why, attaches nothing and leaves no file behind.
TEST_F(RoadTerrainOBJTest, GzipLimitAndBrokenData)
{
    const int before = terrainTempFiles();
    const std::string gz = writeGz("square.obj.gz", Square);
    const size_t inflated = strlen(Square);
    RoadOBJSetInflateLimit(inflated - 1);
    EXPECT_EQ(RoadOBJReadFile(road, gz.c_str()), -1);
    EXPECT_EQ(RoadOBJGetDataHandle(road), nullptr);
    EXPECT_EQ(lastMsg(), "Unzipping file '" + gz + "' failed: it inflates to more than " +
                             std::to_string(inflated - 1) + " bytes, the limit of terrain files");
    RoadOBJSetInflateLimit(inflated); // exactly the size: read
    EXPECT_EQ(RoadOBJReadFile(road, gz.c_str()), 0);
    RoadOBJDeleteData(road);

    // Cut short, and not compressed at all.
    FILE *fp = fopen(gz.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    char buf[256];
    const size_t n = fread(buf, 1, sizeof buf, fp);
    fclose(fp);
    const std::string cut = write("cut.obj.gz", std::string(buf, n / 2));
    const std::string plain = write("plain.obj.gz", Square);
    for (const std::string &p : {cut, plain}) {
        EXPECT_EQ(RoadOBJReadFile(road, p.c_str()), -1);
        EXPECT_EQ(RoadOBJGetDataHandle(road), nullptr);
        EXPECT_EQ(lastMsg(), "Unzipping file '" + p + "' failed: invalid or incomplete deflate data");
    }
    EXPECT_EQ(terrainTempFiles(), before);
}

// What the reader keeps of each statement.
TEST_F(RoadTerrainOBJTest, StatementsKeptAndDropped)
{
    const char *text = "usemtl early\n"              // before any group: nothing
                       "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0 7\n" // the fourth number ignored
                       "v 5 5\n"                      // two numbers: skipped
                       "vt 0.5\nvt 0.25 0.75\n"       // the first skipped
                       "vn 0 0 1\n"
                       "f 1 2 3 4\n"                  // only 1 2 3
                       "f -3 -2 -1\n"                 // vertices 2, 3 and 4
                       "f 1/1/1 2/1/1 3/1/1\n"        // both given: flags 3
                       "f 1//1 2//1 4//1\n"           // normals only: flags 1
                       "f 1 2 9\n"                    // vertex 9 not read: dropped
                       "### BEGIN QOR-MOVIE-INFO\nv 9 9 9\nf 1 2 3\n### END QOR-MOVIE-INFO\n"
                       "\r\n"
                       "mtllib a.mtl\n"
                       "g first group\n"              // blanks stay in the name
                       "f 1 3 4\n"                    // a surface without material first
                       "usemtl rock;comment\n"
                       "f 2 3 4\n"
                       "mtllib b.mtl\n"
                       "usemtl sand\n"
                       "f 1 2 4\n";
    tRoadOBJData m{};
    parseTerrainObj(text, strlen(text), &m);
    EXPECT_EQ(roadOBJnVertices(&m), 4);
    EXPECT_EQ(m.v[9], 0); // (0, 1, 0) of the fourth vertex
    EXPECT_EQ(m.v[10], 1);
    ASSERT_EQ(roadOBJnTexCoords(&m), 1);
    EXPECT_EQ(m.vt[0], 0.25);
    EXPECT_EQ(roadOBJnNormals(&m), 1);

    struct {
        int v[3], t[3], n[3], flags;
    } const want[] = {{{0, 1, 2}, {-1, -1, -1}, {-1, -1, -1}, 0},
                      {{1, 2, 3}, {-1, -1, -1}, {-1, -1, -1}, 0},
                      {{0, 1, 2}, {0, 0, 0}, {0, 0, 0}, 3},
                      {{0, 1, 3}, {-1, -1, -1}, {0, 0, 0}, 1},
                      {{0, 2, 3}, {-1, -1, -1}, {-1, -1, -1}, 0},
                      {{1, 2, 3}, {-1, -1, -1}, {-1, -1, -1}, 0},
                      {{0, 1, 3}, {-1, -1, -1}, {-1, -1, -1}, 0}};
    ASSERT_EQ(m.tri.size(), std::size(want));
    for (size_t i = 0; i < m.tri.size(); i++) {
        const tRoadOBJTriangle &t = m.tri[i];
        EXPECT_EQ(t.index, int(i));
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(t.v[k], want[i].v[k]) << i;
            EXPECT_EQ(t.t[k], want[i].t[k]) << i;
            EXPECT_EQ(t.n[k], want[i].n[k]) << i;
        }
        EXPECT_EQ(t.flags, want[i].flags) << i;
    }
    // The box of triangle 2 3 4.
    const double box[6] = {0, 0, 0, 1, 1, 0};
    for (int k = 0; k < 6; k++) EXPECT_EQ(m.tri[1].box[k], box[k]);

    ASSERT_EQ(m.lib.size(), 2u);
    EXPECT_EQ(m.lib[1].fname, "b.mtl");
    ASSERT_EQ(m.group.size(), 1u);
    const tRoadOBJGroup &g = m.group[0];
    EXPECT_EQ(g.name, "first group");
    ASSERT_EQ(g.surf.size(), 3u);
    EXPECT_EQ(g.surf[0].material, "");
    EXPECT_EQ(g.surf[0].tri, std::vector<int>{4});
    EXPECT_EQ(g.surf[1].material, "rock");
    EXPECT_EQ(g.surf[1].iLib, 0);
    EXPECT_EQ(g.surf[1].tri, std::vector<int>{5});
    EXPECT_EQ(g.surf[2].material, "sand");
    EXPECT_EQ(g.surf[2].iLib, 1);
    EXPECT_EQ(g.surf[2].tri, std::vector<int>{6});
}

// Out of memory half way, the statement that needed it is dropped and reading goes on: the
// reader's second allocation (the triangle array, for the first face) fails.
TEST_F(RoadTerrainOBJTest, StatementWithoutMemoryIsDropped)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is not the counting one";
    const char *text = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf 1 3 2\n";
    tRoadOBJData m{};
    TestAllocs = 0;
    TestFailAllocAt = 1;
    TestCountAllocs = true;
    parseTerrainObj(text, strlen(text), &m);
    TestCountAllocs = false;
    TestFailAllocAt = -1;
    EXPECT_EQ(roadOBJnVertices(&m), 3);
    ASSERT_EQ(m.tri.size(), 1u);
    EXPECT_EQ(m.tri[0].v[1], 2);
    EXPECT_EQ(m.tri[0].index, 0);
}

// Text where a number belongs is no coordinate 0 (nor its leading digits): the mesh is refused
// naming file, line and text, and the road keeps none; in a material library the statement is
// left out with a warning naming the library, and the mesh loads.
TEST_F(RoadTerrainOBJTest, TextWhereANumberBelongsIsRefused)
{
    for (const char *bad : {"v 10 10 5o\n", "vt 0.5 half\n", "v 10 10 1e16\n"}) {
        std::string obj = Square;
        obj.insert(obj.find("v 0 10 1"), bad);
        const std::string path = write("bad.obj", obj);
        const int said = road->nMsg;
        EXPECT_EQ(RoadOBJReadFile(road, path.c_str()), -1) << bad;
        EXPECT_EQ(RoadOBJGetDataHandle(road), nullptr) << bad;
        ASSERT_EQ(road->nMsg, said + 1) << bad;
        const std::string token = std::string(bad).substr(std::string(bad).rfind(' ') + 1);
        EXPECT_EQ(std::string(road->Msg[said].Text),
                  "OBJ terrain file '" + path + "' - line 6: '" + token.substr(0, token.size() - 1) +
                      "' is not a number (of at most 1e+15 in size)");
    }
    write("ground.mtl", "newmtl grass\nKd 0.1 green 0.2\nd 0.5\n");
    const int said = road->nMsg;
    ASSERT_EQ(RoadOBJReadFile(road, write("m.obj", Square).c_str()), 0);
    ASSERT_EQ(road->nMsg, said + 1);
    EXPECT_EQ(std::string(road->Msg[said].Text),
              "OBJ material library '" + dir + "/ground.mtl' - line 2: 'green' is not a number: ignored");
    double Kd[3] = {9, 9, 9};
    ASSERT_EQ(RoadOBJGetColors(road, 0, "grass", nullptr, Kd, nullptr), 0);
    EXPECT_EQ(Kd[0], 0); // the starting value
    EXPECT_EQ(RoadOBJGetDataHandle(road)->lib[0].mat[0].d, 0.5);
}

// Materials: the values a library sets, the ones a short line leaves alone, and the getters'
// refusals.
TEST_F(RoadTerrainOBJTest, MaterialLibraries)
{
    write("ground.mtl", GroundMtl);
    write("more.mtl", "Kd 1 1 1\nnewmtl plain\n");
    const std::string obj = std::string("mtllib more.mtl\nmtllib missing.mtl\n") + Square;
    ASSERT_EQ(RoadOBJReadFile(road, write("m.obj", obj).c_str()), 0);
    const tRoadOBJData *m = RoadOBJGetDataHandle(road);
    ASSERT_EQ(m->lib.size(), 3u);
    EXPECT_TRUE(m->lib[1].mat.empty()); // not found: skipped

    // "plain" keeps the starting values; "Kd" before any material changed nothing.
    ASSERT_EQ(m->lib[0].mat.size(), 1u);
    const tRoadOBJMaterial &p = m->lib[0].mat[0];
    EXPECT_EQ(p.Ns, 0);
    EXPECT_EQ(p.Ni, 1);
    EXPECT_EQ(p.d, 1);
    EXPECT_EQ(p.Kd[0], 0);
    EXPECT_EQ(RoadOBJGetTexture(road, 0, "plain"), nullptr); // no text given

    double Ka[3] = {9, 9, 9}, Kd[3], Ks[3] = {9, 9, 9};
    ASSERT_EQ(RoadOBJGetColors(road, 2, "grass", Ka, Kd, nullptr), 0);
    EXPECT_EQ(Kd[0], 0.1);
    EXPECT_EQ(Kd[1], 0.6);
    EXPECT_EQ(Kd[2], 0.2);
    EXPECT_EQ(Ka[0], 0); // two numbers: unchanged
    EXPECT_EQ(Ks[0], 9); // not asked for
    const tRoadOBJMaterial &g = m->lib[2].mat[0];
    EXPECT_EQ(g.d, 0.5);
    EXPECT_EQ(g.illum, 2);
    char *id = RoadOBJGetMatID(road, 2, "grass"), *src = RoadOBJGetColSrc(road, 2, "grass");
    EXPECT_STREQ(id, "12");
    EXPECT_STREQ(src, "tex");
    free(id), free(src);

    EXPECT_EQ(RoadOBJGetColors(road, 3, "grass", Ka, Kd, Ks), -1);
    EXPECT_EQ(RoadOBJGetColors(road, -1, "grass", Ka, Kd, Ks), -1);
    EXPECT_EQ(RoadOBJGetColors(road, 2, "Grass", Ka, Kd, Ks), -1);
    EXPECT_EQ(RoadOBJGetColors(road, 2, nullptr, Ka, Kd, Ks), -1);
    EXPECT_EQ(RoadOBJGetMatID(road, 0, "grass"), nullptr);
}

// Overlapping triangles: the first in the grid's cell answers; a vertical one holds nothing.
TEST_F(RoadTerrainOBJTest, FirstOfOverlappingTrianglesAnswers)
{
    const char *text = "v 0 0 1\nv 4 0 1\nv 0 4 1\n"  // z = 1
                       "v 0 0 3\nv 4 0 3\nv 0 4 3\n"  // z = 3 over the same x/y
                       "v 0 0 0\nv 4 4 0\nv 4 4 9\n"  // a wall along the diagonal
                       "f 7 8 9\nf 1 2 3\nf 4 5 6\n";
    ASSERT_EQ(RoadOBJReadFile(road, write("o.obj", text).c_str()), 0);
    const double xy[2][2] = {{1, 1}, {1, 2}};
    for (const auto &p : xy) {
        double z, n[3];
        ASSERT_EQ(RoadOBJGetZ(road, p, &z, n), 0);
        EXPECT_EQ(z, 1);
        EXPECT_EQ(n[2], 1);
    }
}

// The same square with its triangles wound clockwise (normals downward in the file): the height
// on the shared diagonal and on the outer edges is still found, the normal turned upward.
TEST_F(RoadTerrainOBJTest, ClockwiseTrianglesHoldTheirEdges)
{
    const char *text = "v 0 0 0\nv 10 0 2\nv 10 10 5\nv 0 10 1\nf 1 3 2\nf 1 4 3\n";
    ASSERT_EQ(RoadOBJReadFile(road, write("cw.obj", text).c_str()), 0);
    const double xy[][2] = {{5, 5}, {2, 2}, {10, 4}, {4, 0}, {0, 6}};
    for (const auto &p : xy) {
        double z = -1, n[3] = {};
        ASSERT_EQ(RoadOBJGetZ(road, p, &z, n), 0) << p[0] << " " << p[1];
        const bool a = p[0] >= p[1]; // on or below the diagonal: z = 0.2 x + 0.3 y
        EXPECT_NEAR(z, a ? 0.2 * p[0] + 0.3 * p[1] : 0.4 * p[0] + 0.1 * p[1], 1e-12);
        EXPECT_GT(n[2], 0);
    }
}

TEST_F(RoadTerrainOBJTest, Listing)
{
    write("ground.mtl", GroundMtl);
    ASSERT_EQ(RoadOBJReadFile(road, write("square.obj", Square).c_str()), 0);
    char *buf = nullptr;
    size_t len = 0;
    FILE *fp = open_memstream(&buf, &len);
    RoadOBJPrintfData(road, fp);
    fclose(fp);
    const std::string rule(57, '-');
    EXPECT_EQ(std::string(buf, len),
              "Number of:\n  vertices:      4\n  tex:           0\n  nuv:           0\n"
              "  matlib:        1\n  groups:        1\n" + rule + "\n"
              "    mtllib[000] 'ground.mtl'\n    material [0]\n       name    'grass'\n"
              "       texture 'grass.png'\n       MatID   '12'\n       ColSrc  'tex'\n"
              "       Ns      0.000000\n       d       0.500000\n"
              "       Ka       0.0  0.0  0.0\n       Kd       0.1  0.6  0.2\n"
              "       Ks       0.0  0.0  0.0\n" + rule + "\n"
              "    group[000] 'field' with 1 surfaces\n"
              "       surface[000] 'grass' with 2 triangles\n");
    free(buf);
}

} // namespace
