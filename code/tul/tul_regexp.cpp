// Regular expressions: a two-pass compiler into a node program, and a
// backtracking matcher over it.
//
// A program is a magic byte followed by nodes.  Every node is
//
//     +----+--------+---------+
//     | op | next   | operand |     next: 2 bytes, high byte first, 0 = none;
//     +----+--------+---------+     for BACK it counts backwards
//       0   1      3
//
// and literal and set operands are NUL-terminated.  A branch node's alternative is
// its operand (the node right after it); its next is the following alternative.
// STAR and PLUS apply to the one simple node that is their operand.
//
// The compiler parses the pattern twice: the first pass only counts bytes (no code
// is written, no links are made), so the block can be allocated at its final size
// and the second pass writes and links the nodes.  Positions are offsets into the
// program, which serve both passes alike.
//
// The matcher keeps its own per-call context (subject start, position, limits):
// every call of the recursive step costs one unit of a budget that grows with the
// subject, and the recursion has a fixed depth limit, so that a pattern given by a
// user can neither hang the caller nor overflow its stack.
#define TUL_SRC "code/tul/tul_regexp"
#include "tul_frame.h"
#include "tul_fs.h"
#include "tul_hold_int.h"
#include "tul_i18n_int.h"
#include "tul_nls.h"
#include "tul_regexp.h"
#include "tul_regexp_int.h"

#include <stdint.h>

namespace {

constexpr unsigned char kMagic = 156;
constexpr int kMaxProgram = 32767;  // program bytes refused from here on
constexpr int kNodeSize = 3;        // op and next
constexpr int kMaxDepth = 4000;     // recursion of the matcher's step
constexpr int64_t kBaseBudget = 4000000; // steps of one exec, plus kBudgetPerByte per subject byte
constexpr int64_t kBudgetPerByte = 32;

enum : unsigned char {
    OP_END = 0,
    OP_BOL = 1,
    OP_EOL = 2,
    OP_ANY = 3,
    OP_ANYOF = 4,
    OP_ANYBUT = 5,
    OP_BRANCH = 6,
    OP_BACK = 7,
    OP_EXACTLY = 8,
    OP_NOTHING = 9,
    OP_STAR = 10,
    OP_PLUS = 11,
    OP_OPEN = 20,  // + group number 1..9
    OP_CLOSE = 30, // + group number 1..9
};

// Piece flags of the parser.
enum : int {
    F_WORST = 0,
    F_HASWIDTH = 1, // matches at least one character
    F_SIMPLE = 2,   // matches exactly one character
    F_SPSTART = 4,  // begins with a piece under "*" or "?"
};

struct RegexpState {
    tul_byte english;        // the module's own language mode (non-zero: one byte, one character)
    tul_byte comp_mode_set;  // the first compile has set the mode
    tul_byte protect_mode_set; // the first protect has set the mode
    // Compilation: parse position, group count, output (null while counting), bytes so far.
    const char *parse;
    int npar;
    char *code;
    int64_t size; // 64-bit: a long pattern of ranges counts far past an int before it is refused
    tul_byte out_of_space; // the last compile failed for want of memory
    // Scratch text of tul__regexp_protect_str.
    char *scratch;
    int scratch_size;
};

RegexpState regexp_state = {0, 0, 0, nullptr, 0, nullptr, 0, 0, nullptr, 0};

void regexp_error(const char *what)
{
    tul__log_write("INTERNAL", "tul_regexp: %s\n", what);
}

inline bool is_mult(char c) { return c == '*' || c == '+' || c == '?'; }

// Byte length of the character at s in the module's mode (1 for NUL and bad bytes).
inline int char_len(const char *s)
{
    if (regexp_state.english || (unsigned char)*s < 0x80)
        return 1;
    int l = tul__i18n_len_raw(s);
    return l < 1 ? 1 : l;
}

// ---- Program access ---------------------------------------------------------------

inline unsigned char op_at(const char *code, int p) { return (unsigned char)code[p]; }

inline const char *operand_at(const char *code, int p) { return code + p + kNodeSize; }

// The next node after p, or -1.
inline int next_of(const char *code, int p)
{
    int off = ((unsigned char)code[p + 1] << 8) | (unsigned char)code[p + 2];
    if (off == 0)
        return -1;
    return op_at(code, p) == OP_BACK ? p - off : p + off;
}

// ---- Emitting (both passes) ---------------------------------------------------------

int emit_node(unsigned char op)
{
    RegexpState &st = regexp_state;
    int at = (int)st.size;
    if (st.code != nullptr) {
        st.code[at] = (char)op;
        st.code[at + 1] = 0;
        st.code[at + 2] = 0;
    }
    st.size += kNodeSize;
    return at;
}

void emit_byte(int c)
{
    RegexpState &st = regexp_state;
    if (st.code != nullptr)
        st.code[st.size] = (char)c;
    st.size++;
}

// Puts a node in front of the one at p, moving it and what follows up by one node.
void insert_node(unsigned char op, int p)
{
    RegexpState &st = regexp_state;
    if (st.code != nullptr) {
        memmove(st.code + p + kNodeSize, st.code + p, (size_t)(st.size - p));
        st.code[p] = (char)op;
        st.code[p + 1] = 0;
        st.code[p + 2] = 0;
    }
    st.size += kNodeSize;
}

// Links the last node of the chain from p to val.
void set_tail(int p, int val)
{
    char *code = regexp_state.code;
    if (code == nullptr)
        return;
    int scan = p;
    for (int n; (n = next_of(code, scan)) >= 0;)
        scan = n;
    int off = op_at(code, scan) == OP_BACK ? scan - val : val - scan;
    code[scan + 1] = (char)((off >> 8) & 0xFF);
    code[scan + 2] = (char)(off & 0xFF);
}

// set_tail on the alternative of a branch node (nothing for other nodes).
void set_branch_tail(int p, int val)
{
    char *code = regexp_state.code;
    if (code == nullptr || op_at(code, p) != OP_BRANCH)
        return;
    set_tail(p + kNodeSize, val);
}

// ---- Parser -------------------------------------------------------------------------

int parse_expr(bool paren, int *flagp);

// Bytes of the literal run at s: up to the next special character, by whole characters.
int literal_span(const char *s)
{
    static const char meta[] = "^$.[()|?+*\\";
    const char *p = s;
    while (*p != '\0' && strchr(meta, *p) == nullptr)
        p += char_len(p);
    return (int)(p - s);
}

// Start of the last character of the run [s, s+len).
int last_char_start(const char *s, int len)
{
    int pos = 0;
    for (int l; pos < len && pos + (l = char_len(s + pos)) < len;)
        pos += l;
    return pos;
}

int parse_bracket(int *flagp)
{
    RegexpState &st = regexp_state;
    int ret;
    if (*st.parse == '^') {
        ret = emit_node(OP_ANYBUT);
        st.parse++;
    } else {
        ret = emit_node(OP_ANYOF);
    }
    if (*st.parse == ']' || *st.parse == '-')
        emit_byte((unsigned char)*st.parse++);
    while (*st.parse != '\0' && *st.parse != ']') {
        if (*st.parse != '-') {
            emit_byte((unsigned char)*st.parse++);
            continue;
        }
        st.parse++;
        if (*st.parse == ']' || *st.parse == '\0') {
            emit_byte('-');
            continue;
        }
        // The byte before the "-" is already a member.  An int loop: a byte counter
        // would never pass 0xFF, and signed bytes above 0x7F would run backwards.
        int from = (unsigned char)st.parse[-2] + 1;
        int to = (unsigned char)*st.parse;
        if (from > to + 1) {
            regexp_error("invalid [] range");
            return -1;
        }
        for (int c = from; c <= to; c++)
            emit_byte(c);
        st.parse++;
    }
    emit_byte(0);
    if (*st.parse != ']') {
        regexp_error("unmatched []");
        return -1;
    }
    st.parse++;
    *flagp |= F_HASWIDTH | F_SIMPLE;
    return ret;
}

int parse_atom(int *flagp)
{
    RegexpState &st = regexp_state;
    *flagp = F_WORST;
    int ret = -1;
    char c = *st.parse++;
    switch (c) {
    case '^':
        return emit_node(OP_BOL);
    case '$':
        return emit_node(OP_EOL);
    case '.':
        *flagp |= F_HASWIDTH | F_SIMPLE;
        return emit_node(OP_ANY);
    case '[':
        return parse_bracket(flagp);
    case '(': {
        int flags;
        ret = parse_expr(true, &flags);
        if (ret < 0)
            return -1;
        *flagp |= flags & (F_HASWIDTH | F_SPSTART);
        return ret;
    }
    case '\0':
    case '|':
    case ')':
        regexp_error("internal urp");
        return -1;
    case '?':
    case '+':
    case '*':
        regexp_error("?+* follows nothing");
        return -1;
    case '\\': {
        if (*st.parse == '\0') {
            regexp_error("trailing \\");
            return -1;
        }
        ret = emit_node(OP_EXACTLY);
        int l = char_len(st.parse);
        for (int i = 0; i < l && *st.parse != '\0'; i++)
            emit_byte((unsigned char)*st.parse++);
        emit_byte(0);
        *flagp |= F_HASWIDTH | F_SIMPLE;
        return ret;
    }
    default: {
        st.parse--;
        int len = literal_span(st.parse);
        if (len <= 0) {
            regexp_error("internal disaster");
            return -1;
        }
        // An operator after a longer run applies to its last character only.
        if (is_mult(st.parse[len])) {
            int last = last_char_start(st.parse, len);
            if (last > 0)
                len = last;
        }
        *flagp |= F_HASWIDTH;
        if (char_len(st.parse) == len)
            *flagp |= F_SIMPLE;
        ret = emit_node(OP_EXACTLY);
        for (int i = 0; i < len; i++)
            emit_byte((unsigned char)*st.parse++);
        emit_byte(0);
        return ret;
    }
    }
}

int parse_piece(int *flagp)
{
    RegexpState &st = regexp_state;
    int flags;
    int ret = parse_atom(&flags);
    if (ret < 0)
        return -1;
    char op = *st.parse;
    if (!is_mult(op)) {
        *flagp = flags;
        return ret;
    }
    if (!(flags & F_HASWIDTH) && op != '?') {
        regexp_error("*+ operand could be empty");
        return -1;
    }
    *flagp = op != '+' ? (F_WORST | F_SPSTART) : (F_WORST | F_HASWIDTH);

    if (op == '*' && (flags & F_SIMPLE)) {
        insert_node(OP_STAR, ret);
    } else if (op == '*') {
        // x* as a loop: BRANCH(x BACK->branch) BRANCH(NOTHING)
        insert_node(OP_BRANCH, ret);
        set_branch_tail(ret, emit_node(OP_BACK));
        set_branch_tail(ret, ret);
        set_tail(ret, emit_node(OP_BRANCH));
        set_tail(ret, emit_node(OP_NOTHING));
    } else if (op == '+' && (flags & F_SIMPLE)) {
        insert_node(OP_PLUS, ret);
    } else if (op == '+') {
        // x+ as x then a loop back: x BRANCH(BACK->x) BRANCH(NOTHING)
        int next = emit_node(OP_BRANCH);
        set_tail(ret, next);
        set_tail(emit_node(OP_BACK), ret);
        set_tail(next, emit_node(OP_BRANCH));
        set_tail(ret, emit_node(OP_NOTHING));
    } else {
        // x? as BRANCH(x) BRANCH(NOTHING)
        insert_node(OP_BRANCH, ret);
        set_tail(ret, emit_node(OP_BRANCH));
        int next = emit_node(OP_NOTHING);
        set_tail(ret, next);
        set_branch_tail(ret, next);
    }
    st.parse++;
    if (is_mult(*st.parse)) {
        regexp_error("nested *?+");
        return -1;
    }
    return ret;
}

int parse_branch(int *flagp)
{
    RegexpState &st = regexp_state;
    *flagp = F_WORST;
    int ret = emit_node(OP_BRANCH);
    int chain = -1;
    while (*st.parse != '\0' && *st.parse != '|' && *st.parse != ')') {
        int flags;
        int latest = parse_piece(&flags);
        if (latest < 0)
            return -1;
        *flagp |= flags & F_HASWIDTH;
        if (chain < 0)
            *flagp |= flags & F_SPSTART;
        else
            set_tail(chain, latest);
        chain = latest;
    }
    if (chain < 0)
        (void)emit_node(OP_NOTHING);
    return ret;
}

// An expression: branches separated by "|", in a group when paren.
int parse_expr(bool paren, int *flagp)
{
    RegexpState &st = regexp_state;
    *flagp = F_HASWIDTH;
    int ret = -1;
    int parno = 0;
    if (paren) {
        if (st.npar >= TUL_REGEXP_NSUBEXP) {
            regexp_error("too many ()");
            return -1;
        }
        parno = st.npar++;
        ret = emit_node((unsigned char)(OP_OPEN + parno));
    }
    int flags;
    int br = parse_branch(&flags);
    if (br < 0)
        return -1;
    if (ret >= 0)
        set_tail(ret, br);
    else
        ret = br;
    if (!(flags & F_HASWIDTH))
        *flagp &= ~F_HASWIDTH;
    *flagp |= flags & F_SPSTART;
    while (*st.parse == '|') {
        st.parse++;
        br = parse_branch(&flags);
        if (br < 0)
            return -1;
        set_tail(ret, br);
        if (!(flags & F_HASWIDTH))
            *flagp &= ~F_HASWIDTH;
        *flagp |= flags & F_SPSTART;
    }
    int ender = emit_node((unsigned char)(paren ? OP_CLOSE + parno : OP_END));
    set_tail(ret, ender);
    if (st.code != nullptr)
        for (int b = ret; b >= 0; b = next_of(st.code, b))
            set_branch_tail(b, ender);
    if (paren) {
        if (*st.parse++ != ')') {
            regexp_error("unmatched ()");
            return -1;
        }
    } else if (*st.parse != '\0') {
        regexp_error(*st.parse == ')' ? "unmatched ()" : "junk on end");
        return -1;
    }
    return ret;
}

// One pass over the pattern; false when it does not parse (reported).
bool parse_pass(const char *exp, char *code, int *flagp)
{
    RegexpState &st = regexp_state;
    st.parse = exp;
    st.npar = 1;
    st.code = code;
    st.size = 0;
    emit_byte(kMagic);
    bool ok = parse_expr(false, flagp) >= 0;
    st.code = nullptr;
    return ok;
}

// First character, anchor and must text of a program with one top-level branch.
void find_shortcuts(tul_regexp *re, int flags)
{
    const char *code = re->program;
    int scan = 1;
    int after = next_of(code, scan);
    if (after < 0 || op_at(code, after) != OP_END)
        return;
    scan += kNodeSize; // the branch's own chain
    if (op_at(code, scan) == OP_EXACTLY)
        re->first_char = *operand_at(code, scan);
    else if (op_at(code, scan) == OP_BOL)
        re->anchored = 1;
    if (!(flags & F_SPSTART))
        return;
    // Only literals on the branch's own chain are in every match: the alternatives
    // of a group and the bodies of optional pieces hang off branch nodes and are
    // not visited.
    const char *longest = nullptr;
    size_t len = 0;
    for (int p = scan; p >= 0; p = next_of(code, p)) {
        if (op_at(code, p) != OP_EXACTLY)
            continue;
        size_t l = strlen(operand_at(code, p));
        if (l >= len) {
            longest = operand_at(code, p);
            len = l;
        }
    }
    if (longest != nullptr) {
        re->must = (char *)longest;
        re->must_len = (int)len;
    }
}

// ---- Matcher --------------------------------------------------------------------------

struct Matcher {
    tul_regexp *re;
    const char *code;
    const char *bol;   // the subject's start
    const char *input; // the current position
    int depth;
    int64_t budget;
    bool stopped;      // a limit ended the search (reported once)
};

bool out_of_limits(Matcher &m)
{
    if (m.stopped)
        return true;
    if (m.depth > kMaxDepth) {
        regexp_error("recursion too deep");
        m.stopped = true;
    } else if (--m.budget < 0) {
        regexp_error("step budget spent");
        m.stopped = true;
    }
    return m.stopped;
}

inline bool in_set(const char *set, char c) { return c != '\0' && strchr(set, c) != nullptr; }

// How often the simple node at p matches from the current position, in characters;
// the position is left after them.
int repeat(Matcher &m, int p)
{
    const char *s = m.input;
    const char *opnd = operand_at(m.code, p);
    int count = 0;
    switch (op_at(m.code, p)) {
    case OP_ANY:
        if (regexp_state.english) {
            count = (int)strlen(s);
            s += count;
        } else {
            for (; *s != '\0'; count++)
                s += char_len(s);
        }
        break;
    case OP_EXACTLY: {
        size_t l = strlen(opnd);
        while (l > 0 && strncmp(s, opnd, l) == 0) {
            s += l;
            count++;
        }
        break;
    }
    case OP_ANYOF:
    case OP_ANYBUT: {
        bool want = op_at(m.code, p) == OP_ANYOF;
        while (*s != '\0' && in_set(opnd, *s) == want) {
            s += char_len(s);
            count++;
        }
        break;
    }
    default:
        regexp_error("internal foulup");
        count = 0;
        break;
    }
    m.input = s;
    return count;
}

// The position n characters after s.
inline const char *chars_after(const char *s, int n)
{
    if (regexp_state.english)
        return s + n;
    for (int i = 0; i < n && *s != '\0'; i++)
        s += char_len(s);
    return s;
}

bool match_from(Matcher &m, int scan);

struct DepthStep {
    Matcher &m;
    explicit DepthStep(Matcher &mm) : m(mm) { m.depth++; }
    ~DepthStep() { m.depth--; }
};

bool match_from(Matcher &m, int scan)
{
    DepthStep step(m);
    const char *code = m.code;
    while (scan >= 0) {
        if (out_of_limits(m))
            return false;
        int next = next_of(code, scan);
        unsigned char op = op_at(code, scan);
        switch (op) {
        case OP_BOL:
            if (m.input != m.bol)
                return false;
            break;
        case OP_EOL:
            if (*m.input != '\0')
                return false;
            break;
        case OP_ANY:
            if (*m.input == '\0')
                return false;
            m.input += char_len(m.input);
            break;
        case OP_EXACTLY: {
            const char *opnd = operand_at(code, scan);
            if (*opnd != *m.input)
                return false;
            size_t l = strlen(opnd);
            if (l > 1 && strncmp(opnd, m.input, l) != 0)
                return false;
            m.input += l;
            break;
        }
        case OP_ANYOF:
        case OP_ANYBUT:
            if (*m.input == '\0' || in_set(operand_at(code, scan), *m.input) != (op == OP_ANYOF))
                return false;
            m.input += char_len(m.input);
            break;
        case OP_NOTHING:
        case OP_BACK:
            break;
        case OP_BRANCH: {
            if (next < 0 || op_at(code, next) != OP_BRANCH) {
                next = scan + kNodeSize; // a single alternative: straight through
                break;
            }
            const char *save = m.input;
            do {
                if (match_from(m, scan + kNodeSize))
                    return true;
                if (m.stopped)
                    return false;
                m.input = save;
                scan = next_of(code, scan);
            } while (scan >= 0 && op_at(code, scan) == OP_BRANCH);
            return false;
        }
        case OP_STAR:
        case OP_PLUS: {
            char nextch = (next >= 0 && op_at(code, next) == OP_EXACTLY) ? *operand_at(code, next) : '\0';
            int min = op == OP_STAR ? 0 : 1;
            const char *save = m.input;
            int no = repeat(m, scan + kNodeSize);
            while (no >= min) {
                if (nextch == '\0' || *m.input == nextch) {
                    if (match_from(m, next))
                        return true;
                    if (m.stopped)
                        return false;
                }
                if (out_of_limits(m))
                    return false;
                no--;
                m.input = chars_after(save, no);
            }
            return false;
        }
        case OP_END:
            return true;
        default:
            if (op > OP_OPEN && op < OP_OPEN + TUL_REGEXP_NSUBEXP) {
                int n = op - OP_OPEN;
                const char *save = m.input;
                if (!match_from(m, next))
                    return false;
                if (m.re->startp[n] == nullptr)
                    m.re->startp[n] = (char *)save;
                return true;
            }
            if (op > OP_CLOSE && op < OP_CLOSE + TUL_REGEXP_NSUBEXP) {
                int n = op - OP_CLOSE;
                const char *save = m.input;
                if (!match_from(m, next))
                    return false;
                if (m.re->endp[n] == nullptr)
                    m.re->endp[n] = (char *)save;
                return true;
            }
            regexp_error("memory corruption");
            return false;
        }
        scan = next;
    }
    regexp_error("corrupted pointers");
    return false;
}

// One try at s.
bool try_at(Matcher &m, const char *s)
{
    for (int i = 0; i < TUL_REGEXP_NSUBEXP; i++) {
        m.re->startp[i] = nullptr;
        m.re->endp[i] = nullptr;
    }
    m.input = s;
    if (!match_from(m, 1))
        return false;
    m.re->startp[0] = (char *)s;
    m.re->endp[0] = (char *)m.input;
    return true;
}

// The next character at or after s whose only byte is c, or null.
const char *find_char(const char *s, char c)
{
    if (regexp_state.english)
        return strchr(s, c);
    for (; *s != '\0'; s += char_len(s))
        if (*s == c)
            return s;
    return nullptr;
}

// Whether the subject holds the must text (at a character boundary in multibyte mode).
bool holds_must(const tul_regexp *re, const char *s)
{
    for (const char *p = find_char(s, re->must[0]); p != nullptr; p = find_char(p + char_len(p), re->must[0]))
        if (strncmp(p, re->must, (size_t)re->must_len) == 0)
            return true;
    return false;
}

bool run_match(tul_regexp *re, const char *string)
{
    if (!TUL_PTR_OK(re) || !TUL_PTR_OK(string)) {
        regexp_error("NULL parameter");
        return false;
    }
    if ((unsigned char)re->program[0] != kMagic) {
        regexp_error("corrupted program");
        return false;
    }
    if (re->must != nullptr && !holds_must(re, string))
        return false;
    Matcher m = {re, re->program, string, string, 0, 0, false};
    m.budget = kBaseBudget + kBudgetPerByte * (int64_t)strlen(string);
    if (re->anchored)
        return try_at(m, string);
    if (re->first_char != '\0' && (unsigned char)re->first_char < 0x80) {
        if (regexp_state.english) {
            // Every match begins with the whole leading literal, not only its first
            // byte: the tries go from one occurrence of it to the next.
            const char *lead = operand_at(re->program, 1 + kNodeSize);
            for (const char *s = strstr(string, lead); s != nullptr && !m.stopped; s = strstr(s + 1, lead))
                if (try_at(m, s))
                    return true;
            return false;
        }
        for (const char *s = find_char(string, re->first_char); s != nullptr && !m.stopped;
             s = find_char(s + char_len(s), re->first_char))
            if (try_at(m, s))
                return true;
        return false;
    }
    for (const char *s = string;; s += char_len(s)) {
        if (try_at(m, s))
            return true;
        if (*s == '\0' || m.stopped)
            return false;
    }
}

// Substitution into dest; bounded when limit is not negative (bytes for the result
// and its NUL).
int substitute(tul_regexp *prog, const char *source, char *dest, int64_t limit)
{
    if (!TUL_PTR_OK(prog) || !TUL_PTR_OK(source) || !TUL_PTR_OK(dest)) {
        regexp_error("NULL parm to regsub");
        return TUL_REGEXP_FAIL;
    }
    if ((unsigned char)prog->program[0] != kMagic) {
        regexp_error("damaged regexp fed to regsub");
        return TUL_REGEXP_DAMAGED;
    }
    int64_t used = 0;
    const char *src = source;
    while (*src != '\0') {
        char c = *src;
        int no = -1;
        if (c == '&')
            no = 0;
        else if (c == '\\' && src[1] >= '0' && src[1] <= '9')
            no = src[1] - '0';
        if (no < 0) {
            const char *from = src;
            int l = char_len(src);
            if (c == '\\' && (src[1] == '\\' || src[1] == '&')) {
                from = src + 1;
                l = 1;
                src++;
            }
            if (limit >= 0 && !TUL_CHECK(used + l < limit)) {
                dest[used] = '\0';
                return TUL_REGEXP_FAIL;
            }
            for (int i = 0; i < l && from[i] != '\0'; i++)
                dest[used++] = from[i];
            src += l;
            continue;
        }
        src += no == 0 ? 1 : 2;
        const char *b = prog->startp[no], *e = prog->endp[no];
        if (b == nullptr || e == nullptr || e <= b)
            continue;
        int64_t len = e - b;
        if (limit >= 0 && !TUL_CHECK(used + len < limit)) {
            dest[used] = '\0';
            return TUL_REGEXP_FAIL;
        }
        const void *nul = memchr(b, '\0', (size_t)len);
        memcpy(dest + used, b, (size_t)len);
        used += len;
        if (nul != nullptr) {
            dest[used] = '\0';
            regexp_error("damaged match string");
            return TUL_REGEXP_BAD_MATCH;
        }
    }
    dest[used] = '\0';
    return 0;
}

} // namespace

tul_byte tul__regexp_out_of_space(void) { return regexp_state.out_of_space; }

extern "C" {

TUL_API int tul__regexp_comp(const char *exp, tul_regexp **re_p)
{
    TUL_GUARD(TUL_REGEXP_FAIL, TUL_PTR_OK(exp) && TUL_PTR_OK(re_p));
    RegexpState &st = regexp_state;
    if (!st.comp_mode_set) {
        st.english = tul__nls_lang_english() ? 1 : 0;
        st.comp_mode_set = 1;
    }
    st.out_of_space = 0;
    int flags = 0;
    if (!parse_pass(exp, nullptr, &flags))
        return TUL_REGEXP_COMP_FAIL;
    if (st.size >= kMaxProgram) {
        regexp_error("regexp too big");
        return TUL_REGEXP_COMP_FAIL;
    }
    held_block block(TUL_CALLOC(1, sizeof(tul_regexp) + (size_t)st.size));
    if (block.p == nullptr) {
        regexp_error("out of space");
        st.out_of_space = 1;
        return TUL_REGEXP_COMP_FAIL;
    }
    tul_regexp *re = (tul_regexp *)block.p;
    if (!parse_pass(exp, re->program, &flags))
        return TUL_REGEXP_COMP_FAIL;
    find_shortcuts(re, flags);
    *re_p = (tul_regexp *)block.release();
    return 0;
}

TUL_API int tul__regexp_exec(tul_regexp *prog, const char *string, tul_byte *success_p)
{
    TUL_GUARD(TUL_REGEXP_FAIL, TUL_PTR_OK(success_p));
    *success_p = run_match(prog, string) ? 1 : 0;
    return 0;
}

TUL_API int tul__regexp_sub(tul_regexp *prog, const char *source, char *dest)
{
    return substitute(prog, source, dest, -1);
}

TUL_API int tul__regexp_sub_n(tul_regexp *prog, const char *source, char *dest, int dest_size)
{
    TUL_GUARD(TUL_REGEXP_FAIL, dest_size > 0);
    return substitute(prog, source, dest, dest_size);
}

TUL_API int tul__regexp_get(tul_regexp *prog, const char *string, int num_subexp, char *dest, int dest_size)
{
    TUL_GUARD(TUL_REGEXP_FAIL, TUL_PTR_OK(prog) && TUL_PTR_OK(string) && TUL_PTR_OK(dest) &&
                                   TUL_IDX_OK(num_subexp, TUL_REGEXP_NSUBEXP) && dest_size > 0);
    if (prog->startp[num_subexp] == nullptr || prog->endp[num_subexp] == nullptr) {
        dest[0] = '\0';
        return 0;
    }
    TUL_GUARD(TUL_REGEXP_FAIL, prog->endp[num_subexp] - prog->startp[num_subexp] < dest_size-1);
    size_t len = (size_t)(prog->endp[num_subexp] - prog->startp[num_subexp]);
    memcpy(dest, prog->startp[num_subexp], len);
    dest[len] = '\0';
    return 0;
}

TUL_API int tul__regexp_special_char(char c, tul_byte *special_p)
{
    TUL_GUARD(TUL_REGEXP_FAIL, TUL_PTR_OK(special_p));
    *special_p = c != '\0' && strchr("$()*+.?[]\\^|", c) != nullptr ? 1 : 0;
    return 0;
}

TUL_API int tul__regexp_protect_str(char *str)
{
    TUL_GUARD(TUL_REGEXP_FAIL, TUL_PTR_OK(str));
    RegexpState &st = regexp_state;
    if (!st.protect_mode_set) {
        st.english = tul__nls_lang_english() ? 1 : 0;
        st.protect_mode_set = 1;
    }
    int64_t len = (int64_t)strlen(str);
    if (len == 0)
        return 0;
    TUL_GUARD(TUL_REGEXP_FAIL, 2 * len + 1 <= INT32_MAX);
    if (st.scratch_size < 2 * len + 1) {
        char *t = (char *)TUL_REALLOC(st.scratch, 2 * len + 1);
        TUL_GUARD(TUL_REGEXP_FAIL, TUL_PTR_OK(t));
        st.scratch = t;
        st.scratch_size = (int)(2 * len + 1);
    }
    char *out = st.scratch;
    for (const char *p = str; *p != '\0';) {
        int l = char_len(p);
        tul_byte special = 0;
        (void)tul__regexp_special_char(*p, &special);
        if (special)
            *out++ = '\\';
        for (int i = 0; i < l && *p != '\0'; i++)
            *out++ = *p++;
    }
    *out = '\0';
    tul__str_ncpy(str, st.scratch, (int)(out - st.scratch));
    return 0;
}

TUL_API int tul__regexp_parenthesize(char *str)
{
    TUL_GUARD(TUL_REGEXP_FAIL, TUL_PTR_OK(str));
    size_t len = strlen(str);
    held_block copy(TUL_MALLOC(len + 3));
    TUL_GUARD(TUL_REGEXP_FAIL, TUL_PTR_OK(copy.p));
    char *t = copy.str();
    t[0] = '(';
    memcpy(t + 1, str, len);
    t[len + 1] = ')';
    t[len + 2] = '\0';
    memcpy(str, t, len + 3);
    return 0;
}

TUL_API int tul__regexp_find_regexp_in_file(tul_regexp *prog, const char *path, tul_byte *success_p)
{
    TUL_GUARD(TUL_REGEXP_FAIL, TUL_PTR_OK(prog) && TUL_PTR_OK(path) && TUL_PTR_OK(success_p));
    *success_p = 0;
    FILE *fp = tul__fs_fopen(path, "r", TUL_SRC, __LINE__);
    TUL_GUARD(TUL_REGEXP_FAIL, fp != TUL_NULL);
    char line[300];
    int status = 0;
    while (fgets(line, (int)sizeof(line), fp) != nullptr) {
        tul__str_upr(line);
        status = tul__regexp_exec(prog, line, success_p);
        if (status != 0) {
            TUL_TRACE();
            break;
        }
        if (*success_p)
            break;
    }
    (void)tul__fs_fclose(fp, TUL_SRC, __LINE__);
    return status;
}

}
