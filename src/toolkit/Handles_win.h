// Move-only owners for Win32 handles, GDI objects and scoped acquisitions. Each owner type names its release
// function, so feature code never calls CloseHandle, DeleteObject or ReleaseDC itself.
#pragma once

#include <windows.h>

#include <utility>

namespace sigilbox {

// Owns one handle of the kind that Traits describes: its type, the value that stands for no
// handle, and the function that releases it. Copying is deleted, so ownership can only be moved.
// The Invalid() value is the one mark of an empty owner, and the destructor, reset and the bool
// test all go by it.
template <typename Traits> class UniqueHandle {
public:
    using pointer = typename Traits::pointer;

    UniqueHandle() noexcept = default;
    explicit UniqueHandle(pointer handle) noexcept : handle_(handle) {}
    ~UniqueHandle() { reset(); }
    // The source is left empty, so its destructor closes nothing.
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            // `other` is emptied first, then the handle held here is closed and replaced.
            reset(other.release());
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    pointer get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != Traits::Invalid(); }
    // Hands over the handle without closing it; from here on the caller has to release it.
    [[nodiscard]] pointer release() noexcept { return std::exchange(handle_, Traits::Invalid()); }
    // The new handle is stored before the old one is closed, so code that runs during Close, such
    // as a window procedure during DestroyWindow, already sees the new value. Don't pass the
    // handle already held: it would be closed and kept.
    void reset(pointer handle = Traits::Invalid()) noexcept {
        const pointer old = std::exchange(handle_, handle);
        if (old != Traits::Invalid()) {
            Traits::Close(old);
        }
    }

private:
    pointer handle_ = Traits::Invalid();
};

struct KernelHandleTraits {
    using pointer = HANDLE;
    // Null is the empty value here. CreateFile reports failure with INVALID_HANDLE_VALUE instead,
    // so test such a result before handing it to this owner.
    static pointer Invalid() noexcept { return nullptr; }
    static void Close(pointer h) noexcept { CloseHandle(h); }
};

template <typename T> struct GdiObjectTraits {
    using pointer = T;
    static pointer Invalid() noexcept { return nullptr; }
    // DeleteObject fails for a font or bitmap that is still selected into a device context.
    // Declare the owner before the ScopedSelect that uses it, so that the selection is undone
    // first.
    static void Close(pointer h) noexcept { DeleteObject(h); }
};

struct CursorTraits {
    using pointer = HCURSOR;
    static pointer Invalid() noexcept { return nullptr; }
    // DestroyCursor is for cursors the program created, not for shared ones that LoadCursor
    // returned.
    static void Close(pointer h) noexcept { DestroyCursor(h); }
};

struct MemoryDcTraits {
    using pointer = HDC;
    static pointer Invalid() noexcept { return nullptr; }
    // DeleteDC matches CreateCompatibleDC; a context from GetDC needs ReleaseDC, which
    // ScopedWindowDc calls.
    static void Close(pointer h) noexcept { DeleteDC(h); }
};

struct GlobalMemoryTraits {
    using pointer = HGLOBAL;
    static pointer Invalid() noexcept { return nullptr; }
    // After a successful SetClipboardData the system owns the block, so call release() on the
    // owner then.
    static void Close(pointer h) noexcept { GlobalFree(h); }
};

struct WindowsHookTraits {
    using pointer = HHOOK;
    static pointer Invalid() noexcept { return nullptr; }
    static void Close(pointer h) noexcept { UnhookWindowsHookEx(h); }
};

struct WindowTraits {
    using pointer = HWND;
    static pointer Invalid() noexcept { return nullptr; }
    // A window can be destroyed only by the thread that created it, so the owner has to be reset
    // or destroyed on that thread.
    static void Close(pointer h) noexcept { DestroyWindow(h); }
};

struct RegistryKeyTraits {
    using pointer = HKEY;
    static pointer Invalid() noexcept { return nullptr; }
    static void Close(pointer h) noexcept { RegCloseKey(h); }
};

struct ModuleTraits {
    using pointer = HMODULE;
    static pointer Invalid() noexcept { return nullptr; }
    // Gives back one reference, as LoadLibrary takes. A module from plain GetModuleHandle adds
    // none and must not be owned here.
    static void Close(pointer h) noexcept { FreeLibrary(h); }
};

using UniqueKernelHandle = UniqueHandle<KernelHandleTraits>;
using UniqueRegistryKey = UniqueHandle<RegistryKeyTraits>;
using UniqueModule = UniqueHandle<ModuleTraits>;
using UniqueFont = UniqueHandle<GdiObjectTraits<HFONT>>;
using UniqueBrush = UniqueHandle<GdiObjectTraits<HBRUSH>>;
using UniqueBitmap = UniqueHandle<GdiObjectTraits<HBITMAP>>;
using UniqueRegion = UniqueHandle<GdiObjectTraits<HRGN>>;
using UniqueCursor = UniqueHandle<CursorTraits>;
using UniqueMemoryDc = UniqueHandle<MemoryDcTraits>;
using UniqueGlobalMemory = UniqueHandle<GlobalMemoryTraits>;
using UniqueWindowsHook = UniqueHandle<WindowsHookTraits>;
using UniqueWindow = UniqueHandle<WindowTraits>;

// A device context from GetDC, released on scope exit.
class ScopedWindowDc {
public:
    // A null window yields the context of the whole screen, which is released with the same null
    // window.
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
    // BeginPaint validates the update region; without it WM_PAINT would keep coming. EndPaint
    // needs the same structure, so paint_ lives as long as the scope.
    explicit ScopedPaint(HWND window) noexcept : window_(window) { dc_ = BeginPaint(window, &paint_); }
    ~ScopedPaint() { EndPaint(window_, &paint_); }
    ScopedPaint(const ScopedPaint&) = delete;
    ScopedPaint& operator=(const ScopedPaint&) = delete;
    HDC get() const noexcept { return dc_; }
    const RECT& PaintRect() const noexcept { return paint_.rcPaint; }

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
        // SelectObject returns null or HGDI_ERROR on failure, and neither can be selected back.
        // The device context must outlive this object.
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
        // SaveDC returns 0 on failure. Restoring to a given level also discards states saved after
        // it and not yet restored.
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
        // Unlocks only after a successful lock, which keeps the block's lock count balanced. The
        // pointer from get() must not be used after the scope ends.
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
    // Opening fails while another window has the clipboard open, so test IsOpen before use. With a
    // null owner, EmptyClipboard leaves the clipboard without an owner and SetClipboardData then
    // fails.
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

} // namespace sigilbox
