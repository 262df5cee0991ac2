#pragma once

// The owners the whole program uses: each holds one thing the system handed
// out, gives it back through its close function when it goes, can be moved
// but never copied, and says nothing else.

#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <gdiplus.h>

// Holds resource, and calls close on it once when it goes unless it is empty.
template <typename Resource, auto close, Resource empty = Resource{}> class Owner {
public:
    Owner() = default;
    explicit Owner(Resource resource) : resource_(resource) {}
    ~Owner() { Close(); }
    Owner(Owner&& other) noexcept : resource_(other.release()) {}
    Owner& operator=(Owner&& other) noexcept
    {
        if (this != &other) {
            Close();
            resource_ = other.release();
        }
        return *this;
    }
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;

    Resource get() const { return resource_; }
    explicit operator bool() const { return resource_ != empty; }
    // For a call that hands a new one back through a pointer; what was held goes first.
    Resource* out()
    {
        Close();
        return &resource_;
    }
    // Hands what is held over to whoever takes it next (another owner, or a
    // call that takes it over), and holds nothing.
    Resource release()
    {
        Resource resource = resource_;
        resource_ = empty;
        return resource;
    }
    void Close()
    {
        if (resource_ != empty)
            close(resource_);
        resource_ = empty;
    }

private:
    Resource resource_ = empty;
};

// A kernel handle; INVALID_HANDLE_VALUE, which some calls give for none, is held as empty.
struct OwnedHandle : Owner<HANDLE, CloseHandle> {
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE handle) : Owner(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
};

// An open registry key.
struct OwnedKey : Owner<HKEY, RegCloseKey> {
    OwnedKey() = default;
    // Opens parent\\name (parent itself when name is null) with access, a
    // view flag included, and options (REG_OPTION_OPEN_LINK); empty when it cannot.
    OwnedKey(HKEY parent, const wchar_t* name, REGSAM access, DWORD options = 0)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(parent, name, options, access, &key) == ERROR_SUCCESS)
            *out() = key;
    }
};

template <typename Interface> void ReleaseInterface(Interface* pointer) { pointer->Release(); }

// A COM interface pointer.
template <typename Interface> struct ComPointer : Owner<Interface*, ReleaseInterface<Interface>> {
    Interface* operator->() const { return this->get(); }
};

// Memory the system allocated with CoTaskMemAlloc for the caller (a path, a list).
template <typename Item> using TaskMemory = Owner<Item*, CoTaskMemFree>;

// A global memory block.
using GlobalBlock = Owner<HGLOBAL, GlobalFree>;

// A GDI object (a brush, a bitmap, ...); when it goes it must be selected into no device context.
template <typename Handle> using GdiObject = Owner<Handle, DeleteObject>;

// A memory device context.
using MemoryDc = Owner<HDC, DeleteDC>;

inline void UninitializeCom(bool) { CoUninitialize(); }

// COM for this thread while the scope lasts, apartment-threaded and without
// the old DDE support; balanced only when this call initialised it.
struct ComApartment : Owner<bool, UninitializeCom> {
    ComApartment() : Owner(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
};

// GDI+ from start-up until the scope ends.
struct GdiplusSession : Owner<ULONG_PTR, Gdiplus::GdiplusShutdown> {
    GdiplusSession()
    {
        Gdiplus::GdiplusStartupInput input;
        ULONG_PTR token = 0;
        if (Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok)
            *out() = token;
    }
    bool started() const { return static_cast<bool>(*this); }
    // Shuts GDI+ down before the scope ends; nothing of GDI+ may be used after.
    void End() { Close(); }
};

// GDI+ objects; every one must go before GDI+ is shut down.
using GdiplusImage = Owner<Gdiplus::GpImage*, Gdiplus::DllExports::GdipDisposeImage>;
using GdiplusFont = Owner<Gdiplus::GpFont*, Gdiplus::DllExports::GdipDeleteFont>;
using GdiplusFontFamily = Owner<Gdiplus::GpFontFamily*, Gdiplus::DllExports::GdipDeleteFontFamily>;

// A graphics object on a device context with its default settings, for one drawing step.
struct GraphicsOn : Owner<Gdiplus::GpGraphics*, Gdiplus::DllExports::GdipDeleteGraphics> {
    explicit GraphicsOn(HDC dc) { Gdiplus::DllExports::GdipCreateFromHDC(dc, out()); }
};

// A solid GDI+ brush of colour, for one drawing step.
struct SolidFill : Owner<Gdiplus::GpSolidFill*, Gdiplus::DllExports::GdipDeleteBrush> {
    explicit SolidFill(Gdiplus::ARGB colour) { Gdiplus::DllExports::GdipCreateSolidFill(colour, out()); }
};
