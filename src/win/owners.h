#pragma once

// The small owners every room uses: each closes or releases what it holds
// when it goes, can be moved but never copied, and says nothing else.

#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <gdiplus.h>

// A kernel handle; empty is null (an INVALID_HANDLE_VALUE given is taken as empty).
class OwnedHandle {
public:
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    ~OwnedHandle() { Close(); }
    OwnedHandle(OwnedHandle&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    OwnedHandle& operator=(OwnedHandle&& other) noexcept
    {
        if (this != &other) {
            Close();
            handle_ = other.handle_;
            other.handle_ = nullptr;
        }
        return *this;
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;

    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    void Close()
    {
        if (handle_)
            CloseHandle(handle_);
        handle_ = nullptr;
    }

private:
    HANDLE handle_ = nullptr;
};

// An open registry key.
class OwnedKey {
public:
    OwnedKey() = default;
    // Opens parent\\name (parent itself when name is null) with access, a
    // view flag included, and options (REG_OPTION_OPEN_LINK); empty when it cannot.
    OwnedKey(HKEY parent, const wchar_t* name, REGSAM access, DWORD options = 0)
    {
        if (RegOpenKeyExW(parent, name, options, access, &key_) != ERROR_SUCCESS)
            key_ = nullptr;
    }
    ~OwnedKey() { Close(); }
    OwnedKey(OwnedKey&& other) noexcept : key_(other.key_) { other.key_ = nullptr; }
    OwnedKey& operator=(OwnedKey&& other) noexcept
    {
        if (this != &other) {
            Close();
            key_ = other.key_;
            other.key_ = nullptr;
        }
        return *this;
    }
    OwnedKey(const OwnedKey&) = delete;
    OwnedKey& operator=(const OwnedKey&) = delete;

    HKEY get() const { return key_; }
    void Close()
    {
        if (key_)
            RegCloseKey(key_);
        key_ = nullptr;
    }

private:
    HKEY key_ = nullptr;
};

// A COM interface pointer, released when it goes.
template <typename Interface> class ComPointer {
public:
    ComPointer() = default;
    ~ComPointer()
    {
        if (pointer_)
            pointer_->Release();
    }
    ComPointer(ComPointer&& other) noexcept : pointer_(other.pointer_) { other.pointer_ = nullptr; }
    ComPointer& operator=(ComPointer&& other) noexcept
    {
        if (this != &other) {
            if (pointer_)
                pointer_->Release();
            pointer_ = other.pointer_;
            other.pointer_ = nullptr;
        }
        return *this;
    }
    ComPointer(const ComPointer&) = delete;
    ComPointer& operator=(const ComPointer&) = delete;

    Interface* operator->() const { return pointer_; }
    Interface** out() { return &pointer_; }

private:
    Interface* pointer_ = nullptr;
};

// COM for this thread while the scope lasts, apartment-threaded and without
// the old DDE support; balanced only when this call initialised it.
class ComApartment {
public:
    ComApartment() : initialised_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)))
    {
    }
    ~ComApartment()
    {
        if (initialised_)
            CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    bool initialised_;
};

// GDI+ from start-up until the scope ends.
class GdiplusSession {
public:
    GdiplusSession()
    {
        Gdiplus::GdiplusStartupInput input;
        if (Gdiplus::GdiplusStartup(&token_, &input, nullptr) != Gdiplus::Ok)
            token_ = 0;
    }
    ~GdiplusSession() { End(); }
    GdiplusSession(const GdiplusSession&) = delete;
    GdiplusSession& operator=(const GdiplusSession&) = delete;

    bool started() const { return token_ != 0; }
    // Shuts GDI+ down before the scope ends; nothing of GDI+ may be used after.
    void End()
    {
        if (token_)
            Gdiplus::GdiplusShutdown(token_);
        token_ = 0;
    }

private:
    ULONG_PTR token_ = 0;
};

// A GDI object (a brush, a bitmap, ...), deleted when the scope ends; by then
// it must be selected into no device context.
template <typename Handle> class GdiObject {
public:
    explicit GdiObject(Handle object) : object_(object) {}
    ~GdiObject()
    {
        if (object_)
            DeleteObject(object_);
    }
    GdiObject(GdiObject&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
    GdiObject& operator=(GdiObject&& other) noexcept
    {
        if (this != &other) {
            if (object_)
                DeleteObject(object_);
            object_ = other.object_;
            other.object_ = nullptr;
        }
        return *this;
    }

    Handle get() const { return object_; }

private:
    Handle object_;
};
