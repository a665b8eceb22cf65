// The kind and version of a file identification, its version read with the parameter reader's
// number grammar, so that an ident means the same version in every reader of the vehicle (the
// numbers of a text that holds several: iTextNumbers). Any thread; nothing here allocates.
#pragma once

// The kind and version of a file identification "<stem><kind> [<version>]" ("Vantorix-Tire-MF
// 2"), the version a whole number as the parameter reader takes one: 2 kind and version read, 1
// the kind only (*version left as it is), 0 the text does not begin with stem followed by a kind,
// -1 a version word that is no whole number ("2x", which a scan by its leading digits took as 2).
// Words after the version are not looked at. The kind is cut to n - 1 characters.
int Vhcl_IdentKind(const char *ident, const char *stem, char *kind, int n, int *version);
// The same for a line "FileIdent <stem><kind> [<version>]" of a file of lines (the word FileIdent,
// then blanks): 0 also for a line that does not begin with that word, a short one included.
int Vhcl_IdentLine(const char *line, const char *stem, char *kind, int n, int *version);
