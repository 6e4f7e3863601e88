#!/usr/bin/env bash
# Fails when a C++ file of the repository differs from what clang-format makes of it; with --fix,
# formats them in place instead.
set -euo pipefail
cd "$(dirname "$0")/../.."
mapfile -t files < <(git ls-files --cached --others --exclude-standard '*.cpp' '*.h' '*.hpp' | grep -v '^node_modules/')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
bad=()
for f in "${files[@]}"; do
  clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if [ ${#bad[@]} -gt 0 ]; then
  printf 'format check: differs from clang-format: %s\n' "${bad[@]}"
  echo "format check: ${#bad[@]} file(s) need tools/checks/format.sh --fix"
  exit 1
fi
echo "format check: ${#files[@]} files formatted"
