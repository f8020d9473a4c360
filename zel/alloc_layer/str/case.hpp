// Whole-text case conversion: lower, upper and fold case of a text and the
// title case of one word, each into a new string. The per-character
// mappings come from the character database; lower-casing adds the one
// context rule (a capital sigma at the end of a word). ASCII runs are
// converted in bulk before any table is read.
#pragma once

#include "zel/alloc_layer/string/string.hpp"
#include "zel/base/core/slice.hpp"

namespace zel::str {

// Results are three words, so they travel through the caller's buffer and
// keep their owning type.
ZEL_API string::String to_lowercase(Str text) ZEL_LINK("_ZN3zel3str12to_lowercaseE");
ZEL_API string::String to_uppercase(Str text) ZEL_LINK("_ZN3zel3str12to_uppercaseE");
// The text as one word: its first cased character in title case, all that
// follows it in lower case, what precedes it unchanged.
ZEL_API string::String word_to_titlecase(Str text) ZEL_LINK("_ZN3zel3str17word_to_titlecaseE");
// Full case folding without normalisation.
ZEL_API string::String to_casefold_unnormalized(Str text) ZEL_LINK("_ZN3zel3str24to_casefold_unnormalizedE");

// The lower case of the capital sigma at byte i of text: U+03C2 when a
// cased character precedes it and none follows it (case-ignorable
// characters skipped on both sides), U+03C3 otherwise.
char32_t map_uppercase_sigma(Str text, usize i);

// The two character classes of the context rule.
bool is_case_ignorable(char32_t c);
bool is_cased(char32_t c);

}  // namespace zel::str
