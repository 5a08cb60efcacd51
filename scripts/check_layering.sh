#!/usr/bin/env bash
# Checks that includes point one way only, as docs/ARCHITECTURE.md draws them: every quoted
# project include of a folder must name the folder itself or one of the folders it may use.
# Prints each include that breaks the rule; non-zero when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

# folder | the folders (prefixes) it may include besides itself
RULES=(
  "platform/text|"
  "platform/system|platform/text ostrel/"
  "platform/syslog|platform/system"
  "platform/registry|platform/text platform/system"
  "platform/com|platform/text platform/system platform/registry"
  "formats|platform ostrel/"
  "crypto|platform ostrel/ formats"
  "verify|platform ostrel/ formats crypto"
  "faultpost/config|platform formats"
  "faultpost/report|platform ostrel/ formats crypto faultpost/config"
  "faultpost/upload|platform ostrel/ formats crypto faultpost/config"
  "faultpost/flow|platform crypto faultpost/config faultpost/report faultpost/upload"
  "faultpost/pending|platform formats faultpost/config faultpost/report"
  "faultpost/ui|platform ostrel/ ui_ formats faultpost/config crypto faultpost/report faultpost/upload faultpost/flow faultpost/pending"
  "faultpost/app|platform ostrel/ faultpost/flow faultpost/pending faultpost/ui"
  "crash/hook|"
  "crash/handler|platform formats crash/hook/handler_channel.h"
  "crash/sample|crash/hook platform/system/command_line.h"
  "admin_protocol|platform"
  "homepane/com|platform"
  "homepane/pane|platform admin_protocol homepane/com"
  "homepane/module|platform homepane/com homepane/pane"
  "tools/packinspect|platform verify"
  "server/process|platform formats verify"
  "tools/pdconsole|platform ostrel/ homepane/com admin_protocol"
  "tools/upload_driver|platform faultpost/upload"
  "server/config|platform ostrel/"
  "server/store|platform server/config"
  "server/ingest|platform server/config server/store formats"
  "server/workers|platform server/config server/store server/process"
  "server/metrics|platform server/config server/store server/ingest server/workers"
  "server/console|platform server/config server/store server/ingest"
  "server/commands|platform server/config server/store server/ingest server/workers server/metrics server/console"
  "server/app|platform server/commands server/config"
)

allowed() { # include, folder, allowed prefixes...
    local include=$1 folder=$2
    shift 2
    [[ $include == "$folder"/* ]] && return 0
    local prefix
    for prefix in "$@"; do
        [[ $include == "$prefix"* ]] && return 0
    done
    return 1
}

broken=0
for rule in "${RULES[@]}"; do
    folder=${rule%%|*}
    read -r -a prefixes <<<"${rule#*|}"
    while IFS=: read -r file line include; do
        # A bare name is a file of the same folder.
        [[ $include == */* ]] || continue
        if ! allowed "$include" "$folder" "${prefixes[@]}"; then
            echo "$file:$line: $folder may not include \"$include\""
            broken=1
        fi
    done < <(git grep -n -E '^#include "' -- "$folder" |
        sed -E 's/^([^:]*):([0-9]*):#include "([^"]*)".*/\1:\2:\3/')
done
exit "$broken"
