// Importing an FMU archive (<kind>.fmu) into a project's Plugins directory for a model class:
// the archive unpacked into Plugins/<kind>, copied to Plugins/<kind>.fmu, and the plug-in info
// file Plugins/<kind>.pluginfo written with a link for every FMU input named like an interface
// variable of the class and every FMU output named like one of its outputs. The class's proxy
// must be registered. The tool vtxfmu calls it.
#pragma once

#include <string>
#include <vector>

struct tFMUImportSummary {
    std::string kind;                  // the FMU's name, from the archive's file name
    int fmiVersion = 0;                // version code
    int nLinks = 0;                    // links written
    std::vector<std::string> unlinked; // FMU inputs left for the user to link
};

// 0, or -1 after logging why (an archive entry with an absolute name, a ".." step or a link
// refuses the whole archive before anything is written; a plug-in info file there before is
// kept as <kind>.pluginfo.bak).
int FMU_Import(const char *archive, int modelClass, const char *projectDir, tFMUImportSummary *summary);
