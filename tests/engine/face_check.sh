#!/bin/sh
# face_check.sh SOURCE_DIR: every engine header that the code above the engine includes is one of
# the engine's face, the headers engine/engine.h includes. Names each include that is not.
cd "$1" || exit 2
above="bbsdb callerlink frame post programs setup tools"
face=" engine/engine.h $(sed -n 's/^#include "\(engine\/[a-z_]*\.h\)"$/\1/p' engine/engine.h | tr '\n' ' ')"
status=0
for header in $(grep -rhoE '#include "engine/[a-z_]+\.h"' $above | cut -d'"' -f2 | sort -u); do
  case "$face" in
    *" $header "*) ;;
    *) grep -rlF "#include \"$header\"" $above | sed "s|\$|: includes $header, which is the engine's own|"
       status=1 ;;
  esac
done
exit $status
