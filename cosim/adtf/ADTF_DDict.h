// ADTF data descriptions: the DDL file read with Mini-XML, its language version, and the
// streams built from it into element trees (cosim/adtf/ADTF_Tree.h); the stream lines of the
// coupling's parameter file. Start-up only (main thread); costs in proportion to the file.
#pragma once

#include "cosim/adtf/ADTF_Tree.h"

typedef struct tADTF_DDL tADTF_DDL; // a loaded description

// Loads the file; NULL with "ADTF IF: Can't open DDL file '%s'" or "ADTF IF: Can't read DDL
// file '%s': <what the XML reader found>" (warnings) when it cannot be opened or read, and
// with an error when it defines a struct or a stream name twice or names an element twice
// within a struct.
tADTF_DDL *ADTF_DDL_Load(const char *fname);
void ADTF_DDL_Free(tADTF_DDL *ddl);
// Version code (ADTF_DDL_Unknown ... ADTF_DDL_3_0) and text; -1 when the header lacks one
// ("Failed to get version of DDL file %s"). Unsupported texts are warned about and taken.
int ADTF_DDL_Version(tADTF_DDL *ddl, const char **text);

// Builds the stream named stream->ddlName into stream (tree, sizes, fragments, buffer,
// elements). 0, also for a description with errors (logged, dynamic := ADTF_LayoutErrors);
// -1 when the stream is not described or exceeds the maximum size.
int ADTF_CreateStream(tADTF_DDL *ddl, tADTF_Stream *stream);

// One stream line of the parameter file: "name ddlName" (input) or "name ddlName rate"
// (output, withRate). 1 taken into stream, 0 a line that does not scan (skipped silently),
// -1 a name longer than its record holds (logged with the key and the line number).
int ADTF_ScanStreamLine(const char *line, const char *key, int lineNo, int withRate, tADTF_Stream *stream);
