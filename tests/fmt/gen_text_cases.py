#!/usr/bin/env python3
"""Writes the cases of text formatting through the compile-time front end,
with Python's format() as the oracle (it counts code points for width and
precision the same way): one case a line, "request<TAB>text<TAB>expected" in
UTF-8, read by the test at run time."""
import sys

TEXTS = ["", "a", "h\u00e9llo", "\u65e5\u672c\u8a9e", "\U0001F389x",
         "mixed \u00e9\u00e8 \u4e2d\u6587 \U0001F600 text that is longer than 32 bytes"]
REQUESTS = ["", "7", "<7", ">7", "^8", "*^9", "-<5", ".2", ".0", ".100", "10.3", ">10.3", "^3",
         "\u00e9>6", "\U0001F389^7", "40", "^41.20", "0"]


def main(path):
    lines = []
    for request in REQUESTS:
        if request == "0":
            continue  # Python pads text with zeros here; this system has no such form for text
        for t in TEXTS:
            lines.append("{:%s}\t%s\t%s" % (request, t, format(t, request)))
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
