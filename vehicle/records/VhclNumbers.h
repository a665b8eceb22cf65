// The numbers of a value text that holds several (a vector key "2.72 0.0 0.58", a row of a
// table, a field list of a line), read word by word with the parameter reader's number grammar,
// so that a text means the same number in every reader of the vehicle. Any thread; nothing here
// allocates.
#pragma once

// The numbers of text: its words, separated by blanks, each a number as a whole as the parameter
// reader takes one (iTextNumber: "1e3", "0x10", "inf"); "#" begins a comment to the end, "#<...>"
// one within the text (as the table reader takes them). The count of the numbers (the first max
// of them into v), 0 for a NULL or empty text, -1 when a word is no number ("4.1x", "1-2").
int Vhcl_TextNumbers(const char *text, double *v, int max);

// The kind and version of a file identification "<stem><kind> [<version>]" ("Vantorix-Tire-MF
// 2"), the version a whole number as the parameter reader takes one: 2 kind and version read, 1
// the kind only (*version left as it is), 0 the text does not begin with stem followed by a kind,
// -1 a version word that is no whole number ("2x", which a scan by its leading digits took as 2).
// Words after the version are not looked at. The kind is cut to n - 1 characters.
int Vhcl_IdentKind(const char *ident, const char *stem, char *kind, int n, int *version);
