// A2L project from a parameter file: the ECU description of the XCP master written as keys of
// an "ASAP2Parameters" file (modules with their byte order, record layouts, conversion methods,
// characteristics and measurements, one record per line) read into a tA2L project. Test-run
// start thread.
#pragma once

#include "core/store/A2L.h"

#include <cstddef>
#include <string>
#include <vector>

struct tInfo;

// ---- the lines and words of a parameter file's keys ----
// As the readers of this project and of the XCP master split them: a value's or a line's
// comment is no part of it (the parameter file's rule: iValueTextOpt for a value, the lines
// below for a text key), and words behind a line's last field are warned of.

// The words of text split at any of seps (empty words dropped); none for NULL.
std::vector<std::string> a2linfo_Words(const char *text, const char *seps = " \t\r\n");
// The lines of a text key (a one-line value as one line) without their comments, as the table
// reader takes a line (iTextUncommented: a "#<...>" marker dropped, any other "#" ends the line),
// the empty ones left out; none for a missing key.
std::vector<std::string> a2linfo_TextLines(tInfo *inf, const char *key);
// The words of a line or value w behind its n fields: warned of as "Words '<words>' behind the
// last field are ignored" with key and file (iExtraWordsWarn); true when there were any.
bool a2linfo_ExtraWords(tInfo *inf, const char *key, const std::vector<std::string> &w, size_t n);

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
