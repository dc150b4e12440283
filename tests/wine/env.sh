# Sourced by the Wine test scripts: a quiet Wine with no window (no debug
# channels, no .NET or HTML engine install prompts, no X display).
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY

# wine_prefix BIN_DIR DEFAULT_PREFIX: the prefix and the binaries that
# scripts/wine-session.sh uses; ZQ_WINEPREFIX, when set, wins.
wine_prefix() {
    export ZQ_WINEPREFIX=${ZQ_WINEPREFIX:-$2}
    export ZQ_BIN_DIR=$1
    export WINEPREFIX=$ZQ_WINEPREFIX
}
