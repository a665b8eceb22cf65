// A2L project from a parameter file: the ECU description of the XCP master written as keys of
// an "ASAP2Parameters" file (modules with their byte order, record layouts, conversion methods,
// characteristics and measurements, one record per line) read into a tA2L project. Test-run
// start thread.
#pragma once

#include "core/store/A2L.h"

struct tInfo;

// A new project from the keys below prefix (NULL: none) of handle; with a NULL handle only the
// modules' names and byte orders. NULL only when the project cannot be allocated.
tA2L *a2linfo_RdProject(tInfo *handle, const char *prefix);

// The words of text (separators blank, tab, line feed; empty words dropped) as a NULL-terminated
// list of copies; NULL for NULL, empty or blank text. The caller frees the words and the list.
char **str2vec(const char *text);

// One line of a list into a new record (the line is not changed); NULL when it is rejected.
tA2L_RecordLayout *iReadRecordLayout(const char *line);
tA2L_CompuMethod *iReadCompuMethod(const char *line);
tA2L_Characteristic *iReadCharacteristic(tA2L_Module *module, const char *line);
tA2L_Measurement *iReadMeasurement(tA2L_Module *module, const char *line);
