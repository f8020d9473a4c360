// LEB128 encodings made by the assembler, as an oracle for the reader:
// each list is a count, then per case the value as 8 bytes followed by its
// encoding.
#define U(v) .quad v; .uleb128 v
#define S(v) .quad v; .sleb128 v

    .section .rodata
    .globl  leb_uleb_cases
leb_uleb_cases:
    .quad   16
    U(0)
    U(1)
    U(63)
    U(64)
    U(127)
    U(128)
    U(300)
    U(16383)
    U(16384)
    U(624485)
    U(0x7fffffff)
    U(0xffffffff)
    U(0x123456789abcdef)
    U(0x7fffffffffffffff)
    U(0x8000000000000000)
    U(0xffffffffffffffff)

    .globl  leb_sleb_cases
leb_sleb_cases:
    .quad   16
    S(0)
    S(1)
    S(-1)
    S(63)
    S(64)
    S(-64)
    S(-65)
    S(127)
    S(-128)
    S(-123456)
    S(624485)
    S(0x7fffffff)
    S(-0x80000000)
    S(0x3fffffffffffffff)
    S(0x7fffffffffffffff)
    S(-0x8000000000000000)

    .section .note.GNU-stack, "", %progbits
