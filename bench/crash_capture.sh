#!/usr/bin/env bash
# Benchmark: crash capture of a process with written heap (default 256 MiB). Measures the time
# from the fault to the process's exit with the crash hook preloaded (the handler writes the dump,
# the module map and the report), beside gcore dumping the same process in the same run; and the
# handler's peak resident memory (/usr/bin/time -v) for two heap sizes, which should not differ
# with the dump's size. Targets: capture time <= 1.5 x gcore's; peak memory independent of size.
#
# usage: bench/crash_capture.sh [BUILD-DIR] [SIZE-MiB]     (defaults: build, 256)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
mib=${2:-256}
hook=$build/lib/libostrel-crash.so
handler=$build/bin/ostrel-crash-handler
for tool in "$hook" "$handler" "$build/bin/ostrel-reg"; do
    [ -e "$tool" ] || { echo "crash_capture.sh: $tool is missing; build the project first" >&2; exit 1; }
done
command -v gcore >/dev/null || { echo "crash_capture.sh: gcore (gdb) is missing" >&2; exit 1; }

work=$(mktemp -d /tmp/crash-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
export OSTREL_MACHINE_HIVE=$work/machine.hive OSTREL_USER_HIVE=$work/user.hive
export OSTREL_SYSLOG_SOCKET=$work/no-syslog OSTREL_FAULTPOST=/bin/true
"$build/bin/ostrel-reg" add 'HKLM\Software\Calvex\OSTREL\QualityReport' crash_path REG_SZ "$work/crash" >/dev/null
"$build/bin/ostrel-reg" add 'HKLM\Software\Calvex\OSTREL\QualityReport' max_reports_per_hour REG_DWORD 100 >/dev/null

# The handler wrapped in /usr/bin/time -v, for the memory runs.
cat >"$work/measured-handler" <<WRAP
#!/bin/sh
exec /usr/bin/time -v -o "$work/handler-time.txt" "$handler" "\$@"
WRAP
chmod +x "$work/measured-handler"

# One victim: fills its heap, waits for "gcore" or "crash" on stdin. Prints seconds.
run() {  # run SIZE-MiB WITH_GCORE(0/1) [ENV...]
    local size=$1 with_gcore=$2
    shift 2
    python3 - "$size" "$with_gcore" "$work" "$@" <<'PY'
import os, subprocess, sys, time
size, with_gcore, work, env_args = int(sys.argv[1]), sys.argv[2] == "1", sys.argv[3], sys.argv[4:]
env = dict(os.environ)
for a in env_args:
    k, v = a.split("=", 1)
    env[k] = v
victim = r'''
import os, signal, sys, time
heap = bytearray(b"\x5a") * (int(sys.argv[1]) << 20)   # every page written
print("ready", flush=True)
for line in sys.stdin:
    if line.strip() == "crash":
        with open(sys.argv[2], "w") as f:
            f.write(repr(time.monotonic()))
        os.kill(os.getpid(), signal.SIGSEGV)
'''
stamp = os.path.join(work, "fault-time")
p = subprocess.Popen([sys.executable, "-c", victim, str(size), stamp], env=env,
                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
assert p.stdout.readline().strip() == "ready"
gcore_s = 0.0
if with_gcore:
    t = time.monotonic()
    subprocess.run(["gcore", "-o", os.path.join(work, "gcore"), str(p.pid)],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    gcore_s = time.monotonic() - t
    os.remove(os.path.join(work, "gcore.%d" % p.pid))
p.stdin.write("crash\n")
p.stdin.flush()
p.wait(timeout=300)
end = time.monotonic()
fault = float(open(stamp).read())
assert p.returncode == -11, p.returncode
print("%.3f %.3f" % (end - fault, gcore_s))
PY
}


echo "crash capture of a process with $mib MiB of written heap ($(nproc) CPUs)"
read -r capture gcore_s < <(run "$mib" 1 LD_PRELOAD="$hook")
size=$(find "$work/crash" -name '*.dmp' -printf '%s\n' | sort -n | tail -1)
echo "  fault to exit with the hook:   ${capture} s   (dump $((size >> 20)) MiB)"
echo "  gcore of the same process:     ${gcore_s} s"
python3 -c "import sys; r=float(sys.argv[1])/float(sys.argv[2]); print('  ratio: %.2f x gcore (target <= 1.5) %s' % (r, 'ok' if r <= 1.5 else 'MISSED'))" "$capture" "$gcore_s"
rm -rf "$work/crash"

for size_mib in 16 "$mib"; do
    run "$size_mib" 0 LD_PRELOAD="$hook" OSTREL_CRASH_HANDLER="$work/measured-handler" >/dev/null
    peak=$(awk -F': ' '/Maximum resident set size/{print $2}' "$work/handler-time.txt")
    echo "  handler peak memory, $size_mib MiB heap: ${peak} KiB"
    rm -rf "$work/crash"
done
