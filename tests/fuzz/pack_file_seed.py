#!/usr/bin/env python3
"""Writes the pack_file fuzzer's seeds for the package bounds, as zip packages (the target wraps
them in a PACK file): two entries over one local header, an entry that inflates about 1000:1,
and an entry whose central directory declares more than the target's bound per entry.
    pack_file_seed.py FOLDER"""
import io
import os
import struct
import sys
import zipfile


def package(entries):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            z.writestr(name, data)
    return bytearray(out.getvalue())


def central(zip_bytes):
    """Offset of the end record and of the first central directory record."""
    end = zip_bytes.rfind(b"PK\5\6")
    return end, struct.unpack_from("<I", zip_bytes, end + 16)[0]


def aliased(zip_bytes, alias):
    """A second central record for the first entry, under a name of the same length."""
    end, first = central(zip_bytes)
    n, m, k = struct.unpack_from("<HHH", zip_bytes, first + 28)
    size = 46 + n + m + k
    record = bytearray(zip_bytes[first:first + size])
    record[46:46 + len(alias)] = alias
    zip_bytes[first + size:first + size] = record
    end += size
    count, total, length = struct.unpack_from("<HHI", zip_bytes, end + 8)
    struct.pack_into("<HHI", zip_bytes, end + 8, count + 1, total + 1, length + size)
    return zip_bytes


def declared(zip_bytes, size):
    """The first entry's uncompressed size in the central directory changed to `size`."""
    _, first = central(zip_bytes)
    struct.pack_into("<I", zip_bytes, first + 24, size)
    return zip_bytes


def main(folder):
    catalog = ("catalog.xml", b"<catalog/>")
    seeds = {
        "overlapping_entries": aliased(package([("a", b"alpha" * 40), catalog]), b"b"),
        "high_ratio": package([("zeros", bytes(2 << 20)), catalog]),
        "declared_too_large": declared(package([("core", b"dump" * 64), catalog]), 16 << 20),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
