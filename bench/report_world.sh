# shellcheck shell=bash
# Sourced by the benchmarks: a report world in WORK (hive files, key pair files made with
# openssl, the configuration key) and one pending report NAME listing FILE... with their digests.
#   seed_report WORK NAME FILE...      needs BIN (the build's bin folder)
#   package_reports WORK COUNT DUMP MAP
#                                      COUNT reports of one crash (DUMP, MAP), each packaged by
#                                      faultpost into WORK/packs/<n>.pack: new content each time
#                                      (its own session key); also writes WORK/product-public.pem
seed_report() {
    local work=$1 name=$2 root
    shift 2
    export OSTREL_MACHINE_HIVE=$work/machine.hive
    export OSTREL_USER_HIVE=$work/user.hive
    export OSTREL_SYSLOG_SOCKET=$work/no-syslog
    mkdir -p "$work/out"
    openssl genrsa -traditional -aes128 -passout pass:bench -out "$work/product.pem" 2048 2>/dev/null
    openssl genrsa -out "$work/server.pem" 2048 2>/dev/null
    openssl rsa -in "$work/server.pem" -pubout -out "$work/server-public.pem" 2>/dev/null
    root=$("$BIN/ostrel-reg" report-root)
    {
        cat <<REGFILE
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\\Software\\Calvex\\OSTREL\\QualityReport]
"path"="$work/out"
"product_private_key"="$work/product.pem"
"qualityreport_public_key"="$work/server-public.pem"
"product_private_key_passphrase"="bench"

[$root\\Software\\Calvex\\OSTREL\\QualityReport\\History\\$name]
"status"=dword:00000000

[$root\\Software\\Calvex\\OSTREL\\QualityReport\\History\\$name\\Files]
REGFILE
        for f in "$@"; do echo "\"$f\"=\"$(sha1sum "$f" | cut -d' ' -f1)\""; done
    } > "$work/$name.reg"
    "$BIN/ostrel-reg" import "$work/$name.reg"
}

package_reports() {
    local work=$1 count=$2 dump=$3 map=$4 i packs
    mkdir -p "$work/packs"
    seed_report "$work" report1 "$dump" "$map"
    shopt -s nullglob
    for i in $(seq "$count"); do
        if [ "$i" -gt 1 ]; then
            sed "s/\\\\History\\\\report1\\]/\\\\History\\\\report$i]/; s/\\\\History\\\\report1\\\\Files\\]/\\\\History\\\\report$i\\\\Files]/" \
                "$work/report1.reg" > "$work/report$i.reg"
            "$BIN/ostrel-reg" import "$work/report$i.reg"
        fi
        "$BIN/faultpost" "report$i" "" silent
        packs=("$work"/out/*.zip.pack)
        [ ${#packs[@]} -eq 1 ] || { echo "bench: faultpost wrote ${#packs[@]} PACK files, not one" >&2; exit 1; }
        mv "${packs[0]}" "$work/packs/$i.pack"
    done
    shopt -u nullglob
    openssl rsa -in "$work/product.pem" -passin pass:bench -pubout -out "$work/product-public.pem" 2>/dev/null
}
