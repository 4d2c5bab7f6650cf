#!/bin/sh
# lumo installed into a prefix (cmake --install), the prefix then moved elsewhere: `lumo --version`,
# a short run and the tools' --help work with the libraries and processing elements of the moved
# prefix alone, none of the build's (LD_DEBUG=files: the loader names every object it initializes).
#   installed-prefix.sh CMAKE BUILD_DIR
set -eu
cmake=$1
build=$(cd "$2" && pwd -P)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$cmake" --install "$build" --prefix "$scratch/prefix" > "$scratch/install.log" ||
  fail "cmake --install: $(tail -3 "$scratch/install.log")"
mv "$scratch/prefix" "$scratch/moved"
prefix="$scratch/moved"

# Objects the loader initialized, from a trace on standard input; none may lie in the build.
initialized() { sed -n 's/.*calling init: //p' | while read -r p; do readlink -f "$p"; done; }

LD_DEBUG=files "$prefix/bin/lumo" --version > "$scratch/version" 2> "$scratch/version.trace" ||
  fail "lumo --version: $(grep -v '^ *[0-9]*:' "$scratch/version.trace")"
grep -q '^lumo [0-9]' "$scratch/version" || fail "lumo --version printed $(cat "$scratch/version")"

cat > "$scratch/app.yaml" <<'YAML'
name: installed
dataDirectory: data
processingElements:
  - name: feed
    libraries: [siri-source, siri-db-sink]
    operators:
      - name: beacon
        kind: Beacon
        constants:
          type: "tuple<timestamp recordTime,timestamp validTime,ustring datedVehicleJourneyRef,\
            float64 longitude,float64 latitude,rstring delay,ustring vehicle,rstring atStop>"
          iterations: "3"
          attr.vehicle: '"installed"'
      - {name: sink, kind: FileSink, constants: {file: out.csv}}
streams:
  - {from: beacon, to: sink}
YAML
LD_DEBUG=files "$prefix/bin/lumo" run "$scratch/app.yaml" 2> "$scratch/run.trace" ||
  fail "lumo run: $(grep -v '^ *[0-9]*:' "$scratch/run.trace")"
[ "$(grep -c '"installed"' "$scratch/data/out.csv")" = 3 ] ||
  fail "the run wrote $(cat "$scratch/data/out.csv")"

for tool in siri-feed synthetic-city accuracy-report; do
  [ -x "$prefix/bin/$tool" ] || fail "$tool not installed"
  LD_DEBUG=files "$prefix/bin/$tool" --help > /dev/null 2>> "$scratch/tools.trace" ||
    fail "$tool --help: $(grep -v '^ *[0-9]*:' "$scratch/tools.trace")"
done

cat "$scratch/version.trace" "$scratch/run.trace" "$scratch/tools.trace" | initialized \
  > "$scratch/loaded"
if grep -q "^$build/" "$scratch/loaded"; then fail "loaded from the build: $(grep "^$build/" "$scratch/loaded")"; fi
for name in liblumo-host.so libflq-runtime.so libflq-toolkit.so liblumo-pe-siri-source.so \
  liblumo-pe-siri-db-sink.so liblumo-database.so; do
  grep -qx "$(readlink -f "$prefix/lib")/$name" "$scratch/loaded" || fail "$name not loaded from $prefix/lib"
done
echo "lumo ran from the moved prefix $prefix"
