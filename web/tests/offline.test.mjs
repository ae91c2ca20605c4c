// After a first visit the service worker keeps the site: with the browser
// offline the page loads again and converts. The service worker's own
// requests are seen too (PW_EXPERIMENTAL_SERVICE_WORKER_NETWORK_EVENTS=1),
// so that the harness sees that none leaves 127.0.0.1.
import assert from "node:assert/strict";
import { test } from "node:test";
import { browser, convertsLikeConsole, openPage } from "./harness.mjs";

openPage();

test("offline after a first visit, the page loads again and converts", async () => {
    const context = await browser.newContext({ serviceWorkers: "allow" });
    const workerRequests = [];
    context.on("request", (request) => { if (request.serviceWorker()) workerRequests.push(request.url()); });
    const page = await browser.newPage(context);
    await page.evaluate(async () => {
        await navigator.serviceWorker.ready;
        if (!navigator.serviceWorker.controller) {
            await new Promise((done) => navigator.serviceWorker.addEventListener("controllerchange", done, { once: true }));
        }
    });
    assert.ok(workerRequests.some((url) => url.endsWith("/kestrane.wasm")), "the service worker kept the module");

    await context.setOffline(true);
    await page.reload();
    await convertsLikeConsole(page, "a-c4-100x60.QVF", "S", "converted offline");
    await context.setOffline(false);
});

test("the page can be installed: its manifest, its PNG icons and its service worker", async () => {
    const context = await browser.newProfileContext();
    const page = await browser.newPage(context);
    await page.evaluate(() => navigator.serviceWorker.ready);
    const session = await context.newCDPSession(page);
    const { installabilityErrors } = await session.send("Page.getInstallabilityErrors");
    assert.deepEqual(installabilityErrors, [], "Chromium would install the page");

    // What an app launcher shows: square PNG icons of the sizes the manifest gives.
    const icons = await page.evaluate(async () => {
        const manifest = await (await fetch("manifest.webmanifest")).json();
        return Promise.all(manifest.icons.filter((icon) => icon.type === "image/png").map(async (icon) => {
            const bytes = new DataView(await (await fetch(icon.src)).arrayBuffer());
            return { sizes: icon.sizes, file: `${bytes.getUint32(16)}x${bytes.getUint32(20)}` };
        }));
    });
    assert.deepEqual(icons.map((icon) => icon.sizes), ["192x192", "512x512"]);
    for (const icon of icons) assert.equal(icon.file, icon.sizes, "the PNG's own size");
});
