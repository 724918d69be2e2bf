# Sourced by ./tessary and ./test: builds a build tree when its sources
# changed, and installs the Debian packages the project needs when some are
# missing.
#
#   leafpress_fresh STAMP SOURCES...   true when no source is newer than STAMP
#   leafpress_make DIR STAMP TARGETS... [-- CMAKE_ARGS...]
#                                      configures and builds DIR; checks the
#                                      packages after the build, or before a
#                                      second try when it failed; then STAMP
#   leafpress_install [or leafpress_install_packages PACKAGE...]
#   leafpress_configure BUILD_DIR [CMAKE_ARGS...]; leafpress_build BUILD_DIR [TARGETS...]
#
# The staleness test compares modification times only (one find over the
# sources and their folders, so a file added or removed counts too): an
# unchanged run starts at once instead of asking dpkg and the build tool.

# What the host and the plugin are built from, and what the tests add.
LEAFPRESS_HOST_SOURCES="CMakeLists.txt scripts/setup.sh plugin runtime compat binding checks commands tessary-host"
LEAFPRESS_TEST_SOURCES="$LEAFPRESS_HOST_SOURCES tests"

LEAFPRESS_PACKAGES="cmake g++ make pkg-config libhpdf-dev zlib1g-dev liblua5.4-dev libjpeg62-turbo-dev
libreadline-dev libpng-dev libfontconfig-dev libqpdf-dev qpdf poppler-utils poppler-data mupdf-tools ghostscript libgtest-dev valgrind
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

leafpress_fresh() {
    local stamp="$1"; shift
    [ -f "$LEAFPRESS_ROOT/$stamp" ] || return 1
    local newer
    newer=$(cd "$LEAFPRESS_ROOT" && find "$@" -newer "$stamp" -print -quit 2>/dev/null) || return 1
    [ -z "$newer" ]
}

leafpress_make() {
    local dir="$1" stamp="$2" targets=() args=()
    shift 2
    while [ $# -gt 0 ] && [ "$1" != -- ]; do targets+=("$1"); shift; done
    [ $# -gt 0 ] && shift
    args=("$@")
    mkdir -p "$LEAFPRESS_ROOT/$dir" || return 1
    # Taken before the build: a source saved while it runs is newer.
    touch "$LEAFPRESS_ROOT/$stamp.new" || return 1
    if leafpress_configure "$dir" "${args[@]}" 2>/dev/null && leafpress_build "$dir" "${targets[@]}" 2>/dev/null; then
        leafpress_install || return 1
    else
        leafpress_install || return 1
        leafpress_configure "$dir" "${args[@]}" && leafpress_build "$dir" "${targets[@]}" || return 1
    fi
    mv -f "$LEAFPRESS_ROOT/$stamp.new" "$LEAFPRESS_ROOT/$stamp"
}

# A tree whose configuring failed has a cache but no build files.
leafpress_configure() {
    local dir="$1"; shift
    if [ ! -f "$dir/CMakeCache.txt" ] || [ ! -f "$dir/Makefile" ]; then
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
