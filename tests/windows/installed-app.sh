#!/usr/bin/env bash
# The Windows installer and the installed app under Wine, in a prefix of its own:
# `tests/windows/installed-app.sh BUILD`. scripts/test-windows.sh runs it on an X server and in a
# network namespace of its own: the app's window, hidden as it is, needs a display, and the app's
# fixed port must be free. A stand-in registered as Edge under App Paths
# (tests/windows/stand_in_browser.cpp) records how the app launches it, loads the page and makes
# one command call.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "$1")
version=$(sed -n 's/^project(wrenmoor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
export WINEPREFIX="$build/wine-prefix-installer" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
source scripts/lib/clean-up.sh
# Ends the prefix's server and waits until it has exited, with the programs it served.
stop_wine_server() {
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w 2>/dev/null || true
}
trap stop_wine_server EXIT
fail() {
  echo "installed-app: $*" >&2
  exit 1
}

stop_wine_server
remove_folder "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
# Without the display: the desktop's explorer would keep the server up, and the wait for the new
# prefix to be written out would never end.
DISPLAY= timeout 300 "$wine" wineboot --init >/dev/null 2>&1 || true
DISPLAY= "$wineserver" -w
user_dir=$(echo "$WINEPREFIX"/drive_c/users/*/AppData/Local/..)
[ -d "$user_dir" ] || fail "Wine made no user profile in $WINEPREFIX"
installed="$user_dir/Local/Programs/Wrenmoor"
shortcut="$user_dir/Roaming/Microsoft/Windows/Start Menu/Programs/Wrenmoor.lnk"
database="$user_dir/Roaming/local.wrenmoor.companyos/wrenmoor_company.db"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\local.wrenmoor.companyos'

echo "== silent install"
timeout 120 "$wine" "$build/Wrenmoor-Setup-$version.exe" /S
for file in "$installed/wrenmoor.exe" "$installed/wrenmoor-serve.exe" "$installed/uninstall.exe" \
  "$shortcut"; do
  [ -f "$file" ] || fail "the installer left out $file"
done
"$wine" reg query "$uninstall_key" /v UninstallString | grep -q 'uninstall.exe' ||
  fail "no uninstall entry for the current user"

# The stand-in, registered where the app looks for Edge.
stand_in="$WINEPREFIX/drive_c/stand-in"
mkdir -p "$stand_in"
cp "$build/tests/stand_in_browser.exe" "$stand_in/msedge.exe"
"$wine" reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\App Paths\msedge.exe' /ve \
  /d 'C:\stand-in\msedge.exe' /f >/dev/null
launches="$stand_in/launches.txt"
# The page's port is fixed; the test runs in a network of its own (scripts/test-windows.sh), so
# nothing else on the machine holds it.
port=47615
# The app, its messages to app.stderr; within LIMIT seconds when one is given.
app() {
  local limit=()
  [ -n "${1:-}" ] && limit=(timeout "$1")
  "${limit[@]}" "$wine" "$installed/wrenmoor.exe" --automation 2>>"$stand_in/app.stderr"
}
wait_for_launches() {
  for _ in $(seq 300); do
    [ "$(cat "$launches" 2>/dev/null | grep -c '^command ' || true)" -ge "$1" ] && return
    sleep 0.1
  done
  fail "the stand-in browser was not launched $1 times: $(cat "$launches" 2>/dev/null)"
}

echo "== the installed app opens the page in the browser's app window and ends after it"
app 60 ||
  fail "the app did not end cleanly after its window closed: $(cat "$stand_in/app.stderr")"
line=$(head -n 1 "$launches")
token=$(sed -n 's/.*--app=http:\/\/127\.0\.0\.1:[0-9]*\/?token=\([0-9a-f]*\) .*/\1/p' <<<"$line")
[ -n "$token" ] || fail "no page URL with a token on the command line: $line"
grep -qF -- "--app=http://127.0.0.1:$port/?token=$token --user-data-dir=C:\\users\\" <<<"$line" &&
  grep -qF -- "\\AppData\\Local\\local.wrenmoor.companyos\\browser --no-first-run --window-size=1280,800" <<<"$line" ||
  fail "not the app window's command line: $line"
grep -qx 'page 200 ok' "$launches" || fail "the page did not load: $(cat "$launches")"
grep -qx 'command 200 "sqlite:wrenmoor_company.db"' "$launches" ||
  fail "the command did not answer: $(cat "$launches")"
[ -s "$database" ] || fail "no database in the roaming folder"
grep -q "$token" "$stand_in/app.stderr" && fail "the token went to the app's output"

# Starts the app in the background (its process in $first) with its window held open, and waits
# for the window.
start_held_app() {
  rm -f "$launches"
  touch "$stand_in/hold"
  app &
  first=$!
  wait_for_launches 1
}
# Waits up to 30 s for the app started by start_held_app to end, cleanly.
app_ends() {
  timeout 30 tail --pid="$first" -f /dev/null || fail "$1"
  wait "$first" || fail "$1 cleanly: $(cat "$stand_in/app.stderr")"
}

echo "== a second launch opens another window on the running host"
start_held_app
app 30 ||
  fail "the second launch did not hand over: $(cat "$stand_in/app.stderr")"
wait_for_launches 2
[ "$(grep -o 'token=[0-9a-f]*' "$launches" | sort -u | wc -l)" -eq 1 ] ||
  fail "the second window is not on the first host: $(cat "$launches")"
rm "$stand_in/hold"
app_ends "the host did not end after its windows"

echo "== the installer refuses to run over the running app; a stop request ends the host"
start_held_app
status=0
timeout 60 "$wine" "$build/Wrenmoor-Setup-$version.exe" /S || status=$?
[ "$status" -eq 2 ] || fail "the installer ran over the running app (exit status $status)"
"$wine" taskkill /im wrenmoor.exe >/dev/null
app_ends "the host did not stop when asked"
rm "$stand_in/hold"

echo "== a port taken by another program is said"
python3 -c "import socket,time; s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1); s.bind(('127.0.0.1',$port)); s.listen(); time.sleep(60)" &
holder=$!
sleep 0.5
if app 30; then
  fail "the app started on a taken port"
fi
kill "$holder"
grep -q "ポート $port を別のプログラム" "$stand_in/app.stderr" ||
  fail "no message about the taken port: $(cat "$stand_in/app.stderr")"

echo "== silent uninstall keeps the data"
# The uninstaller runs on from a copy of itself in the temporary folder, so its end is waited
# for by what it removes.
"$wine" "$installed/uninstall.exe" /S
for _ in $(seq 600); do
  [ -e "$installed" ] || break
  sleep 0.1
done
[ ! -e "$installed/wrenmoor.exe" ] || fail "the uninstaller left the program"
[ ! -e "$shortcut" ] || fail "the uninstaller left the Start-menu shortcut"
if "$wine" reg query "$uninstall_key" >/dev/null 2>&1; then fail "the uninstall entry is left"; fi
[ -s "$database" ] || fail "the uninstaller took the owner's database"
echo "installed-app: passed"
