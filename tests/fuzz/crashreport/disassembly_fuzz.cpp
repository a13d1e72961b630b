// Any bytes at any address as the failing code: the listing has at most `limit` lines, each marked or not, at most
// one marked, and all the decoder's memory goes back to the functions it was handed. The bytes lie once right before
// and once right after a page that cannot be read: a read outside them, by our code or by the disassembler, ends the
// run with a fault.
#include "crash/report/Disassembly.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace sigilbox::crash;

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Blocks handed out through the decoder's memory functions and not yet released.
long gOpenBlocks = 0;

const DecoderMemory kCountedMemory{
    [](std::size_t size) noexcept {
        void* block = std::malloc(size);
        gOpenBlocks += block != nullptr;
        return block;
    },
    [](std::size_t count, std::size_t size) noexcept {
        void* block = std::calloc(count, size);
        gOpenBlocks += block != nullptr;
        return block;
    },
    [](void* block, std::size_t size) noexcept {
        void* moved = std::realloc(block, size);
        gOpenBlocks += (block == nullptr && moved != nullptr) ? 1 : 0;
        return moved;
    },
    [](void* block) noexcept {
        gOpenBlocks -= block != nullptr;
        std::free(block);
    },
};

// Three pages, the outer two unreadable: the bytes go at the end or at the start of the middle one.
class GuardedPage {
public:
    GuardedPage() : size_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))) {
        void* pages = mmap(nullptr, 3 * size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        Require(pages != MAP_FAILED);
        middle_ = static_cast<std::uint8_t*>(pages) + size_;
        Require(mprotect(middle_, size_, PROT_READ | PROT_WRITE) == 0);
    }
    std::size_t Size() const { return size_; }
    std::span<const std::uint8_t> AtEnd(const std::uint8_t* data, std::size_t size) {
        std::memcpy(middle_ + size_ - size, data, size);
        return {middle_ + size_ - size, size};
    }
    std::span<const std::uint8_t> AtStart(const std::uint8_t* data, std::size_t size) {
        std::memcpy(middle_, data, size);
        return {middle_, size};
    }

private:
    std::size_t size_;
    std::uint8_t* middle_ = nullptr;
};

std::uint64_t Take(const std::uint8_t*& data, std::size_t& size, std::size_t bytes) {
    std::uint64_t value = 0;
    for (; bytes > 0 && size > 0; --bytes, --size) {
        value = value << 8 | *data++;
    }
    return value;
}

void CheckListing(const CodeView& code, const ListingFault& fault, int limit, int pointerBytes) {
    const ListingNames names{[](std::uintptr_t) { return std::wstring(L"f"); },
                             [](std::uintptr_t address) { return std::wstring(address % 3 ? L"a.cpp 1" : L""); }};
    const std::optional<std::wstring> text = DisassemblyText(code, fault, limit, names, kCountedMemory, pointerBytes);
    Require(text.has_value());
    Require(gOpenBlocks == 0);
    int lines = 0, marked = 0;
    for (std::size_t at = 0; at < text->size(); ++lines) {
        const std::size_t end = text->find(L"\r\n", at);
        Require(end != std::wstring::npos);
        Require(text->compare(at, 2, L"  ") == 0 || text->compare(at, 2, L"> ") == 0);
        marked += text->compare(at, 2, L"> ") == 0;
        at = end + 2;
    }
    Require(lines >= 1 && lines <= std::max(limit, 1));
    Require(marked <= 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static GuardedPage page;
    const unsigned flags = static_cast<unsigned>(Take(data, size, 1));
    const int limit = static_cast<int>(Take(data, size, 1)) - 8; // a few below zero too
    const std::uintptr_t start = static_cast<std::uintptr_t>(Take(data, size, 8));
    ListingFault fault;
    fault.address = start + static_cast<std::uintptr_t>(Take(data, size, 2)) - 16;
    fault.followsCall = (flags & 2) != 0;
    fault.functionStart = (flags & 4) != 0 ? start + static_cast<std::uintptr_t>(Take(data, size, 2)) : 0;
    if (size > page.Size()) {
        return 0;
    }
    const int pointerBytes = (flags & 1) != 0 ? 8 : 4;
    const bool cutOff = (flags & 8) != 0;
    CheckListing({true, start, page.AtEnd(data, size), cutOff}, fault, limit, pointerBytes);
    CheckListing({true, start, page.AtStart(data, size), cutOff}, fault, limit, pointerBytes);
    return 0;
}
