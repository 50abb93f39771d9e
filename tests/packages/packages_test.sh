#!/usr/bin/env bash
# tools/packages.sh on machines that lack what the build needs, each machine a PATH of its own:
# the host's few commands the script uses, and stand-ins for id, apt-get, sudo and the build's
# commands that say what they were asked. Only the "build" group is asked for: its packages are
# found by command, so a PATH without them is a machine without them.
set -u
script=${1:?usage: packages_test.sh TOOLS_PACKAGES_SH}
work=$(mktemp -d "${TMPDIR:-/tmp}/tx-packages-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

# machine NAME UID [apt-get|failing-apt-get] [sudo] [cmake] [g++]: a PATH in $work/NAME.
machine() {
  local dir=$work/$1 uid=$2 tool
  shift 2
  mkdir -p "$dir"
  for tool in bash cat env mktemp rm tail; do ln -s "$(command -v "$tool")" "$dir/$tool"; done
  printf '#!%s\necho %s\n' "$(command -v bash)" "$uid" >"$dir/id"
  for tool in "$@"; do
    case $tool in
      apt-get) printf '#!%s\necho "apt-get $*" >>"%s/calls"\n' "$(command -v bash)" "$dir" ;;
      failing-apt-get)
        printf '#!%s\necho "E: no such package" >&2; exit 100\n' "$(command -v bash)" ;;
      sudo) printf '#!%s\necho "sudo $1" >>"%s/calls"; "$@"\n' "$(command -v bash)" "$dir" ;;
      *) printf '#!%s\n' "$(command -v bash)" ;;
    esac >"$dir/${tool#failing-}"
  done
  chmod +x "$dir"/*
}

# check NAME STATUS TEXT-OF-OUTPUT CALLS: runs the script on machine NAME and compares.
check() {
  local dir=$work/$1 status=0
  PATH=$dir "$dir/bash" "$script" install build >"$dir/out" 2>&1 || status=$?
  local calls
  calls=$(cat "$dir/calls" 2>/dev/null)
  local said=ok
  if [ -z "$3" ]; then [ -s "$dir/out" ] && said=no; else grep -qF -- "$3" "$dir/out" || said=no; fi
  if [ "$status" != "$2" ] || [ "$said" = no ] || [ "$calls" != "$4" ]; then
    echo "FAILED on $1: status $status (want $2), output:"
    sed 's/^/  /' "$dir/out"
    echo "  calls: ${calls:-none} (want: ${4:-none})"
    failures=$((failures + 1))
  fi
}

machine ready 1000 cmake g++
check ready 0 "" ""
machine no-apt 1000
check no-apt 1 "TX needs packages this machine lacks: cmake g++ (to build TX)." ""
machine no-sudo 1000 apt-get g++
check no-sudo 1 "apt-get needs root, and there is no sudo" ""
machine root 0 apt-get g++
check root 0 "installing with apt-get: cmake (to build TX)" \
  "$(printf 'apt-get update -qq\napt-get install -y -qq --no-install-recommends cmake')"
machine user 1000 apt-get sudo
check user 0 "installing with apt-get through sudo: cmake g++ (to build TX)" \
  "$(printf '%s\n' 'sudo apt-get' 'apt-get update -qq' 'sudo env' \
     'apt-get install -y -qq --no-install-recommends cmake g++')"
machine refused 0 failing-apt-get
check refused 1 "apt-get could not install cmake g++" ""

[ "$failures" -eq 0 ] && echo "6 passed, 0 failed" || { echo "$failures failed"; exit 1; }
