// Script methods declared, not hand-written.
//
// A thin method reads the handle and the arguments by position, calls one
// libHaru function and pushes its result. Thin<F, rules...> derives all of
// that from F's own signature, one reader per C type: HPDF_REAL reads a
// number (ToReal), integer parameters read an integer, HPDF_UINT16 keeps the
// low 16 bits, const char* reads a text, HPDF_Rect, HPDF_Point,
// HPDF_RGBColor, HPDF_CMYKColor and HPDF_Date read their tables, object
// parameters read a handle by the next handle rule; the return type picks
// the push. Make<F, kind, rules...> is the same for functions that answer a
// new object of that kind.
//
// Rules, in any order after F: one HandleRule per object parameter (in
// parameter order), Optional{position, default} for an argument that may be
// absent (a handle then reads as nil, a text as none), and TablesLast to read
// table arguments after all others.
//
// Every argument is read before any handle is resolved (binding/call.h), so
// a collection that runs during a read cannot leave a freed object behind.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include <hpdf.h>

#include "binding/call.h"
#include "binding/errors.h"
#include "binding/handles.h"
#include "binding/tables.h"
#include "binding/library.h"

// A value argument that may be absent (or nil): it then reads as value.
struct Optional {
    int position;
    int32_t value;
};
// Table arguments are read after every other argument.
struct TablesLastRule {};
constexpr TablesLastRule TablesLast{};

namespace method_detail {

template <class T>
constexpr bool kIsObject = std::is_pointer_v<T> && std::is_class_v<std::remove_pointer_t<T>>;

template <class T>
constexpr bool kIsTable = std::is_same_v<T, HPDF_Rect> || std::is_same_v<T, HPDF_Point> ||
                          std::is_same_v<T, HPDF_RGBColor> || std::is_same_v<T, HPDF_CMYKColor> ||
                          std::is_same_v<T, HPDF_Date>;

// What an argument is held as between reading and the call. Enumerations
// travel as int, so an out-of-range script value reaches libHaru, which
// refuses it, without ever being stored in an enum object; handles travel
// as Refs.
template <class T>
struct Wire {
    using type = T;
};
template <class T>
    requires std::is_enum_v<T>
struct Wire<T> {
    using type = int;
};
template <class T>
    requires kIsObject<T>
struct Wire<T> {
    using type = Ref;
};

template <class T>
using WireOf = typename Wire<T>::type;

// The rules of one row, sorted by role.
template <auto... Rules>
struct RuleSet {
    static constexpr size_t handleCount = (0 + ... + (std::is_same_v<std::remove_cvref_t<decltype(Rules)>, HandleRule> ? 1 : 0));
    static constexpr bool tablesLast = (false || ... || std::is_same_v<std::remove_cvref_t<decltype(Rules)>, TablesLastRule>);
    static constexpr auto handles = [] {
        std::array<HandleRule, handleCount + 1> list{};
        size_t n = 0;
        auto add = [&](auto rule) {
            if constexpr (std::is_same_v<decltype(rule), HandleRule>) list[n++] = rule;
        };
        (add(Rules), ...);
        return list;
    }();
    template <int Position>
    static constexpr bool kHasOptional = [] {
        bool found = false;
        auto test = [&](auto rule) {
            if constexpr (std::is_same_v<decltype(rule), Optional>)
                if (rule.position == Position) found = true;
        };
        (test(Rules), ...);
        return found;
    }();
    template <int Position>
    static constexpr int32_t kOptionalValue = [] {
        int32_t value = 0;
        auto test = [&](auto rule) {
            if constexpr (std::is_same_v<decltype(rule), Optional>)
                if (rule.position == Position) value = rule.value;
        };
        (test(Rules), ...);
        return value;
    }();
};

template <class T, class Rules, int Position>
WireOf<T> ReadValue(Call &call) {
    constexpr bool optional = Rules::template kHasOptional<Position>;
    if constexpr (std::is_same_v<T, HPDF_REAL>) {
        if constexpr (optional) return ToReal(call.OptNumber(Position, Rules::template kOptionalValue<Position>));
        else return call.Real<false>(Position);
    } else if constexpr (std::is_same_v<T, const char *>) {
        if constexpr (optional) return call.OptText(Position, nullptr);
        else return call.Text<false>(Position);
    } else if constexpr (std::is_same_v<T, HPDF_UINT16>) {
        if constexpr (optional)
            return static_cast<HPDF_UINT16>(call.OptInteger(Position, Rules::template kOptionalValue<Position>) & 0xFFFF);
        else return static_cast<HPDF_UINT16>(call.Integer<false>(Position) & 0xFFFF);
    } else if constexpr (std::is_enum_v<T> || std::is_integral_v<T>) {
        if constexpr (optional)
            return static_cast<WireOf<T>>(call.OptInteger(Position, Rules::template kOptionalValue<Position>));
        else return static_cast<WireOf<T>>(call.Integer<false>(Position));
    } else if constexpr (kIsTable<T>) {
        T record;
        ReadTableArgument(call.L, Position, &record);
        return record;
    } else {
        static_assert(!sizeof(T), "no reader for this parameter type");
    }
}

template <class T>
void PushValue(VmState *L, T value) {
    if constexpr (std::is_same_v<T, HPDF_STATUS>)
        PushStatus(L, value);
    else if constexpr (std::is_same_v<T, HPDF_REAL>)
        S->vm_pushnumber(L, value);
    else if constexpr (std::is_same_v<T, const char *>)
        value ? S->vm_pushstring(L, value) : S->vm_pushnil(L);
    else if constexpr (std::is_enum_v<T> || std::is_integral_v<T>)
        PushInteger(L, static_cast<int32_t>(value));
    else
        static_assert(!sizeof(T), "no push for this result type");
}

template <class F>
struct Signature;
template <class R, class... A>
struct Signature<R (*)(A...)> {
    using Result = R;
    using Args = std::tuple<A...>;
    static constexpr size_t count = sizeof...(A);
    // The handle rule index of each parameter: how many object parameters precede it.
    static constexpr std::array<size_t, sizeof...(A) + 1> ruleIndex = [] {
        std::array<size_t, sizeof...(A) + 1> index{};
        constexpr bool object[] = {kIsObject<A>..., false};
        for (size_t i = 0, n = 0; i < sizeof...(A); ++i) {
            index[i] = n;
            if (object[i]) ++n;
        }
        return index;
    }();
    static constexpr size_t objectCount = (0 + ... + (kIsObject<A> ? 1 : 0));
};

// Reads parameter I when it belongs to this pass (pass 1 holds the tables
// of a TablesLast row, pass 0 everything else).
template <class Sig, class Rules, size_t I, class Tuple>
[[gnu::always_inline]] inline void ReadParameter(Call &call, Tuple &args, int pass) {
    using T = std::tuple_element_t<I, typename Sig::Args>;
    constexpr int position = static_cast<int>(I) + 1;
    constexpr int myPass = Rules::tablesLast && kIsTable<T> ? 1 : 0;
    if (pass != myPass) return;
    if constexpr (kIsObject<T>) {
        // An optional handle: absent and nil both mean none.
        if (Rules::template kHasOptional<position> && call.IsAbsent(position)) return;
        std::get<I>(args) = call.Handle<false>(position, Rules::handles[Sig::ruleIndex[I]]);
    } else
        std::get<I>(args) = ReadValue<T, Rules, position>(call);
}

// The object a handle argument names for the call, or null. An argument
// under an Own rule that names a live object of another document than the
// acting object's is refused through the acting document; *refused is then
// set to the rule's code. An object of a freed document is null, as nil is.
template <class T>
[[gnu::always_inline]] inline T ResolveParameter(Call &call, const Ref &ref, HandleRule rule, const Ref &acting, uint32_t *refused) {
    T object = call.Object<T, false>(ref);
    if (rule.foreignCode != 0 && object != nullptr && !ref.sameDocument(acting)) {
        if (void *doc = LiveDocument(acting)) {
            call.Refuse(doc, rule.foreignCode);
            if (*refused == 0) *refused = rule.foreignCode;
        }
        return nullptr;
    }
    return object;
}

// What a parameter is held as once resolved: the pointer for a handle,
// the wire value otherwise.
template <class T>
using ResolvedOf = std::conditional_t<kIsObject<T>, T, WireOf<T>>;

template <class T, class Sig, class Rules, size_t I, class Tuple>
[[gnu::always_inline]] inline ResolvedOf<T> Convert(Call &call, Tuple &args, const Ref &acting, uint32_t *refused) {
    if constexpr (kIsObject<T>)
        return ResolveParameter<T>(call, std::get<I>(args), Rules::handles[Sig::ruleIndex[I]], acting, refused);
    else
        return std::get<I>(args);
}

// Reads every parameter, resolves the handles, calls F once, pushes the result.
template <auto F, bool MakesObject, Kind ResultKind, auto... Rules>
int ThinBody(Call &call) {
    using Sig = Signature<decltype(F)>;
    using RuleList = RuleSet<Rules...>;
    static_assert(RuleList::handleCount == Sig::objectCount, "one handle rule per object parameter");
    using R = typename Sig::Result;
    return [&]<size_t... I>(std::index_sequence<I...>) {
        std::tuple<WireOf<std::tuple_element_t<I, typename Sig::Args>>...> args{};
        (ReadParameter<Sig, RuleList, I>(call, args, 0), ...);
        if constexpr (RuleList::tablesLast) (ReadParameter<Sig, RuleList, I>(call, args, 1), ...);
        call.Begin<false>();
        Ref acting;
        if constexpr (Sig::count > 0 && kIsObject<std::tuple_element_t<0, typename Sig::Args>>) acting = std::get<0>(args);
        uint32_t refused = 0;
        // A braced list converts strictly left to right.
        std::tuple<ResolvedOf<std::tuple_element_t<I, typename Sig::Args>>...> values{
            Convert<std::tuple_element_t<I, typename Sig::Args>, Sig, RuleList, I>(call, args, acting, &refused)...};
        if constexpr (std::is_void_v<R>) {
            if (!refused) F(static_cast<std::tuple_element_t<I, typename Sig::Args>>(std::get<I>(values))...);
            return 0;
        } else {
            if (refused) {
                // As libHaru answers a bad object there: no object, or the
                // refusal's code as the status (what a script sees when the
                // host does not raise).
                if constexpr (MakesObject || std::is_pointer_v<R>) S->vm_pushnil(call.L);
                else if constexpr (std::is_same_v<R, HPDF_STATUS>) PushStatus(call.L, refused);
                else PushValue<R>(call.L, R{});
                return 1;
            }
            R result = F(static_cast<std::tuple_element_t<I, typename Sig::Args>>(std::get<I>(values))...);
            if constexpr (MakesObject)
                PushHandle(call.L, result, ResultKind, acting);
            else
                PushValue<R>(call.L, result);
            return 1;
        }
    }(std::make_index_sequence<Sig::count>{});
}

// Calls a getter of the object at position 1 and pushes its record as the
// result table that Build makes.
template <auto Get, auto Build, HandleRule Rule>
int RecordBody(Call &call) {
    using Object = std::tuple_element_t<0, typename Signature<decltype(Get)>::Args>;
    const Ref ref = call.Handle(1, Rule);
    const auto record = Get(call.Object<Object>(ref));
    Build(call.L, record);
    return 1;
}

}  // namespace method_detail

// Whether a number can be written into a PDF: what the rules below and the
// bodies of their own test before libHaru sees a value.
inline bool IsFinite(HPDF_REAL value) { return std::isfinite(value); }
// Whether libHaru can store the number as a real of a PDF object. Beyond,
// it records an error without raising it, answers success and writes a
// number from memory it never set (its content streams clamp instead).
// False for NaN.
inline bool WithinRealLimit(HPDF_REAL value) {
    return value >= HPDF_LIMIT_MIN_REAL && value <= HPDF_LIMIT_MAX_REAL;
}

// A method with a body of its own, run through the command wrapper.
template <int (*Body)(Call &)>
constexpr TessaryMethod Method = Command<Body>;

template <auto F, auto... Rules>
constexpr TessaryMethod Thin = Command<method_detail::ThinBody<F, false, Kind::Doc, Rules...>>;

template <auto F, Kind Result, auto... Rules>
constexpr TessaryMethod Make = Command<method_detail::ThinBody<F, true, Result, Rules...>>;

// A getter whose record becomes a result table: GetRecord<HPDF_Font_GetBBox,
// PushRectTable, FONT>.
template <auto Get, auto Build, HandleRule Rule>
constexpr TessaryMethod GetRecord = Command<method_detail::RecordBody<Get, Build, Rule>>;

// ---------------------------------------------------------------------------
// Numbers that are not finite
//
// libHaru's range tests let NaN through and its writer turns NaN into bytes
// no PDF reader accepts; an infinity it clamps where it writes it, but keeps
// in its state. A row chooses how such a value is answered:
//
// NonFiniteAs<F, refused>::Call hands F `refused`, a value outside its
// range, in place of every number that is not finite, so libHaru refuses it
// with its own code, after its own checks of the object.
template <class T>
T FiniteOr(T value, HPDF_REAL) {
    return value;
}
inline HPDF_REAL FiniteOr(HPDF_REAL value, HPDF_REAL refused) { return IsFinite(value) ? value : refused; }

template <auto F, int Refused = -1>
struct NonFiniteAs;
template <class O, class... A, HPDF_STATUS (*F)(O, A...), int Refused>
struct NonFiniteAs<F, Refused> {
    static HPDF_STATUS Call(O object, A... values) {
        return F(object, FiniteOr(values, static_cast<HPDF_REAL>(Refused))...);
    }
};

// A command's name as a template argument.
template <size_t N>
struct CommandName {
    char text[N];
    constexpr CommandName(const char (&name)[N]) {
        for (size_t i = 0; i < N; ++i) text[i] = name[i];
    }
};

// A command whose body a later change builds: it raises an error naming it.
template <CommandName Name>
int NotBuiltBody(VmState *L) {
    return NotBuiltYet(L, Name.text);
}
template <CommandName Name>
constexpr TessaryMethod Todo = NotBuiltBody<Name>;
