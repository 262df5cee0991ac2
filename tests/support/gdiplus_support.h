#pragma once

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "win/owners.h"

// GDI+ running for a whole test program, as the entry point keeps it running
// for the whole window's life.
class GdiplusForTheProgram : public testing::Environment {
public:
    void SetUp() override
    {
        session_.emplace();
        ASSERT_TRUE(session_->started());
    }
    void TearDown() override { session_.reset(); }

private:
    std::optional<GdiplusSession> session_;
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
