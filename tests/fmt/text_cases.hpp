/*
 * Compares the formatting of a string literal with the expected text, in a macro because the
 * format string is a template argument.
 */
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "zel/alloc_layer/fmt/format.hpp"

// Needs a literal or array: sizeof of a pointer would give the wrong length.
#define TEXT_CASE(spec, text, expected)                                                       \
    do {                                                                                      \
        zel::string::String out = zel::format<spec>(zel::Str(text, sizeof(text) - 1));        \
        EXPECT_EQ(std::string(out.as_str().chars, out.len()), std::string(expected))         \
            << "format " << spec << " of \"" << text << "\"";                                 \
    } while (0)

void run_text_cases();
