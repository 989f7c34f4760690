#!/bin/sh
# install_test.sh BUILD_DIR CMAKE: install into a temporary prefix, check the layout, validate the
# desktop entry and the AppStream metadata, convert a clip with the installed zemconvert while its
# program folder cannot be written (its files must go to the per-user folder, its outputs without
# --dest to the user's videos folder), and open files with
# the installed program as the desktop does: a second start hands its file to the open window.
set -eu
build=$1
cmake=$2
id=example.zemvideoconverter.ZemVideoConverter

work=$(mktemp -d)
locked=""
gui=""
cleanup() {
    [ -n "$gui" ] && kill "$gui" 2>/dev/null
    [ -n "$locked" ] && chattr -i "$locked" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "install"; }

dir=$prefix/lib/zem-video-converter
for f in zemvideoconverter acm zemconvert; do
    [ -x "$dir/$f" ] || fail "$dir/$f is not an installed program"
done
for f in corona.smf profiles.ini help.html index.html faq.html tools.html support.html pages.css icons/app.svg icons/start.svg; do
    [ -f "$dir/$f" ] || fail "$dir/$f missing"
done
for f in zemvideoconverter zemconvert; do
    [ -L "$prefix/bin/$f" ] || fail "$prefix/bin/$f is not a link"
    [ "$(readlink -f "$prefix/bin/$f")" = "$(readlink -f "$dir/$f")" ] || fail "$prefix/bin/$f points elsewhere"
done
desktop=$prefix/share/applications/$id.desktop
metainfo=$prefix/share/metainfo/$id.metainfo.xml
icon=$prefix/share/icons/hicolor/scalable/apps/$id.svg
for f in "$desktop" "$metainfo" "$icon"; do
    [ -f "$f" ] || fail "$f missing"
done
grep -q "^Icon=$id\$" "$desktop" || fail "the desktop entry names another icon"
grep -q "^Exec=zemvideoconverter %F\$" "$desktop" || fail "the desktop entry does not start the program with files"

command -v desktop-file-validate >/dev/null || fail "desktop-file-validate (desktop-file-utils) is not installed"
command -v appstreamcli >/dev/null || fail "appstreamcli (appstream) is not installed"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"

# The installed program folder is read-only, as under /usr. Root ignores permission bits: an
# immutable folder stops root too.
chmod a-w "$dir"
if [ "$(id -u)" -eq 0 ]; then
    if chattr +i "$dir" 2>/dev/null; then
        locked=$dir
    else
        echo "note: chattr not available here; the read-only program folder is not checked as root"
    fi
fi

ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=1 -c:v mpeg4 "$work/clip.avi" || fail "ffmpeg"
export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share
mkdir -p "$HOME"
"$prefix/bin/zemconvert" --list >/dev/null || fail "installed zemconvert --list"
"$prefix/bin/zemconvert" --format "To MP4" --profile 0 --dest "$work/out/" "$work/clip.avi" >"$work/run.log" 2>&1 ||
    { cat "$work/run.log"; fail "installed zemconvert could not convert"; }
[ -s "$work/out/clip.mp4" ] || fail "no output from the installed zemconvert"
if [ -n "$locked" ] || [ "$(id -u)" -ne 0 ]; then
    ls "$XDG_DATA_HOME/zem-video-converter/"*.dbg >/dev/null 2>&1 || fail "no trace in the per-user folder"
    ! ls "$dir/"*.dbg >/dev/null 2>&1 || fail "a trace was written into the program folder"
fi
if [ -n "$locked" ] || [ "$(id -u)" -ne 0 ]; then
    unset XDG_VIDEOS_DIR
    XDG_CONFIG_HOME=$HOME/.config "$prefix/bin/zemconvert" --format "To MP4" --profile 0 "$work/clip.avi" \
        >"$work/run-default.log" 2>&1 || { cat "$work/run-default.log"; fail "installed zemconvert without --dest"; }
    [ -s "$HOME/Videos/clip.mp4" ] || { cat "$work/run-default.log"; fail "without --dest the output is not in ~/Videos"; }
fi
"$prefix/bin/zemvideoconverter" --help | grep -q "^Usage: zemvideoconverter" || fail "installed zemvideoconverter --help"

export XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
cp "$work/clip.avi" "$work/second clip.avi"
"$prefix/bin/zemvideoconverter" "$work/clip.avi" >"$work/gui.log" 2>&1 &
gui=$!
waited=0
until [ -S "$XDG_RUNTIME_DIR/zem-video-converter/instance.socket" ]; do
    kill -0 "$gui" 2>/dev/null || { cat "$work/gui.log"; fail "the installed program ended at start"; }
    waited=$((waited + 1))
    [ "$waited" -le 600 ] || fail "the installed program never listened for a second start"
    sleep 0.1
done
timeout 60 "$prefix/bin/zemvideoconverter" "$work/second clip.avi" || fail "a second start did not hand its file over"
kill -0 "$gui" 2>/dev/null || fail "the first window ended"
trace=$XDG_DATA_HOME/zem-video-converter/zem.dbg
waited=0
until grep -q "second clip.avi" "$trace" 2>/dev/null; do
    waited=$((waited + 1))
    [ "$waited" -le 600 ] || { cat "$trace" 2>/dev/null; fail "the open window did not take the handed-over file"; }
    sleep 0.1
done
grep -q "Opened from the desktop: $work/clip.avi" "$trace" || fail "the file given at start was not opened"
echo "installed and validated under $prefix"
