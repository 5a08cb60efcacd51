#!/usr/bin/env python3
"""Runs a program under gdb until it faults and leaves what the crash handler leaves: an ELF
core "<exe>-<pid>.dmp" (gdb's generate-core-file) and the module map "<exe>-<pid>-dllmap.xml"
(from /proc/<pid>/maps at the fault, in the documented layout). Prints the two paths.
    capture_crash.py OUTPUT_DIR PROGRAM [ARG...]"""
import datetime
import json
import os
import re
import subprocess
import sys
import tempfile
from xml.sax.saxutils import quoteattr

GDB_SIDE = r'''
import gdb, json, os
inferior = gdb.selected_inferior()
siginfo = gdb.parse_and_eval("$_siginfo")
fault = {
    "pid": inferior.pid,
    "tid": gdb.selected_thread().ptid[1],
    "signo": int(siginfo["si_signo"]),
    "code": int(siginfo["si_code"]),
    "addr": int(siginfo["_sifields"]["_sigfault"]["si_addr"]),
    "maps": open("/proc/%d/maps" % inferior.pid).read(),
    "exe": os.readlink("/proc/%d/exe" % inferior.pid),
}
dump = os.path.join(OUT, "%s-%d.dmp" % (os.path.basename(fault["exe"]), inferior.pid))
gdb.execute("generate-core-file " + dump, to_string=True)
fault["dump"] = dump
json.dump(fault, open(os.path.join(OUT, "fault.json"), "w"))
'''

SIGNAL_NAMES = {4: "SIGILL", 6: "SIGABRT", 7: "SIGBUS", 8: "SIGFPE", 11: "SIGSEGV"}


def build_id(path):
    notes = subprocess.run(["readelf", "-n", path], capture_output=True, text=True).stdout
    found = re.search(r"Build ID: ([0-9a-f]+)", notes)
    return found.group(1) if found else ""


def modules(maps):
    by_path = {}
    for line in maps.splitlines():
        fields = line.split(None, 5)
        if len(fields) < 6 or not fields[5].startswith("/"):
            continue
        start, end = (int(x, 16) for x in fields[0].split("-"))
        by_path.setdefault(fields[5], []).append((start, end, int(fields[2], 16), fields[1]))
    return sorted(by_path.items(), key=lambda item: item[1][0][0])


def module_map(fault, argv):
    hex16 = lambda value: "0x%016x" % value
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', '<crash version="1">']
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    lines.append('  <process pid="%d" uid="%d" executable=%s time="%s" kernel=%s>' % (
        fault["pid"], os.getuid(), quoteattr(fault["exe"]), now, quoteattr(os.uname().release)))
    lines += ["    <arg>%s</arg>" % quoteattr(arg)[1:-1] for arg in argv]
    lines.append("  </process>")
    lines.append('  <signal number="%d" name="%s" code="%d" address="%s" thread="%d"/>' % (
        fault["signo"], SIGNAL_NAMES.get(fault["signo"], ""), fault["code"], hex16(fault["addr"]),
        fault["tid"]))
    lines.append('  <dump file=%s truncated="false"/>' % quoteattr(os.path.basename(fault["dump"])))
    lines.append("  <modules>")
    for path, ranges in modules(fault["maps"]):
        lines.append("    <module path=%s build-id=\"%s\">" % (quoteattr(path), build_id(path)))
        for start, end, offset, perms in ranges:
            lines.append('      <mapping start="%s" end="%s" offset="%s" perms="%s"/>' % (
                hex16(start), hex16(end), hex16(offset), perms))
        lines.append("    </module>")
    lines += ["  </modules>", "</crash>", ""]
    return "\n".join(lines)


def main():
    out, argv = os.path.abspath(sys.argv[1]), sys.argv[2:]
    with tempfile.NamedTemporaryFile("w", suffix=".py") as script:
        script.write("OUT = %r\n" % out + GDB_SIDE)
        script.flush()
        subprocess.run(["gdb", "-batch", "-nx", "-ex", "run", "-x", script.name, "--args"] + argv,
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=120)
    fault_file = os.path.join(out, "fault.json")
    fault = json.load(open(fault_file))
    os.unlink(fault_file)
    map_path = fault["dump"][:-len(".dmp")] + "-dllmap.xml"
    with open(map_path, "w") as written:
        written.write(module_map(fault, argv))
    print(fault["dump"])
    print(map_path)


if __name__ == "__main__":
    main()
