#!/usr/bin/env bash
# End-to-end tests of the language choice under Xvfb against the stand-ins:
# QuillonSetupLanguages.exe (the installer with a skin that has
# "languageCombo" and "language.json") and QuillonSetup.exe (the installer's
# own skin, without them). The package stand-in appends its command line to
# a file (QUILLON_STANDIN_LOG), which shows the language it was given.
#   language_e2e.sh BUILD_DIR CASE
# CASE: option | choice | installed | none
# The choice case also saves build/screens/language-closed.png,
# language-open.png (the welcome page with the combo closed and open) and
# language-japanese.png (after choosing 日本語).
set -euo pipefail
source "$(dirname "$0")/e2e_bed.sh" "$@"
on_fail() { [ -f "${log:-}" ] && grep -a 'language' "$log"; }
forget_installation() {
  wine reg delete 'HKCU\Software\Korvelsoft\Quillon' /f >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX/drive_c/QuillonLang"
}
case_cleanup() { forget_installation; }
packages=$work/packages.txt
export QUILLON_STANDIN_LOG=$(setup_wine_path "$packages")
serve_package "lang-$case" 8388608
# A successful installation that starts nothing and closes the window 1 s later.
export QUILLON_STANDIN_PACKAGE='files|out:InstPath={dir}\r\n|out:ExePath={dir}\\Tessaro.exe\r\n|out:UninstEp={dir}\\uninst.ep\r\n|out:StartupStyle=NonStartup\r\n|out:FinsihCloseDetention=1000\r\n|out:State=Success\r\n'
export QUILLON_STANDIN_UNINSTALL='out:Progress=1\r\n|out:State=Success\r\n'

forget_installation
close_products

# Like setup_start, with the installer given in $exe.
exe=$build/app/QuillonSetupLanguages.exe
[ "$case" = none ] && exe=$build/app/QuillonSetup.exe
# $ui_locale, when set, is the Windows UI language (a Unix locale name).
setup_start() {
  env ${ui_locale:+LC_ALL=$ui_locale} "$build/wine-run" "$exe" "$@" >"$setup_log" 2>&1 &
  setup_pid=$!
}

# The language lines of the support log, "TAG (INDEX)" one a line.
languages() { grep -a 'language: ' "$log" 2>/dev/null | sed 's/.*language: //' | tr -d '\r' || true; }
# The install language the package was started with ("" without one).
package_language() {
  grep -a '^package' "$packages" | tail -1 | sed -n 's/.*-inslang="\([^"]*\)".*/\1/p'
}
# Clicks the install button and waits until the window has closed itself.
install_and_wait() {
  setup_click "$1" 300 300 # "defaultInstallBtn"
  check wait_log "installation finished"
  setup_wait 60
  check test "$setup_rc" -eq 0
  check grep -aq '^package' "$packages"
}
# The window's picture (its screen rectangle) into FILE.
window_shot() {
  local geometry
  geometry=$(xdotool getwindowgeometry "$1" | sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/+\1+\2/p')
  import -window root -crop "600x400$geometry" +repage "$2" 2>/dev/null
}
# Differing pixels between the same rectangle WxH+X+Y of two pictures.
region_differs() {
  local n
  n=$(compare -metric AE -extract "$3" "$1" "$2" null: 2>&1 || true)
  [ "${n%% *}" != 0 ]
}

# The combo ("languageCombo", 130 wide in the title row) and its open list
# of 14 items: the list is the visible window as wide as the combo just
# below it; item_y N is the centre of item N inside the main window.
combo_x=480
combo_y=22
item_y() {
  local w wy
  wy=$(xdotool getwindowgeometry "$win" | sed -n 's/.*Position: [0-9-]*,\([0-9-]*\).*/\1/p')
  for w in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    if [ "$WIDTH" -eq 130 ] && [ "$Y" -ge $((wy + 30)) ] && [ "$Y" -le $((wy + 40)) ]; then
      local item=$(((HEIGHT - 2) / 14))
      echo $((Y - wy + 1 + item * $1 + item / 2))
      return 0
    fi
  done
  return 1
}
# "customeBtn" with its text "%{201}" (200 x 24 below the install button).
custom_text=200x24+200+334

case $case in
option)
  # -language=5: German, and the package is told so.
  setup_start "-downloadurl=$url" "-language=5" "-log=$(setup_wine_path "$log")"
  win=$(setup_window) || fail "no window"
  check test "$(languages)" = "de-DE (5)"
  install_and_wait "$win"
  check test "$(package_language)" = de-DE
  # An index outside the list: English, shown in the combo and told to the
  # package (not an empty choice with English texts).
  rm -f "$log"
  forget_installation
  setup_start "-downloadurl=$url" "-language=20" "-log=$(setup_wine_path "$log")"
  win=$(setup_window) || fail "no window"
  check test "$(languages)" = "en-US (0)"
  install_and_wait "$win"
  check test "$(package_language)" = en-US
  ;;
choice)
  # No -language: the Windows UI language (English under this Wine); then
  # Japanese chosen by clicks changes the texts and the package's language.
  setup_start "-downloadurl=$url" "-log=$(setup_wine_path "$log")"
  win=$(setup_window) || fail "no window"
  check test "$(languages)" = "en-US (0)"
  mkdir -p "$build/screens"
  window_shot "$win" "$build/screens/language-closed.png"
  setup_click "$win" $combo_x $combo_y
  sleep 1
  window_shot "$win" "$build/screens/language-open.png"
  y=$(item_y 9) || fail "the list did not open below the combo"
  setup_click "$win" $combo_x "$y" # "日本語"
  check wait_log "language: ja-JP (9)"
  sleep 1
  window_shot "$win" "$work/japanese.png"
  cp "$work/japanese.png" "$build/screens/language-japanese.png"
  check region_differs "$build/screens/language-closed.png" "$work/japanese.png" $custom_text
  # The keyboard on the closed combo: Up chooses the item before.
  xdotool key Up
  check wait_log "language: pt-PT (8)"
  xdotool key Down
  check wait_log "language: ja-JP (9)"
  sleep 0.5
  window_shot "$win" "$work/japanese-again.png"
  check test "$(compare -metric AE -extract $custom_text "$work/japanese.png" "$work/japanese-again.png" null: 2>&1)" = 0
  # The back button (an image without text, whose width the language change
  # leaves alone) still brings the welcome page back.
  setup_click "$win" 300 346 # "customeBtn"
  sleep 1
  window_shot "$win" "$work/custom.png"
  setup_click "$win" 24 22 # "backBtn"
  sleep 1
  window_shot "$win" "$work/back.png"
  check region_differs "$work/custom.png" "$work/back.png" $custom_text
  install_and_wait "$win"
  check test "$(package_language)" = ja-JP
  ;;
installed)
  # An existing installation whose config.ini says ja-JP: Japanese at start
  # (and for the package); -language=5 wins over it.
  old_unix=$WINEPREFIX/drive_c/QuillonLang/Quillon
  mkdir -p "$old_unix"
  cp "$build/tests/QuillonStandin.exe" "$old_unix/Tessaro.exe"
  cp "$build/tests/QuillonStandin.exe" "$old_unix/uninst.ep"
  printf '[Install]\r\nLanguage=ja-JP\r\n' >"$old_unix/config.ini"
  wine reg add 'HKCU\Software\Korvelsoft\Quillon' /v InstallPath /d 'C:\QuillonLang\Quillon' /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Korvelsoft\Quillon' /v UnInstallEp /d 'C:\QuillonLang\Quillon\uninst.ep' /f >/dev/null 2>&1
  setup_start "-downloadurl=$url" "-insnew=true" "-log=$(setup_wine_path "$log")"
  check wait_log "installation finished"
  setup_wait 60
  check test "$setup_rc" -eq 0
  check test "$(languages | tail -1)" = "ja-JP (9)"
  check test "$(package_language)" = ja-JP
  rm -f "$log"
  printf '[Install]\r\nLanguage=ja-JP\r\n' >"$old_unix/config.ini"
  setup_start "-downloadurl=$url" "-insnew=true" "-language=5" "-log=$(setup_wine_path "$log")"
  check wait_log "installation finished"
  setup_wait 60
  check test "$setup_rc" -eq 0
  check test "$(languages)" = "de-DE (5)"
  check test "$(package_language)" = de-DE
  # A German Windows and an installation without config.ini: German stays
  # (the installation names no language to go back to).
  rm -f "$log" "$old_unix/config.ini"
  ui_locale=de_DE.UTF-8 setup_start "-downloadurl=$url" "-insnew=true" "-log=$(setup_wine_path "$log")"
  check wait_log "installation finished"
  setup_wait 60
  check test "$setup_rc" -eq 0
  check test "$(languages)" = "de-DE (5)"
  check test "$(package_language)" = de-DE
  ;;
none)
  # The installer's own skin: no combo, no language for the package, even
  # with -language.
  setup_start "-downloadurl=$url" "-language=5" "-log=$(setup_wine_path "$log")"
  win=$(setup_window) || fail "no window"
  install_and_wait "$win"
  check test -z "$(languages)"
  check grep -aq '^package' "$packages"
  check test -z "$(grep -a '^package' "$packages" | grep -a 'inslang' || true)"
  ;;
*)
  fail "unknown case $case"
  ;;
esac
echo "PASS: language $case"
