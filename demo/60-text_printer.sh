#!/bin/sh
# Tessaly demo: prints a GB2312 text file (Chinese and ASCII) in every size
# mode to files, draws one of them as a PNG picture, and prints the same
# receipt as an editor saves it today, in UTF-8, to a virtual printer on a
# pseudo-terminal named by LPT1, which draws what it received: tessaly
# converts it to GB2312 on the way. Then it previews that UTF-8 receipt
# without paper: on 80 mm paper in mode 0, and twice as wide (mode 2) on
# 58 mm paper, where the lines that do not fit are named. Outputs stay in
# $BUILD_DIR/demo-text_printer.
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
LPT1="$(cat "$out/printer.device")" "$bin/tessaly" LPT1 3 "$here/text_printer/sample.utf8.txt" \
  2>"$out/printer.err" || status=$?
kill -TERM "$printer"
wait "$printer"
cat "$out/printer.err"
# Converted by tessaly, the UTF-8 receipt prints exactly as the GB2312 one.
if [ "$status" -ne 0 ] || ! cmp -s "$out/printer.prn" "$out/mode3.prn"; then
  echo "printing the UTF-8 receipt to the virtual printer failed (exit status $status)" >&2
  exit 1
fi
grep -q 'UTF-8' "$out/printer.err" || { echo "the conversion was not reported" >&2; exit 1; }
echo "picture from the virtual printer (UTF-8 receipt, mode 3 on LPT1): $out/printer.png"

"$bin/tessaly" --preview "$out/preview-80mm.png" --paper-width 80 PRN 0 \
  "$here/text_printer/sample.utf8.txt" 2>"$out/preview.err"
cat "$out/preview.err"
[ -s "$out/preview-80mm.png" ] && [ ! -e PRN ] ||
  { echo "no preview of the UTF-8 receipt" >&2; exit 1; }
if grep -q '超出部分打印不出' "$out/preview.err"; then
  echo "the receipt should fit 80 mm paper in mode 0" >&2
  exit 1
fi
"$bin/tessaly" --preview "$out/preview-58mm-wide.png" --paper-width 58 PRN 2 \
  "$here/text_printer/sample.utf8.txt" 2>"$out/preview.err"
cat "$out/preview.err"
grep -q '超出部分打印不出' "$out/preview.err" ||
  { echo "lines wider than 58 mm were not named" >&2; exit 1; }
echo "preview of the UTF-8 receipt: $out/preview-80mm.png (80 mm, mode 0)," \
  "$out/preview-58mm-wide.png (58 mm, mode 2)"
