#!/usr/bin/env python3
"""The answer time a per-terminal record keeps: "answer MILLISECONDS" or "answer none".

    record_answer.py RECORD

Reads the record's binary layout (platform/terminal/terminal_record_layout.cpp): the magic
"vek-term", the version at offset 8 (2 or 3), the answer time at offset 28 (32 bits, little-endian on the
hosts the tests run on). Prints nothing for a file that is not such a record.
"""
import struct
import sys

data = open(sys.argv[1], "rb").read()
if len(data) >= 112 and data[:8] == b"vek-term" and struct.unpack_from("<H", data, 8)[0] in (2, 3):
    answer = struct.unpack_from("<i", data, 28)[0]
    print("answer none" if answer < 0 else f"answer {answer}")
