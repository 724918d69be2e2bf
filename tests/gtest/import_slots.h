// An object's import slots as the loader left them, for the tests that
// check which functions libhpdf calls.
#pragma once

#include <link.h>

#include <cstdint>
#include <cstring>
#include <utility>

struct ObjectSearch {
    uintptr_t probe;
    ElfW(Addr) base = 0;
    const ElfW(Dyn) *dynamic = nullptr;
};

inline int FindObject(dl_phdr_info *info, size_t, void *data) {
    auto *search = static_cast<ObjectSearch *>(data);
    bool holds = false;
    const ElfW(Dyn) *dynamic = nullptr;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        if (ph.p_type == PT_LOAD && search->probe >= start && search->probe < start + ph.p_memsz) holds = true;
        if (ph.p_type == PT_DYNAMIC) dynamic = reinterpret_cast<const ElfW(Dyn) *>(start);
    }
    if (!holds) return 0;
    search->base = info->dlpi_addr;
    search->dynamic = dynamic;
    return 1;
}

// The slot of the object holding `probe` that imports `name`; null if none.
inline void **ImportSlot(const void *probe, const char *name) {
    ObjectSearch search{reinterpret_cast<uintptr_t>(probe)};
    dl_iterate_phdr(FindObject, &search);
    if (!search.dynamic) return nullptr;
    auto address = [&](ElfW(Addr) value) { return value < search.base ? search.base + value : value; };
    const ElfW(Sym) *symbols = nullptr;
    const char *strings = nullptr;
    std::vector<std::pair<uintptr_t, size_t>> tables;
    uintptr_t plt = 0, rela = 0;
    size_t pltSize = 0, relaSize = 0;
    for (const ElfW(Dyn) *d = search.dynamic; d->d_tag != DT_NULL; ++d) {
        switch (d->d_tag) {
        case DT_SYMTAB:
            symbols = reinterpret_cast<const ElfW(Sym) *>(address(d->d_un.d_ptr));
            break;
        case DT_STRTAB:
            strings = reinterpret_cast<const char *>(address(d->d_un.d_ptr));
            break;
        case DT_JMPREL:
            plt = address(d->d_un.d_ptr);
            break;
        case DT_PLTRELSZ:
            pltSize = d->d_un.d_val;
            break;
        case DT_RELA:
            rela = address(d->d_un.d_ptr);
            break;
        case DT_RELASZ:
            relaSize = d->d_un.d_val;
            break;
        default:
            break;
        }
    }
    for (auto [table, bytes] : {std::pair{plt, pltSize}, std::pair{rela, relaSize}}) {
        const auto *entries = reinterpret_cast<const ElfW(Rela) *>(table);
        for (size_t i = 0; table && i < bytes / sizeof(ElfW(Rela)); ++i) {
            size_t symbol = ELF64_R_SYM(entries[i].r_info);
            if (symbol && std::strcmp(strings + symbols[symbol].st_name, name) == 0)
                return reinterpret_cast<void **>(search.base + entries[i].r_offset);
        }
    }
    return nullptr;
}
