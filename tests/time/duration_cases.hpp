/*
 * Compares the rendering of a duration, built from a pair of seconds and nanoseconds, with an
 * expected text.
 */
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "zel/alloc_layer/fmt/format.hpp"
#include "zel/base/time/duration.hpp"

// secs must be an integer literal, as ull is pasted onto it; spec must be a constant, being a
// template argument.
#define DURATION_CASE(spec, secs, nanos, expected)                                                \
    do {                                                                                           \
        zel::time::Duration d{static_cast<zel::u64>(secs##ull), static_cast<zel::u32>(nanos)};    \
        zel::string::String out = zel::format<spec>(d);                                            \
        EXPECT_EQ(std::string(out.as_str().chars, out.len()), std::string(expected))              \
            << spec << " of " << #secs << " s " << #nanos << " ns";                                \
    } while (0)

void run_duration_cases();
