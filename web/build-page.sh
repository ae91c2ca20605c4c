#!/usr/bin/env bash
# Copies the page into the site folder beside the module that scripts/build-web
# has built there: the page's files, the ZIP library's module from web's
# lockfile, and the service worker with the list of every file of the site
# and a version made of their contents.
set -euo pipefail
web="$(cd "$(dirname "$0")" && pwd)"
site="${1:-$web/../build-web/site}"
mkdir -p "$site"

if [ ! -f "$web/node_modules/fflate/esm/browser.js" ]; then
  (cd "$web" && npm ci --no-audit --no-fund)
fi

cp "$web"/index.html "$web"/page.css "$web"/manifest.webmanifest "$web"/icon.svg \
  "$web"/icon-192.png "$web"/icon-512.png "$site"/
for module in main worker worker-client file-list options-form preview comparison downloads names; do
  cp "$web/$module.js" "$site/"
done
cp "$web/node_modules/fflate/esm/browser.js" "$site/fflate.js"

# The service worker: every file of the site but itself, and their digest.
(
  cd "$site"
  files=$(find . -type f ! -name sw.js -printf '%P\n' | LC_ALL=C sort)
  version=$(printf '%s\n' $files | xargs sha256sum | sha256sum | cut -c1-16)
  list=$(printf '"./", '; printf '"%s", ' $files | sed 's/, $//')
  sed "s|^const site = .*|const site = { version: \"$version\", files: [$list] };|" "$web/sw.js" > sw.js
)
echo "build-page: the page is in $site"
