#!/usr/bin/env bash
# Runs a Windows program under wine for test discovery and ctest. Now and then wine's loader
# cannot place a new process's shared page ("failed to map the shared user data"), before any
# of the program runs; that start alone is tried once more. The program's own failures pass
# through as they are.
err="$(mktemp)"
trap 'rm -f "$err"' EXIT
for attempt in 1 2; do
  wine "$@" 2>"$err"
  status=$?
  cat "$err" >&2
  if [ "$status" -eq 0 ] || [ "$attempt" -eq 2 ] ||
    ! grep -q 'failed to map the shared user data' "$err"; then
    exit "$status"
  fi
done
