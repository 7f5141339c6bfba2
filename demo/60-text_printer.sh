#!/bin/sh
# Tessaly demo: prints a GB2312 text file (Chinese and ASCII) in every size
# mode to files, draws one of them as a PNG picture, and prints once more to a
# virtual printer on a pseudo-terminal named by LPT1, which draws what it
# received. Outputs stay in $BUILD_DIR/demo-text_printer.
set -eu
: "${BUILD_DIR:?set BUILD_DIR to the build directory}"
here="$(cd "$(dirname "$0")" && pwd)"
bin="$BUILD_DIR/text_printer"
out="$BUILD_DIR/demo-text_printer"
rm -rf "$out"
mkdir -p "$out"

iconv -f UTF-8 -t GB2312 "$here/text_printer/sample.utf8.txt" > "$out/sample.txt"
"$BUILD_DIR/demo/text_printer/tessaly_demo_host" "$bin/tessaly" "$out/sample.txt" "$out"
"$bin/tessaly_escp_png" "$out/mode0.prn" "$out/mode0.png"
echo "picture of mode 0: $out/mode0.png"

"$bin/tessaly_virtual_printer" "$out/printer.png" --stream "$out/printer.prn" \
  --ready "$out/printer.device" > /dev/null &
printer=$!
tries=0
while [ ! -s "$out/printer.device" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ]; then
    kill "$printer"
    echo "the virtual printer did not start" >&2
    exit 1
  fi
  sleep 0.05
done
status=0
LPT1="$(cat "$out/printer.device")" "$bin/tessaly" LPT1 3 "$out/sample.txt" || status=$?
kill -TERM "$printer"
wait "$printer"
if [ "$status" -ne 0 ] || ! cmp -s "$out/printer.prn" "$out/mode3.prn"; then
  echo "printing to the virtual printer failed (exit status $status)" >&2
  exit 1
fi
echo "picture from the virtual printer (mode 3 on LPT1): $out/printer.png"
