#!/usr/bin/env bash
# packages.sh install|list GROUP...: the one list of the Debian packages TX needs, by what needs
# them. The Makefile, .ci/run and the README's "Requirements" take it from here.
#
#   install GROUP...  installs what the machine lacks of those groups, saying so on one line:
#                     apt-get, through sudo when not root. Without apt-get (or without root and
#                     sudo) it names the packages and fails.
#   list GROUP...     the groups' packages, one a line: GROUP PACKAGE WHAT-FOR
#
# To add a package: one line in the table below (its group, its Debian name, how to see that it
# is there: cmd:NAME for a command on PATH, file:PATH or a glob for a file, and what it is for).
set -euo pipefail

table() {
  cat <<'EOF'
build   cmake               cmd:cmake                               the build
build   g++                 cmd:g++                                 the build (C++20)
archive libarchive-dev      file:/usr/include/archive.h             FILE_ID.DIZ from uploaded archives (off with -DTX_ARCHIVE=OFF)
test    libgtest-dev        file:/usr/include/gtest/gtest.h         the tests (GoogleTest)
test    mandoc              cmd:mandoc                              the manual pages' test
test    telnet              cmd:telnet                              the tests of a caller on a telnet line
test    python3             file:/usr/bin/python3                   the tests that read txdb's CSV, TSV and JSON back
bench   libbenchmark-dev    file:/usr/include/benchmark/benchmark.h the benchmarks (Google Benchmark)
bench   libsqlite3-dev      file:/usr/include/sqlite3.h             the benchmarks' peer, SQLite
fuzz    clang               cmd:clang++                             the fuzz targets
fuzz    libclang-rt-14-dev  file:/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a the fuzz targets' runtime (libFuzzer)
EOF
}

# What the groups are for, in the line that says what is being installed.
purpose() {
  case $1 in
    build) echo "to build TX" ;;
    archive) echo "to read uploaded archives" ;;
    test) echo "for the tests" ;;
    bench) echo "for the benchmarks" ;;
    fuzz) echo "for the fuzz targets" ;;
  esac
}

present() {
  local check=$1
  case $check in
    cmd:*) command -v "${check#cmd:}" >/dev/null 2>&1 ;;
    file:*) compgen -G "${check#file:}" >/dev/null ;;
  esac
}

usage() {
  echo "usage: $0 install|list GROUP...   (groups: build archive test bench fuzz)" >&2
  exit 2
}

[ $# -ge 2 ] || usage
action=$1
shift
case $action in install | list) ;; *) usage ;; esac
for group in "$@"; do [ -n "$(purpose "$group")" ] || usage; done

missing=() said=()
for group in "$@"; do
  names=()
  while read -r g package check what; do
    [ "$g" = "$group" ] || continue
    if [ "$action" = list ]; then
      printf '%-8s %-20s %s\n' "$g" "$package" "$what"
    elif ! present "$check"; then
      names+=("$package")
    fi
  done < <(table)
  [ ${#names[@]} -gt 0 ] || continue
  missing+=("${names[@]}")
  said+=("${names[*]} ($(purpose "$group"))")
done
[ "$action" = list ] && exit 0
[ ${#missing[@]} -gt 0 ] || exit 0

joined=$(printf '%s; ' "${said[@]}")
joined=${joined%; }
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 && sudo=(sudo)
fi
if ! command -v apt-get >/dev/null 2>&1 || { [ "$(id -u)" -ne 0 ] && [ ${#sudo[@]} -eq 0 ]; }; then
  why="this machine has no apt-get"
  command -v apt-get >/dev/null 2>&1 && why="apt-get needs root, and there is no sudo"
  echo "TX needs packages this machine lacks: $joined." >&2
  echo "$why: install them (these are Debian's names) and run make again." >&2
  exit 1
fi

echo "installing with apt-get${sudo:+ through sudo}: $joined"
log=$(mktemp "${TMPDIR:-/tmp}/tx-packages.XXXXXX")
if "${sudo[@]}" apt-get update -qq >"$log" 2>&1 &&
   "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
     --no-install-recommends "${missing[@]}" >>"$log" 2>&1; then
  rm -f "$log"
  exit 0
fi
tail -n 20 "$log" >&2
echo "apt-get could not install ${missing[*]} (full log: $log)" >&2
exit 1
