// OpenCRG files: reads a road-surface file (.crg, text or binary data) into a shared file record:
// the grid of elevations over the file's u/v plane, its reference line in x/y/z and the ranges of
// both axes. Each road keeps the list of files it has read (CRGFiles); a name asked for again is
// shared, not read again. Runs while a road is built; one thread per road (the parameters of the
// object being added are held process-wide for the files a file names).
#pragma once

#include <string>
#include <vector>

struct tRoadInst;
struct tRoadOpenCRG;

// One option or modifier value.
struct tRoadOpenCRGOpt {
    int code;     // option or modifier code (the list's index)
    int isReal;   // 1: value holds it, 0: intValue
    double value;
    int intValue;
    int isSet;
};

// Header flags: which header values were given.
enum {
    ROAD_CRGH_ENDX = 0x2,
    ROAD_CRGH_ENDY = 0x4,
    ROAD_CRGH_LSPOS = 0x8,
    ROAD_CRGH_LSNUM = 0x10,
    ROAD_CRGH_ENDSLOPE = 0x20,
    ROAD_CRGH_ENDBANK = 0x40,
    ROAD_CRGH_ENDZ = 0x80,
    ROAD_CRGH_STARTZ = 0x100,
    ROAD_CRGH_ENDPHI = 0x200,
    ROAD_CRGH_STARTPHI = 0x400,
    ROAD_CRGH_ENDU = 0x800 // the header gives the end u: the records must reach it
};
// Data format bits.
enum {
    ROAD_CRGF_KERNEL = 0x2, ROAD_CRGF_LONG = 0x4, ROAD_CRGF_SINGLE = 0x8, ROAD_CRGF_DOUBLE = 0x10,
    ROAD_CRGF_TEXT = 0x20, ROAD_CRGF_BINARY = 0x40
};
// Declared reference-line channels.
enum {
    ROAD_CRGC_X = 0x2, ROAD_CRGC_Y = 0x4, ROAD_CRGC_U = 0x10, ROAD_CRGC_PHI = 0x20,
    ROAD_CRGC_SLOPE = 0x40, ROAD_CRGC_BANK = 0x80
};

// The file record, one per file read, owned by the road's list.
struct tRoadCRGFile {
    int index = -1;           // slot in the road's file list
    int refCount = 0;         // objects and bumps using it
    int reading = 0;          // 1 while the file is being read (a file that names itself)
    std::string name;         // as asked for: the key under which it is shared
    std::string path;         // resolved path
    std::string realPath;     // canonical path (a file that names itself under another name)
    std::string projDef;      // always empty
    int bigEndianHost = 0;
    int nColumns = 0;         // data columns of the definition
    int vValid = 0;
    double vInc = 0, vRight = 0, vLeft = 0; // v increment, first (smallest) and last v [m]
    std::vector<double> vPos; // v of every long section, ascending [m]
    int uValid = 0;
    double uInc = 0, uStart = 0, uEnd = 0;  // u increment, first and last u [m]
    std::vector<double> uCh;  // u per record (u channel only) [m]
    int xValid = 0, yValid = 0;
    double xStart = 0, xEnd = 0, yStart = 0, yEnd = 0; // reference-line ends [m]
    std::vector<double> x, y; // reference line per record [m]
    int phiCh = 0;
    double phiStart = 0, phiEnd = 0; // heading [rad]
    std::vector<double> phi;
    int slopeCh = 0;
    double slopeStart = 0, slopeEnd = 0; // [m/m]
    std::vector<double> slope;
    int bankCh = 0;
    double bankStart = 0, bankEnd = 0; // [m/m]
    std::vector<double> bank;
    int zValid = 0;
    double zStart = 0, zEnd = 0;       // reference-line z [m]
    std::vector<double> zRef;
    std::vector<tRoadOpenCRGOpt> opts; // options by code
    std::vector<tRoadOpenCRGOpt> mods; // modifiers by code
    int lineNo = 0;           // header line counter
    int colU = -1, colPhi = -1, colSlope = -1, colBank = -1, colX = -1, colY = -1;
    std::vector<int> colLS;   // column of each long section, in vPos order
    int parseState = 9;
    std::vector<double> recVal; // the current record, one value per column
    std::vector<std::string> errMsgs, infoMsgs; // collected, prefixed
    int hdrFlags = 0;         // ROAD_CRGH_*
    int recLen = 0;           // bytes or characters per record
    int format = 0;           // ROAD_CRGF_*
    int chFlags = 0;          // ROAD_CRGC_*
    int nMissing = 0;
    double lastU = 0, minDu = 0, maxDu = 0;
    double lastX = 0, lastY = 0, minDs = 0, maxDs = 0, sumDs = 0;
    double uRange = 0, vRange = 0;
    int nU = 0, nV = 0, nURows = 0, nV1 = 0;
    int iV0 = 0;              // column of the reference line
    int isDouble = 0;
    double vFirst = 0, vLast = 0;
    double sStart = 0, sEnd = 0;
    double zMin = 1e9, zMax = -1e9;
    double vMaxAbs = 0;
    std::vector<double> sArc; // arc length of the x/y reference line per record [m]
    std::vector<double> vAxis;
    std::vector<double> uAxis; // u of every record from the first (0) [m]
    std::vector<float> gridF; // nU rows of nV values (single precision)
    std::vector<double> gridD; // the same in double precision
};
using tRoadOpenCRGFile = tRoadCRGFile;

// Grid value of record i, long section j.
inline double roadOpenCRGFileZ(const tRoadOpenCRGFile *f, int i, int j)
{
    const size_t k = size_t(i) * size_t(f->nV) + size_t(j);
    return f->isDouble ? f->gridD[k] : double(f->gridF[k]);
}

// ---- reading and sharing ----

// The file of that name, read or shared (refCount counts the users); NULL after the messages.
tRoadOpenCRGFile *roadOpenCRGFileRead(tRoadInst *road, const char *name);
// One user less; the last frees the record and empties its slot. Nothing for NULL.
void roadOpenCRGFileDelete(tRoadInst *road, tRoadOpenCRGFile *file);
// Every file of the road (its delete).
void roadOpenCRGFileDeleteAll(tRoadInst *road);
// The parameters (and parent) with which the files that a file names are added.
void roadOpenCRGFileSetParams(const tRoadOpenCRG *rec, int parentObjId);
double roadOpenCRGFileGetLength(tRoadInst *road, const tRoadOpenCRGFile *file); // uRange, -1

// ---- parts of the reader, for the tests ----

// Position after the first case-insensitive occurrence of token (leading blanks of text skipped,
// the search ends at '!'), NULL when none.
const char *crgReadFindToken(const char *text, const char *token);
void crgReadInitOptMode(std::vector<tRoadOpenCRGOpt> &list);
// Records one option or modifier value; 0, -1 when the code or the value is refused.
int crgReadSetOptMode(std::vector<tRoadOpenCRGOpt> &list, int code, const char *valueText);
// Collected messages (any length), prefixed "OpenCRGFile[%d]: "; both return -1.
int crgReadAddErrMsg(tRoadOpenCRGFile *file, const char *fmt, ...);
int crgReadAddInfoMsg(tRoadOpenCRGFile *file, const char *fmt, ...);
