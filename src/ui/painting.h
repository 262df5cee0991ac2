#pragma once

#include <windows.h>

// The window's designed size; the whole layout is computed from it.
constexpr int kLayoutWidth = 650;
constexpr int kLayoutHeight = 300;

// An off-screen picture of the client size: a memory device context
// compatible with the screen, the bitmap selected into it, and the bitmap that
// first selection replaced, which goes back in before anything is deleted.
// UI thread only.
class BackBuffer {
public:
    BackBuffer() = default;
    ~BackBuffer() { Release(); }
    BackBuffer(const BackBuffer&) = delete;
    BackBuffer& operator=(const BackBuffer&) = delete;

    // The device context with the platform's 1 x 1 placeholder bitmap, until
    // the first Resize.
    void Create(HWND hwnd);
    // A bitmap of the new client size in place of the current one; when it
    // cannot be made, the current one and its size stay.
    void Resize(HWND hwnd, int width, int height);
    void Release();

    HDC dc() const { return dc_; }
    // The client size the bitmap was made for; 0 x 0 before the first Resize.
    int width() const { return width_; }
    int height() const { return height_; }

private:
    // False, with nothing changed, when the bitmap cannot be made or selected.
    bool SelectNewBitmap(HWND hwnd, int width, int height);

    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ replaced_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

// Where every paint is composed before its one copy to the screen.
extern BackBuffer g_backBuffer;

void OnCreatePainting(HWND hwnd);
void OnSizePainting(HWND hwnd, LPARAM lParam);
void OnPaint(HWND hwnd);
void OnDestroyPainting();
