#!/usr/bin/env bash
# Runs the commands the README shows that run on Linux, each as a newcomer or
# a technician would type it, and checks what the README says of each. The
# commands are listed below (CHECKS), one line each: a name, whether the
# check is quick or long (long ones build other trees or run for minutes),
# the exit status the README promises, an extended regular expression the
# output must hold ("" for none) and the command. When the README changes,
# change the list. Not part of the default CI run.
#   scripts/readme-check.sh          the quick checks (a few minutes, after
#                                    scripts/build.sh)
#   scripts/readme-check.sh --all    the long ones too (run.sh, soak, fuzz,
#                                    bench, the Windows build, a release)
#   scripts/readme-check.sh NAME...  the checks named
set -uo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$work}"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
app="$here/build/app"

# An application folder of its own in $work/app, holding the programs of
# build/app (the window library only when the first argument is "window").
fresh_app() {
    rm -rf "$work/app"
    mkdir -p "$work/app"
    cp "$app/Zelta_POS_Paycell" "$app/yazarkasa" "$app/guncelle-zelta" "$app/surum.txt" "$work/app/"
    [ "${1:-}" = window ] && cp "$app/zelta-pencere.so" "$work/app/"
    return 0
}

# The checks. Fields are separated by " | " (so a pattern holds no "|"); the
# command runs in bash from the source tree, with $work a scratch folder and
# $app build/app. Where the README was found wrong, the line checks the
# behaviour the README is to be corrected to, and says so.
CHECKS=$(
    cat <<'EOF'
build            | long  | 0 | ""                                   | scripts/build.sh
ninja            | quick | 0 | ""                                   | ninja -C build
one-test         | quick | 0 | "100% tests passed"                  | ctest --test-dir build -R tst_jsonreader --output-on-failure
install          | quick | 0 | ""                                   | cmake --install build --prefix "$work/opt" >/dev/null && ls "$work/opt/lib/zelta-pos-paycell/"{Zelta_POS_Paycell,yazarkasa,guncelle-zelta,zelta-pencere.so}
restaurant       | quick | 0 | "restoranayardosyasi=.*adisyondosyasi=" | build/app/restaurant-sandbox --folder "$work/restaurant" close-ticket --cash 90 --line Lahmacun:45:2 | tr '\n' ' '
sandbox-help     | quick | 0 | "--record"                           | build/app/paycell-sandbox --help | tr '\n' ' '
kurulum          | quick | 0 | "adisyondosyasi=/x/yazarkasa.txt"    | fresh_app && "$work/app/yazarkasa" kurulum adisyondosyasi=/x/yazarkasa.txt && grep adisyondosyasi "$work/app/Mfd.dll"
kurulum-fsize    | quick | 2 | "yazarkasa: kurulum ayarı restoran_odbcsurucusu yazılamadı" | fresh_app && head -c 8000 /dev/zero | tr '\0' 'x' | sed 's/^/[ayar]\nnot=/' >"$work/app/Mfd.dll" && (ulimit -f 4; "$work/app/yazarkasa" kurulum restoran_odbcsurucusu=FreeTDS 2>&1); s=$?; [ ! -e "$work/app/Mfd.dll.lock" ] || s=9; exit $s
# The README says status 2 for a missing window library; gonder ends with its
# hand-over's status (0: nothing to send) and names the library in the log.
gonder-nolib     | quick | 0 | "zelta-pencere"                      | fresh_app && printf '[ayar]\nuyarisuresi=5\nPaycell_serinosu=PC2024A000001\n' >"$work/app/Mfd.dll" && timeout 20 "$work/app/Zelta_POS_Paycell" gonder 2>&1
window-nolib     | quick | 2 | "zelta-pencere"                      | fresh_app && timeout 20 "$work/app/Zelta_POS_Paycell" 2>&1
zelta-sign       | quick | 0 | "good signature"                     | build/app/zelta-sign keygen --key "$work/k.key" >/dev/null && echo data >"$work/guncel.zip" && build/app/zelta-sign sign "$work/guncel.zip" --key "$work/k.key" && build/app/zelta-sign verify "$work/guncel.zip" "$(build/app/zelta-sign public --key "$work/k.key")"
zelta-sign-usage | quick | 2 | "usage: zelta-sign"                  | build/app/zelta-sign 2>&1
screenshots      | quick | 0 | ""                                   | ZELTA_SCREENSHOTS="$work/shots" QT_QPA_PLATFORM=offscreen build/tests/tst_paycellwindow screenshots fitsTheScreen messageBoxesAreReadable panelTellsTheState gonderFailureIsSeenAtTheTill >/dev/null && ls "$work/shots" | grep -q png
screenshots-box  | quick | 0 | ""                                   | ZELTA_SCREENSHOTS="$work/shots2" build/tests/tst_messageboxes >/dev/null && ls "$work/shots2" | grep -q png
screenshots-day  | quick | 0 | ""                                   | ZELTA_SCREENSHOTS="$work/shots3" QT_QPA_PLATFORM=offscreen build/tests/tst_daysales busyDayOnTheScreen >/dev/null && ls "$work/shots3" | grep -q png
run              | long  | 0 | ""                                   | scripts/run.sh
# The README shows build/app/Paycell.mdb; the demo's store is in build/demo/app.
demo-store       | long  | 0 | "^1$"                                | sqlite3 build/demo/app/Paycell.mdb 'SELECT gonderildimi FROM fis'
test             | long  | 0 | ""                                   | scripts/test.sh
soak             | long  | 0 | ""                                   | SOAK_SALES=200 SOAK_SEED=7 SOAK_CHAOS=0.1 scripts/soak.sh
fuzz             | long  | 0 | ""                                   | scripts/fuzz.sh fuzz_jsonreader 30
bench-json       | long  | 0 | "RapidJson"                          | scripts/bench.sh bench_json --benchmark_repetitions=1
windows          | long  | 0 | ""                                   | scripts/windows.sh
release          | long  | 0 | "guncel.zip.sig"                     | build/app/zelta-sign keygen --key "$work/r.key" >/dev/null && scripts/release.sh 1.2.0 "$work/r.key" "$work/release"
EOF
)

all=0
names=()
for arg in "$@"; do
    if [ "$arg" = --all ]; then all=1; else names+=("$arg"); fi
done

trim() { sed -e 's/^ *//' -e 's/ *$//'; }
failed=()
passed=0
while IFS= read -r line; do
    [ -z "$line" ] || [[ "$line" == \#* ]] && continue
    name=$(cut -d'|' -f1 <<<"$line" | trim)
    kind=$(cut -d'|' -f2 <<<"$line" | trim)
    status=$(cut -d'|' -f3 <<<"$line" | trim)
    pattern=$(cut -d'|' -f4 <<<"$line" | trim)
    pattern=${pattern#\"}
    pattern=${pattern%\"}
    command=$(cut -d'|' -f5- <<<"$line" | trim)
    if [ ${#names[@]} -gt 0 ]; then
        [[ " ${names[*]} " == *" $name "* ]] || continue
    elif [ "$kind" = long ] && [ "$all" -eq 0 ]; then
        continue
    fi
    echo "== $name: $command"
    output=$(eval "$command" 2>&1)
    got=$?
    if [ "$got" -ne "$status" ]; then
        echo "   FAILED: exit status $got, the README says $status"
        echo "$output" | tail -n 5 | sed 's/^/   | /'
        failed+=("$name")
    elif [ -n "$pattern" ] && ! grep -Eq -- "$pattern" <<<"$output"; then
        echo "   FAILED: the output lacks /$pattern/"
        echo "$output" | tail -n 5 | sed 's/^/   | /'
        failed+=("$name")
    else
        passed=$((passed + 1))
    fi
done <<<"$CHECKS"

echo "$passed checks held"
if [ ${#failed[@]} -gt 0 ]; then
    echo "did not hold: ${failed[*]}" >&2
    exit 1
fi
