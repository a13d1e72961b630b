// Text that holds a secret (a password): every block of storage it gives back, on destruction, on reallocation and
// on clearing, is overwritten with zeros first, so no copy of the secret is left on the heap.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

namespace sigilbox {

// Overwrites `size` bytes with zeros through volatile stores, which the optimiser may not drop even when the memory
// is freed right afterwards (the portable counterpart of SecureZeroMemory).
void WipeMemory(void* data, std::size_t size) noexcept;

// Hands out storage from `Upstream` and wipes every block before it goes back.
template <class T, class Upstream = std::allocator<T>> class WipingAllocator {
    using Traits = std::allocator_traits<Upstream>;

public:
    using value_type = T;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    using is_always_equal = typename Traits::is_always_equal;
    template <class U> struct rebind { using other = WipingAllocator<U, typename Traits::template rebind_alloc<U>>; };

    WipingAllocator() = default;
    explicit WipingAllocator(const Upstream& upstream) : upstream_(upstream) {}
    template <class U, class UUpstream>
    WipingAllocator(const WipingAllocator<U, UUpstream>& other) : upstream_(other.upstream()) {}

    T* allocate(std::size_t n) { return Traits::allocate(upstream_, n); }
    void deallocate(T* p, std::size_t n) noexcept {
        WipeMemory(p, n * sizeof(T));
        Traits::deallocate(upstream_, p, n);
    }
    const Upstream& upstream() const { return upstream_; }

    template <class U, class UUpstream> bool operator==(const WipingAllocator<U, UUpstream>& other) const {
        return upstream_ == other.upstream();
    }

private:
    Upstream upstream_{};
};

// A growable run of characters with a terminating zero after the last one. It never keeps a secret in the object
// itself (no small-string buffer): all characters live in wiped heap storage. Move-only, so no copy appears unseen.
template <class CharT, class Upstream = std::allocator<CharT>> class BasicWipingString {
public:
    using Allocator = WipingAllocator<CharT, Upstream>;

    BasicWipingString() = default;
    explicit BasicWipingString(const Upstream& upstream) : chars_(Allocator(upstream)) {}
    BasicWipingString(BasicWipingString&&) noexcept = default;
    BasicWipingString& operator=(BasicWipingString&&) noexcept = default;
    BasicWipingString(const BasicWipingString&) = delete;
    BasicWipingString& operator=(const BasicWipingString&) = delete;
    ~BasicWipingString() { clear(); }

    std::size_t size() const { return chars_.empty() ? 0 : chars_.size() - 1; }
    bool empty() const { return size() == 0; }
    std::size_t capacity() const { return chars_.capacity() == 0 ? 0 : chars_.capacity() - 1; }
    const CharT* c_str() const { return chars_.empty() ? &kEmpty : chars_.data(); }
    CharT* data() { return chars_.empty() ? nullptr : chars_.data(); }
    std::basic_string_view<CharT> view() const { return {c_str(), size()}; }

    // Makes room for `count` characters and the terminator in one block.
    void reserve(std::size_t count) { chars_.reserve(count + 1); }
    void push_back(CharT c) {
        Terminate();
        chars_.back() = c;
        chars_.push_back(CharT{});
    }
    void append(std::basic_string_view<CharT> text) {
        // The room first, so nothing below can throw and leave the text without its terminator.
        reserve(size() + text.size());
        Terminate();
        chars_.pop_back();
        chars_.insert(chars_.end(), text.begin(), text.end());
        chars_.push_back(CharT{});
    }
    // Sets the length to `count`: added characters are zero (room for a call that fills a buffer through data()),
    // dropped ones are wiped.
    void resize(std::size_t count) {
        if (count < size()) {
            WipeMemory(chars_.data() + count, (size() - count) * sizeof(CharT));
        }
        chars_.resize(count + 1, CharT{});
        chars_.back() = CharT{};
    }
    // Wipes the characters; the storage is kept for reuse.
    void clear() noexcept {
        WipeMemory(chars_.data(), chars_.size() * sizeof(CharT));
        chars_.clear();
    }

private:
    void Terminate() {
        if (chars_.empty()) {
            chars_.push_back(CharT{});
        }
    }
    static constexpr CharT kEmpty{};
    std::vector<CharT, Allocator> chars_;
};

using WipingU16String = BasicWipingString<char16_t>;
using WipingWString = BasicWipingString<wchar_t>;

} // namespace sigilbox
