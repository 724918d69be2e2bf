# Sourced by ./tessary and ./test: installs the Debian packages the project
# needs when some are missing, then configures and builds one build tree.
# Usage: leafpress_install [or leafpress_install_packages PACKAGE...]; leafpress_configure BUILD_DIR [CMAKE_ARGS...]; leafpress_build BUILD_DIR [TARGETS...]

LEAFPRESS_PACKAGES="cmake g++ make pkg-config libhpdf-dev zlib1g-dev liblua5.4-dev libjpeg62-turbo-dev
libreadline-dev libpng-dev libfontconfig-dev libqpdf-dev qpdf poppler-utils poppler-data libgtest-dev valgrind
ttf-bitstream-vera fonts-dejavu-core fonts-urw-base35"

leafpress_install() {
    leafpress_install_packages $LEAFPRESS_PACKAGES
}

leafpress_install_packages() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Leafpress needs these Debian packages; install them with:" >&2
        echo "sudo apt-get install ${missing[*]}" >&2
        return 1
    fi
    echo "Installing ${missing[*]} ..." >&2
    export DEBIAN_FRONTEND=noninteractive
    { apt-get update -q && apt-get install -y -q --no-install-recommends "${missing[@]}"; } >&2 || return 1
}

leafpress_configure() {
    local dir="$1"; shift
    if [ ! -f "$dir/CMakeCache.txt" ]; then
        cmake -S "$LEAFPRESS_ROOT" -B "$dir" "$@" >"$LEAFPRESS_ROOT/$dir.log" 2>&1 ||
            { cat "$LEAFPRESS_ROOT/$dir.log" >&2; return 1; }
    fi
}

leafpress_build() {
    local dir="$1"; shift
    local targets=()
    local t
    for t in "$@"; do targets+=(--target "$t"); done
    cmake --build "$dir" -j "$(nproc)" "${targets[@]}" >"$LEAFPRESS_ROOT/$dir.log" 2>&1 ||
        { cat "$LEAFPRESS_ROOT/$dir.log" >&2; return 1; }
}
