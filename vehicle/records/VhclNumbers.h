// The kind and version of a file identification, its version read with the parameter reader's
// number grammar, so that an ident means the same version in every reader of the vehicle (the
// numbers of a text that holds several: iTextNumbers); the words of a value that a reader splits
// into fields itself, without its comment. The idents: any thread, nothing allocates; the
// words: start-up readers, they allocate.
#pragma once

#include <string>
#include <vector>

struct tInfo;

// The kind and version of a file identification "<stem><kind> [<version>]" ("Vantorix-Tire-MF
// 2"), the version a whole number as the parameter reader takes one: 2 kind and version read, 1
// the kind only (*version left as it is), 0 the text does not begin with stem followed by a kind,
// -1 a version word that is no whole number ("2x", which a scan by its leading digits took as 2).
// Words after the version are not looked at. The kind is cut to n - 1 characters.
int Vhcl_IdentKind(const char *ident, const char *stem, char *kind, int n, int *version);
// The same for a line "FileIdent <stem><kind> [<version>]" of a file of lines (the word FileIdent,
// then blanks): 0 also for a line that does not begin with that word, a short one included.
int Vhcl_IdentLine(const char *line, const char *stem, char *kind, int n, int *version);

// ---- the fields of a value that a reader splits itself ----

// The blank-separated words of text (NULL or blank: none).
std::vector<std::string> Vhcl_Words(const char *text);
// The words of key's value without its comment (iValueTextOpt: "#" ends the value), none for a
// missing key. With max 0 or more the words behind the first max are warned of naming key and
// file (iExtraWordsWarn) and dropped: a reader that takes up to max fields.
std::vector<std::string> Vhcl_ValueWords(tInfo *inf, const char *key, int max = -1);
// The warning for the words behind the first n of words, the fields a reader took of key's value
// (iExtraWordsWarn, key and file); nothing when there are no more than n. The reader that knows
// its count of fields only from the words (a kind word and its arguments) calls it itself.
void Vhcl_ExtraWordsWarn(tInfo *inf, const char *key, const std::vector<std::string> &words,
                         size_t n);
