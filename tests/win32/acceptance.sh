#!/usr/bin/env bash
# The Windows programs end to end under wine, against the simulated hub on the COM port that
# TARVIX_TEST_PORT names (tarvix.sh test --windows sets it up):
#   acceptance.sh screenshot TARVIX_EXE WORK   the window connects and saves its picture; a bad
#                                              --limits file stops it first
#   acceptance.sh poll CLI_EXE WORK            tarvix-cli.exe poll prints 60 channels; its help
#                                              names COM ports
#   acceptance.sh record CLI_EXE WORK          tarvix-cli.exe record --rows 5: 5 rows, 121 fields
#   acceptance.sh ctrl-c CLI_EXE WORK          Ctrl-C ends a record cleanly, every row counted;
#                                              its progress reaches a file while it runs
#   acceptance.sh publish CLI_EXE WORK         tarvix-cli.exe publish --rows 10 to a loopback
#                                              mosquitto: online, 10 polls in order, offline
set -euo pipefail
[ -n "${TARVIX_ACCEPTANCE_TRACE:-}" ] && set -x
check="$1" exe="$2" work="$3"
port="${TARVIX_TEST_PORT:-}"
if [ -z "$port" ]; then
  echo "acceptance: TARVIX_TEST_PORT names no simulated hub" >&2
  exit 1
fi
rm -rf "$work"
mkdir -p "$work"
cd "$work"

fail() {
  echo "acceptance: $*" >&2
  exit 1
}

case "$check" in
  screenshot)
    wine "$exe" --help | grep -q -- '--screenshot FILE' || fail "tarvix.exe --help did not print its options"
    if wine "$exe" --demo >/dev/null 2>&1; then
      fail "tarvix.exe --demo did not refuse: Windows has no pseudo-terminal"
    fi
    # A limits file that tarvix-cli would refuse: named by its line, and no window opens.
    printf '1,1,0\r\n2,600,0\r\n' >bad-limits.csv
    status=0
    wine "$exe" --defaults --limits bad-limits.csv --screenshot refused.png >limits.txt 2>&1 ||
      status=$?
    [ "$status" -eq 2 ] && grep -q 'line 2' limits.txt && [ ! -e refused.png ] ||
      fail "tarvix.exe --limits with a bad file: status $status, $(cat limits.txt)"
    LC_ALL=zh_CN.UTF-8 wine "$exe" --port "$port" --connect --screenshot window.png --after 3000
    [ "$(head -c 8 window.png | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] ||
      fail "tarvix.exe --connect --screenshot wrote no PNG"
    echo "acceptance: tarvix.exe connected through $port and saved $work/window.png"
    ;;
  poll)
    # The port's help names the ports as Windows lists them, not Linux devices.
    help="$(wine "$exe" poll --help | tr -d '\r')"
    grep -q 'COM3' <<<"$help" && ! grep -q 'ttyUSB0' <<<"$help" ||
      fail "tarvix-cli.exe poll --help does not name COM ports:"$'\n'"$help"
    out="$(wine "$exe" poll --port "$port" --settle-ms 0 | tr -d '\r')" || fail "tarvix-cli.exe poll failed"
    [ "$(grep -cE '^[0-9]+ -?[0-9]+\.[0-9]{6}$' <<<"$out")" -eq 60 ] ||
      fail "tarvix-cli.exe poll did not print 60 channels:"$'\n'"$out"
    echo "acceptance: tarvix-cli.exe poll: 60 channels"
    ;;
  record)
    wine "$exe" record --port "$port" --settle-ms 0 --rows 5 --interval 100
    files=(*.csv)
    [ ${#files[@]} -eq 1 ] && [ -f "${files[0]}" ] || fail "tarvix-cli.exe record wrote ${files[*]}, not one file"
    # Five lines, each ending in one CR LF, each of 121 fields.
    lines="$(wc -l <"${files[0]}")"
    crlf="$(grep -c $'[^\r]\r$' "${files[0]}" || true)"
    fields="$(tr -d '\r' <"${files[0]}" | awk -F, 'NF != 121 { bad++ } END { print bad + 0 }')"
    [ "$lines" -eq 5 ] && [ "$crlf" -eq 5 ] && [ "$fields" -eq 0 ] ||
      fail "${files[0]}: $lines lines, $crlf ending in one CR LF, $fields not 121 fields"
    echo "acceptance: tarvix-cli.exe record: 5 rows of 121 fields in ${files[0]}"
    ;;
  ctrl-c)
    # Ctrl-C, which wine raises in the console when the process gets SIGINT, ends a record
    # cleanly: status 0, and the summary line counts the rows in the file. Its progress, a line
    # rewritten once a second, reaches a file while it runs, not only at its end.
    wine "$exe" record --port "$port" --settle-ms 0 --seconds 120 >out.txt 2>err.txt &
    recorder=$!
    for _ in $(seq 400); do
      [ -n "$(cat ./*.csv 2>/dev/null)" ] && break
      sleep 0.05
    done
    progress=no
    for _ in $(seq 300); do
      grep -q 'rows [0-9]' err.txt && { progress=yes; break; }
      sleep 0.05
    done
    kill -INT "$recorder"
    for _ in $(seq 200); do kill -0 "$recorder" 2>/dev/null || break; sleep 0.05; done
    status=0
    if kill -0 "$recorder" 2>/dev/null; then
      kill "$recorder"
      status=124
    fi
    wait "$recorder" || status=$?
    rows="$(cat ./*.csv 2>/dev/null | wc -l)"
    if [ "$status" -ne 0 ] || ! grep -q " rows=$rows " out.txt || [ "$rows" -lt 1 ]; then
      cat out.txt err.txt >&2
      fail "tarvix-cli.exe record after Ctrl-C: status $status, $rows rows"
    fi
    [ "$progress" = yes ] || fail "tarvix-cli.exe record: no progress on standard error while it ran"
    echo "acceptance: tarvix-cli.exe record stops on Ctrl-C after $rows rows"
    ;;
  publish)
    broker="$(command -v mosquitto || echo /usr/sbin/mosquitto)"
    [ -x "$broker" ] || fail "no mosquitto to publish to"
    pids=()
    trap 'for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done' EXIT
    accepts() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
    # A port that another test holds makes the broker exit: try another one.
    bport=""
    for _ in $(seq 20); do
      candidate=$((20000 + RANDOM % 30000))
      accepts "$candidate" && continue
      printf 'listener %s 127.0.0.1\nallow_anonymous true\nlog_dest stderr\nuser %s\n' \
        "$candidate" "$(id -un)" >mosquitto.conf
      "$broker" -c mosquitto.conf 2>broker.err &
      pids+=($!)
      for _ in $(seq 200); do
        accepts "$candidate" && { bport="$candidate"; break; }
        kill -0 "${pids[-1]}" 2>/dev/null || break
        sleep 0.025
      done
      [ -n "$bport" ] && break
    done
    [ -n "$bport" ] || fail "mosquitto did not start: $(cat broker.err)"
    # Subscribed once its own probe comes back: polls are not kept for late subscribers.
    mosquitto_sub -h 127.0.0.1 -p "$bport" -t 't/wine/#' -v >messages.txt &
    pids+=($!)
    for _ in $(seq 200); do
      mosquitto_pub -h 127.0.0.1 -p "$bport" -t t/wine/probe -m ready || true
      grep -q '^t/wine/probe ready$' messages.txt && break
      sleep 0.05
    done
    grep -q '^t/wine/probe ready$' messages.txt || fail "the subscriber never got its probe"
    out="$(wine "$exe" publish --port "$port" --settle-ms 0 --mqtt "127.0.0.1:$bport" \
      --topic t/wine --rows 10 2>err.txt | tr -d '\r')" || fail "tarvix-cli.exe publish failed: $(cat err.txt)"
    grep -q '^polls=10 good=10 .* sent=10 dropped=0$' <<<"$out" ||
      fail "tarvix-cli.exe publish: $out"
    for _ in $(seq 200); do
      grep -q '^t/wine/status offline$' messages.txt && break
      sleep 0.05
    done
    statuses="$(grep '^t/wine/status ' messages.txt | tr '\n' ' ')"
    [ "$statuses" = "t/wine/status online t/wine/status offline " ] ||
      fail "the broker's status was: $statuses"
    seqs="$(grep '^t/wine/poll ' messages.txt | sed -E 's/.*"seq":([0-9]+).*/\1/' | tr '\n' ' ')"
    [ "$seqs" = "1 2 3 4 5 6 7 8 9 10 " ] || fail "poll messages by seq: $seqs"
    good="$(grep -c '^t/wine/poll .*"outcome":"good","channels":{"1":{"value":' messages.txt || true)"
    [ "$good" -eq 10 ] || fail "$good of 10 poll messages good with channel 1"
    echo "acceptance: tarvix-cli.exe publish: online, 10 polls in order, offline on $bport"
    ;;
  *)
    fail "unknown check '$check'"
    ;;
esac
