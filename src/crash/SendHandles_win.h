// Move-only owners for the Win32 handles of the crash reporter's send path. Each type carries its release function,
// so no feature code calls CloseHandle, DeleteObject or RegCloseKey itself.
#pragma once

#include <windows.h>

#include <objbase.h>

#include <utility>

namespace sigilbox::crash {

template <typename T, auto Release, T Invalid = T{}> class UniqueResource {
public:
    UniqueResource() = default;
    explicit UniqueResource(T value) : value_(value) {}
    UniqueResource(UniqueResource&& other) noexcept : value_(std::exchange(other.value_, Invalid)) {}
    UniqueResource& operator=(UniqueResource&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.value_, Invalid));
        }
        return *this;
    }
    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;
    ~UniqueResource() { reset(); }

    T get() const { return value_; }
    explicit operator bool() const { return value_ != Invalid; }
    void reset(T value = Invalid) {
        if (value_ != Invalid) {
            Release(value_);
        }
        value_ = value;
    }
    T release() { return std::exchange(value_, Invalid); }

private:
    T value_ = Invalid;
};

inline void CloseKernelHandle(HANDLE h) {
    ::CloseHandle(h);
}
inline void DeleteGdiObject(HGDIOBJ object) {
    ::DeleteObject(object);
}
inline void DeleteMemoryDc(HDC dc) {
    ::DeleteDC(dc);
}
inline void CloseRegistryKey(HKEY key) {
    ::RegCloseKey(key);
}
inline void UnloadModule(HMODULE module) {
    ::FreeLibrary(module);
}
inline void DestroyOwnedWindow(HWND window) {
    ::DestroyWindow(window);
}

using UniqueHandle = UniqueResource<HANDLE, CloseKernelHandle>;
using UniqueBitmap = UniqueResource<HBITMAP, DeleteGdiObject>;
using UniqueFont = UniqueResource<HFONT, DeleteGdiObject>;
using UniqueMemoryDc = UniqueResource<HDC, DeleteMemoryDc>;
using UniqueRegKey = UniqueResource<HKEY, CloseRegistryKey>;
using UniqueModule = UniqueResource<HMODULE, UnloadModule>;
using UniqueWindow = UniqueResource<HWND, DestroyOwnedWindow>;

// The file handle of CreateFileW, whose failure value is INVALID_HANDLE_VALUE.
class UniqueFile {
public:
    explicit UniqueFile(HANDLE h) : handle_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    HANDLE get() const { return handle_.get(); }
    explicit operator bool() const { return static_cast<bool>(handle_); }

private:
    UniqueHandle handle_;
};

// A DC of GetDC, given back with ReleaseDC for the same window.
class WindowDc {
public:
    explicit WindowDc(HWND window) : window_(window), dc_(::GetDC(window)) {}
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;
    ~WindowDc() {
        if (dc_ != nullptr) {
            ::ReleaseDC(window_, dc_);
        }
    }
    HDC get() const { return dc_; }

private:
    HWND window_;
    HDC dc_;
};

// Selects a GDI object into a DC for the scope and puts the previous one back.
class ScopedSelect {
public:
    ScopedSelect(HDC dc, HGDIOBJ object) : dc_(dc), previous_(::SelectObject(dc, object)) {}
    ScopedSelect(const ScopedSelect&) = delete;
    ScopedSelect& operator=(const ScopedSelect&) = delete;
    ~ScopedSelect() {
        if (previous_ != nullptr && previous_ != HGDI_ERROR) {
            ::SelectObject(dc_, previous_);
        }
    }

private:
    HDC dc_;
    HGDIOBJ previous_;
};

// BeginPaint / EndPaint.
class PaintScope {
public:
    explicit PaintScope(HWND window) : window_(window) { ::BeginPaint(window_, &paint_); }
    PaintScope(const PaintScope&) = delete;
    PaintScope& operator=(const PaintScope&) = delete;
    ~PaintScope() { ::EndPaint(window_, &paint_); }
    HDC dc() const { return paint_.hdc; }
    const RECT& area() const { return paint_.rcPaint; }

private:
    HWND window_;
    PAINTSTRUCT paint_{};
};

// COM for the length of a scope. ShellExecuteW and several mail programs' MAPI need an apartment on the calling
// thread; a thread that already has one keeps it (S_FALSE is balanced, RPC_E_CHANGED_MODE is left alone).
class ComApartment {
public:
    ComApartment() : initialised_(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment() {
        if (initialised_) {
            ::CoUninitialize();
        }
    }

private:
    bool initialised_;
};

} // namespace sigilbox::crash
