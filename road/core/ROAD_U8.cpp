// Road library: UTF-8 border to the operating system, passed through the system layer's
// wrappers so that both layers convert, cut and look up alike. Any thread except getenv.
#include "road/core/ROAD_U8.h"
#include "sys/QOR_U8.h"

// Each function hands its arguments on unchanged and returns what the system layer's counterpart
// returns, so limits and error results are decided there; only ROAD_U8_access reshapes its result.
// Nothing is kept here between calls.
int ROAD_U8_MultiByteToWideChar_Size(const char *utf8)
{
    return QOR_U8_MultiByteToWideChar_Size(utf8);
}

int ROAD_U8_WideCharToMultiByte_Size(const char16_t *wide)
{
    return QOR_U8_WideCharToMultiByte_Size(wide);
}

int ROAD_U8_MultiByteToWideChar(const char *utf8, char16_t *wide, int size)
{
    return QOR_U8_MultiByteToWideChar(utf8, wide, size);
}

int ROAD_U8_WideCharToMultiByte(const char16_t *wide, char *utf8, int size)
{
    return QOR_U8_WideCharToMultiByte(wide, utf8, size);
}

int ROAD_U8_access(const char *name, int mode)
{
    // Folds each non-zero result into -1, so a caller may test for 0 or for -1 alike; fileExists
    // in Road.cpp relies on the 0.
    return QOR_U8_access(name, mode) == 0 ? 0 : -1;
}

FILE *ROAD_U8_fopen(const char *name, const char *mode)
{
    return QOR_U8_fopen(name, mode);
}

const char *ROAD_U8_getenv(const char *name)
{
    // The pointer leads into a buffer shared with the system layer, so copy the text before the
    // next look-up in either layer.
    return QOR_U8_getenv(name);
}

int ROAD_U8_fix_maxlen(const char *string, int length, int position)
{
    return QOR_U8_fix_maxlen(string, length, position);
}

char *ROAD_U8_maxcpy(char *destination, const char *string, int size)
{
    return QOR_U8_maxcpy(destination, string, size);
}

char *ROAD_U8_to_local(const char *string, char *destination, int size, int force)
{
    return QOR_U8_to_local(string, destination, size, force);
}

char *ROAD_U8_from_local(const char *string, char *destination, int size, int force)
{
    return QOR_U8_from_local(string, destination, size, force);
}

int ROAD_U8_initlocale(void)
{
    return QOR_U8_initlocale();
}
