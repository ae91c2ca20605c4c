// Keeps the site's files, so that a later visit without the network loads
// and converts as the first did. The build writes the list and its version
// into the line below; a new version replaces the kept files whole.
const site = { version: "unbuilt", files: [] };
const cacheName = `kestrane-${site.version}`;

self.addEventListener("install", (event) => {
    event.waitUntil(caches.open(cacheName).then((cache) => cache.addAll(site.files)).then(() => self.skipWaiting()));
});

self.addEventListener("activate", (event) => {
    event.waitUntil((async () => {
        for (const name of await caches.keys()) {
            if (name !== cacheName) await caches.delete(name);
        }
        await self.clients.claim();
    })());
});

// The kept copy first: the files change only with a new version.
self.addEventListener("fetch", (event) => {
    const request = event.request;
    if (request.method !== "GET" || new URL(request.url).origin !== self.location.origin) return;
    event.respondWith((async () => {
        const kept = await caches.match(request, { cacheName, ignoreSearch: true });
        return kept ?? fetch(request);
    })());
});
