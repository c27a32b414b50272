#!/usr/bin/env bash
# Link launcher of the Windows cross build: runs the compiler driver's link
# with lld instead of GNU ld, which spends most of a link of a PE program on
# its debug sections. Debian's mingw-w64 gcc hard-wires GNU ld (-fuse-ld and
# -B are ignored), so the driver is asked for its linker command (-###) and
# that command is run with ld.lld, which takes GNU ld's MinGW options.
# usage: mingw-lld-link.sh <compiler> <link arguments>...
set -euo pipefail

command="$("$@" -### 2>&1 | grep -E '^ [^ ]*/collect2 ' || true)"
if [ -z "$command" ]; then
    echo "mingw-lld-link.sh: the driver printed no linker command for: $*" >&2
    exit 1
fi
# The driver prints each argument bare or in double quotes with ", \ and $
# escaped, which the shell reads back as written; a backquote would not be.
if [[ "$command" == *'`'* ]]; then
    echo "mingw-lld-link.sh: a backquote in the linker command: $command" >&2
    exit 1
fi
eval "arguments=($command)"

linker_arguments=()
for ((i = 1; i < ${#arguments[@]}; i++)); do
    case "${arguments[i]}" in
        # The LTO plug-in's: nothing here is built with LTO.
        -plugin) i=$((i + 1)) ;;
        -plugin-opt=*) ;;
        *) linker_arguments+=("${arguments[i]}") ;;
    esac
done
exec ld.lld "${linker_arguments[@]}"
