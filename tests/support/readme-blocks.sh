# Sourced by the tests that run the README's commands exactly as written.
# They define `readme` (the README's path) and `fail MESSAGE` first.

# readme_block SECTION LANGUAGE N: the N-th fenced block marked LANGUAGE
# ("" for an unmarked fence) in the README section "## SECTION".
readme_block() {
  local text
  text=$(awk -v section="## $1" -v language="$2" -v wanted="$3" '
    /^## / && !fenced { inside = ($0 == section) }
    fenced && /^```$/ { fenced = 0; take = 0; next }
    inside && !fenced && /^```/ {
      fenced = 1
      if (substr($0, 4) == language) take = (++count == wanted)
      next
    }
    take { print }' "$readme")
  [[ -n $text ]] || fail "README.md has no block $3 marked '$2' in \"## $1\""
  printf '%s\n' "$text"
}
