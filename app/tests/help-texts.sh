#!/bin/sh
# What a newcomer reads first: PROGRAM --help, for lumo and each tool, exits 0 with the usage on
# standard output (naming the program) and nothing on standard error, without a password or a
# database; WORDS after a program's path must each stand in its help.
#   help-texts.sh PROGRAM[:WORD,WORD...]...
failed=0
for entry in "$@"; do
  program=${entry%%:*}
  words=
  [ "$program" != "$entry" ] && words=$(echo "${entry#*:}" | tr ',' ' ')
  name=$(basename "$program")
  out=$(env -u LUMO_BROKER_PASSWORD "$program" --help 2>/tmp/help-texts-$$)
  status=$?
  err=$(cat /tmp/help-texts-$$)
  rm -f /tmp/help-texts-$$
  why=
  [ $status -eq 0 ] || why="exit status $status"
  [ -z "$err" ] || why="$why; standard error: $err"
  echo "$out" | head -1 | grep -q "^usage: $name " || why="$why; no 'usage: $name' first"
  for w in $words; do
    echo "$out" | grep -qw -- "$w" || why="$why; '$w' not said"
  done
  if [ -n "$why" ]; then
    echo "FAIL $name --help: $why"
    failed=1
  else
    echo "ok   $name --help"
  fi
done
exit $failed
