#!/usr/bin/env bash
# The Debian packages as an administrator gets them: built by scripts/package.sh, installed with
# apt, exercised through the installed files only, then purged. Needs root (CI runs as root on a
# disposable machine); elsewhere it says so and passes. The machine is left as it was found:
# packages of ours installed before are put back, /var/lib/ostrel is restored byte for byte, and
# dependencies apt pulled in are purged again.
set -euo pipefail
cd "$(dirname "$0")/../.."
# shellcheck source=scripts/lib/event_listener.sh
. scripts/lib/event_listener.sh
BUILD_DIR=${BUILD_DIR:-build}
export BUILD_DIR

if [ "$(id -u)" -ne 0 ]; then
    echo "package: skipped, installing packages needs root"
    exit 0
fi

PACKAGES=(ostrel-common ostrel-faultpost ostrel-homepane ostrel-report-tools ostrel-report-server)
SERVER_USER=ostrel-report-server
MULTIARCH=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
PRIVATE=/usr/lib/$MULTIARCH/ostrel
STATE=/var/lib/ostrel
CLSID='{055DDB31-9F48-4F47-90F4-66EE0E69BDEE}'
TYPELIB='{9AF1175D-7EC0-476D-B1A3-E7813C6C1342}'
WORK=$(mktemp -d /tmp/ostrel-package-test.XXXXXX)
export DEBIAN_FRONTEND=noninteractive
# The programs under test must find everything through the installed layout alone.
unset LD_LIBRARY_PATH OSTREL_MACHINE_HIVE OSTREL_USER_HIVE OSTREL_PROFILE_DB OSTREL_SYSLOG_SOCKET

passed=0
failed=0
check() {  # check DESCRIPTION COMMAND...: one verdict line per check
    local what=$1
    shift
    if "$@" >"$WORK/check.out" 2>&1; then
        passed=$((passed + 1))
        echo "ok   $what"
    else
        failed=$((failed + 1))
        echo "FAIL $what"
        sed 's/^/     /' "$WORK/check.out" | head -n 20
    fi
}
installed() { [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ]; }

# ---- what the machine looks like before ----------------------------------------------------
dpkg-query -W -f='${db:Status-Status} ${Package}\n' | awk '$1 == "installed" {print $2}' |
    sort > "$WORK/packages.before"
mkdir -p "$WORK/previous"
for package in "${PACKAGES[@]}"; do
    if installed "$package"; then
        (cd "$WORK/previous" && dpkg-repack "$package" >/dev/null)
    fi
done
getent passwd "$SERVER_USER" >/dev/null && server_user_before=yes || server_user_before=no
if [ -e "$STATE" ]; then
    tar -C "$(dirname "$STATE")" -cpf "$WORK/state.tar" "$(basename "$STATE")"
fi

restore() {
    set +e
    local ours=()
    for package in "${PACKAGES[@]}"; do installed "$package" && ours+=("$package"); done
    [ ${#ours[@]} -eq 0 ] || dpkg --purge "${ours[@]}" >/dev/null
    dpkg-query -W -f='${db:Status-Status} ${Package}\n' | awk '$1 == "installed" {print $2}' |
        sort > "$WORK/packages.after"
    local pulled
    mapfile -t pulled < <(comm -13 "$WORK/packages.before" "$WORK/packages.after")
    [ ${#pulled[@]} -eq 0 ] || apt-get purge -y -q "${pulled[@]}" >/dev/null
    local previous=("$WORK"/previous/*.deb)
    [ -e "${previous[0]}" ] && dpkg -i "${previous[@]}" >/dev/null
    # Last, so registrations made by the packages put back cannot change the hive found here.
    if [ -n "${SERVER_PID:-}" ]; then kill "$SERVER_PID" 2>/dev/null; wait "$SERVER_PID"; fi
    # The package leaves its system user behind, as Debian packages do; the test does not.
    # (userdel, not deluser: adduser may be among the packages just purged.)
    if [ "$server_user_before" = no ] && getent passwd "$SERVER_USER" >/dev/null; then
        userdel "$SERVER_USER"
        ! getent group "$SERVER_USER" >/dev/null || groupdel "$SERVER_USER"
    fi
    rm -rf "$STATE"
    [ -f "$WORK/state.tar" ] && tar -C "$(dirname "$STATE")" -xpf "$WORK/state.tar"
    rm -rf "$WORK"
}
trap restore EXIT

# The test installs on a machine without them, so apt cannot keep an installed copy of the
# same version instead of the packages just built.
previous=("$WORK"/previous/*.deb)
if [ -e "${previous[0]}" ]; then
    dpkg --purge "${PACKAGES[@]}" >/dev/null
fi

# ---- build, inspect, install ---------------------------------------------------------------
scripts/package.sh
BUILD=$(realpath "$BUILD_DIR")
DEBS=("$BUILD"/packages/*.deb)
PROJECT_VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD_DIR/CMakeCache.txt")

versions_are_the_projects() {
    for deb in "${DEBS[@]}"; do
        [ "$(dpkg-deb -f "$deb" Version)" = "$PROJECT_VERSION" ] || { echo "$deb"; return 1; }
    done
}
check "all ${#DEBS[@]} packages carry the project version $PROJECT_VERSION" versions_are_the_projects
check "the ${#PACKAGES[@]} packages are built" test ${#DEBS[@]} -eq ${#PACKAGES[@]}

deb_of() { printf '%s\n' "${DEBS[@]}" | grep "/$1_"; }
no_gui_dependency() {  # no_gui_dependency PACKAGE
    local depends
    depends=$(dpkg-deb -f "$(deb_of "$1")" Depends)
    echo "Depends: $depends"
    ! grep -Eiq 'qt|libx|libgl|libegl|wayland|fontconfig|ostrel-' <<<"$depends"
}
check "ostrel-report-tools depends on nothing graphical and on no other ostrel package" \
    no_gui_dependency ostrel-report-tools
check "ostrel-report-server depends on nothing graphical and on no other ostrel package" \
    no_gui_dependency ostrel-report-server
check "ostrel-faultpost recommends fonts-dejavu-extra" \
    grep -q fonts-dejavu-extra <(dpkg-deb -f "$(deb_of ostrel-faultpost)" Recommends)

apt-get install -y -q "${DEBS[@]}" > "$WORK/apt-install.log" 2>&1 ||
    { cat "$WORK/apt-install.log"; exit 1; }
all_installed() {
    for package in "${PACKAGES[@]}"; do installed "$package" || { echo "$package"; return 1; }; done
}
check "apt installed every package" all_installed

# ---- the installed layout ------------------------------------------------------------------
owned_by() {  # owned_by PATH PACKAGE
    [ -e "$1" ] && dpkg-query -S "$1" | grep -q "^$2: $1\$"
}
while read -r path package; do
    check "$path from $package" owned_by "$path" "$package"
done <<LAYOUT
/usr/bin/ostrel-reg ostrel-common
/usr/bin/ostrel-regsvr ostrel-common
$STATE ostrel-common
$STATE/accounts ostrel-common
/usr/libexec/ostrel/faultpost ostrel-faultpost
/etc/xdg/autostart/ostrel-faultpost-pending.desktop ostrel-faultpost
/lib/systemd/system/ostrel-faultpost-clean.service ostrel-faultpost
/lib/systemd/system/ostrel-faultpost-clean.timer ostrel-faultpost
$PRIVATE/homepane.so ostrel-homepane
$PRIVATE/libadmin_protocol.so ostrel-homepane
/usr/bin/pdconsole ostrel-homepane
/usr/bin/ostrel-profiles ostrel-homepane
/usr/bin/packinspect ostrel-report-tools
/usr/sbin/ostrel-report-server ostrel-report-server
/etc/ostrel/report-server.conf ostrel-report-server
/lib/systemd/system/ostrel-report-server.service ostrel-report-server
LAYOUT
timer_enabled_only_with_systemd() {
    [ -d /run/systemd/system ] ||
        [ ! -e /etc/systemd/system/timers.target.wants/ostrel-faultpost-clean.timer ]
}
check "the clean-up timer is not enabled without systemd" timer_enabled_only_with_systemd
check "$STATE/accounts is root's, mode 1777" \
    test "$(stat -c '%U %a' "$STATE/accounts")" = "root 1777"
check "$STATE is root's, mode 755" test "$(stat -c '%U %a' "$STATE")" = "root 755"
check "homepane.so finds the installed libadmin_protocol.so through its RUNPATH" \
    grep -q "libadmin_protocol.so => $PRIVATE/libadmin_protocol.so" <(ldd "$PRIVATE/homepane.so")

nothing_points_into_the_build_tree() {
    dpkg -L "${PACKAGES[@]}" | while read -r file; do
        [ -f "$file" ] && grep -l -F "$BUILD" "$file" && return 1
        true
    done
}
check "no installed file names the build tree" nothing_points_into_the_build_tree

for page in ostrel-reg.1 ostrel-regsvr.1 ostrel-profiles.1 pdconsole.1 packinspect.1 faultpost.8 \
    ostrel-report-server.8; do
    check "man -w finds $page" man -w "${page##*.}" "${page%.*}"
done

# ---- the installed programs ----------------------------------------------------------------
for program in /usr/bin/ostrel-reg /usr/bin/ostrel-regsvr /usr/bin/ostrel-profiles /usr/bin/pdconsole \
    /usr/bin/packinspect /usr/libexec/ostrel/faultpost /usr/sbin/ostrel-report-server; do
    check "$program --version names the project version" \
        test "$("$program" --version)" = "${program##*/} $PROJECT_VERSION"
done
registered_path() {
    /usr/bin/ostrel-reg query "HKCR\\CLSID\\$CLSID\\InprocServer32" ""
}
check "the package registered the module under its installed path" \
    grep -qF "\"$PRIVATE/homepane.so\"" <(registered_path)
list_configs() {
    QT_QPA_PLATFORM=offscreen /usr/bin/pdconsole --list-configs > "$WORK/configs.txt" &&
        cat "$WORK/configs.txt" && test "$(wc -l < "$WORK/configs.txt")" -eq 14
}
check "pdconsole --list-configs prints the registered module's 14 configurations" list_configs

# A pending report in a hive of the test's own, packaged by the installed faultpost.
FP=$WORK/faultpost
mkdir -p "$FP/out" "$FP/collected"
openssl genrsa -out "$FP/product-private.pem" 2048 2>/dev/null
openssl rsa -in "$FP/product-private.pem" -pubout -out "$FP/product-public.pem" 2>/dev/null
openssl genrsa -out "$FP/server-private.pem" 2048 2>/dev/null
openssl rsa -in "$FP/server-private.pem" -pubout -out "$FP/server-public.pem" 2>/dev/null
head -c 300000 /dev/urandom > "$FP/collected/core.1234"
echo '<modules process="victim"/>' > "$FP/collected/modules.xml"
REPORT='package-test'
HISTORY="HKEY_LOCAL_MACHINE\\Software\\Calvex\\OSTREL\\QualityReport\\History\\$REPORT"
cat > "$FP/setup.reg" <<REG
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\\Software\\Calvex\\OSTREL\\QualityReport]
"path"="$FP/out"
"product_private_key"="$FP/product-private.pem"
"qualityreport_public_key"="$FP/server-public.pem"

[$HISTORY]
"status"=dword:00000000

[$HISTORY\\Files]
"$FP/collected/core.1234"="$(sha1sum "$FP/collected/core.1234" | cut -d' ' -f1)"
"$FP/collected/modules.xml"="$(sha1sum "$FP/collected/modules.xml" | cut -d' ' -f1)"
REG
export OSTREL_MACHINE_HIVE=$FP/machine.hive OSTREL_SYSLOG_SOCKET=$FP/syslog.sock
/usr/bin/ostrel-reg import "$FP/setup.reg"
listen_for_one_event "$OSTREL_SYSLOG_SOCKET" "$FP/events.txt"
set +e
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM /usr/libexec/ostrel/faultpost "$REPORT" "" silent \
    > "$FP/stdout" 2> "$FP/stderr"
FP_CODE=$?
set -e
wait "$LISTENER" || true
ZIP=$(find "$FP/out" -name 'faultpost-ostrel-*.zip' | head -n 1)
check "the silent faultpost exits with 0 and writes nothing on stdout or stderr" \
    bash -c "[ $FP_CODE -eq 0 ] && ! [ -s '$FP/stdout' ] && ! [ -s '$FP/stderr' ] || { cat '$FP/stderr'; false; }"
check "faultpost wrote the zip package and the PACK file" test -s "$ZIP" -a -s "$ZIP.pack"
check "faultpost recorded the report as not submitted (status 2)" \
    grep -q '"status"=dword:00000002' <(/usr/bin/ostrel-reg query "$HISTORY" status)
check "faultpost logged the packaging with the zip package's name" \
    grep -qF "a crash dump has been stored in the file: $ZIP" "$FP/events.txt"
check "the installed packinspect verifies the PACK file" \
    grep -q '^signature: *verified' <(/usr/bin/packinspect "$ZIP.pack" \
        --server-key "$FP/server-private.pem" --product-key "$FP/product-public.pem")
unset OSTREL_MACHINE_HIVE OSTREL_SYSLOG_SOCKET

# The installed report server, as its own system user, receives that PACK file over TLS from
# Python's XML-RPC client and processes it.
check "the package made the system user $SERVER_USER" getent passwd "$SERVER_USER"
check "the service unit is sound" bash -c \
    "! command -v systemd-analyze >/dev/null || systemd-analyze verify /lib/systemd/system/ostrel-report-server.service"
SRV=$WORK/report-server
chmod 711 "$WORK"  # the service user reaches its own folder only
mkdir -p "$SRV"
tests/peers/make_test_pki.sh "$SRV/pki" >/dev/null
cp "$FP/server-private.pem" "$FP/product-public.pem" "$SRV/"
cat > "$SRV/server.conf" <<CONF
[server]
listen = 127.0.0.1:0
metrics_listen =
tls_certificate = $SRV/pki/server.pem
tls_key = $SRV/pki/server.key
server_key = $SRV/server-private.pem
product_key = $SRV/product-public.pem
state_dir = $SRV/state
workers = 1
CONF
chown -R "$SERVER_USER:$SERVER_USER" "$SRV"
as_server() { setpriv --reuid="$SERVER_USER" --regid="$SERVER_USER" --clear-groups "$@"; }
check "check-config accepts the settings" \
    as_server /usr/sbin/ostrel-report-server --config "$SRV/server.conf" check-config
# Not through as_server: started straight from the shell, $! is the server itself (setpriv execs).
setpriv --reuid="$SERVER_USER" --regid="$SERVER_USER" --clear-groups \
    /usr/sbin/ostrel-report-server --config "$SRV/server.conf" serve 2> "$SRV/serve.log" &
SERVER_PID=$!
PORT=
for _ in $(seq 100); do
    PORT=$(sed -n 's/.*listening for uploads on 127.0.0.1:\([0-9]*\).*/\1/p' "$SRV/serve.log")
    [ -n "$PORT" ] && break
    sleep 0.1
done
check "the installed server answers the upload with 0" \
    grep -qx 'answer 0' <(python3 tests/server/upload_client.py "$SRV/pki/ca.pem" "${PORT:-0}" xmlrpc "$ZIP.pack")
processed_report() {
    for _ in $(seq 300); do
        as_server /usr/sbin/ostrel-report-server --config "$SRV/server.conf" report 1 --json \
            > "$SRV/report.json" 2>&1 || true
        grep -q '"state":"done"' "$SRV/report.json" && break
        sleep 0.2
    done
    cat "$SRV/report.json"
    grep -q '"unique":"package-test"' "$SRV/report.json"
}
check "the installed server verified the report and read its catalog" processed_report
kill "$SERVER_PID"
wait "$SERVER_PID" || true
SERVER_PID=
check "the server stopped on SIGTERM" bash -c "! pgrep -u '$SERVER_USER' >/dev/null"

# Data of the administrator's that purge must keep: a setting in the machine hive, a profile.
/usr/bin/ostrel-reg add 'HKLM\Software\Calvex\OSTREL\QualityReport' timeout REG_DWORD 300
/usr/bin/ostrel-profiles set-text '<application id="1"/>' 910 'kept over purge'

# ---- purge ---------------------------------------------------------------------------------
dpkg -L "${PACKAGES[@]}" | sort -u > "$WORK/files"
apt-get purge -y -q "${PACKAGES[@]}" > "$WORK/apt-purge.log" 2>&1 ||
    { cat "$WORK/apt-purge.log"; exit 1; }
none_known_to_dpkg() {
    for package in "${PACKAGES[@]}"; do
        if dpkg -L "$package" 2>/dev/null | grep -q .; then echo "$package"; return 1; fi
    done
}
check "dpkg -L lists nothing of any package after purge" none_known_to_dpkg
nothing_left() {  # every file, and every folder no other package shares, is gone
    local left=0
    while read -r path; do
        [ "$path" = /. ] && continue
        if [ -e "$path" ] && { [ ! -d "$path" ] || [ -z "$(dpkg-query -S "$path" 2>/dev/null)" ]; }; then
            [ "$path" = "$STATE" ] && continue  # holds the data purge keeps
            echo "left: $path"
            left=1
        fi
    done < "$WORK/files"
    return $left
}
check "purge removed every installed file" nothing_left
REG_TOOL=$BUILD/bin/ostrel-reg
for key in "HKCR\\CLSID\\$CLSID" 'HKCR\homepane.PDGeneralPlugin' 'HKCR\homepane.PDGeneralPlugin.1' \
    "HKCR\\TypeLib\\$TYPELIB"; do
    check "the registration is gone: $key" bash -c "! '$REG_TOOL' query '$key'"
done
check "purge keeps the machine hive's settings" \
    grep -q '"timeout"=dword:0000012c' <("$REG_TOOL" query 'HKLM\Software\Calvex\OSTREL\QualityReport' timeout)
check "purge keeps the profile database" test -s "$STATE/profiles.db"

echo "package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
