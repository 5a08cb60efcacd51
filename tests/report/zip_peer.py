#!/usr/bin/env python3
"""Lists a zip archive as Python's zipfile reads it: one line per entry, in archive order.

usage: zip_peer.py ZIP [CATALOG_OUT]
Each line: name|date time|method|flag bits|extra length|comment length|internal attr|external attr|
sha1 of the data (read through zipfile, so the CRC is checked). The first line gives the archive
comment length. The internal attribute is printed without bit 0, the "text data" flag that
minizip sets from zlib's guess about the entry's contents. With CATALOG_OUT the data of "catalog.xml" is written there.
"""
import hashlib
import sys
import zipfile

with zipfile.ZipFile(sys.argv[1]) as z:
    print("comment %d" % len(z.comment))
    for info in z.infolist():
        data = z.read(info)
        print("|".join([
            info.filename,
            "%04d-%02d-%02d %02d:%02d:%02d" % info.date_time,
            str(info.compress_type),
            str(info.flag_bits),
            str(len(info.extra)),
            str(len(info.comment)),
            str(info.internal_attr & ~1),
            str(info.external_attr),
            hashlib.sha1(data).hexdigest(),
        ]))
    if len(sys.argv) > 2:
        with open(sys.argv[2], "wb") as out:
            out.write(z.read("catalog.xml"))
