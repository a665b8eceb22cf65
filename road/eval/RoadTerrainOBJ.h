// OBJ terrain meshes: a triangulated ground surface around the road, read from a Wavefront OBJ
// file (plain or gzip, inflated in memory) with its MTL material libraries into the road's scene
// handle, a grid over its triangles for the height under a point, the material getters, a
// listing and the deletion. Loaded on the thread that owns the road; the height query allocates
// nothing and may run from any thread once the mesh is loaded.
#pragma once

#include "road/eval/RoadLookUp.h"

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

struct tRoadInst;

// One triangle of the mesh; indices 0-based, -1 none.
struct tRoadOBJTriangle {
    tRoadBBox box; // of its three vertices [m]
    int index;     // in the triangle array
    int unused;    // always 0
    int v[3];      // vertex indices
    int n[3];      // normal indices
    int t[3];      // texture-coordinate indices
    int flags;     // 1 normals given, 2 texture coordinates given, 3 both, 0 neither
};

// A run of triangles sharing one material ("usemtl").
struct tRoadOBJSurface {
    std::string material; // material name; empty none
    int iLib;             // library ("mtllib") in force when the surface began, -1 none
    std::vector<int> tri; // triangle indices in reading order
};

// A group ("g") with its surfaces.
struct tRoadOBJGroup {
    std::string name; // empty none
    std::vector<tRoadOBJSurface> surf;
};

// One material ("newmtl") of a library; texts empty when not given.
struct tRoadOBJMaterial {
    std::string name;
    std::string texture; // "map_Kd"
    std::string matId;   // "MatID"
    std::string colSrc;  // "ColSrc"
    int illum;           // illumination model
    double Ns, Ni, d;    // specular exponent, optical density, dissolve
    double Ka[3], Kd[3], Ks[3]; // ambient, diffuse, specular colour
};

// A material library ("mtllib") as named in the OBJ file.
// The first token of a text where a number belongs that is none (or not finite, or beyond the
// coordinates a mesh holds): its line, counted from 1 (0: none), and its text.
struct tRoadOBJBadNumber {
    int line = 0;
    std::string text;
};

struct tRoadOBJMtlLib {
    std::string fname;
    std::vector<tRoadOBJMaterial> mat;
    tRoadOBJBadNumber bad; // its statement was left out
};

// The road's terrain mesh (tRoadInst::Scene) with its search grid.
struct tRoadOBJData {
    std::vector<double> v;  // vertices, x y z each [m]
    std::vector<double> vn; // normals, x y z each
    std::vector<double> vt; // texture coordinates, u v each
    std::vector<tRoadOBJTriangle> tri;
    std::vector<tRoadOBJMtlLib> lib;
    std::vector<tRoadOBJGroup> group;
    tRoadOBJBadNumber bad; // its statement was left out; the loader refuses such a mesh
    // search
    tRoadBBox box;                  // over all triangles (zeros when none) [m]
    int nTri;                       // triangles in the grid
    tRoadLookUp *grid;              // over the triangles' boxes, owned; NULL none
    std::vector<tRoadBBElem> elem;  // one per triangle, owner the triangle
    std::vector<tRoadBBElem *> elemList; // what the grid was built from, NULL behind the last
};

// Counts of a mesh (what the reader kept).
inline int roadOBJnVertices(const tRoadOBJData *m) { return int(m->v.size() / 3); }
inline int roadOBJnNormals(const tRoadOBJData *m) { return int(m->vn.size() / 3); }
inline int roadOBJnTexCoords(const tRoadOBJData *m) { return int(m->vt.size() / 2); }

// ---- loading and deletion ----

// Loads the mesh of name (NULL: the terrain file of the road's visualisation settings), found
// as RoadCheckPath finds it, ending ".obj" or ".obj.gz"; a mesh loaded before is replaced.
// 0; -110 for a NULL road, -39 without name and terrain file, -1 for any other failure (with
// a message naming the file). Widens the road's extended box over the mesh.
int RoadOBJReadFile(tRoadInst *road, const char *name);
// Frees the mesh; the extended box becomes the road box widened by 10 m. Nothing without mesh.
void RoadOBJDeleteData(tRoadInst *road);
// The most a gzip file may inflate to [bytes] (1 GiB at start); returns the previous limit.
size_t RoadOBJSetInflateLimit(size_t bytes);

// ---- queries ----

// Height and upward unit normal of the mesh's triangle under xy (the first in its grid cell):
// 0, -1 when no triangle holds xy or it is vertical, -23 without mesh or for a NULL argument,
// -110 for a NULL road. Allocates nothing.
int RoadOBJGetZ(tRoadInst *road, const double xy[2], double *z, double normal[3]);
tRoadOBJData *RoadOBJGetDataHandle(tRoadInst *road); // NULL without mesh
// A copy (caller frees) of the texture file, material id or colour source of the material
// called name in library lib; NULL for a missing mesh, library, material or text.
char *RoadOBJGetTexture(tRoadInst *road, int lib, const char *name);
char *RoadOBJGetMatID(tRoadInst *road, int lib, const char *name);
char *RoadOBJGetColSrc(tRoadInst *road, int lib, const char *name);
// Copies the colours of that material into the given outputs (NULL ones skipped); 0, -1.
int RoadOBJGetColors(tRoadInst *road, int lib, const char *name, double Ka[3], double Kd[3],
                     double Ks[3]);
// Writes the counts, libraries with their materials and groups with their surfaces to file.
void RoadOBJPrintfData(tRoadInst *road, FILE *file);

// ---- the readers (the loader's steps, open to tests) ----

// Reads the OBJ statements of text[0 .. size) into mesh (vertices, normals, texture
// coordinates, triangles, libraries, groups and surfaces); what does not parse is skipped.
void parseTerrainObj(const char *text, size_t size, tRoadOBJData *mesh);
// Reads each library of the road's mesh from directory + its file name; libraries not found
// are skipped.
void readMtllib(tRoadInst *road, const char *directory);
// Reads the MTL statements of text[0 .. size) into lib's materials.
void parseTerrainMtl(const char *text, size_t size, tRoadOBJMtlLib *lib);
// Starts a surface of the material in the mesh's last group; nothing without group.
void addSurface(tRoadOBJData *mesh, const char *materialName);
