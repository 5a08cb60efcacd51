#!/usr/bin/env bash
# The registry store: imports a sample crash report into a demo hive and prints it back.
# BUILD_DIR (default build) is taken relative to the repository root, wherever this is run from.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=$(realpath "${BUILD_DIR:-build}")
demo="$BUILD_DIR/demo/store"
rm -rf "$demo"
mkdir -p "$demo"
export OSTREL_MACHINE_HIVE="$demo/machine.hive" OSTREL_USER_HIVE="$demo/user.hive"
cat >"$demo/report.reg" <<'REG'
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\Calvex\OSTREL\QualityReport\History\demo-report]
"status"=dword:00000000

[HKEY_CURRENT_USER\Software\Calvex\OSTREL\QualityReport\History\demo-report\Files]
"/var/crash/ostrel-agent.dmp"="2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"
"/var/crash/ostrel-agent-dllmap.xml"="da39a3ee5e6b4b0d3255bfef95601890afd80709"
"collected"=dword:00000002

REG
"$BUILD_DIR/bin/ostrel-reg" import "$demo/report.reg"
echo "Imported $demo/report.reg into $OSTREL_USER_HIVE; exported back:"
"$BUILD_DIR/bin/ostrel-reg" export 'HKCU\Software\Calvex\OSTREL\QualityReport\History\demo-report' | tee "$demo/export.reg"
if diff -q "$demo/report.reg" "$demo/export.reg" >/dev/null; then
    echo "The export is identical to the imported file."
else
    echo "The export differs from the imported file." >&2
    exit 1
fi
