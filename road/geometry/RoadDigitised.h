// Road library: digitised route files, the measured centre lines a File segment follows: the
// detection of a data file's kind, the road's table of loaded files (one record per file, shared
// by every segment that names it), the text reader with its point and width thinning, and the
// binary form with its conversions to and from text and its header query. One thread per road;
// nothing here runs per cycle.
#pragma once

#include <cstdio>

struct tRoadInst;

// Kinds of data files (roadGetDataFileType).
enum {
    ROAD_DF_ASCII_XY = 0, // text digitised file with x/y coordinates
    ROAD_DF_ASCII_LL = 1, // text digitised file with latitude/longitude
    ROAD_DF_BINARY = 2,   // binary digitised file ("DIGROAD" and a zero byte first)
    ROAD_DF_KML = 3,      // KML route file (by its name's ending)
    ROAD_DF_CRG = 4,      // OpenCRG file
    ROAD_DF_RD5 = 5,      // ".rd5" file
    ROAD_DF_XODR = 6,     // ".xodr" file
    ROAD_DF_UNKNOWN = 7   // anything else, or a file that cannot be opened
};

// Results of the loader and readers beside the road's common codes.
enum {
    ROAD_ERR_EXTF_UNSUPPORTED = -11, // a kind that is not read here, no points, no room
    ROAD_ERR_EXTF_NOTFOUND = -30,
    ROAD_ERR_EXTF_KIND = -31,     // unknown kind
    ROAD_ERR_EXTF_READ = -32,     // the reader failed (its messages say why), or cannot open
    ROAD_ERR_EXTF_HEADER = -36,   // binary header refused
    ROAD_ERR_EXTF_NOHEADER = -37, // text file without any non-comment line
    ROAD_ERR_EXTF_OPEN = -38
};

// Value lists of an external-file record.
enum {
    ROAD_EXTF_Z = 0,
    ROAD_EXTF_Q = 1,
    ROAD_EXTF_C = 2,
    ROAD_EXTF_WL = 3,
    ROAD_EXTF_WR = 4,
    ROAD_EXTF_nLists = 5
};

// One value given at a point of the file.
struct tRoadExtFDataEntry {
    int idx;      // point index
    double value; // the value (elevation [m], slope [-], width [m])
};

// The values of one column at the points where they are given.
struct tRoadExtFData {
    int n;                 // entries
    int cap;               // capacity (16 at first, doubled when the next would fill it)
    tRoadExtFDataEntry *e; // entries in point order
    double aux[2];         // two further values, -999 while unset (no reader sets them)
};

// A loaded digitised file, owned by the road's table (ExtFileSlots).
struct tRoadExtFile {
    char *fileName;   // the resolved path, owned
    int nPoints;      // points kept
    int kind;         // ROAD_DF_ASCII_XY .. ROAD_DF_KML
    double origin[2]; // x, y of the first point: text and binary points are relative to it [m]
    double z0;        // elevation of the first point (0 without heights) [m]
    double *points;   // nPoints x/y pairs [m]
    int pointCap;     // pairs the array holds
    double *s;        // arc length at every point, computed when the record is complete [m]
    tRoadExtFData *data[ROAD_EXTF_nLists]; // elevation, slope, a third list, widths left, right
};

// ---- loading ----

// Kind of a data file, ROAD_DF_*: by the name's ending (exact case) first, else by its content.
int roadGetDataFileType(const char *fileName);
// Index of the file's record in the road's table, loading it unless it is there already; or
// ROAD_ERR_EXTF_* (ROAD_ERR_MEMORY without memory for the record).
int roadAddExtFile(tRoadInst *road, const char *fileName);
// The record in slot idx, NULL when there is none.
tRoadExtFile *roadGetExtFile(tRoadInst *road, int idx);
// Frees the record and clears its slot in the road's table (when it has one).
void roadDeleteExtFile(tRoadInst *road, tRoadExtFile *file);
// Every record of the road (its deletion).
void roadDeleteExtFiles(tRoadInst *road);
// Makes room for point pair k and one more (16 pairs at first, doubling); false without memory.
bool roadExtFileReserve(tRoadExtFile *file, int k);
// Appends (idx, value) to *list, creating the list on first use: 0, or ROAD_ERR_MEMORY (the list
// then freed and cleared).
int roadExtFDataAdd(tRoadInst *road, tRoadExtFData **list, int idx, double value);

// ---- text digitised files ----

// Reads the column header from the start of the file: map[i] the column of known name i (x or
// lat, y or long, z, q or slope, wl, wr, ml, mr) or -1; *kind 1 when lat/long decide, 0 when x/y
// do, else unchanged; *nCols the names looked at (at most 8). 1 when both coordinates have a
// column, 0 otherwise (map all -1 and *nCols 0 when the first line is no header),
// ROAD_ERR_EXTF_NOHEADER when the file has only comment lines.
int isASCII(FILE *fp, int map[8], int *kind, int *nCols);
// Reads a text digitised file into the record: 0, -1 (logged), ROAD_ERR_EXTF_NOHEADER.
int readAsciiDigFile(tRoadInst *road, FILE *fp, tRoadExtFile *file);
// One line of up to 4095 characters into buf (4096 bytes) without its line end; NULL at the end.
char *nextLine(FILE *fp, char *buf);
// One whole line with its line end into *buf (at least *size bytes, created on first use and
// enlarged while the line goes on): 0 for a line, 1 at the end of the file, -1 for no file or
// no memory.
int roadReadNextLine(FILE *fp, int *size, char **buf);

// ---- binary digitised files ----

// The header summary of a binary file (RoadGetBinFileInfo).
struct tRoadBinFileInfo {
    double gcsFr0[3];   // geographic reference in frame 0: x, y, z [m]
    double gcsWGS84[3]; // geographic reference values, in the order the file gives them
    double widthLeft;   // [m]
    double widthRight;  // [m]
    double startDir;    // start direction
    double smooth[3];   // smoothing values, the first -1 when absent
    int gcsMode;        // projection method code, -1 none
    int nPoints;        // points of the first block
    char name[32];
    char version[8];
    char description[256];
};

// Converts a text digitised file to binary; startDir and widths[2] (left, right) override the
// file's values when not negative, version, name, text and lic (never NULL) when not empty.
// 0, -1 (refused, nothing written), ROAD_ERR_EXTF_READ (a file cannot be opened).
int roadCreateBinDigFile(const char *textName, const char *binName, float startDir,
                         const float widths[2], const char *version, const char *name,
                         const char *text, const char *lic);
// The conversion on open files, which it closes: 0 or -1.
int createBinDigFile(FILE *textFile, FILE *binFile, float startDir, const float widths[2],
                     const char *version, const char *name, const char *text, const char *lic);
// Reads an open binary file (at its start) into the record: 0, or ROAD_ERR_EXTF_HEADER.
int roadReadBinDigFile(tRoadInst *road, FILE *fp, tRoadExtFile *file);
// Writes a binary file as text: 0, ROAD_ERR_EXTF_READ, ROAD_ERR_EXTF_HEADER.
int roadConvertBin2Ascii(const char *binName, const char *textName);
// Fills info (zeroed first) from a binary file's header: 0, ROAD_ERR_EXTF_READ,
// ROAD_ERR_EXTF_HEADER.
int RoadGetBinFileInfo(const char *binName, tRoadBinFileInfo *info);
