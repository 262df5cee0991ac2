#pragma once

#include <windows.h>

// The window's designed size; the whole layout is computed from it.
constexpr int kLayoutWidth = 650;
constexpr int kLayoutHeight = 300;

// The window's painting, UI thread only. Every paint is composed off screen
// and copied to the window once; what it draws with (its pictures, the
// images, the status font) is made when first needed and kept until the
// window goes, which lets all of it go while GDI+ still runs.
void OnCreatePainting(HWND hwnd);
void OnSizePainting(HWND hwnd, LPARAM lParam);
void OnPaint(HWND hwnd);
void OnDestroyPainting();
