#include "zel/system/panicking/panicking.hpp"

#include <atomic>

#include "zel/alloc_layer/alloc.hpp"
#include "zel/alloc_layer/string/string.hpp"
#include "zel/base/fmt/compile.hpp"
#include "zel/base/fmt/stack_buf.hpp"
#include "zel/base/panicking.hpp"
#include "zel/system/backtrace/backtrace.hpp"
#include "zel/system/io/stdio/capture.hpp"
#include "zel/system/panicking/panic_count.hpp"
#include "zel/system/process/process.hpp"
#include "zel/system/rt.hpp"
#include "zel/system/sys/stdio/unix.hpp"
#include "zel/system/sys/thread/os_id.hpp"
#include "zel/system/thread/current.hpp"

namespace zel::panicking {

namespace {

// The payload's Display as a formatting argument.
struct PayloadDisplay {
    PanicPayload payload;
};

}  // namespace
}  // namespace zel::panicking

template <> struct zel::fmt::Display<zel::panicking::PayloadDisplay> {
    static Result fmt(const zel::panicking::PayloadDisplay& p, Formatter& f) {
        return p.payload.vtable->fmt(p.payload.data, &f);
    }
};

namespace zel::panicking {

constinit HookRegistry HOOK{{}, {nullptr, nullptr}};

// Goes from true to false once: the note line is printed once per process.
constinit std::atomic<bool> BACKTRACE_NOTE_PENDING{true};

Str payload_as_str(any::DynAny payload) {
    any::TypeId id = payload.vtable->type_id(payload.data);
    if (id == any::STR_TYPE_ID) return *static_cast<const Str*>(payload.data);
    if (id == any::STRING_TYPE_ID) return static_cast<const string::String*>(payload.data)->as_str();
    return "Box<dyn Any>";
}

namespace {

enum class ReportStyle : u8 { None, Short, Full, Off };

ReportStyle report_style(const PanicHookInfo* info) {
    if (info->force_no_backtrace) return ReportStyle::None;
    // A panic during a panic always gets the whole stack.
    if (panic_count::get_count() >= 2) return ReportStyle::Full;
    Option<panic::BacktraceStyle> s = panic::get_backtrace_style();
    if (s.is_none()) return ReportStyle::None;
    switch (s.value()) {
        case panic::BacktraceStyle::Short: return ReportStyle::Short;
        case panic::BacktraceStyle::Full: return ReportStyle::Full;
        case panic::BacktraceStyle::Off: return ReportStyle::Off;
    }
    return ReportStyle::None;
}

// Everything the default hook prints, into one sink. The output-capture
// sink of standard streams joins here as the other destination.
void write_report(fmt::DynWrite sink, const PanicHookInfo* info, Str message, ReportStyle style) {
    sys::backtrace::BacktraceLock held = sys::backtrace::lock();
    Str name = thread::current::name_for_report();
    u64 tid = sys::thread::unix_::os_thread_id();
    const panic::Location* at = info->location;
    // Assembled on the stack so that a short report leaves in one write.
    fmt::StackBuf<512> line;
    fmt::Result r = fmt::write_to<"\nthread '{}' ({}) panicked at {}:\n{}\n">(line.as_write(), name, tid, *at, message);
    if (r == fmt::OK) {
        (void)sink.vtable->write_str(sink.data, line.as_str());
    } else {
        (void)fmt::write_to<"\nthread '{}' ({}) panicked at {}:\n{}\n">(sink, name, tid, *at, message);
    }
    switch (style) {
        case ReportStyle::Short: sys::backtrace::print_current(held, sink, sys::backtrace::PrintFmt::Short); break;
        case ReportStyle::Full: sys::backtrace::print_current(held, sink, sys::backtrace::PrintFmt::Full); break;
        case ReportStyle::Off:
            if (BACKTRACE_NOTE_PENDING.exchange(false, std::memory_order_relaxed))
                (void)sink.vtable->write_str(
                    sink.data, Str("note: run with `OVEL_BACKTRACE=1` environment variable to display a backtrace\n"));
            break;
        case ReportStyle::None: break;
    }
}

// Releases the registry's read lock also when a hook unwinds.
struct ReadGuard {
    sys::sync::rwlock::futex::RwLock* lock;
    ~ReadGuard() { lock->read_unlock(); }
};

[[noreturn]] void cannot_modify_hook() {
    panicking::panic("cannot modify the panic hook from a panicking thread", ZEL_HERE());
}

// A capture buffer as a text sink: appending never fails.
struct CaptureText {
    vec::Vec<u8>* bytes;
    fmt::Result write_str(Str s) {
        bytes->extend_from_slice(s.as_bytes());
        return fmt::OK;
    }
};

// The default hook as a callable object of no size.
struct DefaultHookFn {
    void operator()(const PanicHookInfo* info) const { default_hook(info); }
};

}  // namespace

void default_hook(const PanicHookInfo* info) {
    ReportStyle style = report_style(info);
    Str message = payload_as_str(info->payload);
    // The thread's capture sink is taken out of its slot while the report is
    // written into it, so that nothing printed meanwhile lands there too.
    io::stdio::OutputCapture capture;
    if (io::stdio::try_set_output_capture(io::stdio::OutputCapture(), &capture) && capture.is_some()) {
        {
            auto locked = capture.get()->data.lock();
            // A poisoned buffer is written anyway: the report matters more.
            auto& guard = locked.is_ok() ? locked.value() : locked.error().get_ref();
            CaptureText text{&*guard};
            write_report(fmt::as_dyn_write(text), info, message, style);
        }
        io::stdio::OutputCapture none;
        (void)io::stdio::try_set_output_capture(std::move(capture), &none);
        return;
    }
    sys::stdio::unix_::StderrSink err;
    write_report(err.as_write(), info, message, style);
}

fmt::Result display_panic_hook_info(const PanicHookInfo* info, fmt::Formatter* f) {
    if (fmt::is_err(fmt::write_to<"panicked at {}">(f->buf, *info->location))) return fmt::ERR;
    any::TypeId id = info->payload.vtable->type_id(info->payload.data);
    if (id != any::STR_TYPE_ID && id != any::STRING_TYPE_ID) return fmt::OK;
    return fmt::write_to<":\n{}">(f->buf, payload_as_str(info->payload));
}

void set_hook(HookFn hook) {
    if (panic_count::is_panicking()) cannot_modify_hook();
    HOOK.lock.write();
    HookFn old = HOOK.hook;
    HOOK.hook = hook;
    HOOK.lock.write_unlock();
    // Dropped outside the lock: its drop may take time or use the hook.
    if (old.data != nullptr) boxed::drop_raw(old);
}

HookFn take_hook() {
    if (panic_count::is_panicking()) cannot_modify_hook();
    HOOK.lock.write();
    HookFn old = HOOK.hook;
    HOOK.hook = HookFn{nullptr, nullptr};
    HOOK.lock.write_unlock();
    if (old.data != nullptr) return old;
    // A zero-size box: any aligned non-null address serves as its data.
    // A box of a zero-size object: size 0 in its table, so dropping it
    // frees nothing.
    using Calls = FnTableOf<DefaultHookFn, void, const PanicHookInfo*>;
    static constexpr FnVTable<void, const PanicHookInfo*> table{VTable{nullptr, 0, 1}, &Calls::call_once,
                                                                &Calls::call_mut, &Calls::call};
    static constinit DefaultHookFn default_fn{};
    return HookFn{&default_fn, &table};
}

void panic_with_hook(PanicPayload payload, const panic::Location* location, bool can_unwind, bool force_no_backtrace) {
    using panic_count::MustAbort;
    MustAbort must_abort = panic_count::increase(true);
    if (must_abort == MustAbort::AlwaysAbort) {
        // No hook and no heap: the payload is formatted straight out.
        sys::stdio::unix_::StderrSink err;
        (void)fmt::write_to<"aborting due to panic at {}:\n{}\n">(err.as_write(), *location, PayloadDisplay{payload});
        process::abort();
    }
    if (must_abort == MustAbort::PanicInHook) {
        // No formatting code of the payload runs on this path.
        Option<Str> text = payload.vtable->as_str(payload.data);
        sys::stdio::unix_::StderrSink err;
        (void)fmt::write_to<"panicked at {}:\n{}\nthread panicked while processing panic. aborting.\n">(
            err.as_write(), *location, text.value_or(Str("")));
        process::abort();
    }
    {
        HOOK.lock.read();
        ReadGuard guard{&HOOK.lock};
        PanicHookInfo info{payload.vtable->get(payload.data), location, can_unwind, force_no_backtrace};
        if (HOOK.hook.data == nullptr) default_hook(&info);
        else HOOK.hook.vtable->call(HOOK.hook.data, &info);
    }
    panic_count::finished_panic_hook();
    if (!can_unwind) {
        sys::stdio::unix_::stderr_write_all(Str("thread caused non-unwinding panic. aborting.\n"));
        process::abort();
    }
    __ovelc::ovel_panic(payload);
}

namespace catch_unwind {
BoxAny cleanup(void* exception) {
    BoxAny payload = __ovelc::__ovel_panic_cleanup(exception);
    panic_count::decrease();
    return payload;
}
}  // namespace catch_unwind

namespace {

// begin_panic's payload: a static text that can be taken once.
struct BeginPanicPayload {
    Option<Str> inner;

    static fmt::Result fmt(void* self, fmt::Formatter* f) {
        auto* p = static_cast<BeginPanicPayload*>(self);
        if (p->inner.is_none()) process::abort();
        return fmt::Display<Str>::fn(&p->inner.value(), f);
    }
    static BoxAny take_box(void* self) {
        auto* p = static_cast<BeginPanicPayload*>(self);
        if (p->inner.is_none()) process::abort();
        Str text = p->inner.take();
        auto* box = static_cast<Str*>(alloc::alloc_or_die(alloc::Layout{sizeof(Str), alignof(Str)}));
        *box = text;
        return BoxAny{box, &any::AnyTableOf<Str>::table};
    }
    static any::DynAny get(void* self) {
        auto* p = static_cast<BeginPanicPayload*>(self);
        if (p->inner.is_none()) process::abort();
        return any::DynAny{&p->inner.value(), &any::AnyTableOf<Str>::table};
    }
    static Option<Str> as_str(void*) { return None; }
    static constexpr PanicPayloadVTable table{vtable_header_of<Option<Str>>(), &fmt, &take_box, &get, &as_str};
};

// resume_unwind's payload: an already boxed value, handed on as it is.
struct RewrapBox {
    BoxAny box;

    static fmt::Result fmt(void*, fmt::Formatter* f) { return fmt::Display<Str>::fn(&BOX_TEXT, f); }
    static BoxAny take_box(void* self) {
        auto* p = static_cast<RewrapBox*>(self);
        BoxAny out = p->box;
        // A box of an empty value stays behind; it owns no storage.
        static constinit Unit empty{};
        p->box = BoxAny{&empty, &EMPTY_TABLE};
        return out;
    }
    static any::DynAny get(void* self) { return static_cast<RewrapBox*>(self)->box; }
    static Option<Str> as_str(void*) { return None; }
    static constexpr Str BOX_TEXT = "Box<dyn Any>";
    static constexpr any::AnyVTable EMPTY_TABLE{VTable{nullptr, 0, 1}, &any::AnyTableOf<Unit>::id};
    static constexpr PanicPayloadVTable table{vtable_header_of<BoxAny>(), &fmt, &take_box, &get, &as_str};
};

struct BeginPanicCall {
    Str text;
    const panic::Location* location;
    void operator()() const {
        BeginPanicPayload payload{text};
        panic_with_hook(PanicPayload{&payload, &BeginPanicPayload::table}, location, true, false);
    }
};

}  // namespace

void begin_panic(Str text, const panic::Location* location) {
    BeginPanicCall call{text, location};
    sys::backtrace::__ovel_end_short_backtrace(dyn_fn<void>(call));
    __builtin_unreachable();
}

void resume_unwind(BoxAny payload) {
    using panic_count::MustAbort;
    MustAbort must_abort = panic_count::increase(false);
    if (must_abort == MustAbort::AlwaysAbort) {
        sys::stdio::unix_::stderr_write_all(Str("aborting due to panic\n"));
        process::abort();
    }
    if (must_abort == MustAbort::PanicInHook) {
        sys::stdio::unix_::stderr_write_all(Str("thread panicked while processing panic. aborting.\n"));
        process::abort();
    }
    RewrapBox rewrap{payload};
    __ovelc::ovel_panic(PanicPayload{&rewrap, &RewrapBox::table});
}

}  // namespace zel::panicking

namespace zel::panic {
void resume_unwind(panicking::BoxAny payload) { panicking::resume_unwind(payload); }
}  // namespace zel::panic

namespace __ovelc {

void ovel_panic(zel::panicking::PanicPayload payload) {
    zel::u32 code = __ovel_start_panic(payload);
    zel::fmt::StackBuf<64> msg;
    (void)zel::fmt::write_to<"failed to initiate panic, error {}">(msg.as_write(), code);
    zel::rt::rtabort(msg.as_str());
}

}  // namespace __ovelc
