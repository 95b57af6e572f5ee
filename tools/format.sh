#!/usr/bin/env bash
# Formats every C++ source of the tree with the tree's .clang-format (clang-format 14). The generated
# tables are left as their generators write them. With --check, lists the files that would change and
# exits 1 when there are any.
set -euo pipefail
cd "$(dirname "$0")/.."
generated='^(render/case_pairs_table\.cpp|render/codepages_tables\.cpp|media/mp3_huffman\.inc)$'
mapfile -t files < <(git ls-files '*.h' '*.cpp' '*.inc' | grep -Ev "$generated")
if [ "${1:-}" = "--check" ]; then
  changed=0
  for f in "${files[@]}"; do
    if ! clang-format --style=file "$f" | cmp -s - "$f"; then echo "$f"; changed=1; fi
  done
  exit $changed
fi
clang-format --style=file -i "${files[@]}"
