/*
 * Gives a window the name, and where needed the role, that screen readers are told.
 * AnnotateAccessibleName hands a name to the system's annotation service; AnswerGetObject answers
 * WM_GETOBJECT with a TAccessibleClient, which wraps the system's standard object, replaces its
 * name and role and forwards the other accessibility calls. The functions for the second way are
 * looked up in their DLLs at run time, and a missing one leads to the answer 0, meaning no object.
 * CaptionWithoutMnemonic turns a control's caption into plain text without access key marks.
 */
#include "toolkit/Accessibility_win.h"

#include <oleacc.h>

#include <memory>

#include "toolkit/Application_win.h"

namespace sigilbox {

namespace {

// From oleacc.h, spelled out here so the exe neither links nor imports oleacc.
constexpr GUID kAccPropServicesClass{0xb5f8350b, 0x0548, 0x48b1, {0xa6, 0xee, 0x88, 0xbd, 0x00, 0xb4, 0xa5, 0xe7}};
constexpr GUID kAccPropServicesInterface{
    0x6e26e776, 0x04f0, 0x495d, {0x80, 0xe4, 0x33, 0x30, 0x35, 0x2e, 0x31, 0x69}};
constexpr GUID kNameProperty{0x608d3df8, 0x8128, 0x4aa7, {0xa4, 0x28, 0xf5, 0x5e, 0x49, 0x26, 0x72, 0x91}};

using CreateStdAccessibleObjectFn = HRESULT(WINAPI*)(HWND, LONG, REFIID, void**);
using LresultFromObjectFn = LRESULT(WINAPI*)(REFIID, WPARAM, IUnknown*);
using SysAllocStringFn = BSTR(WINAPI*)(const OLECHAR*);

// Gives back the one reference the pointer holds instead of deleting: a COM object decides itself
// when it goes.
struct ComRelease {
    void operator()(IUnknown* object) const { object->Release(); }
};
template <typename Interface> using ComPointer = std::unique_ptr<Interface, ComRelease>;

// A library of the system folder, loaded once and kept: objects it hands out may outlive any one call.
HMODULE SystemLibrary(const wchar_t* name) {
    // GetModuleHandleW adds no reference to a module that is already loaded, so there is nothing
    // to give back.
    if (const HMODULE loaded = GetModuleHandleW(name)) {
        return loaded;
    }
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    // A value of MAX_PATH or more is the size the buffer would have needed, not a length written
    // to it.
    if (length == 0 || length >= MAX_PATH) {
        return nullptr;
    }
    return LoadLibraryW((std::wstring(folder, length) + L"\\" + name).c_str());
}

template <typename Function> Function Export(HMODULE module, const char* name) {
    // GetProcAddress returns a generic function pointer; the cast goes through void* to keep GCC quiet.
    return module != nullptr ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)))
                             : nullptr;
}

// True when the question is about the window itself, not one of its numbered parts. get_accName
// and get_accRole answer only that case from `identity_`.
bool IsSelf(const VARIANT& child) {
    return child.vt == VT_I4 && child.lVal == CHILDID_SELF;
}

// The system's accessible object of a client area, with our role and name in place of what it would guess.
class TAccessibleClient final : public IAccessible {
public:
    TAccessibleClient(ComPointer<IAccessible> standard, AccessibleIdentity identity, SysAllocStringFn allocString)
        : standard_(std::move(standard)), identity_(std::move(identity)), allocString_(allocString) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        // IUnknown and IDispatch are bases of IAccessible, so one pointer serves all three; the
        // caller owes a Release for the reference added.
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IDispatch) || iid == __uuidof(IAccessible)) {
            *object = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&references_);
        if (left == 0) {
            // The destructor is private with default_delete as its friend, so the object is
            // deleted through a unique_ptr; `left` is a local copy, still usable after the object
            // is gone.
            std::unique_ptr<TAccessibleClient> last(this);
        }
        return static_cast<ULONG>(left);
    }

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return standard_->GetTypeInfoCount(count); }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override {
        return standard_->GetTypeInfo(index, locale, info);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                                            DISPID* ids) override {
        return standard_->GetIDsOfNames(iid, names, count, locale, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* parameters,
                                     VARIANT* result, EXCEPINFO* exception, UINT* badArgument) override {
        return standard_->Invoke(id, iid, locale, flags, parameters, result, exception, badArgument);
    }

    // The caller frees the name as a BSTR, so each call allocates a new one with SysAllocString; a
    // null from it is reported as out of memory.
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
        if (!IsSelf(child)) {
            return standard_->get_accName(child, name);
        }
        if (name == nullptr) {
            return E_POINTER;
        }
        *name = allocString_(identity_.name.c_str());
        return *name != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
        if (!IsSelf(child)) {
            return standard_->get_accRole(child, role);
        }
        if (role == nullptr) {
            return E_POINTER;
        }
        role->vt = VT_I4;
        role->lVal = identity_.role;
        return S_OK;
    }

    // From here to put_accValue `identity_` plays no part: arguments, child ids included, and
    // results pass unchanged, so state, location and children are what the standard object
    // reports.
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override { return standard_->get_accParent(parent); }
    HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override { return standard_->get_accChildCount(count); }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** object) override {
        return standard_->get_accChild(child, object);
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
        return standard_->get_accValue(child, value);
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* text) override {
        return standard_->get_accDescription(child, text);
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
        return standard_->get_accState(child, state);
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override {
        return standard_->get_accHelp(child, help);
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, LONG* topic) override {
        return standard_->get_accHelpTopic(file, child, topic);
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override {
        return standard_->get_accKeyboardShortcut(child, shortcut);
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* child) override { return standard_->get_accFocus(child); }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* children) override {
        return standard_->get_accSelection(children);
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
        return standard_->get_accDefaultAction(child, action);
    }
    HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT child) override {
        return standard_->accSelect(flags, child);
    }
    HRESULT STDMETHODCALLTYPE accLocation(LONG* left, LONG* top, LONG* width, LONG* height, VARIANT child) override {
        return standard_->accLocation(left, top, width, height, child);
    }
    HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* end) override {
        return standard_->accNavigate(direction, start, end);
    }
    HRESULT STDMETHODCALLTYPE accHitTest(LONG left, LONG top, VARIANT* child) override {
        return standard_->accHitTest(left, top, child);
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
        return standard_->accDoDefaultAction(child);
    }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override {
        return standard_->put_accName(child, name);
    }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override {
        return standard_->put_accValue(child, value);
    }

private:
    ~TAccessibleClient() = default;
    friend struct std::default_delete<TAccessibleClient>;

    // Starts at 1 for whoever creates the object; AnswerGetObject gives that reference up at its
    // end.
    LONG references_ = 1;
    ComPointer<IAccessible> standard_;
    AccessibleIdentity identity_;
    // Looked up by AnswerGetObject, which makes no object when the function is not found.
    SysAllocStringFn allocString_;
};

} // namespace

// The service keeps the name for the window's client area, so the window has no message to answer
// for it. False when the service cannot be created or refuses the name.
bool AnnotateAccessibleName(HWND window, const std::wstring& name) {
    IAccPropServices* raw = nullptr;
    // In-process on the GUI thread's apartment.
    Application().EnterComApartment();
    if (FAILED(CoCreateInstance(kAccPropServicesClass, nullptr, CLSCTX_INPROC_SERVER, kAccPropServicesInterface,
                                reinterpret_cast<void**>(&raw))) ||
        raw == nullptr) {
        return false;
    }
    const ComPointer<IAccPropServices> services(raw);
    return SUCCEEDED(services->SetHwndPropStr(window, static_cast<DWORD>(OBJID_CLIENT),
                                              static_cast<DWORD>(CHILDID_SELF), kNameProperty, name.c_str()));
}

// Returns the answer to WM_GETOBJECT; 0 when the request is for something other than the client
// area or when a step fails.
LRESULT AnswerGetObject(HWND window, WPARAM wParam, LPARAM lParam, const AccessibleIdentity& identity) {
    // Compared as 32-bit values, because the id, -4, may arrive in a 64-bit lParam with or without
    // its sign extended.
    if (static_cast<LONG>(lParam) != static_cast<LONG>(OBJID_CLIENT)) {
        return 0;
    }
    const HMODULE oleacc = SystemLibrary(L"oleacc.dll");
    const auto createStandard = Export<CreateStdAccessibleObjectFn>(oleacc, "CreateStdAccessibleObject");
    const auto lresultFromObject = Export<LresultFromObjectFn>(oleacc, "LresultFromObject");
    const auto allocString = Export<SysAllocStringFn>(SystemLibrary(L"oleaut32.dll"), "SysAllocString");
    if (createStandard == nullptr || lresultFromObject == nullptr || allocString == nullptr) {
        return 0;
    }
    IAccessible* raw = nullptr;
    if (FAILED(createStandard(window, OBJID_CLIENT, __uuidof(IAccessible), reinterpret_cast<void**>(&raw))) ||
        raw == nullptr) {
        return 0;
    }
    // `raw` goes into a ComPointer first, so it is released even if making the wrapper throws.
    auto client = std::make_unique<TAccessibleClient>(ComPointer<IAccessible>(raw), identity, allocString);
    // LresultFromObject takes a reference of its own; ours ends with this call.
    const LRESULT result = lresultFromObject(__uuidof(IAccessible), wParam, client.get());
    // release() ends the unique_ptr's hold without deleting, then Release drops the reference the
    // object was created with. If LresultFromObject failed and kept none, the object is deleted
    // here.
    client.release()->Release();
    // A failure comes back as a negative HRESULT and becomes 0, the answer for no object.
    return result > 0 ? result : 0;
}

std::wstring CaptionWithoutMnemonic(const std::wstring& caption) {
    std::wstring text;
    for (std::size_t i = 0; i < caption.size(); ++i) {
        // The mark is skipped and the next character copied whatever it is: "&OK" gives "OK" and
        // "Save && Close" gives "Save & Close". A lone "&" at the end has nothing after it and
        // stays.
        if (caption[i] == L'&' && i + 1 < caption.size()) {
            ++i;
        }
        text.push_back(caption[i]);
    }
    return text;
}

} // namespace sigilbox
