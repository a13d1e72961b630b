// Owners the send path needs beyond the toolkit's (base/Handles_win.h): the file handle of CreateFileW and a COM
// apartment for the calling thread.
#pragma once

#include <windows.h>

#include <objbase.h>

#include "base/Handles_win.h"

namespace sigilbox::crash {

// The file handle of CreateFileW, whose failure value is INVALID_HANDLE_VALUE.
class UniqueFile {
public:
    explicit UniqueFile(HANDLE h) : handle_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    HANDLE get() const { return handle_.get(); }
    explicit operator bool() const { return static_cast<bool>(handle_); }

private:
    UniqueKernelHandle handle_;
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
