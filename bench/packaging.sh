#!/usr/bin/env bash
# Packaging benchmark: the silent faultpost on a report of dump-like data (zeros, text and
# random bytes across several files, 512 MiB by default), against the same work done by the
# standard tools one after another: sha1sum of the files, zip -6 of the files, openssl enc
# -bf-cfb of the zip. Prints the time ratio (target <= 0.6 on 2 cores), faultpost's peak resident
# memory (target < 32 MiB whatever the input size) and the zip size against zip -6's single-stream
# deflate at the same level (faultpost deflates in independent blocks on both cores).
#   BUILD_DIR   build folder (default build)          BENCH_MIB   total input size (default 512)
#   BENCH_FILES number of collected files (default 4)
#   BENCH_ROUNDS rounds of both sides, one after the other (default 3); the figures are medians,
#               the spread min-max
#   BENCH_DIR   folder that holds the work folder (default under the build); the work folder is a
#               fresh one inside it, removed again when the benchmark ends
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=$(realpath "${BUILD_DIR:-build}")
BIN=$BUILD/bin
MIB=${BENCH_MIB:-512}
FILES=${BENCH_FILES:-4}
ROUNDS=${BENCH_ROUNDS:-3}
PARENT=${BENCH_DIR:-$BUILD/bench}
for tool in faultpost ostrel-reg; do
    [ -x "$BIN/$tool" ] || { echo "bench: $BIN/$tool is missing; build first" >&2; exit 1; }
done
for tool in sha1sum zip openssl python3 /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is needed" >&2; exit 1; }
done

mkdir -p "$PARENT"
WORK=$(mktemp -d "$PARENT/packaging.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/data" "$WORK/out" "$WORK/tools"
# shellcheck source=bench/report_world.sh
. bench/report_world.sh

echo "bench: writing $MIB MiB of dump-like data in $FILES files under $WORK/data"
python3 - "$WORK/data" "$MIB" "$FILES" <<'PY'
import os, random, sys
folder, mib, files = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(20051203)
text = b"".join(b"0x%08x  libexample.so.%d  mapped r-xp %s\n" % (i * 4096, i % 7, b"text" * (i % 5))
                for i in range(20000))
per_file = mib * 1024 * 1024 // files
for n in range(files):
    with open(os.path.join(folder, "core.%d" % (1000 + n)), "wb") as out:
        left = per_file
        while left > 0:
            kind = rng.randrange(3)
            size = min(left, rng.choice([64, 256, 1024]) * 1024)
            if kind == 0:
                out.write(bytes(size))
            elif kind == 1:
                start = rng.randrange(len(text) - size) if len(text) > size else 0
                out.write((text * (size // len(text) + 2))[start:start + size])
            else:
                out.write(os.urandom(size))
            left -= size
PY

seed_report "$WORK" bench "$WORK"/data/*

now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }
# "median (min-max)" of the numbers on standard input.
summary() {
    sort -g | awk -v fmt="$1" '{ v[NR] = $1 } END {
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf fmt " (" fmt "-" fmt ")", m, v[1], v[NR] }'
}

echo "bench: $ROUNDS rounds, load $(cut -d' ' -f1-3 /proc/loadavg)"
: >"$WORK/rounds"
for round in $(seq "$ROUNDS"); do
    rm -f "$WORK"/tools/* "$WORK"/out/*
    # Pending again: the previous round's run decided the report.
    "$BIN/ostrel-reg" import "$WORK/bench.reg"
    t0=$(now)
    sha1sum "$WORK"/data/* >/dev/null
    (cd "$WORK/data" && zip -6 -q "$WORK/tools/package.zip" ./*)
    openssl enc -bf-cfb -provider legacy -provider default -K 000102030405060708090a0b0c0d0e0f \
        -iv 4f5354524c495631 -in "$WORK/tools/package.zip" -out "$WORK/tools/package.enc"
    t1=$(now)
    /usr/bin/time -v -o "$WORK/time.txt" "$BIN/faultpost" bench "" silent
    t2=$(now)
    shopt -s nullglob
    ZIPS=("$WORK"/out/*.zip)
    shopt -u nullglob
    if [ ${#ZIPS[@]} -eq 0 ] || [ ! -f "${ZIPS[0]}.pack" ]; then
        echo "bench: faultpost wrote no PACK file" >&2
        exit 1
    fi
    tools=$(calc "$t1 - $t0")
    fp=$(calc "$t2 - $t1")
    rss=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$WORK/time.txt")
    echo "$tools $fp $(calc "$fp / $tools") $(calc "$rss / 1024")" >>"$WORK/rounds"
    printf 'bench: round %d: standard tools %.2f s, faultpost %.2f s\n' "$round" "$tools" "$fp"
done
column() { awk -v c="$1" '{ print $c }' "$WORK/rounds" | summary "$2"; }

printf 'input            %d MiB in %d files, %d rounds; load after them %s\n' "$MIB" "$FILES" \
    "$ROUNDS" "$(cut -d' ' -f1-3 /proc/loadavg)"
tools_zip=$(stat -c %s "$WORK/tools/package.zip")
fp_zip=$(stat -c %s "${ZIPS[0]}")
printf 'standard tools   %s s (sha1sum, zip -6, openssl enc -bf-cfb; zip %d bytes)\n' \
    "$(column 1 %.2f)" "$tools_zip"
printf 'faultpost        %s s (zip %d bytes)\n' "$(column 2 %.2f)" "$fp_zip"
printf 'zip size         %+.2f %% against zip -6 (block deflate against one stream)\n' \
    "$(calc "($fp_zip - $tools_zip) * 100 / $tools_zip")"
printf 'time ratio       %s  (target <= 0.6)\n' "$(column 3 %.3f)"
printf 'peak RSS         %s MiB  (target < 32 MiB)\n' "$(column 4 %.1f)"
