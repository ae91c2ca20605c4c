// After a first visit the service worker keeps the site: with the browser
// offline the page loads again and converts. The service worker's own
// requests are seen too (PW_EXPERIMENTAL_SERVICE_WORKER_NETWORK_EVENTS=1),
// so that the harness sees that none leaves 127.0.0.1.
import assert from "node:assert/strict";
import { test } from "node:test";
import { runConsole } from "./console-program.mjs";
import { browser, convert, download, fixture, openPage, pick, selectFile } from "./harness.mjs";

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
    const name = "a-c4-100x60.QVF";
    const bytes = await fixture(name);
    await pick(page, [{ name, bytes }]);
    await selectFile(page, name);
    await convert(page, "S");
    const file = await download(page, "#download-result");
    assert.ok(file.bytes.equals((await runConsole(name, bytes, ["S"])).output), "converted offline");
    await context.setOffline(false);
});
