// Frames compiled by the C++ compiler whose unwind data names the library's
// personality routine (see CMakeLists.txt): what a real LSDA looks like to
// it. Each chain ends by calling raise(ctx).
#pragma once

extern "C" {

using RaiseFn = void (*)(void* ctx);

// What the guards of the chains did, in order: each destructor appends its
// id.
void frames_reset();
int frames_count();
int frames_event(int i);

// depth nested frames, frame k holding a guard with id k; the innermost
// (id 1) raises.
void frames_cleanups(int depth, RaiseFn raise, void* ctx);

// try { guard 10; frames_cleanups(2) } catch (...) { append 99 }. Returns 1
// when the handler ran.
int frames_catch_all(RaiseFn raise, void* ctx);

// A noexcept frame around frames_cleanups(2).
void frames_noexcept(RaiseFn raise, void* ctx);

// A frame with a throw(int) list (a filter in its LSDA) around
// frames_cleanups(1).
void frames_filter(RaiseFn raise, void* ctx);
}
