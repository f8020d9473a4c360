// Buffered I/O: BufReader (with its Buffer), BufWriter, LineWriter and
// LineWriterShim, and the buffered-reader operations.
#pragma once

#include "zel/alloc_layer/io/buffered/buf_read.hpp"
#include "zel/alloc_layer/io/buffered/bufreader.hpp"
#include "zel/alloc_layer/io/buffered/bufwriter.hpp"
#include "zel/alloc_layer/io/buffered/linewriter.hpp"
