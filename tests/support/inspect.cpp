// `inspect`: snapshots of PDF files for the Lua tests.
//
// A file is read with libqpdf into a plain C++ snapshot first, where qpdf's
// exceptions are caught; only then is the snapshot turned into Lua tables.
// The snapshot is owned by a userdata while it is converted, so a Lua error
// (which unwinds with a long jump) never crosses a frame holding a C++
// object with a destructor: the userdata's __gc frees it.
// qpdf: use its current interface only, without the PointerHolder shims.
#define POINTERHOLDER_TRANSITION 4

#include "support.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <png.h>

#include "checks/fontcheck.h"
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace tessary_test {
namespace {

// This name is the registry key of the holder's metatable. RegisterInspect creates it,
// NewSnapshotHolder attaches it and CollectSnapshotHolder checks for it, so all three have to use
// the same string.
constexpr const char *kSnapshotType = "tessary_test.snapshot";

// One object of any type, where kind tells which of the other members mean something. It holds
// copies and no qpdf handles, so it stays usable after the QPDF it came from is destroyed.
struct Value {
    enum class Kind { Null, Boolean, Integer, Real, Name, String, Array, Dictionary, Stream, Reference };
    Kind kind = Kind::Null;
    bool boolean = false;
    long long integer = 0;
    double real = 0;
    std::string text;                                  // name (with its slash) or string bytes
    std::vector<Value> items;                          // array items
    std::vector<std::pair<std::string, Value>> entries; // dictionary, or a stream's dictionary
    std::string data, raw;                             // stream data, decoded and as stored
    // False for a stream means that data is merely a copy of raw.
    bool decoded = false;
    size_t object = 0;                                 // Reference: index into Snapshot::objects
};

// An object is known by its position in Snapshot::objects. References store that position, and the
// Lua side keeps the matching table at position + 1.
struct IndirectObject {
    std::string id;  // "N G"
    Value value;
};

struct Operation {
    std::string op;
    std::vector<Value> args;
};

// The dictionary goes through Convert like any other value, so an indirect page is a Reference and
// ends up as the same Lua table that the page tree points to.
struct Page {
    Value dict;
    std::vector<Operation> ops;
};

// A snapshot is complete only after SnapshotBuilder::Drain has run. Before that, queued entries in
// objects have an id but still a null value.
struct Snapshot {
    std::string version;
    bool encrypted = false;
    std::vector<std::string> warnings;
    Value trailer;
    std::vector<IndirectObject> objects;
    std::vector<Page> pages;
};

// Converts qpdf objects; each indirect object is converted once and
// referred to by index, so shared objects and cycles stay shared.
class SnapshotBuilder {
public:
    // Only a reference is kept, so the snapshot has to outlive the builder.
    explicit SnapshotBuilder(Snapshot &snapshot) : snapshot_(snapshot) {}

    // An indirect object is never entered here, only numbered and queued. A page and its parent
    // can therefore refer to each other without endless recursion, and only direct nesting deepens
    // the C++ stack. Null is tested first, so a reference to a null object becomes a plain null
    // and takes no slot.
    Value Convert(QPDFObjectHandle handle) {
        if (handle.isNull()) return Value{};
        if (handle.isIndirect()) {
            Value ref;
            ref.kind = Value::Kind::Reference;
            ref.object = IndexOf(handle);
            return ref;
        }
        return ConvertDirect(handle);
    }

    // Converts the objects that Convert queued, until none is left.
    void Drain() {
        // Converting one object may queue others, so the queue is tested again after each one
        // instead of being walked once.
        while (!pending_.empty()) {
            auto [index, handle] = pending_.front();
            pending_.pop_front();
            // The conversion may append to snapshot_.objects and move its storage. The result is
            // built in a local and the slot looked up afterwards, because a reference to the slot
            // held across this call could dangle.
            Value value = ConvertDirect(handle);
            snapshot_.objects[index].value = std::move(value);
        }
    }

private:
    size_t IndexOf(QPDFObjectHandle handle) {
        QPDFObjGen og = handle.getObjGen();
        auto found = index_.find(og);
        if (found != index_.end()) return found->second;
        // The index is the size before the new entry is appended, so the first object gets 0.
        size_t index = snapshot_.objects.size();
        snapshot_.objects.push_back({std::to_string(og.getObj()) + " " + std::to_string(og.getGen()), Value{}});
        // The object is registered before its content is converted. When it later turns out to
        // refer to itself, the lookup above finds this index and does not queue it twice.
        index_.emplace(og, index);
        pending_.emplace_back(index, handle);
        return index;
    }

    void ConvertEntries(QPDFObjectHandle dict, Value &into) {
        for (auto &[key, item] : dict.ditems()) {
            // In PDF an entry whose value is null counts as absent, so it is not recorded.
            if (item.isNull()) continue;
            // The key loses its slash, so /Type is stored as "Type", while names used as values
            // keep theirs. A key that is only a slash becomes the empty string.
            into.entries.emplace_back(key.size() > 1 ? key.substr(1) : std::string(), Convert(item));
        }
    }

    // Looks at the object itself even when the handle is indirect, which is how Drain gets at the
    // content behind a reference. The outermost result is never a Reference, and PushValue depends
    // on that when it follows one.
    Value ConvertDirect(QPDFObjectHandle handle) {
        Value v;
        if (handle.isBool()) {
            v.kind = Value::Kind::Boolean;
            v.boolean = handle.getBoolValue();
        } else if (handle.isInteger()) {
            v.kind = Value::Kind::Integer;
            v.integer = handle.getIntValue();
        } else if (handle.isReal()) {
            v.kind = Value::Kind::Real;
            v.real = handle.getNumericValue();
        } else if (handle.isName()) {
            v.kind = Value::Kind::Name;
            v.text = handle.getName();
        } else if (handle.isString()) {
            v.kind = Value::Kind::String;
            v.text = handle.getStringValue();
        } else if (handle.isArray()) {
            v.kind = Value::Kind::Array;
            // Null elements are kept at this stage; they are dropped when the array becomes a Lua
            // table.
            for (auto &item : handle.aitems()) v.items.push_back(Convert(item));
        } else if (handle.isStream()) {
            v.kind = Value::Kind::Stream;
            ConvertEntries(handle.getDict(), v);
            // The stored bytes are read outside the try block, so failing to get them fails the
            // whole snapshot, whereas failing to decode them only leaves decoded false.
            std::shared_ptr<Buffer> raw = handle.getRawStreamData();
            v.raw.assign(reinterpret_cast<const char *>(raw->getBuffer()), raw->getSize());
            try {
                std::shared_ptr<Buffer> data = handle.getStreamData(qpdf_dl_generalized);
                v.data.assign(reinterpret_cast<const char *>(data->getBuffer()), data->getSize());
                v.decoded = true;
            } catch (const std::exception &) {
                v.data = v.raw;  // a filter qpdf does not decode (DCT, say): the bytes as stored
            }
        } else if (handle.isDictionary()) {
            v.kind = Value::Kind::Dictionary;
            ConvertEntries(handle, v);
        } else if (handle.isOperator()) {
            v.kind = Value::Kind::Name;
            v.text = handle.getOperatorValue();
        }
        // An object that matches none of the tests stays Null.
        return v;
    }

    Snapshot &snapshot_;
    // The key holds both object and generation number, so two generations of one number count as
    // different objects.
    std::map<QPDFObjGen, size_t> index_;
    // Work waits here instead of on the call stack, so a long chain of references does not deepen
    // the recursion.
    std::deque<std::pair<size_t, QPDFObjectHandle>> pending_;
};

// Collects a content stream's operators with their operands.
class OperationCollector : public QPDFObjectHandle::ParserCallbacks {
public:
    OperationCollector(SnapshotBuilder &builder, std::vector<Operation> &ops) : builder_(builder), ops_(ops) {}

    // In a content stream the operands come before their operator, so they are gathered until one
    // arrives. For "1 0 0 RG" three numbers are collected, and RG then becomes an operation with
    // those three arguments.
    void handleObject(QPDFObjectHandle object, size_t, size_t) override {
        if (object.isOperator()) {
            ops_.push_back({object.getOperatorValue(), std::move(operands_)});
            // A moved-from vector is valid but its content is not specified, so it is cleared
            // before the next operator's operands are gathered.
            operands_.clear();
        } else if (!object.isInlineImage()) {
            // The bytes of an inline image are left out, so they do not show up as an argument of
            // the operator that follows them.
            operands_.push_back(builder_.Convert(object));
        }
    }
    // Operands still waiting at the end have no operator to belong to and are discarded with the
    // collector.
    void handleEOF() override {}

private:
    SnapshotBuilder &builder_;
    std::vector<Operation> &ops_;
    std::vector<Value> operands_;
};

// Has to run last. qpdf resolves objects and reads streams as they are asked for, so parsing the
// pages and draining the queue can both add warnings.
void CollectWarnings(QPDF &pdf, Snapshot &snapshot) {
    for (const QPDFExc &w : pdf.getWarnings()) snapshot.warnings.push_back(w.what());
}

void CopyMessage(const char *text, char *message, size_t limit) {
    // Longer text is cut to fit, and the result is always terminated. The caller's buffer is a
    // plain array, so a Lua error raised afterwards has nothing to destroy.
    std::snprintf(message, limit, "%s", text);
}

// Reads a PDF file into a snapshot; null with a message when qpdf cannot.
Snapshot *BuildFileSnapshot(const char *path, const char *password, char *message, size_t limit) noexcept {
    // No exception may leave this function, since the callers are Lua C functions. If something
    // throws, the unique_ptr frees the half-built snapshot and the caller gets null with the
    // message.
    try {
        auto snapshot = std::make_unique<Snapshot>();
        QPDF pdf;
        // This only stops qpdf from printing warnings; they are still recorded and collected
        // below.
        pdf.setSuppressWarnings(true);
        pdf.processFile(path, password);
        snapshot->version = pdf.getPDFVersion();
        snapshot->encrypted = pdf.isEncrypted();
        SnapshotBuilder builder(*snapshot);
        // Page lookup first: qpdf may repair the page tree while it walks it.
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
        snapshot->trailer = builder.Convert(pdf.getTrailer());
        for (QPDFPageObjectHelper &page : pages) {
            snapshot->pages.emplace_back();
            // The reference stays good for this iteration because the builder appends to objects,
            // never to pages. The collector writes straight into this page's ops.
            Page &into = snapshot->pages.back();
            into.dict = builder.Convert(page.getObjectHandle());
            OperationCollector collector(builder, into.ops);
            page.parseContents(&collector);
        }
        // The trailer and all pages have queued their objects by now, and the queue needs the open
        // QPDF, so it is emptied before pdf goes out of scope.
        builder.Drain();
        CollectWarnings(pdf, *snapshot);
        // Ownership passes to the caller, which stores the pointer in its userdata at once.
        return snapshot.release();
    } catch (const std::exception &e) {
        CopyMessage(e.what(), message, limit);
    } catch (...) {
        CopyMessage("unknown failure", message, limit);
    }
    return nullptr;
}

// Parses content-stream bytes into one page's operations.
Snapshot *BuildOpsSnapshot(const char *data, size_t size, char *message, size_t limit) noexcept {
    try {
        auto snapshot = std::make_unique<Snapshot>();
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        // The stream has to belong to some document, so an empty one is set up to hold it.
        pdf.emptyPDF();
        // The length is given explicitly, so zero bytes in the input do not cut it short.
        QPDFObjectHandle stream = pdf.newStream(std::string(data, size));
        SnapshotBuilder builder(*snapshot);
        // Exactly one page is made, with its dictionary left null. InspectOps reads its operations
        // from pages[0].
        snapshot->pages.emplace_back();
        OperationCollector collector(builder, snapshot->pages.back().ops);
        QPDFObjectHandle::parseContentStream(stream, &collector);
        builder.Drain();
        CollectWarnings(pdf, *snapshot);
        return snapshot.release();
    } catch (const std::exception &e) {
        CopyMessage(e.what(), message, limit);
    } catch (...) {
        CopyMessage("unknown failure", message, limit);
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Snapshot to Lua. Only references and indexes live in these frames.

bool IsContainer(const Value &v) {
    // These kinds become Lua tables, which have identity and so must be shared between references.
    // The others are pushed by value.
    return v.kind == Value::Kind::Array || v.kind == Value::Kind::Dictionary || v.kind == Value::Kind::Stream;
}

// Declared ahead because PushValue and FillTable call each other for nested containers.
void FillTable(lua_State *L, int table, const Snapshot &s, const Value &v, int memo);

// Pushes a value; a null pushes nil.
void PushValue(lua_State *L, const Snapshot &s, const Value &v, int memo) {
    // Each level of nesting keeps values on the Lua stack, so room is requested at every level.
    // When there is none, this raises an error with the given text instead of overrunning the
    // stack.
    luaL_checkstack(L, 6, "PDF objects nested too deeply");
    switch (v.kind) {
    case Value::Kind::Null: lua_pushnil(L); break;
    case Value::Kind::Boolean: lua_pushboolean(L, v.boolean); break;
    case Value::Kind::Integer: lua_pushinteger(L, static_cast<lua_Integer>(v.integer)); break;
    case Value::Kind::Real: lua_pushnumber(L, v.real); break;
    case Value::Kind::Name:
    case Value::Kind::String: lua_pushlstring(L, v.text.data(), v.text.size()); break;
    case Value::Kind::Array:
    case Value::Kind::Dictionary:
    case Value::Kind::Stream:
        lua_newtable(L);
        // The new table is passed by absolute index, since a relative one would shift as soon as
        // FillTable pushes something.
        FillTable(L, lua_gettop(L), s, v, memo);
        break;
    case Value::Kind::Reference: {
        const Value &target = s.objects[v.object].value;
        if (IsContainer(target)) {
            // Every reference to one container pushes the same table, so identity and cycles
            // survive in Lua. Object 0 is found at memo[1].
            lua_rawgeti(L, memo, static_cast<lua_Integer>(v.object) + 1);
        } else {
            // The target is neither a container nor another reference, so this goes exactly one
            // level deeper.
            PushValue(L, s, target, memo);  // an indirect number or name: no table to share
        }
        break;
    }
    }
}

void SetEntries(lua_State *L, int table, const Snapshot &s, const Value &v, int memo) {
    for (size_t i = 0; i < v.entries.size(); ++i) {
        const std::string &key = v.entries[i].first;
        lua_pushlstring(L, key.data(), key.size());
        PushValue(L, s, v.entries[i].second, memo);
        // A value that comes out as nil is popped along with its key; otherwise lua_rawset
        // consumes both. Either way the stack is level for the next entry.
        if (lua_isnil(L, -1)) {
            lua_pop(L, 2);
        } else {
            lua_rawset(L, table);
        }
    }
}

// Fills a table that already exists and leaves the stack at its former height. The index has to be
// absolute. An existing table is needed so that references could be handed out before the content
// was known.
void FillTable(lua_State *L, int table, const Snapshot &s, const Value &v, int memo) {
    luaL_checkstack(L, 6, "PDF objects nested too deeply");
    if (v.kind == Value::Kind::Array) {
        lua_Integer n = 0;
        for (size_t i = 0; i < v.items.size(); ++i) {
            PushValue(L, s, v.items[i], memo);
            if (lua_isnil(L, -1)) {
                lua_pop(L, 1);  // a null element: dropped, so the sequence stays a sequence
                continue;
            }
            // The counter moves only when something is stored, so [1 null 3] becomes {1, 3} with
            // the 3 at index 2.
            lua_rawseti(L, table, ++n);
        }
    } else if (v.kind == Value::Kind::Dictionary) {
        SetEntries(L, table, s, v, memo);
    } else if (v.kind == Value::Kind::Stream) {
        // The stream's own entries go into a separate table, so a key in the file cannot collide
        // with data, raw or decoded.
        lua_newtable(L);
        SetEntries(L, lua_gettop(L), s, v, memo);
        lua_setfield(L, table, "dict");
        lua_pushlstring(L, v.data.data(), v.data.size());
        lua_setfield(L, table, "data");
        lua_pushlstring(L, v.raw.data(), v.raw.size());
        lua_setfield(L, table, "raw");
        lua_pushboolean(L, v.decoded);
        lua_setfield(L, table, "decoded");
    }
}

// A table per indirect container first, so every reference finds its
// table before any is filled; then each is filled.
int PushObjectTables(lua_State *L, const Snapshot &s) {
    lua_createtable(L, static_cast<int>(s.objects.size()), 0);
    int memo = lua_gettop(L);
    for (size_t i = 0; i < s.objects.size(); ++i) {
        const Value &v = s.objects[i].value;
        // An object that is not a container leaves a gap in the list, which keeps index + 1
        // correct for the objects after it.
        if (!IsContainer(v)) continue;
        lua_newtable(L);
        // Dictionaries and streams carry their "N G" id so a test can tell which object it holds.
        // An array gets none and stays a pure sequence.
        if (v.kind != Value::Kind::Array) {
            lua_pushlstring(L, s.objects[i].id.data(), s.objects[i].id.size());
            lua_setfield(L, -2, "_obj");
        }
        lua_rawseti(L, memo, static_cast<lua_Integer>(i) + 1);
    }
    for (size_t i = 0; i < s.objects.size(); ++i) {
        const Value &v = s.objects[i].value;
        if (!IsContainer(v)) continue;
        lua_rawgeti(L, memo, static_cast<lua_Integer>(i) + 1);
        FillTable(L, lua_gettop(L), s, v, memo);
        lua_pop(L, 1);
    }
    // The list remains on the stack and its index is returned. It has to stay there for as long as
    // the caller pushes values that may contain references.
    return memo;
}

void PushOperations(lua_State *L, const Snapshot &s, const std::vector<Operation> &ops, int memo) {
    lua_createtable(L, static_cast<int>(ops.size()), 0);
    for (size_t i = 0; i < ops.size(); ++i) {
        lua_createtable(L, 0, 2);
        lua_pushlstring(L, ops[i].op.data(), ops[i].op.size());
        lua_setfield(L, -2, "op");
        lua_createtable(L, static_cast<int>(ops[i].args.size()), 0);
        for (size_t a = 0; a < ops[i].args.size(); ++a) {
            PushValue(L, s, ops[i].args[a], memo);
            // Arguments keep their original positions. Unlike an array element, a null operand
            // leaves a hole at its index, so the operands after it are not renumbered.
            lua_rawseti(L, -2, static_cast<lua_Integer>(a) + 1);
        }
        lua_setfield(L, -2, "args");
        lua_rawseti(L, -2, static_cast<lua_Integer>(i) + 1);
    }
}

void PushWarnings(lua_State *L, const Snapshot &s) {
    lua_createtable(L, static_cast<int>(s.warnings.size()), 0);
    for (size_t i = 0; i < s.warnings.size(); ++i) {
        lua_pushlstring(L, s.warnings[i].data(), s.warnings[i].size());
        lua_rawseti(L, -2, static_cast<lua_Integer>(i) + 1);
    }
}

void PushSnapshot(lua_State *L, const Snapshot &s) {
    lua_newtable(L);
    // The absolute index is remembered because the memo and other values pile up above the result
    // while it is being filled.
    int result = lua_gettop(L);
    int memo = PushObjectTables(L, s);
    lua_pushlstring(L, s.version.data(), s.version.size());
    lua_setfield(L, result, "version");
    lua_pushboolean(L, s.encrypted);
    lua_setfield(L, result, "encrypted");
    PushWarnings(L, s);
    lua_setfield(L, result, "warnings");
    PushValue(L, s, s.trailer, memo);
    // The root is taken from the converted trailer, so both fields lead to the same table. It lies
    // on top of the trailer, so the first lua_setfield stores the root and the second the trailer.
    lua_getfield(L, -1, "Root");
    lua_setfield(L, result, "root");
    lua_setfield(L, result, "trailer");
    lua_createtable(L, static_cast<int>(s.pages.size()), 0);
    for (size_t i = 0; i < s.pages.size(); ++i) {
        lua_createtable(L, 0, 2);
        PushValue(L, s, s.pages[i].dict, memo);
        lua_setfield(L, -2, "dict");
        PushOperations(L, s, s.pages[i].ops, memo);
        lua_setfield(L, -2, "ops");
        lua_rawseti(L, -2, static_cast<lua_Integer>(i) + 1);
    }
    lua_setfield(L, result, "pages");
    // Removes the memo and leaves the result on top. The object tables live on through whatever
    // refers to them.
    lua_settop(L, result);
}

// A userdata that owns a snapshot until it has been converted.
Snapshot **NewSnapshotHolder(lua_State *L) {
    auto **holder = static_cast<Snapshot **>(lua_newuserdatauv(L, sizeof(Snapshot *), 0));
    *holder = nullptr;
    // The pointer is set to null before the metatable is attached, so __gc finds either null or a
    // snapshot it owns, even if an error comes straight afterwards.
    luaL_setmetatable(L, kSnapshotType);
    return holder;
}

void DropSnapshot(Snapshot **holder) {
    // Deleting null does nothing, and the pointer is reset afterwards. The collector can therefore
    // finalise the holder later without freeing the snapshot twice.
    delete *holder;
    *holder = nullptr;
}

int CollectSnapshotHolder(lua_State *L) {
    DropSnapshot(static_cast<Snapshot **>(luaL_checkudata(L, 1, kSnapshotType)));
    return 0;
}

// inspect.open(path [, password]) -> snapshot table
int InspectOpen(lua_State *L) {
    const char *path = luaL_checkstring(L, 1);
    const char *password = luaL_optstring(L, 2, nullptr);
    // The holder comes first because creating it can raise a memory error. Were the snapshot built
    // before it, nothing would own the snapshot at that moment.
    Snapshot **holder = NewSnapshotHolder(L);
    char message[1024];
    *holder = BuildFileSnapshot(path, password, message, sizeof message);
    if (!*holder) return luaL_error(L, "inspect.open: %s", message);
    // If an error is raised during the conversion, the holder still owns the snapshot and __gc
    // frees it.
    PushSnapshot(L, **holder);
    // Frees the snapshot now rather than at some later collection. The result stays on top, above
    // the holder.
    DropSnapshot(holder);
    return 1;
}

// inspect.ops(bytes) -> operations of a content stream given as bytes
int InspectOps(lua_State *L) {
    size_t size = 0;
    const char *data = luaL_checklstring(L, 1, &size);
    Snapshot **holder = NewSnapshotHolder(L);
    char message[1024];
    *holder = BuildOpsSnapshot(data, size, message, sizeof message);
    if (!*holder) return luaL_error(L, "inspect.ops: %s", message);
    int memo = PushObjectTables(L, **holder);
    // The operations end up on top. The holder and the memo lie below and are discarded when the
    // function returns one value.
    PushOperations(L, **holder, (*holder)->pages[0].ops, memo);
    DropSnapshot(holder);
    return 1;
}

// Opens a PNG for the simplified libpng interface; false with the message.
bool BeginPng(png_image &image, const char *path) {
    // The simplified libpng interface expects a zeroed structure with the version set before the
    // first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) return false;
    // Opening the file fills in the file's own format, so the wanted one is set afterwards. It
    // yields four bytes per pixel.
    image.format = PNG_FORMAT_RGBA;
    return true;
}

// inspect.png(path) -> { width, height, rgba = bytes, 4 per pixel, rows from the top }
int InspectPng(lua_State *L) {
    const char *path = luaL_checkstring(L, 1);
    png_image image;
    if (!BeginPng(image, path)) return luaL_error(L, "inspect.png: %s: %s", path, image.message);
    png_uint_32 width = image.width, height = image.height;
    // Closed while Lua allocates the pixels, so a memory error leaks nothing.
    png_image_free(&image);
    // Widened before the multiplication, so a large width does not wrap in 32 bits.
    size_t stride = static_cast<size_t>(width) * 4;
    // A zero width has to be caught before the division by stride. The limit on stride exists
    // because libpng takes it as a signed 32-bit number, and the division shows whether stride *
    // height would overflow. A width of 100 gives a stride of 400.
    if (width == 0 || height == 0 || stride > 0x7fffffff || (SIZE_MAX / stride) < height) {
        return luaL_error(L, "inspect.png: %s: bad image size %dx%d", path, (int)width, (int)height);
    }
    size_t size = stride * height;
    luaL_Buffer buffer;
    char *pixels = luaL_buffinitsize(L, &buffer, size);
    // The file is opened a second time and could have changed since, so its size is compared with
    // the first reading. Without that, libpng might write more than the buffer was made for.
    if (!BeginPng(image, path) || image.width != width || image.height != height ||
        !png_image_finish_read(&image, nullptr, pixels, static_cast<png_int_32>(stride), nullptr)) {
        png_image_free(&image);
        return luaL_error(L, "inspect.png: %s: %s", path, image.message);
    }
    luaL_pushresultsize(&buffer, size);
    lua_createtable(L, 0, 3);
    // Moves the new table below the pixel string, because lua_setfield takes the value from the
    // top.
    lua_insert(L, -2);
    lua_setfield(L, -2, "rgba");
    lua_pushinteger(L, width);
    lua_setfield(L, -2, "width");
    lua_pushinteger(L, height);
    lua_setfield(L, -2, "height");
    return 1;
}

}  // namespace

// inspect.fontcheck(kind, data[, index, embed]) -> code, detail: the
// plugin's check of a font file ("truetype", "afm" or "program", plain or
// PFB), so a
// fuzzer can tell which of its cases reach libHaru.
int InspectFontCheck(lua_State *L) {
    static const char *const kinds[] = {"truetype", "afm", "program", nullptr};
    const int kind = luaL_checkoption(L, 1, nullptr, kinds);
    size_t size = 0;
    const auto *data = reinterpret_cast<const uint8_t *>(luaL_checklstring(L, 2, &size));
    FontVerdict verdict;
    if (kind == 0) verdict = CheckTrueType(data, size, static_cast<long>(luaL_optinteger(L, 3, -1)), lua_toboolean(L, 4));
    else if (kind == 1) verdict = CheckAfm(data, size);
    else if (size == 0 || data[0] != 0x80) verdict = CheckType1Program(data, size);
    else {
        // A PFB is made plain as the plugin does, in a copy.
        std::string copy(reinterpret_cast<const char *>(data), size);
        size_t plain = 0;
        verdict = MakePfbPlain(reinterpret_cast<uint8_t *>(copy.data()), size, &plain);
    }
    lua_pushinteger(L, static_cast<lua_Integer>(verdict.code));
    lua_pushinteger(L, static_cast<lua_Integer>(verdict.detail));
    return 2;
}

void RegisterInspect(lua_State *L) {
    luaL_newmetatable(L, kSnapshotType);
    lua_pushcfunction(L, CollectSnapshotHolder);
    // The finaliser must be in the metatable before it is attached to any holder. Lua marks an
    // object for finalisation only if __gc is present at the time of setting.
    lua_setfield(L, -2, "__gc");
    lua_pop(L, 1);

    static const luaL_Reg functions[] = {
        {"open", InspectOpen},
        {"ops", InspectOps},
        {"png", InspectPng},
        {"fontcheck", InspectFontCheck},
        {nullptr, nullptr},
    };
    luaL_newlib(L, functions);
    lua_setglobal(L, "inspect");
}

}  // namespace tessary_test
