#!/usr/bin/env bash
# Makes the images of res/images in the forms the Windows resources take (win32/tarvix.rc):
# icon 128 with all its sizes in one .ico, bitmap 137 as a 24-bit .bmp. Run by hand after the
# PNGs change (needs ImageMagick: apt-get install imagemagick):
#   res/tools/make_windows_images.sh
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../images"
convert icon128_16.png icon128_24.png icon128_32.png icon128_48.png icon128_256.png icon128.ico
convert bitmap137.png -background white -alpha remove -type TrueColor BMP3:bitmap137.bmp
