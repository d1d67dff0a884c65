/*
 * boxdemo.exe - fixture for testing probe.exe itself.
 *
 *   boxdemo.exe CAPTION TEXT          message box like the launcher's error
 *                                     box; exit code 7 once it is dismissed
 *   boxdemo.exe --dialog CAPTION [TEXT]
 *                                     modal dialog from an in-memory template
 *                                     (static text + OK button id 1); ends on
 *                                     IDOK, IDCANCEL and SC_CLOSE, exit code 8
 *
 * Usage errors exit 2.
 *
 * Seen under Wine 8: the plain MB_OK box closes on every way the probe has -
 * OK click, Enter, Esc, the close box (SC_CLOSE) and Alt+F4 - just like the
 * dialog here. MessageBox returns IDOK for OK/Enter but IDCANCEL for the
 * other three, where Windows documents IDOK for Esc on an OK-only box; hence
 * the fixed exit codes rather than the box's result.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#define EXIT_BOX 7
#define EXIT_DIALOG 8
#define EXIT_USAGE 2

#define IDC_TEXT 100

/* Template building: DLGTEMPLATE and each DLGITEMTEMPLATE start on a DWORD
 * boundary, strings and class/menu ordinals are WORD arrays in between. */
typedef struct {
    WORD *base;
    size_t n;
} tmpl;

static void t_word(tmpl *t, WORD w)
{
    t->base[t->n++] = w;
}

static void t_str(tmpl *t, const wchar_t *s)
{
    do
        t_word(t, (WORD)*s);
    while (*s++);
}

static void t_align(tmpl *t)
{
    if (t->n & 1)
        t_word(t, 0);
}

static void t_dword(tmpl *t, DWORD d)
{
    t_word(t, LOWORD(d));
    t_word(t, HIWORD(d));
}

static void t_item(tmpl *t, DWORD style, short x, short y, short cx, short cy, WORD id, WORD cls_atom,
                   const wchar_t *text)
{
    t_align(t);
    t_dword(t, style);
    t_dword(t, 0); /* extended style */
    t_word(t, (WORD)x);
    t_word(t, (WORD)y);
    t_word(t, (WORD)cx);
    t_word(t, (WORD)cy);
    t_word(t, id);
    t_word(t, 0xFFFF); /* class given as predefined atom */
    t_word(t, cls_atom);
    t_str(t, text);
    t_word(t, 0); /* no creation data */
}

static INT_PTR CALLBACK dialog_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    (void)lp;
    switch (msg) {
    case WM_INITDIALOG:
        /* Like MB_SETFOREGROUND on the message box. */
        SetForegroundWindow(h);
        return TRUE; /* focus goes to the OK button, the only tab stop */
    case WM_COMMAND:
        if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) {
            EndDialog(h, LOWORD(wp));
            return TRUE;
        }
        break;
    case WM_CLOSE:
        /* SC_CLOSE (close box, Alt+F4) arrives here via DefDlgProc. */
        EndDialog(h, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

static int run_dialog(const wchar_t *caption, const wchar_t *text)
{
    size_t words = 64 + wcslen(caption) + wcslen(text);
    /* DWORD storage keeps the template start aligned. */
    DWORD *store = calloc(words / 2 + 1, sizeof(DWORD));
    tmpl t = {(WORD *)store, 0};
    if (!store)
        return EXIT_USAGE;

    t_dword(&t, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER);
    t_dword(&t, 0); /* extended style */
    t_word(&t, 2);  /* items */
    t_word(&t, 0);  /* x, y, cx, cy in dialog units */
    t_word(&t, 0);
    t_word(&t, 200);
    t_word(&t, 64);
    t_word(&t, 0); /* no menu */
    t_word(&t, 0); /* default dialog class */
    t_str(&t, caption);
    t_word(&t, 8); /* DS_SETFONT: point size, face */
    t_str(&t, L"MS Shell Dlg");

    t_item(&t, WS_CHILD | WS_VISIBLE | SS_LEFT, 10, 10, 180, 24, IDC_TEXT, 0x0082, text);
    t_item(&t, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 75, 40, 50, 14, IDOK, 0x0080, L"OK");

    DialogBoxIndirectParamW(GetModuleHandleW(NULL), (LPCDLGTEMPLATEW)store, NULL, dialog_proc, 0);
    free(store);
    return EXIT_DIALOG;
}

int WINAPI wWinMain(HINSTANCE inst, HINSTANCE prev, PWSTR cmd, int show)
{
    (void)inst;
    (void)prev;
    (void)cmd;
    (void)show;
    int argc = __argc;
    wchar_t **argv = __wargv;

    if (argc >= 3 && argc <= 4 && !wcscmp(argv[1], L"--dialog"))
        return run_dialog(argv[2], argc == 4 ? argv[3] : L"Dialog fixture text");
    if (argc == 3 && wcscmp(argv[1], L"--dialog") != 0) {
        MessageBoxW(NULL, argv[2], argv[1], MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
        return EXIT_BOX;
    }
    return EXIT_USAGE;
}
