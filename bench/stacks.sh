#!/usr/bin/env bash
# Stack benchmark: a crash of the stack tests' sample process carrying BENCH_MIB MiB of touched
# heap (256 by default) is captured under gdb (ELF core and module map), packaged by the silent
# faultpost, then read on the report server's side. Prints the dump's size, the time of
# packinspect verifying and unpacking the PACK file alone, the time with --stack (stacks of
# every thread and the signature), their difference, and the peak resident memory.
#   BUILD_DIR   build folder (default build)    BENCH_MIB  heap carried by the crash (default 256)
#   BENCH_DIR   folder that holds the work folder (default under the build); the work folder is a
#               fresh one inside it, removed again when the benchmark ends
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=$(realpath "${BUILD_DIR:-build}")
BIN=$BUILD/bin
SAMPLE=$BUILD/tests/packinspect/stack_sample
MIB=${BENCH_MIB:-256}
PARENT=${BENCH_DIR:-$BUILD/bench}
for tool in "$BIN/faultpost" "$BIN/ostrel-reg" "$BIN/packinspect" "$SAMPLE"; do
    [ -x "$tool" ] || { echo "bench: $tool is missing; build first" >&2; exit 1; }
done
for tool in gdb readelf openssl python3 /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is needed" >&2; exit 1; }
done

mkdir -p "$PARENT"
WORK=$(mktemp -d "$PARENT/stacks.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/crash" "$WORK/symbols" "$WORK/verified" "$WORK/stacks"
# shellcheck source=bench/report_world.sh
. bench/report_world.sh

echo "bench: crashing $SAMPLE with $MIB MiB of heap under gdb"
mapfile -t crash < <(python3 tests/packinspect/capture_crash.py "$WORK/crash" "$SAMPLE" segv "$MIB")
dump=${crash[0]}
map=${crash[1]}

# The symbol store holds the sample and the C library by build-id, as a report server would.
store() {
    local id
    id=$(readelf -n "$1" | awk '/Build ID/ {print $3}')
    mkdir -p "$WORK/symbols/.build-id/${id:0:2}"
    cp "$1" "$WORK/symbols/.build-id/${id:0:2}/${id:2}"
}
store "$SAMPLE"
store "$(grep -o 'path="[^"]*/libc\.so\.6"' "$map" | cut -d'"' -f2)"

echo "bench: packaging with faultpost"
seed_report "$WORK" stacks "$dump" "$map"
"$BIN/faultpost" stacks "" silent
shopt -s nullglob
packs=("$WORK"/out/*.zip.pack)
shopt -u nullglob
[ ${#packs[@]} -eq 1 ] || { echo "bench: faultpost wrote ${#packs[@]} PACK files, not one" >&2; exit 1; }
pack=${packs[0]}

inspect() {
    "$BIN/packinspect" "$pack" --server-key "$WORK/server.pem" --product-key "$WORK/product-public.pem" "$@"
}
openssl rsa -in "$WORK/product.pem" -passin pass:bench -pubout -out "$WORK/product-public.pem" 2>/dev/null

now() { date +%s.%N; }
t0=$(now)
inspect --extract "$WORK/verified" >/dev/null
t1=$(now)
/usr/bin/time -v -o "$WORK/time.txt" \
    "$BIN/packinspect" "$pack" --server-key "$WORK/server.pem" \
    --product-key "$WORK/product-public.pem" --extract "$WORK/stacks" \
    --stack --symbols "$WORK/symbols" >"$WORK/stacks.txt"
t2=$(now)

calc() { awk "BEGIN { print $1 }"; }
rss=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$WORK/time.txt")
printf 'dump             %.1f MiB (%s)\n' "$(calc "$(stat -c %s "$dump") / 1048576")" "$(basename "$dump")"
printf 'verify + unpack  %.2f s\n' "$(calc "$t1 - $t0")"
printf 'with --stack     %.2f s\n' "$(calc "$t2 - $t1")"
printf 'stacks alone     %.2f s\n' "$(calc "($t2 - $t1) - ($t1 - $t0)")"
printf 'peak RSS         %.1f MiB (with --stack)\n' "$(calc "$rss / 1024")"
grep -E '^(thread|signature: [0-9a-f])' "$WORK/stacks.txt"
