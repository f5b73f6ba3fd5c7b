#!/usr/bin/env bash
# Checks the fresh-machine Node setup: runs scripts/ensure-node.sh in a scratch copy of the
# scripts with every Node the machine has hidden from PATH, and checks that it brings its own
# pinned Node into the copy's .tools/node. Downloads that Node (about 50 MB) each time.
set -euo pipefail
cd "$(dirname "$0")/.."
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/checkout/scripts" "$scratch/bin"
cp scripts/ensure-node.sh "$scratch/checkout/scripts/"

# Everything on PATH except Node and its package managers.
IFS=: read -r -a folders <<<"$PATH"
for folder in "${folders[@]}"; do
  [ -d "$folder" ] || continue
  for program in "$folder"/*; do
    name=$(basename "$program")
    case $name in node | nodejs | npm | npx | corepack) continue ;; esac
    [ -e "$scratch/bin/$name" ] || ln -s "$program" "$scratch/bin/$name"
  done
done

PATH="$scratch/bin" bash -c '
  set -euo pipefail
  if command -v node >/dev/null; then echo "node is not hidden: $(command -v node)" >&2; exit 1; fi
  source "$1/scripts/ensure-node.sh"
  case $(command -v node) in
    "$1"/.tools/node/*) echo "ok: node $(node --version) and npm $(npm --version) from .tools/node" ;;
    *) echo "node comes from $(command -v node), not .tools/node" >&2; exit 1 ;;
  esac' check "$scratch/checkout"
