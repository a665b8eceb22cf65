// Expression language compiler: the scanner, the parser (precedence and associativity of the
// language, code generated as constructs are reduced, no syntax tree), the compile driver that
// turns source lines into one tUDF allocation, and the compile messages with the marked source
// position. All compile state is module-global: one compile at a time, on the main thread.
#include "core/expr/UDF_Internal.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"

#include <mutex>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// State shared by the scanner, the parser and the udf_* code generation for the one compile that
// is running. The program under construction is reached through newudf on each use instead of a
// kept pointer, so its block may move while instructions are added.
tUDFCompile udfC;

namespace {

// ---- tokens ----

enum {
    TK_EOF = 0,
    // 1..255: characters that are tokens of their own
    TK_NUM = 300,
    // Also the kind of an identifier that the lookup does not know, and of a "::" name that is no
    // string variable; what it refers to is settled when its code is generated.
    TK_NAME,
    TK_SVAR,    // string variable
    TK_SFUNC,   // special function, numeric result
    TK_STRFUNC, // special function, string result
    TK_STRING,  // string literal
    TK_UNIT,
    // The parser has no rule that accepts this kind, so an unreadable literal ends as a syntax
    // error at its own position.
    TK_BAD, // a literal that cannot be read
    TK_NE,
    TK_MODEQ,
    TK_ANDAND,
    TK_ANDANDEQ,
    TK_ANDEQ,
    TK_POW,
    TK_POWEQ,
    TK_MULEQ,
    TK_INC,
    TK_ADDEQ,
    TK_DEC,
    TK_SUBEQ,
    TK_DIVEQ,
    TK_SHL,
    TK_SHLEQ,
    TK_LE,
    TK_EQ,
    TK_SHR,
    TK_SHREQ,
    TK_GE,
    TK_XORXOR,
    TK_XORXOREQ,
    TK_XOREQ,
    TK_OROR,
    TK_OROREQ,
    TK_OREQ,
    // The scanner hands a lookup result above UDFKind_Keyword on as the token kind unchanged, so
    // the keyword values listed in udf_Keywords must stay above that bound.
    KW_BOOL,
    KW_INT,
    KW_DOUBLE,
    KW_RETURN,
    KW_FMT,
    KW_LOG,
    KW_LOGWARN,
    KW_LOGERR,
    KW_TESTLOG,
    KW_MANJUMP,
    KW_SIGNAL,
    KW_TRY,
    KW_EXISTS
};

// There is a single token of lookahead, and reading the next one overwrites Text. The parser
// therefore copies or stores a name, unit or string before it shifts.
struct tToken {
    int Kind;
    double Num;                   // TK_NUM
    char Text[UDF_MaxStrLit + 1]; // name, unit or string literal
    tUDFVarFunc *Entry;           // TK_SFUNC, TK_STRFUNC
};

// ---- scanner state ----

const char *const *InputVec; // source lines
int InputLine;               // index of the current line, -1 before the first
int InputPos;                // index of the current character in the line (may be -1)
int InputChar;               // current character; 0 at the end of the source
const char *CurLine;         // current line
const char *PrevLine;        // the line delivered before it
int CurLineNo;               // index of the current line among the source lines
int PrevLineNo;              // index of PrevLine
bool FirstDelivered;         // the first line has been delivered
int ScanNum;                 // an operand is expected: a sign before a digit is the number's
int ScanUnit;                // a unit follows the opening brace
tToken Tok;                  // the lookahead token
int Depth;                   // entries on the parser stack (the initial state counts)

int isLetter(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
int isDigit(int c)
{
    return c >= '0' && c <= '9';
}

// Next line that is not empty and not a '#' comment: its first character for the first line,
// ';' (standing one character before that) for every later one, 0 after the last.
int NextLine()
{
    // Skipped lines leave PrevLine and CurLineNo alone, so messages refer to lines with code,
    // while the index still counts the skipped ones.
    while (InputVec[InputLine + 1] != nullptr) {
        const char *line = InputVec[++InputLine];
        int i = 0;
        while (line[i] == ' ' || line[i] == '\t') ++i;
        if (line[i] == '\0' || line[i] == '#') continue;
        PrevLine = CurLine;
        PrevLineNo = CurLineNo;
        CurLine = line;
        CurLineNo = InputLine;
        if (!FirstDelivered) {
            FirstDelivered = true;
            InputPos = i;
            return (unsigned char)line[i];
        }
        // Standing one before the first character lets the next advance() land on it; for a line
        // without indentation this is -1.
        InputPos = i - 1;
        // The line break acts as a statement separator: the lines "a=1" and "b=2" parse like
        // "a=1;b=2". An expression can therefore not be continued on the next line. A line that
        // ends in ';' itself gives two separators, which parseProgram accepts.
        return ';';
    }
    return 0;
}

// Moves on by one character and, at a line's terminator, to the next line. At the end of the
// source it does nothing, so callers may advance without testing for the end.
void advance()
{
    if (InputChar == 0) return;
    ++InputPos;
    int c = (unsigned char)CurLine[InputPos];
    InputChar = c != 0 ? c : NextLine();
}

// Looks inside the current line and gives 0 at its end, so no two-character token is recognised
// across a line break.
int peekChar()
{
    if (InputChar == 0) return 0;
    return (unsigned char)CurLine[InputPos + 1];
}

// Characters that continue a name or unit; consumes them into buf.
bool takeNameChar(char *buf, int &len, bool unit)
{
    int c = InputChar;
    // A full buffer ends the name here; the character is not consumed and starts the next token.
    if (len >= UDF_MaxName) return false;
    // '/' and '^' belong to the text in units alone: "m/s^2" is one unit, while "a/b" in an
    // expression stays a division of two names.
    if (isLetter(c) || isDigit(c) || c == '.' || c == '_' || (unit && (c == '/' || c == '^'))) {
        buf[len++] = (char)c;
        advance();
        return true;
    }
    // The second byte is taken together with the first because it may lie below the limit tested
    // next: of the bytes C3 A4, the A4 alone would end the name in the middle of a character.
    if (c == 0xC2 || c == 0xC3) {
        int n = peekChar();
        buf[len++] = (char)c;
        advance();
        if (n >= 0x80 && n <= 0xBF && len < UDF_MaxName) {
            buf[len++] = (char)n;
            advance();
        }
        return true;
    }
    if (c >= 0xB0) {
        buf[len++] = (char)c;
        advance();
        return true;
    }
    // A single ':' is left alone, so in "c?a:b" the name a ends at the colon, whereas "a::b" is
    // one name. Both colons are stored or neither.
    if (c == ':' && peekChar() == ':') {
        if (len + 2 > UDF_MaxName) return false;
        buf[len++] = ':';
        buf[len++] = ':';
        advance();
        advance();
        return true;
    }
    // The character after a backslash joins the name whatever it is, which allows blanks or
    // operators in names. The lower bound keeps the terminator of the line from being taken as
    // such a character.
    if (c == '\\' && peekChar() >= 0x20) {
        advance();
        buf[len++] = (char)InputChar;
        advance();
        return true;
    }
    return false;
}

// Fills Tok.Text; takeNameChar does the storing and the advancing, so the loop needs no body.
void scanName(bool unit)
{
    int len = 0;
    while (takeNameChar(Tok.Text, len, unit)) {
    }
    Tok.Text[len] = '\0';
}

// Quoted text: escapes \n \t \r \b, any other escaped character stands for itself; at most
// max characters are kept; an unterminated literal runs to the end of the source.
void scanQuoted(int max)
{
    int len = 0;
    advance(); // opening quote
    // A literal still open at the end of a line takes in the ';' that stands for the break and
    // goes on in the next line.
    while (InputChar != 0 && InputChar != '"') {
        int c = InputChar;
        if (c == '\\') {
            advance();
            c = InputChar;
            if (c == 0) break;
            c = c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c == 'b' ? '\b' : c;
        }
        // Characters beyond max are dropped but still consumed, so the tail of a long literal is
        // not read as further tokens.
        if (len < max) Tok.Text[len++] = (char)c;
        advance();
    }
    Tok.Text[len] = '\0';
    if (InputChar == '"') advance();
}

// Number: sign (when an operand is expected), digits, '.', digits, exponent; 0x hexadecimal;
// a suffix L or LL without exponent is ignored. Too long a literal is refused.
int scanNumber()
{
    char buf[UDF_MaxNumLit + 2];
    int len = 0;
    bool overflow = false;
    // Keeps advancing after the buffer is full, so that an overlong literal is consumed whole and
    // refused once at the end. The two spare bytes of buf leave room for the terminator.
    auto put = [&](int c) {
        if (len < UDF_MaxNumLit)
            buf[len++] = (char)c;
        else
            overflow = true;
        advance();
    };
    bool neg = false;
    if (InputChar == '-' || InputChar == '+') {
        neg = InputChar == '-';
        put(InputChar);
    }
    // Hexadecimal digits are accumulated as an integer and do not go through buf; the sign read
    // before them is applied at the end.
    if (InputChar == '0' && peekChar() == 'x') {
        advance();
        advance();
        uint64_t v = 0;
        bool big = false;
        while (isxdigit(InputChar)) {
            int d = isDigit(InputChar) ? InputChar - '0' : (tolower(InputChar) - 'a' + 10);
            // Tested before the multiplication, which would push the top four bits out. For
            // "0x1F", v becomes 1 and then 1*16+15 = 31. The scan goes on after an overflow so
            // that the whole literal is refused as one token.
            if (v > (UINT64_MAX >> 4)) big = true;
            v = v * 16 + (uint64_t)d;
            advance();
        }
        if (InputChar == 'L' || InputChar == 'l') {
            advance();
            if (InputChar == 'L' || InputChar == 'l') advance();
        }
        if (big) return TK_BAD;
        Tok.Num = neg ? -(double)v : (double)v;
        return TK_NUM;
    }
    if (InputChar == '0' && !isDigit(peekChar()) && peekChar() != '.') {
        put('0');
        buf[len] = '\0';
        Tok.Num = strtod(buf, nullptr);
        return TK_NUM;
    }
    while (isDigit(InputChar)) put(InputChar);
    if (InputChar == '.') {
        put('.');
        while (isDigit(InputChar)) put(InputChar);
    }
    bool exponent = false;
    if (InputChar == 'e' || InputChar == 'E') {
        int n = peekChar();
        // The character two places on is read when the one before it is a sign, hence not the
        // terminator, so the access stays inside the line.
        int n2 = (n == '+' || n == '-') ? (unsigned char)CurLine[InputPos + 2] : n;
        // An 'e' counts as an exponent when a digit follows it, with or without a sign: "2e3" is
        // 2000, but in "2em" the number is 2 and "em" becomes the next token.
        if (isDigit(n2)) {
            exponent = true;
            put(InputChar);
            if (InputChar == '+' || InputChar == '-') put(InputChar);
            while (isDigit(InputChar)) put(InputChar);
        }
    }
    // The suffix is skipped without being put into buf, so strtod sees the digits alone.
    if (!exponent && (InputChar == 'L' || InputChar == 'l')) {
        advance();
        if (InputChar == 'L' || InputChar == 'l') advance();
    }
    if (overflow) return TK_BAD;
    buf[len] = '\0';
    Tok.Num = strtod(buf, nullptr);
    return TK_NUM;
}

// One row of the operator table. Rows are matched as prefixes of the source text, and the first
// match decides.
struct tOpSpelling {
    const char *Text;
    int Kind;
};
// Longest first within each leading character.
const tOpSpelling OpSpellings[] = {
    {"!=", TK_NE},        {"%=", TK_MODEQ},  {"&&=", TK_ANDANDEQ}, {"&&", TK_ANDAND},
    {"&=", TK_ANDEQ},     {"**=", TK_POWEQ}, {"**", TK_POW},       {"*=", TK_MULEQ},
    {"++", TK_INC},       {"+=", TK_ADDEQ},  {"--", TK_DEC},       {"-=", TK_SUBEQ},
    {"/=", TK_DIVEQ},     {"<<=", TK_SHLEQ}, {"<<", TK_SHL},       {"<=", TK_LE},
    {"==", TK_EQ},        {">>=", TK_SHREQ}, {">>", TK_SHR},       {">=", TK_GE},
    {"^^=", TK_XORXOREQ}, {"^^", TK_XORXOR}, {"^=", TK_XOREQ},     {"||=", TK_OROREQ},
    {"||", TK_OROR},      {"|=", TK_OREQ},   {"??", KW_TRY}};

int lexOperator()
{
    int c = InputChar;
    // For a line break InputPos stands before the line's first character, possibly at -1, and the
    // text there is not the ';' being delivered. Comparing spellings at that position would read
    // the wrong text, or text before the line.
    if (InputPos < 0 || (unsigned char)CurLine[InputPos] != c) { // the ';' of a line break
        advance();
        return c;
    }
    const char *p = CurLine + InputPos;
    // "<<=" has to be found before "<<", or "a<<=1" would come out as a shift followed by '='. A
    // character without a row falls through and is its own token kind.
    for (const tOpSpelling &o : OpSpellings) {
        size_t n = strlen(o.Text);
        if (strncmp(p, o.Text, n) == 0) {
            for (size_t i = 0; i < n; ++i) advance();
            return o.Kind;
        }
    }
    advance();
    return c;
}

// Delivers the next token into Tok and returns its kind. What a character means depends on
// ScanNum, which is kept here from token to token, and on ScanUnit, which the parser sets.
int yylex()
{
    while (InputChar == ' ' || InputChar == '\t' || InputChar == '\n') advance();
    int c = InputChar;
    Tok.Entry = nullptr;
    Tok.Text[0] = '\0';
    if (c == 0) return TK_EOF;

    // The request holds for one token and is withdrawn first, so that a character which cannot
    // start a unit is scanned in the ordinary way and then refused by the parser.
    if (ScanUnit) {
        ScanUnit = 0;
        if (isLetter(c) || c == '_' || c >= 0xB0) {
            scanName(true);
            ScanNum = 0;
            return TK_UNIT;
        }
        if (c == '"') {
            scanQuoted(UDF_MaxName);
            ScanNum = 0;
            return TK_UNIT;
        }
        if (c == '}') {
            ScanNum = 0;
            // Nothing is consumed and Tok.Text is already empty, so the parser gets an empty unit
            // followed by '}'.
            return TK_UNIT; // the empty unit; the brace is the next token
        }
    }

    // ScanNum decides whom a sign belongs to: in "a-1" a name came before, so '-' is an operator
    // and 1 the number; in "a*-1" an operator came before, so the number is -1.
    const int n = peekChar();
    if (isDigit(c) || (c == '.' && isDigit(n)) ||
        (ScanNum && (c == '-' || c == '+') &&
         (isDigit(n) || (n == '.' && isDigit((unsigned char)CurLine[InputPos + 2]))))) {
        ScanNum = 0;
        return scanNumber();
    }
    if (isLetter(c) || c == '_') {
        scanName(false);
        tUDFVarFunc *e = nullptr;
        // Names are classified while scanning, that is when they become the lookahead, with what
        // is known at that moment.
        int k = udf_IdentLookup(Tok.Text, &e);
        ScanNum = 0;
        if (k == UDFKind_Unknown) return TK_NAME;
        // A string variable stays one however it is spelt ("Qu::" or another "::" in its
        // name): as a plain name its store would take a number for the text's address.
        if (udf_IsStringKind(k)) return TK_SVAR;
        // Past the string test, a name with "::" is a plain name even if the lookup found a
        // function or keyword.
        if (strstr(Tok.Text, "::") != nullptr) return TK_NAME;
        Tok.Entry = e;
        if (k == UDFKind_FuncX) return TK_SFUNC;
        if (k == UDFKind_SFuncX) return TK_STRFUNC;
        if (k > UDFKind_Keyword) {
            ScanNum = 1; // an operand follows a keyword
            return k;
        }
        return TK_NAME;
    }
    if (c == '"') {
        scanQuoted(UDF_MaxStrLit);
        ScanNum = 0;
        return TK_STRING;
    }
    int kind = lexOperator();
    // After a closing bracket or "++"/"--" an operand is complete, so the '-' in "(a)-1" and "a++
    // -1" subtracts. After any other operator or separator a sign can start a number.
    ScanNum = !(kind == ')' || kind == ']' || kind == '}' || kind == TK_INC || kind == TK_DEC);
    return kind;
}

} // namespace

const tUDFKeyword udf_Keywords[] = {{"bool", KW_BOOL},       {"int", KW_INT},
                                    {"float", KW_DOUBLE},    {"double", KW_DOUBLE},
                                    {"return", KW_RETURN},   {"Fmt", KW_FMT},
                                    {"Log", KW_LOG},         {"LogWarn", KW_LOGWARN},
                                    {"LogErr", KW_LOGERR},   {"TestLog", KW_TESTLOG},
                                    {"ManJump", KW_MANJUMP}, {"StepJump", KW_MANJUMP},
                                    {"signal", KW_SIGNAL},   {"try", KW_TRY},
                                    {"exists", KW_EXISTS},   {nullptr, 0}};

// ---- messages ----

void udf_Error3(const tUDF *udf, int code, const char *name)
{
    // Codes that concern a named variable or function get a text with that name; the others keep
    // fmt null and take theirs from UDF_ErrStr.
    const char *fmt = nullptr;
    switch (code) {
    case UDF_WarnUnit:
    case UDF_ErrWrongUnit:
        fmt = "unit mismatch, var \"%s\"";
        break;
    case UDF_WarnUnitChange:
        fmt = "unit change, var \"%s\"";
        break;
    case UDF_ErrReadOnly:
        fmt = "read-only var \"%s\"";
        break;
    case UDF_ErrUnknownFunc:
        fmt = "unknown func \"%s\"";
        break;
    case UDF_ErrUnknownVar:
        fmt = "unknown var \"%s\"";
        break;
    default:
        break;
    }
    std::string msg;
    char buf[600];
    if (udf != nullptr && udf->Name != nullptr && udf->Name[0] != '\0') {
        msg += udf->Name;
        msg += ": ";
    }
    // A source position makes sense for the program being compiled and no other; messages about
    // another program carry its name and the text alone.
    const bool compiling = udfC.Compiling && udf == udfC.newudf;
    // The source line shown: the current one up to the scan position, or, at the start of a
    // line, the previous one whole; the number given is the number of the line shown. (The
    // scanner's lines are the source of the compile running: outside a compile they are gone.)
    const char *shown = nullptr;
    int shownNo = CurLineNo, upto = 0;
    if (compiling && CurLine != nullptr) {
        shown = CurLine;
        upto = InputChar == 0 ? (int)strlen(CurLine) : InputPos;
        bool atStart = true;
        for (int i = 0; i < upto; ++i)
            if (CurLine[i] != ' ' && CurLine[i] != '\t') atStart = false;
        if (atStart && PrevLine != nullptr) {
            shown = PrevLine;
            shownNo = PrevLineNo;
            upto = (int)strlen(PrevLine);
        }
        if (upto < 0) upto = 0;
    }
    // A program of one line gets no number unless NumberLines asks for it. nLines counts empty and
    // comment lines too, in step with the index shown.
    if (compiling && (udfC.nLines > 1 || udfC.NumberLines)) {
        snprintf(buf, sizeof buf, " line %d: ", shownNo + 1);
        msg += buf;
    }
    if (fmt != nullptr)
        snprintf(buf, sizeof buf, fmt, name != nullptr ? name : "");
    else
        snprintf(buf, sizeof buf, "%s", UDF_ErrStr(code));
    msg += buf;
    // The mark stands behind the last character scanned, which includes the lookahead: "x = 3 $ 4"
    // is shown split directly after the '$'.
    if (shown != nullptr) {
        // the source line up to the scan position, "(<<)", the rest
        msg += "\n\t";
        msg.append(shown, (size_t)upto);
        msg += " (<<) ";
        msg += shown + upto;
    }
    if (compiling) {
        // Negative codes are errors, positive ones warnings. The first error is kept and replaces
        // an earlier warning; a warning is recorded only when nothing was before it. compileX
        // takes its result from here.
        if (code < 0 && (udfC.ErrCode >= 0)) udfC.ErrCode = code;
        if (code > 0 && udfC.ErrCode == 0) udfC.ErrCode = code;
    }
    if (code > 0)
        LogWarnF(EC_Init, "%s", msg.c_str());
    else
        LogErrF(EC_Init, "%s", msg.c_str());
}

// Reports the error and leaves the compile by an exception that compileX catches, so the parser
// functions need no error returns. The message comes before the throw because it needs Compiling
// and newudf, which compileX resets after catching.
void udf_CompileFail(int code, const char *name)
{
    udf_Error3(udfC.newudf, code, name);
    throw tUDFCompileAbort{};
}

namespace {

// ---- parser ----

[[noreturn]] void syntaxError()
{
    udf_CompileFail(UDF_ErrSyntax, nullptr);
}

// Reads a token without counting a stack entry, as the very first lookahead requires; afterwards
// tokens are read through shift().
void next()
{
    Tok.Kind = yylex();
}

// Shifts the lookahead onto the parser stack and reads the next token.
void shift()
{
    // Depth is a count that stands in for a parser stack. Each parse function sets it back to one
    // entry for what it has reduced, so "a+b+c+d" does not grow it while nested brackets do. As
    // every recursion follows a shift, the limit also bounds the depth of the C++ calls.
    if (++Depth >= UDF_ParserStack) udf_CompileFail(UDF_ErrTooComplex, nullptr);
    next();
}

void expect(int kind)
{
    if (Tok.Kind != kind) syntaxError();
    shift();
}

// TypeAny is used as an expectation passed to parseExpr; a parsed expression itself is either a
// number or a string.
enum { TypeNum = 0, TypeStr = 1, TypeAny = 2 };

// A higher value binds tighter. PrecCond, the lowest real level, is what callers pass to parseExpr
// to get a complete expression.
enum {
    PrecNone = 0,
    PrecCond = 3,
    PrecOrOr,
    PrecXorXor,
    PrecAndAnd,
    PrecOr,
    PrecXor,
    PrecAnd,
    PrecEq,
    PrecRel,
    PrecShift,
    PrecAdd,
    PrecMul,
    PrecPow
};

// PrecNone ends an expression, as at ')', ',', ';' or ':'. '=' has no level here because
// parseUnary handles assignments directly after the name: "1 + a = 2" is read as 1 + (a = 2).
int binPrec(int kind)
{
    switch (kind) {
    case '?':
        return PrecCond;
    case TK_OROR:
        return PrecOrOr;
    case TK_XORXOR:
        return PrecXorXor;
    case TK_ANDAND:
        return PrecAndAnd;
    case '|':
        return PrecOr;
    case '^':
        return PrecXor;
    case '&':
        return PrecAnd;
    case TK_EQ:
    case TK_NE:
        return PrecEq;
    case '<':
    case '>':
    case TK_LE:
    case TK_GE:
        return PrecRel;
    case TK_SHL:
    case TK_SHR:
        return PrecShift;
    case '+':
    case '-':
        return PrecAdd;
    case '*':
    case '/':
    case '%':
        return PrecMul;
    case TK_POW:
        return PrecPow;
    default:
        return PrecNone;
    }
}

// Covers each operator that binPrec knows except '?', for which parseExpr generates jumps, so the
// -1 does not reach the code.
int numOp(int kind)
{
    switch (kind) {
    case TK_OROR:
        return UDFOp_OR;
    case TK_XORXOR:
        return UDFOp_XOR;
    case TK_ANDAND:
        return UDFOp_AND;
    case '|':
        return UDFOp_BITOR;
    case '^':
        return UDFOp_BITXOR;
    case '&':
        return UDFOp_BITAND;
    case TK_EQ:
        return UDFOp_EQ;
    case TK_NE:
        return UDFOp_NOTEQ;
    case '<':
        return UDFOp_LT;
    case '>':
        return UDFOp_GT;
    case TK_LE:
        return UDFOp_LE;
    case TK_GE:
        return UDFOp_GE;
    case TK_SHL:
        return UDFOp_LSHIFT;
    case TK_SHR:
        return UDFOp_RSHIFT;
    case '+':
        return UDFOp_ADD;
    case '-':
        return UDFOp_SUB;
    case '*':
        return UDFOp_MUL;
    case '/':
        return UDFOp_DIV;
    case '%':
        return UDFOp_MOD;
    case TK_POW:
        return UDFOp_POW;
    default:
        return -1;
    }
}

// A negative result also serves as the test that a token is no string comparison.
int strRelOp(int kind)
{
    switch (kind) {
    case TK_EQ:
        return UDFOp_STR_EQ;
    case TK_NE:
        return UDFOp_STR_NOTEQ;
    case '<':
        return UDFOp_STR_LT;
    case '>':
        return UDFOp_STR_GT;
    case TK_LE:
        return UDFOp_STR_LE;
    case TK_GE:
        return UDFOp_STR_GE;
    default:
        return -1;
    }
}

// Gives the arithmetic part of a compound assignment; -1 tells parseUnary that the token after the
// name is none.
int compoundOp(int kind)
{
    switch (kind) {
    case TK_ADDEQ:
        return UDFOp_ADD;
    case TK_SUBEQ:
        return UDFOp_SUB;
    case TK_MULEQ:
        return UDFOp_MUL;
    case TK_DIVEQ:
        return UDFOp_DIV;
    case TK_MODEQ:
        return UDFOp_MOD;
    case TK_POWEQ:
        return UDFOp_POW;
    case TK_OROREQ:
        return UDFOp_OR;
    case TK_ANDANDEQ:
        return UDFOp_AND;
    case TK_XORXOREQ:
        return UDFOp_XOR;
    case TK_OREQ:
        return UDFOp_BITOR;
    case TK_ANDEQ:
        return UDFOp_BITAND;
    case TK_XOREQ:
        return UDFOp_BITXOR;
    case TK_SHLEQ:
        return UDFOp_LSHIFT;
    case TK_SHREQ:
        return UDFOp_RSHIFT;
    default:
        return -1;
    }
}

// The names "exists" and "try" take: plain names and string variables. A string variable
// exists; "try" cannot read it as a number and gives its default, as when it is bound late.
bool isVarName(int kind)
{
    return kind == TK_NAME || kind == TK_SVAR;
}

// '(' is absent on purpose of the grammar: a bracketed program yields a number even if its last
// statement is a string, so it cannot stand where a string is demanded.
bool startsString(int kind)
{
    return kind == TK_STRING || kind == TK_SVAR || kind == TK_STRFUNC || kind == KW_FMT;
}

int parseExpr(int minPrec, int expect);
int parseProgram();

// A string value where a number is needed: only string operators may follow until a comparison
// makes it a number (no other reading of the source exists).
int forceNumber(int base);

// '(' exprlist ')' of numbers; the count.
// The rest of an argument list after its first arguments (the list stands reduced on the
// parser stack): ',' and a number each; the count.
int parseNumArgs(int first)
{
    const int list = Depth;
    int n = first;
    while (Tok.Kind == ',') {
        shift();
        parseExpr(PrecCond, TypeNum);
        // Each argument is folded into the list again, so the number of arguments does not use up
        // the parser stack.
        Depth = list;
        ++n;
    }
    return n;
}

// A negative index means that the variable was known and no Try was placed; the default is then
// dropped.
void tryDefault(int iTry, double value)
{
    if (iTry >= 0) udfC.newudf->Code[iTry].Arg.d = value;
}

// The load of name for "try": the index of the Try when the name is unknown now, else -1.
int tryBegin(const char *name)
{
    // Generates the ordinary load first and then looks at what came out. A load of an unknown
    // variable is turned into a Try in place, with N = 0 for no default code and 0.0 as the
    // default until the caller sets another.
    int before = udfC.nOps;
    udf_UserVar(name);
    if (udfC.nOps > before) {
        tUDFInstr *ins = &udfC.newudf->Code[udfC.nOps - 1];
        if (ins->Op == UDFOp_UnknownVar) {
            ins->Op = UDFOp_Try;
            ins->N = 0;
            ins->Arg.d = 0.0;
            return udfC.nOps - 1;
        }
    }
    return -1;
}

// Parses one operand with its prefix and postfix operators, including assignments, calls and
// keyword commands, and emits its code as it goes. It returns the operand's type and leaves one
// more entry on the parser stack.
int parseUnary()
{
    const int base = Depth;
    const int kind = Tok.Kind;
    char name[UDF_MaxStrLit + 1];
    int t = TypeNum;

    switch (kind) {
    case '-':
    case '!':
    case '~': {
        shift();
        t = parseUnary();
        // A sign or '!' before a string applies to the comparison that follows: !"a" == "b" is
        // read as !("a" == "b"), since the string itself is no number.
        if (t == TypeStr) forceNumber(base + 1);
        udf_PutCmd(kind == '-' ? UDFOp_NEG : kind == '!' ? UDFOp_NOT : UDFOp_BITNEG);
        t = TypeNum;
        break;
    }
    case TK_INC:
    case TK_DEC: {
        shift();
        if (Tok.Kind != TK_NAME) syntaxError();
        snprintf(name, sizeof name, "%s", Tok.Text);
        shift();
        udf_UserVar(name);
        // The value left by the prefix form is the new one; the postfix form further down keeps a
        // copy of the old value instead.
        udf_PutCmd(UDFOp_AddConst, 0, 0, kind == TK_INC ? 1.0 : -1.0);
        udf_AssignOp2(name, nullptr);
        break;
    }
    case TK_NUM:
        udf_PutCmd(UDFOp_DConst, 0, 0, Tok.Num);
        shift();
        break;
    case TK_STRING: {
        // The text goes into the program's strings before the shift, which overwrites Tok.Text.
        int off = udf_NewString(Tok.Text);
        shift();
        udf_PutCmd(UDFOp_Str, 0, off);
        t = TypeStr;
        break;
    }
    case TK_SVAR:
        snprintf(name, sizeof name, "%s", Tok.Text);
        shift();
        // An assignment to a string variable is itself a string, so it can be assigned on or
        // passed as an argument.
        if (Tok.Kind == '=') {
            shift();
            parseExpr(PrecCond, TypeStr);
            udf_StrAssign(name);
        } else {
            udf_StrVar(name);
        }
        t = TypeStr;
        break;
    case TK_SFUNC:
    case TK_STRFUNC: {
        tUDFVarFunc *entry = Tok.Entry;
        shift();
        expect('(');
        char types[UDF_MaxArgs + 1] = {};
        int16_t instr[UDF_MaxArgs] = {};
        int n = 0;
        if (Tok.Kind != ')') {
            const int list = Depth + 1;
            for (;;) {
                int at = parseExpr(PrecCond, TypeAny);
                Depth = list;
                // Arguments beyond UDF_MaxArgs are still parsed and counted but not recorded, so
                // udf_CallFuncX gets the true count without the arrays being overrun.
                if (n < UDF_MaxArgs) {
                    types[n] = at == TypeStr ? 's' : 'd';
                    // Holds the instruction count after the argument, which is the index just
                    // behind its code, capped to what int16_t can store.
                    instr[n] = (int16_t)(udfC.nOps < 32767 ? udfC.nOps : 32767);
                }
                ++n;
                if (Tok.Kind != ',') break;
                shift();
            }
        }
        expect(')');
        udf_CallFuncX(kind == TK_SFUNC ? UDFOp_FUNC : UDFOp_SFUNC, entry, n, types, instr);
        t = kind == TK_SFUNC ? TypeNum : TypeStr;
        break;
    }
    case KW_FMT: {
        shift();
        expect('(');
        parseExpr(PrecCond, TypeStr);
        // The count includes the format string: Fmt("%g %g", a, b) starts at 1 and ends at 3.
        int n = parseNumArgs(1);
        expect(')');
        udf_PutCmdI(UDFOp_StrFormat, 1, n);
        t = TypeStr;
        break;
    }
    case KW_RETURN:
        shift();
        parseExpr(PrecCond, TypeNum);
        udf_PutCmd(UDFOp_Return);
        break;
    case KW_MANJUMP:
        shift();
        // Without brackets the command takes just the literal or the bare name; an operator behind
        // it applies to the command's result. A computed target needs brackets, as in ManJump
        // (n+1).
        if (Tok.Kind == TK_NUM) {
            udf_PutCmd(UDFOp_DConst, 0, 0, Tok.Num);
            shift();
            udf_PutCmd(UDFOp_ManJump);
        } else if (Tok.Kind == TK_NAME) {
            // A bare name is the label itself, not a variable: its spelling is stored as a string.
            int off = udf_NewString(Tok.Text);
            shift();
            udf_PutCmd(UDFOp_Str, 0, off);
            udf_PutCmd(UDFOp_ManJumpStr);
        } else if (Tok.Kind == '(') {
            shift();
            int at = parseExpr(PrecCond, TypeAny);
            expect(')');
            udf_PutCmd(at == TypeStr ? UDFOp_ManJumpStr : UDFOp_ManJump);
        } else if (startsString(Tok.Kind)) {
            parseExpr(PrecCond, TypeStr);
            udf_PutCmd(UDFOp_ManJumpStr);
        } else {
            syntaxError();
        }
        break;
    case TK_NAME: {
        snprintf(name, sizeof name, "%s", Tok.Text);
        shift();
        const int op = compoundOp(Tok.Kind);
        if (Tok.Kind == '=') {
            shift();
            // The right side is a complete expression that may be an assignment again, so "a = b =
            // 3" stores 3 into b first and then into a.
            parseExpr(PrecCond, TypeNum);
            udf_AssignOp2(name, nullptr);
        } else if (Tok.Kind == '{') {
            // Has to be set before the shift, because the shift over '{' already scans the token
            // behind it. A brace after a name can start nothing but a unit, and an assignment must
            // follow: "v{m/s} = 3".
            ScanUnit = 1;
            shift();
            if (Tok.Kind != TK_UNIT) syntaxError();
            char unit[UDF_MaxStrLit + 1];
            snprintf(unit, sizeof unit, "%s", Tok.Text);
            shift();
            expect('}');
            expect('=');
            parseExpr(PrecCond, TypeNum);
            udf_AssignOp2(name, unit);
        } else if (op >= 0) {
            // The old value is loaded before the right side is generated, so it is the left
            // operand: with a = 5, "a -= 2" computes 5 - 2. The right side is parsed whole, so "a
            // *= 2+1" multiplies by 3.
            udf_UserVar(name);
            shift();
            parseExpr(PrecCond, TypeNum);
            udf_PutCmd(op);
            udf_AssignOp2(name, nullptr);
        } else if (Tok.Kind == TK_INC || Tok.Kind == TK_DEC) {
            const double step = Tok.Kind == TK_INC ? 1.0 : -1.0;
            shift();
            udf_UserVar(name);
            // With x = 5 the stack holds 5, then 5 5, then 5 6; the assignment stores the 6 and
            // leaves it, and the POP removes it. The old value 5 remains as the result.
            udf_PutCmd(UDFOp_DUP);
            udf_PutCmd(UDFOp_AddConst, 0, 0, step);
            udf_AssignOp2(name, nullptr);
            udf_PutCmd(UDFOp_POP);
        } else if (Tok.Kind == '(') {
            shift();
            int n = 0;
            if (Tok.Kind != ')') {
                parseExpr(PrecCond, TypeNum);
                n = parseNumArgs(1);
            }
            expect(')');
            udf_CallFunc(name, n);
        } else {
            udf_UserVar(name);
        }
        break;
    }
    case '(':
    case '{': {
        // Round and curly brackets both enclose a whole statement list whose value is that of the
        // last statement: (a=1; a+2) gives 3.
        const int closer = kind == '(' ? ')' : '}';
        shift();
        int last = parseProgram();
        expect(closer);
        if (last == TypeStr) udf_PutCmd(UDFOp_StrVal);
        break;
    }
    case KW_BOOL:
    case KW_INT:
    case KW_DOUBLE: {
        shift();
        expect('(');
        int at = parseExpr(PrecCond, TypeAny);
        expect(')');
        // A string is turned into a number first; bool and int then convert further, while float
        // and double need no further instruction.
        if (at == TypeStr) udf_PutCmd(UDFOp_StrVal);
        if (kind == KW_BOOL) udf_PutCmd(UDFOp_BOOL);
        if (kind == KW_INT) udf_PutCmd(UDFOp_INT);
        break;
    }
    case KW_SIGNAL: {
        shift();
        expect('(');
        parseExpr(PrecCond, TypeStr);
        const int list = Depth;
        int n = 1;
        while (Tok.Kind == ',') {
            shift();
            // Numbers are converted on the spot, so that every argument of the signal is a string
            // and no type list is needed.
            if (parseExpr(PrecCond, TypeAny) == TypeNum) udf_PutCmd(UDFOp_StrConv);
            Depth = list;
            ++n;
        }
        expect(')');
        udf_PutCmdI(UDFOp_Signal, -9, n);
        break;
    }
    case KW_LOG:
    case KW_LOGWARN:
    case KW_LOGERR: {
        shift();
        expect('(');
        // Log also accepts a number first, and the flag in the instruction tells which it was;
        // LogWarn and LogErr insist on a string.
        int first = parseExpr(PrecCond, kind == KW_LOG ? TypeAny : TypeStr);
        int n = parseNumArgs(1);
        expect(')');
        int op = kind == KW_LOG ? UDFOp_Log : kind == KW_LOGWARN ? UDFOp_LogWarn : UDFOp_LogErr;
        udf_PutCmdI(op, first == TypeStr ? 1 : 0, n);
        break;
    }
    case KW_TESTLOG: {
        shift();
        expect('(');
        parseExpr(PrecCond, TypeStr);
        const int list = Depth;
        // The comma is mandatory: this command needs two arguments, which is why the count of the
        // rest starts at 2.
        expect(',');
        int second = parseExpr(PrecCond, TypeAny);
        Depth = list;
        int n = parseNumArgs(2);
        expect(')');
        udf_PutCmdI(UDFOp_LogTest, second == TypeStr ? 1 : 0, n);
        break;
    }
    case KW_EXISTS: {
        shift();
        expect('(');
        if (!isVarName(Tok.Kind)) syntaxError();
        snprintf(name, sizeof name, "%s", Tok.Text);
        shift();
        expect(')');
        // Variables of the program itself are looked for first. A name known now becomes the
        // constant 1; any other keeps its name in an Exists instruction and counts as unresolved,
        // which puts the finished program into the link set.
        int k = udf_TmpVarFind(name) >= 0
                    ? UDFKind_Var
                    : udf_VarFuncLookup(name, nullptr, 0, 0, nullptr, nullptr);
        if (k >= 0 && k < UDFKind_NewLocal) {
            udf_PutCmd(UDFOp_DConst, 0, 0, 1.0);
        } else {
            udf_PutCmd(UDFOp_Exists, 0, udf_NewString(name));
            ++udfC.nUnresolved;
        }
        break;
    }
    case KW_TRY: {
        shift();
        if (Tok.Kind == '(') {
            shift();
            if (!isVarName(Tok.Kind)) syntaxError();
            snprintf(name, sizeof name, "%s", Tok.Text);
            shift();
            // Done before the default is parsed, so that the Try instruction stands in front of
            // the default's code.
            int iTry = tryBegin(name);
            if (Tok.Kind == ',') {
                shift();
                int start = udfC.nOps;
                parseExpr(PrecCond, TypeNum);
                // The variable is known, so the default is not needed. It was parsed all the same,
                // to check its syntax and get past it, and its code is removed again.
                if (iTry < 0) {
                    udf_DiscardCode(start);
                } else {
                    tUDFInstr *ins = &udfC.newudf->Code[iTry];
                    // The distance from the Try to the first instruction behind the default: with
                    // the Try at 4 and the default at 5 to 7, nOps is 8 and L is 4. It must fit
                    // the 16-bit N.
                    int L = udfC.nOps - iTry;
                    if (L > 32767) udf_CompileFail(UDF_ErrTooComplex, nullptr);
                    ins->N = (int16_t)L;
                    tUDFInstr *lastDefault = &udfC.newudf->Code[udfC.nOps - 1];
                    if (lastDefault->nLabel >= 127) udf_CompileFail(UDF_ErrTooComplex, nullptr);
                    // The end of the default is a place that code arrives at from elsewhere, so
                    // its last instruction counts one more label.
                    ++lastDefault->nLabel;
                }
            }
            expect(')');
        } else if (isVarName(Tok.Kind)) {
            snprintf(name, sizeof name, "%s", Tok.Text);
            shift();
            int iTry = tryBegin(name);
            if (Tok.Kind == '(') {
                shift();
                // In this short form the default is a single literal, sign included, as in "try
                // x(-1)"; a computed one needs the form try(x, expr).
                if (Tok.Kind != TK_NUM) syntaxError();
                tryDefault(iTry, Tok.Num);
                shift();
                expect(')');
            }
        } else {
            syntaxError();
        }
        break;
    }
    default:
        syntaxError();
    }
    // However many tokens the operand took, it counts as one entry from here on.
    Depth = base + 1;
    return t;
}

// String concatenation or string comparison with the lookahead operator; the result type.
int stringOp(int base, int t)
{
    const int kind = Tok.Kind;
    const int rel = strRelOp(kind);
    shift();
    if (kind == '+') {
        // One level above '+' makes the right side a single string operand, so a chain is joined
        // from left to right.
        parseExpr(PrecAdd + 1, TypeStr);
        udf_PutCmd(UDFOp_StrConcat);
    } else {
        // Concatenation binds tighter than comparison: "a" == "b" + "c" joins the right side
        // before comparing.
        parseExpr(binPrec(kind) + 1, TypeStr);
        udf_PutCmd(rel);
        t = TypeNum;
    }
    Depth = base + 1;
    return kind == '+' ? TypeStr : t;
}

int forceNumber(int base)
{
    int t = TypeStr;
    while (t == TypeStr) {
        // Any token that cannot lead to a comparison, such as ')' or ';', is refused here, because
        // the string would remain a string.
        if (Tok.Kind != '+' && strRelOp(Tok.Kind) < 0) syntaxError();
        t = stringOp(base, t);
    }
    return t;
}

// Precedence climbing: takes an operand, then every operator of at least minPrec, and lets a
// recursive call collect the tighter ones. In "2+3*4" the call for the right side of '+' takes
// 3*4, so MUL is emitted before ADD and the result is 14.
int parseExpr(int minPrec, int expectType)
{
    const int base = Depth;
    if (expectType == TypeStr && !startsString(Tok.Kind)) syntaxError();
    int t = parseUnary();
    for (;;) {
        const int kind = Tok.Kind;
        const int p = binPrec(kind);
        if (t == TypeStr) {
            const bool strOp = kind == '+' || strRelOp(kind) >= 0;
            if (expectType == TypeStr) {
                // Where a string is demanded only '+' continues it; a comparison is left to the
                // caller.
                if (kind == '+' && p >= minPrec) {
                    t = stringOp(base, t);
                    continue;
                }
                break;
            }
            // minPrec is ignored on purpose of the types: in "a + "x" == "y"" the right side of
            // '+' must become a number, so the comparison belongs to it although '==' binds looser
            // than '+'.
            if (expectType == TypeNum) {
                if (!strOp) syntaxError();
                t = stringOp(base, t);
                continue;
            }
            if (p == PrecNone || p < minPrec) break;
            if (!strOp) syntaxError();
            t = stringOp(base, t);
            continue;
        }
        if (p == PrecNone || p < minPrec) break;
        shift();
        if (kind == '?') {
            // The jump targets are not known yet and are filled in later. With one instruction
            // each, "c ? 1 : 2" becomes c, JUMPz to 4, 1, JUMP to 5, 2: the first jump leads to
            // the second branch, the other behind it.
            int iJump = udf_PutCmdI(UDFOp_JUMPz, 0);
            parseExpr(PrecCond, TypeNum);
            if (Tok.Kind == ':') {
                shift();
                int iEnd = udf_PutCmdI(UDFOp_JUMP, 0);
                udf_SetJumpTarget(iJump, udfC.nOps);
                parseExpr(PrecCond, TypeNum);
                // A negative index means that no JUMP was placed, so there is none to fill in.
                if (iEnd >= 0) udf_SetJumpTarget(iEnd, udfC.nOps);
            } else {
                // Without ':' there is no second branch. The jump already placed is changed to its
                // one-branch variant and leads behind the expression.
                udfC.newudf->Code[iJump].Op = UDFOp_JUMPz1;
                udf_SetJumpTarget(iJump, udfC.nOps);
            }
        } else {
            // One level higher makes an operator group to the left: 7-2-1 is (7-2)-1 = 4. "**"
            // keeps its own level and groups to the right: 2**3**2 is 2**9 = 512.
            parseExpr(kind == TK_POW ? p : p + 1, TypeNum);
            udf_PutCmd(numOp(kind));
        }
        Depth = base + 1;
        t = TypeNum;
    }
    Depth = base + 1;
    return t;
}

// Lets a separator be followed by another one or by the end, so empty statements and a trailing
// ';' are allowed.
bool startsStatement(int kind)
{
    return kind != ';' && kind != ')' && kind != '}' && kind != TK_EOF;
}

// statement {';' [statement]}: the type of the last statement.
int parseProgram()
{
    const int base = Depth;
    // A list must begin with a statement: otherwise there would be no value to leave as its
    // result.
    if (Tok.Kind == ';') syntaxError();
    int t = parseExpr(PrecCond, TypeAny);
    Depth = base + 1;
    while (Tok.Kind == ';') {
        shift();
        if (startsStatement(Tok.Kind)) {
            // The value of a statement is removed only once another one follows, so exactly the
            // last remains: "a=1; b=2;" has one POP and the result 2.
            udf_PutCmd(UDFOp_POP);
            t = parseExpr(PrecCond, TypeAny);
        }
        Depth = base + 1;
    }
    return t;
}

// ---- the compile driver ----

void freeFuncXCalls(tUDF *udf, int nOps)
{
    // Gives each special function call in the code its Free command; needed for a program that is
    // given up before it was completed.
    for (int i = 0; i < nOps; ++i)
        if (udf->Code[i].Op == UDFOp_FUNC || udf->Code[i].Op == UDFOp_SFUNC)
            udf_FuncXCmd(udf, &udf->Code[i], UDFCmd_Free);
}

} // namespace

namespace {

// The compiler's state is global; the test-run start thread compiles session and audit
// expressions while the main thread may compile a client's direct-access expression. Recursive,
// so that a compile started from inside a compile (same thread) is refused, not deadlocked.
std::recursive_mutex CompileLock;

// The compile proper, kept apart from locking. The caller must hold CompileLock, since all
// scanner, parser and generator state is shared.
int compileX(tUDF **out, const char *const *lines, const char *name, tUDFLookupFunc lookup,
             void *data);

} // namespace

int UDF_CompileX(tUDF **out, const char *const *lines, const char *name, tUDFLookupFunc lookup,
                 void *data)
{
    std::lock_guard<std::recursive_mutex> guard(CompileLock);
    return compileX(out, lines, name, lookup, data);
}

namespace {

// Returns 0, the first warning (positive) or the first error (negative). *out is non-null only
// when a program resulted, so a caller has to look at it too: a source without statements gives 0
// and no program.
int compileX(tUDF **out, const char *const *lines, const char *name, tUDFLookupFunc lookup,
             void *data)
{
    if (out != nullptr) *out = nullptr;
    if (out == nullptr) return UDF_ErrBadParam;
    // The recursive mutex lets the same thread in again, so this test does the refusing. It stands
    // before the lookup function is replaced, which the running compile still uses.
    if (udfC.Compiling) return UDF_ErrBadParam; // called from inside a compile (not reentrant)
    udf_LookupFunc = lookup;
    udf_LookupData = data;
    if (lines == nullptr || lines[0] == nullptr) return 0;

    // 1. tables, local variables, data area
    udf_TablesInit();
    udfC.nTmpVar = 0;
    udfC.nLocalData = 0;
    // The buffer is kept from one compile to the next; only its fill level starts again at 0.
    if (udfC.LocalDataBuf == nullptr) {
        udfC.LocalDataBuf = (char *)malloc(UDF_InitLocalData);
        if (udfC.LocalDataBuf == nullptr) return UDF_ErrTooComplex;
        udfC.maxLocalData = UDF_InitLocalData;
    }

    // 2. the new program
    tUDF *udf = (tUDF *)calloc(1, sizeof(tUDF) + sizeof(tUDFInstr) * UDF_InitOps);
    if (udf == nullptr) return UDF_ErrTooComplex;
    udf->Data = udfC.LocalDataBuf;
    if (name != nullptr && name[0] != '\0') udf->Name = strdup(name);
    udfC.newudf = udf;
    udfC.nOps = 0;
    udfC.maxOps = UDF_InitOps;
    udfC.ErrCode = 0;
    udfC.nWarnDeadCode = 0;
    udfC.nUnresolved = 0;
    udfC.nLines = 0;
    while (lines[udfC.nLines] != nullptr) ++udfC.nLines;

    // 3. source
    InputVec = lines;
    InputLine = -1;
    InputPos = 0;
    InputChar = 1;
    CurLine = PrevLine = nullptr;
    CurLineNo = PrevLineNo = 0;
    FirstDelivered = false;
    ScanUnit = 0;
    // A program begins with an operand, so a leading "-1" is scanned as one number.
    ScanNum = 1;
    Depth = 1;
    InputChar = NextLine();

    // 4. no statement at all
    if (InputChar == 0) {
        free(udf->Name);
        free(udf);
        udfC.newudf = nullptr;
        return 0;
    }

    // 5. parse and generate, then END
    int firstWarn = 0, firstErr = 0;
    bool failed = false;
    udfC.Compiling = 1;
    try {
        next();
        const int type = parseProgram();
        udfC.newudf->IsString = type == TypeStr ? 1 : 0;
        if (Tok.Kind != TK_EOF) syntaxError();
        // (the byte holding the count is kept consistent instead of wrapping around)
        if (udfC.nUnresolved > 255) udf_CompileFail(UDF_ErrTooComplex, nullptr);
        udf_PutCmd(UDFOp_END);
    } catch (const tUDFCompileAbort &) {
        failed = true;
    }
    udfC.Compiling = 0;
    // Taken back from the shared state because the block allocated above may have been replaced
    // while the code grew.
    udf = udfC.newudf;
    udfC.newudf = nullptr;
    // Errors can also be reported without leaving the parser; they make the compile fail just the
    // same, whereas a warning alone does not.
    if (udfC.ErrCode < 0) failed = true;
    firstErr = udfC.ErrCode < 0 ? udfC.ErrCode : 0;
    firstWarn = udfC.ErrCode > 0 ? udfC.ErrCode : 0;

    // 6. the finished object: header, instructions, END, data area
    if (!failed && udfC.nOps > 1) {
        // One block holds header, instructions and data, so the finished program does not depend
        // on the shared buffer that the next compile reuses.
        const size_t codeBytes = sizeof(tUDFInstr) * (size_t)udfC.nOps;
        const size_t size = sizeof(tUDF) + codeBytes + (size_t)udfC.nLocalData;
        tUDF *fin = (tUDF *)malloc(size);
        if (fin != nullptr) {
            // The copy takes over the Name pointer, which is why only the block of the old program
            // is freed afterwards and not its name.
            memcpy(fin, udf, sizeof(tUDF) + codeBytes);
            fin->Size = (int32_t)size;
            fin->nUnresolved = (uint8_t)udfC.nUnresolved;
            fin->Data = (char *)&fin->Code[udfC.nOps];
            memcpy(fin->Data, udfC.LocalDataBuf, (size_t)udfC.nLocalData);
            free(udf);
            // The sets get the final address, so the program is entered after it is complete.
            if (fin->nUnresolved > 0) udf_LinkSetAdd(fin);
            if (fin->HasFuncX) udf_FuncXSetAdd(fin);
            *out = fin;
            return firstWarn;
        }
        firstErr = UDF_ErrTooComplex;
    }
    // The calls are released while their instructions still exist; the name and the block go after
    // them.
    freeFuncXCalls(udf, udfC.nOps);
    free(udf->Name);
    free(udf);
    return firstErr != 0 ? firstErr : firstWarn;
}

} // namespace

int UDF_CompileV(tUDF **out, const char *const *lines, const char *name)
{
    return UDF_CompileX(out, lines, name, nullptr, nullptr);
}

// Accepts the key as a single string or as a text of several lines, the string first. An absent or
// empty entry gives 0 and a null program; -1 stands for any compile error, and warnings count as
// success.
int UDF_CompileKey(tUDF **out, tInfo *inf, const char *key, const char *name)
{
    *out = nullptr;
    const char *text = iGetStrOpt(inf, key, "");
    if (*text != '\0') return UDF_Compile(out, text, name) < 0 ? -1 : 0;
    const char **lines = iGetTxtOpt(inf, key);
    if (lines == nullptr) return 0;
    bool any = false;
    for (const char **l = lines; *l; l++) any = any || **l;
    const int rc = any && UDF_CompileV(out, lines, name) < 0 ? -1 : 0;
    // The scanner reads the lines in place, so the list has to live until the compile has
    // returned.
    std::free(lines);
    return rc;
}

int UDF_CompileCmds(tUDF **out, const char *const *lines, const char *name)
{
    std::lock_guard<std::recursive_mutex> guard(CompileLock);
    // Tested here as well as in compileX: a nested call would otherwise reset NumberLines for the
    // compile that is still running.
    if (udfC.Compiling) { // called from inside a compile (not reentrant)
        if (out != nullptr) *out = nullptr;
        return UDF_ErrBadParam;
    }
    // Set and cleared under the lock, so that no compile of another thread picks it up. It makes
    // messages carry a line number even for a single line.
    udfC.NumberLines = 1;
    const int rc = compileX(out, lines, name, nullptr, nullptr);
    udfC.NumberLines = 0;
    return rc;
}

// Compiles one string as a list of one line. A null text is treated like an empty source: null
// program, no lookup function, result 0.
int UDF_Compile(tUDF **out, const char *text, const char *name)
{
    if (text == nullptr) {
        if (out != nullptr) *out = nullptr;
        udf_LookupFunc = nullptr;
        udf_LookupData = nullptr;
        return 0;
    }
    const char *lines[2] = {text, nullptr};
    return UDF_CompileX(out, lines, name, nullptr, nullptr);
}
