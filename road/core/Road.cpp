// Road library: geographic conversions of a road instance and the library-wide settings. The
// conversions go through the road's coordinate record (road/core/RoadGCS.h) and leave their
// output untouched when the road has none. The data directories serve the look-up of road files.
#include "road/core/Road.h"

#include "road/core/ROAD_U8.h"
#include "road/core/RoadGCS.h"

#include <cstdio>
#include <string>
#include <vector>

const char RoadLibVersion[] = "14.0";

namespace {

std::vector<std::string> DataDirs;     // owned copies
std::vector<const char *> DataDirPtrs; // NULL-terminated view of DataDirs

} // namespace

int Roadxyz2lleRad(tRoadInst *road, const double xyz[3], double lle[3])
{
    const tRoadGCS *g = road ? static_cast<const tRoadGCS *>(road->GCS) : nullptr;
    return g ? roadxyz2lle(g, xyz, lle) : ROAD_ERR_NO_GCS;
}

int Roadlle2xyzRad(tRoadInst *road, const double lle[3], double xyz[3])
{
    const tRoadGCS *g = road ? static_cast<const tRoadGCS *>(road->GCS) : nullptr;
    if (!g) return ROAD_ERR_NO_GCS;
    double in[3] = {lle[0], lle[1], lle[2]}; // the caller's record stays as it is
    return roadlle2xyz(g, in, xyz);
}

// ---- library settings ----

void RoadSetDataDirectories(const char *const *dirs)
{
    if (!dirs) return;
    DataDirs.clear();
    for (; *dirs; dirs++)
        if (**dirs) DataDirs.emplace_back(*dirs);
    DataDirPtrs.clear();
    for (const std::string &d : DataDirs) DataDirPtrs.push_back(d.c_str());
    DataDirPtrs.push_back(nullptr);
}

const char *const *RoadGetDataDirectories(void)
{
    static const char *const none[] = {nullptr};
    return DataDirPtrs.empty() ? none : DataDirPtrs.data();
}

void RoadCleanup(void)
{
    std::vector<std::string>().swap(DataDirs);
    std::vector<const char *>().swap(DataDirPtrs);
}

namespace {

bool fileExists(const char *path)
{
    return ROAD_U8_access(path, 0) == 0;
}

bool isAbsolute(const char *name)
{
    return name[0] == '/' || (name[0] == '\\' && name[1] == '\\') ||
           (name[0] != '\0' && name[1] == ':');
}

} // namespace

int RoadCheckPath(const char *name, char **found)
{
    if (found) *found = nullptr;
    if (!name || !found) return 0;
    if (isAbsolute(name) || fileExists(name)) {
        if (!fileExists(name)) return 0;
        *found = roadStrDup(name, nullptr);
        return *found ? 1 : 0;
    }
    // Names of any length: a directory and a name together may well pass 1023 characters.
    for (const std::string &dir : DataDirs) {
        const std::string path = dir + "/" + name;
        if (!fileExists(path.c_str())) continue;
        *found = roadStrDup(path.c_str(), nullptr);
        return *found ? 1 : 0;
    }
    return 0;
}
