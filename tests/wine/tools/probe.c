/*
 * probe.exe - window probe for the Wine end-to-end tests.
 *
 * Waits for a visible top-level window, dumps what a user would see in it and
 * can dismiss it the way a user would. Output goes to stdout as UTF-8, one
 * "key: value" line each, LF line ends (stdout is put in binary mode so shell
 * and Python tests on the Linux side can match whole lines).
 *
 *   probe.exe [--title TEXT] [--pid N] [--text TEXT] [--timeout MS]
 *             [--dismiss ok|yes|no|enter|esc|close|altf4] [--gone] [--lifetime MS]
 *             [--type TEXT] [--minimize]
 *
 * Filters (all given ones must match, at least one required): --title exact
 * caption, --pid owning process id, --text substring of the caption or of any
 * child control's text. Windows of this process are never matched.
 *
 * Found: caption, pid, class, owner (its caption, or "(none)"), rect (screen:
 * left top width height), client (width height), one "control: ID CLASS TEXT"
 * per child in EnumChildWindows order, foreground. CR and LF in texts are
 * printed as \r and \n.
 *
 * --dismiss then gets a fresh --timeout to make the window disappear and
 * prints "dismissed: yes|no"; enter/esc/altf4 first print "input: real" or
 * "input: posted" (the fallback, see dismiss()). --gone waits for no matching
 * visible window and prints "gone: yes|no". Default timeout 10000 ms.
 * --lifetime MS: once found, waits at most MS for the window to go and prints
 * "seen: N" (milliseconds from the first sighting to its disappearance, both
 * seen by this one process) or "seen: more than MS"; exit 1 when it stayed.
 *
 * --type TEXT puts TEXT into the window's first Edit control (a password
 * field) before the dismissal.
 *
 * Exit: 0 ok, 1 not found / not gone in time, 2 usage, 3 dismissal failed.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

enum {
    EXIT_FOUND = 0,
    EXIT_NOT_FOUND = 1,
    EXIT_USAGE = 2,
    EXIT_NOT_DISMISSED = 3
};

enum dismiss_way { DISMISS_NONE, DISMISS_OK, DISMISS_ENTER, DISMISS_ESC, DISMISS_CLOSE, DISMISS_ALTF4, DISMISS_YES, DISMISS_NO };

#define POLL_MS 50

/* How long real keyboard input gets to close the window before the posted
 * fallback is tried. Generous: under parallel test load Wine can be slow. */
#define REAL_INPUT_GRACE_MS 2000

/* Filters; NULL / g_have_pid == 0 means "not given". */
static const wchar_t *g_title;
static const wchar_t *g_text;
static int g_have_pid;
static DWORD g_pid;

/* ---- output ------------------------------------------------------------ */

typedef struct {
    wchar_t *p;
    size_t len, cap;
} wbuf;

static void wb_add(wbuf *b, const wchar_t *s, size_t n)
{
    if (b->len + n + 1 > b->cap) {
        size_t cap = b->cap ? b->cap : 256;
        while (b->len + n + 1 > cap)
            cap *= 2;
        wchar_t *p = realloc(b->p, cap * sizeof *p);
        if (!p) {
            fputs("probe: out of memory\n", stderr);
            ExitProcess(EXIT_USAGE);
        }
        b->p = p;
        b->cap = cap;
    }
    memcpy(b->p + b->len, s, n * sizeof *s);
    b->len += n;
    b->p[b->len] = 0;
}

static void wb_str(wbuf *b, const wchar_t *s)
{
    wb_add(b, s, wcslen(s));
}

static void wb_num(wbuf *b, long long v)
{
    wchar_t tmp[32];
    int i = 31;
    unsigned long long u = v < 0 ? 0ULL - (unsigned long long)v : (unsigned long long)v;
    tmp[i] = 0;
    do {
        tmp[--i] = (wchar_t)(L'0' + u % 10);
        u /= 10;
    } while (u);
    if (v < 0)
        tmp[--i] = L'-';
    wb_str(b, tmp + i);
}

/* Keeps every control on one output line. */
static void wb_escaped(wbuf *b, const wchar_t *s)
{
    for (; *s; s++) {
        if (*s == L'\r')
            wb_str(b, L"\\r");
        else if (*s == L'\n')
            wb_str(b, L"\\n");
        else
            wb_add(b, s, 1);
    }
}

/* Writes the buffer as one UTF-8 line and flushes: tests read the output
 * while the probe is still waiting for a dismissal. */
static void wb_emit(wbuf *b)
{
    const wchar_t *s = b->p ? b->p : L"";
    int n = WideCharToMultiByte(CP_UTF8, 0, s, (int)b->len, NULL, 0, NULL, NULL);
    char *u = malloc((size_t)n + 1);
    if (u) {
        WideCharToMultiByte(CP_UTF8, 0, s, (int)b->len, u, n, NULL, NULL);
        u[n] = '\n';
        fwrite(u, 1, (size_t)n + 1, stdout);
        fflush(stdout);
        free(u);
    }
    b->len = 0;
    if (b->p)
        b->p[0] = 0;
}

static void emit_text(const wchar_t *key, const wchar_t *value)
{
    wbuf b = {0};
    wb_str(&b, key);
    wb_str(&b, L": ");
    wb_escaped(&b, value);
    wb_emit(&b);
    free(b.p);
}

/* ---- window inspection ------------------------------------------------- */

/* The text Windows keeps for the window itself; never sends a message, so it
 * cannot hang on a stuck owner. Caller frees. */
static wchar_t *stored_text(HWND h)
{
    int cap = 512;
    for (;;) {
        wchar_t *buf = calloc((size_t)cap, sizeof *buf);
        if (!buf)
            return NULL;
        int n = InternalGetWindowText(h, buf, cap);
        if (n < cap - 1 || cap >= (1 << 20))
            return buf;
        free(buf);
        cap *= 2;
    }
}

/*
 * Text of a control, caller frees. GetWindowText does not ask windows of other
 * processes, and controls that keep their own text (edits) would come back
 * empty, so the control is asked with WM_GETTEXT under a timeout; the stored
 * text is the fallback for a hung owner.
 */
static wchar_t *control_text(HWND h)
{
    DWORD_PTR len = 0;
    if (SendMessageTimeoutW(h, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 500, &len) && len < (1u << 20)) {
        wchar_t *buf = calloc(len + 2, sizeof *buf);
        DWORD_PTR got = 0;
        if (buf && SendMessageTimeoutW(h, WM_GETTEXT, len + 1, (LPARAM)buf, SMTO_ABORTIFHUNG, 500, &got)) {
            buf[got <= len ? got : len] = 0;
            return buf;
        }
        free(buf);
    }
    return stored_text(h);
}

static BOOL CALLBACK child_has_text(HWND child, LPARAM lp)
{
    int *hit = (int *)lp;
    wchar_t *t = control_text(child);
    if (t && wcsstr(t, g_text))
        *hit = 1;
    free(t);
    return !*hit;
}

static int window_matches(HWND h)
{
    DWORD pid = 0;
    if (!IsWindowVisible(h))
        return 0;
    GetWindowThreadProcessId(h, &pid);
    if (pid == GetCurrentProcessId())
        return 0;
    if (g_have_pid && pid != g_pid)
        return 0;
    if (!g_title && !g_text)
        return 1;

    wchar_t *caption = stored_text(h);
    int ok = caption != NULL;
    if (ok && g_title && wcscmp(caption, g_title) != 0)
        ok = 0;
    if (ok && g_text && !wcsstr(caption, g_text)) {
        int hit = 0;
        EnumChildWindows(h, child_has_text, (LPARAM)&hit);
        ok = hit;
    }
    free(caption);
    return ok;
}

static BOOL CALLBACK find_cb(HWND h, LPARAM lp)
{
    if (window_matches(h)) {
        *(HWND *)lp = h;
        return FALSE;
    }
    return TRUE;
}

static HWND find_window(void)
{
    HWND found = NULL;
    EnumWindows(find_cb, (LPARAM)&found);
    return found;
}

/* What there was when nothing matched: every top-level window, hidden ones
 * too, so a failed wait tells a window that never came from one the filters
 * passed over. */
static BOOL CALLBACK list_cb(HWND h, LPARAM lp)
{
    (void)lp;
    DWORD pid = 0;
    wchar_t cls[128] = L"";
    GetWindowThreadProcessId(h, &pid);
    GetClassNameW(h, cls, 128);
    wchar_t *caption = stored_text(h);
    char line[1024];
    int n = WideCharToMultiByte(CP_UTF8, 0, caption ? caption : L"", -1, line, (int)sizeof line - 1, NULL, NULL);
    line[n > 0 ? n : 0] = 0;
    char clsline[256];
    n = WideCharToMultiByte(CP_UTF8, 0, cls, -1, clsline, (int)sizeof clsline - 1, NULL, NULL);
    clsline[n > 0 ? n : 0] = 0;
    fprintf(stderr, "probe: window pid %lu %s class %s caption \"%s\"\n", (unsigned long)pid,
            IsWindowVisible(h) ? "visible" : "hidden", clsline, line);
    free(caption);
    return TRUE;
}

static BOOL CALLBACK print_child_cb(HWND child, LPARAM lp)
{
    (void)lp;
    wchar_t cls[256] = L"";
    wchar_t *t = control_text(child);
    wbuf b = {0};
    GetClassNameW(child, cls, 256);
    wb_str(&b, L"control: ");
    wb_num(&b, (int)GetDlgCtrlID(child));
    wb_str(&b, L" ");
    wb_escaped(&b, cls);
    wb_str(&b, L" ");
    if (t)
        wb_escaped(&b, t);
    wb_emit(&b);
    free(b.p);
    free(t);
    return TRUE;
}

static void print_window(HWND h)
{
    wchar_t cls[256] = L"";
    wchar_t *caption = stored_text(h);
    DWORD pid = 0;
    RECT r = {0}, c = {0};
    wbuf b = {0};

    GetWindowThreadProcessId(h, &pid);
    GetClassNameW(h, cls, 256);
    GetWindowRect(h, &r);
    GetClientRect(h, &c);

    emit_text(L"caption", caption ? caption : L"");
    wb_str(&b, L"pid: ");
    wb_num(&b, pid);
    wb_emit(&b);
    emit_text(L"class", cls);
    /* A window owned by another dies with it: name the owner. */
    HWND owner = GetWindow(h, GW_OWNER);
    if (owner) {
        wchar_t *owner_caption = stored_text(owner);
        emit_text(L"owner", owner_caption ? owner_caption : L"");
        free(owner_caption);
    } else {
        emit_text(L"owner", L"(none)");
    }
    wb_str(&b, L"rect: ");
    wb_num(&b, r.left);
    wb_str(&b, L" ");
    wb_num(&b, r.top);
    wb_str(&b, L" ");
    wb_num(&b, r.right - r.left);
    wb_str(&b, L" ");
    wb_num(&b, r.bottom - r.top);
    wb_emit(&b);
    wb_str(&b, L"client: ");
    wb_num(&b, c.right - c.left);
    wb_str(&b, L" ");
    wb_num(&b, c.bottom - c.top);
    wb_emit(&b);
    EnumChildWindows(h, print_child_cb, 0);
    emit_text(L"foreground", GetForegroundWindow() == h ? L"yes" : L"no");
    emit_text(L"minimized", IsIconic(h) ? L"yes" : L"no");
    emit_text(L"layered", (GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_LAYERED) ? L"yes" : L"no");
    free(b.p);
    free(caption);
}

/* ---- dismissal --------------------------------------------------------- */

/* With hidden_is_enough, a window that is merely hidden counts: a dialog is
 * hidden the moment it ends but, under Wine without a window manager, only
 * destroyed about 2 s later (winex11 waits for a withdrawn state that never
 * comes), which must not be mistaken for a lost keystroke. */
static int wait_closed(HWND h, DWORD ms, int hidden_is_enough)
{
    DWORD start = GetTickCount();
    for (;;) {
        if (!IsWindow(h) || (hidden_is_enough && !IsWindowVisible(h)))
            return 1;
        if (GetTickCount() - start >= ms)
            return 0;
        Sleep(POLL_MS);
    }
}

/* Keyboard input goes to the foreground window's thread, so that must be the
 * target first. Under Wine a plain SetForegroundWindow from this background
 * process is enough (seen: a box behind a dialog comes to the front); retried
 * because the switch is asynchronous. */
static int bring_to_front(HWND h, DWORD ms)
{
    DWORD start = GetTickCount();
    for (;;) {
        if (GetForegroundWindow() == h)
            return 1;
        SetForegroundWindow(h);
        if (GetTickCount() - start >= ms)
            return GetForegroundWindow() == h;
        Sleep(POLL_MS);
    }
}

static void key_input(INPUT *in, WORD vk, int up)
{
    memset(in, 0, sizeof *in);
    in->type = INPUT_KEYBOARD;
    in->ki.wVk = vk;
    in->ki.wScan = (WORD)MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
    in->ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
}

static UINT send_real_keys(enum dismiss_way way)
{
    INPUT in[4];
    UINT n = 0;
    if (way == DISMISS_ALTF4) {
        key_input(&in[n++], VK_MENU, 0);
        key_input(&in[n++], VK_F4, 0);
        key_input(&in[n++], VK_F4, 1);
        key_input(&in[n++], VK_MENU, 1);
    } else {
        WORD vk = way == DISMISS_ENTER ? VK_RETURN : VK_ESCAPE;
        key_input(&in[n++], vk, 0);
        key_input(&in[n++], vk, 1);
    }
    return SendInput(n, in, sizeof(INPUT));
}

/* Fallback when real input did not arrive: post the key messages the real
 * keystroke would have produced to the focused control, which the dialog
 * loop (IsDialogMessage / DefWindowProc) then handles as usual. Only ever to
 * a control of this window, so a late real keystroke that already closed it
 * cannot turn into a second keystroke for whatever window came next. */
static void post_keys(HWND h, enum dismiss_way way)
{
    GUITHREADINFO gti;
    DWORD tid = GetWindowThreadProcessId(h, NULL);
    HWND target = h;

    memset(&gti, 0, sizeof gti);
    gti.cbSize = sizeof gti;
    if (GetGUIThreadInfo(tid, &gti) && gti.hwndFocus && (gti.hwndFocus == h || IsChild(h, gti.hwndFocus)))
        target = gti.hwndFocus;
    if (!IsWindow(h))
        return;

    if (way == DISMISS_ALTF4) {
        LPARAM scan = (LPARAM)MapVirtualKeyW(VK_F4, MAPVK_VK_TO_VSC) << 16;
        LPARAM alt = (LPARAM)1 << 29; /* context code: Alt is down */
        PostMessageW(target, WM_SYSKEYDOWN, VK_F4, 1 | scan | alt);
        PostMessageW(target, WM_SYSKEYUP, VK_F4, (LPARAM)(1 | scan | alt | ((LPARAM)3 << 30)));
    } else {
        WPARAM vk = way == DISMISS_ENTER ? VK_RETURN : VK_ESCAPE;
        LPARAM scan = (LPARAM)MapVirtualKeyW((UINT)vk, MAPVK_VK_TO_VSC) << 16;
        PostMessageW(target, WM_KEYDOWN, vk, 1 | scan);
        PostMessageW(target, WM_KEYUP, vk, (LPARAM)(1 | scan | ((LPARAM)3 << 30)));
    }
}

/* Returns 1 when the window went away within ms. */
static int dismiss(HWND h, enum dismiss_way way, DWORD ms)
{
    DWORD start = GetTickCount();

    switch (way) {
    case DISMISS_OK:
    case DISMISS_YES:
    case DISMISS_NO: {
        /* BM_CLICK makes the button notify its parent exactly as a mouse
         * click does. Sent with a timeout: it returns once the owner has
         * handled the click, and a stuck owner must not stall the probe. */
        int button = way == DISMISS_YES ? IDYES : way == DISMISS_NO ? IDNO : IDOK;
        HWND ok = GetDlgItem(h, button);
        DWORD_PTR res;
        if (ok)
            SendMessageTimeoutW(ok, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 2000, &res);
        else
            PostMessageW(h, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
        break;
    }
    case DISMISS_CLOSE:
        /* What the caption's close box sends. */
        PostMessageW(h, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    case DISMISS_ENTER:
    case DISMISS_ESC:
    case DISMISS_ALTF4: {
        /* Seen under Wine 8 + Xvfb (no window manager): SetForegroundWindow
         * then SendInput reaches the focused control every time, for both the
         * message box and a dialog, so the posted fallback normally stays
         * unused (with real input switched off it closes both as well). The
         * "input:" line tells which path was taken. */
        DWORD grace = ms < REAL_INPUT_GRACE_MS ? ms : REAL_INPUT_GRACE_MS;
        int front = bring_to_front(h, ms < 1000 ? ms : 1000);
        if ((front && send_real_keys(way) && wait_closed(h, grace, 1)) || wait_closed(h, 0, 1)) {
            emit_text(L"input", L"real");
        } else {
            emit_text(L"input", L"posted");
            post_keys(h, way);
        }
        break;
    }
    case DISMISS_NONE:
        return 1;
    }

    {
        DWORD used = GetTickCount() - start;
        return wait_closed(h, used < ms ? ms - used : 0, 0);
    }
}

/* ---- command line ------------------------------------------------------ */

static void usage(const char *why)
{
    if (why)
        fprintf(stderr, "probe: %s\n", why);
    fputs("usage: probe.exe [--title TEXT] [--pid N] [--text TEXT] [--timeout MS]\n"
          "                 [--dismiss ok|yes|no|enter|esc|close|altf4] [--gone] [--lifetime MS] [--type TEXT]\n"
          "                 [--minimize]\n"
          "At least one of --title, --pid, --text is required.\n",
          stderr);
    exit(EXIT_USAGE);
}

static DWORD parse_number(const wchar_t *s, const char *what)
{
    wchar_t *end = NULL;
    unsigned long v;
    if (!s || !*s || *s == L'-' || *s == L'+')
        usage(what);
    errno = 0;
    v = wcstoul(s, &end, 10);
    if (errno || *end || v > 0xFFFFFFFFul)
        usage(what);
    return (DWORD)v;
}

static BOOL CALLBACK first_edit(HWND h, LPARAM found)
{
    wchar_t name[16];
    if (GetClassNameW(h, name, 16) && !_wcsicmp(name, L"Edit")) {
        *(HWND *)found = h;
        return FALSE;
    }
    return TRUE;
}

int wmain(int argc, wchar_t **argv)
{
    const wchar_t *typed = NULL;
    DWORD timeout = 10000;
    enum dismiss_way way = DISMISS_NONE;
    int gone = 0, minimize = 0;
    DWORD lifetime = 0;

    _setmode(_fileno(stdout), _O_BINARY);

    for (int i = 1; i < argc; i++) {
        const wchar_t *a = argv[i];
        const wchar_t *v = i + 1 < argc ? argv[i + 1] : NULL;
        if (!wcscmp(a, L"--gone")) {
            gone = 1;
            continue;
        }
        if (!wcscmp(a, L"--minimize")) {
            minimize = 1;
            continue;
        }
        if (!v)
            usage("option needs a value");
        i++;
        if (!wcscmp(a, L"--title"))
            g_title = v;
        else if (!wcscmp(a, L"--text"))
            g_text = v;
        else if (!wcscmp(a, L"--pid")) {
            g_pid = parse_number(v, "bad --pid");
            g_have_pid = 1;
        } else if (!wcscmp(a, L"--timeout"))
            timeout = parse_number(v, "bad --timeout");
        else if (!wcscmp(a, L"--lifetime"))
            lifetime = parse_number(v, "bad --lifetime");
        else if (!wcscmp(a, L"--type"))
            typed = v;
        else if (!wcscmp(a, L"--dismiss")) {
            if (!wcscmp(v, L"ok"))
                way = DISMISS_OK;
            else if (!wcscmp(v, L"enter"))
                way = DISMISS_ENTER;
            else if (!wcscmp(v, L"esc"))
                way = DISMISS_ESC;
            else if (!wcscmp(v, L"close"))
                way = DISMISS_CLOSE;
            else if (!wcscmp(v, L"altf4"))
                way = DISMISS_ALTF4;
            else if (!wcscmp(v, L"yes"))
                way = DISMISS_YES;
            else if (!wcscmp(v, L"no"))
                way = DISMISS_NO;
            else
                usage("bad --dismiss");
        } else
            usage("unknown option");
    }
    if (!g_title && !g_text && !g_have_pid)
        usage("no filter given");
    if (gone && way != DISMISS_NONE)
        usage("--gone and --dismiss exclude each other");
    if (lifetime && (gone || way != DISMISS_NONE))
        usage("--lifetime goes with neither --gone nor --dismiss");
    if (minimize && (gone || lifetime || way != DISMISS_NONE))
        usage("--minimize goes with none of --gone, --lifetime and --dismiss");

    DWORD start = GetTickCount();
    if (gone) {
        for (;;) {
            if (!find_window()) {
                emit_text(L"gone", L"yes");
                return EXIT_FOUND;
            }
            if (GetTickCount() - start >= timeout) {
                emit_text(L"gone", L"no");
                return EXIT_NOT_FOUND;
            }
            Sleep(POLL_MS);
        }
    }

    HWND h;
    for (;;) {
        h = find_window();
        if (h)
            break;
        if (GetTickCount() - start >= timeout) {
            fprintf(stderr, "probe: no matching window within %lu ms\n", (unsigned long)timeout);
            EnumWindows(list_cb, 0);
            return EXIT_NOT_FOUND;
        }
        Sleep(POLL_MS);
    }

    DWORD first_seen = GetTickCount();
    print_window(h);
    if (lifetime) {
        for (;;) {
            Sleep(POLL_MS);
            DWORD now = GetTickCount();
            if (!find_window()) {
                char text[32];
                snprintf(text, sizeof text, "%lu", (unsigned long)(now - first_seen));
                printf("seen: %s\n", text);
                return EXIT_FOUND;
            }
            if (now - first_seen >= lifetime) {
                printf("seen: more than %lu\n", (unsigned long)lifetime);
                return EXIT_NOT_FOUND;
            }
        }
    }
    if (typed) {
        HWND edit = NULL;
        EnumChildWindows(h, first_edit, (LPARAM)&edit);
        emit_text(L"typed", edit && SendMessageW(edit, WM_SETTEXT, 0, (LPARAM)typed) ? L"yes" : L"no");
    }
    if (minimize) {
        /* What the title bar's button sends. */
        PostMessageW(h, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        DWORD asked = GetTickCount();
        while (!IsIconic(h) && GetTickCount() - asked < timeout)
            Sleep(POLL_MS);
        emit_text(L"minimized", IsIconic(h) ? L"yes" : L"no");
        return IsIconic(h) ? EXIT_FOUND : EXIT_NOT_DISMISSED;
    }
    if (way == DISMISS_NONE)
        return EXIT_FOUND;

    /* The dismissal gets its own full timeout. */
    if (dismiss(h, way, timeout)) {
        emit_text(L"dismissed", L"yes");
        return EXIT_FOUND;
    }
    emit_text(L"dismissed", L"no");
    return EXIT_NOT_DISMISSED;
}
