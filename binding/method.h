// Script methods declared, not hand-written.
//
// A thin method reads the handle and the arguments by position, calls one
// libHaru function and pushes its result. Thin<F, rules...> derives all of
// that from F's own signature: each parameter is read and checked by the
// caster of its C type (binding/casters.h), the return type picks the push.
// Make<F, kind, rules...> is the same for functions that answer a new object
// of that kind.
//
// Rules, in any order after F: one HandleRule per object parameter (in
// parameter order; the first names the object the call acts on), and the
// options:
//   Optional{position, default}  an argument that may be absent (or nil): a
//                                handle then reads as nil, a text as none
//   TablesLast                   table arguments are read after all others
//   OutOfRangeAs{value}          a number the casters refuse reaches libHaru
//                                as value, outside the range libHaru checks,
//                                so libHaru answers it with its own code
//                                after its own checks
//
// Every argument is read before any handle is resolved (binding/call.h), so
// a collection that runs during a read cannot leave a freed object behind;
// the values are checked once the handles are resolved, so a refusal is
// answered after libHaru's checks of the object the call acts on.
//
// Each row also says what its command takes and answers, for the reference
// (runtime/signatures.h): a Thin or Make row from its function's C types,
// the casters' rules and its own rules, with what the C types cannot say
// written beside the row (kArgumentNote, kResultNote, kLibHaruRange,
// kCallNote); a Method from the description declared beside its body
// (kDescribed), without which it does not compile.
#pragma once

#include <array>
#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include <hpdf.h>

#include "binding/call.h"
#include "binding/casters.h"
#include "binding/handles.h"
#include "binding/library.h"
#include "binding/tables.h"

// A value argument that may be absent (or nil): it then reads as value.
struct Optional {
    int position;
    int32_t value;
};
// Table arguments are read after every other argument.
struct TablesLastRule {};
constexpr TablesLastRule TablesLast{};
// A number the casters refuse reaches libHaru as value.
struct OutOfRangeAs {
    HPDF_REAL value;
};

namespace method_detail {

template <class T>
constexpr bool kIsTable = requires { Caster<T>::kTable; };

template <class T>
using HeldOf = typename Caster<T>::Held;

// What a parameter is held as once resolved: the pointer for a handle,
// the held value otherwise.
template <class T>
using ResolvedOf = std::conditional_t<kIsObject<T>, T, HeldOf<T>>;

// The rules of one row, sorted by role.
template <auto... Rules>
struct RuleSet {
    template <class Rule>
    static constexpr size_t kCount = (0 + ... + (std::is_same_v<std::remove_cvref_t<decltype(Rules)>, Rule> ? 1 : 0));
    static constexpr size_t handleCount = kCount<HandleRule>;
    static constexpr bool tablesLast = kCount<TablesLastRule> > 0;
    static constexpr bool substitutes = kCount<OutOfRangeAs> > 0;
    static constexpr auto handles = [] {
        std::array<HandleRule, handleCount + 1> list{};
        size_t n = 0;
        auto add = [&](auto rule) {
            if constexpr (std::is_same_v<decltype(rule), HandleRule>) list[n++] = rule;
        };
        (add(Rules), ...);
        return list;
    }();
    static constexpr HPDF_REAL substitute = [] {
        HPDF_REAL value = 0;
        auto take = [&](auto rule) {
            if constexpr (std::is_same_v<decltype(rule), OutOfRangeAs>) value = rule.value;
        };
        (take(Rules), ...);
        return value;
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
    // Whether the first parameter is the object the call acts on.
    static constexpr bool acts = [] {
        constexpr bool object[] = {kIsObject<A>..., false};
        return object[0];
    }();
    // The parameter holding the encoder the call writes its texts through,
    // or count for none.
    static constexpr size_t encoder = [] {
        constexpr bool isEncoder[] = {std::is_same_v<A, HPDF_Encoder>..., false};
        size_t i = 0;
        while (i < sizeof...(A) && !isEncoder[i]) ++i;
        return i;
    }();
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
        std::get<I>(args) = Caster<T>::Read(call, position, Rules::handles[Sig::ruleIndex[I]]);
    } else if constexpr (Rules::template kHasOptional<position>) {
        std::get<I>(args) = Caster<T>::ReadOr(call, position, Rules::template kOptionalValue<position>);
    } else {
        std::get<I>(args) = Caster<T>::Read(call, position);
    }
}

// The object a handle argument names for the call, or null. An argument
// under an Own rule that names a live object of another document than the
// acting object's is refused through the acting document; *refused is then
// set to the rule's code. An object of a freed document is null, as nil is;
// under an Unchecked rule no object sets *refused to the rule's status.
template <class T, HandleRule Rule>
[[gnu::always_inline]] inline T ResolveParameter(Call &call, const Ref &ref, const Ref &acting, uint32_t *refused) {
    T object = call.Object<T, false>(ref);
    if constexpr (Rule.noneCode != 0) {
        if (object == nullptr) [[unlikely]] {
            if (*refused == 0) *refused = Rule.noneCode;
            return nullptr;
        }
    }
    if constexpr (Rule.foreignCode != 0) {
        if (object != nullptr && !ref.sameDocument(acting)) {
            if (void *doc = LiveDocument(acting)) {
                call.Refuse(doc, Rule.foreignCode);
                if (*refused == 0) *refused = Rule.foreignCode;
            }
            return nullptr;
        }
    }
    return object;
}

template <class T, class Sig, class Rules, size_t I, class Tuple>
[[gnu::always_inline]] inline ResolvedOf<T> Convert(Call &call, Tuple &args, const Ref &acting, uint32_t *refused) {
    if constexpr (kIsObject<T>)
        return ResolveParameter<T, Rules::handles[Sig::ruleIndex[I]]>(call, std::get<I>(args), acting, refused);
    else
        return std::get<I>(args);
}

// Whether a value of parameter type T can be refused at place P in a row
// with these rules (a row handing refused numbers to libHaru refuses none).
template <class T, Place P, class Rules>
constexpr bool kMayRefuse = !kIsObject<T> && Caster<T>::template kMayRefuse<P> &&
                            !(std::is_same_v<T, HPDF_REAL> && Rules::substitutes);

// A number the casters refuse becomes the one the row hands to libHaru.
template <class T, Place P, class Rules>
[[gnu::always_inline]] inline void Substitute(ResolvedOf<T> &value) {
    if constexpr (std::is_same_v<T, HPDF_REAL> && Rules::substitutes)
        if (!Caster<T>::Passes(value, P, nullptr)) value = Rules::substitute;
}

// Whether one value passes.
template <class T, Place P, class Rules>
[[gnu::always_inline]] inline bool Passes(std::conditional_t<std::is_scalar_v<ResolvedOf<T>>, ResolvedOf<T>,
                                                             const ResolvedOf<T> &> value,
                                          HPDF_Encoder encoder) {
    if constexpr (kMayRefuse<T, P, Rules>) return Caster<T>::Passes(value, P, encoder);
    else return true;
}

// What is refused of one value, once a value of the call did not pass.
template <class T, Place P, class Rules>
Refusal RefusalOf(const ResolvedOf<T> &value, HPDF_Encoder encoder) {
    if constexpr (kMayRefuse<T, P, Rules>) return Caster<T>::Check(value, P, encoder);
    else return {};
}

// Reads every parameter, resolves the handles, checks the values, calls F
// once, pushes the result.
template <auto F, bool MakesObject, Kind ResultKind, auto... Rules>
int ThinBody(Call &call) {
    using Sig = Signature<decltype(F)>;
    using RuleList = RuleSet<Rules...>;
    static_assert(RuleList::handleCount == Sig::objectCount, "one handle rule per object parameter");
    using R = typename Sig::Result;
    using Acting = ActingOn<Sig::acts ? RuleList::handles[0].kind : Kind::Doc, MakesObject && ResultKind == Kind::Annot>;
    constexpr Place place = Acting::kPlace;
    return [&]<size_t... I>(std::index_sequence<I...>) {
        std::tuple<std::conditional_t<kIsObject<std::tuple_element_t<I, typename Sig::Args>>, Ref,
                                      HeldOf<std::tuple_element_t<I, typename Sig::Args>>>...>
            args{};
        (ReadParameter<Sig, RuleList, I>(call, args, 0), ...);
        if constexpr (RuleList::tablesLast) (ReadParameter<Sig, RuleList, I>(call, args, 1), ...);
        call.Begin<false>();
        Ref acting;
        if constexpr (Sig::acts) acting = std::get<0>(args);
        uint32_t refused = 0;
        // A braced list converts strictly left to right.
        std::tuple<ResolvedOf<std::tuple_element_t<I, typename Sig::Args>>...> values{
            Convert<std::tuple_element_t<I, typename Sig::Args>, Sig, RuleList, I>(call, args, acting, &refused)...};
        if (refused) [[unlikely]] {
            // As libHaru answers a bad object there: no object, or the
            // refusal's code as the status (what a script sees when the
            // host does not raise).
            if constexpr (std::is_void_v<R>) return 0;
            else if constexpr (MakesObject || std::is_pointer_v<R>) S->vm_pushnil(call.L);
            else if constexpr (std::is_same_v<R, HPDF_STATUS>) PushStatus(call.L, refused);
            else PushResult<R>(call.L, R{});
            return 1;
        }
        constexpr bool checks = (false || ... || kMayRefuse<std::tuple_element_t<I, typename Sig::Args>, place, RuleList>);
        if constexpr (checks || RuleList::substitutes) {
            (Substitute<std::tuple_element_t<I, typename Sig::Args>, place, RuleList>(std::get<I>(values)), ...);
            if constexpr (checks) {
                HPDF_Encoder encoder = nullptr;
                if constexpr (Sig::encoder < Sig::count) encoder = std::get<Sig::encoder>(values);
                const bool pass = [encoder](auto... v) [[gnu::always_inline]] {
                    return (true && ... && Passes<std::tuple_element_t<I, typename Sig::Args>, Acting::kPlace, RuleList>(v, encoder));
                }(std::get<I>(values)...);
                if (!pass) [[unlikely]] {
                    static_assert(!std::is_void_v<R>, "a call that refuses a value answers something");
                    Refusal refusal;
                    ((refusal ? void()
                              : void(refusal = RefusalOf<std::tuple_element_t<I, typename Sig::Args>, place, RuleList>(
                                         std::get<I>(values), encoder))),
                     ...);
                    const R answer = Acting::template Refuse<F, R>(std::get<0>(values), refusal);
                    if constexpr (MakesObject) PushHandle(call.L, answer, ResultKind, acting);
                    else PushResult<R>(call.L, answer);
                    return 1;
                }
            }
        }
        // What the object acted on cannot take now (Acting::Unready).
        if constexpr (requires { Acting::Unready(std::get<0>(values)); }) {
            if (const Refusal refusal = Acting::Unready(std::get<0>(values))) [[unlikely]] {
                const R answer = Acting::template Refuse<F, R>(std::get<0>(values), refusal);
                PushHandle(call.L, answer, ResultKind, acting);
                return 1;
            }
        }
        if constexpr (std::is_void_v<R>) {
            F(static_cast<std::tuple_element_t<I, typename Sig::Args>>(std::get<I>(values))...);
            return 0;
        } else {
            R result = F(static_cast<std::tuple_element_t<I, typename Sig::Args>>(std::get<I>(values))...);
            if constexpr (MakesObject)
                PushHandle(call.L, result, ResultKind, acting);
            else
                PushResult<R>(call.L, result);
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

// ---------------------------------------------------------------------------
// What a row takes and answers

// What the C types do not say, written beside the rows (commands/):
// kArgumentNote<F, N> of F's parameter N (0 is the object the call acts
// on), such as a flag or an integer's constants; kResultNote<F> of what F
// answers; kCallNote<F> one more sentence on the call. A row that hands
// libHaru the numbers the casters refuse (OutOfRangeAs) must say the range
// libHaru checks them against, kLibHaruRange<F>.
template <auto F, size_t N>
constexpr LeafpressValue kArgumentNote{};
template <auto F>
constexpr LeafpressValue kResultNote{};
template <auto F>
constexpr const char *kCallNote = nullptr;
template <auto F>
constexpr describe::Range kLibHaruRange{};

// What a hand-written body takes and answers, declared beside it:
//   template <> inline constexpr auto kDescribed<Body> = describe::Describe(
//       describe::Takes(...), describe::Answers(...), note);
struct Undescribed {};
template <int (*Body)(Call &)>
constexpr auto kDescribed = Undescribed{};

namespace method_detail {

// The arguments of a Thin or Make row: every parameter of F after the
// object it acts on.
template <auto F, bool MakesObject, Kind ResultKind, auto... Rules>
struct ThinDescription {
    using Sig = Signature<decltype(F)>;
    using RuleList = RuleSet<Rules...>;
    using R = typename Sig::Result;
    static constexpr Place place =
        ActingOn<Sig::acts ? RuleList::handles[0].kind : Kind::Doc, MakesObject && ResultKind == Kind::Annot>::kPlace;
    static constexpr size_t first = Sig::acts ? 1 : 0;
    static constexpr size_t argumentCount = Sig::count - first;

    template <size_t I>
    static constexpr LeafpressValue Parameter() {
        using T = std::tuple_element_t<I, typename Sig::Args>;
        constexpr int position = static_cast<int>(I) + 1;
        LeafpressValue value{};
        if constexpr (kIsObject<T>) {
            constexpr HandleRule rule = RuleList::handles[Sig::ruleIndex[I]];
            value = describe::HandleOf(rule.kind);
            if (rule.foreignCode != 0) value = describe::OwnDocument(value);
        } else if constexpr (std::is_same_v<T, HPDF_REAL> && RuleList::substitutes) {
            static_assert(kLibHaruRange<F>.kind != LEAFPRESS_ANY,
                          "write the range libHaru checks this row's numbers against (kLibHaruRange)");
            value = describe::Number(kLibHaruRange<F>);
        } else {
            value = Caster<T>::template kTakes<place>;
        }
        // libHaru writes a text without an encoder as its bytes are.
        if constexpr (std::is_same_v<T, HPDF_Encoder>)
            value = describe::Note(describe::OrNil(value), "nil: the text's bytes as they are");
        if constexpr (RuleList::template kHasOptional<position>)
            value = describe::Opt(value, RuleList::template kOptionalValue<position>);
        return describe::Refine(value, kArgumentNote<F, I>);
    }
    static constexpr std::array<LeafpressValue, argumentCount> arguments =
        []<size_t... I>(std::index_sequence<I...>) {
            return std::array<LeafpressValue, argumentCount>{Parameter<I + first>()...};
        }(std::make_index_sequence<argumentCount>{});

    static constexpr std::array<LeafpressValue, std::is_void_v<R> ? 0 : 1> results = [] {
        if constexpr (std::is_void_v<R>) return std::array<LeafpressValue, 0>{};
        else if constexpr (MakesObject) return std::array{describe::OrNil(describe::HandleOf(ResultKind))};
        else return std::array{describe::Refine(kAnswers<R>, kResultNote<F>)};
    }();

    static constexpr LeafpressSignature value = {arguments.data(), argumentCount, results.data(),
                                                 static_cast<uint32_t>(results.size()), kCallNote<F>};
};

// A record getter: no arguments, the record's table.
template <auto Get>
struct RecordDescription {
    using Record = std::remove_cvref_t<typename Signature<decltype(Get)>::Result>;
    static constexpr std::array<LeafpressValue, 1> results = {describe::Table(kFieldsOf<Record>)};
    static constexpr LeafpressSignature value = {nullptr, 0, results.data(), 1, kCallNote<Get>};
};

template <int (*Body)(Call &)>
struct DeclaredDescription {
    static constexpr bool declared = !std::is_same_v<std::remove_cvref_t<decltype(kDescribed<Body>)>, Undescribed>;
    static_assert(declared, "declare what this body takes and answers beside it (kDescribed)");
    static constexpr LeafpressSignature Make() {
        if constexpr (!declared) {
            return {};
        } else {
            constexpr const auto &d = kDescribed<Body>;
            return {d.arguments.data(), static_cast<uint32_t>(d.arguments.size()), d.results.data(),
                    static_cast<uint32_t>(d.results.size()), d.note};
        }
    }
    static constexpr LeafpressSignature value = Make();
};

}  // namespace method_detail

// A method with a body of its own, run through the command wrapper.
template <int (*Body)(Call &)>
constexpr Bound Method = {Command<Body>, &method_detail::DeclaredDescription<Body>::value};

template <auto F, auto... Rules>
constexpr Bound Thin = {Command<method_detail::ThinBody<F, false, Kind::Doc, Rules...>>,
                        &method_detail::ThinDescription<F, false, Kind::Doc, Rules...>::value};

template <auto F, Kind Result, auto... Rules>
constexpr Bound Make = {Command<method_detail::ThinBody<F, true, Result, Rules...>>,
                        &method_detail::ThinDescription<F, true, Result, Rules...>::value};

// A getter whose record becomes a result table: GetRecord<HPDF_Font_GetBBox,
// PushRectTable, FONT>.
template <auto Get, auto Build, HandleRule Rule>
constexpr Bound GetRecord = {Command<method_detail::RecordBody<Get, Build, Rule>>,
                             &method_detail::RecordDescription<Get>::value};
