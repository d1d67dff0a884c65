/* Byte strings and the trace file. */
#include "testjvm.h"

#include <stdlib.h>
#include <string.h>

static void grow(struct text *t, size_t more)
{
    size_t cap;
    char *p;

    if (t->len + more + 1 <= t->cap)
        return;
    cap = t->cap ? t->cap : 128;
    while (cap < t->len + more + 1)
        cap *= 2;
    p = realloc(t->p, cap);
    if (!p)
        ExitProcess(TESTJVM_UNEXPECTED_EXIT);
    t->p = p;
    t->cap = cap;
}

void text_putn(struct text *t, const char *s, size_t n)
{
    grow(t, n);
    memcpy(t->p + t->len, s, n);
    t->len += n;
    t->p[t->len] = 0;
}

void text_put(struct text *t, const char *s)
{
    text_putn(t, s, strlen(s));
}

void text_vprintf(struct text *t, const char *fmt, va_list ap)
{
    va_list count;
    int n;

    va_copy(count, ap);
    n = _vscprintf(fmt, count);
    va_end(count);
    if (n <= 0)
        return;
    grow(t, (size_t)n);
    _vsnprintf(t->p + t->len, (size_t)n + 1, fmt, ap);
    t->len += (size_t)n;
    t->p[t->len] = 0;
}

void text_printf(struct text *t, const char *fmt, ...)
{
    va_list ap;

    va_start(ap, fmt);
    text_vprintf(t, fmt, ap);
    va_end(ap);
}

void text_shown(struct text *t, const char *s, size_t n)
{
    size_t i;

    grow(t, n);
    for (i = 0; i < n; i++) {
        unsigned char c = (unsigned char)s[i];
        if (c < 0x20 || c == 0x7f)
            text_printf(t, "\\x%02x", c);
        else
            text_putn(t, s + i, 1);
    }
}

void text_hex(struct text *t, const char *s, size_t n)
{
    size_t i;

    grow(t, 2 * n);
    for (i = 0; i < n; i++)
        text_printf(t, "%02x", (unsigned char)s[i]);
}

void text_free(struct text *t)
{
    free(t->p);
    t->p = NULL;
    t->len = t->cap = 0;
}

char *copy_bytes(const char *s, size_t n)
{
    char *p = malloc(n + 1);

    if (!p)
        ExitProcess(TESTJVM_UNEXPECTED_EXIT);
    memcpy(p, s, n);
    p[n] = 0;
    return p;
}

static CRITICAL_SECTION trace_cs;
static int trace_opened;
static HANDLE trace_file = INVALID_HANDLE_VALUE;

void trace_init(void)
{
    InitializeCriticalSection(&trace_cs);
}

void trace_lock(void)
{
    EnterCriticalSection(&trace_cs);
}

void trace_unlock(void)
{
    LeaveCriticalSection(&trace_cs);
}

int setting_path(const WCHAR *variable, const WCHAR *beside, WCHAR *path, DWORD size)
{
    static const WCHAR marker[] = L"testjvm-scenario.txt";
    HMODULE self = NULL;
    WCHAR *slash;
    DWORD n = GetEnvironmentVariableW(variable, path, size);

    if (n > 0 && n < size)
        return 1;
    /* Services do not get the environment of whoever started them: there a
       scenario file beside jvm.dll stands in for both variables. */
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            (LPCWSTR)(void *)setting_path, &self))
        return 0;
    n = GetModuleFileNameW(self, path, size);
    if (n == 0 || n >= size || !(slash = wcsrchr(path, L'\\')) || (size_t)(slash - path) + 1 + wcslen(marker) + 1 > size)
        return 0;
    wcscpy(slash + 1, marker);
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES)
        return 0;
    if ((size_t)(slash - path) + 1 + wcslen(beside) + 1 > size)
        return 0;
    wcscpy(slash + 1, beside);
    return 1;
}

static void open_trace(void)
{
    static WCHAR path[32768];

    trace_opened = 1;
    if (!setting_path(L"CORVANE_TESTJVM_TRACE", L"testjvm-trace.txt", path, sizeof path / sizeof path[0]))
        return;
    /* Append-only: several processes of one test (a service and its stop
       command) may share a trace, and lines must survive any way the process
       ends, so nothing is buffered here. */
    trace_file = CreateFileW(path, FILE_APPEND_DATA,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (trace_file == INVALID_HANDLE_VALUE) {
        static const char msg[] = "corvane testjvm: cannot open the trace file (CORVANE_TESTJVM_TRACE)\n";
        DWORD w;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), msg, sizeof msg - 1, &w, NULL);
    }
}

void trace_line(const struct text *line)
{
    DWORD w;

    EnterCriticalSection(&trace_cs);
    if (!trace_opened)
        open_trace();
    if (trace_file != INVALID_HANDLE_VALUE) {
        /* One WriteFile per line: a line is never split between processes. */
        struct text l = {0};
        text_putn(&l, line->p ? line->p : "", line->len);
        text_putn(&l, "\n", 1);
        WriteFile(trace_file, l.p, (DWORD)l.len, &w, NULL);
        text_free(&l);
    }
    LeaveCriticalSection(&trace_cs);
}

void trace(const char *fmt, ...)
{
    struct text line = {0};
    va_list ap;

    va_start(ap, fmt);
    text_vprintf(&line, fmt, ap);
    va_end(ap);
    trace_line(&line);
    text_free(&line);
}

void unexpected(const char *fmt, ...)
{
    struct text line = {0}, err = {0};
    va_list ap;
    DWORD w;

    text_put(&line, "unexpected ");
    va_start(ap, fmt);
    text_vprintf(&line, fmt, ap);
    va_end(ap);
    trace_line(&line);
    text_put(&err, "corvane testjvm: ");
    text_putn(&err, line.p, line.len);
    text_put(&err, "\n");
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), err.p, (DWORD)err.len, &w, NULL);
    OutputDebugStringA(err.p);
    ExitProcess(TESTJVM_UNEXPECTED_EXIT);
}

void block_forever(void)
{
    for (;;)
        Sleep(INFINITE);
}
