// The panic handler of the system layer: wraps the message in a payload that
// formats nothing until a hook or the unwinder asks for the text.
#include "zel/alloc_layer/alloc.hpp"
#include "zel/alloc_layer/string/string.hpp"
#include "zel/base/fmt/compile.hpp"
#include "zel/base/panicking.hpp"
#include "zel/system/backtrace/backtrace.hpp"
#include "zel/system/panicking/panicking.hpp"

namespace zel::panicking::panic_handler {

// A message that is one static text: nothing to format, ever.
struct StaticStrPayload {
    Str text;

    static fmt::Result fmt(void* self, fmt::Formatter* f) {
        return fmt::Display<Str>::fn(&static_cast<StaticStrPayload*>(self)->text, f);
    }
    static BoxAny take_box(void* self) {
        auto* box = static_cast<Str*>(alloc::alloc_or_die(alloc::Layout{sizeof(Str), alignof(Str)}));
        *box = static_cast<StaticStrPayload*>(self)->text;
        return BoxAny{box, &any::AnyTableOf<Str>::table};
    }
    static any::DynAny get(void* self) {
        return any::DynAny{&static_cast<StaticStrPayload*>(self)->text, &any::AnyTableOf<Str>::table};
    }
    static Option<Str> as_str(void* self) { return static_cast<StaticStrPayload*>(self)->text; }
    static constexpr PanicPayloadVTable table{vtable_header_of<Str>(), &fmt, &take_box, &get, &as_str};
};

// A formatted message: formatted at most once, into the cache, which then
// serves both the hook and the box the unwinder carries.
struct FormatStringPayload {
    const fmt::Arguments* inner;
    Option<string::String> string;

    string::String& fill() {
        if (string.is_none()) {
            string::String s;
            (void)fmt::write(s.as_write(), *inner);  // formatting errors leave what was written
            string = std::move(s);
        }
        return string.value();
    }
    static fmt::Result fmt(void* self, fmt::Formatter* f) {
        auto* p = static_cast<FormatStringPayload*>(self);
        if (p->string.is_some()) {
            Str s = p->string.value().as_str();
            return fmt::Display<Str>::fn(&s, f);
        }
        return fmt::Display<fmt::Arguments>::fn(p->inner, f);
    }
    static BoxAny take_box(void* self) {
        auto* p = static_cast<FormatStringPayload*>(self);
        string::String& s = p->fill();
        void* mem = alloc::alloc_or_die(alloc::Layout{sizeof(string::String), alignof(string::String)});
        auto* box = new (mem) string::String(std::move(s));
        return BoxAny{box, &any::AnyTableOf<string::String>::table};
    }
    static any::DynAny get(void* self) {
        return any::DynAny{&static_cast<FormatStringPayload*>(self)->fill(), &any::AnyTableOf<string::String>::table};
    }
    static Option<Str> as_str(void*) { return None; }
    static const PanicPayloadVTable table;
};
inline constexpr PanicPayloadVTable FormatStringPayload::table{vtable_header_of<FormatStringPayload>(), &fmt, &take_box,
                                                               &get, &as_str};
static_assert(sizeof(string::String) == 24);

namespace {

struct HandlerCall {
    const PanicInfo* info;
    void operator()() const {
        const PanicInfo* i = info;
        Option<Str> text = i->message->as_str();
        if (text.is_some()) {
            StaticStrPayload payload{text.value()};
            panic_with_hook(PanicPayload{&payload, &StaticStrPayload::table}, i->location, i->can_unwind,
                            i->force_no_backtrace);
        } else {
            FormatStringPayload payload{i->message, None};
            panic_with_hook(PanicPayload{&payload, &FormatStringPayload::table}, i->location, i->can_unwind,
                            i->force_no_backtrace);
        }
    }
};

}  // namespace

}  // namespace zel::panicking::panic_handler

namespace __ovelc {

void ovel_begin_unwind(const zel::panicking::PanicInfo* info) {
    // Inside the end marker, so that short backtraces start at the code
    // that panicked.
    zel::panicking::panic_handler::HandlerCall call{info};
    zel::sys::backtrace::__ovel_end_short_backtrace(zel::dyn_fn<void>(call));
    __builtin_unreachable();
}

}  // namespace __ovelc
