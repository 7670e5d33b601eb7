#!/usr/bin/env bash
# The code above the framework (launcher/, skin/, talktable/, tools/) includes
# only its public headers: the files directly in platform/ and in
# platform/formats/. A header of another folder below platform/ (internal/,
# formats/internal/, a backend's folder) is the framework's own: found there,
# it names the file and line and fails.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

# `#include "platform/<folder>/..."`, with any spacing, either quote and any
# "../" in front, but for a file directly in platform/formats/; a bare
# "internal/..." or "sdl/..." would name one too.
pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]((\.\./)*platform/(?!formats/[^/">]+[">])[^/">]+/|(\.\./)*(formats/)?(internal|sdl|posix|win32|x11|freetype)/)'
if found=$(grep -rnP --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc' --include='*.inc' \
                "$pattern" launcher skin talktable tools); then
    echo "include-layers: private headers of the framework included from above it:" >&2
    echo "$found" >&2
    exit 1
fi
echo "include-layers: launcher/, skin/, talktable/ and tools/ include only the framework's public headers"
