# shellcheck shell=bash
# Sourced by scripts/demo.sh and scripts/test.sh: both configure the build folder with the same
# flags, so that the tests after a demo reuse the demo's build instead of compiling it all again.
# Warnings are errors here (the README's commands are the developers' own); a distributor's plain
# cmake build keeps them warnings. A machine with ccache reuses earlier compilations.
OSTREL_LAUNCHER_FLAGS=()
if command -v ccache >/dev/null; then
    OSTREL_LAUNCHER_FLAGS=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

# configure_build DIR [CMAKE OPTION...]: the project's configure step into DIR.
configure_build() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja "${OSTREL_LAUNCHER_FLAGS[@]}" "$@"
}
