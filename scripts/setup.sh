#!/usr/bin/env bash
# Installs the Debian 12 packages that the build and the tests need.
# Runs as root on a fresh machine (or with sudo); skips what is installed.
set -euo pipefail

packages=(
    # Build
    cmake ninja-build g++ pkg-config
    # Compiled objects kept per machine between runs (scripts/test.sh)
    ccache
    # Tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev
    # The third allocator of the scratch-memory benchmark
    libmimalloc-dev
    # MirzelCore (FreeType and HarfBuzz come from Debian's source packages; patch reverses one of Debian's)
    libstb-dev patch
    # The text tests' fonts: DejaVu as shipped, the rest made at test time
    fonts-dejavu-core python3-fonttools
    # MirzelCore's PNG and JPEG decoders
    libpng-dev libjpeg62-turbo-dev
    # The sanitizer builds and the fuzz targets: clang (faster at -O0 than g++),
    # its sanitizer runtimes and libFuzzer
    clang libclang-rt-14-dev
    # Hash maps: Boost.Unordered's prime table (1.81; Debian's default 1.74 predates it)
    libboost1.81-dev
    # Windows cross build, its tests under wine, and displays for them
    g++-mingw-w64-x86-64-posix wine wine64 xvfb xauth
    # Its links: lld (GNU ld spends minutes on each test program's debug sections)
    lld
    # The Windows build's zlib, under its PNG decoder
    libz-mingw-w64-dev
    # The Direct3D 11 shader set: GLSL to SPIR-V and SPIR-V inlining (build time), the bytecode reader that checks our writer
    glslang-tools spirv-tools vkd3d-compiler
    # ICU's Windows cross build runs its own configure and makefiles
    make
    # The player's Linux desktop layer (windows under Xvfb or offscreen)
    libsdl2-dev
    # The player's local storage and JSON descriptions (headers; copied into the Windows build)
    nlohmann-json3-dev
    # The player's break iterators, bidirectional analysis and case mapping on Linux
    libicu-dev
    # The player's HTTP(S) resources (libcurl's multi interface) and the CAs that verify its peers
    libcurl4-openssl-dev ca-certificates
    # The player's audio (OpenAL Soft; tests use its null and wave outputs)
    libopenal-dev
    # The player's client websockets: libwebsockets, built from Debian's source (apt-get source),
    # on libuv, OpenSSL for wss
    libuv1-dev libssl-dev
    # The inspector plug-in's front-end table generator and its end-to-end HTTP client
    python3
    # The media plug-in's OpenH264 (headers only, loaded at run time)
    libopenh264-dev
    # The media plug-in builds libogg, libvorbis, libvpx, libwebm's parser and libmpg123
    # from Debian's source packages (apt-get source), cross-built for Windows
    dpkg-dev make
    # libvpx's x86-64 assembly, as Debian builds it
    yasm
    # The media plug-in's test fixtures, made at test time
    ffmpeg
    # The media plug-in's decode benchmarks compare with libavcodec
    libavcodec-dev
    # The OpenGL back end's headers and its tests on Mesa llvmpipe (EGL surfaceless)
    libegl-dev libgl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri libglx-mesa0
    # The window-pixel tests grab the player's window from the X server
    libx11-dev
    # The input tests drive real keys, clicks and the wheel into the player's window
    libxtst-dev
    # Test-only: the shape pixel tests' reference drawings
    libcairo2-dev
    # Benchmark-only: path tessellation against GLU on DejaVu glyph outlines
    libglu1-mesa-dev fonts-dejavu-core libfreetype-dev
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if ((${#missing[@]})); then
    sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The media plug-in's Windows build takes its codec libraries and libwebm's
# parser from Debian's source packages: when the machine has no deb-src entry,
# sources files of our own mirror its Debian entries (deb822 stanzas and
# one-line "deb" lines).
if ! grep -rqsE '^[[:space:]]*(deb-src[[:space:]]|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        awk 'BEGIN { RS = ""; FS = "\n" }
             /(^|\n)URIs:[^\n]*debian/ && /(^|\n)Types:[^\n]*deb/ {
                 for (i = 1; i <= NF; i++) print ($i ~ /^Types:/ ? "Types: deb-src" : $i)
                 print "" }' "$file"
    done | $sudo tee /etc/apt/sources.list.d/mirzel-deb-src.sources >/dev/null
    if [ -f /etc/apt/sources.list ]; then
        sed -nE 's/^[[:space:]]*deb([[:space:]].*debian.*)$/deb-src\1/p' /etc/apt/sources.list |
            $sudo tee /etc/apt/sources.list.d/mirzel-deb-src.list >/dev/null
    fi
    $sudo apt-get update -qq
fi
