# The KOV runs' package services, sourced by their end-to-end scripts after
# they define fail() and work: kov_services <bundle> lays out the served files
# in $work/cdn for a server on $port (chosen here) and sets
# kov_services_args for the demo's LF_DEMO_SERVICES_ARGS. The product
# LFKOV's payload is the sample product's package folder, at the release the
# catalogue fixture offers for its base version.
kov_services() {
  local bundle="$1"
  port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
  cdn="$work/cdn"
  mkdir -p "$cdn"
  "$build/testing/trv-kov-fixture" --out="$cdn" --base="https://127.0.0.1:$port" --bundle="$bundle" \
    --payload="$build/bundle/products/SampleProduct" || fail "trv-kov-fixture"
  cp "$here/testing/e2e/data/kov-catalogue.xml" "$cdn/catalogue.xml"
  kov_services_args="--cdn=$cdn --cdn-alias=/core/v1/applications=applications.xml"
  kov_services_args+=" --cdn-alias=/core/v5/products/all=catalogue.xml"
  local release
  for release in LFKOV/1.10.0 LFKOVA/3.1.0 LFKOVB/4.2.0; do
    kov_services_args+=" --cdn-alias=/kov/products/$release/osx10-64/payload.zip=payload.zip"
  done
}

# The demo's run of that bundle: $work/out, $work/record, $work/ingest, and
# scratch, log and root of the run.
kov_run() {
  local bundle="$1" code
  : >"$work/record"
  : >"$work/ingest"
  TRV_SERVICES_PORT="$port" LF_DEMO_BUNDLE="$bundle" LF_DEMO_SERVICES_ARGS="$kov_services_args" \
    LF_DEMO_RECORD="$work/record" LF_DEMO_INGEST="$work/ingest" LF_DEMO_HOME_SEED="$work/seed" \
    LF_DEMO_NO_BUILD=1 LF_DEMO_BUILD="$build" LF_DEMO_TIMEOUT=240 "$here/scripts/demo" >"$work/out" 2>&1
  code=$?
  scratch="$(sed -n 's/^--- scratch folder (kept): //p' "$work/out")"
  root="$scratch/root" home="$scratch/home"
  log="$home/Library/Logs/Lumenfield/Orvel/TarvoDownload/QVInstaller.log"
  if [ "$code" -ne 0 ]; then
    grep -E "\[(WARN|ERROR|FATAL)\]" "$log" 2>/dev/null | tail -n 20
    fail "exit code $code"
  fi
  check_silent_exit "$work/out"
}

# The privacy notice already accepted, debug lines in the log.
kov_seed() {
  mkdir -p "$work/seed/Library/Preferences/Tarvo" "$work/seed/Library/Logs"
  printf '%s' "<prefs><property key='piiNoticeShown'>YES</property></prefs>" \
    >"$work/seed/Library/Preferences/Tarvo/com.tarvo.lumenfield.privacynotice.xml"
  touch "$work/seed/Library/Logs/qup.debug"
}

# The catalogue was asked once in the run.
check_catalogue_once() {
  local hits
  hits="$(grep -c '^GET /core/v5/products/all ' "$work/record")"
  [ "$hits" -eq 1 ] || fail "the catalogue was asked $hits times"
}

# check_kov_product <code> <version> <name>: the product installed at the
# catalogue's release for its base version, from the package host's payload.
check_kov_product() {
  local code="$1" version="$2" name="$3"
  [ "$(grep -c "^GET /kov/products/$code/$version/osx10-64/payload.zip " "$work/record")" -ge 1 ] ||
    fail "the payload of $code $version was not fetched from the package host"
  diff -r "$build/bundle/products/SampleProduct" "$root/Applications/$name" >/dev/null ||
    fail "the installed $name differs from the served payload"
  local db="$root/Library/Application Support/Tarvo/tally/qvdax.db"
  [ "$(sqlite3 -readonly "$db" "SELECT Status FROM product_installation_info WHERE KorrCode='$code'
      AND ProductVersion='$version' AND ProcessorFamily='64Bit'" 2>/dev/null)" = 1 ] ||
    fail "qvdax.db does not answer installed for $code $version"
  grep -q "zqim_startWorkflowWithMode: mode 4" "$log" || fail "the engine did not run in workflow mode 4"
}
