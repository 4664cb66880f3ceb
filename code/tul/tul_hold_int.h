/*
 * Self-freeing holders of tracked blocks (private; C++ only).
 *
 * A holder gives its block back to the tracked allocator on every path out of the
 * function that declared it, so an early return after a failed guard leaks nothing.
 * The holders free through TUL_FREE, which names the including file's source
 * position: they live in an unnamed namespace, one copy per source file.
 *
 *     held_block words;                     held_text line;
 *     words.p = TUL_MALLOC(n);              if (!line.append(s)) return fail;
 *     TUL_GUARD(fail, words.p != TUL_NULL); use(line.c_str());
 */
#ifndef TUL_HOLD_INT_H
#define TUL_HOLD_INT_H

#ifndef TUL_SRC
#error "include tul_frame.h (with TUL_SRC) before tul_hold_int.h"
#endif

#include <string.h>

namespace {

// One tracked block, or null.
struct held_block {
    void *p = nullptr;

    held_block() = default;
    explicit held_block(void *q) : p(q) {}
    held_block(const held_block &) = delete;
    held_block &operator=(const held_block &) = delete;
    ~held_block() { reset(); }

    void reset(void *q = nullptr)
    {
        if (p != nullptr)
            TUL_FREE(p);
        p = q;
    }
    // Hands the block to the caller; the holder forgets it.
    void *release()
    {
        void *q = p;
        p = nullptr;
        return q;
    }
    char *str() const { return static_cast<char *>(p); }
};

// A growing NUL-terminated text in one tracked block.
struct held_text {
    char *p = nullptr;
    size_t len = 0;
    size_t cap = 0;

    held_text() = default;
    held_text(const held_text &) = delete;
    held_text &operator=(const held_text &) = delete;
    ~held_text()
    {
        if (p != nullptr)
            TUL_FREE(p);
    }
    // Room for need bytes and the NUL; false (nothing changed) when the heap refuses.
    bool reserve(size_t need)
    {
        if (need + 1 <= cap)
            return true;
        size_t n = cap == 0 ? 256 : cap;
        while (n < need + 1)
            n *= 2;
        char *q = static_cast<char *>(TUL_REALLOC(p, n));
        if (q == nullptr)
            return false;
        p = q;
        cap = n;
        p[len] = '\0';  // a text even before the first append
        return true;
    }
    bool append(const char *s, size_t n)
    {
        if (!reserve(len + n))
            return false;
        memcpy(p + len, s, n);
        len += n;
        p[len] = '\0';
        return true;
    }
    bool append(const char *s) { return append(s, strlen(s)); }
    void clear()
    {
        len = 0;
        if (p != nullptr)
            p[0] = '\0';
    }
    const char *c_str() const { return p != nullptr ? p : ""; }
    // Hands the text to the caller; the holder forgets it.
    char *release()
    {
        char *q = p;
        p = nullptr;
        len = cap = 0;
        return q;
    }
};

} // namespace

#endif
