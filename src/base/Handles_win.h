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

// Something acquired for the length of a scope and given back on its exit: a device context, a paint, a selected
// object, a saved DC state, a lock, the clipboard, a COM apartment. The acquisition type names what it keeps
// (State), how it is taken (Acquire), whether that succeeded (Held) and how it is given back (Release), so each kind
// is a few lines and the scope handling is written once.
template <typename Acquisition> class ScopedAcquisition {
public:
    using State = typename Acquisition::State;

    template <typename... Arguments>
    explicit ScopedAcquisition(Arguments... arguments) noexcept(noexcept(Acquisition::Acquire(arguments...)))
        : state_(Acquisition::Acquire(arguments...)) {}
    ~ScopedAcquisition() {
        if (Acquisition::Held(state_)) {
            Acquisition::Release(state_);
        }
    }
    ScopedAcquisition(const ScopedAcquisition&) = delete;
    ScopedAcquisition& operator=(const ScopedAcquisition&) = delete;

    // What was acquired (the DC, the locked memory), for the kinds that hand something out.
    auto get() const noexcept
        requires requires(const State& state) { Acquisition::Get(state); }
    {
        return Acquisition::Get(state_);
    }
    bool Held() const noexcept { return Acquisition::Held(state_); }

private:
    State state_;
};

// A device context from GetDC, released with ReleaseDC.
struct WindowDcAcquisition {
    struct State {
        HWND window;
        HDC dc;
    };
    static State Acquire(HWND window) noexcept { return {window, GetDC(window)}; }
    static bool Held(const State& state) noexcept { return state.dc != nullptr; }
    static void Release(const State& state) noexcept { ReleaseDC(state.window, state.dc); }
    static HDC Get(const State& state) noexcept { return state.dc; }
};
using ScopedWindowDc = ScopedAcquisition<WindowDcAcquisition>;

// BeginPaint/EndPaint around one WM_PAINT. EndPaint runs whatever BeginPaint answered, as the pair requires.
struct PaintAcquisition {
    struct State {
        HWND window;
        PAINTSTRUCT paint;
        HDC dc;
    };
    static State Acquire(HWND window) noexcept {
        State state{window, {}, nullptr};
        state.dc = BeginPaint(window, &state.paint);
        return state;
    }
    static bool Held(const State&) noexcept { return true; }
    static void Release(const State& state) noexcept { EndPaint(state.window, &state.paint); }
    static HDC Get(const State& state) noexcept { return state.dc; }
};
using ScopedPaint = ScopedAcquisition<PaintAcquisition>;

// An object selected into a device context; the previous one is selected back.
struct SelectAcquisition {
    struct State {
        HDC dc;
        HGDIOBJ previous;
    };
    static State Acquire(HDC dc, HGDIOBJ object) noexcept { return {dc, SelectObject(dc, object)}; }
    static bool Held(const State& state) noexcept {
        return state.previous != nullptr && state.previous != HGDI_ERROR;
    }
    static void Release(const State& state) noexcept { SelectObject(state.dc, state.previous); }
};
using ScopedSelect = ScopedAcquisition<SelectAcquisition>;

// SaveDC/RestoreDC: clip regions and modes changed inside the scope do not leak out.
struct SaveDcAcquisition {
    struct State {
        HDC dc;
        int saved;
    };
    static State Acquire(HDC dc) noexcept { return {dc, SaveDC(dc)}; }
    static bool Held(const State& state) noexcept { return state.saved != 0; }
    static void Release(const State& state) noexcept { RestoreDC(state.dc, state.saved); }
};
using ScopedSaveDc = ScopedAcquisition<SaveDcAcquisition>;

// GlobalLock/GlobalUnlock of a movable memory block.
struct GlobalLockAcquisition {
    struct State {
        HGLOBAL memory;
        void* data;
    };
    static State Acquire(HGLOBAL memory) noexcept { return {memory, GlobalLock(memory)}; }
    static bool Held(const State& state) noexcept { return state.data != nullptr; }
    static void Release(const State& state) noexcept { GlobalUnlock(state.memory); }
    static void* Get(const State& state) noexcept { return state.data; }
};
using ScopedGlobalLock = ScopedAcquisition<GlobalLockAcquisition>;

// An open clipboard, closed on scope exit.
struct ClipboardAcquisition {
    using State = bool; // whether OpenClipboard succeeded
    static State Acquire(HWND owner) noexcept { return OpenClipboard(owner) != FALSE; }
    static bool Held(State open) noexcept { return open; }
    static void Release(State) noexcept { CloseClipboard(); }
};
// `IsOpen` tells whether OpenClipboard succeeded.
class ScopedClipboard : public ScopedAcquisition<ClipboardAcquisition> {
public:
    explicit ScopedClipboard(HWND owner) noexcept : ScopedAcquisition(owner) {}
    bool IsOpen() const noexcept { return Held(); }
};

// COM for the length of a scope. ShellExecuteW and several mail programs' MAPI need an apartment on the calling
// thread; a thread that already has one keeps it (S_FALSE is balanced, RPC_E_CHANGED_MODE is left alone).
struct ComApartmentAcquisition {
    using State = bool; // whether CoInitializeEx succeeded and must be balanced
    static State Acquire() { return SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)); }
    static bool Held(State initialised) noexcept { return initialised; }
    static void Release(State) noexcept { ::CoUninitialize(); }
};
using ComApartment = ScopedAcquisition<ComApartmentAcquisition>;

} // namespace sigilbox
