/*
 * Keeps the host's service record and copies its optional functions and file services into
 * globals, which KeepRecord fills together and ForgetRecord clears together.
 */
#include "runtime/record.h"

const TessaryServices *S = nullptr;
HostAdditions g_additions{};
HostFileServices g_files{};

void LearnAdditions() {
    g_additions = HostAdditions{};
    uint32_t count = 0;
    // count stays 0 when the host has no host_query or leaves the tag unanswered, so every
    // addition then stays null.
    const TessaryTag tags[] = {{QUERY_ADDITIONS, &count}, {0, nullptr}};
    if (S->host_query != nullptr) S->host_query(tags);
    // The fields past the documented record are read only as far as the
    // host says its record reaches.
    if (count >= 1) g_additions.testUdata = S->vm_testudata;
    // The counts are cumulative: 2 gives testUdata and discard but leaves blockSize null.
    if (count >= 2) g_additions.discard = S->host_fdiscard;
    if (count >= 3) g_additions.blockSize = S->host_block_size;
}

void KeepRecord(const TessaryServices *services) {
    S = services;
    LearnAdditions();
    const HostFileServices files{S->host_fopen, S->host_fclose, S->host_fseek,
                                 S->host_fread, S->host_fwrite, S->host_feof};
    // A partial set would let a stream opened by the host reach a C library function, which cannot
    // use it.
    const bool whole = files.open && files.close && files.seek && files.read && files.write && files.eof;
    g_files = whole ? files : HostFileServices{};
}

void ForgetRecord() {
    S = nullptr;
    g_additions = HostAdditions{};
    g_files = HostFileServices{};
}

// Reads through S untested, so a record must be kept first.
bool HostHasJpeg() {
    return S->jpeg_CreateCompress && S->jpeg_set_defaults && S->jpeg_set_quality && S->jpeg_start_compress &&
           S->jpeg_write_scanlines && S->jpeg_finish_compress && S->jpeg_destroy_compress;
}
