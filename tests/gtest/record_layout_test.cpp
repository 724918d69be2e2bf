// The service record's layout: the documented operations first, in their
// documented order with nothing between them, then this host's additions.
// A real host hands over exactly the documented part, so a field moved or
// slipped in among them would make the plugin read every later service
// from the wrong slot.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "runtime/services.h"

namespace {

// The documented record, group by group, in its order.
#define DOCUMENTED_OPERATIONS(X)                                                                       \
    /* script interface */                                                                             \
    X(vm_gettop) X(vm_settop) X(vm_pushvalue) X(vm_type) X(vm_isnumber) X(vm_tonumber) X(vm_tostring) \
    X(vm_touserdata) X(vm_checkstring) X(vm_optstring) X(vm_checknumber) X(vm_optnumber)              \
    X(vm_checktable) X(vm_checktype) X(vm_checkfilename) X(vm_checkid) X(vm_pushnil) X(vm_pushnumber) \
    X(vm_pushstring) X(vm_newtable) X(vm_gettable) X(vm_rawget) X(vm_rawgeti) X(vm_settable)         \
    X(vm_rawset) X(vm_rawseti) X(vm_newuserdata) X(vm_getmetatable) X(vm_setmetatable) X(vm_error)    \
    /* plugin services */                                                                              \
    X(host_register_error) X(host_set_error_string) X(host_set_error_int) X(host_alloc) X(host_free)  \
    X(host_query) X(host_install_hook)                                                                 \
    /* file services */                                                                                \
    X(host_fopen) X(host_fclose) X(host_fseek) X(host_fread) X(host_fwrite) X(host_feof)              \
    X(host_temp_name) X(host_delete_file)                                                              \
    /* runtime library services */                                                                     \
    X(clib_malloc) X(clib_free) X(clib_vsnprintf) X(clib_strcmp) X(clib_time)                          \
    /* brush and font services, the built-in font block */                                            \
    X(host_lock_brush) X(host_unlock_brush) X(host_find_font) X(host_builtin_fonts)                    \
    /* JPEG services */                                                                                \
    X(jpeg_CreateCompress) X(jpeg_set_defaults) X(jpeg_set_quality) X(jpeg_start_compress)            \
    X(jpeg_write_scanlines) X(jpeg_finish_compress) X(jpeg_destroy_compress)

// What this project's host adds, in the order it adds them.
#define ADDITIONS(X) X(vm_testudata) X(host_fdiscard) X(host_block_size)

struct Field {
    const char *name;
    size_t offset;
    size_t size;
};

#define FIELD(name) Field{#name, offsetof(TessaryServices, name), sizeof(TessaryServices::name)},
constexpr Field kDocumented[] = {DOCUMENTED_OPERATIONS(FIELD)};
constexpr Field kAdditions[] = {ADDITIONS(FIELD)};
#undef FIELD

// Each field starts where the one before it ends: nothing undeclared sits
// between two listed ones, and none is out of order.
template <size_t N>
void ExpectContiguous(const Field (&fields)[N], size_t start, const char *what) {
    size_t end = start;
    for (const Field &field : fields) {
        EXPECT_EQ(field.offset, end) << what << ": " << field.name
                                     << " is not where the field listed before it ends";
        end = field.offset + field.size;
    }
}

TEST(ServiceRecord, DocumentedOperationsComeFirstInTheirOrder) {
    ExpectContiguous(kDocumented, 0, "documented record");
}

TEST(ServiceRecord, AdditionsFollowTheDocumentedRecordAndNothingElse) {
    const Field &last = kDocumented[sizeof kDocumented / sizeof kDocumented[0] - 1];
    ExpectContiguous(kAdditions, last.offset + last.size, "additions");
    const Field &lastAddition = kAdditions[sizeof kAdditions / sizeof kAdditions[0] - 1];
    EXPECT_EQ(sizeof(TessaryServices), lastAddition.offset + lastAddition.size)
        << "the record holds a field after the last listed addition";
    EXPECT_EQ(static_cast<size_t>(TESSARY_ADDITIONS), sizeof kAdditions / sizeof kAdditions[0])
        << "the host announces a different count of additions than the record holds";
}

} // namespace
