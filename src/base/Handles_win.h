// Move-only owners for Win32 handles, GDI objects and scoped acquisitions. Each owner type names its release
// function and its empty value, so feature code never calls CloseHandle, FindClose, DeleteObject or ReleaseDC
// itself.
#pragma once

#include <windows.h>

#include <commctrl.h>
#include <objbase.h>

#include <utility>

namespace sigilbox {

// Which value means "no handle" is a policy of the owner type: most kinds use null, while CreateFileW,
// FindFirstFileW and CreateToolhelp32Snapshot fail with INVALID_HANDLE_VALUE.
template <typename Pointer> struct NullIsEmpty {
    static Pointer Empty() noexcept { return nullptr; }
    static bool IsEmpty(Pointer h) noexcept { return h == nullptr; }
};

struct InvalidHandleIsEmpty {
    static HANDLE Empty() noexcept { return INVALID_HANDLE_VALUE; }
    // Null never names an open handle either; taking it as empty keeps a failed call from being closed.
    static bool IsEmpty(HANDLE h) noexcept { return h == INVALID_HANDLE_VALUE || h == nullptr; }
};

// The owner's traits: the handle type, its release function and its empty-value policy.
template <typename Pointer, auto CloseFunction, typename EmptyPolicy = NullIsEmpty<Pointer>>
struct HandleTraits : EmptyPolicy {
    using pointer = Pointer;
    static void Close(pointer h) noexcept { CloseFunction(h); }
};

template <typename Traits> class UniqueHandle {
public:
    using pointer = typename Traits::pointer;

    UniqueHandle() noexcept = default;
    explicit UniqueHandle(pointer handle) noexcept : handle_(handle) {}
    ~UniqueHandle() { reset(); }
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    pointer get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return !Traits::IsEmpty(handle_); }
    [[nodiscard]] pointer release() noexcept { return std::exchange(handle_, Traits::Empty()); }
    void reset(pointer handle = Traits::Empty()) noexcept {
        const pointer old = std::exchange(handle_, handle);
        if (!Traits::IsEmpty(old)) {
            Traits::Close(old);
        }
    }

private:
    pointer handle_ = Traits::Empty();
};

inline void DeleteGdiObject(HGDIOBJ object) noexcept {
    DeleteObject(object);
}

using UniqueKernelHandle = UniqueHandle<HandleTraits<HANDLE, &CloseHandle>>;
using UniqueFile = UniqueHandle<HandleTraits<HANDLE, &CloseHandle, InvalidHandleIsEmpty>>;
using UniqueFindHandle = UniqueHandle<HandleTraits<HANDLE, &FindClose, InvalidHandleIsEmpty>>;
using UniqueSnapshot = UniqueHandle<HandleTraits<HANDLE, &CloseHandle, InvalidHandleIsEmpty>>;
using UniqueRegistryKey = UniqueHandle<HandleTraits<HKEY, &RegCloseKey>>;
using UniqueModule = UniqueHandle<HandleTraits<HMODULE, &FreeLibrary>>;
using UniqueFont = UniqueHandle<HandleTraits<HFONT, &DeleteGdiObject>>;
using UniqueBrush = UniqueHandle<HandleTraits<HBRUSH, &DeleteGdiObject>>;
using UniqueBitmap = UniqueHandle<HandleTraits<HBITMAP, &DeleteGdiObject>>;
using UniqueRegion = UniqueHandle<HandleTraits<HRGN, &DeleteGdiObject>>;
using UniqueCursor = UniqueHandle<HandleTraits<HCURSOR, &DestroyCursor>>;
using UniqueIcon = UniqueHandle<HandleTraits<HICON, &DestroyIcon>>;
using UniqueImageList = UniqueHandle<HandleTraits<HIMAGELIST, &ImageList_Destroy>>;
using UniqueMemoryDc = UniqueHandle<HandleTraits<HDC, &DeleteDC>>;
using UniqueGlobalMemory = UniqueHandle<HandleTraits<HGLOBAL, &GlobalFree>>;
using UniqueWindowsHook = UniqueHandle<HandleTraits<HHOOK, &UnhookWindowsHookEx>>;
using UniqueWindow = UniqueHandle<HandleTraits<HWND, &DestroyWindow>>;

// A device context from GetDC, released on scope exit.
class ScopedWindowDc {
public:
    explicit ScopedWindowDc(HWND window) noexcept : window_(window), dc_(GetDC(window)) {}
    ~ScopedWindowDc() {
        if (dc_ != nullptr) {
            ReleaseDC(window_, dc_);
        }
    }
    ScopedWindowDc(const ScopedWindowDc&) = delete;
    ScopedWindowDc& operator=(const ScopedWindowDc&) = delete;
    HDC get() const noexcept { return dc_; }

private:
    HWND window_;
    HDC dc_;
};

// BeginPaint/EndPaint around one WM_PAINT.
class ScopedPaint {
public:
    explicit ScopedPaint(HWND window) noexcept : window_(window) { dc_ = BeginPaint(window, &paint_); }
    ~ScopedPaint() { EndPaint(window_, &paint_); }
    ScopedPaint(const ScopedPaint&) = delete;
    ScopedPaint& operator=(const ScopedPaint&) = delete;
    HDC get() const noexcept { return dc_; }

private:
    HWND window_;
    PAINTSTRUCT paint_{};
    HDC dc_ = nullptr;
};

// An object selected into a device context; the previous one is selected back on scope exit.
class ScopedSelect {
public:
    ScopedSelect(HDC dc, HGDIOBJ object) noexcept : dc_(dc), previous_(SelectObject(dc, object)) {}
    ~ScopedSelect() {
        if (previous_ != nullptr && previous_ != HGDI_ERROR) {
            SelectObject(dc_, previous_);
        }
    }
    ScopedSelect(const ScopedSelect&) = delete;
    ScopedSelect& operator=(const ScopedSelect&) = delete;

private:
    HDC dc_;
    HGDIOBJ previous_;
};

// SaveDC/RestoreDC: clip regions and modes changed inside the scope do not leak out.
class ScopedSaveDc {
public:
    explicit ScopedSaveDc(HDC dc) noexcept : dc_(dc), saved_(SaveDC(dc)) {}
    ~ScopedSaveDc() {
        if (saved_ != 0) {
            RestoreDC(dc_, saved_);
        }
    }
    ScopedSaveDc(const ScopedSaveDc&) = delete;
    ScopedSaveDc& operator=(const ScopedSaveDc&) = delete;

private:
    HDC dc_;
    int saved_;
};

// GlobalLock/GlobalUnlock of a movable memory block.
class ScopedGlobalLock {
public:
    explicit ScopedGlobalLock(HGLOBAL memory) noexcept : memory_(memory), data_(GlobalLock(memory)) {}
    ~ScopedGlobalLock() {
        if (data_ != nullptr) {
            GlobalUnlock(memory_);
        }
    }
    ScopedGlobalLock(const ScopedGlobalLock&) = delete;
    ScopedGlobalLock& operator=(const ScopedGlobalLock&) = delete;
    void* get() const noexcept { return data_; }

private:
    HGLOBAL memory_;
    void* data_;
};

// An open clipboard; closed on scope exit. `IsOpen` tells whether OpenClipboard succeeded.
class ScopedClipboard {
public:
    explicit ScopedClipboard(HWND owner) noexcept : open_(OpenClipboard(owner) != FALSE) {}
    ~ScopedClipboard() {
        if (open_) {
            CloseClipboard();
        }
    }
    ScopedClipboard(const ScopedClipboard&) = delete;
    ScopedClipboard& operator=(const ScopedClipboard&) = delete;
    bool IsOpen() const noexcept { return open_; }

private:
    bool open_;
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

} // namespace sigilbox
