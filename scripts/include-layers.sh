#!/usr/bin/env bash
# The code above the framework (launcher/, skin/, talktable/, tools/) includes
# only its public headers, the files directly in platform/. A header of a
# folder below platform/ (internal/, a backend's folder) is the framework's
# own: found there, it names the file and line and fails.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

# `#include "platform/<folder>/..."`, with any spacing, either quote and any
# "../" in front; a bare "internal/..." or "sdl/..." would name one too.
pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]((\.\./)*platform/[^/">]+/|(\.\./)*(internal|sdl|posix|win32|x11|freetype)/)'
if found=$(grep -rnE --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc' --include='*.inc' \
                "$pattern" launcher skin talktable tools); then
    echo "include-layers: private headers of the framework included from above it:" >&2
    echo "$found" >&2
    exit 1
fi
echo "include-layers: launcher/, skin/, talktable/ and tools/ include only the framework's public headers"
