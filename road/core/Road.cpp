// Road library: geographic conversions of a road instance and the library-wide settings. No
// road can carry global coordinate settings yet (the road files that define them are read by
// the road library to come), so every conversion answers that the settings are missing and
// leaves its output untouched. The data directories serve the look-up of road files.
#include "road/core/Road.h"

#include "road/core/ROAD_U8.h"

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
    (void)road;
    (void)xyz;
    (void)lle;
    return ROAD_ERR_NO_GCS;
}

int Roadlle2xyzRad(tRoadInst *road, const double lle[3], double xyz[3])
{
    (void)road;
    (void)lle;
    (void)xyz;
    return ROAD_ERR_NO_GCS;
}

int RoadGetGCSProjection(tRoadInst *road, tRoadGCSProjection *proj)
{
    (void)road;
    (void)proj;
    return ROAD_ERR_NO_GCS;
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
