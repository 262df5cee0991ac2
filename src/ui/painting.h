#pragma once

#include <windows.h>

// The back buffer every paint is composed in; UI thread only.
extern HDC g_backBufferDc;
extern HBITMAP g_backBufferBitmap;
extern int g_clientWidth; // from the last WM_SIZE
extern int g_clientHeight;

// The window's designed size; the whole layout is computed from it.
constexpr int kLayoutWidth = 650;
constexpr int kLayoutHeight = 300;

void CreateBackBuffer(HWND hwnd, int width, int height);
void OnCreatePainting(HWND hwnd);
void OnSizePainting(HWND hwnd, LPARAM lParam);
void OnPaint(HWND hwnd);
void OnDestroyPainting();

void DrawProgressBar();
void DrawStatusText();
