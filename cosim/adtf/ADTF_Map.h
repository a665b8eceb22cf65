// ADTF stream elements and quantities: the mapping lines of a stream, the binding of mapped
// elements to dictionary entries at the test-run start, the scaled copies of the cycle, and the
// stream parts that user code requests by name. Main thread; the cycle's copies allocate nothing.
#pragma once

#include "cosim/adtf/ADTF_Tree.h"

#include <cstdint>

// One mapping line "element quantity [factor]". 1 taken (factor 1 when absent, a word or 0), 0
// fewer than two words, -1 a word longer than 127 characters or a factor that is a number with
// a tail ("2x"; logged with key and line).
int ADTF_ScanMapLine(const char *line, const char *key, int lineNo, char element[128], char quantity[128],
                     float *factor);
// Each element of the stream takes the first line naming it (relative to the stream name);
// each line is scanned once by ADTF_ScanMapLine, and the lines it refuses are skipped. The
// number of elements mapped.
int ADTF_GetMappings(tADTF_Stream *stream, const char *const *lines, int nLines, const char *key);
// Binds the mapped elements to their quantities (names not in the dictionary stay unbound);
// the number bound.
int ADTF_BindMappings(tADTF_Stream *stream);
void ADTF_UnbindMappings(tADTF_Stream *stream);

// A received sample into the quantities: factor x element (through direct variable access with
// useDVA). An output sample from them: quantity / factor.
void ADTF_MapIn(const tADTF_Stream *stream, int useDVA);
void ADTF_MapOut(tADTF_Stream *stream);

// The run of consecutive elements whose full names begin with name, in the first of n streams
// that has one: its first element, *size its span in the data buffer; NULL and 0 when none.
tADTF_Element *ADTF_FindPart(tADTF_Stream *streams, int n, const char *name, uint32_t *size,
                             tADTF_Stream **stream);
// Copies min(dstLen, srcLen) bytes and zeroes the rest of dst.
void ADTF_CopyPart(void *dst, uint32_t dstLen, const void *src, uint32_t srcLen);
