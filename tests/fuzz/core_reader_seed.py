#!/usr/bin/env python3
"""Writes the core reader fuzzer's seed: the smallest x86-64 ELF core the reader accepts, with
process, thread and signal notes, a page holding an ELF header with a build-id (where the seed's
module is mapped) and a stack page with a frame-pointer chain.
    core_reader_seed.py OUTPUT"""
import struct
import sys

MODULE, STACK, PAGE = 0x400000, 0x7FFC0000, 0x1000


def note(kind, desc, name=b"CORE\0"):
    pad = lambda b: b + b"\0" * (-len(b) % 4)
    return struct.pack("<III", len(name), len(desc), kind) + pad(name) + pad(desc)


def module_page():
    build_id = note(3, bytes(range(20)), b"GNU\0")
    header = struct.pack("<16sHHIQQQIHHHHHH", b"\x7fELF\x02\x01\x01" + bytes(9), 3, 62, 1,
                         MODULE + 0x100, 64, 0, 0, 64, 56, 2, 0, 0, 0)
    load = struct.pack("<IIQQQQQQ", 1, 5, 0, 0, 0, PAGE, PAGE, PAGE)
    notes = struct.pack("<IIQQQQQQ", 4, 4, 0x200, 0x200, 0x200, len(build_id), len(build_id), 4)
    page = bytearray(PAGE)
    page[0:len(header + load + notes)] = header + load + notes
    page[0x200:0x200 + len(build_id)] = build_id
    return bytes(page)


def stack_page():
    page = bytearray(PAGE)
    struct.pack_into("<QQ", page, 0x900, STACK + 0xA00, MODULE + 0x180)  # saved rbp, return
    struct.pack_into("<QQ", page, 0xA00, 0, 0)
    return bytes(page)


def main():
    regs = [0] * 27
    regs[4] = STACK + 0x900   # rbp
    regs[16] = MODULE + 0x100  # rip
    regs[19] = STACK + 0x800  # rsp
    prstatus = bytearray(336)
    struct.pack_into("<h", prstatus, 12, 11)
    struct.pack_into("<i", prstatus, 32, 4712)
    struct.pack_into("<27Q", prstatus, 112, *regs)
    prpsinfo = bytearray(136)
    struct.pack_into("<i", prpsinfo, 24, 4712)
    siginfo = struct.pack("<iiiiQ", 11, 0, 1, 0, 0).ljust(128, b"\0")
    notes = note(3, bytes(prpsinfo)) + note(1, bytes(prstatus)) + note(0x53494749, siginfo)
    phnum = 3
    notes_at = 64 + 56 * phnum
    data_at = (notes_at + len(notes) + PAGE - 1) // PAGE * PAGE
    header = struct.pack("<16sHHIQQQIHHHHHH", b"\x7fELF\x02\x01\x01" + bytes(9), 4, 62, 1, 0, 64,
                         0, 0, 64, 56, phnum, 0, 0, 0)
    phdrs = struct.pack("<IIQQQQQQ", 4, 0, notes_at, 0, 0, len(notes), 0, 4)
    phdrs += struct.pack("<IIQQQQQQ", 1, 5, data_at, MODULE, 0, PAGE, PAGE, PAGE)
    phdrs += struct.pack("<IIQQQQQQ", 1, 6, data_at + PAGE, STACK, 0, PAGE, PAGE, PAGE)
    image = (header + phdrs + notes).ljust(data_at, b"\0") + module_page() + stack_page()
    with open(sys.argv[1], "wb") as out:
        out.write(image)


if __name__ == "__main__":
    main()
