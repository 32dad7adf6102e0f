#!/usr/bin/env bash
# The layer check against small fixture trees: a clean tree passes, and each
# planted include that reaches up (or sideways where the table forbids it)
# fails, naming the file and the include.
set -u
checker="$1"
table="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

# tree NAME: a fixture that follows the table.
tree() {
  local dir="$work/$1"
  mkdir -p "$dir"/{util,net,download,install,telemetry/sdk,telemetry/tracker,flow,ui/framework,app,tests}
  echo '#include "util/log.h"' > "$dir/net/curl_common.cpp"
  printf '#include "net/curl_common.h"\n#include <curl/curl.h>\n#include "json/json.h"\n' \
    > "$dir/download/curl_client.cpp"
  echo '#include "download/curl_client.h"' > "$dir/install/installer.cpp"
  echo '#include "net/curl_common.h"' > "$dir/telemetry/sdk/http_sender.cpp"
  echo '#include "telemetry/sdk/sdk.h"' > "$dir/telemetry/tracker/tracker.cpp"
  echo '#include "install/installer.h"' > "$dir/flow/install_start.cpp"
  echo '#include "util/text.h"' > "$dir/ui/framework/control.cpp"
  printf '#include "flow/install_start.h"\n#include "ui/framework/control.h"\n' > "$dir/ui/main_wnd.cpp"
  printf '#include "ui/main_wnd.h"\n#include "flow/install_start.h"\n' > "$dir/app/main.cpp"
  echo '#include "app/main.h"' > "$dir/tests/app_test.cpp"
  echo "$dir"
}

expect_pass() {
  local out
  if ! out=$(python3 "$checker" "$1" "$table" 2>&1); then
    echo "FAIL clean tree was refused: $out"
    status=1
  else
    echo "ok   clean tree passes"
  fi
}

# expect_fail NAME FILE LINE_TEXT WANTED_OUTPUT
expect_fail() {
  local dir out
  dir=$(tree "$1")
  echo "$3" >> "$dir/$2"
  if out=$(python3 "$checker" "$dir" "$table" 2>&1); then
    echo "FAIL $1: planted include passed"
    status=1
  elif ! grep -qF "$4" <<<"$out"; then
    echo "FAIL $1: output does not name '$4': $out"
    status=1
  else
    echo "ok   $1: $(head -n 1 <<<"$out")"
  fi
}

expect_pass "$(tree clean)"
expect_fail download_up download/curl_client.cpp '#include "telemetry/tracker/installer_reports.h"' \
  'download/curl_client.cpp:4: includes "telemetry/tracker/installer_reports.h"'
expect_fail util_up util/x.h '#include "app/installer_config.h"' 'util/x.h:1: includes "app/installer_config.h"'
expect_fail net_up net/curl_common.cpp '#include "download/curl_client.h"' \
  'net/curl_common.cpp:2: includes "download/curl_client.h"'
expect_fail telemetry_download telemetry/sdk/http_sender.cpp '#include "download/curl_common.h"' \
  'telemetry/sdk/http_sender.cpp:2: includes "download/curl_common.h"'
expect_fail install_telemetry install/installer.cpp '#  include "telemetry/tracker/installer_reports.h"' \
  'install/installer.cpp:2: includes "telemetry/tracker/installer_reports.h"'
expect_fail telemetry_install telemetry/tracker/tracker.cpp '#include "install/installer.h"' \
  'telemetry/tracker/tracker.cpp:2: includes "install/installer.h"'
expect_fail framework_ui ui/framework/control.cpp '#include "ui/main_wnd.h"' \
  'ui/framework/control.cpp:2: includes "ui/main_wnd.h"'
expect_fail flow_ui flow/install_start.cpp '#include "ui/main_wnd.h"' \
  'flow/install_start.cpp:2: includes "ui/main_wnd.h"'
expect_fail flow_framework flow/install_start.cpp '#include "ui/framework/control.h"' \
  'flow/install_start.cpp:2: includes "ui/framework/control.h" (flow may not include ui/framework)'
expect_fail framework_flow ui/framework/control.cpp '#include "flow/install_start.h"' \
  'ui/framework/control.cpp:2: includes "flow/install_start.h" (ui/framework may not include flow)'
expect_fail framework_install ui/framework/control.cpp '#include "install/installer.h"' \
  'ui/framework/control.cpp:2: includes "install/installer.h"'
expect_fail ui_app ui/main_wnd.cpp '#include <app/installer_config.h>' \
  'ui/main_wnd.cpp:3: includes "app/installer_config.h"'
expect_fail app_tests app/main.cpp '#include "tests/support/temp_dir.h"' \
  'app/main.cpp:3: includes "tests/support/temp_dir.h"'
exit $status
