#pragma once

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <gtest/gtest.h>

#include <cstring>

#include "ui/view_state.h"

// GDI+ running for a whole test program, as the entry point keeps it running
// for the whole window's life.
class GdiplusSession : public testing::Environment {
public:
    void SetUp() override
    {
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
    }
    void TearDown() override { Gdiplus::GdiplusShutdown(token_); }

private:
    ULONG_PTR token_ = 0;
};

// A stream of its own on the bytes of a "PNG" resource of the test module,
// made apart from the image cache to compare with what the cache gives.
inline IStream* StreamOfResource(int id)
{
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(id), L"PNG");
    DWORD size = SizeofResource(module, resource);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    std::memcpy(GlobalLock(block), LockResource(LoadResource(module, resource)), size);
    GlobalUnlock(block);
    IStream* stream = nullptr;
    CreateStreamOnHGlobal(block, TRUE, &stream);
    return stream;
}

// Empties the image cache, releasing what the product itself never releases,
// so that each test loads its images afresh and leaves none behind.
inline void ForgetImageCache()
{
    for (auto& entry : g_view.images) {
        Gdiplus::DllExports::GdipDisposeImage(entry.second.image);
        if (entry.second.stream)
            entry.second.stream->Release();
    }
    g_view.images.clear();
}
