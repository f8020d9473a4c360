// The standard streams, one header each: standard input (stdio/stdin.hpp),
// output (stdio/stdout.hpp) and error (stdio/stderr.hpp) over what they
// share (stdio/shared.hpp), and the printing targets with the per-thread
// output capture (stdio/capture.hpp). The locks as copy endpoints are in
// stdio/copy.hpp.
#pragma once

#include "zel/system/io/stdio/capture.hpp"
#include "zel/system/io/stdio/shared.hpp"
#include "zel/system/io/stdio/stderr.hpp"
#include "zel/system/io/stdio/stdin.hpp"
#include "zel/system/io/stdio/stdout.hpp"
