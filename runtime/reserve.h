// The memory reserve for libHaru: a fixed arena in the plugin's own memory
// that answers an allocation the host refused.
//
// libHaru does not check every allocation it makes, and on some failure
// paths it frees an object and goes on using it. So a refusal is never
// passed on while the reserve can serve it: libHaru gets memory, finishes
// its call on its normal path, and the command that made the call raises
// libHaru's memory error afterwards (see RuntimeRefusals in runtime.h).
#pragma once

#include <cstddef>
#include <cstdint>

// The arena's size. libHaru's largest single allocation in ordinary use is
// a CMap encoder's table (about 257 KiB); the reserve holds a few of them.
constexpr size_t kReserveSize = 1 << 20;

// A block of the reserve, aligned for any type; null when no free run of
// the arena is large enough.
void *ReserveAlloc(size_t size);
// The arena (runtime/reserve.cpp).
alignas(std::max_align_t) extern unsigned char gReserveArena[kReserveSize];
// Whether a block lies in the reserve (then only ReserveFree may free it).
inline bool InReserve(const void *block) {
    const auto address = reinterpret_cast<uintptr_t>(block);
    const auto start = reinterpret_cast<uintptr_t>(gReserveArena);
    return address >= start && address < start + kReserveSize;
}
void ReserveFree(void *block);
// Bytes of the reserve in blocks not yet freed, headers included.
size_t ReserveBytesInUse();
