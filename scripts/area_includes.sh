#!/usr/bin/env bash
# area_includes.sh: the includes from one window area to another. For each
# pair of areas (source -> target) it counts the includes, in the files of
# the source's Src/ and Inc/, of a header of the target's Inc/ (a file that
# includes two of its headers counts twice), and the files they stand in; it
# names those headers with the number of files that include each. Tests are
# left out: they may reach any area. Prints one line a pair, most includes
# first:
#   Review -> MainWindow: 4 in 3 files (MainMenus.h 1, MainWindowServices.h 3)
set -euo pipefail
cd "$(dirname "$0")/../Application"
areas=(MainWindow Panels Review Output Print SlideShow)

# Which area's Inc/ holds each header.
declare -A owner
for a in "${areas[@]}"; do
  for h in "$a"/Inc/*; do
    [ -f "$h" ] && owner["$(basename "$h")"]="$a"
  done
done

for src in "${areas[@]}"; do
  declare -A files=() heads=()
  for f in "$src"/Src/* "$src"/Inc/*; do
    [ -f "$f" ] || continue
    declare -A seen=()
    while IFS= read -r inc; do
      dst="${owner[$inc]:-}"
      [ -n "$dst" ] && [ "$dst" != "$src" ] || continue
      [ -z "${seen[$dst/$inc]:-}" ] || continue
      seen["$dst/$inc"]=1
      heads["$dst/$inc"]=$(( ${heads["$dst/$inc"]:-0} + 1 ))
      files["$dst/$f"]=1
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$f" | xargs -r -n1 basename)
    unset seen
  done
  for dst in "${areas[@]}"; do
    n=0 m=0 list=""
    for k in "${!files[@]}"; do [[ "$k" == "$dst/"* ]] && m=$((m + 1)); done
    [ "$m" -gt 0 ] || continue
    for k in "${!heads[@]}"; do
      [[ "$k" == "$dst/"* ]] || continue
      n=$((n + heads[$k]))
      list+="${k#"$dst/"} ${heads[$k]}"$'\n'
    done
    list="$(printf '%s' "$list" | sort | paste -sd, - | sed 's/,/, /g')"
    printf '%s\t%s -> %s: %d in %d files (%s)\n' "$n" "$src" "$dst" "$n" "$m" "$list"
  done
  unset files heads
done | sort -t$'\t' -k1,1nr -k2 | cut -f2-
