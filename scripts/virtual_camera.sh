#!/bin/sh
# Makes a virtual camera that LumiVane and its helper see when
# LUMIVANE_FAKE_CAMERA_DIR names FOLDER, so that the camera road can be tried
# without a camera:
#
#   scripts/virtual_camera.sh FOLDER PICTURE...   copy the pictures onto its card and attach it
#   scripts/virtual_camera.sh --detach FOLDER     unplug it (its files stay)
#   scripts/virtual_camera.sh --attach FOLDER     plug it in again
#
# The camera is FOLDER/VirtualCamera/: each camera path is one plain file there,
# named by the path without its leading "/" and with "\" for each further "/":
# "cf\images\NAME" a picture (locked when its owner may not write it),
# "cf\images\*" the card's listing (one "/cf/images/NAME<tab>A" line each),
# "dev\CF" the card (capacity and free space in KiB, two 32-bit little-endian
# words), "dev\Battery" the battery word, and "Connected", present while the
# camera is attached.
set -eu

usage() {
    echo "usage: $0 FOLDER PICTURE... | --detach FOLDER | --attach FOLDER" >&2
    exit 2
}

[ $# -ge 1 ] || usage
case "$1" in
--detach)
    [ $# -eq 2 ] || usage
    rm -f "$2/VirtualCamera/Connected"
    exit 0
    ;;
--attach)
    [ $# -eq 2 ] || usage
    : > "$2/VirtualCamera/Connected"
    exit 0
    ;;
esac

[ $# -ge 2 ] || usage
camera="$1/VirtualCamera"
shift
mkdir -p "$camera"
rm -f "$camera/Connected"
listing="$camera/cf\\images\\*"
: > "$listing"
for picture in "$@"; do
    name=$(basename -- "$picture")
    case "$name" in
    *'\'* | *"$(printf '\t')"*)
        echo "$0: $name: a picture's name holds no backslash or tab" >&2
        exit 1
        ;;
    esac
    cp -- "$picture" "$camera/cf\\images\\$name"
    chmod u+w "$camera/cf\\images\\$name"
    printf '/cf/images/%s\tA\n' "$name" >> "$listing"
done
# A card of 1 GB, half free; external power.
printf '\000\000\020\000\000\000\010\000' > "$camera/dev\\CF"
printf '\341\000\000\000' > "$camera/dev\\Battery"
: > "$camera/Connected"
