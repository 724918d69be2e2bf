// Script methods declared, not hand-written.
//
// A thin method reads the handle and the arguments by position, calls one
// libHaru function and pushes its result. Thin<F, rules...> derives all of
// that from F's own signature: HPDF_REAL parameters read a number and
// narrow it, integer parameters read an integer, HPDF_UINT16 keeps the low
// 16 bits, const char* reads a string, object parameters read a handle by
// the next rule; the return type picks the push. Make<F, kind, rules...> is
// the same for functions that answer a new object of that kind.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include <hpdf.h>

#include "binding/errors.h"
#include "binding/handles.h"

// How a handle parameter is read.
struct HandleRule {
    Kind kind;
    bool strict; // refuse other kinds: libHaru does not check this position
};
constexpr HandleRule Lib(Kind kind) { return {kind, false}; }
constexpr HandleRule Only(Kind kind) { return {kind, true}; }

constexpr HandleRule DOC = Lib(Kind::Doc);
constexpr HandleRule PAGE = Lib(Kind::Page);
constexpr HandleRule FONT = Lib(Kind::Font);
constexpr HandleRule ENCODER = Lib(Kind::Encoder);
constexpr HandleRule IMAGE = Lib(Kind::Image);
constexpr HandleRule EXTGS = Lib(Kind::ExtGState);
constexpr HandleRule OUTLINE = Lib(Kind::Outline);
constexpr HandleRule DEST = Lib(Kind::Dest);
constexpr HandleRule ANNOT = Lib(Kind::Annot);

namespace method_detail {

template <class T>
constexpr bool kIsObject = std::is_pointer_v<T> && std::is_class_v<std::remove_pointer_t<T>>;

template <class T>
struct Wire {
    using type = T;
};
// Enumerations travel as int until the call, so an out-of-range script
// value is handed to libHaru, which refuses it, without ever being stored
// in an enum object.
template <class T>
    requires std::is_enum_v<T>
struct Wire<T> {
    using type = int;
};

template <class T>
constexpr T FromWire(typename Wire<T>::type value) {
    return static_cast<T>(value);
}

template <class T>
typename Wire<T>::type ReadValue(VmState *L, int position) {
    if constexpr (std::is_same_v<T, HPDF_REAL>)
        return static_cast<HPDF_REAL>(S->vm_checknumber(L, position));
    else if constexpr (std::is_same_v<T, const char *>)
        return S->vm_checkstring(L, position, nullptr);
    else if constexpr (std::is_same_v<T, HPDF_UINT16>)
        return static_cast<HPDF_UINT16>(CheckInteger(L, position) & 0xFFFF);
    else if constexpr (std::is_enum_v<T> || std::is_integral_v<T>)
        return static_cast<typename Wire<T>::type>(CheckInteger(L, position));
    else
        static_assert(!sizeof(T), "no reader for this parameter type");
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
    // The rule index of each parameter: how many object parameters precede it.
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

template <class T, size_t I, size_t RuleCount>
typename Wire<T>::type ReadParameter(VmState *L, const std::array<HandleRule, RuleCount> &rules,
                                     size_t ruleIndex, Owner &owner) {
    const int position = static_cast<int>(I) + 1;
    if constexpr (kIsObject<T>) {
        const HandleRule rule = rules[ruleIndex];
        Owner *capture = I == 0 ? &owner : nullptr;
        void *object = rule.strict ? CheckHandleOf(L, position, rule.kind, capture)
                                   : CheckHandle(L, position, capture);
        return static_cast<T>(object);
    } else {
        return ReadValue<T>(L, position);
    }
}

// Reads every parameter in position order, calls F once, pushes the result.
template <auto F, bool MakesObject, Kind ResultKind, HandleRule... Rules>
int ThinBody(VmState *L) {
    using Sig = Signature<decltype(F)>;
    static_assert(sizeof...(Rules) == Sig::objectCount, "one rule per object parameter");
    constexpr std::array<HandleRule, sizeof...(Rules)> rules{Rules...};
    Owner owner;
    return [&]<size_t... I>(std::index_sequence<I...>) {
        // A braced list reads the arguments strictly left to right.
        std::tuple<typename Wire<std::tuple_element_t<I, typename Sig::Args>>::type...> args{
            ReadParameter<std::tuple_element_t<I, typename Sig::Args>, I>(L, rules, Sig::ruleIndex[I],
                                                                            owner)...};
        using R = typename Sig::Result;
        if constexpr (std::is_void_v<R>) {
            F(FromWire<std::tuple_element_t<I, typename Sig::Args>>(std::get<I>(args))...);
            return 0;
        } else {
            R result = F(FromWire<std::tuple_element_t<I, typename Sig::Args>>(std::get<I>(args))...);
            if constexpr (MakesObject)
                PushHandle(L, result, ResultKind, owner);
            else
                PushValue<R>(L, result);
            return 1;
        }
    }(std::make_index_sequence<Sig::count>{});
}

// Calls a getter of the object at position 1 and pushes its record as the
// result table that Build makes.
template <auto Get, auto Build>
int TableBody(VmState *L) {
    using Object = std::tuple_element_t<0, typename Signature<decltype(Get)>::Args>;
    Build(L, Get(static_cast<Object>(CheckHandle(L, 1))));
    return 1;
}

}  // namespace method_detail

// A method with a body of its own, run through the command wrapper.
template <int (*Body)(VmState *)>
constexpr TessaryMethod Method = Command<Body>;

template <auto F, HandleRule... Rules>
constexpr TessaryMethod Thin = Command<method_detail::ThinBody<F, false, Kind::Doc, Rules...>>;

template <auto F, Kind Result, HandleRule... Rules>
constexpr TessaryMethod Make = Command<method_detail::ThinBody<F, true, Result, Rules...>>;

// libHaru's range tests let NaN through and its writer turns NaN into bytes
// no PDF reader accepts. NonFiniteAs<F, refused>::Call hands F `refused`, a
// value outside its range, in place of every number that is not finite, so
// libHaru refuses it with its own code, after its own checks of the object.
template <class T>
T FiniteOr(T value, HPDF_REAL) {
    return value;
}
inline HPDF_REAL FiniteOr(HPDF_REAL value, HPDF_REAL refused) { return std::isfinite(value) ? value : refused; }

template <auto F, HPDF_REAL Refused = -1.0f>
struct NonFiniteAs;
template <class O, class... A, HPDF_STATUS (*F)(O, A...), HPDF_REAL Refused>
struct NonFiniteAs<F, Refused> {
    static HPDF_STATUS Call(O object, A... values) { return F(object, FiniteOr(values, Refused)...); }
};

// A getter whose record becomes a result table: Table<HPDF_Font_GetBBox,
// PushRectTable>.
template <auto Get, auto Build>
constexpr TessaryMethod Table = Command<method_detail::TableBody<Get, Build>>;

// One row of a library's table: name, method, help text.
struct MethodRow {
    const char *name;
    TessaryMethod function;
    const char *help;
};

template <size_t N>
struct LibraryTables {
    std::array<TessaryCommand, N + 1> commands{};
    std::array<TessaryHelp, N> help{};
};

template <size_t N>
constexpr LibraryTables<N> MakeTables(const MethodRow (&rows)[N]) {
    LibraryTables<N> tables;
    for (size_t i = 0; i < N; ++i) {
        tables.commands[i] = {rows[i].name, rows[i].function};
        tables.help[i] = {rows[i].help, 0};
    }
    tables.commands[N] = {nullptr, nullptr};
    return tables;
}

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
